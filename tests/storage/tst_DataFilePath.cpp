#include <QtTest>

#include "storage/DataFilePath.h"

class tst_DataFilePath : public QObject {
    Q_OBJECT
private slots:
    void dataFile_data() {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("dataFile");
        QTest::addColumn<QString>("compactionFile");
        QTest::newRow("windows") << "D:\\notes\\memo.exe"
                                 << "D:\\notes\\memo.dat"
                                 << "D:\\notes\\memo.da_";
        QTest::newRow("upper-case extension") << "C:\\a\\b.EXE"
                                              << "C:\\a\\b.dat"
                                              << "C:\\a\\b.da_";
        QTest::newRow("any three characters") << "/home/u/memo.bin"
                                              << "/home/u/memo.dat"
                                              << "/home/u/memo.da_";
        QTest::newRow("ours") << "/home/u/Tarvik/tarvik.bin"
                              << "/home/u/Tarvik/tarvik.dat"
                              << "/home/u/Tarvik/tarvik.da_";
        QTest::newRow("blanks and Chinese kept verbatim") << "/home/u/我的 笔记/备忘 录.bin"
                                                          << "/home/u/我的 笔记/备忘 录.dat"
                                                          << "/home/u/我的 笔记/备忘 录.da_";
        QTest::newRow("no extension: last three dropped anyway") << "/opt/tarvik"
                                                                 << "/opt/tardat"
                                                                 << "/opt/tarda_";
    }
    void dataFile() {
        QFETCH(QString, program);
        QFETCH(QString, dataFile);
        QFETCH(QString, compactionFile);
        QCOMPARE(dataFilePath(program), dataFile);
        QCOMPARE(compactionFilePath(program), compactionFile);
    }
};

QTEST_APPLESS_MAIN(tst_DataFilePath)
#include "tst_DataFilePath.moc"
