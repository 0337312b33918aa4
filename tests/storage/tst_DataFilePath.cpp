/*
 * Checks how the paths of the data file and of the compaction file follow from the program's own
 * path, and which raw bytes are accepted as such a path at all. The slots come in pairs: the one
 * ending in _data fills a table, and its namesake runs once for each row, fetching the columns by
 * name. The second pair leads back to the first: a path that was accepted is passed on to
 * dataFilePath().
 */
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
        // The new ending is lower case whatever it replaces: b.EXE gives b.dat.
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
        // Three characters are cut by count, without looking for a dot: /opt/tarvik loses "vik"
        // and becomes /opt/tardat.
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

    // The program's own path as the system gives it, in bytes: only bytes that a text names
    // back make a path, so that the data file is beside the program or nowhere.
    void programPath_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("path");  // empty: refused
        QTest::addColumn<QString>("dataFile");
        QTest::newRow("ours") << QByteArray("/home/u/Tarvik/tarvik.bin")
                              << "/home/u/Tarvik/tarvik.bin"
                              << "/home/u/Tarvik/tarvik.dat";
        QTest::newRow("Chinese in UTF-8")
            << QString("/home/u/我的 笔记/备忘录.bin").toUtf8() << "/home/u/我的 笔记/备忘录.bin"
            << "/home/u/我的 笔记/备忘录.dat";
        // EF BF BD is valid UTF-8 for U+FFFD, the very character a decoder puts in place of bad
        // bytes. Finding it in the decoded text is therefore no sign of a refusal.
        QTest::newRow("a name holding U+FFFD itself")
            << QByteArray("/home/u/\xEF\xBF\xBD/tarvik.bin") << "/home/u/\uFFFD/tarvik.bin"
            << "/home/u/\uFFFD/tarvik.dat";
        QTest::newRow("a folder named in GBK")
            << QByteArray("/home/u/\xB1\xB8\xCD\xFC\xC2\xBC/tarvik.bin") << ""
            << "";
        QTest::newRow("a program named in GBK")
            << QByteArray("/home/u/Tarvik/\xB1\xB8\xCD\xFC.bin") << ""
            << "";
        QTest::newRow("a Latin-1 byte") << QByteArray("/home/u/caf\xE9/tarvik.bin") << ""
                                        << "";
        // C0 AF would decode to "/" (2F) in two bytes, a form UTF-8 forbids.
        QTest::newRow("an overlong slash") << QByteArray("/home/u/a\xC0\xAF/tarvik.bin") << ""
                                           << "";
        QTest::newRow("half a surrogate pair") << QByteArray("/home/\xED\xA0\x80/tarvik.bin") << ""
                                               << "";
        // The length must be given, or the array would end at the NUL: 7 bytes before it, itself,
        // and 11 after make 19.
        QTest::newRow("a NUL byte") << QByteArray("/home/u\0/tarvik.bin", 19) << ""
                                    << "";
        QTest::newRow("relative") << QByteArray("Tarvik/tarvik.bin") << ""
                                  << "";
        QTest::newRow("empty: the system did not tell") << QByteArray() << ""
                                                        << "";
    }
    void programPath() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, path);
        QFETCH(QString, dataFile);
        const std::optional<QString> read = programPathFromBytes(bytes);
        // A refusal becomes a null string here, which QString compares as equal to the empty text
        // in the column.
        QCOMPARE(read.value_or(QString()), path);
        // A refused path has no value to dereference, so its dataFile column stays unused.
        if (read) QCOMPARE(dataFilePath(*read), dataFile);
    }
};

QTEST_APPLESS_MAIN(tst_DataFilePath)
#include "tst_DataFilePath.moc"
