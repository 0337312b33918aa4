#include <QtTest>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include <QAbstractItemModelTester>
#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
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
#include "bound/TableModel.h"
#include "desktop/HeldInput.h"
#include "desktop/LongWork.h"
#include "desktop/ProgressDisplay.h"
#include "memo/SpinEdit.h"
#include "memo/WindowCaption.h"
#include "storage/DeferredReader.h"

namespace {

const QString kTitle = QStringLiteral("标题");

// The body of a large note: `lines` short lines of Chinese and ASCII, a character outside the
// basic plane in each.
QString largeBody(int lines, const QString& lead = QString()) {
    QString text = lead;
    text.reserve(qsizetype(lines) * 24);
    for (int i = 0; i < lines; ++i) {
        if (i > 0) text += u'\n';
        text += QString::number(i) + QStringLiteral(" 第行 words \U0001F600 一些文字");
    }
    return text;
}

// Holds every long work back until the flag returned is set (a minute at most).
std::shared_ptr<std::atomic<bool>> holdLongWork() {
    const auto go = std::make_shared<std::atomic<bool>>(false);
    desktop::setLongWorkHook([go](const QString&) {
        for (int i = 0; i < 60000 && !*go; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    return go;
}

}  // namespace

// The main window as a user works it: sorting, group filter, search, and the editing commands.
class tst_MainWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<TestDesktop> m_desktop;
    std::unique_ptr<DataFixture> m_file;
    std::unique_ptr<TForm_bwl> m_window;
    std::unique_ptr<QAbstractItemModelTester> m_modelTester;

    TForm_bwl& w() { return *m_window; }

    QStringList titles() { return viewColumn(w().ADOTable_bwl, kTitle); }

    // `longList`: from how many notes on the window chooses a view beside itself (0: always).
    void open(int longList = MemoSetup{}.longList) {
        MemoSetup setup = m_file->setup();
        setup.longList = longList;
        m_window = std::make_unique<TForm_bwl>(setup);
        QVERIFY(w().isConnected());
        m_modelTester = std::make_unique<QAbstractItemModelTester>(
            w().DBGrid_bg->tableModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        w().show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        w().activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    }

    // Runs a search the way a user does: field, text, then Enter in the search box.
    void search(const QString& field, const QString& text) {
        chooseEntry(w().DBComboBox_sszd, field);
        w().DBEdit_ssnr->setFocus();
        w().DBEdit_ssnr->selectAll();
        QTest::keyClick(w().DBEdit_ssnr, Qt::Key_Delete);
        typeText(w().DBEdit_ssnr, text);
        QTest::keyClick(w().DBEdit_ssnr, Qt::Key_Return);
    }

    // Types into the current note's title in the list, without leaving the row.
    void typeTitle(const QString& text) {
        w().DBGrid_bg->setFocus();
        w().DBGrid_bg->setCurrentColumn(1);
        typeText(w().DBGrid_bg, text);
    }

private slots:
    void init() {
        m_desktop = std::make_unique<TestDesktop>();
        m_file = std::make_unique<DataFixture>();
        m_file->execute(QStringLiteral("INSERT INTO 分组 (fz, 分组) VALUES (2, '工作')"));
        // Group 1 (默认) and group 2 (工作); dates out of order on purpose.
        m_file->addNote(QStringLiteral("it's mine"), QStringLiteral("plain"), 1,
                        "2024-05-03T00:00:00");
        m_file->addNote(QStringLiteral("50% off"), QStringLiteral("under_score"), 1,
                        "2024-05-01T00:00:00");
        m_file->addNote(QStringLiteral("[draft]"), QStringLiteral("C:\\temp"), 1,
                        "2024-05-04T00:00:00");
        m_file->addNote(QStringLiteral("  padded  "), QStringLiteral("会议纪要"), 1,
                        "2024-05-02T00:00:00");
        m_file->addNote(QStringLiteral("工作计划"), QStringLiteral("it's 50% [x]"), 2,
                        "2024-04-30T00:00:00");
    }
    void cleanup() {
        m_modelTester.reset();
        m_window.reset();
        DeferredReader::setBatchHook(nullptr);
        desktop::setLongWorkHook(nullptr);
        m_file.reset();
        m_desktop.reset();
    }

    void opensOnTheStoredGroup() {
        open();
        QCOMPARE(w().DBLookupComboBox_fz->currentText(), QStringLiteral("默认"));
        QCOMPARE(titles(), (QStringList{"it's mine", "50% off", "[draft]", "  padded  "}));
        QVERIFY(w().groupView());
        QVERIFY(w().windowTitle().startsWith(QStringLiteral("Tarvik备忘录 2.0 ")));
    }

    void successiveTitleClicksToggleTheSort() {
        open();
        const struct {
            int column;
            QString sort, date, title;
        } steps[] = {
            {0, "日期 ASC", "日期 ▲", "标题"},  {0, "日期 DESC", "日期 ▼", "标题"},
            {0, "日期 ASC", "日期 ▲", "标题"},  {1, "标题 ASC", "日期", "标题 ▲"},
            {1, "标题 DESC", "日期", "标题 ▼"}, {0, "日期 ASC", "日期 ▲", "标题"},
        };
        for (const auto& step : steps) {
            w().ADOTable_bwl.last();
            ::clickTitle(w().DBGrid_bg, step.column);
            QCOMPARE(w().ADOTable_bwl.sort(), step.sort);
            QCOMPARE(w().DBGrid_bg->columnTitle(0), step.date);
            QCOMPARE(w().DBGrid_bg->columnTitle(1), step.title);
            QCOMPARE(w().ADOTable_bwl.recordNumber(), 1);
        }
        ::clickTitle(w().DBGrid_bg, 0);
        QCOMPARE(titles(), (QStringList{"[draft]", "it's mine", "  padded  ", "50% off"}));
    }

    void aPendingEditSurvivesSortAndSearch_data() {
        QTest::addColumn<QString>("action");
        QTest::newRow("title click") << "sort";
        QTest::newRow("search in titles") << "title search";
        QTest::newRow("combined search in the group") << "combined search";
    }
    void aPendingEditSurvivesSortAndSearch() {
        QFETCH(QString, action);
        open();
        w().ADOTable_bwl.moveTo(1);
        w().DBMemo_nr->setFocus();
        QTest::keyClick(w().DBMemo_nr, Qt::Key_End);
        typeText(w().DBMemo_nr, QStringLiteral("未存"));
        if (action == "sort") ::clickTitle(w().DBGrid_bg, 0);
        if (action == "title search") search(QStringLiteral("标题"), QStringLiteral("off"));
        if (action == "combined search") search(QStringLiteral("综合"), QStringLiteral("off"));
        QCOMPARE(m_file->scalar("SELECT 内容 FROM 备忘录 WHERE rowid=2").toString(),
                 QStringLiteral("under_score未存"));
    }

    void searchViewsFindExactlyTheNotesHoldingTheText_data() {
        QTest::addColumn<QString>("group");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("found");
        QTest::newRow("quote, title, group") << "默认"
                                             << "标题"
                                             << "'" << QStringList{"it's mine"};
        QTest::newRow("percent, title, group") << "默认"
                                               << "标题"
                                               << "%" << QStringList{"50% off"};
        QTest::newRow("underscore, body, group") << "默认"
                                                 << "内容"
                                                 << "_" << QStringList{"50% off"};
        QTest::newRow("brackets, title, group") << "默认"
                                                << "标题"
                                                << "[d" << QStringList{"[draft]"};
        QTest::newRow("backslash, body, group") << "默认"
                                                << "内容"
                                                << "\\" << QStringList{"[draft]"};
        QTest::newRow("leading and trailing blanks") << "默认"
                                                     << "标题"
                                                     << " padded " << QStringList{"  padded  "};
        QTest::newRow("blanks only") << "默认"
                                     << "标题"
                                     << "  " << QStringList{"  padded  "};
        QTest::newRow("Chinese body") << "默认"
                                      << "内容"
                                      << "纪要" << QStringList{"  padded  "};
        QTest::newRow("letter case ignored") << "默认"
                                             << "标题"
                                             << "IT'S" << QStringList{"it's mine"};
        QTest::newRow("quote, combined, group (marks)") << "默认"
                                                        << "综合"
                                                        << "'" << QStringList{"it's mine"};
        QTest::newRow("percent, combined, group") << "默认"
                                                  << "综合"
                                                  << "50%" << QStringList{"50% off"};
        QTest::newRow("backslash, combined, group") << "默认"
                                                    << "综合"
                                                    << "\\" << QStringList{"[draft]"};
        QTest::newRow("nothing, combined, group") << "默认"
                                                  << "综合"
                                                  << "zzz" << QStringList{};
        QTest::newRow("quote, title, all") << "全部"
                                           << "标题"
                                           << "'" << QStringList{"it's mine"};
        QTest::newRow("percent, body, all") << "全部"
                                            << "内容"
                                            << "%" << QStringList{"工作计划"};
        QTest::newRow("brackets, combined, all") << "全部"
                                                 << "综合"
                                                 << "[" << QStringList{"[draft]", "工作计划"};
        QTest::newRow("quote, combined, all") << "全部"
                                              << "综合"
                                              << "it's" << QStringList{"it's mine", "工作计划"};
    }
    void searchViewsFindExactlyTheNotesHoldingTheText() {
        QFETCH(QString, group);
        QFETCH(QString, field);
        QFETCH(QString, text);
        QFETCH(QStringList, found);
        open();
        chooseEntry(w().DBLookupComboBox_fz, group);
        search(field, text);
        QCOMPARE(titles(), found);
        QVERIFY(!w().groupView());
        QCOMPARE(m_desktop->errors, QStringList{});
    }

    // A search of the bodies given while they are still being read after the start: the window
    // shows that it is reading and takes no other command, answers once they are in, and a
    // close request given meanwhile is carried out after the answer.
    void aBodySearchWhileTheBodiesAreReadAnswersAndThenCloses() {
        {
            // Enough notes that the bodies are read in two parts.
            const auto connection = m_file->connect();
            connection->transaction([&] {
                for (int i = 0; i < 5000; ++i)
                    connection->execute(
                        QStringLiteral("INSERT INTO 备忘录 (日期, 标题, 分组, 筛选, 内容) "
                                       "VALUES ('2024-05-17T00:00:00', ?, 1, 0, ?)"),
                        {QStringLiteral("笔记%1").arg(i), i % 1000 == 999
                                                              ? QStringLiteral("其中有目标词")
                                                              : QStringLiteral("正文")});
            });
        }
        // The reading threads, held before their first batch until the test lets them go; held
        // by the hook too, which may outlive this function when it fails.
        struct Readers {
            std::atomic<bool> go{false};
            std::mutex mutex;
            std::set<std::thread::id> threads;
        };
        const auto readers = std::make_shared<Readers>();
        std::atomic<bool>& go = readers->go;
        DeferredReader::setBatchHook([readers] {
            for (int i = 0; i < 60000 && !readers->go; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            std::lock_guard lock(readers->mutex);
            readers->threads.insert(std::this_thread::get_id());
        });
        open();
        QVERIFY(w().ADOTable_bwl.deferredPending());
        const DuringLongWork during = closeDuringLongWork(
            w(), [&] { search(QStringLiteral("内容"), QStringLiteral("目标")); },
            [&] { QTest::mouseClick(w().Button_shch, Qt::LeftButton); },  // delete, after it
            [&] { go = true; });

        QCOMPARE(during.shown, QStringLiteral("正在读取笔记内容……"));
        QVERIFY(!during.closedAtOnce);
        QCOMPARE(titles(),
                 (QStringList{"笔记999", "笔记1999", "笔记2999", "笔记3999", "笔记4999"}));
        {
            std::lock_guard lock(readers->mutex);
            QCOMPARE(int(readers->threads.size()), 2);  // the wait had both halves read at once
        }
        QVERIFY(!w().findChild<desktop::ProgressDisplay*>());
        QTRY_VERIFY(!w().isVisible());
        QCOMPARE(m_desktop->errors, QStringList{});
        // The click given during the wait was carried out after the search, before the close:
        // the first note found went.
        QCOMPARE(m_file->scalar("SELECT count(*) FROM 备忘录").toInt(), 5004);
        QCOMPARE(m_file->scalar("SELECT count(*) FROM 备忘录 WHERE 标题='笔记999'").toInt(), 0);
        QCOMPARE(m_file->scalar("SELECT 搜索内容 FROM 初始化").toString(), QStringLiteral("目标"));
    }

    // The first sort by title makes every note's sort key, and a combined search in a group
    // reads the group's notes from the file to mark them: both take a while on a long list,
    // so both run beside the window, which serves its events meanwhile. On a list as long as
    // the window's setting says, so does choosing the notes a search or a group shows, and
    // reading the marked notes again.
    void longWorkServesTheWindowMeanwhile_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("longList");
        QTest::addColumn<bool>("beside");  // whether the window served its events meanwhile
        QTest::addColumn<QStringList>("shown");
        const int usual = MemoSetup{}.longList;
        const QStringList byTitle{"  padded  ", "[draft]", "50% off", "it's mine"};
        const QStringList marked{"it's mine", "[draft]", "  padded  "};
        const QStringList all{"it's mine", "50% off", "[draft]", "  padded  ", "工作计划"};
        QTest::newRow("first sort by title") << "sort" << usual << true << byTitle;
        QTest::newRow("combined search in a group") << "mark" << usual << true << marked;
        QTest::newRow("combined search in a group, long list") << "mark" << 0 << true << marked;
        QTest::newRow("combined search over all, long list")
            << "search all" << 0 << true << QStringList{"it's mine", "工作计划"};
        QTest::newRow("another group, long list")
            << "group" << 0 << true << QStringList{"工作计划"};
        QTest::newRow("all groups, a tenth of a long list") << "all" << 50 << false << all;
        // Ordered by 标题, a tenth of a long list takes as long to choose as a long one.
        QTest::newRow("all groups by title, a tenth of a long list")
            << "all by title" << 50 << true
            << QStringList{"  padded  ", "[draft]", "50% off", "工作计划", "it's mine"};
    }
    void longWorkServesTheWindowMeanwhile() {
        QFETCH(QString, action);
        QFETCH(int, longList);
        QFETCH(bool, beside);
        QFETCH(QStringList, shown);
        open(longList);
        if (action == "all by title") {  // sorted by title first
            w().DBGrid_bg->setCurrentColumn(1);
            w().DBGrid_bgTitleClick(1);
        }
        if (action == "sort") {
            w().DBGrid_bg->setCurrentColumn(1);
        } else if (action == "mark") {
            chooseEntry(w().DBComboBox_sszd, QStringLiteral("综合"));
            w().DBEdit_ssnr->setText(QStringLiteral("a"));
        } else if (action == "search all") {
            chooseEntry(w().DBLookupComboBox_fz, QStringLiteral("全部"));
            chooseEntry(w().DBComboBox_sszd, QStringLiteral("综合"));
            w().DBEdit_ssnr->setText(QStringLiteral("it's"));
        }
        if (action.startsWith("all"))  // picked from the list, which itself serves the events
            w().DBLookupComboBox_fz->setCurrentIndex(
                w().DBLookupComboBox_fz->findText(QStringLiteral("全部")));
        bool served = false;
        QTimer::singleShot(0, this, [&] { served = true; });
        if (action == "sort")
            w().DBGrid_bgTitleClick(1);
        else if (action == "group")
            chooseEntry(w().DBLookupComboBox_fz, QStringLiteral("工作"));
        else if (action.startsWith("all"))
            w().DBLookupComboBox_fzClick();
        else
            w().DBEdit_ssnrClick();
        QCOMPARE(served, beside);
        QCOMPARE(titles(), shown);
        QCOMPARE(w().ADOTable_bwl.recordNumber(), 1);
        QCOMPARE(m_desktop->errors, QStringList{});
    }

    void combinedSearchInAGroupMarksOnlyItsMatches() {
        m_file->execute("UPDATE 备忘录 SET 筛选=1 WHERE 分组=2");  // left from an earlier search
        m_file->execute("INSERT INTO 备忘录 (标题, 筛选) VALUES ('it''s in no group', 1)");
        m_file->execute("UPDATE 备忘录 SET 筛选=NULL WHERE rowid=1");  // never marked before
        open();
        search(QStringLiteral("综合"), QStringLiteral("it's"));
        QCOMPARE(m_file->column("SELECT 标题 FROM 备忘录 WHERE 筛选 ORDER BY rowid"),
                 QVariantList{"it's mine"});
        // Over all groups a combined search marks nothing and leaves the marks alone.
        chooseEntry(w().DBLookupComboBox_fz, QStringLiteral("全部"));
        search(QStringLiteral("综合"), QStringLiteral("50%"));
        QCOMPARE(m_file->column("SELECT 标题 FROM 备忘录 WHERE 筛选 ORDER BY rowid"),
                 QVariantList{"it's mine"});
    }

    // The marks are chosen among the notes the list holds while those are the file's: a note
    // another program changed meanwhile is marked as the file has it.
    void marksFollowTheFileWhoeverChangedIt() {
        open();
        w().ADOTable_bwl.waitForDeferred();
        m_file->execute("UPDATE 备忘录 SET 内容='外来zq' WHERE 标题='[draft]'");
        search(QStringLiteral("综合"), QStringLiteral("zq"));
        QCOMPARE(m_file->column("SELECT 标题 FROM 备忘录 WHERE 筛选 ORDER BY rowid"),
                 QVariantList{"[draft]"});
        QCOMPARE(titles(), QStringList{"[draft]"});
        // Read again, the list's notes choose the next marks.
        w().ADOTable_bwl.waitForDeferred();
        search(QStringLiteral("综合"), QStringLiteral("it's"));
        QCOMPARE(m_file->column("SELECT 标题 FROM 备忘录 WHERE 筛选 ORDER BY rowid"),
                 QVariantList{"it's mine"});
        QCOMPARE(titles(), QStringList{"it's mine"});
        QCOMPARE(m_desktop->errors, QStringList{});
    }

    void markViewRemarksAfterEachPost_data() {
        QTest::addColumn<int>("longList");
        QTest::newRow("short list") << MemoSetup{}.longList;
        QTest::newRow("long list") << 0;
    }
    void markViewRemarksAfterEachPost() {
        QFETCH(int, longList);
        open(longList);
        search(QStringLiteral("综合"), QStringLiteral("a"));  // it's mine, [draft], padded
        QCOMPARE(titles(), (QStringList{"it's mine", "[draft]", "  padded  "}));
        w().ADOTable_bwl.moveTo(1);
        // The note no longer holds "a": saved, it leaves the list; the same row number shows.
        w().ADOTable_bwl.edit();
        w().ADOTable_bwl.setValue(kTitle, QStringLiteral("[dr]"));
        w().ADOTable_bwl.setValue(QStringLiteral("内容"), QStringLiteral("C:\\temp"));
        QTest::keyClick(w().DBEdit_ssnr, Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(titles(), (QStringList{"it's mine", "  padded  "}));
        QCOMPARE(w().ADOTable_bwl.recordNumber(), 2);
        // The marks follow the search box's current text, even before the search runs again.
        w().DBEdit_ssnr->setText(QStringLiteral("50%"));
        w().ADOTable_bwl.first();
        w().ADOTable_bwl.edit();
        w().ADOTable_bwl.setValue(QStringLiteral("内容"), QStringLiteral("x"));
        w().ADOTable_bwl.post();
        QCOMPARE(titles(), QStringList{"50% off"});
        QCOMPARE(w().ADOTable_bwl.recordNumber(), 1);
    }

    void movingANoteToAnotherGroupInTheMarkViewTakesItOut() {
        open();
        search(QStringLiteral("综合"), QStringLiteral("a"));
        w().ADOTable_bwl.moveTo(0);
        chooseEntry(w().DBLookupComboBox_zhdfz, QStringLiteral("工作"));
        QCOMPARE(titles(), (QStringList{"[draft]", "  padded  "}));
        QCOMPARE(m_file->scalar("SELECT 分组 FROM 备忘录 WHERE rowid=1").toInt(), 2);
    }

    void moveToSelectorNeverOffersAllGroups() {
        open();
        QStringList offered;
        for (int i = 0; i < w().DBLookupComboBox_zhdfz->count(); ++i)
            offered << w().DBLookupComboBox_zhdfz->itemText(i);
        QCOMPARE(offered, (QStringList{"默认", "工作"}));
    }

    void groupViewDecidesWhetherAddsWork() {
        open();
        const auto count = [&] { return m_file->scalar("SELECT count(*) FROM 备忘录").toInt(); };
        QTest::mouseClick(w().Button_zj, Qt::LeftButton);
        QCOMPARE(count(), 6);
        search(QStringLiteral("标题"), QStringLiteral("off"));  // a search: adding refused
        QVERIFY(!w().groupView());
        QTest::mouseClick(w().Button_zj, Qt::LeftButton);
        QCOMPARE(count(), 6);
        chooseEntry(w().DBLookupComboBox_fz, QStringLiteral("全部"));  // all groups: still refused
        QVERIFY(!w().groupView());
        QTest::mouseClick(w().Button_zj, Qt::LeftButton);
        QCOMPARE(count(), 6);
        chooseEntry(w().DBLookupComboBox_fz, QStringLiteral("工作"));
        QVERIFY(w().groupView());
        search(QStringLiteral("标题"), QString());  // an empty search is the plain group
        QVERIFY(w().groupView());
        QTest::mouseClick(w().Button_zj, Qt::LeftButton);
        QCOMPARE(count(), 7);
        chooseEntry(w().DBLookupComboBox_fz,
                    QStringLiteral("全部"));  // flag left as it was, but 全部
        QVERIFY(w().groupView());
        QTest::mouseClick(w().Button_zj, Qt::LeftButton);
        QCOMPARE(count(), 7);
    }

    void addPutsANewTitledNoteIntoEditing() {
        open();
        QTest::mouseClick(w().Button_zj, Qt::LeftButton);
        QCOMPARE(w().ADOTable_bwl.state(), Table::State::Edit);
        QCOMPARE(w().ADOTable_bwl.asString(kTitle), QStringLiteral("标题"));
        QCOMPARE(w().ADOTable_bwl.asInteger(QStringLiteral("分组")), 1);
        QCOMPARE(QApplication::focusWidget(), w().DBGrid_bg);
        QCOMPARE(w().DBGrid_bg->currentColumn(), 1);
        const qint64 rowid = m_file->scalar("SELECT max(rowid) FROM 备忘录").toLongLong();
        QCOMPARE(m_file->scalar("SELECT 日期 FROM 备忘录 WHERE rowid=?", {rowid}).toString(),
                 QDate::currentDate().toString("yyyy-MM-ddT00:00:00"));
        // Clicking into the editor stores the title typed meanwhile.
        typeText(w().DBGrid_bg, QStringLiteral("买菜"));
        QTest::mouseClick(w().DBMemo_nr->viewport(), Qt::LeftButton);
        QCOMPARE(m_file->scalar("SELECT 标题 FROM 备忘录 WHERE rowid=?", {rowid}).toString(),
                 QStringLiteral("买菜"));
    }

    // The second add takes the deleted note's key; searching and picking the group again
    // reopen the list, which shows every stored note once, each of them editable.
    void addDeleteAddShowsEachNoteOnce() {
        open();
        QTest::mouseClick(w().Button_zj, Qt::LeftButton);
        QTest::mouseClick(w().Button_shch, Qt::LeftButton);
        QTest::mouseClick(w().Button_zj, Qt::LeftButton);
        search(QStringLiteral("综合"), QStringLiteral("标题"));
        chooseEntry(w().DBLookupComboBox_fz, QStringLiteral("默认"));
        const QStringList stored = [&] {
            QStringList titles;
            for (const QVariant& title :
                 m_file->column("SELECT 标题 FROM 备忘录 WHERE 分组=1 ORDER BY rowid"))
                titles << title.toString();
            return titles;
        }();
        QCOMPARE(titles(), stored);
        QCOMPARE(stored.count(kTitle), 1);
        w().ADOTable_bwl.moveTo(stored.indexOf(kTitle));
        w().DBMemo_nr->setFocus();
        typeText(w().DBMemo_nr, QStringLiteral("新的"));
        QTest::keyClick(w().DBMemo_nr, Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(m_desktop->errors, QStringList{});
        QCOMPARE(m_file->scalar("SELECT 内容 FROM 备忘录 WHERE 标题=?", {kTitle}).toString(),
                 QStringLiteral("新的"));
    }

    // Clicks on a column title given while the first sort by title is made are carried out
    // after it, each in turn: two clicks give ascending, then descending.
    void twoClicksOnATitleDuringTheFirstSortSortBothWays() {
        open();
        std::atomic<bool> entered{false};
        std::atomic<bool> go{false};
        desktop::setLongWorkHook([&](const QString&) {
            entered = true;
            for (int i = 0; i < 60000 && !go; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
        QTimer during;
        connect(&during, &QTimer::timeout, this, [&] {
            if (!entered || go) return;
            clickTitle(w().DBGrid_bg, 1);
            go = true;
        });
        during.start(5);
        clickTitle(w().DBGrid_bg, 1);
        during.stop();
        desktop::setLongWorkHook(nullptr);
        QCOMPARE(w().ADOTable_bwl.sort(), QStringLiteral("标题 ASC"));
        QTRY_COMPARE(w().ADOTable_bwl.sort(), QStringLiteral("标题 DESC"));
        QCOMPARE(w().DBGrid_bg->columnTitle(1), QStringLiteral("标题 ▼"));
    }

    void addDaysAheadDatesTheNote_data() {
        QTest::addColumn<QString>("days");
        QTest::addColumn<int>("offset");
        QTest::newRow("0: today") << "0" << 0;
        QTest::newRow("-3: three days ago") << "-3" << -3;
        QTest::newRow("31") << "31" << 31;
        QTest::newRow("not a number: today") << "--" << 0;
    }
    void addDaysAheadDatesTheNote() {
        QFETCH(QString, days);
        QFETCH(int, offset);
        open();
        w().SpinEdit_day->setFocus();
        w().SpinEdit_day->findChild<QLineEdit*>()->selectAll();
        QTest::keyClicks(w().SpinEdit_day->findChild<QLineEdit*>(), days);
        QTest::mouseMove(m_window.get(), QPoint(1, 1));
        QTest::mouseMove(w().Label_day);
        QCOMPARE(w().Label_day->toolTip(), QStringLiteral("增加%1天后的记录").arg(offset));
        QTest::mouseClick(w().Label_day, Qt::LeftButton);
        QCOMPARE(m_file->scalar("SELECT 日期 FROM 备忘录 ORDER BY rowid DESC LIMIT 1").toString(),
                 QDate::currentDate().addDays(offset).toString("yyyy-MM-ddT00:00:00"));
    }

    // The day box keeps what was typed; a text that is not a number counts as 0 wherever it is
    // read, and a step goes on from that 0. Plain digits only, never group separators.
    void dayBoxNeverInventsAValue_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("then");  // keys after typing, one letter each
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("days");
        QTest::newRow("+ then Tab") << "+"
                                    << "T"
                                    << "+" << 0;
        QTest::newRow("- then Enter") << "-"
                                      << "E"
                                      << "-" << 0;
        QTest::newRow("1-2 then Tab") << "1-2"
                                      << "T"
                                      << "1-2" << 0;
        QTest::newRow("empty then Enter") << ""
                                          << "E"
                                          << "" << 0;
        QTest::newRow("+ then Tab, Up") << "+"
                                        << "TU"
                                        << "1" << 1;
        QTest::newRow("1-2 then Enter, Up") << "1-2"
                                            << "EU"
                                            << "1" << 1;
        QTest::newRow("- then Down") << "-"
                                     << "D"
                                     << "-1" << -1;
        QTest::newRow("1999 then Up, Enter") << "1999"
                                             << "UE"
                                             << "2000" << 2000;
        QTest::newRow("-1000 then Down, Tab") << "-1000"
                                              << "DT"
                                              << "-1001" << -1001;
        QTest::newRow("5 then PageUp, PageDown, wheel") << "5"
                                                        << "PNW"
                                                        << "5" << 5;
    }
    void dayBoxNeverInventsAValue() {
        QFETCH(QString, typed);
        QFETCH(QString, then);
        QFETCH(QString, shown);
        QFETCH(int, days);
        open();
        auto* text = w().SpinEdit_day->findChild<QLineEdit*>();
        w().SpinEdit_day->setFocus();
        text->selectAll();
        QTest::keyClick(text, Qt::Key_Delete);
        QTest::keyClicks(text, typed);
        for (const QChar key : then) {
            if (key == 'W') {
                w().SpinEdit_day->setFocus();
                turnWheel(w().SpinEdit_day, true);
                continue;
            }
            const Qt::Key code = key == 'T'   ? Qt::Key_Tab
                                 : key == 'E' ? Qt::Key_Return
                                 : key == 'U' ? Qt::Key_Up
                                 : key == 'D' ? Qt::Key_Down
                                 : key == 'P' ? Qt::Key_PageUp
                                              : Qt::Key_PageDown;
            w().SpinEdit_day->setFocus();
            QTest::keyClick(w().SpinEdit_day, code);
        }
        QCOMPARE(text->text(), shown);
        QCOMPARE(w().SpinEdit_day->textValue(), days);
        QTest::mouseMove(m_window.get(), QPoint(1, 1));
        QTest::mouseMove(w().Label_day);
        QCOMPARE(w().Label_day->toolTip(), QStringLiteral("增加%1天后的记录").arg(days));
        QTest::mouseClick(w().Label_day, Qt::LeftButton);
        QCOMPARE(m_file->scalar("SELECT 日期 FROM 备忘录 ORDER BY rowid DESC LIMIT 1").toString(),
                 QDate::currentDate().addDays(days).toString("yyyy-MM-ddT00:00:00"));
    }

    void dayLabelAddsOneNotePerClick_data() {
        QTest::addColumn<QString>("gesture");
        QTest::addColumn<int>("added");
        QTest::newRow("click") << "click" << 1;
        QTest::newRow("double click") << "double click" << 1;
        QTest::newRow("two slow clicks") << "two clicks" << 2;
        QTest::newRow("pressed inside, released outside") << "drag out" << 0;
        QTest::newRow("right click") << "right click" << 0;
    }
    void dayLabelAddsOneNotePerClick() {
        QFETCH(QString, gesture);
        QFETCH(int, added);
        open();
        const auto count = [&] { return m_file->scalar("SELECT count(*) FROM 备忘录").toInt(); };
        const int before = count();
        QLabel* label = w().Label_day;
        if (gesture == "click") {
            QTest::mouseClick(label, Qt::LeftButton);
        } else if (gesture == "double click") {
            doubleClick(label);
        } else if (gesture == "two clicks") {
            QTest::mouseClick(label, Qt::LeftButton);
            QTest::mouseClick(label, Qt::LeftButton);
        } else if (gesture == "drag out") {
            QTest::mousePress(label, Qt::LeftButton);
            QTest::mouseRelease(label, Qt::LeftButton, {}, QPoint(label->width() + 30, 2));
        } else {
            QTest::mouseClick(label, Qt::RightButton);
        }
        QCOMPARE(count(), before + added);
    }

    void twoQuickClicksOnATitleSortTwice() {
        open();
        QHeaderView* header = w().DBGrid_bg->horizontalHeader();
        const QPoint date(header->sectionViewportPosition(0) + header->sectionSize(0) / 2,
                          header->height() / 2);
        QStringList sorts;
        connect(w().DBGrid_bg, &BoundGrid::titleClicked, this,
                [&] { sorts << w().ADOTable_bwl.sort(); });
        doubleClick(header->viewport(), date);
        QCOMPARE(sorts, (QStringList{"日期 ASC", "日期 DESC"}));
        QCOMPARE(w().DBGrid_bg->columnTitle(0), QStringLiteral("日期 ▼"));
    }

    // A wheel turn or a page key over a closed selector of the window changes no note, no
    // group shown and no search field.
    void closedSelectorsIgnoreTheWheelAndPageKeys_data() {
        QTest::addColumn<QString>("selector");
        QTest::newRow("转到") << "转到";
        QTest::newRow("分组") << "分组";
        QTest::newRow("搜索") << "搜索";
    }
    void closedSelectorsIgnoreTheWheelAndPageKeys() {
        QFETCH(QString, selector);
        open();
        QComboBox* box = selector == "转到"   ? static_cast<QComboBox*>(w().DBLookupComboBox_zhdfz)
                         : selector == "分组" ? static_cast<QComboBox*>(w().DBLookupComboBox_fz)
                                              : static_cast<QComboBox*>(w().DBComboBox_sszd);
        // Each selector has an entry on at least one side of the one it shows.
        chooseEntry(w().DBComboBox_sszd, QStringLiteral("内容"));
        w().ADOTable_chshh.post();
        w().ADOTable_bwl.moveTo(1);
        const QString shown = box->currentText();
        const QStringList listed = titles();
        box->setFocus();
        for (const bool away : {true, false}) turnWheel(box, away);
        for (const Qt::Key key : {Qt::Key_Home, Qt::Key_End, Qt::Key_PageUp, Qt::Key_PageDown})
            QTest::keyClick(box, key);
        QCOMPARE(box->currentText(), shown);
        QCOMPARE(titles(), listed);
        QCOMPARE(w().ADOTable_bwl.recordNumber(), 2);
        QCOMPARE(w().ADOTable_bwl.state(), Table::State::Browse);
        QCOMPARE(w().ADOTable_chshh.state(), Table::State::Browse);
        QList<int> groups;
        for (const QVariant& group : m_file->column("SELECT 分组 FROM 备忘录 ORDER BY rowid"))
            groups << group.toInt();
        QCOMPARE(groups, (QList<int>{1, 1, 1, 1, 2}));
    }

    void downOnTheLastGroupLeavesASearch() {
        open();
        chooseEntry(w().DBLookupComboBox_fz, QStringLiteral("工作"));  // the last group
        search(QStringLiteral("标题"), QStringLiteral("zzz"));
        QCOMPARE(titles(), QStringList{});
        QVERIFY(!w().groupView());
        w().DBLookupComboBox_fz->setFocus();
        QTest::keyClick(w().DBLookupComboBox_fz, Qt::Key_Down);
        QCOMPARE(w().DBLookupComboBox_fz->currentText(), QStringLiteral("工作"));
        QCOMPARE(titles(), QStringList{"工作计划"});
        QVERIFY(w().groupView());
    }

    void enterPressesTheFocusedButton() {
        open();
        const auto count = [&] { return m_file->scalar("SELECT count(*) FROM 备忘录").toInt(); };
        w().Button_zj->setFocus();
        QTest::keyClick(w().Button_zj, Qt::Key_Return);
        QCOMPARE(count(), 6);
        w().Button_shch->setFocus();
        QTest::keyClick(w().Button_shch, Qt::Key_Enter, Qt::KeypadModifier);
        QCOMPARE(count(), 5);
    }

    void aBoundFieldMissingFromTheFileIsReportedAsTheWindowOpens() {
        // The settings table as it is, less its last field, 搜索内容.
        const QString kept = QStringLiteral(
            R"("Left", "Top", "W", "H", "day", "自动换行", "最前面", "Charset", "Color", "Height",
            "Name", "Size", "Pitch", "fsBold", "fsItalic", "fsUnderline", "fsStrikeout", "索引",
            "指针", "分组", "搜索字段")");
        m_file->execute(QStringLiteral("CREATE TABLE t AS SELECT %1 FROM 初始化").arg(kept));
        m_file->execute(QStringLiteral("DROP TABLE 初始化"));
        m_file->execute(QStringLiteral("ALTER TABLE t RENAME TO 初始化"));
        const QStringList report{QStringLiteral("Field '搜索内容' not found.")};
        open();
        QCOMPARE(m_desktop->errors, report);
        QVERIFY(w().DBEdit_ssnr->isReadOnly());
        w().DBEdit_ssnr->setFocus();
        typeText(w().DBEdit_ssnr, QStringLiteral("x"));
        w().DBMemo_nr->setFocus();
        QCOMPARE(m_desktop->errors, report);  // typing brings no second report
        QCOMPARE(w().ADOTable_chshh.state(), Table::State::Browse);
    }

    void deleteRemovesWithoutAskingAndIgnoresAnEmptyList() {
        open();
        QTest::mouseClick(w().Button_shch, Qt::LeftButton);
        QCOMPARE(m_file->scalar("SELECT count(*) FROM 备忘录 WHERE 分组=1").toInt(), 3);
        QVERIFY(m_desktop->questions.isEmpty());
        search(QStringLiteral("标题"), QStringLiteral("zzz"));
        QCOMPARE(w().ADOTable_bwl.recordCount(), 0);
        QTest::mouseClick(w().Button_shch, Qt::LeftButton);
        QVERIFY(m_desktop->errors.isEmpty());
        QCOMPARE(m_file->scalar("SELECT count(*) FROM 备忘录").toInt(), 4);
    }

    void ctrlSAndCtrlAWorkFromTheSearchBox() {
        open();
        typeTitle(QStringLiteral("改"));
        w().DBEdit_ssnr->setFocus();  // leaving the list stores the title
        QCOMPARE(m_file->scalar("SELECT 标题 FROM 备忘录 WHERE rowid=1").toString(),
                 QStringLiteral("改"));
        w().DBMemo_nr->setFocus();
        typeText(w().DBMemo_nr, QStringLiteral("新"));
        w().DBEdit_ssnr->setFocus();
        w().DBEdit_ssnr->setText(QStringLiteral("search text"));
        w().DBEdit_ssnr->setCursorPosition(0);
        QTest::keyClick(w().DBEdit_ssnr, Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(m_file->scalar("SELECT 内容 FROM 备忘录 WHERE rowid=1").toString(),
                 QStringLiteral("新plain"));
        QTest::keyClick(w().DBEdit_ssnr, Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(w().DBMemo_nr->textCursor().selectedText(), QStringLiteral("新plain"));
        QCOMPARE(w().DBEdit_ssnr->selectedText(), QString());  // the search box kept its text
        QCOMPARE(QApplication::focusWidget(), w().DBEdit_ssnr);
    }

    void doubleClickInTheEditorSelectsAll() {
        open();
        QTest::mouseDClick(w().DBMemo_nr->viewport(), Qt::LeftButton);
        QCOMPARE(w().DBMemo_nr->textCursor().selectedText(), QStringLiteral("plain"));
    }

    void pickingTheShownGroupKeepsThePositionUnlessASearchIsShown() {
        open();
        w().ADOTable_bwl.moveTo(2);
        chooseEntry(w().DBLookupComboBox_fz, QStringLiteral("默认"));
        QCOMPARE(w().ADOTable_bwl.recordNumber(), 3);
        search(QStringLiteral("标题"), QStringLiteral("a"));
        w().ADOTable_bwl.last();
        chooseEntry(w().DBLookupComboBox_fz, QStringLiteral("默认"));
        QCOMPARE(w().ADOTable_bwl.recordCount(), 4);
        QCOMPARE(w().ADOTable_bwl.recordNumber(), 1);
    }

    void aStoredSearchFieldOfNoItemIsRefusedOnce() {
        m_file->setSetting(QStringLiteral("搜索字段"), QStringLiteral("作者"));
        open();
        QCOMPARE(w().DBComboBox_sszd->currentIndex(), -1);
        w().DBEdit_ssnr->setFocus();
        typeText(w().DBEdit_ssnr, QStringLiteral("off"));
        QTest::keyClick(w().DBEdit_ssnr, Qt::Key_Return);
        QCOMPARE(m_desktop->errors, QStringList{"Field '' not found."});
        QCOMPARE(titles().size(), 4);
        QVERIFY(!w().groupView());
    }

    void hugeAndControlCharacterSearchTextsAreJustText_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("10,000 characters") << QString(10000, QLatin1Char('a'));
        QTest::newRow("control characters") << QStringLiteral("\u0001\t\u001b\u007f");
        QTest::newRow("a NUL character") << QString(QChar(0)) + QStringLiteral("x");
    }
    void hugeAndControlCharacterSearchTextsAreJustText() {
        QFETCH(QString, text);
        open();
        for (const QString& field : {QStringLiteral("标题"), QStringLiteral("综合")}) {
            chooseEntry(w().DBComboBox_sszd, field);
            w().DBEdit_ssnr->setText(text);
            w().DBEdit_ssnrClick();
            QCOMPARE(titles(), QStringList{});
        }
        QVERIFY(m_desktop->errors.isEmpty());
    }

    // A large note, the current one as the window opens, shows once made ready beside the
    // window; edited at both ends and saved, the file gives back exactly its text. A title of
    // millions of characters shows in the list only as far as a cell holds.
    void aLargeNoteOpenedEditedAndSavedGivesBackExactlyItsText_data() {
        QTest::addColumn<int>("lines");
        QTest::addColumn<int>("titleLength");
        QTest::newRow("30 MB of short lines") << 800000 << 0;
        QTest::newRow("a title of millions of characters") << 20000 << 3000000;
    }
    void aLargeNoteOpenedEditedAndSavedGivesBackExactlyItsText() {
        QFETCH(int, lines);
        QFETCH(int, titleLength);
        const QString body = largeBody(lines);
        const QString title = QStringLiteral("大笔记") + QString(titleLength, u'题');
        m_file->execute(QStringLiteral("DELETE FROM 备忘录"));
        const qint64 large = m_file->addNote(title, body, 1);
        m_file->addNote(QStringLiteral("小"), QStringLiteral("小的"), 1);
        open();
        QTRY_VERIFY_WITH_TIMEOUT(!w().DBMemo_nr->textPending(), 600000);
        QCOMPARE(w().ADOTable_bwl.recordNumber(), 1);
        QCOMPARE(w().DBMemo_nr->toPlainText().size(), body.size());
        QVERIFY(w().DBMemo_nr->toPlainText() == body);
        QVERIFY(!w().DBMemo_nr->isReadOnly());
        QCOMPARE(w().DBGrid_bg->tableModel()->index(0, 1).data().toString(),
                 title.left(TableModel::kShownCharacters));

        w().DBMemo_nr->setFocus();
        QTest::keyClick(w().DBMemo_nr, Qt::Key_End, Qt::ControlModifier);
        typeText(w().DBMemo_nr, QStringLiteral("尾巴"));
        QTest::keyClick(w().DBMemo_nr, Qt::Key_Home, Qt::ControlModifier);
        typeText(w().DBMemo_nr, QStringLiteral("头"));
        QTest::keyClick(w().DBMemo_nr, Qt::Key_S, Qt::ControlModifier);
        QVERIFY(!w().ADOTable_bwl.isEditing());
        // The text the editor shows is what was saved: it is not made ready again.
        QVERIFY(!w().DBMemo_nr->textPending());
        QVERIFY(!desktop::heldInput::holding());
        const QString edited = QStringLiteral("头") + body + QStringLiteral("尾巴");
        const QString stored =
            m_file->scalar("SELECT 内容 FROM 备忘录 WHERE rowid=?", {large}).toString();
        QCOMPARE(stored.size(), edited.size());
        QVERIFY(stored == edited);
        QVERIFY(m_file->scalar("SELECT 标题 FROM 备忘录 WHERE rowid=?", {large}).toString() ==
                title);
        QVERIFY(w().DBMemo_nr->toPlainText() == edited);
        QCOMPARE(m_desktop->errors, QStringList{});
    }

    // Keys and a save given while a large note is made ready wait, and are carried out on it
    // once it shows; meanwhile the progress display tells what the wait is for.
    void keysGivenWhileALargeNoteIsMadeReadyAreCarriedOutOnIt() {
        const QString body = largeBody(20000);
        m_file->execute(QStringLiteral("DELETE FROM 备忘录"));
        const qint64 large = m_file->addNote(QStringLiteral("大"), body, 1);
        const auto go = holdLongWork();
        open();
        QVERIFY(w().DBMemo_nr->textPending());
        w().DBMemo_nr->setFocus();
        typeText(w().DBMemo_nr, QStringLiteral("先写"));
        QTest::keyClick(w().DBMemo_nr, Qt::Key_S, Qt::ControlModifier);
        QTRY_VERIFY_WITH_TIMEOUT(w().findChild<desktop::ProgressDisplay*>() &&
                                     w().findChild<desktop::ProgressDisplay*>()->isVisible(),
                                 60000);
        QCOMPARE(w().findChild<desktop::ProgressDisplay*>()->text(),
                 QStringLiteral("正在读取笔记……"));
        QVERIFY(w().DBMemo_nr->toPlainText().isEmpty());
        QVERIFY(!w().ADOTable_bwl.isEditing());
        *go = true;
        // Timeouts for a loaded machine: the text is made in a fraction of a second.
        // The table may serve the text again once it is ready, which makes it ready again:
        // the end is when nothing is made and no input is held.
        QTRY_VERIFY_WITH_TIMEOUT(!w().DBMemo_nr->textPending() && !desktop::heldInput::holding() &&
                                     !w().ADOTable_bwl.isEditing(),
                                 120000);
        const QString edited = QStringLiteral("先写") + body;
        QVERIFY(m_file->scalar("SELECT 内容 FROM 备忘录 WHERE rowid=?", {large}).toString() ==
                edited);
        QVERIFY(w().DBMemo_nr->toPlainText() == edited);
        QVERIFY(!w().findChild<desktop::ProgressDisplay*>());
        QCOMPARE(m_desktop->errors, QStringList{});
    }

    // The current note changes while a large one is still made ready: by the user's click,
    // carried out once it shows, or by the program at once. The editor ends up showing the
    // current note's text, the keys typed go into it, and no other note is stored.
    void switchingNotesWhileALargeOneIsMadeReadyShowsTheRightNote_data() {
        QTest::addColumn<QString>("route");
        QTest::addColumn<int>("current");
        QTest::newRow("a click on a small note") << QStringLiteral("click") << 3;
        QTest::newRow("on to another large note") << QStringLiteral("large") << 2;
        QTest::newRow("past another large note to a small one") << QStringLiteral("small") << 3;
    }
    void switchingNotesWhileALargeOneIsMadeReadyShowsTheRightNote() {
        QFETCH(QString, route);
        QFETCH(int, current);
        const QStringList bodies{largeBody(20000), largeBody(25000, QStringLiteral("乙")),
                                 QStringLiteral("丙的正文")};
        m_file->execute(QStringLiteral("DELETE FROM 备忘录"));
        QList<qint64> notes;
        for (const QString& body : bodies)
            notes << m_file->addNote(QStringLiteral("笔记%1").arg(notes.size()), body, 1);
        const auto go = holdLongWork();
        open();
        QVERIFY(w().DBMemo_nr->textPending());
        w().DBMemo_nr->setFocus();
        if (route == QStringLiteral("click")) {
            QTableView* grid = w().DBGrid_bg;
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                              grid->visualRect(grid->model()->index(2, 1)).center());
            QTest::mouseClick(w().DBMemo_nr->viewport(), Qt::LeftButton, {}, QPoint(4, 4));
            QCOMPARE(w().ADOTable_bwl.recordNumber(), 1);  // not yet: the click waits
        } else {
            w().ADOTable_bwl.next();
            QTest::qWait(50);  // the next note's text is being made too
            if (route == QStringLiteral("small")) w().ADOTable_bwl.next();
        }
        typeText(w().DBMemo_nr, QStringLiteral("键"));
        QTest::keyClick(w().DBMemo_nr, Qt::Key_S, Qt::ControlModifier);
        *go = true;
        // Timeouts for a loaded machine: the text is made in a fraction of a second.
        // The table may serve the text again once it is ready, which makes it ready again:
        // the end is when nothing is made and no input is held.
        QTRY_VERIFY_WITH_TIMEOUT(!w().DBMemo_nr->textPending() && !desktop::heldInput::holding() &&
                                     !w().ADOTable_bwl.isEditing(),
                                 120000);

        QCOMPARE(w().ADOTable_bwl.recordNumber(), current);
        QStringList expected = bodies;
        expected[current - 1].prepend(QStringLiteral("键"));
        QVERIFY(w().DBMemo_nr->toPlainText() == expected[current - 1]);
        for (int i = 0; i < 3; ++i)
            QVERIFY2(
                m_file->scalar("SELECT 内容 FROM 备忘录 WHERE rowid=?", {notes[i]}).toString() ==
                    expected[i],
                qPrintable(QStringLiteral("note %1").arg(i + 1)));
        QCOMPARE(m_desktop->errors, QStringList{});
    }

    void captionKeepsTodaysDate() {
        open();
        w().setWindowTitle(QStringLiteral("old"));
        w().repaint();
        QCOMPARE(w().windowTitle(), windowCaption(QDate::currentDate()));
    }
};

QTEST_MAIN(tst_MainWindow)
#include "tst_MainWindow.moc"
