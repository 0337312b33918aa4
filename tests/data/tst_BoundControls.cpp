// placeholder
#include <QtTest>
// Without private slots, QtTest runs only its built-in initTestCase and cleanupTestCase.
class tst_BoundControls : public QObject {
    Q_OBJECT
};
QTEST_MAIN(tst_BoundControls)
#include "tst_BoundControls.moc"
