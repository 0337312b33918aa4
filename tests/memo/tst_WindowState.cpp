/*
 * Drives the real main window against a data file made for each test and checks what is still
 * there after closing, reopening or compacting. init() fills the file with seven notes, start()
 * opens the window on it, and restart() closes that window and opens another on the same file.
 * Tests change things through clicks and keys, then compare the window's state with the values
 * read back by SQL. A test that needs particular stored settings writes them before start().
 * Compaction tests also install a process-wide hook that can delay or fail a chosen step, and
 * cleanup() takes it out again.
 */
#include <QtTest>

#include <atomic>
#include <chrono>
#include <thread>

#include <QCheckBox>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>

#include "DataFixture.h"
#include "DuringLongWork.h"
#include "TestDesktop.h"
#include "UserActions.h"
#include "bound/BoundComboBox.h"
#include "bound/BoundGrid.h"
#include "bound/BoundLineEdit.h"
#include "bound/BoundLookupCombo.h"
#include "bound/BoundMemo.h"
#include "desktop/ProgressDisplay.h"
#include "memo/SettingsRow.h"
#include "memo/SpinEdit.h"
#include "memo/WindowPlace.h"
#include "storage/Compaction.h"
#include "storage/DataError.h"

// What the window keeps between runs, the display options, and compaction of the data file.
class tst_WindowState : public QObject {
    Q_OBJECT

    std::unique_ptr<TestDesktop> m_desktop;
    // Outlives each window: restart() replaces the window and keeps this object, so the second
    // window reads what the first one stored.
    std::unique_ptr<DataFixture> m_file;
    // Declared last and so destroyed first, before the file and the desktop it works with.
    // cleanup() follows the same order.
    std::unique_ptr<TForm_bwl> m_window;

    // Valid only after start(). A reference or widget pointer taken from it dangles after
    // restart(), which destroys the window, so fetch widgets again through w() afterwards.
    TForm_bwl& w() { return *m_window; }

    // Waits until the window is both shown and active. Tests call setFocus() and then type, and Qt
    // gives a widget the keyboard focus only while its window is active.
    void start() {
        m_window = m_file->openWindow();
        QVERIFY(w().isConnected());
        w().show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        w().activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    }

    // Closes the window as the user does, with its exit button, and starts the program again.
    void restart() {
        QTest::mouseClick(w().Button_tch, Qt::LeftButton);
        QVERIFY(!w().isVisible());
        // The old window is destroyed before the new one is opened, so nothing held in its memory
        // can pass for a value that was stored.
        m_window.reset();
        start();
    }

    // Reads from the file rather than from the window, so a value counts as stored only once it
    // has been written. The query has no WHERE because the settings table holds a single row. The
    // field name is pasted into the SQL, so pass a plain column name.
    QVariant setting(const QString& field) {
        return m_file->scalar(QStringLiteral("SELECT \"%1\" FROM 初始化").arg(field));
    }

    // Title of the current row, which tells the tests where the list stands: the notes have
    // distinct titles, while row numbers shift with sorting and searching.
    QString currentTitle() { return w().ADOTable_bwl.asString(QStringLiteral("标题")); }

    // Long notes of group 9, for a compaction to drop once they are deleted; in one
    // transaction, since a commit each would take minutes on a busy disk.
    void addFiller() {
        const auto connection = m_file->connect();
        connection->transaction([&] {
            // 300 notes of 2,000 characters make 600,000 characters, far more than the seven short
            // notes of init(). That gap is what lets the tests demand a file under a quarter of
            // its former size.
            for (int i = 0; i < 300; ++i)
                connection->execute(
                    QStringLiteral("INSERT INTO 备忘录 (日期, 标题, 分组, 筛选, 内容) "
                                   "VALUES ('2024-05-17T00:00:00', '填充', 9, 0, ?)"),
                    {QString(2000, QChar(u'字'))});
        });
    }

private slots:
    void init() {
        m_desktop = std::make_unique<TestDesktop>();
        m_file = std::make_unique<DataFixture>();
        m_file->execute(QStringLiteral("INSERT INTO 分组 (fz, 分组) VALUES (2, '工作')"));
        // Dates run against the titles: 默认1 gets 2024-05-05 and 默认5 gets 2024-05-01. Sorting by
        // date ascending therefore reverses the order of insertion, and a lost sort order shows up
        // at once.
        for (int i = 1; i <= 5; ++i)
            m_file->addNote(QStringLiteral("默认%1").arg(i), QStringLiteral("正文%1").arg(i), 1,
                            QStringLiteral("2024-05-0%1T00:00:00").arg(6 - i));
        m_file->addNote(QStringLiteral("工作1"), QStringLiteral("计划"), 2);
        m_file->addNote(QStringLiteral("工作2"), QStringLiteral("计划"), 2);
    }
    void cleanup() {
        // The hook is set through a free function and belongs to neither the window nor the file.
        // Left in place it would go on delaying or failing compactions in the next test, and it
        // may refer to locals of a test that has ended.
        setCompactionFaultHook(nullptr);
        m_window.reset();
        m_file.reset();
        m_desktop.reset();
    }

    void everythingSurvivesARestart() {
        start();
        w().move(40, 30);
        // The stored size includes the frame while resize() takes the size without it, so the
        // frame is subtracted here and added back in the checks after the restart.
        w().resize(700 - TForm_bwl::kFrameWidth, 450 - TForm_bwl::kFrameHeight);
        m_desktop->fontAnswer =
            desktop::FontChoice{QFont(QStringLiteral("DejaVu Sans Mono")), QColor(0, 0, 255)};
        m_desktop->fontAnswer->font.setPixelSize(16);
        m_desktop->fontAnswer->font.setBold(true);
        m_desktop->fontAnswer->font.setItalic(true);
        QTest::mouseClick(w().Button_zt, Qt::LeftButton);
        QTest::mouseClick(w().CheckBox_hh, Qt::LeftButton);  // word wrap off
        QTest::mouseClick(w().CheckBox_qm, Qt::LeftButton);  // stay on top
        chooseEntry(w().DBLookupComboBox_fz, QStringLiteral("工作"));
        chooseEntry(w().DBLookupComboBox_fz, QStringLiteral("默认"));
        QHeaderView* header = w().DBGrid_bg->horizontalHeader();
        // The header is a scroll area, so the click must go to its viewport, in viewport
        // coordinates. Ten pixels into section 0 hits the date column and sorts by it, ascending
        // on the first click.
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(0) + 10, header->height() / 2));
        QCOMPARE(w().ADOTable_bwl.sort(), QStringLiteral("日期 ASC"));
        // moveTo() counts from 0. In ascending date order the rows are 默认5, 默认4, 默认3, so this
        // lands on 默认3, which recordNumber(), counting from 1, reports as 3 after the restart.
        w().ADOTable_bwl.moveTo(2);
        const QString current = currentTitle();
        chooseEntry(w().DBComboBox_sszd, QStringLiteral("内容"));
        w().DBEdit_ssnr->setFocus();
        // No Return follows, so the search is never run. The text must be stored all the same, and
        // the list must still open unfiltered at its third row.
        typeText(w().DBEdit_ssnr, QStringLiteral("正文"));
        w().SpinEdit_day->setTextValue(-7);

        restart();
        QCOMPARE(setting(QStringLiteral("搜索内容")).toString(), QStringLiteral("正文"));
        QCOMPARE(w().pos(), QPoint(40, 30));
        QCOMPARE(w().width() + TForm_bwl::kFrameWidth, 700);
        QCOMPARE(w().height() + TForm_bwl::kFrameHeight, 450);
        QCOMPARE(w().SpinEdit_day->textValue(), -7);
        QVERIFY(!w().CheckBox_hh->isChecked());
        QCOMPARE(w().DBMemo_nr->lineWrapMode(), QPlainTextEdit::NoWrap);
        QVERIFY(w().CheckBox_qm->isChecked());
        QVERIFY(w().windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        QCOMPARE(w().DBMemo_nr->font().family(), QStringLiteral("DejaVu Sans Mono"));
        QVERIFY(w().DBMemo_nr->font().bold() && w().DBMemo_nr->font().italic());
        QCOMPARE(w().DBMemo_nr->palette().color(QPalette::Text), QColor(0, 0, 255));
        QCOMPARE(w().ADOTable_bwl.sort(), QStringLiteral("日期 ASC"));
        QCOMPARE(w().DBGrid_bg->columnTitle(0), QStringLiteral("日期 ▲"));
        QCOMPARE(w().DBLookupComboBox_fz->currentText(), QStringLiteral("默认"));
        QCOMPARE(w().DBComboBox_sszd->currentText(), QStringLiteral("内容"));
        QCOMPARE(w().DBEdit_ssnr->text(), QStringLiteral("正文"));
        QCOMPARE(currentTitle(), current);
        QCOMPARE(w().ADOTable_bwl.recordNumber(), 3);
    }

    void optionsAreStoredTheMomentTheyChange() {
        start();
        // Wrapping starts on and staying on top starts off, so the first click on each box stores
        // 0 and 1 respectively. The window stays open throughout, which proves that the values do
        // not wait for closing.
        QTest::mouseClick(w().CheckBox_hh, Qt::LeftButton);
        QCOMPARE(setting(QStringLiteral("自动换行")).toInt(), 0);
        QTest::mouseClick(w().CheckBox_qm, Qt::LeftButton);
        QCOMPARE(setting(QStringLiteral("最前面")).toInt(), 1);
        QTest::mouseClick(w().CheckBox_hh, Qt::LeftButton);
        QCOMPARE(w().DBMemo_nr->lineWrapMode(), QPlainTextEdit::WidgetWidth);
        QCOMPARE(w().DBMemo_nr->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(setting(QStringLiteral("自动换行")).toInt(), 1);
    }

    void fontCommandWritesAllTenFieldsOrNothing() {
        start();
        // Changes the stored name without the window knowing, as a marker: it survives if the font
        // command writes nothing and disappears if the command writes.
        m_file->setSetting(QStringLiteral("Name"), QStringLiteral("changed behind"));
        QTest::mouseClick(w().Button_zt, Qt::LeftButton);  // cancelled: nothing written
        QCOMPARE(setting(QStringLiteral("Name")).toString(), QStringLiteral("changed behind"));
        QCOMPARE(m_desktop->fontDialogShown.size(), 1);
        // Hands back the very font the dialog was offered. Accepting it must still write the
        // fields, even though nothing differs from the font in use.
        m_desktop->fontAnswer = m_desktop->fontDialogShown.first();  // OK on the font in use
        QTest::mouseClick(w().Button_zt, Qt::LeftButton);
        QCOMPARE(setting(QStringLiteral("Name")).toString(), QStringLiteral("宋体"));
        // At 96 dots per inch 11 points are 11 * 96 / 72 = 14.67 pixels, rounded to 15. The minus
        // sign follows the Windows convention for a character height.
        QCOMPARE(setting(QStringLiteral("Height")).toInt(), -15);  // 11 points, restored
        QCOMPARE(setting(QStringLiteral("Size")).toInt(), 11);
        QCOMPARE(setting(QStringLiteral("Charset")).toInt(), 134);
        QCOMPARE(setting(QStringLiteral("Color")).toInt(), 0);
        // QString treats null and empty as equal, so this accepts both NULL and empty text, but
        // would reject a stored 0.
        QCOMPARE(setting(QStringLiteral("fsBold")).toString(), QString());
    }

    void restoringStoredOptionsRunsTheirHandlersOnlyOnAChange() {
        // Both values are the opposite of a new file's and are written before the window exists,
        // so it must take them up while opening, with no click. The last check shows that doing so
        // leaves the stored value as it was.
        m_file->setSetting(QStringLiteral("最前面"), 1);
        m_file->setSetting(QStringLiteral("自动换行"), 0);
        start();
        QVERIFY(w().windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        QCOMPARE(w().DBMemo_nr->lineWrapMode(), QPlainTextEdit::NoWrap);
        QCOMPARE(setting(QStringLiteral("最前面")).toInt(), 1);
    }

    void listPositionIsAppliedToThePlainGroupList_data() {
        QTest::addColumn<int>("pointer");
        QTest::addColumn<QString>("title");
        // The stored position counts from 0, so 1 means 默认2. Values outside the list are brought
        // to its nearer end: 99 gives the fifth row and -2 the first.
        QTest::newRow("second row") << 1 << "默认2";
        QTest::newRow("beyond the list: last row") << 99 << "默认5";
        QTest::newRow("-2 (nothing was current): first row") << -2 << "默认1";
    }
    void listPositionIsAppliedToThePlainGroupList() {
        QFETCH(int, pointer);
        QFETCH(QString, title);
        m_file->setSetting(QStringLiteral("指针"), pointer);
        start();
        QCOMPARE(currentTitle(), title);
    }

    void aSearchActiveAtClosingIsShownButNotApplied() {
        start();
        chooseEntry(w().DBComboBox_sszd, QStringLiteral("标题"));
        w().DBEdit_ssnr->setFocus();
        // Of the five titles in the group only 默认4 contains a 4, so the result has one row and the
        // position saved at closing is 0.
        typeText(w().DBEdit_ssnr, QStringLiteral("4"));
        QTest::keyClick(w().DBEdit_ssnr, Qt::Key_Return);
        QCOMPARE(w().ADOTable_bwl.recordCount(), 1);
        restart();
        QCOMPARE(w().ADOTable_bwl.recordCount(), 5);  // the plain group list
        QCOMPARE(w().DBEdit_ssnr->text(), QStringLiteral("4"));
        // Applied to the full list, position 0 is 默认1 and not the 默认4 that was current at closing.
        QCOMPARE(currentTitle(), QStringLiteral("默认1"));  // 指针 0 counted rows of the result
        QVERIFY(w().groupView());
    }

    void nullSettingsReadAsZeroFalseAndEmpty() {
        m_file->execute(
            QStringLiteral("UPDATE 初始化 SET Left=NULL, Top=NULL, W=NULL, H=NULL, day=NULL, "
                           "自动换行=NULL, Name=NULL, Size=NULL, 索引=NULL, 指针=NULL"));
        start();
        // A NULL width or height reads as 0, which the window's minimum size then raises, so it
        // opens at exactly that minimum.
        QCOMPARE(w().width(), w().minimumWidth());
        QCOMPARE(w().height(), w().minimumHeight());
        QCOMPARE(w().SpinEdit_day->textValue(), 0);
        QVERIFY(!w().CheckBox_hh->isChecked());
        QCOMPARE(w().ADOTable_bwl.sort(), QString());
        QVERIFY(m_desktop->errors.isEmpty());
    }

    void aWindowStoredOffTheScreensComesBackOntoOne_data() {
        QTest::addColumn<QPoint>("stored");
        QTest::newRow("off every screen") << QPoint(-30000, 40000);
        QTest::newRow("title bar above the screen") << QPoint(-3, -30);
        // With the width of 700 set below, the title bar would run from x = 150 to 850, so this
        // row tests something only on a screen narrower than 850.
        QTest::newRow("title bar past the right edge") << QPoint(150, 10);
    }
    void aWindowStoredOffTheScreensComesBackOntoOne() {
        QFETCH(QPoint, stored);
        m_file->setSetting(QStringLiteral("Left"), stored.x());
        m_file->setSetting(QStringLiteral("Top"), stored.y());
        // Smaller than the test's screen, on which the title bar can lie whole.
        m_file->setSetting(QStringLiteral("W"), 700);
        m_file->setSetting(QStringLiteral("H"), 450);
        start();
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        // pos() includes the frame but size() does not, so the frame is added to get the rectangle
        // that the stored numbers describe.
        const QRect outer(w().pos(),
                          w().size() + QSize(TForm_bwl::kFrameWidth, TForm_bwl::kFrameHeight));
        QVERIFY2(screen.contains(titleBar(outer)),
                 qPrintable(QStringLiteral("at %1, %2").arg(outer.x()).arg(outer.y())));
        // The window has to be moved back as it is, not shrunk to fit.
        QCOMPARE(outer.size(), QSize(700, 450));
    }

    // Where the window system does not tell the window's place (natively on Wayland), saving
    // keeps the place last known and stores the size.
    void anUnknownPlaceIsNotStored_data() {
        QTest::addColumn<bool>("known");
        QTest::addColumn<QPoint>("place");
        // A known place is stored as given, even partly off the screen. Bringing it back is left
        // to the next opening, as the test above shows.
        QTest::newRow("known") << true << QPoint(-3, -30);
        QTest::newRow("unknown") << false << QPoint(140, 90);
    }
    void anUnknownPlaceIsNotStored() {
        QFETCH(bool, known);
        QFETCH(QPoint, place);
        m_file->setSetting(QStringLiteral("Left"), 140);
        m_file->setSetting(QStringLiteral("Top"), 90);
        start();
        SettingsRow s;
        s.left = -3;
        s.top = -30;
        s.width = 700;
        s.height = 450;
        s.placeKnown = known;
        // Called directly on the open window's settings table, because a test cannot make the
        // window system withhold the place. The row seeded with 140, 90 shows whether Left and Top
        // were written; W and H must change in both cases.
        s.saveWindow(w().ADOTable_chshh);
        QCOMPARE(
            QPoint(setting(QStringLiteral("Left")).toInt(), setting(QStringLiteral("Top")).toInt()),
            place);
        QCOMPARE(setting(QStringLiteral("W")).toInt(), 700);
        QCOMPARE(setting(QStringLiteral("H")).toInt(), 450);
    }

    void closingStoresAnUnsavedNoteEdit() {
        start();
        w().DBMemo_nr->setFocus();
        // Typing goes in at the start of the text, as the cursor has not been moved, hence 最后一句
        // before 正文1. Nothing saves the note before the exit button is clicked.
        typeText(w().DBMemo_nr, QStringLiteral("最后一句"));
        QTest::mouseClick(w().Button_tch, Qt::LeftButton);
        QCOMPARE(m_file->scalar("SELECT 内容 FROM 备忘录 WHERE rowid=1").toString(),
                 QStringLiteral("最后一句正文1"));
    }

    void aFailedSaveKeepsTheWindowOpen() {
        start();
        // With no row left to update, saving the settings has to fail. The window must then report
        // one error and stay open instead of closing with its state lost.
        m_file->execute(QStringLiteral("DELETE FROM 初始化"));  // the settings row is gone
        QTest::mouseClick(w().Button_tch, Qt::LeftButton);
        QVERIFY(w().isVisible());
        QCOMPARE(m_desktop->errors.size(), 1);
    }

    void compactionKeepsEveryNoteAndThePendingEdit() {
        addFiller();
        // Joins the columns of each note into one string, so a change in any of them shows in a
        // single comparison. The filler is left out because it is deleted before the compaction.
        const QVariantList before = m_file->column(
            "SELECT 日期||'|'||标题||'|'||内容||'|'||分组||'|'||筛选 FROM 备忘录 WHERE 分组<>9");
        start();
        m_file->execute(QStringLiteral("DELETE FROM 备忘录 WHERE 分组=9"));
        // Taken after the deletion, so the later size check measures what the compaction itself
        // gives back, not the effect of deleting.
        const qint64 bigger = QFileInfo(m_file->dataPath()).size();
        w().move(25, 35);
        QTest::mouseClick(w().CheckBox_qm, Qt::LeftButton);
        m_desktop->fontAnswer =
            desktop::FontChoice{QFont(QStringLiteral("DejaVu Serif")), QColor(0, 128, 0)};
        m_desktop->fontAnswer->font.setPixelSize(18);
        m_desktop->fontAnswer->font.setUnderline(true);
        QTest::mouseClick(w().Button_zt, Qt::LeftButton);
        w().ADOTable_bwl.moveTo(3);
        w().DBMemo_nr->setFocus();
        typeText(w().DBMemo_nr, QStringLiteral("未存"));
        chooseEntry(w().DBComboBox_sszd, QStringLiteral("标题"));
        w().DBEdit_ssnr->setFocus();
        typeText(w().DBEdit_ssnr, QStringLiteral("默认"));
        QTest::keyClick(w().DBEdit_ssnr, Qt::Key_Return);

        QTest::mouseClick(w().Button_ys, Qt::LeftButton);
        QVERIFY(m_desktop->errors.isEmpty());
        QVERIFY(m_desktop->messages.isEmpty());
        QVERIFY(w().isConnected());
        QVERIFY(QFileInfo(m_file->dataPath()).size() < bigger / 4);
        QVERIFY(!QFileInfo::exists(m_file->folder() + QStringLiteral("/tarvik.da_")));
        const QVariantList after =
            m_file->column("SELECT 日期||'|'||标题||'|'||内容||'|'||分组||'|'||筛选 FROM 备忘录");
        QVariantList expected = before;
        // Row 3, counting from 0, is 默认4, dated 6 - 4 = 2 May. The typed 未存 stands before its old
        // body 正文4; every other note must be unchanged.
        expected[3] = QStringLiteral("2024-05-02T00:00:00|默认4|未存正文4|1|0");
        QCOMPARE(after, expected);
        // Place, style and font were changed after the window opened, so going back to the
        // settings it had read at the start would show up here.
        QCOMPARE(w().pos(), QPoint(25, 35));
        QVERIFY(w().CheckBox_qm->isChecked());
        QCOMPARE(w().DBMemo_nr->font().family(), QStringLiteral("DejaVu Serif"));
        QVERIFY(w().DBMemo_nr->font().underline());
        QCOMPARE(w().DBMemo_nr->palette().color(QPalette::Text), QColor(0, 128, 0));
        QCOMPARE(w().ADOTable_bwl.recordCount(), 5);  // the search gave way to the group list
        QCOMPARE(w().ADOTable_bwl.recordNumber(), 1);
    }

    // While the copy is written the window shows its progress and takes no command; the user
    // closes the window meanwhile, and the program ends once the compaction is done.
    void aCloseRequestDuringCompactionEndsTheProgramAfterIt() {
        addFiller();
        start();
        m_file->execute(QStringLiteral("DELETE FROM 备忘录 WHERE 分组=9"));
        const qint64 bigger = QFileInfo(m_file->dataPath()).size();
        w().move(25, 35);
        w().ADOTable_bwl.moveTo(1);
        w().DBMemo_nr->setFocus();
        typeText(w().DBMemo_nr, QStringLiteral("未存"));

        // Atomic because the hook keeps reading it in a loop while another callback sets it.
        std::atomic<bool> go{false};
        setCompactionFaultHook([&go](CompactionStep step) {
            // Holds the compaction at the writing of the copy until go is set; other steps pass
            // straight through. The count ends the wait after 60,000 sleeps of at least 1 ms,
            // about a minute, so a test that goes wrong cannot hang forever.
            for (int i = 0; step == CompactionStep::WriteCopy && !go && i < 60000; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
        // The three callbacks are the command that starts the long work, a click made while it
        // runs, and the release of the held step. Without the release the compaction would sit in
        // the hook until its count ran out.
        const DuringLongWork during = closeDuringLongWork(
            w(), [&] { QTest::mouseClick(w().Button_ys, Qt::LeftButton); },
            [&] { QTest::mouseClick(w().Button_zj, Qt::LeftButton); },  // add, after it
            [&] { go = true; });

        QCOMPARE(during.shown, QStringLiteral("正在压缩数据文件……"));
        QVERIFY(!during.closedAtOnce);
        QVERIFY(!w().findChild<desktop::ProgressDisplay*>());
        QVERIFY(w().isConnected());
        // The close is carried out later from the event loop, so this polls instead of checking
        // once.
        QTRY_VERIFY(!w().isVisible());
        QVERIFY(m_desktop->errors.isEmpty());
        QVERIFY(QFileInfo(m_file->dataPath()).size() < bigger / 4);
        QVERIFY(!QFileInfo::exists(m_file->folder() + QStringLiteral("/tarvik.da_")));
        // The click given during the compaction was carried out after it, before the close.
        QCOMPARE(m_file->scalar("SELECT count(*) FROM 备忘录").toInt(), 8);
        QCOMPARE(m_file->scalar("SELECT count(*) FROM 备忘录 WHERE 标题='标题' AND 分组=1").toInt(),
                 1);
        QCOMPARE(m_file->scalar("SELECT 内容 FROM 备忘录 WHERE rowid=2").toString(),
                 QStringLiteral("未存正文2"));
        QCOMPARE(setting(QStringLiteral("Left")).toInt(), 25);
        QCOMPARE(setting(QStringLiteral("Top")).toInt(), 35);
    }

    void aFailingCompactionStepLeavesTheFileAndTheWindowConnected_data() {
        QTest::addColumn<int>("failing");
        QTest::newRow("removing an old copy") << int(CompactionStep::RemoveStale);
        QTest::newRow("writing the copy") << int(CompactionStep::WriteCopy);
        QTest::newRow("checking the copy") << int(CompactionStep::CheckCopy);
        QTest::newRow("replacing the file") << int(CompactionStep::Replace);
    }
    void aFailingCompactionStepLeavesTheFileAndTheWindowConnected() {
        QFETCH(int, failing);
        const QVariantList before = m_file->column("SELECT 标题||内容 FROM 备忘录");
        start();
        w().ADOTable_bwl.moveTo(1);
        w().DBMemo_nr->setFocus();
        typeText(w().DBMemo_nr, QStringLiteral("改"));
        setCompactionFaultHook([failing](CompactionStep step) {
            // Thrown from inside the chosen step, in place of a real disk error. The message
            // reaches the user with a full stop added, as the comparison below expects.
            if (int(step) == failing) throw DataError(QStringLiteral("disk full"));
        });
        QTest::mouseClick(w().Button_ys, Qt::LeftButton);
        QCOMPARE(m_desktop->errors, QStringList{"disk full."});
        QVERIFY(w().isConnected());
        QCOMPARE(w().ADOTable_bwl.recordCount(), 5);
        QCOMPARE(currentTitle(), QStringLiteral("默认2"));
        // Holds for each failing step, including the later ones, where a copy had already been
        // written and has to be removed again.
        QVERIFY(!QFileInfo::exists(m_file->folder() + QStringLiteral("/tarvik.da_")));
        QVariantList after = m_file->column("SELECT 标题||内容 FROM 备忘录");
        QCOMPARE(after[1].toString(), QStringLiteral("默认2改正文2"));  // the edit was stored first
        // The edited row has been checked on its own, so it is put back to its old value and the
        // whole list can be compared in one go.
        after[1] = before[1];
        QCOMPARE(after, before);
    }

    void aStaleCopyIsRemovedFirst() {
        QFile stale(m_file->folder() + QStringLiteral("/tarvik.da_"));
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.write("left behind");
        // Closed before the window opens, so the bytes are on disk and no open handle stands in
        // the way of deleting the file.
        stale.close();
        start();
        QTest::mouseClick(w().Button_ys, Qt::LeftButton);
        QVERIFY(m_desktop->errors.isEmpty());
        QVERIFY(!stale.exists());
        QCOMPARE(m_file->scalar("SELECT count(*) FROM 备忘录").toInt(), 7);
    }
};

// QTEST_MAIN creates the application object that widgets need before any test runs. The moc output
// is included below because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(tst_WindowState)
#include "tst_WindowState.moc"
