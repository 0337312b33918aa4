/*
 * Checks that a font and colour handed to the dialog's constructor come back from choice()
 * unchanged, and that ticking its check boxes with the mouse reaches the font it returns.
 */
#include <QtTest>

#include <QCheckBox>

#include "desktop/FontDialog.h"

// The font dialog gives back what the user picked: face and styles, and the colour.
class tst_FontDialog : public QObject {
    Q_OBJECT
private slots:
    void keepsTheInitialChoice() {
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPointSize(12);
        font.setBold(true);
        FontDialog dialog({font, QColor(10, 20, 30)});
        const desktop::FontChoice choice = dialog.choice();
        QCOMPARE(choice.font.family(), QStringLiteral("DejaVu Sans"));
        QVERIFY(choice.font.bold());
        QCOMPARE(choice.color, QColor(10, 20, 30));
    }

    void offersUnderlineAndStrikeOut() {
        FontDialog dialog({QFont(QStringLiteral("DejaVu Sans")), Qt::black});
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        const QList<QCheckBox*> effects = dialog.findChildren<QCheckBox*>();
        QCOMPARE(effects.size(), 2);
        // The click lands 5 pixels from the left edge at mid-height, on the box's indicator,
        // because a click in the empty space beside a short label does not toggle it.
        for (QCheckBox* box : effects)
            QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(5, box->height() / 2));
        const QFont picked = dialog.choice().font;
        QVERIFY(picked.underline());
        QVERIFY(picked.strikeOut());
    }
};

QTEST_MAIN(tst_FontDialog)
#include "tst_FontDialog.moc"
