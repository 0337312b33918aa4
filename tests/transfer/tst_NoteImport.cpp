/*
 * Drives the import of text files as notes from the smallest step up to the database. Single
 * header values, whole texts and raw bytes are checked first, each through its own function;
 * noteFromFile is then checked for the combined result, and importNoteFiles for what ends up in
 * the table or gets refused. Most tests are pairs: Qt Test calls the function ending in _data to
 * fill a table, then runs its partner once per row, which fetches the columns by name and type.
 * The tests that store build their own temporary folder and DataFixture, so no rows or files pass
 * from one to the next.
 */
#include <QtTest>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include <QStringEncoder>

#include <sys/stat.h>

#include "DataFixture.h"
#include "storage/DataError.h"
#include "transfer/ImportParser.h"
#include "transfer/ImportReader.h"
#include "transfer/NoteHeader.h"

namespace {

// Test input in GBK. The encoder's result is turned into a QByteArray before hasError is asked,
// because encode() only converts when its result is assigned; asked earlier, the encoder would
// have nothing to report. A character GBK lacks ends the whole run, since the row built from it
// would test something else.
QByteArray gbk(const QString& text) {
    QStringEncoder encoder("GBK");
    const QByteArray bytes = encoder.encode(text);
    if (encoder.hasError()) qFatal("not encodable in GBK");
    return bytes;
}

// The byte order mark is put in front by hand, as the encoder writes none by default. Naming the
// byte order outright keeps the bytes the same on every machine.
QByteArray utf16(const QString& text, bool littleEndian) {
    QStringEncoder encoder(littleEndian ? QStringConverter::Utf16LE : QStringConverter::Utf16BE);
    return QByteArray(littleEndian ? "\xFF\xFE" : "\xFE\xFF") + QByteArray(encoder.encode(text));
}

// Gives the path of the new file, or an empty string if opening, writing or flushing failed. The
// file is closed on return, so the import finds it complete.
QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes,
                  const QDateTime& modified = QDateTime()) {
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush())
        return {};
    // Relies on the flush above: bytes still in the buffer would be written on closing and set the
    // time of last change anew.
    if (modified.isValid()) file.setFileTime(modified, QFileDevice::FileModificationTime);
    return path;
}

// Local time, at midnight unless a time is given, which is also what a header's date without a
// time is expected to become.
QDateTime day(int y, int m, int d, QTime time = QTime(0, 0)) {
    return QDateTime(QDate(y, m, d), time);
}

}  // namespace

// Import's parts: reading header values, the text of a file, its encoding, and storing files.
class tst_NoteImport : public QObject {
    Q_OBJECT
private slots:
    // Backslashes are doubled for C++: the text under test holds \x41 where the row says \\x41. In
    // rows that must not read, the value column is only a filler and is not compared.
    void headerValues_data() {
        QTest::addColumn<QString>("written");
        QTest::addColumn<bool>("reads");
        QTest::addColumn<QString>("value");
        QTest::newRow("double-quoted") << "\"a b\"" << true << "a b";
        // The length of 17 is spelled out because the first expected character is NUL, at which a
        // search for the end would stop and give an empty string. The four last escapes stand for
        // U+0085, U+00A0, U+2028 and U+2029.
        QTest::newRow("every short escape")
            << "\"\\0\\a\\b\\t\\n\\v\\f\\r\\e\\ \\\"\\/\\\\\\N\\_\\L\\P\"" << true
            << QString::fromUtf16(u"\0\a\b\t\n\v\f\r\x1b \"/\\\u0085\u00A0\u2028\u2029", 17);
        QTest::newRow("hex escapes")
            << "\"\\x41\\u4e2D\\U0001F600\"" << true << QString::fromUtf8("A中😀");
        QTest::newRow("blanks after the quote") << "\"x\"  " << true << "x";
        // Inside single quotes a doubled quote stands for one, so it''s reads as it's.
        QTest::newRow("single-quoted") << "'it''s'" << true << "it's";
        QTest::newRow("plain") << "会议 纪要: 第一次" << true << "会议 纪要: 第一次";
        QTest::newRow("nothing") << "" << true << "";
        QTest::newRow("no closing quote") << "\"abc" << false << "";
        QTest::newRow("unknown escape") << "\"a\\q\"" << false << "";
        QTest::newRow("text after the quote") << "\"a\" b" << false << "";
        // D800 is the first half of a pair and no character by itself.
        QTest::newRow("half a surrogate pair") << "\"\\uD800\"" << false << "";
        // 110000 is one past 10FFFF, the last code point there is.
        QTest::newRow("beyond Unicode") << "\"\\U00110000\"" << false << "";
        QTest::newRow("short hex") << "\"\\x4\"" << false << "";
        QTest::newRow("backslash at the end") << "\"\\" << false << "";
    }
    void headerValues() {
        QFETCH(QString, written);
        QFETCH(bool, reads);
        QFETCH(QString, value);
        const auto read = readHeaderValue(written);
        // A mismatch ends the row here, so *read below is reached only when there is a value.
        QCOMPARE(bool(read), reads);
        if (reads) QCOMPARE(*read, value);
    }

    // Each row gives a text, whether it counts as Markdown, and the parts expected from it.
    // dateGiven is kept apart from date because a header can say outright that there is no date,
    // which is not the same as saying nothing.
    void fileTexts_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("markdown");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("dateGiven");
        QTest::addColumn<QDateTime>("date");
        QTest::addColumn<QString>("group");  // "-": not given

        const QDateTime none;
        QTest::newRow("first line is the title") << "标题\n正文\n第二行" << false << "标题"
                                                 << "正文\n第二行" << false << none << "-";
        // The title loses its whole line break, CR included, while the body keeps its own breaks
        // unchanged.
        QTest::newRow("CR LF") << "标题\r\n正文\r\n"
                               << false << "标题"
                               << "正文\r\n"
                               << false << none << "-";
        QTest::newRow("only a title") << "标题" << false << "标题"
                                      << "" << false << none << "-";
        QTest::newRow("empty file") << "" << false << ""
                                    << "" << false << none << "-";
        // Only the line break that ends the heading goes with it; the empty line after it still
        // belongs to the body.
        QTest::newRow("Markdown heading") << "# 标题\n\n正文" << true << "标题"
                                          << "\n正文" << false << none << "-";
        // The closing hashes are dropped with the opening ones and the blanks between.
        QTest::newRow("closed heading") << "## 标题 ##\n正文" << true << "标题"
                                        << "正文" << false << none << "-";
        // Without a blank after the hash the line is ordinary text, so the title keeps the hash.
        QTest::newRow("hash tag is no heading") << "#标签\n正文" << true << "#标签"
                                                << "正文" << false << none << "-";
        QTest::newRow("heading in a text file") << "# 标题\n正文" << false << "# 标题"
                                                << "正文" << false << none << "-";
        // The line of equals signs is used up with the heading and turns up in neither title nor
        // body.
        QTest::newRow("underlined heading") << "标题\n====\n正文" << true << "标题"
                                            << "正文" << false << none << "-";
        // The empty line after the closing --- separates header and body and is dropped. The
        // title's \n is an escape in the file, so the title read from it has two lines.
        QTest::newRow("our header")
            << "---\ntitle: \"T\\n2\"\ndate: 2024-05-17\ngroup: \"工作\"\n---\n\n正文" << true
            << "T\n2"
            << "正文" << true << day(2024, 5, 17) << "工作";
        // A group key with nothing after it counts as given, with an empty name; a header lacking
        // the key gives "-" in this table.
        QTest::newRow("header with a time")
            << "---\ntitle: \"T\"\ndate: 2024-05-17T13:45:07\ngroup:\n---\n\nb" << true << "T"
            << "b" << true << day(2024, 5, 17, QTime(13, 45, 7)) << "";
        // dateGiven is true while the date is invalid. noteFromFile depends on the difference:
        // this note stays without a date, where one with no date line gets the day of the file's
        // last change.
        QTest::newRow("header saying no date")
            << "---\ntitle: \"T\"\ndate:\n---\n\nb" << true << "T"
            << "b" << true << none << "-";
        QTest::newRow("header in CR LF lines")
            << "---\r\ntitle: \"T\"\r\ndate: 2024-05-17\r\n---\r\n\r\nb\r\n"
            << true << "T"
            << "b\r\n"
            << true << day(2024, 5, 17) << "-";
        // Three line breaks follow the closing line. The first is the separator, so two are left
        // at the start of the body.
        QTest::newRow("body beginning with empty lines")
            << "---\ntitle: \"T\"\n---\n\n\n\nb" << true << "T"
            << "\n\nb" << false << none << "-";
        // The separator here is a bare LF; the CR LF after it is the body's own and must not be
        // taken along.
        QTest::newRow("body beginning with CR LF")
            << "---\ntitle: \"T\"\n---\n\n\r\nb" << true << "T"
            << "\r\nb" << false << none << "-";
        QTest::newRow("header ends the file") << "---\ntitle: \"T\"\n---" << true << "T"
                                              << "" << false << none << "-";
        // The title falls back to the first line after the separator, and the body starts on the
        // line after that. The header's date still holds.
        QTest::newRow("header without a title")
            << "---\ndate: 2024-05-17\n---\n\n第一行\n其余" << true << "第一行"
            << "其余" << true << day(2024, 5, 17) << "-";
        // Unknown keys, list entries and comments are passed over as long as a key the import
        // knows is present. No empty line follows the header here, so the body starts right at the
        // next line.
        QTest::newRow("someone else's front matter")
            << "---\ntitle: Plain Title\ntags:\n  - a\n  - b\n# note\n---\nbody" << true
            << "Plain Title"
            << "body" << false << none << "-";
        // When the block is no header, nothing of it is lost: the text is read as if it had none,
        // which makes the opening --- the title and the rest the body.
        QTest::newRow("a rule, not a header") << "---\n普通文字\n---\n正文" << true << "---"
                                              << "普通文字\n---\n正文" << false << none << "-";
        QTest::newRow("no key of ours") << "---\nauthor: me\n---\n正文" << true << "---"
                                        << "author: me\n---\n正文" << false << none << "-";
        QTest::newRow("header never closed") << "---\ntitle: \"x\"\nbody" << true << "---"
                                             << "title: \"x\"\nbody" << false << none << "-";
        // One line that is no key undoes the whole header, even though a good title stands before
        // it.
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
        // The "-" of the table is turned back into "no group given"; the group itself is then not
        // looked at.
        QCOMPARE(note.groupGiven, group != "-");
        if (group != "-") QCOMPARE(note.group, group);
        // No row here has a date that cannot be read, so the line number stays 0.
        QCOMPARE(note.badDateLine, 0);
    }

    // A first line too long to be a title gives its first kMaxTitleLength characters (as a
    // reader counts them) as the title, and the whole text, that line included, as the body.
    // A header's title is taken exactly, whatever its length.
    void longFirstLines_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("markdown");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("body");
        // Exactly the longest title; "over" is one character longer. Having the two side by side
        // pins the limit from both sides.
        const QString fits = QString(kMaxTitleLength, QChar(u'记'));
        const QString over = fits + QStringLiteral("多");
        QTest::newRow("a title of the longest length")
            << fits + "\n正文" << false << fits << "正文";
        QTest::newRow("one character more") << over + "\n正文" << false << fits << over + "\n正文";
        const QString huge(3'000'000, QChar(u'长'));
        QTest::newRow("a line of millions, no line break")
            << huge << false << huge.left(kMaxTitleLength) << huge;
        // The title is cut from the heading's text without its marks, yet the body gets the line
        // as written, both hashes and the empty line after it included.
        QTest::newRow("a Markdown heading")
            << "# " + over + " #\n\n正文" << true << fits << "# " + over + " #\n\n正文";
        QTest::newRow("an underlined heading")
            << over + "\n===\n正文" << true << fits << over + "\n===\n正文";
        // Each letter is an e and a combining accent: two QChars, one character to the reader. The
        // title is thus 2 * kMaxTitleLength QChars long, and counting QChars would keep only half
        // the letters.
        QString accents;
        for (int i = 0; i < kMaxTitleLength + 50; ++i) accents += QStringLiteral("e\u0301");
        QTest::newRow("letters with accents stay whole")
            << accents << false << accents.left(2 * kMaxTitleLength) << accents;
        // Each face is a surrogate pair, again two QChars. There is one face too many, so exactly
        // one pair has to go, with no half left behind.
        QString faces;
        for (int i = 0; i < kMaxTitleLength + 1; ++i) faces += QStringLiteral("😀");
        QTest::newRow("characters beyond 16 bits stay whole")
            << faces << false << faces.left(2 * kMaxTitleLength) << faces;
        // The limit also applies to a title taken from the text behind a header. The body then
        // starts with that long line, not with the header.
        QTest::newRow("a header without a title")
            << "---\ndate: 2024-05-17\n---\n\n" + over + "\n其余" << true << fits
            << over + "\n其余";
        // Twice the over-long text, and still the title is not cut and the body does not repeat
        // it.
        QTest::newRow("a header's title is kept whole")
            << "---\ntitle: \"" + over + over + "\"\n---\n\n正文" << true << over + over << "正文";
    }
    void longFirstLines() {
        QFETCH(QString, text);
        QFETCH(bool, markdown);
        QFETCH(QString, title);
        QFETCH(QString, body);
        const ParsedNote note = parseNoteText(text, markdown);
        QCOMPARE(note.title, title);
        QCOMPARE(note.body, body);
    }

    // A header's date is taken exactly, or the file is refused, naming the line: never is the
    // date of the file's last change put in its place.
    void headerDates_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QDateTime>("date");   // invalid: no date
        QTest::addColumn<QString>("refusal");  // empty: read
        const QByteArray head = "---\ntitle: \"T\"\ndate: ";
        const QByteArray tail = "\ngroup: \"工作\"\n---\n\nb";
        const QDateTime none;
        QTest::newRow("a day") << head + "2024-05-17" + tail << day(2024, 5, 17) << "";
        QTest::newRow("a day and a time")
            << head + "2024-05-17T13:45:07" + tail << day(2024, 5, 17, QTime(13, 45, 7)) << "";
        QTest::newRow("29 February of a leap year")
            << head + "2024-02-29" + tail << day(2024, 2, 29) << "";
        // Quotes are taken off before the date is read, so a quoted date and a bare one mean the
        // same; by the same rule '' below means no date.
        QTest::newRow("quoted") << head + "\"2024-05-17\"" + tail << day(2024, 5, 17) << "";
        QTest::newRow("no date") << head + tail << none << "";
        QTest::newRow("no date, quoted") << head + "''" + tail << none << "";
        QTest::newRow("month 13, day 45")
            << head + "2024-13-45" + tail << none << "第 3 行的日期 “2024-13-45” 无法读取";
        QTest::newRow("30 February")
            << head + "2024-02-30" + tail << none << "第 3 行的日期 “2024-02-30” 无法读取";
        QTest::newRow("29 February of a common year")
            << head + "2023-02-29" + tail << none << "第 3 行的日期 “2023-02-29” 无法读取";
        // The value has to fit as a whole: picking 2024-01-01 out of it would give a wrong date
        // without a word.
        QTest::newRow("a five-digit year")
            << head + "12024-01-01" + tail << none << "第 3 行的日期 “12024-01-01” 无法读取";
        QTest::newRow("a word") << head + "tomorrow" + tail << none
                                << "第 3 行的日期 “tomorrow” 无法读取";
        QTest::newRow("hour 25") << head + "2024-05-17T25:00:00" + tail << none
                                 << "第 3 行的日期 “2024-05-17T25:00:00” 无法读取";
        // The value could not be unquoted, so the message shows it as written, opening quote
        // included.
        QTest::newRow("a quote not closed")
            << head + "\"2024-05-17" + tail << none << "第 3 行的日期 “\"2024-05-17” 无法读取";
        // An offset is refused rather than dropped, as the time without it would mean another
        // moment.
        QTest::newRow("a time zone") << head + "2024-05-17T10:00:00+08:00" + tail << none
                                     << "第 3 行的日期 “2024-05-17T10:00:00+08:00” 无法读取";
        QTest::newRow("further down, in CR LF lines")
            << QByteArray("---\r\n# 导出\r\ntitle: \"T\"\r\n\r\ndate: 2024-5-32\r\n---\r\n\r\nb")
            << none << "第 5 行的日期 “2024-5-32” 无法读取";
        // The message shows the first 40 characters and an ellipsis, so a value of any length
        // leaves it readable.
        QTest::newRow("a long value, cut where it is shown")
            << head + QByteArray(5000, '9') + tail << none
            << "第 3 行的日期 “" + QString(40, QLatin1Char('9')) + "…” 无法读取";
        QTest::newRow("after a byte order mark, in UTF-16")
            << utf16(QString::fromUtf8(head + "2024-00-10" + tail), true) << none
            << "第 3 行的日期 “2024-00-10” 无法读取";
    }
    void headerDates() {
        QFETCH(QByteArray, file);
        QFETCH(QDateTime, date);
        QFETCH(QString, refusal);
        // No row expects this day, so falling back to the file's time would show up as a wrong
        // date.
        const QDateTime modified(QDate(2023, 3, 4), QTime(23, 59, 30));
        QString reason;
        const auto note = noteFromFile(file, QStringLiteral("a.md"), modified, &reason);
        QCOMPARE(reason, refusal);
        // A note and a reason exclude each other: a refused file must give a reason, and a file
        // that was read must leave it empty.
        QCOMPARE(bool(note), refusal.isEmpty());
        if (note) {
            QCOMPARE(note->date, date);
            QCOMPARE(note->title, QStringLiteral("T"));
            QCOMPARE(note->body, QByteArray("b"));
        }
    }

    void encodings_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("encoding");  // empty: refused
        QTest::addColumn<QString>("text");
        // The line break and the curly quotes are part of the check: decoding must leave CR LF
        // alone and turn the quotes into the same characters from each encoding.
        const QString chinese = QStringLiteral("中文标题\r\n内容: “引号”");
        QTest::newRow("UTF-8") << chinese.toUtf8() << "UTF-8" << chinese;
        QTest::newRow("UTF-8 with a byte order mark")
            << QByteArray("\xEF\xBB\xBF") + chinese.toUtf8() << "UTF-8" << chinese;
        // These bytes mean the same in UTF-8 and GBK. The expected answer shows that UTF-8 goes
        // first.
        QTest::newRow("ASCII") << QByteArray("plain\n") << "UTF-8"
                               << "plain\n";
        QTest::newRow("GBK") << gbk(chinese) << "GBK" << chinese;
        QTest::newRow("UTF-16 little-endian") << utf16(chinese, true) << "UTF-16" << chinese;
        QTest::newRow("UTF-16 big-endian") << utf16(chinese, false) << "UTF-16" << chinese;
        // One byte is left over after the mark, half of a 16-bit unit.
        QTest::newRow("odd UTF-16") << QByteArray("\xFF\xFE\x41", 3) << ""
                                    << "";
        // From here on the bytes are not valid UTF-8 either: 81, AA and FF cannot begin a
        // character there. That leaves GBK to accept or refuse them.
        QTest::newRow("GBK lead byte without its second") << QByteArray("abc\x81") << ""
                                                          << "";
        // 20 cannot be the second byte of a GBK pair. Reading on with a replacement character
        // would damage the note unseen.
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
        if (!decoded) return;
        QCOMPARE(decoded->encoding, encoding);
        QCOMPARE(decoded->text, text);
    }

    // In the rows that give a note, the body is expected as UTF-8 whatever the file was in. Those
    // without a date line expect midnight of the day the file was last changed.
    void notesFromFiles_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("isText");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QDateTime>("date");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("text file: date of its last change")
            << QByteArray("T\nb") << "a.txt" << true << "T" << day(2023, 3, 4) << QByteArray("b");
        QTest::newRow("header's date wins")
            << QByteArray("---\ntitle: \"T\"\ndate: 2020-01-02\n---\n\nb") << "a.md" << true << "T"
            << day(2020, 1, 2) << QByteArray("b");
        QTest::newRow("header says no date")
            << QByteArray("---\ntitle: \"T\"\ndate:\n---\n\nb") << "a.md" << true << "T"
            << QDateTime() << QByteArray("b");
        QTest::newRow("GBK text file") << gbk(QStringLiteral("标题\n正文")) << "a.txt" << true
                                       << "标题" << day(2023, 3, 4) << QString("正文").toUtf8();
        // The body of a UTF-8 file is its own bytes: they must begin where the text's body does,
        // whatever the characters before take.
        QTest::newRow("UTF-8 with a mark, characters of two, three and four bytes")
            << QString("\uFEFF标题😀é\n正文😀é\r\nx").toUtf8() << "a.txt" << true << "标题😀é"
            << day(2023, 3, 4) << QString("正文😀é\r\nx").toUtf8();
        QTest::newRow("UTF-8 header with such characters")
            << QString("---\ntitle: \"标题😀\"\ndate: 2020-01-02\n---\n\n😀正文").toUtf8() << "a.md"
            << true << "标题😀" << day(2020, 1, 2) << QString("😀正文").toUtf8();
        // The length is in bytes: two each for 标, the line break, 正 and 文, and four for the face,
        // 12 in all.
        QTest::newRow("UTF-16 text file")
            << QByteArray("\xFF\xFE") + QByteArray(reinterpret_cast<const char*>(u"标\n正文😀"), 12)
            << "a.txt" << true << "标" << day(2023, 3, 4) << QString("正文😀").toUtf8();
        // The length is given because the NUL bytes would otherwise end the array early, and they
        // are what this row is about.
        QTest::newRow("binary: NUL bytes") << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)
                                           << "a.png" << false << "" << QDateTime() << QByteArray();
        // Shows that a NUL byte does not by itself make a file binary: behind a header it is kept
        // as part of the body. There is no date line, so the file's day is used.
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
        // Half a minute before midnight, so that rounding instead of dropping the time would give
        // 4 March away and fail.
        const QDateTime modified(QDate(2023, 3, 4), QTime(23, 59, 30));
        const auto note = noteFromFile(bytes, name, modified);
        QCOMPARE(bool(note), isText);
        if (!note) return;
        QCOMPARE(note->title, title);
        QCOMPARE(note->date, date);
        QCOMPARE(note->body, body);
    }

    // Runs the whole way from files to table rows: four files that differ in encoding, header and
    // date, read back by rowid so that the order of insertion shows.
    void filesAreStoredInTheirOrder() {
        QTemporaryDir dir;
        DataFixture file;
        auto connection = file.connect();
        const QDateTime modified(QDate(2022, 8, 9), QTime(12, 0));
        // The first two take their date from the file's time. The third has its own date and time,
        // and the last says it has neither title nor date and ends with an empty body.
        const QStringList paths = {
            writeFile(dir, "a.txt", "甲\n一", modified),
            writeFile(dir, "b.md", gbk(QStringLiteral("# 乙\n二")), modified),
            writeFile(dir, "c.md", "---\ntitle: \"丙\"\ndate: 2024-05-17T08:30:00\n---\n\n三\r\n"),
            writeFile(dir, "d.md", "---\ntitle: \"\"\ndate:\n---\n\n")};

        QList<qint64> reported;
        // Progress is expected once per file, with the count including the file just done. A
        // failed QCOMPARE inside the lambda leaves only the lambda, so the test goes on to the
        // checks below.
        const ImportResult result =
            importNoteFiles(*connection, paths, 7, [&](qint64 done, qint64 total) {
                QCOMPARE(total, 4);
                reported.append(done);
            });
        QCOMPARE(reported, (QList<qint64>{1, 2, 3, 4}));
        QVERIFY(result.refused.isEmpty());
        QCOMPARE(result.stored, 4);
        // ifnull is needed because in SQLite joining with NULL gives NULL, which would blank out
        // the last row. The 7 passed to the import comes back in 分组, and noon in the file's time
        // has become midnight, while the header's 08:30 is kept.
        QCOMPARE(file.column("SELECT ifnull(日期, 'null') || '|' || 标题 || '|' || 分组 || '|' || "
                             "筛选 || '|' || 内容 FROM 备忘录 ORDER BY rowid"),
                 (QVariantList{QStringLiteral("2022-08-09T00:00:00|甲|7|0|一"),
                               QStringLiteral("2022-08-09T00:00:00|乙|7|0|二"),
                               QStringLiteral("2024-05-17T08:30:00|丙|7|0|三\r\n"),
                               QStringLiteral("null||7|0|")}));
        // Only the last file's row has no date. Its empty title and body must be stored as empty
        // text, not as NULL, which the joined strings above would not tell apart for a reader of
        // this table.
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
    // Uses 300 files with one swapped for the bad one, and a missing one added at the end: 301
    // paths, of which 299 are good.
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
        const QString bad = writeFile(dir, "bad.txt", QByteArray("\x81\x20\x81\x20"));
        const QString missing = dir.filePath("gone.txt");
        paths[badAt] = bad;
        paths.append(missing);

        qint64 lastReported = 0;
        const ImportResult result = importNoteFiles(
            *connection, paths, 7, [&](qint64 done, qint64) { lastReported = done; });
        // Progress reaches the last path, so reading goes on after the first refusal. Otherwise
        // the missing file could not be named as well.
        QCOMPARE(lastReported, paths.size());
        QCOMPARE(result.stored, 0);
        QCOMPARE(result.refused.size(), 2);
        // Refusals come in the order of the paths. The missing file is last for every row, so the
        // bad one is always first.
        QCOMPARE(result.refused[0].path, bad);
        QVERIFY(result.refused[0].reason.contains("GBK"));
        QCOMPARE(result.refused[1].path, missing);
        QVERIFY(result.refused[1].reason.contains(QStringLiteral("无法读取")));
        QCOMPARE(file.scalar("SELECT count(*) FROM 备忘录").toInt(), before);

        // The same connection imports the good files afterwards: nothing was left open.
        paths.removeAll(bad);
        // With both gone the same 299 files go in, which shows that they were held back only
        // because of the other two.
        paths.removeAll(missing);
        QCOMPARE(importNoteFiles(*connection, paths, 7).stored, 299);
        QCOMPARE(file.scalar("SELECT count(*) FROM 备忘录").toInt(), before + 299);
    }

    // Only regular files are read, so that nothing waits for a writer or reads without end;
    // whatever else is picked is refused with the rest of the import, and the files before it
    // are not stored.
    void oddFilesAreRefused_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        // One reason serves for pipes, devices and folders alike, reached directly or through a
        // link; a link is judged by what it leads to.
        const QString notAFile = QStringLiteral("不是普通文件 (是管道、设备或文件夹)");
        QTest::newRow("larger than the limit") << "large"
                                               << "文件太大";
        QTest::newRow("a named pipe nobody writes to") << "pipe" << notAFile;
        QTest::newRow("a link to a named pipe") << "link to pipe" << notAFile;
        QTest::newRow("a link to /dev/zero, which claims no size") << "link to zero" << notAFile;
        QTest::newRow("/dev/null") << "null" << notAFile;
        QTest::newRow("a folder") << "folder" << notAFile;
        QTest::newRow("a link to nothing") << "dangling"
                                           << "无法读取: No such file or directory";
        QTest::newRow("gone") << "gone"
                              << "无法读取: No such file or directory";
    }
    void oddFilesAreRefused() {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        DataFixture file;
        auto connection = file.connect();
        // Goes first in the import, so that there is something that could wrongly be stored before
        // the odd file is met.
        const QString good = writeFile(dir, "a.txt", "甲\n一");
        QString odd = dir.filePath(QStringLiteral("odd.txt"));
        const QByteArray oddName = QFile::encodeName(odd);
        if (kind == "large") {
            QFile big(odd);
            QVERIFY(big.open(QIODevice::WriteOnly));
            // One byte over the limit, the smallest size that must be refused. Resizing sets the
            // size without the test having to write that much.
            QVERIFY(big.resize(kMaxImportBytes + 1));
        } else if (kind == "pipe") {
            // Opening a pipe for reading normally waits until somebody opens it for writing, and
            // nobody does here.
            QCOMPARE(::mkfifo(oddName.constData(), 0600), 0);
        } else if (kind == "link to pipe") {
            QCOMPARE(::mkfifo(QFile::encodeName(dir.filePath("fifo")).constData(), 0600), 0);
            QVERIFY(QFile::link(dir.filePath("fifo"), odd));
        } else if (kind == "link to zero") {
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), odd));
        } else if (kind == "null") {
            // The device is picked by its own path, so the refusal has to name that path and not
            // one in the temporary folder. "gone" needs no branch: its path is simply never
            // created.
            odd = QStringLiteral("/dev/null");
        } else if (kind == "folder") {
            QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("odd.txt")));
        } else if (kind == "dangling") {
            QVERIFY(QFile::link(dir.filePath("nothing"), odd));
        }
        // Should the import wait or read without end after all, the test says so and ends.
        std::atomic<bool> done{false};
        // Allows 600 waits of 100 ms, about a minute. Looking at the flag between short waits lets
        // the thread end soon after the import does, instead of adding a minute to each row.
        std::thread watchdog([&] {
            for (int i = 0; i < 600 && !done; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            // Ends the process, as a main thread stuck in a read could not get as far as failing
            // the test itself.
            if (!done) qFatal("the import of %s did not end", qPrintable(kind));
        });
        const ImportResult result = importNoteFiles(*connection, {good, odd}, 7);
        done = true;
        // Has to come before the checks: a failed QCOMPARE returns at once, and destroying a
        // thread that was not joined ends the program.
        watchdog.join();
        QCOMPARE(result.stored, 0);
        QCOMPARE(result.refused.size(), 1);
        QCOMPARE(result.refused[0].path, odd);
        QCOMPARE(result.refused[0].reason, reason);
        QCOMPARE(file.scalar("SELECT count(*) FROM 备忘录 WHERE 分组 = 7").toInt(), 0);
    }

    // The limit holds for what a file yields, not for the size it claims: a source that claims
    // none and never ends is read no further than the limit, and one that yields more or less
    // than it claims is read to its end all the same.
    void readingStopsAtTheLimit_data() {
        // The rows set up a made-up source by what it hands out, what size it claims and when it
        // fails. Claim and yield are varied separately to show that only the yield decides the
        // result.
        QTest::addColumn<qint64>("yields");  // -1: without end
        QTest::addColumn<qint64>("claims");
        QTest::addColumn<qint64>("failsAfter");  // -1: never fails
        QTest::addColumn<int>("result");
        const qint64 limit = 1 << 20;
        QTest::newRow("without end, claiming no size")
            << qint64(-1) << qint64(0) << qint64(-1) << int(ReadResult::TooLarge);
        QTest::newRow("without end, claiming the limit")
            << qint64(-1) << limit << qint64(-1) << int(ReadResult::TooLarge);
        QTest::newRow("one byte more than the limit")
            << limit + 1 << qint64(0) << qint64(-1) << int(ReadResult::TooLarge);
        QTest::newRow("the limit itself")
            << limit << qint64(0) << qint64(-1) << int(ReadResult::Read);
        QTest::newRow("the limit itself, claimed")
            << limit << limit << qint64(-1) << int(ReadResult::Read);
        // A claim that is too small must not cut the content off at 2000 bytes, and in the next
        // row one that is too large must not leave filler behind the 2000 bytes that came.
        QTest::newRow("more than it claims (it grew)")
            << qint64(300000) << qint64(2000) << qint64(-1) << int(ReadResult::Read);
        QTest::newRow("less than it claims (it shrank)")
            << qint64(2000) << qint64(300000) << qint64(-1) << int(ReadResult::Read);
        QTest::newRow("nothing") << qint64(0) << qint64(0) << qint64(-1) << int(ReadResult::Read);
        // The source fails at the first call after at least 70000 bytes were handed out. What was
        // read up to then must not pass for the content.
        QTest::newRow("a read failing on the way")
            << qint64(300000) << qint64(300000) << qint64(70000) << int(ReadResult::Failed);
    }
    void readingStopsAtTheLimit() {
        QFETCH(qint64, yields);
        QFETCH(qint64, claims);
        QFETCH(qint64, failsAfter);
        QFETCH(int, result);
        const qint64 limit = 1 << 20;
        qint64 given = 0;
        // Stands in for a file: -1 is a failure, 0 the end, anything else the number of bytes
        // given. An endless source fills whatever it is asked for; a finite one gives at most what
        // is left.
        const auto read = [&](char* into, qint64 most) -> qint64 {
            if (failsAfter >= 0 && given >= failsAfter) return -1;
            const qint64 n = yields < 0 ? most : std::min(most, yields - given);
            std::memset(into, 'z', size_t(n));
            given += n;
            return n;
        };
        // Starts with old content, so that a reader which appends, or forgets to clear the array
        // when it fails, is found out.
        QByteArray bytes("left from before");
        QCOMPARE(int(readAtMost(read, claims, limit, bytes)), result);
        // The one extra byte is what tells a source of exactly the limit, which is accepted, from
        // one that has more.
        QVERIFY(given <= limit + 1);  // read no further than one byte beyond
        if (result == int(ReadResult::Read))
            QCOMPARE(bytes, QByteArray(yields, 'z'));
        else
            QVERIFY(bytes.isEmpty());
    }

    // Here the files are all good and the failure comes from the database, halfway through
    // storing, so it arrives as an exception and not as a list of refusals.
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
        // The count is taken after the exception and must match the one from before, so neither
        // the two earlier notes nor the fourth file are in the table.
        QCOMPARE(file.scalar("SELECT count(*) FROM 备忘录").toInt(), before);
    }
};

// Supplies main(). The .moc file is included after it because the class with Q_OBJECT is defined
// here and not in a header.
QTEST_MAIN(tst_NoteImport)
#include "tst_NoteImport.moc"
