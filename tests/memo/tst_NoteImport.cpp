/*
 * Follows note files through import stage by stage: reading a header value, splitting text into
 * title, body, date and group, decoding bytes, making a note from a file's bytes, and storing a
 * list of files that is then read back with SQL. The tests of the early stages are table driven,
 * each with a _data slot that fills its rows. Those that store files make their own temporary
 * directory and DataFixture, so they do not depend on one another. Together they pin the main rule
 * that a list of files is stored whole or not at all.
 */
#include <QtTest>

#include <QStringEncoder>

#include "DataFixture.h"
#include "memo/NoteImport.h"
#include "storage/DataError.h"

namespace {

// Gives text as GBK bytes for the encoding tests. A character GBK lacks stops the whole run,
// because a substitute byte would quietly turn the row into a test of something else.
QByteArray gbk(const QString& text) {
    QStringEncoder encoder("GBK");
    // encode() returns a lazy result, and the work happens on conversion to QByteArray. With auto
    // here, hasError() below would be asked before anything was encoded.
    const QByteArray bytes = encoder.encode(text);
    if (encoder.hasError()) qFatal("not encodable in GBK");
    return bytes;
}

// Puts the byte order mark in front by hand, since the encoder writes none unless asked to. The
// mark is what tells the two byte orders apart.
QByteArray utf16(const QString& text, bool littleEndian) {
    QStringEncoder encoder(littleEndian ? QStringConverter::Utf16LE : QStringConverter::Utf16BE);
    return QByteArray(littleEndian ? "\xFF\xFE" : "\xFE\xFF") + QByteArray(encoder.encode(text));
}

// Returns the path written, or an empty string when opening or writing fails. Without a valid time
// the file keeps the moment of writing as its last change.
QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes,
                  const QDateTime& modified = QDateTime()) {
    const QString path = dir.filePath(name);
    QFile file(path);
    // The flush reports a late write error and also has to come before the time is set: data
    // written out on closing would change the modification time again.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush())
        return {};
    if (modified.isValid()) file.setFileTime(modified, QFileDevice::FileModificationTime);
    return path;
}

// Local time, midnight unless a time is given, which is the form a date without a time takes
// throughout these tests.
QDateTime day(int y, int m, int d, QTime time = QTime(0, 0)) {
    return QDateTime(QDate(y, m, d), time);
}

}  // namespace

// Import's parts: reading header values, the text of a file, its encoding, and storing files.
class tst_NoteImport : public QObject {
    Q_OBJECT
private slots:
    void headerValues_data() {
        QTest::addColumn<QString>("written");
        QTest::addColumn<bool>("reads");
        QTest::addColumn<QString>("value");
        QTest::newRow("double-quoted") << "\"a b\"" << true << "a b";
        // Seventeen escapes for seventeen characters. The length is given because the first
        // expected character is NUL, at which a search for the string's end would stop.
        QTest::newRow("every short escape")
            << "\"\\0\\a\\b\\t\\n\\v\\f\\r\\e\\ \\\"\\/\\\\\\N\\_\\L\\P\"" << true
            << QString::fromUtf16(u"\0\a\b\t\n\v\f\r\x1b \"/\\\u0085\u00A0\u2028\u2029", 17);
        // The three forms take 2, 4 and 8 hex digits, in either case. The last one lies above
        // U+FFFF and so becomes two QChars.
        QTest::newRow("hex escapes")
            << "\"\\x41\\u4e2D\\U0001F600\"" << true << QString::fromUtf8("A中😀");
        QTest::newRow("blanks after the quote") << "\"x\"  " << true << "x";
        // In single quotes a doubled quote stands for one.
        QTest::newRow("single-quoted") << "'it''s'" << true << "it's";
        // An unquoted value is taken as written, with its blanks and even a colon inside.
        QTest::newRow("plain") << "会议 纪要: 第一次" << true << "会议 纪要: 第一次";
        // A missing value reads successfully as an empty string, which is different from a value
        // that cannot be read.
        QTest::newRow("nothing") << "" << true << "";
        // From here on the value cannot be read and the result is empty as a whole; no part before
        // the fault is handed back. The value column is not compared for these rows.
        QTest::newRow("no closing quote") << "\"abc" << false << "";
        QTest::newRow("unknown escape") << "\"a\\q\"" << false << "";
        QTest::newRow("text after the quote") << "\"a\" b" << false << "";
        QTest::newRow("half a surrogate pair") << "\"\\uD800\"" << false << "";
        QTest::newRow("beyond Unicode") << "\"\\U00110000\"" << false << "";
        QTest::newRow("short hex") << "\"\\x4\"" << false << "";
        QTest::newRow("backslash at the end") << "\"\\" << false << "";
    }
    void headerValues() {
        QFETCH(QString, written);
        QFETCH(bool, reads);
        QFETCH(QString, value);
        const auto read = readHeaderValue(written);
        QCOMPARE(bool(read), reads);
        if (reads) QCOMPARE(*read, value);
    }

    void fileTexts_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("markdown");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("dateGiven");
        QTest::addColumn<QDateTime>("date");
        QTest::addColumn<QString>("group");  // "-": not given

        // An invalid date can mean two things: the text gives no date, or its header says there is
        // none. The dateGiven column keeps them apart.
        const QDateTime none;
        QTest::newRow("first line is the title") << "标题\n正文\n第二行" << false << "标题"
                                                 << "正文\n第二行" << false << none << "-";
        QTest::newRow("CR LF") << "标题\r\n正文\r\n"
                               << false << "标题"
                               << "正文\r\n"
                               << false << none << "-";
        QTest::newRow("only a title") << "标题" << false << "标题"
                                      << "" << false << none << "-";
        QTest::newRow("empty file") << "" << false << ""
                                    << "" << false << none << "-";
        // The empty line after a heading stays in the body, unlike the one after a header block.
        QTest::newRow("Markdown heading") << "# 标题\n\n正文" << true << "标题"
                                          << "\n正文" << false << none << "-";
        QTest::newRow("closed heading") << "## 标题 ##\n正文" << true << "标题"
                                        << "正文" << false << none << "-";
        // A heading needs a blank after the hash signs, so a tag line is kept whole as the title.
        QTest::newRow("hash tag is no heading") << "#标签\n正文" << true << "#标签"
                                                << "正文" << false << none << "-";
        QTest::newRow("heading in a text file") << "# 标题\n正文" << false << "# 标题"
                                                << "正文" << false << none << "-";
        // The underline belongs to the heading and is left out of the body.
        QTest::newRow("underlined heading") << "标题\n====\n正文" << true << "标题"
                                            << "正文" << false << none << "-";
        // The \n escape in the title becomes a real line break, and the one empty line between the
        // closing rule and the body is dropped.
        QTest::newRow("our header")
            << "---\ntitle: \"T\\n2\"\ndate: 2024-05-17\ngroup: \"工作\"\n---\n\n正文" << true
            << "T\n2"
            << "正文" << true << day(2024, 5, 17) << "工作";
        // A group key without a value still counts as given, with an empty name; a dash in the
        // last column would mean there was no such key.
        QTest::newRow("header with a time")
            << "---\ntitle: \"T\"\ndate: 2024-05-17T13:45:07\ngroup:\n---\n\nb" << true << "T"
            << "b" << true << day(2024, 5, 17, QTime(13, 45, 7)) << "";
        // A date key without a value sets dateGiven with an invalid date: the header says outright
        // that the note has none.
        QTest::newRow("header saying no date")
            << "---\ntitle: \"T\"\ndate:\n---\n\nb" << true << "T"
            << "b" << true << none << "-";
        QTest::newRow("header in CR LF lines")
            << "---\r\ntitle: \"T\"\r\ndate: 2024-05-17\r\n---\r\n\r\nb\r\n"
            << true << "T"
            << "b\r\n"
            << true << day(2024, 5, 17) << "-";
        // Just one empty line is taken as the separator. Three follow the closing rule, so two
        // remain as part of the body.
        QTest::newRow("body beginning with empty lines")
            << "---\ntitle: \"T\"\n---\n\n\n\nb" << true << "T"
            << "\n\nb" << false << none << "-";
        QTest::newRow("body beginning with CR LF")
            << "---\ntitle: \"T\"\n---\n\n\r\nb" << true << "T"
            << "\r\nb" << false << none << "-";
        QTest::newRow("header ends the file") << "---\ntitle: \"T\"\n---" << true << "T"
                                              << "" << false << none << "-";
        // Without a title key the first line after the header becomes the title, as in a file that
        // has no header, while the header's date still applies.
        QTest::newRow("header without a title")
            << "---\ndate: 2024-05-17\n---\n\n第一行\n其余" << true << "第一行"
            << "其余" << true << day(2024, 5, 17) << "-";
        // Unknown keys, list items and comment lines are passed over as long as a known key is
        // present.
        QTest::newRow("someone else's front matter")
            << "---\ntitle: Plain Title\ntags:\n  - a\n  - b\n# note\n---\nbody" << true
            << "Plain Title"
            << "body" << false << none << "-";
        // A date that cannot be read is treated as not given and does not spoil the title beside
        // it.
        QTest::newRow("unreadable date is left out")
            << "---\ntitle: \"x\"\ndate: yesterday\n---\n\nb" << true << "x"
            << "b" << false << none << "-";
        // When a block turns out not to be a header nothing is cut away: the opening rule becomes
        // the title and the rest stays in the body. The same holds for the next three rows.
        QTest::newRow("a rule, not a header") << "---\n普通文字\n---\n正文" << true << "---"
                                              << "普通文字\n---\n正文" << false << none << "-";
        QTest::newRow("no key of ours") << "---\nauthor: me\n---\n正文" << true << "---"
                                        << "author: me\n---\n正文" << false << none << "-";
        QTest::newRow("header never closed") << "---\ntitle: \"x\"\nbody" << true << "---"
                                             << "title: \"x\"\nbody" << false << none << "-";
        QTest::newRow("a URL line is no key")
            << "---\ntitle: \"x\"\nhttp://a\n---\nb" << true << "---"
            << "title: \"x\"\nhttp://a\n---\nb" << false << none << "-";
    }
    void fileTexts() {
        QFETCH(QString, text);
        QFETCH(bool, markdown);
        QFETCH(QString, title);
        QFETCH(QString, body);
        QFETCH(bool, dateGiven);
        QFETCH(QDateTime, date);
        QFETCH(QString, group);
        const ParsedNote note = parseNoteText(text, markdown);
        QCOMPARE(note.title, title);
        QCOMPARE(note.body, body);
        QCOMPARE(note.dateGiven, dateGiven);
        QCOMPARE(note.date, date);
        QCOMPARE(note.groupGiven, group != "-");
        if (group != "-") QCOMPARE(note.group, group);
    }

    void encodings_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("encoding");  // empty: refused
        QTest::addColumn<QString>("text");
        const QString chinese = QStringLiteral("中文标题\r\n内容: “引号”");
        QTest::newRow("UTF-8") << chinese.toUtf8() << "UTF-8" << chinese;
        // The expected text has no mark at its start: a byte order mark is dropped, not kept as a
        // character.
        QTest::newRow("UTF-8 with a byte order mark")
            << QByteArray("\xEF\xBB\xBF") + chinese.toUtf8() << "UTF-8" << chinese;
        // Pure ASCII is valid UTF-8 and is reported as such, so UTF-8 has to be tried ahead of
        // GBK.
        QTest::newRow("ASCII") << QByteArray("plain\n") << "UTF-8"
                               << "plain\n";
        QTest::newRow("GBK") << gbk(chinese) << "GBK" << chinese;
        QTest::newRow("UTF-16 little-endian") << utf16(chinese, true) << "UTF-16" << chinese;
        QTest::newRow("UTF-16 big-endian") << utf16(chinese, false) << "UTF-16" << chinese;
        // One byte after the mark is half a UTF-16 unit, so the data is refused instead of losing
        // its end.
        QTest::newRow("odd UTF-16") << QByteArray("\xFF\xFE\x41", 3) << ""
                                    << "";
        QTest::newRow("GBK lead byte without its second") << QByteArray("abc\x81") << ""
                                                          << "";
        // 0x81 can open a GBK pair, but 0x20 lies below the lowest second byte, 0x40.
        QTest::newRow("bad GBK pair") << QByteArray("\x81\x20 abc") << ""
                                      << "";
        QTest::newRow("bytes GBK leaves undefined") << QByteArray("\xFF\xFF\xFF") << ""
                                                    << "";
        QTest::newRow("user-defined GBK area") << QByteArray("\xAA\xA1") << ""
                                               << "";
    }
    void encodings() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, encoding);
        QFETCH(QString, text);
        const auto decoded = decodeNoteText(bytes);
        QCOMPARE(bool(decoded), !encoding.isEmpty());
        // For a refused row the check above is the whole test, and there is no value to look into.
        if (!decoded) return;
        QCOMPARE(decoded->encoding, encoding);
        QCOMPARE(decoded->text, text);
    }

    void notesFromFiles_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("isText");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QDateTime>("date");
        QTest::addColumn<QByteArray>("body");
        // With no date in the text, the day of the file's last change is used and its time of day
        // dropped: 23:59:30 on 4 March becomes midnight of that same day.
        QTest::newRow("text file: date of its last change")
            << QByteArray("T\nb") << "a.txt" << true << "T" << day(2023, 3, 4) << QByteArray("b");
        QTest::newRow("header's date wins")
            << QByteArray("---\ntitle: \"T\"\ndate: 2020-01-02\n---\n\nb") << "a.md" << true << "T"
            << day(2020, 1, 2) << QByteArray("b");
        // An empty date key also holds off the file's own date, so the note ends up with no date
        // at all.
        QTest::newRow("header says no date")
            << QByteArray("---\ntitle: \"T\"\ndate:\n---\n\nb") << "a.md" << true << "T"
            << QDateTime() << QByteArray("b");
        // The body comes out as UTF-8 whatever the file's encoding was.
        QTest::newRow("GBK text file") << gbk(QStringLiteral("标题\n正文")) << "a.txt" << true
                                       << "标题" << day(2023, 3, 4) << QString("正文").toUtf8();
        // 0x89 followed by P is a well-formed GBK pair, so decoding alone would let this through;
        // the NUL bytes mark it as no text. The explicit length keeps them in the array.
        QTest::newRow("binary: NUL bytes") << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)
                                           << "a.png" << false << "" << QDateTime() << QByteArray();
        // With a readable header in front, a NUL in the body is accepted and comes through
        // unchanged, unlike in the row above.
        QTest::newRow("NUL inside our header's body is kept")
            << QByteArray("---\ntitle: \"T\"\n---\n\n") + QByteArray("a\0b", 3) << "a.md" << true
            << "T" << day(2023, 3, 4) << QByteArray("a\0b", 3);
        QTest::newRow("neither UTF-8 nor GBK") << QByteArray("\x81\x20\x81\x20") << "a.txt" << false
                                               << "" << QDateTime() << QByteArray();
    }
    void notesFromFiles() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, name);
        QFETCH(bool, isText);
        QFETCH(QString, title);
        QFETCH(QDateTime, date);
        QFETCH(QByteArray, body);
        const QDateTime modified(QDate(2023, 3, 4), QTime(23, 59, 30));
        const auto note = noteFromFile(bytes, name, modified);
        QCOMPARE(bool(note), isText);
        if (!note) return;
        QCOMPARE(note->title, title);
        QCOMPARE(note->date, date);
        QCOMPARE(note->body, body);
    }

    // Runs the stages together: the files become rows in the order of the list, all in group 7,
    // and progress is reported once per file.
    void filesAreStoredInTheirOrder() {
        QTemporaryDir dir;
        DataFixture file;
        auto connection = file.connect();
        const QDateTime modified(QDate(2022, 8, 9), QTime(12, 0));
        // b.md combines several rules: its GBK bytes are decoded, its heading gives the title and
        // the file's time gives the date. The last two files need no set time because their
        // headers settle the date.
        const QStringList paths = {
            writeFile(dir, "a.txt", "甲\n一", modified),
            writeFile(dir, "b.md", gbk(QStringLiteral("# 乙\n二")), modified),
            writeFile(dir, "c.md", "---\ntitle: \"丙\"\ndate: 2024-05-17T08:30:00\n---\n\n三\r\n"),
            writeFile(dir, "d.md", "---\ntitle: \"\"\ndate:\n---\n\n")};

        QList<qint64> reported;
        const ImportResult result =
            importNoteFiles(*connection, paths, 7, [&](qint64 done, qint64 total) {
                // By default a failing QCOMPARE returns from the lambda alone, so the import would
                // still run on; the failure is recorded all the same.
                QCOMPARE(total, 4);
                reported.append(done);
            });
        QCOMPARE(reported, (QList<qint64>{1, 2, 3, 4}));
        QVERIFY(result.refused.isEmpty());
        QCOMPARE(result.stored, 4);
        // ifnull is needed because joining NULL with || makes the whole string NULL. Ordering by
        // rowid shows the order in which the rows went in.
        QCOMPARE(file.column("SELECT ifnull(日期, 'null') || '|' || 标题 || '|' || 分组 || '|' || "
                             "筛选 || '|' || 内容 FROM 备忘录 ORDER BY rowid"),
                 (QVariantList{QStringLiteral("2022-08-09T00:00:00|甲|7|0|一"),
                               QStringLiteral("2022-08-09T00:00:00|乙|7|0|二"),
                               QStringLiteral("2024-05-17T08:30:00|丙|7|0|三\r\n"),
                               QStringLiteral("null||7|0|")}));
        // Joining with || turns a blob into text, so the query above could not tell them apart.
        // Here an empty title and body must be stored as text, neither NULL nor blob, and a
        // missing date as NULL.
        QCOMPARE(file.column("SELECT typeof(日期) || typeof(标题) || typeof(内容) FROM 备忘录 "
                             "WHERE 日期 IS NULL"),
                 (QVariantList{QStringLiteral("nulltexttext")}));
    }

    // A file that is no text, or cannot be read, anywhere among the others: nothing is stored,
    // not even the files before it, and every such file is named, the ones after it too.
    void aBadFileRefusesTheWholeImport_data() {
        QTest::addColumn<int>("badAt");
        QTest::newRow("first") << 0;
        QTest::newRow("in the middle") << 150;
        QTest::newRow("last") << 299;
    }
    void aBadFileRefusesTheWholeImport() {
        QFETCH(int, badAt);
        QTemporaryDir dir;
        DataFixture file;
        auto connection = file.connect();
        const int before = file.scalar("SELECT count(*) FROM 备忘录").toInt();
        QStringList paths;
        for (int i = 0; i < 300; ++i)
            paths.append(writeFile(dir, QStringLiteral("%1.txt").arg(i),
                                   QStringLiteral("标题%1\n正文%1").arg(i).toUtf8()));
        // Neither valid UTF-8 nor GBK, as 0x20 cannot be the second byte of a pair.
        const QString bad = writeFile(dir, "bad.txt", QByteArray("\x81\x20\x81\x20"));
        const QString missing = dir.filePath("gone.txt");
        // Replaces one path and adds a missing file at the end, which makes 301 paths, 299 of them
        // good.
        paths[badAt] = bad;
        paths.append(missing);

        qint64 lastReported = 0;
        const ImportResult result = importNoteFiles(
            *connection, paths, 7, [&](qint64 done, qint64) { lastReported = done; });
        // Progress reaches the full 301, so the import does not stop at the first bad file; that
        // is how the missing one at the end gets named too.
        QCOMPARE(lastReported, paths.size());
        QCOMPARE(result.stored, 0);
        QCOMPARE(result.refused.size(), 2);
        // Refused files come in the order of the list, the missing one last. The reasons tell a
        // file that could not be decoded from one that could not be read.
        QCOMPARE(result.refused[0].path, bad);
        QVERIFY(result.refused[0].reason.contains("GBK"));
        QCOMPARE(result.refused[1].path, missing);
        QVERIFY(result.refused[1].reason.contains(QStringLiteral("无法读取")));
        QCOMPARE(file.scalar("SELECT count(*) FROM 备忘录").toInt(), before);

        // The same connection imports the good files afterwards: nothing was left open.
        paths.removeAll(bad);
        paths.removeAll(missing);
        // The progress callback may be left out.
        QCOMPARE(importNoteFiles(*connection, paths, 7).stored, 299);
        QCOMPARE(file.scalar("SELECT count(*) FROM 备忘录").toInt(), before + 299);
    }

    void aFileTooLargeIsRefused() {
        QTemporaryDir dir;
        DataFixture file;
        auto connection = file.connect();
        const QString good = writeFile(dir, "a.txt", "甲\n一");
        const QString large = dir.filePath("large.txt");
        {
            // Resizing gives the file its length without writing the data. The block closes it
            // before the import opens it.
            QFile big(large);
            QVERIFY(big.open(QIODevice::WriteOnly));
            QVERIFY(big.resize(kMaxImportBytes + 1));
        }
        const ImportResult result = importNoteFiles(*connection, {good, large}, 7);
        QCOMPARE(result.stored, 0);
        QCOMPARE(result.refused.size(), 1);
        QCOMPARE(result.refused[0].path, large);
        // A file of zero bytes could also be refused for not being text, so it is the reason that
        // shows the size limit at work.
        QCOMPARE(result.refused[0].reason, QStringLiteral("文件太大"));
        // The good file ahead of the large one must not be stored either.
        QCOMPARE(file.scalar("SELECT count(*) FROM 备忘录 WHERE 分组 = 7").toInt(), 0);
    }

    // A refused file is reported in the result, but a failure of the database is thrown as a
    // DataError. The trigger's ABORT undoes just the failing INSERT, so the rows for a and b go
    // away only if the import rolls back its whole transaction. Comparing the counts checks
    // exactly that.
    void theEngineFailingTakesEveryNoteBack() {
        QTemporaryDir dir;
        DataFixture file;
        auto connection = file.connect();
        // The engine refusing the third note takes the first two back.
        connection->execute(
            QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON 备忘录 WHEN NEW.标题 = 'boom' "
                           "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
        const QStringList paths = {writeFile(dir, "a.txt", "a\n1"), writeFile(dir, "b.txt", "b\n2"),
                                   writeFile(dir, "c.txt", "boom\n3"),
                                   writeFile(dir, "d.txt", "d\n4")};
        const int before = file.scalar("SELECT count(*) FROM 备忘录").toInt();
        QVERIFY_THROWS_EXCEPTION(DataError, importNoteFiles(*connection, paths, 7));
        QCOMPARE(file.scalar("SELECT count(*) FROM 备忘录").toInt(), before);
    }
};

// Creates an application object before running the tests, unlike the APPLESS form. The moc include
// has to follow the class, whose definition it relies on.
QTEST_MAIN(tst_NoteImport)
#include "tst_NoteImport.moc"
