/*
 * Tests the export of notes from single names up to whole folders on disk. The first tests feed
 * text to the naming, header and page functions and compare the exact results; the later ones call
 * writeNoteExport on a temporary folder and inspect what stands there. RecordedSyncs and
 * CountingSource look in from inside a running export, at its syncs and at its reads, and note
 * what the folder holds at that moment. Expected files and pages are often made with noteMarkdown
 * and notesHtml, which have exact or detailed tests of their own, so a change to either should be
 * checked there first.
 */
#include <QtTest>

#include <algorithm>
#include <numeric>
#include <stdexcept>

#include <QDirIterator>
#include <QRegularExpression>
#include <QStringEncoder>

#include "TestFiles.h"
#include "platform/FileSystem.h"
#include "transfer/ExportFolder.h"
#include "transfer/ExportNames.h"
#include "transfer/ImportParser.h"
#include "transfer/NoteHeader.h"
#include "transfer/NotesPage.h"

namespace {

int utf8Bytes(const QString& text) {
    return int(text.toUtf8().size());
}

// Used for texts at the edge of the length limit, where the number of bytes counts: 47 times a
// three-byte character is 141 bytes.
QString repeated(const QString& piece, int times) {
    QString text;
    for (int i = 0; i < times; ++i) text += piece;
    return text;
}

// 900 bytes in UTF-8, far more than a file name may take, in characters of three bytes, so that a
// cut at a wrong byte would split one.
const QString k300Chinese = repeated(QStringLiteral("记"), 300);

// The default of midnight stands for a note with a date and no time: the header tests expect
// "2024-05-17" for it, against "2024-05-17T13:45:07" for a note with a time.
QDateTime day(int y, int m, int d, QTime time = QTime(0, 0)) {
    return QDateTime(QDate(y, m, d), time);
}

// Returns the path once all bytes are accepted and a null string on failure, so callers can test
// the result with isEmpty. The file is closed on return.
QString writeTo(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() ? path : QString();
}

// The system's file operations, with a record of the syncs asked for and of what stood in the
// folder `parent` at each; a sync of files fails on request.
class RecordedSyncs : public platform::FileOperations {
public:
    // Being constructed puts the object in place of the system's operations, and the destructor
    // takes it out again, so no pointer to a dead object stays installed. The destructor clears
    // whatever is installed, so two recorders must not overlap.
    explicit RecordedSyncs(QString parent) : m_parent(std::move(parent)) {
        platform::installFileOperations(this);
    }
    ~RecordedSyncs() override { platform::installFileOperations(nullptr); }

    void replaceFile(const QString& from, const QString& to) override {
        platform::systemFileOperations().replaceFile(from, to);
    }
    void syncFolder(const QString& folder) override {
        // The record is made before the work is passed on, so the log shows the folder as the
        // export had left it when it asked for the sync.
        record(QStringLiteral("names in"), folder);
        platform::systemFileOperations().syncFolder(folder);
    }
    void syncFiles(const QString& folder) override {
        record(QStringLiteral("files under"), folder);
        // Thrown after the record and before any real sync, so the export meets it as it would an
        // input/output error of the disk.
        if (fail) throw std::runtime_error("Input/output error");
        platform::systemFileOperations().syncFiles(folder);
    }

    // Each sync: what was synced, the entries of the parent folder then, and how many files
    // and folders the synced folder held.
    QStringList log;
    bool fail = false;

private:
    void record(const QString& what, const QString& folder) {
        const QDir parent(m_parent);
        // The parent itself is logged as "." and other folders by their path below it, which keeps
        // the random path of the temporary folder out of the expected text.
        const QString name =
            QDir(folder) == parent ? QStringLiteral(".") : parent.relativeFilePath(folder);
        int entries = 0;
        // Hidden entries must be included: during an export the folder's name begins with a dot,
        // and so does its lock's. Folders count as well as files.
        QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        for (; it.hasNext(); it.next()) ++entries;
        log << QStringLiteral("%1 %2 (%3 entries); beside: %4")
                   .arg(what, name)
                   .arg(entries)
                   .arg(parent.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                            .join(QStringLiteral(", ")));
    }

    const QString m_parent;
};

// Every name under `folder`, relative to it, sorted.
QStringList tree(const QString& folder) {
    // The sort goes by character code, which fixes the order expected of the export's tree: a
    // blank sorts before "/" and ".", so "工作 (2)" precedes what lies in "工作/", and "周会 (2).md"
    // precedes "周会.md".
    QStringList names;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) names.append(QDir(folder).relativeFilePath(it.next()));
    names.sort();
    return names;
}

ExportSet sampleSet() {
    ExportSet set;
    // The two equal names are separate groups, told apart by index 2 and 3. In the export they
    // need two folders, on the page two sections.
    set.groups = {QStringLiteral("全部"), QStringLiteral("默认"), QStringLiteral("工作"),
                  QStringLiteral("工作")};
    // Chosen for clashes and gaps: two notes with the same date and title in one group, a title
    // with characters no file name may hold, a note without a date, and one in no known group.
    // Exported, they give 6 files (5 notes and the page) and 4 folders, the counts that later
    // tests rely on.
    set.notes = {
        {QStringLiteral("周会"), day(2024, 5, 17), "议程\n一、进度", 1},
        {QStringLiteral("周会"), day(2024, 5, 17), "第二次", 1},
        {QStringLiteral("计划/总结: \"Q2\"."), day(2024, 5, 18, QTime(9, 30)), "", 2},
        {QStringLiteral("另一个工作组"), QDateTime(), "同名的第二组", 3},
        {QStringLiteral("孤儿"), day(2023, 1, 2), "它的分组已删除", -1},
    };
    return set;
}

// Notes made as they are asked for, like a cursor read one row at a time, that remembers
// which it handed out and how many note files stood in the export's folder each time.
class CountingSource : public ExportSource {
public:
    // The parent is the folder exported into, not the export's own folder, whose name changes
    // while the export runs.
    CountingSource(QString parent, int count, bool ownOrder)
        : m_parent(std::move(parent)), m_count(count), m_ownOrder(ownOrder) {}

    QStringList groups() const override { return {QStringLiteral("甲"), QStringLiteral("乙")}; }
    qsizetype size() const override { return m_count; }
    // Groups taken in turns, some notes in none: the page's order is not the list's.
    int groupOf(qsizetype index) const override { return index % 5 == 4 ? -1 : int(index % 2); }
    // Takes its notes on the way in: the index asked for, and how many note files exist before
    // this note is handed out. The two lists therefore stay in step, one entry for each call.
    ExportNote note(qsizetype index) const override {
        reads.append(index);
        filesBefore.append(int(notesWritten()));
        return made(index);
    }
    // Gives title, date and group without the body and is not recorded, so asking for it does not
    // count as reading the note.
    ExportNote brief(qsizetype index) const override {
        ExportNote note = made(index);
        note.body.clear();
        return note;
    }
    // A source that reads quickest in an order of its own: every 37th note, round and round.
    std::vector<qsizetype> readingOrder() const override {
        // An empty order means the list's own. Otherwise the indexes go 0, 37, 74 and so on, and
        // wrap round: with 600 notes, step 17 gives 629 % 600 = 29. Each index comes up once only
        // if the count is no multiple of 37.
        std::vector<qsizetype> order;
        if (m_ownOrder)
            for (qsizetype i = 0; i < m_count; ++i) order.push_back(i * 37 % m_count);
        return order;
    }
    ExportNote made(qsizetype index) const {
        // Titles repeat after 7 notes and dates after 28, so names clash on purpose: notes 0 and
        // 28 share title, date and group. The index in the body keeps the contents distinct, which
        // lets a test tell each note's file from the others.
        return {QStringLiteral("第%1条").arg(index % 7), day(2024, 1, 1 + int(index % 28)),
                QStringLiteral("正文 %1\n").arg(index).repeated(20).toUtf8(), groupOf(index)};
    }

    // Mutable because note is const, yet has to record its calls.
    mutable QList<qsizetype> reads;
    mutable QList<int> filesBefore;

private:
    qsizetype notesWritten() const {
        qsizetype files = 0;
        // The hidden flag is needed for the count: while it is written, the export lies in a
        // folder whose name begins with a dot.
        QDirIterator it(m_parent, {QStringLiteral("*.md")}, QDir::Files | QDir::Hidden,
                        QDirIterator::Subdirectories);
        for (; it.hasNext(); it.next()) ++files;
        return files;
    }

    QString m_parent;
    int m_count;
    bool m_ownOrder;
};

}  // namespace

// Export's pure parts: file names, the Markdown header, the HTML page, and writing the folder.
class tst_NoteExport : public QObject {
    Q_OBJECT
private slots:
    void safeNames_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("forbidden characters") << "会议: 第1次/总结?"
                                              << "会议_ 第1次_总结_";
        QTest::newRow("every forbidden one") << "a<b>c\"d|e*f\\g"
                                             << "a_b_c_d_e_f_g";
        // A run of line breaks, tabs and blanks becomes one blank, so "\r\n" does not leave two.
        QTest::newRow("line breaks and tabs") << "line1\r\nline2\tx"
                                              << "line1 line2 x";
        QTest::newRow("blanks collapse") << "  spaced   out\u3000 "
                                         << "spaced out";
        QTest::newRow("trailing dot") << "ends with dot."
                                      << "ends with dot";
        QTest::newRow("trailing dots and blanks") << "end . . "
                                                  << "end";
        QTest::newRow("leading dot") << ".hidden"
                                     << "_hidden";
        // Both dots are replaced here, where trimming trailing dots would leave nothing of the
        // name.
        QTest::newRow("dot dot") << ".."
                                 << "__";
        QTest::newRow("device name") << "CON"
                                     << "_CON";
        QTest::newRow("device name with extension") << "nul.txt"
                                                    << "_nul.txt";
        // Windows device names are matched whatever the case, and with the ending and the blanks
        // before it ignored, so "com1 .md" still needs the underscore while "CONSOLE" does not.
        QTest::newRow("device name, lower case, blank") << "com1 .md"
                                                        << "_com1 .md";
        QTest::newRow("superscript port") << "LPT\u00B9"
                                          << "_LPT\u00B9";
        QTest::newRow("not a device") << "CONSOLE"
                                      << "CONSOLE";
        QTest::newRow("empty") << ""
                               << "无标题";
        QTest::newRow("only blanks") << " \t "
                                     << "无标题";
        // The literal is split because "\x7fb" would be read as one longer hex escape that takes
        // in the letter b.
        QTest::newRow("control characters") << QString::fromUtf8(
                                                   "a\x01\x1b\x7f"
                                                   "b")
                                            << "a b";
        // U+202E makes the text after it display backwards, so this name would look like
        // "abcexe.jpg". The character is dropped without a substitute.
        QTest::newRow("direction override") << "abc\u202Egpj.exe"
                                            << "abcgpj.exe";
        QTest::newRow("emoji with joiners") << QString::fromUtf8("家👨‍👩‍👧")
                                            << QString::fromUtf8("家👨‍👩‍👧");
        // 47 characters take 141 bytes; a 48th would make 144. The three rows after this one put a
        // combined letter, an emoji and a dot right at the cut, and expect the whole unit gone, or
        // the dot and blank trimmed after cutting.
        QTest::newRow("300 Chinese characters") << k300Chinese << repeated("记", 47);
        QTest::newRow("accent kept with its letter")
            << repeated("a", 142) + QStringLiteral("e\u0301") << repeated("a", 142);
        QTest::newRow("emoji not split")
            << repeated("a", 141) + QString::fromUtf8("😀") << repeated("a", 141);
        QTest::newRow("cut before a dot")
            << repeated("a", 142) + QStringLiteral(". b") << repeated("a", 142);
    }
    void safeNames() {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        const QString name = safeFileName(text);
        QCOMPARE(name, expected);
        QVERIFY(utf8Bytes(name) <= kMaxNameBytes);
        // Checks the result apart from the expected text: none of the characters Windows refuses
        // in a name may be left.
        static const QRegularExpression refused(QStringLiteral("[<>:\"/\\\\|?*\\x00-\\x1f]"));
        QVERIFY(!name.contains(refused));
    }

    void namesAreUniqueAsWindowsAndMacOSCompareThem() {
        UniqueNames names;
        QCOMPARE(names.take("a", ".md"), QStringLiteral("a.md"));
        // The comparison ignores case, but the name keeps the case it was asked for. The number
        // goes on from the names already taken, so the next "a" becomes (3).
        QCOMPARE(names.take("A", ".md"), QStringLiteral("A (2).md"));
        QCOMPARE(names.take("a", ".md"), QStringLiteral("a (3).md"));
        QCOMPARE(names.take("a", ""), QStringLiteral("a"));  // a folder beside a.md
        // A reserved name counts as taken: the second "b" has to pass over (2) and gets (3).
        names.reserve(QStringLiteral("b (2).md"));
        QCOMPARE(names.take("b", ".md"), QStringLiteral("b.md"));
        QCOMPARE(names.take("b", ".md"), QStringLiteral("b (3).md"));
        // "é" composed and decomposed name one file on macOS.
        QCOMPARE(names.take(QStringLiteral("caf\u00E9"), ".md"), QStringLiteral("caf\u00E9.md"));
        QCOMPARE(names.take(QStringLiteral("cafe\u0301"), ".md"),
                 QStringLiteral("cafe\u0301 (2).md"));

        QSet<QString> seen;
        for (int i = 0; i < 12; ++i) {
            // The stem alone is 141 bytes long, and ".md" and a number such as " (12)" come on
            // top. The stem therefore has to give way so that the whole name fits and the ending
            // survives.
            const QString name = names.take(safeFileName(k300Chinese), ".md");
            QVERIFY2(utf8Bytes(name) <= kMaxNameBytes, qPrintable(name));
            QVERIFY(name.endsWith(".md"));
            seen.insert(name);
        }
        QCOMPARE(seen.size(), 12);
    }

    void noteFileStems_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QDateTime>("date");
        QTest::addColumn<QString>("stem");
        QTest::newRow("dated") << "周会" << day(2024, 5, 17) << "2024-05-17 周会";
        QTest::newRow("time is left out")
            << "周会" << day(2024, 5, 17, QTime(8, 1)) << "2024-05-17 周会";
        QTest::newRow("no date") << "周会" << QDateTime() << "无日期 周会";
        QTest::newRow("no title") << "" << day(2024, 5, 17) << "2024-05-17 无标题";
        QTest::newRow("title of forbidden characters only")
            << "???" << day(2024, 5, 17) << "2024-05-17 ___";
        QTest::newRow("device name as title") << "CON" << day(2024, 5, 17) << "2024-05-17 _CON";
        // The date and its blank take 11 bytes and 44 characters take 132, 143 together; a 45th
        // would make 146.
        QTest::newRow("long title")
            << k300Chinese << day(2024, 5, 17) << "2024-05-17 " + repeated("记", 44);
    }
    void noteFileStems() {
        QFETCH(QString, title);
        QFETCH(QDateTime, date);
        QFETCH(QString, stem);
        QCOMPARE(noteFileStem({title, date, {}, 0}), stem);
    }

    void markdownFileLooksLikeThis() {
        const ExportNote note{QStringLiteral("会议 \"纪要\"\n第二行\t\\"), day(2024, 5, 17),
                              "正文\r\n第二行", 0};
        // Line break, tab, quote and backslash are escaped in the title so that it stays on one
        // line, while the body keeps its bytes, "\r\n" included.
        QCOMPARE(noteMarkdown(note, QStringLiteral("工作")),
                 QByteArray("---\n"
                            "title: \"会议 \\\"纪要\\\"\\n第二行\\t\\\\\"\n"
                            "date: 2024-05-17\n"
                            "group: \"工作\"\n"
                            "---\n"
                            "\n"
                            "正文\r\n第二行"));
        const ExportNote timed{QStringLiteral("x"), day(2024, 5, 17, QTime(13, 45, 7)), "", 0};
        // A null group leaves the value out, while the empty but non-null one below is written as
        // "". That keeps a note without a group apart from one whose group has an empty name.
        QCOMPARE(noteMarkdown(timed, QString()), QByteArray("---\ntitle: \"x\"\n"
                                                            "date: 2024-05-17T13:45:07\n"
                                                            "group:\n---\n\n"));
        const ExportNote undated{QString(), QDateTime(), "b", 0};
        QCOMPARE(noteMarkdown(undated, QStringLiteral("")),
                 QByteArray("---\ntitle: \"\"\ndate:\ngroup: \"\"\n---\n\nb"));
    }

    // Every character that needs care in a one-line value comes back as it was.
    void headerValuesReadBackExactly_data() {
        QTest::addColumn<QString>("value");
        QString controls;
        for (char16_t c = 0; c <= 0xA0; ++c) controls.append(QChar(c));
        QTest::newRow("C0, DEL, C1") << controls;
        QTest::newRow("line and paragraph separators, BOM, noncharacters")
            << QStringLiteral("a\u2028b\u2029c\uFEFFd\uFFFEe\uFFFF");
        QTest::newRow("quotes and backslashes") << "\"\\\"'\\\\n";
        QTest::newRow("looks like the header's end") << "\"\n---\n";
        QTest::newRow("leading hash and blanks") << "  # 不是标题  ";
        QTest::newRow("beyond the basic plane") << QString::fromUtf8("😀𠀋");
        QTest::newRow("empty") << "";
    }
    void headerValuesReadBackExactly() {
        QFETCH(QString, value);
        const QString quoted = quotedHeaderValue(value);
        // The header is read line by line, so a raw line break in a value such as "\"\n---\n"
        // could end it too soon.
        QVERIFY(!quoted.contains(QLatin1Char('\n')) && !quoted.contains(QLatin1Char('\r')));
        const auto read = readHeaderValue(quoted);
        QVERIFY(read);
        QCOMPARE(*read, value);
        // And through a whole file: title and group in the header, the same text as body.
        const ExportNote note{value, day(2024, 5, 17), value.toUtf8(), 0};
        const ParsedNote parsed = parseNoteText(QString::fromUtf8(noteMarkdown(note, value)), true);
        QVERIFY(parsed.hasHeader);
        QCOMPARE(parsed.title, value);
        QCOMPARE(parsed.group, value);
        QCOMPARE(parsed.body, value);
        QCOMPARE(parsed.date, note.date);
    }

    void htmlPageHoldsEveryNoteOnceGroupedAndEscaped() {
        ExportSet set = sampleSet();
        // The last two bytes, C2 85, are the UTF-8 form of U+0085, which has no caret form and is
        // expected as its code number. The "\r\n" is expected as a plain line feed.
        set.notes.append({QStringLiteral("<b id=\"x\">粗</b> & 'q'"), day(2024, 6, 1),
                          QByteArray("<script>alert(1)</script>\r\n第二行\x01\x7f\xC2\x85"), 1});
        const QString html = QString::fromUtf8(notesHtml(
            set, QStringLiteral("备忘录 <全部>"), QDateTime(QDate(2024, 6, 2), QTime(10, 0))));
        QVERIFY(html.startsWith("<!DOCTYPE html>"));
        QVERIFY(html.contains("<meta charset=\"utf-8\">"));
        QVERIFY(html.contains("@media print"));
        QVERIFY(!html.contains("<script"));
        QVERIFY(!html.contains("<link") && !html.contains("src="));  // nothing from outside
        QVERIFY(html.contains("<title>备忘录 &lt;全部&gt;</title>"));
        QVERIFY(html.contains("本文件未加密"));
        QVERIFY(html.contains("&lt;b id=&quot;x&quot;&gt;粗&lt;/b&gt; &amp; &#39;q&#39;"));
        QVERIFY(
            html.contains("&lt;script&gt;alert(1)&lt;/script&gt;\n第二行"
                          "<span class=\"control\">^A</span><span class=\"control\">^?</span>"
                          "<span class=\"control\">U+0085</span>"));
        QCOMPARE(html.count("<article class=\"note\">"), set.notes.size());
        // Sections in group order, each once, the notes of no known group last.
        static const QRegularExpression sectionHeading(QStringLiteral("<h2>([^<]*)<small>"));
        QStringList sections;
        for (const auto& m : sectionHeading.globalMatch(html)) sections.append(m.captured(1));
        // The two groups of equal name keep their own sections, and the first group, which holds
        // no notes, gets none.
        QCOMPARE(sections, (QStringList{"默认", "工作", "工作", "未分组"}));
        QVERIFY(html.indexOf("第二次") < html.indexOf("计划/总结"));
        QVERIFY(
            html.contains("<time class=\"date\" datetime=\"2024-05-18T09:30:00\">"
                          "2024-05-18 星期六 09:30</time>"));
        QVERIFY(html.contains("<span class=\"date\">无日期</span>"));
    }

    void exportWritesAFolderPerGroupAndTheHtmlPage() {
        QTemporaryDir parent;
        const ExportSet set = sampleSet();
        const QDateTime at(QDate(2024, 6, 2), QTime(10, 0));
        QList<qint64> reported;
        const ExportResult result =
            writeNoteExport(parent.path(), QStringLiteral("备忘录导出 全部 2024-06-02"), set,
                            QStringLiteral("全部"), at, [&](qint64 done, qint64 total) {
                                // The total is one more than the number of notes because the page
                                // counts as a step. A failed comparison here leaves just the
                                // lambda, before the append, so the list checked below would come
                                // out short.
                                QCOMPARE(total, set.notes.size() + 1);
                                reported.append(done);
                            });
        QCOMPARE(result.folder, parent.filePath("备忘录导出 全部 2024-06-02"));
        QCOMPARE(result.files, 6);
        QCOMPARE(reported, (QList<qint64>{1, 2, 3, 4, 5, 6}));
        const QString top = QStringLiteral("备忘录导出 全部 2024-06-02");
        QCOMPARE(
            tree(parent.path()),
            (QStringList{top, top + "/备忘录.html", top + "/工作", top + "/工作 (2)",
                         top + "/工作 (2)/无日期 另一个工作组.md",
                         top + "/工作/2024-05-18 计划_总结_ _Q2_.md", top + "/未分组",
                         top + "/未分组/2023-01-02 孤儿.md", top + "/默认",
                         top + "/默认/2024-05-17 周会 (2).md", top + "/默认/2024-05-17 周会.md"}));
        const QDir out(result.folder);
        QCOMPARE(readAll(out.filePath("默认/2024-05-17 周会 (2).md")),
                 noteMarkdown(set.notes[1], QStringLiteral("默认")));
        QCOMPARE(readAll(out.filePath("工作 (2)/无日期 另一个工作组.md")),
                 noteMarkdown(set.notes[3], QStringLiteral("工作")));
        QCOMPARE(readAll(out.filePath("未分组/2023-01-02 孤儿.md")),
                 noteMarkdown(set.notes[4], QString()));
        // Both pages are made with the same fixed time, so they can be compared byte by byte.
        QCOMPARE(readAll(out.filePath("备忘录.html")), notesHtml(set, QStringLiteral("全部"), at));

        // The same export again stands beside the first, which stays as it was.
        const ExportResult again =
            writeNoteExport(parent.path(), top, set, QStringLiteral("全部"), at);
        QCOMPARE(again.folder, parent.filePath(top + " (2)"));
        QCOMPARE(
            QDir(parent.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            (QStringList{top, top + " (2)"}));
        QCOMPARE(tree(again.folder).size(), tree(result.folder).size());
    }

    // A disk that fills up part-way: the export fails with the file's name, and nothing stands
    // under a final name, not even the files written before the failure.
    void aFailurePartWayLeavesNothing_data() {
        QTest::addColumn<int>("failingNote");  // -1: the HTML page fails
        QTest::addColumn<bool>("ownOrder");    // the notes read in the source's own order
        QTest::newRow("a note's file") << 2 << false;
        QTest::newRow("the HTML page") << -1 << false;
        QTest::newRow("the HTML page, notes read in their own order") << -1 << true;
    }
    void aFailurePartWayLeavesNothing() {
        QFETCH(int, failingNote);
        QFETCH(bool, ownOrder);
        ExportSet set = sampleSet();
        // Under the limit of 16384 a note of 3000 bytes fits and one of 20000 does not. Five
        // bodies of 3000 make 15000 bytes, and with markup and styles the page goes over, so the
        // page fails when no single note does.
        for (ExportNote& note : set.notes) note.body = QByteArray(3000, 'x');
        if (failingNote >= 0) set.notes[failingNote].body = QByteArray(20000, 'y');
        QTemporaryDir parent;
        // The bodies have at most 220 bytes each, but 600 of them make a page of well over 16384.
        const CountingSource many(parent.path(), 600, true);  // each file small, the page not
        QString message;
        {
            const FileSizeLimit limit(16384);
            try {
                if (ownOrder)
                    writeNoteExport(parent.path(), QStringLiteral("导出"), many,
                                    QStringLiteral("全部"), QDateTime::currentDateTime());
                else
                    writeNoteExport(parent.path(), QStringLiteral("导出"), set,
                                    QStringLiteral("全部"), QDateTime::currentDateTime());
            } catch (const std::runtime_error& error) {
                message = QString::fromUtf8(error.what());
            }
        }
        QVERIFY2(!message.isEmpty(), "the export did not fail");
        QVERIFY2(message.contains(failingNote >= 0 ? QStringLiteral("工作/2024-05-18 计划")
                                                   : QStringLiteral("备忘录.html")),
                 qPrintable(message));
        // An empty tree also means that no temporary folder and no lock stayed behind.
        QCOMPARE(tree(parent.path()), QStringList());
    }

    // Each note is read once, and its file is written before the next note is read, so that
    // an export holds one note at a time; every note ends up in its file and on the page,
    // whether the source reads in list order or in one of its own.
    void manyNotesAreWrittenAsTheyAreRead_data() {
        QTest::addColumn<bool>("ownOrder");
        QTest::newRow("in list order") << false;
        QTest::newRow("in the source's own order") << true;
    }
    void manyNotesAreWrittenAsTheyAreRead() {
        QFETCH(bool, ownOrder);
        QTemporaryDir parent;
        const int count = 600;
        const CountingSource source(parent.path(), count, ownOrder);
        const QDateTime at(QDate(2024, 6, 2), QTime(10, 0));
        const ExportResult result = writeNoteExport(parent.path(), QStringLiteral("导出"), source,
                                                    QStringLiteral("全部"), at);
        QCOMPARE(result.files, count + 1);

        QList<qsizetype> sortedReads = source.reads;
        std::sort(sortedReads.begin(), sortedReads.end());
        QList<qsizetype> every(count);
        std::iota(every.begin(), every.end(), 0);
        QCOMPARE(sortedReads, every);
        // Read number r must find exactly r note files: fewer would mean that notes are held back
        // in memory before they are written.
        for (int r = 0; r < source.filesBefore.size(); ++r) QCOMPARE(source.filesBefore[r], r);
        // Shows that the source's order was really followed; the checks on the sorted reads pass
        // with list order too.
        if (ownOrder) QCOMPARE(source.reads[1], 37);

        // Every note's file holds that note, with its group; names as the list order gives them.
        const QDir out(result.folder);
        QStringList files;
        QDirIterator it(result.folder, {QStringLiteral("*.md")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) files.append(out.relativeFilePath(it.next()));
        QCOMPARE(files.size(), count);
        // Counts the files by content. As each note's content is distinct, a count of 1 rules out
        // both a lost note and one written twice.
        QHash<QByteArray, int> written;
        for (const QString& file : files) ++written[readAll(out.filePath(file))];
        for (int i = 0; i < count; ++i) {
            const ExportNote note = source.made(i);
            const QString group = note.group < 0 ? QString() : source.groups()[note.group];
            QCOMPARE(written.value(noteMarkdown(note, group)), 1);
        }
        QVERIFY(QFileInfo::exists(out.filePath("甲/2024-01-01 第0条.md")));
        QVERIFY(QFileInfo::exists(out.filePath("甲/2024-01-01 第0条 (2).md")));  // note 28

        // The page holds every note once, as the same notes held in memory give it.
        ExportSet set;
        set.groups = source.groups();
        for (int i = 0; i < count; ++i) set.notes.append(source.made(i));
        QCOMPARE(readAll(out.filePath("备忘录.html")), notesHtml(set, QStringLiteral("全部"), at));
        QCOMPARE(tree(parent.path()).size(), tree(result.folder).size() + 1);
    }

    // The export is the notes unencrypted: every folder and file of it is the user's alone
    // while it is written and after, whatever the process's file creation mask.
    void whatIsWrittenIsTheUsersAlone() {
        QTemporaryDir parent;
        // With a mask of 0 the system takes no rights away, so the modes found below are those the
        // export itself asked for.
        const Umask mask(0);
        QStringList openMeanwhile;
        int looked = 0;
        const ExportResult result = writeNoteExport(
            parent.path(), QStringLiteral("导出"), sampleSet(), QStringLiteral("全部"),
            QDateTime::currentDateTime(), [&](qint64, qint64) {
                // Looks at the folder during each progress call, when the export may still stand
                // under its temporary name; 5 notes and the page make 6 looks.
                ++looked;
                openMeanwhile << readableByOthers(parent.path());
            });
        QCOMPARE(looked, 6);
        QCOMPARE(openMeanwhile, QStringList());
        QCOMPARE(readableByOthers(parent.path()), QStringList());
        // Qt reports the rights of the owner and, separately, of the user running the program, who
        // is the same here. No group or other rights may appear.
        QCOMPARE(QFileInfo(result.folder).permissions(), QFile::ReadOwner | QFile::WriteOwner |
                                                             QFile::ExeOwner | QFile::ReadUser |
                                                             QFile::WriteUser | QFile::ExeUser);
        QCOMPARE(QFileInfo(result.folder + "/备忘录.html").permissions(),
                 QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    }

    // What an export cut short left in the folder (its folder under a temporary name, its
    // lock) goes with the next export into that folder; an export still being written there,
    // whose lock is held, and anything else stay. A link by such a name is removed, and what
    // it leads to is left alone.
    void theNextExportRemovesWhatOneCutShortLeft() {
        QTemporaryDir parent;
        QTemporaryDir elsewhere;
        const QDir dir(parent.path());
        const QString cutShort = QStringLiteral(".tarvik-export-0123abcd.part");
        QVERIFY(dir.mkpath(cutShort + "/默认"));
        QVERIFY(!writeTo(dir.filePath(cutShort + "/默认/2024-05-17 周会.md"), "秘密").isEmpty());
        // Locks whose process is gone, left by an export killed after it had its name: one
        // with a process number, as earlier versions wrote, one empty beside its folder, and
        // an earlier version's helper file of a lock being cleared.
        QVERIFY(!writeTo(dir.filePath(".tarvik-export-5555aaaa.part.lock"), "2147483646\nx\n\n")
                     .isEmpty());
        QVERIFY(dir.mkpath(".tarvik-export-6666bbbb.part"));
        // The temporary QFile creates an empty lock and closes it at once, so nobody holds it.
        QVERIFY(
            QFile(dir.filePath(".tarvik-export-6666bbbb.part.lock")).open(QIODevice::WriteOnly));
        QVERIFY(!writeTo(dir.filePath(".tarvik-export-7777cccc.part.lock.rmlock"), "1\nx\n\n")
                     .isEmpty());
        const QString live = QStringLiteral(".tarvik-export-89abcdef.part");
        QVERIFY(dir.mkpath(live + "/默认"));
        // Held until the test function ends, so the export below meets a folder that is still in
        // use.
        const platform::ProcessLock liveLock(dir.filePath(live + ".lock"));
        QVERIFY(liveLock.locked());
        QVERIFY(!writeTo(elsewhere.filePath("mine.txt"), "mine").isEmpty());
        QVERIFY(QFile::link(elsewhere.path(), dir.filePath(".tarvik-export-fedcba98.part")));
        // Fits the pattern except that "notmine" is not eight hex digits, so it must be left
        // alone.
        QVERIFY(dir.mkpath(".tarvik-export-notmine.part"));
        QVERIFY(dir.mkpath(".其他"));

        const ExportResult result =
            writeNoteExport(parent.path(), QStringLiteral("导出"), sampleSet(),
                            QStringLiteral("全部"), QDateTime::currentDateTime());
        // The System flag makes Qt list broken links as well, so a leftover link would show up
        // even without its target.
        QCOMPARE(
            dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                          QDir::Name),
            (QStringList{".tarvik-export-89abcdef.part", ".tarvik-export-89abcdef.part.lock",
                         ".tarvik-export-notmine.part", ".其他", "导出"}));
        QCOMPARE(QFileInfo(result.folder).fileName(), QStringLiteral("导出"));
        QVERIFY(QFileInfo(dir.filePath(live + "/默认")).isDir());
        QCOMPARE(readAll(elsewhere.filePath("mine.txt")), QByteArray("mine"));
    }

    // Every file of the export and its names are on the disk before the export takes its
    // name, and that name after; a sync that fails fails the export and leaves nothing.
    void theFilesReachTheDiskBeforeTheExportIsNamed() {
        QTemporaryDir parent;
        {
            RecordedSyncs syncs(parent.path());
            writeNoteExport(parent.path(), QStringLiteral("导出"), sampleSet(),
                            QStringLiteral("全部"), QDateTime::currentDateTime());
            QCOMPARE(syncs.log.size(), 2);
            // The back-reference \1 demands the same random name in all three places. The 10
            // entries are the 6 files and 4 folders of sampleSet, so everything is written before
            // the sync.
            static const QRegularExpression first(QStringLiteral(
                "^files under (\\.tarvik-export-[0-9a-f]{8}\\.part) \\(10 entries\\); "
                "beside: \\1, \\1\\.lock$"));
            QVERIFY2(first.match(syncs.log[0]).hasMatch(), qPrintable(syncs.log[0]));
            // By now the folder has its final name and the lock is still there: 10 entries, the
            // export's folder and the lock make 12. Once the export returns the lock is gone,
            // which leaves the 11 checked below.
            QCOMPARE(syncs.log[1], QStringLiteral("names in . (12 entries); beside: ") +
                                       first.match(syncs.log[0]).captured(1) +
                                       QStringLiteral(".lock, 导出"));
        }
        QCOMPARE(tree(parent.path()).size(), 11);

        QTemporaryDir failing;
        RecordedSyncs syncs(failing.path());
        syncs.fail = true;
        QString message;
        try {
            writeNoteExport(failing.path(), QStringLiteral("导出"), sampleSet(),
                            QStringLiteral("全部"), QDateTime::currentDateTime());
        } catch (const std::runtime_error& error) {
            message = QString::fromUtf8(error.what());
        }
        // The message names the export and carries the cause, and the empty tree after it shows
        // that the temporary folder was cleared away.
        QCOMPARE(message, QStringLiteral("无法写入导出文件 “导出”: Input/output error"));
        QCOMPARE(tree(failing.path()), QStringList());
    }

    void exportToAFolderThatIsNotThereFails() {
        QTemporaryDir parent;
        // A missing target folder must not be created on the way to the error, so the parent has
        // to stay empty.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 writeNoteExport(parent.filePath("gone"), QStringLiteral("导出"),
                                                 sampleSet(), QString(), QDateTime()));
        QCOMPARE(tree(parent.path()), QStringList());
    }
};

QTEST_MAIN(tst_NoteExport)
#include "tst_NoteExport.moc"
