#include <QtTest>

#include <atomic>
#include <chrono>
#include <thread>

#include <QDirIterator>
#include <QMenu>
#include <QPushButton>
#include <QStringEncoder>

#include <sys/stat.h>

#include "DataFixture.h"
#include "DuringLongWork.h"
#include "FaultyStorage.h"
#include "TestDesktop.h"
#include "TestFiles.h"
#include "UserActions.h"
#include "bound/BoundComboBox.h"
#include "bound/BoundGrid.h"
#include "bound/BoundLineEdit.h"
#include "bound/BoundLookupCombo.h"
#include "bound/BoundMemo.h"
#include "desktop/ProgressDisplay.h"
#include "memo/NoteListMenu.h"
#include "transfer/ImportParser.h"

namespace {

const QString kTitle = QStringLiteral("标题");
// Holds a slash, a colon, quotes, a space and a final dot. A slash cannot be part of a folder name
// and quotes need escaping inside a quoted header value, so this name survives a round trip only
// if it is read from the note's header.
const QString kAwkwardGroup = QStringLiteral("计划/总结: \"Q\" .");

// Used for titles of 300 characters. At three UTF-8 bytes each that makes 900 bytes, more than the
// 255 a file name may have on common file systems, so the whole title can only come back from the
// file's contents.
QString repeated(const QString& piece, int times) {
    QString text;
    for (int i = 0; i < times; ++i) text += piece;
    return text;
}

// Every file under `folder`, relative to it, sorted.
QStringList filesUnder(const QString& folder) {
    QStringList names;
    // Hidden files are included so that a leftover temporary file would show up in the
    // comparisons.
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) names.append(QDir(folder).relativeFilePath(it.next()));
    // The iterator promises no order. Sorting goes by code unit, which is why the expected lists
    // run 备忘录.html, 工作, 未分组, 默认 and say nothing about the order of the notes in the window.
    names.sort();
    return names;
}

// Looks only at the top level, but counts folders and hidden files too, so an empty result means
// that nothing at all was left in the folder.
QStringList entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

// Returns the path so that calls can stand directly in a list of dialog answers; if the file
// cannot be opened or written in full, the result is an empty string.
QString writeFile(const QString& path, const QByteArray& bytes,
                  const QDateTime& modified = QDateTime()) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush())
        return {};
    // The bytes were flushed in the condition above. Setting the time before that would be undone,
    // because the later write would stamp the file with the current time.
    if (modified.isValid()) file.setFileTime(modified, QFileDevice::FileModificationTime);
    return path;
}

// The notes as the data file stores them, read through a connection of its own: date, title
// and body as their bytes, and the name of the note's group.
QList<QVariantList> storedNotes(const DataFixture& file) {
    auto connection = file.connect();
    // The casts to BLOB make the comparison one of raw bytes, which matters for bodies with
    // control characters, a NUL or mixed line ends. The LEFT JOIN keeps a note whose group has no
    // row and gives it a null group name; a missing date stays null as well.
    Statement rows(*connection,
                   QStringLiteral("SELECT CAST(n.日期 AS BLOB), CAST(n.标题 AS BLOB), "
                                  "CAST(n.内容 AS BLOB), g.分组 FROM 备忘录 n "
                                  "LEFT JOIN 分组 g ON g.fz = n.分组 ORDER BY n.rowid"));
    QList<QVariantList> notes;
    while (rows.step())
        notes.append({rows.column(0), rows.column(1), rows.column(2), rows.column(3)});
    return notes;
}

}  // namespace

// Export and import as a user reaches them: the note list's right-click menu, the folder and
// file dialogs, the confirmation, and what reaches the disk and the data file.
class tst_NoteTransfer : public QObject {
    Q_OBJECT

    std::unique_ptr<TestDesktop> m_desktop;
    std::unique_ptr<DataFixture> m_file;
    std::unique_ptr<TForm_bwl> m_window;
    std::unique_ptr<QTemporaryDir> m_out;

    // Needs a window: open() must have run, and m_window must not have been reset since.
    TForm_bwl& w() { return *m_window; }
    NoteListMenu* noteMenu() { return m_window->findChild<NoteListMenu*>(); }
    QStringList titles() { return viewColumn(w().ADOTable_bwl, kTitle); }
    // Counts the rows in m_file, whatever the list shows, while titles() gives just what the list
    // shows. A test that opens another data file cannot use this count.
    int noteCount() { return m_file->scalar("SELECT count(*) FROM 备忘录").toInt(); }

    // Waits until the window is exposed and then active, because the tests send keys to focused
    // widgets and expect popups to appear. The notes a test needs are put into the file before
    // this call.
    void open(const DataFixture& file) {
        m_window = file.openWindow();
        QVERIFY(w().isConnected());
        w().show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        w().activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    }

    // Opens the note list's menu with Shift+F10 and chooses `entry` with the arrow keys and
    // Enter, as a user without a mouse does.
    void choose(const QString& entry) {
        // Moving the focus to the grid also takes it out of any field being edited, which is how a
        // change still being typed meets the export in exportShownWritesTheListInItsOrder().
        w().DBGrid_bg->setFocus();
        QTest::keyClick(w().DBGrid_bg, Qt::Key_F10, Qt::ShiftModifier);
        QMenu* menu = noteMenu()->menu();
        QTRY_COMPARE(QApplication::activePopupWidget(), menu);
        // Eight presses are more than the menu's three entries and one separator need. If the
        // entry is never reached the loop still ends, and the comparison after it names the entry
        // where the keys stopped.
        for (int step = 0; step < 8; ++step) {
            QTest::keyClick(menu, Qt::Key_Down);
            if (menu->activeAction() && menu->activeAction()->text() == entry) break;
        }
        QVERIFY(menu->activeAction());
        QCOMPARE(menu->activeAction()->text(), entry);
        // Most callers check dialogs, files and rows straight after choose() without waiting, so
        // they count on the export or import having run to its end by the time this helper
        // returns.
        QTest::keyClick(menu, Qt::Key_Return);
        QTRY_VERIFY(!menu->isVisible());
    }

    // Empties the field before typing, so that a second search in the same test looks for the new
    // text alone, and starts the search with Enter.
    void search(const QString& field, const QString& text) {
        chooseEntry(w().DBComboBox_sszd, field);
        w().DBEdit_ssnr->setFocus();
        w().DBEdit_ssnr->selectAll();
        QTest::keyClick(w().DBEdit_ssnr, Qt::Key_Delete);
        typeText(w().DBEdit_ssnr, text);
        QTest::keyClick(w().DBEdit_ssnr, Qt::Key_Return);
    }

    // The one folder an export made in the chosen folder.
    QString exportFolder() {
        // Anything beside the export's folder, even a hidden file, makes the count differ from
        // one. The empty result then fails the caller's check of the folder name or of the file
        // list.
        const QStringList made = entries(m_out->path());
        if (made.size() != 1) return {};
        return m_out->filePath(made.first());
    }

private slots:
    // Qt Test runs init() before each test function and again before each of its data rows, and
    // cleanup() after it, so no row sees the notes or files of another.
    void init() {
        m_desktop = std::make_unique<TestDesktop>();
        m_file = std::make_unique<DataFixture>();
        m_out = std::make_unique<QTemporaryDir>();
        // Any folder dialog is now answered with the output folder. A test clears this answer to
        // stand for a cancelled dialog.
        m_desktop->folderAnswer = m_out->path();
        // The tests rely on the numbers of this setup: five notes with rowids 1 to 5, three of
        // them in group 1, which is shown when the window opens, and one in group 2. Imported
        // notes are therefore found with rowid > 5.
        m_file->execute(QStringLiteral("INSERT INTO 分组 (fz, 分组) VALUES (2, '工作')"));
        m_file->addNote(QStringLiteral("乙 周会"), QStringLiteral("议程"), 1,
                        "2024-05-03T00:00:00");
        m_file->addNote(QStringLiteral("甲 计划/总结?"), QStringLiteral("第一行\r\n第二行"), 1,
                        "2024-05-01T00:00:00");
        m_file->addNote(QStringLiteral("丙 <b>粗</b>"), QStringLiteral("a & b"), 1,
                        "2024-05-04T09:30:00");
        m_file->addNote(QStringLiteral("工作计划"), QStringLiteral("工作的内容"), 2,
                        "2024-04-30T00:00:00");
        // Group 9 has no row in 分组, so this note belongs to a group that does not exist; the
        // export has to put it under 未分组 and leave the group in its header empty.
        m_file->addNote(QStringLiteral("孤儿"), QStringLiteral("分组已删除"), 9,
                        "2024-04-29T00:00:00");
    }
    void cleanup() {
        // The window goes first, while the data file, the output folder and the desktop are still
        // there; the desktop, made first in init(), goes last.
        m_window.reset();
        m_file.reset();
        m_out.reset();
        m_desktop.reset();
    }

    void theMenuOpensByMouseMenuKeyAndShiftF10_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("right click on a note") << "mouse";
        QTest::newRow("menu key") << "menu key";
        QTest::newRow("Shift+F10") << "Shift+F10";
    }
    void theMenuOpensByMouseMenuKeyAndShiftF10() {
        QFETCH(QString, how);
        open(*m_file);
        BoundGrid* grid = w().DBGrid_bg;
        const QRect toolbar = w().Button_zj->geometry();
        // moveTo() counts from 0 and recordNumber() from 1, so this is the record that the check
        // at the end expects as number 3: opening and closing the menu must not move to another
        // note.
        w().ADOTable_bwl.moveTo(2);
        grid->setFocus();
        const QRect cell = grid->visualRect(grid->currentIndex());
        if (how == "mouse") {
            // Through the window, as the window system delivers it, so that Qt turns the
            // press into a menu request.
            QTest::mouseClick(w().windowHandle(), Qt::RightButton, {},
                              grid->viewport()->mapTo(m_window.get(), cell.center()));
        } else if (how == "menu key") {
            // What the window system delivers for the keyboard's menu key.
            QContextMenuEvent request(QContextMenuEvent::Keyboard, QPoint(1, 1),
                                      grid->mapToGlobal(QPoint(1, 1)));
            // The event names the point (1, 1), near the grid's corner, while the current note is
            // the third one. A menu placed at the event's own position would fail the position
            // check below.
            QApplication::sendEvent(grid, &request);
        } else {
            QTest::keyClick(grid, Qt::Key_F10, Qt::ShiftModifier);
        }
        QMenu* menu = noteMenu()->menu();
        QTRY_COMPARE(QApplication::activePopupWidget(), menu);
        QStringList texts;
        // Separators are written as a dash so that one comparison covers the texts, their order
        // and the grouping.
        for (const QAction* action : menu->actions())
            texts.append(action->isSeparator() ? QStringLiteral("-") : action->text());
        QCOMPARE(texts, (QStringList{"导出本组…", "导出全部…", "-", "导入…"}));
        // From the keyboard the menu opens below the current note, not where the pointer is.
        const QPoint expected = grid->viewport()->mapToGlobal(
            how == "mouse" ? cell.center() : QPoint(cell.left(), cell.bottom()));
        QCOMPARE(menu->pos(), expected);

        // Escape must leave everything as it was: the toolbar button in its place, no dialog
        // opened, the same note current and the output folder empty.
        QTest::keyClick(menu, Qt::Key_Escape);
        QTRY_VERIFY(!menu->isVisible());
        QCOMPARE(w().Button_zj->geometry(), toolbar);
        QVERIFY(m_desktop->folderDialogs.isEmpty() && m_desktop->fileDialogs.isEmpty());
        QCOMPARE(w().ADOTable_bwl.recordNumber(), 3);
        QCOMPARE(entries(m_out->path()), QStringList());
    }

    void exportShownWritesTheListInItsOrder() {
        open(*m_file);
        ::clickTitle(w().DBGrid_bg, 1);  // by title, ascending: 丙 乙 甲 in pinyin order
        // The readings are bing, jia and yi, which gives 丙, 甲, 乙. Sorting by code point would put
        // 乙 (U+4E59) before 甲 (U+7532), so this order tells the two apart.
        QCOMPARE(titles(), (QStringList{"丙 <b>粗</b>", "甲 计划/总结?", "乙 周会"}));
        // A change being typed into the note goes into the export, and into the data file.
        w().ADOTable_bwl.moveTo(0);
        // Row 0 is now 丙, stored with rowid 3, so its body "a & b" becomes "a & b!". The test
        // never posts the edit itself; the export has to bring it to the data file.
        w().DBMemo_nr->setFocus();
        QTest::keyClick(w().DBMemo_nr, Qt::Key_End);
        typeText(w().DBMemo_nr, QStringLiteral("!"));

        choose(QStringLiteral("导出本组…"));
        QCOMPARE(m_desktop->errors, QStringList());
        QCOMPARE(m_desktop->folderDialogs, QStringList{"导出本组到"});
        // One confirmation has to carry all three facts the user decides on: that the files are
        // not encrypted, how many notes go out, and where to.
        QCOMPARE(m_desktop->questions.size(), 1);
        QVERIFY(m_desktop->questions[0].contains(QStringLiteral("不加密")));
        QVERIFY(m_desktop->questions[0].contains(QStringLiteral("3 条记录")));
        QVERIFY(m_desktop->questions[0].contains(m_out->path()));
        const QString folder = exportFolder();
        QCOMPARE(QFileInfo(folder).fileName(),
                 QStringLiteral("备忘录导出 默认 ") +
                     QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
        // A file name is the date without its time, then the title with certain characters
        // replaced one for one by an underscore. In 丙 <b>粗</b> the opening tag becomes _b_ and the
        // closing tag __b_, since <, / and > each give one underscore.
        QCOMPARE(filesUnder(folder),
                 (QStringList{"备忘录.html", "默认/2024-05-01 甲 计划_总结_.md",
                              "默认/2024-05-03 乙 周会.md", "默认/2024-05-04 丙 _b_粗__b_.md"}));
        // The header keeps what the file name lost: the title unchanged, and the time because it
        // is not midnight. The body starts after one blank line and ends without an added line
        // break.
        QCOMPARE(readAll(QDir(folder).filePath("默认/2024-05-04 丙 _b_粗__b_.md")),
                 QByteArray("---\ntitle: \"丙 <b>粗</b>\"\ndate: 2024-05-04T09:30:00\n"
                            "group: \"默认\"\n---\n\na & b!"));
        QCOMPARE(m_file->scalar("SELECT 内容 FROM 备忘录 WHERE rowid=3").toString(),
                 QStringLiteral("a & b!"));
        // The file list above is sorted by name, so the order of the notes can only be seen inside
        // the HTML page.
        const QString html = QString::fromUtf8(readAll(QDir(folder).filePath("备忘录.html")));
        const qsizetype first = html.indexOf("丙 &lt;b&gt;粗&lt;/b&gt;");
        const qsizetype second = html.indexOf("甲 计划/总结?");
        const qsizetype third = html.indexOf("乙 周会");
        // indexOf() gives -1 for a missing text. Requiring first > 0 and then rising positions
        // makes the check fail if any of the three titles is absent, as well as when they are out
        // of order.
        QVERIFY(first > 0 && first < second && second < third);
        QVERIFY(!html.contains(QStringLiteral("工作计划")));
        QCOMPARE(m_desktop->messages.size(), 1);
        QCOMPARE(m_desktop->messages[0].text,
                 QStringLiteral("已导出 3 条记录到:\n") + QDir::toNativeSeparators(folder));
    }

    void exportAllHoldsEveryNoteAndTheirGroups() {
        open(*m_file);
        search(QStringLiteral("标题"), QStringLiteral("乙"));  // whatever the list shows
        choose(QStringLiteral("导出全部…"));
        QCOMPARE(m_desktop->errors, QStringList());
        QCOMPARE(m_desktop->folderDialogs, QStringList{"导出全部记录到"});
        QVERIFY(m_desktop->questions.value(0).contains(QStringLiteral("5 条记录")));
        const QString folder = exportFolder();
        QVERIFY(QFileInfo(folder).fileName().startsWith(QStringLiteral("备忘录导出 全部 ")));
        QCOMPARE(filesUnder(folder),
                 (QStringList{"备忘录.html", "工作/2024-04-30 工作计划.md",
                              "未分组/2024-04-29 孤儿.md", "默认/2024-05-01 甲 计划_总结_.md",
                              "默认/2024-05-03 乙 周会.md", "默认/2024-05-04 丙 _b_粗__b_.md"}));
        // This note's time is midnight, so the header has the date alone, and its group does not
        // exist, so the group line has no value.
        QCOMPARE(readAll(QDir(folder).filePath("未分组/2024-04-29 孤儿.md")),
                 QByteArray("---\ntitle: \"孤儿\"\ndate: 2024-04-29\ngroup:\n---\n\n分组已删除"));
        const QString html = QString::fromUtf8(readAll(QDir(folder).filePath("备忘录.html")));
        QCOMPARE(html.count("<article class=\"note\">"), 5);
        // The page has its own group order, 默认, 工作, 未分组, which differs from the sorted folder
        // names above.
        QVERIFY(html.indexOf("<h2>默认") < html.indexOf("<h2>工作"));
        QVERIFY(html.indexOf("<h2>工作") < html.indexOf("<h2>未分组"));
    }

    // 导出全部 writes the notes the window holds: after a session's changes they are still the
    // notes as stored, title and body byte for byte. A note changed and one deleted through the
    // list, and notes whose marks a combined search in a group changed, which the list reads
    // again without their bodies (the export reads those from the file).
    void exportAllWritesTheNotesAsStored() {
        open(*m_file);
        Table& notes = w().ADOTable_bwl;
        notes.first();
        notes.edit();
        notes.setValue(QStringLiteral("内容"), QStringLiteral("改过的正文\r\n第二行"));
        notes.post();
        notes.last();
        // The title has to be read before remove(), because afterwards the table no longer stands
        // on this note.
        const QString deleted = notes.asString(kTitle);
        notes.remove();
        chooseEntry(w().DBLookupComboBox_fz, QStringLiteral("默认"));
        search(QStringLiteral("综合"), QStringLiteral("计划"));
        QCOMPARE(m_desktop->errors, QStringList());
        // 计划 also occurs in the title 工作计划, but that note is in the other group. A count of 1
        // shows that the search marked notes within 默认 only, and that the mark reached the data
        // file.
        QCOMPARE(m_file->scalar("SELECT count(*) FROM 备忘录 WHERE 筛选").toInt(), 1);
        choose(QStringLiteral("导出全部…"));
        QCOMPARE(m_desktop->errors, QStringList());
        const QString folder = exportFolder();
        QVERIFY(!folder.isEmpty());

        QList<QPair<QByteArray, QByteArray>> exported, stored;
        for (const QString& name : filesUnder(folder)) {
            if (!name.endsWith(".md")) continue;
            // The import's own parser undoes the quoting of the header, so the title and body can
            // be compared with the stored bytes directly.
            const ParsedNote note =
                parseNoteText(QString::fromUtf8(readAll(QDir(folder).filePath(name))), true);
            exported.append({note.title.toUtf8(), note.body.toUtf8()});
        }
        for (const QVariantList& note : storedNotes(*m_file))
            stored.append({note[1].toByteArray(), note[2].toByteArray()});
        // The files come in name order and the rows in rowid order. Sorting both lists leaves only
        // their contents to compare, and a note that is missing or written twice still makes them
        // differ.
        std::sort(exported.begin(), exported.end());
        std::sort(stored.begin(), stored.end());
        QCOMPARE(exported, stored);
        // Five notes less the deleted one. Without this number two lists that are equally short
        // would pass.
        QCOMPARE(stored.size(), 4);
        QCOMPARE(std::count_if(stored.cbegin(), stored.cend(),
                               [](const auto& note) {
                                   return note.second == QByteArray("改过的正文\r\n第二行");
                               }),
                 1);
        for (const auto& note : stored) QVERIFY(note.first != deleted.toUtf8());
    }

    // Cancelling a dialog or refusing the confirmation, which says that the files are not
    // encrypted, writes nothing: no file, no note.
    void nothingIsWrittenUnlessTheUserGoesOn_data() {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("step");
        QTest::newRow("导出本组: folder dialog cancelled") << "导出本组…"
                                                           << "folder";
        QTest::newRow("导出本组: confirmation refused") << "导出本组…"
                                                        << "confirm";
        QTest::newRow("导出全部: folder dialog cancelled") << "导出全部…"
                                                           << "folder";
        QTest::newRow("导出全部: confirmation refused") << "导出全部…"
                                                        << "confirm";
        QTest::newRow("导出本组: the list is empty") << "导出本组…"
                                                     << "empty";
        QTest::newRow("导入: file dialog cancelled") << "导入…"
                                                     << "files";
    }
    void nothingIsWrittenUnlessTheUserGoesOn() {
        QFETCH(QString, entry);
        QFETCH(QString, step);
        open(*m_file);
        const auto before = storedNotes(*m_file);
        // Each step stops the command at another point by changing one answer. The "files" row
        // changes nothing, because no files were prepared for the file dialog and that counts as
        // cancelling it.
        if (step == "folder") m_desktop->folderAnswer.clear();
        if (step == "confirm") m_desktop->confirmAnswer = false;
        if (step == "empty") search(QStringLiteral("标题"), QStringLiteral("没有这样的标题"));
        choose(entry);
        QCOMPARE(entries(m_out->path()), QStringList());
        QCOMPARE(storedNotes(*m_file), before);
        QCOMPARE(m_desktop->errors, QStringList());
        // The expected counts show how far each command came. An empty list stops an export before
        // the folder dialog, with a message only; a cancelled folder gives one dialog and no
        // question; a refused confirmation gives one dialog and one question; the import opens its
        // file dialog and asks nothing.
        const bool exporting = entry.startsWith(QStringLiteral("导出"));
        QCOMPARE(m_desktop->folderDialogs.size(), exporting && step != "empty" ? 1 : 0);
        QCOMPARE(m_desktop->fileDialogs.size(), exporting ? 0 : 1);
        QCOMPARE(m_desktop->questions.size(), step == "confirm" ? 1 : 0);
        if (step == "confirm")
            QVERIFY2(m_desktop->questions[0].contains(QStringLiteral("导出的文件不加密")),
                     qPrintable(m_desktop->questions[0]));
        QCOMPARE(m_desktop->messages.size(), step == "empty" ? 1 : 0);
        if (step == "empty")
            QCOMPARE(m_desktop->messages[0].text, QStringLiteral("没有可导出的记录!"));
    }

    void aFullDiskReportsOnceAndLeavesNothing() {
        // The 40000 letters take one byte each in UTF-8, so this note's file must pass the limit
        // of 32768 bytes set below, while the files of the other, very short notes stay far under
        // it.
        m_file->addNote(QStringLiteral("长"), QString(40000, QLatin1Char('x')), 1);
        open(*m_file);
        {
            // The limit is set after the window has opened the data file, and its block ends right
            // after the export, so it covers little more than the export itself.
            const FileSizeLimit limit(32768);
            choose(QStringLiteral("导出全部…"));
        }
        QCOMPARE(m_desktop->errors.size(), 1);
        QVERIFY2(m_desktop->errors[0].contains(QStringLiteral("默认/2024-05-17 长.md")),
                 qPrintable(m_desktop->errors[0]));
        // The folder made for the export has to go too, along with any file in it that was already
        // complete.
        QCOMPARE(entries(m_out->path()), QStringList());
        QVERIFY(m_desktop->messages.isEmpty());
        QVERIFY(w().isVisible());
    }

    void importIsRefusedWhereAddingIs_data() {
        QTest::addColumn<QString>("view");
        QTest::newRow("全部") << "all";
        QTest::newRow("a search in a group") << "search";
        QTest::newRow("a search, then 全部") << "search then all";
    }
    void importIsRefusedWhereAddingIs() {
        QFETCH(QString, view);
        open(*m_file);
        QTemporaryDir in;
        // An answer lies ready although no dialog should open. If one did, the import would go
        // through and the count would be 6 instead of 5.
        m_desktop->filesAnswer = {writeFile(in.filePath("a.txt"), "标题\n正文")};
        // The two conditions build the three views from the row's name: "all" takes only the
        // second step, "search" only the first, and "search then all" both, in this order.
        if (view.startsWith("search")) search(QStringLiteral("标题"), QStringLiteral("乙"));
        if (view.endsWith("all")) chooseEntry(w().DBLookupComboBox_fz, QStringLiteral("全部"));
        choose(QStringLiteral("导入…"));
        QVERIFY(m_desktop->fileDialogs.isEmpty());
        QVERIFY(m_desktop->messages.isEmpty() && m_desktop->errors.isEmpty());
        QCOMPARE(noteCount(), 5);
    }

    void importAddsTheFilesToTheShownGroup() {
        open(*m_file);
        chooseEntry(w().DBLookupComboBox_fz, QStringLiteral("工作"));
        QTemporaryDir in;
        // Half an hour before midnight, to show that only the day of a file's modification time is
        // used: the notes below are stored with 2022-08-09T00:00:00.
        const QDateTime modified(QDate(2022, 8, 9), QTime(23, 30));
        QStringEncoder gbk("GBK");
        // Three kinds of file in one import: one with a header like the export's, one in GBK whose
        // first line is the title, and one that starts with a Markdown heading. Only the first has
        // a date of its own; the other two are given a modification time to take it from.
        m_desktop->filesAnswer = {
            writeFile(in.filePath("ours.md"),
                      "---\ntitle: \"两行\\n标题\"\ndate: 2020-01-02\ngroup: \"别的组\"\n---\n\n"
                      "正文\r\n"),
            writeFile(in.filePath("旧文件.txt"),
                      gbk.encode(QStringLiteral("国标码标题\n国标码正文")), modified),
            writeFile(in.filePath("heading.md"), "# 标题一\n\n正文", modified),
        };
        choose(QStringLiteral("导入…"));
        QCOMPARE(m_desktop->errors, QStringList());
        QCOMPARE(m_desktop->fileDialogs.size(), 1);
        QVERIFY(m_desktop->fileDialogs[0].filters.contains("*.md"));
        QVERIFY(m_desktop->fileDialogs[0].filters.contains("*.txt"));
        QCOMPARE(m_desktop->messages.size(), 1);
        QCOMPARE(m_desktop->messages[0].text, QStringLiteral("已导入 3 条记录!"));
        // All three notes land in group 2, the group shown, even the one whose header names 别的组.
        // The escaped \n in its title becomes a real line break and the line end of its body
        // stays. Of the heading file just the first line is taken away, so the blank line after it
        // remains as a leading line break in the body.
        QCOMPARE(m_file->column("SELECT 日期 || '|' || 标题 || '|' || 分组 || '|' || 内容 "
                                "FROM 备忘录 WHERE rowid > 5 ORDER BY rowid"),
                 (QVariantList{"2020-01-02T00:00:00|两行\n标题|2|正文\r\n",
                               "2022-08-09T00:00:00|国标码标题|2|国标码正文",
                               "2022-08-09T00:00:00|标题一|2|\n正文"}));
        // The list shows them at once, in its group.
        QCOMPARE(titles().size(), 4);
        QVERIFY(titles().contains(QStringLiteral("国标码标题")));
        QVERIFY(w().groupView());
    }

    // The files are read and stored while the window paints and shows how far the import has
    // come; the user closes the window meanwhile, and the program ends once the notes are in.
    void aCloseRequestDuringAnImportEndsTheProgramAfterIt() {
        // The import's commit waits on its way to the disk until the test lets it go: the
        // import is still under way when the window is asked to close.
        FaultyStorage storage;
        // Atomic because the hook below may run on another thread than the test, which changes
        // both flags while the hook is waiting.
        std::atomic<bool> holding{false};
        std::atomic<bool> release{false};
        storage.setBeforeSync([&](const QString&) {
            if (!holding) return;
            // Ends the wait after a minute, so that a test that never sets release fails instead
            // of hanging.
            QDeadlineTimer patience(60000);
            while (!release && !patience.hasExpired())
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        });
        open(*m_file);
        chooseEntry(w().DBLookupComboBox_fz, QStringLiteral("工作"));
        QTemporaryDir in;
        m_desktop->filesAnswer = {writeFile(in.filePath("先.txt"), "先标题\n先正文"),
                                  writeFile(in.filePath("后.txt"), "后标题\n后正文")};
        // Set only now, so that opening the window and choosing the group do not wait in the hook.
        holding = true;
        const DuringLongWork during = closeDuringLongWork(
            w(), [&] { choose(QStringLiteral("导入…")); },
            [&] { QTest::mouseClick(w().Button_shch, Qt::LeftButton); },  // delete, after it
            [&] { release = true; });
        // Whatever the helper did, nothing that reaches the disk from here on can be held back.
        holding = false;
        release = true;

        QCOMPARE(during.shown, QStringLiteral("正在导入记录……"));
        QVERIFY(!during.closedAtOnce);
        QVERIFY(!w().findChild<desktop::ProgressDisplay*>());
        // The window closes through the event loop once the import has ended, so the check has to
        // keep processing events until it is gone.
        QTRY_VERIFY(!w().isVisible());
        QCOMPARE(m_desktop->errors, QStringList());
        QCOMPARE(m_desktop->questions, QStringList());
        QCOMPARE(m_desktop->messages.size(), 1);
        QCOMPARE(m_desktop->messages[0].text, QStringLiteral("已导入 2 条记录!"));
        QCOMPARE(m_file->column("SELECT 标题 || '|' || 内容 FROM 备忘录 WHERE rowid > 5 "
                                "ORDER BY rowid"),
                 (QVariantList{"先标题|先正文", "后标题|后正文"}));
        // The click given during the import was carried out after it, before the close: the
        // note then current, the group's own first, went.
        QCOMPARE(noteCount(), 6);
        // Five notes plus two imported less one deleted makes six. The deleted one was 工作计划, which
        // leaves only the imported notes in group 2.
        QCOMPARE(m_file->column("SELECT 标题 FROM 备忘录 WHERE 分组=2 ORDER BY rowid"),
                 (QVariantList{"先标题", "后标题"}));
    }

    // A file that cannot be a note, picked with a good one: nothing is imported, and the
    // message names the file and why. A named pipe or an endless device is refused at once,
    // unread.
    void aFileThatIsNoTextStopsTheImport_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        const QString none = QStringLiteral("没有导入任何记录,以下文件无法导入:\n");
        QTest::newRow("neither UTF-8 nor GBK")
            << "bytes" << none + QStringLiteral("坏.txt: 不是 UTF-8 或 GBK 编码的文本");
        QTest::newRow("a date that does not read")
            << "date" << none + QStringLiteral("坏.txt: 第 3 行的日期 “2024-02-30” 无法读取");
        QTest::newRow("a named pipe")
            << "pipe" << none + QStringLiteral("坏.txt: 不是普通文件 (是管道、设备或文件夹)");
        QTest::newRow("a link to /dev/zero")
            << "zero" << none + QStringLiteral("坏.txt: 不是普通文件 (是管道、设备或文件夹)");
    }
    void aFileThatIsNoTextStopsTheImport() {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        open(*m_file);
        QTemporaryDir in;
        const QString bad = in.filePath("坏.txt");
        // 0x81 cannot start a character in UTF-8, and in GBK it needs a second byte of at least
        // 0x40, which 0x20 is not. The date row uses 30 February on the third line, the number the
        // message gives. Opening a pipe without a writer would block, and reading /dev/zero would
        // never end, so both must be recognised by their kind.
        if (kind == "bytes")
            writeFile(bad, "\x81\x20\x81\x20");
        else if (kind == "date")
            writeFile(bad, "---\ntitle: \"T\"\ndate: 2024-02-30\n---\n\n正文");
        else if (kind == "pipe")
            QCOMPARE(::mkfifo(QFile::encodeName(bad).constData(), 0600), 0);
        else
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), bad));
        // The good file comes first, so a count that stays at 5 shows that it is not stored ahead
        // of the refusal.
        m_desktop->filesAnswer = {writeFile(in.filePath("好.txt"), "标题\n正文"), bad};
        choose(QStringLiteral("导入…"));
        QCOMPARE(m_desktop->errors, QStringList());
        QCOMPARE(m_desktop->messages.size(), 1);
        QCOMPARE(m_desktop->messages[0].text, message);
        QCOMPARE(noteCount(), 5);
        QCOMPARE(titles().size(), 3);
    }

    // Export, then import into a notebook that has the same groups: every title, date, group
    // name and body of a table of awkward notes comes back, byte for byte, from the UTF-8
    // files and from the same files in GBK.
    void exportThenImportGivesTheNotesBack_data() {
        QTest::addColumn<QString>("encoding");
        QTest::newRow("UTF-8") << "UTF-8";
        QTest::newRow("GBK") << "GBK";
    }
    void exportThenImportGivesTheNotesBack() {
        QFETCH(QString, encoding);
        const QString midnight = QStringLiteral("2024-05-17T00:00:00");
        // Each row aims at one place where text could change: characters not allowed in file
        // names, outer spaces, very long or empty titles, control characters and a NUL, the
        // different line ends, and text that looks like a header or a heading. The note without a
        // date must come back without one, although an import can take a date from the file's
        // time.
        const struct {
            QString title, body, date;  // date as stored; empty: none
            bool gbk;                   // GBK can hold it
        } cases[] = {
            {"a/b\\c", "路径 C:/x/y\\z", midnight, true},
            {"时间: 10:30", "key: value\n冒号:", midnight, true},
            {"\"双\" '单' “中文”", "\"\"\"", midnight, true},
            {" 前后有空格 ", "  \t  ", midnight, true},
            {"结尾的点.", "...", midnight, true},
            {repeated("记", 300), repeated("事", 300), midnight, true},
            {repeated("记", 300), "同名的第二条", midnight, true},
            {"", "标题是空的", midnight, true},
            {"正文是空的", "", midnight, true},
            {QString::fromUtf8("\x01\x02\x1b[31m\x7f"),
             QString::fromUtf8("\x01\x1b\x7f\t", 4) + QChar(0) + QStringLiteral("尾"), midnight,
             true},
            {"第一行\r\n第二行", "a\r\nb\r\n\r\n", midnight, true},
            {"a\rb", "c\rd", midnight, true},
            {"---", "---\ntitle: \"假\"\n---\n\n正文", midnight, true},
            {"# 不是标题", "\n\n# 正文\n## 小节", midnight, true},
            {"有时间", "b", "2024-05-17T13:45:07", true},
            {"无日期", "b", "", true},
            {QString::fromUtf8("😀表情"), QString::fromUtf8("𠀋 ") + QChar(0x202E) + "反向",
             midnight, false},
        };
        DataFixture original;
        {
            auto connection = original.connect();
            connection->execute(QStringLiteral("INSERT INTO 分组 (fz, 分组) VALUES (5, ?)"),
                                {kAwkwardGroup});
            // Counts the inserted notes only. The first gets group 5, the second group 1 and so
            // on, also when a row is skipped for GBK.
            int n = 0;
            for (const auto& c : cases) {
                if (encoding == "GBK" && !c.gbk) continue;
                // Half of them in each group, so that each goes back into its own group.
                connection->execute(
                    QStringLiteral("INSERT INTO 备忘录 (日期, 标题, 内容, 分组, 筛选) "
                                   "VALUES (?,?,?,?,0)"),
                    {c.date.isEmpty() ? QVariant() : QVariant(c.date), c.title, c.body,
                     ++n % 2 ? 5 : 1});
            }
        }
        open(original);
        choose(QStringLiteral("导出全部…"));
        QCOMPARE(m_desktop->errors, QStringList());
        const QString folder = exportFolder();
        QVERIFY(!folder.isEmpty());
        // The first window goes before the second data file is opened, so that the import works
        // with nothing the export left in memory.
        m_window.reset();

        DataFixture copy;
        copy.execute(QStringLiteral("INSERT INTO 分组 (fz, 分组) VALUES (5, ?)"), {kAwkwardGroup});
        open(copy);
        QTemporaryDir in;
        // The files of each group folder, in the encoding of the row; the header names the group.
        QMap<QString, QStringList> byGroup;
        for (const QString& name : filesUnder(folder)) {
            if (!name.endsWith(".md")) continue;
            const QByteArray utf8 = readAll(QDir(folder).filePath(name));
            const ParsedNote parsed = parseNoteText(QString::fromUtf8(utf8), true);
            QVERIFY(parsed.groupGiven);
            QByteArray bytes = utf8;
            // The files are re-encoded here, since the export writes UTF-8. The encoder works when
            // its result is turned into bytes, so hasError() is asked after the assignment; an
            // error would mean that a row marked as fit for GBK is not.
            if (encoding == "GBK") {
                QStringEncoder gbk("GBK");
                bytes = gbk.encode(QString::fromUtf8(utf8));
                QVERIFY(!gbk.hasError());
            }
            const QString path =
                in.filePath(QString::number(byGroup.size()) + name.section('/', -1));
            // Grouped by the name in the header, because the folder name cannot hold the slash of
            // kAwkwardGroup.
            byGroup[parsed.group].append(writeFile(path, bytes));
        }
        QCOMPARE(byGroup.keys(), (QStringList{kAwkwardGroup, "默认"}));
        // An import puts its notes into the group on show and ignores the header's group, so each
        // group is chosen in turn and given its own files.
        for (auto it = byGroup.cbegin(); it != byGroup.cend(); ++it) {
            chooseEntry(w().DBLookupComboBox_fz, it.key());
            m_desktop->filesAnswer = it.value();
            choose(QStringLiteral("导入…"));
            QCOMPARE(m_desktop->errors, QStringList());
        }
        // The files were imported group by group, so the rowids of the two data files do not
        // match. Title and body together are different for every case, which makes them enough to
        // pair the notes.
        const auto byTitleAndBody = [](const QVariantList& a, const QVariantList& b) {
            return std::pair(a[1].toByteArray(), a[2].toByteArray()) <
                   std::pair(b[1].toByteArray(), b[2].toByteArray());
        };
        QList<QVariantList> expected = storedNotes(original);
        QList<QVariantList> actual = storedNotes(copy);
        std::sort(expected.begin(), expected.end(), byTitleAndBody);
        std::sort(actual.begin(), actual.end(), byTitleAndBody);
        QCOMPARE(expected.size(), encoding == "GBK" ? 16 : 17);
        // The notes are compared before the final size check, so that a failure points to the
        // first note that differs. The double bound keeps the index inside both lists if one is
        // shorter.
        for (int i = 0; i < expected.size() && i < actual.size(); ++i)
            QCOMPARE(actual[i], expected[i]);
        QCOMPARE(actual.size(), expected.size());
    }
};

// The class with Q_OBJECT is defined in this source file, so the generated moc code has to be
// included after it.
QTEST_MAIN(tst_NoteTransfer)
#include "tst_NoteTransfer.moc"
