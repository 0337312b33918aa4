#include <QtTest>

#include <QHeaderView>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QPushButton>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "DataFixture.h"
#include "DuringLongWork.h"
#include "StoredRows.h"
#include "TestDesktop.h"
#include "UserActions.h"
#include "bound/BoundComboBox.h"
#include "bound/BoundGrid.h"
#include "bound/BoundLineEdit.h"
#include "bound/BoundMemo.h"
#include "desktop/HeldInput.h"
#include "desktop/LongWork.h"
#include "desktop/ProgressDisplay.h"
#include "memo/NoteListMenu.h"
#include "storage/DailyBackup.h"
#include "storage/DataFileCopy.h"
#include "storage/DataError.h"
#include "storage/DeferredReader.h"

using namespace std::chrono_literals;

namespace {

// The commands that make the user wait, each started as the user starts it.
enum class Wait {
    FirstSortByTitle,
    SortByDate,
    CombinedSearchInAGroup,
    BodySearchWaitingForTheBodies,
    SaveDuringTheBackupCopy,
    Compaction,
    Export,
    Import,
};

// What the user gives during the wait.
enum class Input {
    KeyInTheNoteEditor,
    KeyInAnOpenTitleCell,
    ClickOnTheOtherColumnTitle,
    Add,
    InputMethodCommit,
    CloseRequest,
    BackupFails,
};

// Input as the window system gives it: to the window, which passes it on to the widget that
// has the focus, or lies under the pointer, when it is carried out.
void clickAt(QWidget* widget, QPoint at = QPoint()) {
    QWidget* window = widget->window();
    const QPoint inWindow = widget->mapTo(window, at.isNull() ? widget->rect().center() : at);
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, inWindow);
}

void clickColumnTitle(BoundGrid* grid, int column) {
    QHeaderView* header = grid->horizontalHeader();
    clickAt(header->viewport(),
            QPoint(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                   header->height() / 2));
}

void pressKey(QWidget* widget, char key, Qt::KeyboardModifiers modifiers = {}) {
    QTest::keyClick(widget->window()->windowHandle(), key, modifiers);
}

void pressKey(QWidget* widget, Qt::Key key) {
    QTest::keyClick(widget->window()->windowHandle(), key);
}

// An input method's committed text goes to the object that has the focus as it arrives.
void commitText(const QString& text) {
    QObject* target = QGuiApplication::focusObject();
    if (!target) return;
    QInputMethodEvent event;
    event.setCommitString(text);
    QCoreApplication::sendEvent(target, &event);
}

// Carries out what is posted, held input included, until nothing is left.
void settle() {
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Shared with the working threads' hooks, which may outlive a test that fails.
struct Holds {
    std::atomic<bool> waitEntered{false};
    std::atomic<bool> waitHeld{false};
    std::atomic<bool> gate{false};
    std::atomic<bool> backupHeld{false};
    std::atomic<bool> backupGoes{false};
    std::atomic<bool> backupFails{false};
    std::atomic<bool> readerGoes{false};
};

void holdUntil(const std::atomic<bool>& flag) {
    for (int i = 0; i < 60000 && !flag; ++i) std::this_thread::sleep_for(1ms);
}

}  // namespace

Q_DECLARE_METATYPE(Wait)
Q_DECLARE_METATYPE(Input)

// Whatever the user gives while a command waits for work beside the window (a key, a click,
// an input method's text, a close request, a backup failing meanwhile), the end is the same as
// when the same input comes once the command is over: the stored notes, the list, its sort,
// the focus and an open cell editor's text. Waits both shorter and longer than the progress
// display's delay. A save while the day's backup copies the file enters no wait at all: the
// input given while the copy is held ends as it does once the copy is over.
class tst_Interleavings : public QObject {
    Q_OBJECT

    std::shared_ptr<Holds> m_holds;

    // One run: a notebook, its window, the input given during the wait or after the command.
    struct Run {
        std::unique_ptr<TestDesktop> desktop = std::make_unique<TestDesktop>();
        std::unique_ptr<DataFixture> file = std::make_unique<DataFixture>();
        std::unique_ptr<TForm_bwl> window;
        TForm_bwl& w() { return *window; }
    };

    static bool usesBackup(Wait wait, Input input) {
        return wait == Wait::SaveDuringTheBackupCopy || input == Input::BackupFails;
    }

    void prepare(Run& run, Wait wait, Input input) {
        DataFixture& f = *run.file;
        f.execute(QStringLiteral("INSERT INTO 分组 (fz, 分组) VALUES (2, '工作')"));
        f.addNote(QStringLiteral("周会"), QStringLiteral("议程: 预算"), 1, "2024-05-03T00:00:00");
        f.addNote(QStringLiteral("读书"), QStringLiteral("目录"), 1, "2024-05-01T00:00:00");
        f.addNote(QStringLiteral("安排"), QStringLiteral("预算已定"), 1, "2024-05-04T00:00:00");
        f.addNote(QStringLiteral("报告"), QStringLiteral("无"), 1, "2024-05-02T00:00:00");
        f.addNote(QStringLiteral("计划"), QStringLiteral("预算"), 2, "2024-04-30T00:00:00");
        const auto holds = m_holds;
        if (usesBackup(wait, input)) {
            // The copy stops at its first piece until the test lets it go on or fail.
            setBackupChunkHook([holds](qint64) {
                holds->backupHeld = true;
                for (int i = 0; i < 60000 && !holds->backupGoes && !holds->backupFails; ++i)
                    std::this_thread::sleep_for(1ms);
                if (holds->backupFails) throw DataError(QStringLiteral("磁盘已满"));
            });
        }
        if (wait == Wait::BodySearchWaitingForTheBodies)
            DeferredReader::setBatchHook([holds] { holdUntil(holds->readerGoes); });
        // What the command needs beforehand, stored before the window opens, as the window
        // restores it.
        if (wait == Wait::SortByDate)
            f.setSetting(QStringLiteral("索引"), QStringLiteral("标题 ASC"));
        if (wait == Wait::CombinedSearchInAGroup || wait == Wait::BodySearchWaitingForTheBodies) {
            f.setSetting(QStringLiteral("搜索字段"), wait == Wait::CombinedSearchInAGroup
                                                         ? QStringLiteral("综合")
                                                         : QStringLiteral("内容"));
            f.setSetting(QStringLiteral("搜索内容"), QStringLiteral("预算"));
        }
        MemoSetup setup = f.setup();
        setup.backupCount = usesBackup(wait, input) ? 10 : 0;
        run.window = std::make_unique<TForm_bwl>(setup);
        QVERIFY(run.w().isConnected());
        run.w().show();
        QVERIFY(QTest::qWaitForWindowExposed(run.window.get()));
        run.w().activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(run.window.get()));
        if (wait != Wait::BodySearchWaitingForTheBodies)
            QTRY_VERIFY(!run.w().ADOTable_bwl.deferredPending());

        // Where the user was before the command: typing a title into the list, or the note.
        run.w().ADOTable_bwl.moveTo(1);
        if (input == Input::KeyInAnOpenTitleCell) {
            run.w().DBGrid_bg->setFocus();
            run.w().DBGrid_bg->setCurrentColumn(1);
            typeText(run.w().DBGrid_bg, QStringLiteral("会"));
        } else {
            run.w().DBMemo_nr->setFocus();
            typeText(run.w().DBMemo_nr, QStringLiteral("改"));
        }
        if (wait == Wait::CombinedSearchInAGroup || wait == Wait::BodySearchWaitingForTheBodies)
            run.w().DBEdit_ssnr->setFocus();  // where Enter starts the search
        if (wait == Wait::Export) {
            run.desktop->folderAnswer = f.folder();
            run.desktop->confirmAnswer = true;
        }
        if (wait == Wait::Import) {
            const QString path = f.folder() + QStringLiteral("/导入.md");
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("---\ntitle: \"导入的\"\ndate: 2024-05-05\ngroup: \"默认\"\n---\n\n正文\n");
            run.desktop->filesAnswer = QStringList{path};
        }
        settle();
    }

    // Lets go what the command waits for beyond the wait itself.
    void release(Wait wait) {
        if (wait == Wait::SaveDuringTheBackupCopy) m_holds->backupGoes = true;
        if (wait == Wait::BodySearchWaitingForTheBodies) m_holds->readerGoes = true;
    }

    static void command(Run& run, Wait wait) {
        TForm_bwl& w = run.w();
        switch (wait) {
            case Wait::FirstSortByTitle:
                clickColumnTitle(w.DBGrid_bg, 1);
                break;
            case Wait::SortByDate:
                clickColumnTitle(w.DBGrid_bg, 0);
                break;
            case Wait::CombinedSearchInAGroup:
            case Wait::BodySearchWaitingForTheBodies:
                pressKey(w.DBEdit_ssnr, Qt::Key_Return);
                break;
            case Wait::SaveDuringTheBackupCopy:
                pressKey(&w, 's', Qt::ControlModifier);
                break;
            case Wait::Compaction:
                clickAt(w.Button_ys);
                break;
            case Wait::Export:
                w.findChild<NoteListMenu*>()->exportShownAction()->trigger();
                break;
            case Wait::Import:
                w.findChild<NoteListMenu*>()->importAction()->trigger();
                break;
        }
    }

    void give(Run& run, Wait wait, Input input) {
        TForm_bwl& w = run.w();
        switch (input) {
            case Input::KeyInTheNoteEditor:
                clickAt(w.DBMemo_nr, QPoint(4, 4));
                pressKey(&w, 'x');
                break;
            case Input::KeyInAnOpenTitleCell:
                pressKey(&w, 'y');
                break;
            case Input::ClickOnTheOtherColumnTitle:
                clickColumnTitle(w.DBGrid_bg, wait == Wait::FirstSortByTitle ? 0 : 1);
                break;
            case Input::Add:
                clickAt(w.Button_zj);
                break;
            case Input::InputMethodCommit:
                commitText(QStringLiteral("纪要"));
                break;
            case Input::CloseRequest:
                w.close();
                break;
            case Input::BackupFails:
                m_holds->backupFails = true;
                break;
        }
    }

    // Everything the user can see of the end, and everything stored.
    static QStringList endState(Run& run) {
        TForm_bwl& w = run.w();
        QStringList state;
        state << QStringLiteral("window shown: %1").arg(w.isVisible());
        state << QStringLiteral("sort: ") + w.ADOTable_bwl.sort();
        state << QStringLiteral("list: ") +
                     viewColumn(w.ADOTable_bwl, QStringLiteral("标题")).join(QStringLiteral(" | "));
        state << QStringLiteral("current row: %1, editing: %2")
                     .arg(w.ADOTable_bwl.recordNumber())
                     .arg(w.ADOTable_bwl.isEditing());
        state << QStringLiteral("note: ") + w.DBMemo_nr->toPlainText();
        state << QStringLiteral("search box: ") + w.DBEdit_ssnr->text();
        QWidget* focus = QApplication::focusWidget();
        QString focused = QStringLiteral("nothing");
        if (focus && w.DBGrid_bg->isAncestorOf(focus) && qobject_cast<QLineEdit*>(focus))
            focused =
                QStringLiteral("a title cell holding ") + static_cast<QLineEdit*>(focus)->text();
        else if (focus)
            focused = focus->accessibleName().isEmpty() ? focus->metaObject()->className()
                                                        : focus->accessibleName();
        state << QStringLiteral("focus: ") + focused;
        const QString folder = run.file->folder();
        state << QStringLiteral("boxes opened inside a wait: %1").arg(run.desktop->insideAWait);
        for (const QString& error : run.desktop->errors)
            state << QStringLiteral("error box: ") + error;
        for (const TestDesktop::Message& message : run.desktop->messages)
            state << QStringLiteral("message: ") +
                         QString(message.text).replace(folder, QStringLiteral("<folder>"));
        const auto tables = readAllTables(run.file->dataPath(), DataFixture::key());
        for (const QString& table : {QStringLiteral("备忘录"), QStringLiteral("初始化")})
            for (const StoredRow& row : tables.value(table))
                state << table + QStringLiteral(": ") + row.join(QStringLiteral(" | "));
        return state;
    }

    // The command, then the input once it is over.
    void withoutAWait(Wait wait, Input input, QStringList& state) {
        Run run;
        prepare(run, wait, input);
        if (input == Input::BackupFails) {
            give(run, wait, input);
            QTRY_VERIFY_WITH_TIMEOUT(run.w().dailyBackup()->isFinished(), 30000);
        }
        release(wait);
        if (wait == Wait::SaveDuringTheBackupCopy)
            QTRY_VERIFY_WITH_TIMEOUT(run.w().dailyBackup()->isFinished(), 30000);
        if (wait == Wait::BodySearchWaitingForTheBodies)
            QTRY_VERIFY_WITH_TIMEOUT(!run.w().ADOTable_bwl.deferredPending(), 30000);
        command(run, wait);
        settle();
        if (input != Input::BackupFails) give(run, wait, input);
        settle();
        if (run.w().dailyBackup())
            QTRY_VERIFY_WITH_TIMEOUT(run.w().dailyBackup()->isFinished(), 30000);
        settle();
        state = endState(run);
    }

    // A save while the day's backup copies the file waits for nothing: no wait is entered, and
    // the input given while the copy is still held part-way is carried out at once, not held.
    void duringTheCopy(Wait wait, Input input, QStringList& state) {
        Run run;
        prepare(run, wait, input);
        QTRY_VERIFY(m_holds->backupHeld);
        std::atomic<int> waits{0};
        desktop::setLongWorkHook([&waits](const QString&) { ++waits; });
        command(run, wait);
        desktop::setLongWorkHook(nullptr);
        QCOMPARE(waits.load(), 0);
        QVERIFY(!desktop::heldInput::waiting());
        give(run, wait, input);  // which may have a wait of its own, as a first sort has
        QVERIFY(!desktop::heldInput::waiting());
        if (input != Input::BackupFails) QVERIFY(!run.w().dailyBackup()->isFinished());
        release(wait);
        settle();
        QTRY_VERIFY_WITH_TIMEOUT(run.w().dailyBackup()->isFinished(), 30000);
        settle();
        state = endState(run);
    }

    // The input given during the command's first wait, held there until it is in.
    void duringTheWait(Wait wait, Input input, bool longerThanTheDelay, QStringList& state) {
        Run run;
        prepare(run, wait, input);
        const auto holds = m_holds;
        desktop::setLongWorkHook([holds](const QString&) {
            if (holds->waitHeld.exchange(true)) return;  // the first wait only
            holds->waitEntered = true;
            holdUntil(holds->gate);
        });
        bool given = false;
        QTimer during;
        connect(&during, &QTimer::timeout, this, [&] {
            if (!m_holds->waitEntered || m_holds->gate) return;
            if (longerThanTheDelay) {
                const auto* display = run.w().findChild<desktop::ProgressDisplay*>();
                if (!display || !display->isVisible()) return;
            }
            if (!given) {
                give(run, wait, input);
                given = true;
            }
            // A backup that fails has told so before the wait ends.
            if (input == Input::BackupFails && !run.w().dailyBackup()->isFinished()) return;
            release(wait);
            m_holds->gate = true;
        });
        during.start(5);
        command(run, wait);
        during.stop();
        desktop::setLongWorkHook(nullptr);
        QVERIFY2(given, "the command did not wait");
        settle();
        if (run.w().dailyBackup())
            QTRY_VERIFY_WITH_TIMEOUT(run.w().dailyBackup()->isFinished(), 30000);
        settle();
        state = endState(run);
    }

private slots:
    void init() { m_holds = std::make_shared<Holds>(); }
    void cleanup() {
        desktop::setLongWorkHook(nullptr);
        setBackupChunkHook(nullptr);
        DeferredReader::setBatchHook(nullptr);
        // Whatever a failed run left holding goes on, so that no thread waits for a minute.
        m_holds->gate = m_holds->backupGoes = m_holds->readerGoes = true;
    }

    void theInputGivenDuringAWaitEndsAsWithoutTheWait_data() {
        QTest::addColumn<Wait>("wait");
        QTest::addColumn<Input>("input");
        QTest::addColumn<bool>("longerThanTheDelay");
        const std::pair<Wait, const char*> waits[] = {
            {Wait::FirstSortByTitle, "first sort by title"},
            {Wait::SortByDate, "sort by date"},
            {Wait::CombinedSearchInAGroup, "combined search in a group"},
            {Wait::BodySearchWaitingForTheBodies, "body search waiting for the bodies"},
            {Wait::SaveDuringTheBackupCopy, "save during the backup copy"},
            {Wait::Compaction, "compaction"},
            {Wait::Export, "export"},
            {Wait::Import, "import"},
        };
        const std::pair<Input, const char*> inputs[] = {
            {Input::KeyInTheNoteEditor, "a key in the note editor"},
            {Input::KeyInAnOpenTitleCell, "a key in an open title cell"},
            {Input::ClickOnTheOtherColumnTitle, "a click on the other column title"},
            {Input::Add, "add"},
            {Input::InputMethodCommit, "an input method's commit"},
            {Input::CloseRequest, "a close request"},
            {Input::BackupFails, "the backup failing"},
        };
        for (const auto& [wait, waitName] : waits)
            for (const auto& [input, inputName] : inputs) {
                if (wait == Wait::SaveDuringTheBackupCopy) {  // no wait, no length
                    QTest::addRow("%s, %s, not waiting", waitName, inputName)
                        << wait << input << false;
                    continue;
                }
                for (const bool longer : {false, true})
                    QTest::addRow("%s, %s, %s", waitName, inputName,
                                  longer ? "longer than the delay" : "shorter")
                        << wait << input << longer;
            }
    }
    void theInputGivenDuringAWaitEndsAsWithoutTheWait() {
        QFETCH(Wait, wait);
        QFETCH(Input, input);
        QFETCH(bool, longerThanTheDelay);
        QStringList expected;
        withoutAWait(wait, input, expected);
        if (QTest::currentTestFailed()) return;
        cleanup();
        init();
        QStringList held;
        if (wait == Wait::SaveDuringTheBackupCopy)
            duringTheCopy(wait, input, held);
        else
            duringTheWait(wait, input, longerThanTheDelay, held);
        if (QTest::currentTestFailed()) return;
        QCOMPARE(held, expected);
    }

    // A user who does not wait while long work shows its progress types into the note and
    // closes the window: the key is carried out once the work is over, and the window closes
    // only after it, storing the note as it closes.
    void aKeyAndACloseGivenDuringLongWorkComeAfterIt_data() {
        QTest::addColumn<Wait>("wait");
        QTest::addColumn<QString>("shown");
        QTest::newRow("sort") << Wait::FirstSortByTitle << QStringLiteral("正在排序……");
        QTest::newRow("search") << Wait::CombinedSearchInAGroup << QStringLiteral("正在搜索……");
        QTest::newRow("compaction") << Wait::Compaction << QStringLiteral("正在压缩数据文件……");
        QTest::newRow("export") << Wait::Export << QStringLiteral("正在导出记录……");
        QTest::newRow("import") << Wait::Import << QStringLiteral("正在导入记录……");
    }
    void aKeyAndACloseGivenDuringLongWorkComeAfterIt() {
        QFETCH(Wait, wait);
        QFETCH(QString, shown);
        Run run;
        prepare(run, wait, Input::KeyInTheNoteEditor);
        const auto holds = m_holds;
        desktop::setLongWorkHook([holds](const QString&) {
            if (holds->waitHeld.exchange(true)) return;  // the first wait only
            holdUntil(holds->gate);
        });
        const DuringLongWork during = closeDuringLongWork(
            run.w(), [&] { command(run, wait); },
            [&] { give(run, wait, Input::KeyInTheNoteEditor); },
            [&] {
                release(wait);
                m_holds->gate = true;
            });
        desktop::setLongWorkHook(nullptr);

        QVERIFY2(during.given, "the progress display did not show");
        QCOMPARE(during.shown, shown);
        QVERIFY(!during.closedAtOnce);
        settle();
        QTRY_VERIFY(!run.w().isVisible());
        QCOMPARE(run.desktop->errors, QStringList());
        QCOMPARE(run.desktop->insideAWait, 0);
        QCOMPARE(
            run.file->scalar(QStringLiteral("SELECT count(*) FROM 备忘录 WHERE 内容 LIKE '%x%'"))
                .toInt(),
            1);
    }
};

QTEST_MAIN(tst_Interleavings)
#include "tst_Interleavings.moc"
