/*
 * Drives the five bound controls in one small window with keys, clicks and wheel turns, and checks
 * how they keep in step with their tables. Notes feed the grid and the memo; the settings row
 * feeds the lookup selector, the drop-down list and the search box; the groups table supplies the
 * selector's entries. Input puts a table into Edit or Insert, a text control hands in its text
 * when it loses the focus or the row is posted, and posting writes to the file. The tests look at
 * these stages separately: the widget, the table's current row, and the file through stored() or
 * scalar(). init() builds the whole arrangement anew for each test and cleanup() takes it down in
 * dependency order.
 */
#include <QtTest>

#include <QAbstractItemModelTester>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextDocumentLayout>
#include <QTextBlock>

#include <atomic>
#include <chrono>
#include <thread>

#include "DataFixture.h"
#include "TestDesktop.h"
#include "UserActions.h"
#include "bound/BoundComboBox.h"
#include "bound/BoundGrid.h"
#include "bound/BoundLineEdit.h"
#include "bound/BoundLookupCombo.h"
#include "bound/BoundMemo.h"
#include "desktop/LongWork.h"
#include "storage/Connection.h"
#include "storage/Table.h"

namespace {

const QString kTitle = QStringLiteral("标题");
const QString kBody = QStringLiteral("内容");

}  // namespace

// The bound controls, driven through real clicks and keys on a small window.
class tst_BoundControls : public QObject {
    Q_OBJECT

    std::unique_ptr<TestDesktop> m_desktop;
    std::unique_ptr<DataFixture> m_file;
    std::unique_ptr<Connection> m_connection;
    std::unique_ptr<Table> m_notes;
    std::unique_ptr<Table> m_settings;
    std::unique_ptr<Table> m_groups;
    std::unique_ptr<QWidget> m_window;
    // The widgets from here to m_elsewhere are children of m_window, which deletes them; init()
    // points these at new ones for each test.
    BoundGrid* m_grid = nullptr;
    BoundMemo* m_memo = nullptr;
    BoundLookupCombo* m_group = nullptr;
    BoundComboBox* m_field = nullptr;
    BoundLineEdit* m_search = nullptr;
    // A plain edit bound to nothing. Giving it the focus makes a bound control lose its own within
    // the same window.
    QLineEdit* m_elsewhere = nullptr;
    // Watches the grid's model, so it has to be released before the grid is.
    std::unique_ptr<QAbstractItemModelTester> m_modelTester;

    // Reads what the file holds, not the table's row in memory, so an edit that is not posted does
    // not show here.
    QString stored(const QString& sql) const { return m_file->scalar(sql).toString(); }

    // In coordinates of the header's viewport. A column that starts at 80 and is 150 wide gives x
    // = 80 + 75 = 155.
    QPoint titleCenter(int column) const {
        QHeaderView* header = m_grid->horizontalHeader();
        return QPoint(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                      header->height() / 2);
    }

private slots:
    void init() {
        m_desktop = std::make_unique<TestDesktop>();
        m_file = std::make_unique<DataFixture>();
        // The tests count on two notes, with 一 in the first row and 二 in the second, and on a
        // further group with key 5.
        m_file->addNote(QStringLiteral("一"), QStringLiteral("甲"), 1);
        m_file->addNote(QStringLiteral("二"), QStringLiteral("乙"), 1);
        m_file->execute(QStringLiteral("INSERT INTO 分组 (fz, 分组) VALUES (5, '工作')"));
        m_connection = m_file->connect();
        m_notes = std::make_unique<Table>(*m_connection, QStringLiteral("备忘录"));
        m_settings = std::make_unique<Table>(*m_connection, QStringLiteral("初始化"));
        m_groups = std::make_unique<Table>(*m_connection, QStringLiteral("分组"));
        // Opened before the controls are bound, so each control finds its field and shows its
        // value at once.
        for (Table* t : {m_notes.get(), m_settings.get(), m_groups.get()}) t->open();

        m_window = std::make_unique<QWidget>();
        m_window->resize(700, 400);
        m_grid = new BoundGrid(m_window.get());
        m_grid->setGeometry(0, 30, 300, 300);
        // Column 0 is the date and column 1 the title; the column numbers in the tests below mean
        // these.
        m_grid->bind(m_notes.get(),
                     {{QStringLiteral("日期"), QStringLiteral("日期"), 80}, {kTitle, kTitle, 150}});
        // Every change the cursor reports must keep the model consistent for Qt's views.
        m_modelTester = std::make_unique<QAbstractItemModelTester>(
            m_grid->tableModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        m_memo = new BoundMemo(m_window.get());
        m_memo->setGeometry(310, 30, 300, 300);
        m_memo->bind(m_notes.get(), kBody);
        m_group = new BoundLookupCombo(m_window.get());
        m_group->setGeometry(0, 0, 100, 24);
        // The settings row stores a key, which is looked up in fz of the groups table and shown as
        // that row's 分组: 1 shows 默认 and 5 shows 工作.
        m_group->bind(m_settings.get(), QStringLiteral("分组"), m_groups.get(),
                      QStringLiteral("fz"), QStringLiteral("分组"));
        m_field = new BoundComboBox(m_window.get());
        m_field->setGeometry(110, 0, 80, 24);
        m_field->bind(m_settings.get(), QStringLiteral("搜索字段"), {"标题", "内容", "综合"});
        m_search = new BoundLineEdit(m_window.get());
        m_search->setGeometry(200, 0, 100, 24);
        m_search->bind(m_settings.get(), QStringLiteral("搜索内容"));
        m_elsewhere = new QLineEdit(m_window.get());
        m_elsewhere->setGeometry(310, 0, 100, 24);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        // Keyboard focus counts only in the active window; without this setFocus() would not make
        // a control the application's focus widget.
        m_window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    }
    // Users go before what they use: the tester before the grid's model, the controls before their
    // tables, the tables before the connection, the connection before the file. The desktop goes
    // last, so a report made while the rest is destroyed still reaches it.
    void cleanup() {
        m_modelTester.reset();
        m_window.reset();
        m_notes.reset();
        m_settings.reset();
        m_groups.reset();
        m_connection.reset();
        m_file.reset();
        m_desktop.reset();
    }

    void gridFollowsTheTableAndTheTableFollowsTheGrid() {
        m_grid->setFocus();
        QTest::keyClick(m_grid, Qt::Key_Down);
        // recordNumber() counts from 1, so the second note is 2. position(), used further down,
        // counts from 0.
        QCOMPARE(m_notes->recordNumber(), 2);
        QCOMPARE(m_memo->toPlainText(), QStringLiteral("乙"));
        m_notes->first();
        QCOMPARE(m_grid->currentIndex().row(), 0);
        QCOMPARE(m_grid->tableModel()->headerData(0, Qt::Vertical, Qt::DisplayRole).toString(),
                 QStringLiteral("▶"));
    }

    void typingInACellEditsTheRowAndLeavingTheGridKeepsTheText() {
        m_grid->setFocus();
        m_grid->setCurrentColumn(1);
        typeText(m_grid, QStringLiteral("新题"));
        QCOMPARE(m_notes->state(), Table::State::Edit);
        QCOMPARE(m_grid->tableModel()->headerData(0, Qt::Vertical, Qt::DisplayRole).toString(),
                 QStringLiteral("I"));
        m_elsewhere->setFocus();  // the editor hands in its text; the row is not posted yet
        QCOMPARE(m_notes->asString(kTitle), QStringLiteral("新题"));
        QCOMPARE(stored("SELECT 标题 FROM 备忘录 WHERE rowid=1"), QStringLiteral("一"));
        // Moving to another row posts the edited one, and now the file has the new title.
        m_notes->next();
        QCOMPARE(stored("SELECT 标题 FROM 备忘录 WHERE rowid=1"), QStringLiteral("新题"));
    }

    void insertKeyBeginsARowBeforeTheCurrentOne() {
        m_notes->last();
        m_grid->setFocus();
        QTest::keyClick(m_grid, Qt::Key_Insert);
        QCOMPARE(m_notes->state(), Table::State::Insert);
        // The new row takes place 1, where the last of the two notes was, and pushes that note to
        // place 2.
        QCOMPARE(m_notes->position(), 1);
        QCOMPARE(m_grid->tableModel()->rowCount(), 3);
        QCOMPARE(m_grid->tableModel()->headerData(1, Qt::Vertical, Qt::DisplayRole).toString(),
                 QStringLiteral("*"));
    }

    void downOnTheLastRowAppendsOneUntouchedRowOnly() {
        m_grid->setFocus();
        QTest::keyClick(m_grid, Qt::Key_Down);
        // The first Down goes to the second note, the last one; this one finds no row below and
        // appends at place 2.
        QTest::keyClick(m_grid, Qt::Key_Down);
        QCOMPARE(m_notes->state(), Table::State::Insert);
        QCOMPARE(m_notes->position(), 2);
        QTest::keyClick(m_grid, Qt::Key_Down);  // an untouched new row is not followed by another
        QCOMPARE(m_grid->tableModel()->rowCount(), 3);
    }

    void leavingTheGridDropsAnUntouchedNewRowAndKeepsATypedOne() {
        m_grid->setFocus();
        QTest::keyClick(m_grid, Qt::Key_Insert);
        m_elsewhere->setFocus();
        // Nothing was typed into the new row, so leaving cancels it and the count falls from 3
        // back to 2.
        QCOMPARE(m_notes->state(), Table::State::Browse);
        QCOMPARE(m_grid->tableModel()->rowCount(), 2);

        m_grid->setFocus();
        QTest::keyClick(m_grid, Qt::Key_Insert);
        m_grid->setCurrentColumn(1);
        typeText(m_grid, QStringLiteral("留"));
        m_elsewhere->setFocus();
        // A typed row is kept but not posted: the text is in the table and the table still in
        // Insert.
        QCOMPARE(m_notes->state(), Table::State::Insert);
        QCOMPARE(m_notes->asString(kTitle), QStringLiteral("留"));
    }

    void focusGoingToAMessageBoxDoesNotLeaveTheGrid() {
        int exits = 0;
        connect(m_grid, &BoundGrid::exited, this, [&] { ++exits; });
        m_grid->setFocus();
        QTest::keyClick(m_grid, Qt::Key_Insert);
        // Another top-level window takes the focus as a message box would. The grid is left by the
        // whole window becoming inactive, not by the user going to another control.
        QWidget other;
        other.show();
        other.activateWindow();
        // Without waiting for the change of window, the checks below would pass before the focus
        // had moved at all.
        QVERIFY(QTest::qWaitForWindowActive(&other));
        QCOMPARE(exits, 0);
        QCOMPARE(m_notes->state(), Table::State::Insert);
    }

    // A grid that has the focus gives it up as it is destroyed, when it is a grid no longer
    // (a closing program destroys its window so): it must not handle that move.
    void aGridDestroyedWithTheFocusIsLeftAlone() {
        int exits = 0;
        connect(m_grid, &BoundGrid::exited, this, [&] { ++exits; });
        m_grid->setFocus();
        QCOMPARE(QApplication::focusWidget(), m_grid);
        // The tester refers to the grid's model and must not outlive it.
        m_modelTester.reset();
        delete m_grid;
        m_grid = nullptr;
        QCOMPARE(exits, 0);
        // The grid does not own its table; destroying it leaves the table open.
        QVERIFY(m_notes->isOpen());
    }

    void ctrlDeleteAsksFirst_data() {
        QTest::addColumn<bool>("answer");
        QTest::addColumn<int>("remaining");
        QTest::newRow("OK deletes") << true << 1;
        QTest::newRow("Cancel keeps") << false << 2;
    }
    void ctrlDeleteAsksFirst() {
        QFETCH(bool, answer);
        QFETCH(int, remaining);
        // The answer is set before the key, because the question is asked and answered while the
        // key is handled.
        m_desktop->confirmAnswer = answer;
        m_grid->setFocus();
        QTest::keyClick(m_grid, Qt::Key_Delete, Qt::ControlModifier);
        // The question comes in both rows; the answer decides only whether the record goes.
        QCOMPARE(m_desktop->questions, QStringList{"Delete record?"});
        // Counted in the file: a confirmed deletion takes effect there without a further post.
        QCOMPARE(m_file->scalar("SELECT count(*) FROM 备忘录").toInt(), remaining);
    }

    void titleClickReportsTheReleaseColumnAfterThePressColumnBecameCurrent() {
        QList<int> clicks;
        connect(m_grid, &BoundGrid::titleClicked, this, [&](int column) { clicks << column; });
        QWidget* titles = m_grid->horizontalHeader()->viewport();
        // Pressing makes the title's column current, and the release decides which column is
        // reported: down on 1 and up on 0 reports 0 while column 1 stays current.
        QTest::mousePress(titles, Qt::LeftButton, {}, titleCenter(1));
        QCOMPARE(m_grid->currentColumn(), 1);
        QTest::mouseRelease(titles, Qt::LeftButton, {}, titleCenter(0));
        QCOMPARE(clicks, QList<int>{0});
        QCOMPARE(m_grid->currentColumn(), 1);

        // Down on a cell of the title column, up over the date title: still a title click.
        QWidget* cells = m_grid->viewport();
        const QPoint cell = m_grid->visualRect(m_grid->tableModel()->index(0, 1)).center();
        QTest::mousePress(cells, Qt::LeftButton, {}, cell);
        // The widget that received the press also gets the release, wherever the pointer is by
        // then. The point over the title is therefore expressed in the cells' coordinates, through
        // global ones.
        QTest::mouseRelease(cells, Qt::LeftButton, {},
                            cells->mapFromGlobal(titles->mapToGlobal(titleCenter(0))));
        QCOMPARE(clicks, (QList<int>{0, 0}));
        // Down on a title, up over a cell: no click.
        QTest::mousePress(titles, Qt::LeftButton, {}, titleCenter(0));
        // Still the header's event, but y = 200 lies far below the titles, so the count stays at
        // 2.
        QTest::mouseRelease(titles, Qt::LeftButton, {}, QPoint(titleCenter(0).x(), 200));
        QCOMPARE(clicks.size(), 2);
    }

    void typingInTheEditorEditsTheRowAndPostingStoresIt() {
        m_memo->setFocus();
        // Puts the cursor behind 甲, so typing 丙 gives 甲丙.
        QTest::keyClick(m_memo, Qt::Key_End);
        typeText(m_memo, QStringLiteral("丙"));
        QCOMPARE(m_notes->state(), Table::State::Edit);
        QCOMPARE(m_notes->asString(kBody), QStringLiteral("甲"));  // not handed in yet
        m_notes->post();  // the post asks the editor for its text first
        QCOMPARE(stored("SELECT 内容 FROM 备忘录 WHERE rowid=1"), QStringLiteral("甲丙"));
        QCOMPARE(m_memo->toPlainText(), QStringLiteral("甲丙"));
    }

    void editorHandsInItsTextWhenItLosesTheFocus() {
        m_memo->setFocus();
        typeText(m_memo, QStringLiteral("x"));
        m_elsewhere->setFocus();
        // The cursor was still at the start, so the x stands before 甲. The table has the text now,
        // while the file gets it with the move below.
        QCOMPARE(m_notes->asString(kBody), QStringLiteral("x甲"));
        m_notes->next();
        QCOMPARE(stored("SELECT 内容 FROM 备忘录 WHERE rowid=1"), QStringLiteral("x甲"));
        QCOMPARE(m_memo->toPlainText(), QStringLiteral("乙"));
    }

    void typingIntoAnEmptyViewBeginsARow() {
        // No note is in group 7, so the memo has no row to edit and typing has to begin one.
        m_notes->setFilter(Filter::where(Filter::equals(QStringLiteral("分组"), 7)));
        m_memo->setFocus();
        typeText(m_memo, QStringLiteral("新"));
        QCOMPARE(m_notes->state(), Table::State::Insert);
        m_notes->post();
        QCOMPARE(m_file->scalar("SELECT count(*) FROM 备忘录 WHERE 内容='新'").toInt(), 1);
    }

    void lookupShowsTheNameOfTheKeyAndMovesTheListTable() {
        QCOMPARE(m_group->currentText(), QStringLiteral("默认"));
        QCOMPARE(m_groups->asInteger(QStringLiteral("fz")), 1);
        m_settings->edit();
        m_settings->setValue(QStringLiteral("分组"), 5);
        QCOMPARE(m_group->currentText(), QStringLiteral("工作"));
        QCOMPARE(m_groups->asInteger(QStringLiteral("fz")), 5);
        // A key without a group blanks the selector but leaves the groups table where it was, on
        // key 5; it does not go to another row.
        m_settings->setValue(QStringLiteral("分组"), 42);  // no such group: blank
        QCOMPARE(m_group->currentText(), QString());
        QCOMPARE(m_groups->asInteger(QStringLiteral("fz")), 5);
    }

    void choosingAGroupWritesItsKeyThenClicks_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("expectedKey");
        // The groups are in the order 0, 1, 5 and the settings row starts on 1, so Down leads to 5
        // and Up to 0.
        QTest::newRow("down steps to the next group") << int(Qt::Key_Down) << 5;
        QTest::newRow("up steps to the previous group") << int(Qt::Key_Up) << 0;
    }
    void choosingAGroupWritesItsKeyThenClicks() {
        QFETCH(int, key);
        QFETCH(int, expectedKey);
        QList<qint64> keysAtClick;
        // Reads the groups table at the moment of the signal, which shows what a receiver of the
        // click would find.
        connect(m_group, &BoundLookupCombo::clicked, this,
                [&] { keysAtClick << m_groups->asInteger(QStringLiteral("fz")); });
        m_group->setFocus();
        QTest::keyClick(m_group, Qt::Key(key));
        QCOMPARE(m_settings->state(), Table::State::Edit);
        QCOMPARE(m_settings->asInteger(QStringLiteral("分组")), expectedKey);
        QCOMPARE(keysAtClick, QList<qint64>{expectedKey});  // the list table already moved
        QCOMPARE(m_file->scalar("SELECT 分组 FROM 初始化").toInt(),
                 1);  // stored with the next post
        m_settings->post();
        QCOMPARE(m_file->scalar("SELECT 分组 FROM 初始化").toInt(), expectedKey);
    }

    void lookupStepsStopAtTheEndsAndStillChoose_data() {
        QTest::addColumn<int>("shown");  // the key the settings row holds first
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("expectedKey");
        // At either end the step has nowhere to go, yet it still writes the key and clicks. A
        // blank selector goes to the first group, key 0, with both keys.
        QTest::newRow("up on the first group") << 0 << int(Qt::Key_Up) << 0;
        QTest::newRow("down on the last group") << 5 << int(Qt::Key_Down) << 5;
        QTest::newRow("up on a blank selector") << 42 << int(Qt::Key_Up) << 0;
        QTest::newRow("down on a blank selector") << 42 << int(Qt::Key_Down) << 0;
    }
    void lookupStepsStopAtTheEndsAndStillChoose() {
        QFETCH(int, shown);
        QFETCH(int, key);
        QFETCH(int, expectedKey);
        m_settings->edit();
        m_settings->setValue(QStringLiteral("分组"), shown);
        // Posted so that the table is back in Browse; the Edit state checked below then comes from
        // the key alone.
        m_settings->post();
        QList<qint64> keysAtClick;
        connect(m_group, &BoundLookupCombo::clicked, this,
                [&] { keysAtClick << m_groups->asInteger(QStringLiteral("fz")); });
        m_group->setFocus();

        QTest::keyClick(m_group, Qt::Key(key));

        QCOMPARE(m_settings->state(), Table::State::Edit);
        QCOMPARE(m_settings->asInteger(QStringLiteral("分组")), expectedKey);
        QCOMPARE(keysAtClick, QList<qint64>{expectedKey});
    }

    // While the list is closed, the wheel and the page keys must not choose: a selector that
    // changed under a passing wheel would move or refilter notes unasked.
    void closedSelectorsChooseNothingByWheelOrPageKeys_data() {
        QTest::addColumn<bool>("lookup");
        QTest::addColumn<QString>("input");
        // Two selectors with six inputs each give twelve rows, named for instance "lookup, Home".
        for (const bool lookup : {true, false}) {
            const char* selector = lookup ? "lookup" : "drop-down";
            for (const char* input :
                 {"wheel away", "wheel towards", "Home", "End", "PageUp", "PageDown"})
                QTest::addRow("%s, %s", selector, input) << lookup << QString::fromLatin1(input);
        }
    }
    void closedSelectorsChooseNothingByWheelOrPageKeys() {
        QFETCH(bool, lookup);
        QFETCH(QString, input);
        // Both show their middle entry, so that every input had an entry to go to.
        m_settings->edit();
        m_settings->setValue(QStringLiteral("搜索字段"), QStringLiteral("内容"));
        // Returns the table to Browse, so that the state checked at the end shows whether the
        // input began an edit.
        m_settings->post();
        QComboBox* selector = lookup ? static_cast<QComboBox*>(m_group) : m_field;
        const QString shown = selector->currentText();
        QCOMPARE(shown, lookup ? QStringLiteral("默认") : QStringLiteral("内容"));
        int clicks = 0;
        // Connected in the drop-down rows too, where the lookup must stay just as quiet.
        connect(m_group, &BoundLookupCombo::clicked, this, [&] { ++clicks; });
        selector->setFocus();

        // The wheel rows carry their direction in the name: those ending in "away" turn it away
        // from the user.
        if (input.startsWith(QStringLiteral("wheel"))) {
            turnWheel(selector, input.endsWith(QStringLiteral("away")));
        } else {
            const QMap<QString, Qt::Key> keys{{"Home", Qt::Key_Home},
                                              {"End", Qt::Key_End},
                                              {"PageUp", Qt::Key_PageUp},
                                              {"PageDown", Qt::Key_PageDown}};
            QTest::keyClick(selector, keys.value(input));
        }

        QCOMPARE(selector->currentText(), shown);
        QCOMPARE(m_settings->state(), Table::State::Browse);
        QCOMPARE(clicks, 0);
        QCOMPARE(m_groups->asInteger(QStringLiteral("fz")), 1);
        QVERIFY(!selector->view()->isVisible());
    }

    void twoQuickClicksOnATitleAreTwoTitleClicks() {
        QList<int> clicks;
        connect(m_grid, &BoundGrid::titleClicked, this, [&](int column) { clicks << column; });
        // The second press reaches the header as a double-click event; a fast user must not lose
        // the second title click by that.
        doubleClick(m_grid->horizontalHeader()->viewport(), titleCenter(1));
        QCOMPARE(clicks, (QList<int>{1, 1}));
        QCOMPARE(m_grid->currentColumn(), 1);
    }

    void ctrlDeleteInACellEditorBelongsToTheEditor() {
        m_grid->setFocus();
        m_grid->setCurrentColumn(1);
        // F2 opens the cell's editor, which then has the focus and is found as the focus widget.
        QTest::keyClick(m_grid, Qt::Key_F2);
        auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        QVERIFY(editor);
        // The editor's Ctrl+Delete removes from the cursor to the end of the word, so the cursor
        // has to stand before 一 for the text to go.
        QTest::keyClick(editor, Qt::Key_Home);

        QTest::keyClick(editor, Qt::Key_Delete, Qt::ControlModifier);

        QCOMPARE(m_desktop->questions, QStringList());
        QCOMPARE(editor->text(), QString());  // the word after the cursor went
        QCOMPARE(QApplication::focusWidget(), editor);
        QCOMPARE(m_file->scalar("SELECT count(*) FROM 备忘录").toInt(), 2);
        // Outside the editor the same keys still ask.
        QTest::keyClick(editor, Qt::Key_Escape);
        QTest::keyClick(m_grid, Qt::Key_Delete, Qt::ControlModifier);
        QCOMPARE(m_desktop->questions, QStringList{"Delete record?"});
    }

    // Tab and Shift+Tab go from cell to cell and row to row, but never round from one end of
    // the list to the other: that would make another note current.
    void tabStopsAtTheEndsOfTheList_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("column");
        QTest::addColumn<bool>("back");
        QTest::addColumn<bool>("editing");  // Tab pressed in an open cell editor
        QTest::addColumn<int>("rowAfter");
        QTest::addColumn<int>("columnAfter");
        // The column goes round while the row stays: Tab on row 1, column 1 leads to row 1, column
        // 0. Going round the whole list would have led to row 0.
        QTest::newRow("Tab on the last cell") << 1 << 1 << false << false << 1 << 0;
        QTest::newRow("Tab in the last cell's editor") << 1 << 1 << false << true << 1 << 0;
        // The same at the other end: from row 0, column 0 back to column 1 of row 0, not to the
        // last row.
        QTest::newRow("Shift+Tab on the first cell") << 0 << 0 << true << false << 0 << 1;
        QTest::newRow("Tab at a row's end goes on to the next row")
            << 0 << 1 << false << false << 1 << 0;
        QTest::newRow("Shift+Tab at a row's start goes back a row")
            << 1 << 0 << true << false << 0 << 1;
    }
    void tabStopsAtTheEndsOfTheList() {
        QFETCH(int, row);
        QFETCH(int, column);
        QFETCH(bool, back);
        QFETCH(bool, editing);
        QFETCH(int, rowAfter);
        QFETCH(int, columnAfter);
        // The table is moved, not the grid; the grid follows it to the starting row.
        m_notes->moveTo(row);
        m_grid->setFocus();
        m_grid->setCurrentColumn(column);
        QWidget* target = m_grid;
        if (editing) {
            QTest::keyClick(m_grid, Qt::Key_F2);
            // With an editor open the key has to go to the editor, as it would for a user, since
            // the editor has the focus.
            target = QApplication::focusWidget();
            QVERIFY(qobject_cast<QLineEdit*>(target));
        }

        // Qt delivers Shift+Tab as a key of its own, Key_Backtab, with the Shift modifier set.
        QTest::keyClick(target, back ? Qt::Key_Backtab : Qt::Key_Tab,
                        back ? Qt::ShiftModifier : Qt::NoModifier);

        QCOMPARE(m_notes->position(), rowAfter);
        QCOMPARE(m_grid->currentColumn(), columnAfter);
        // The table's place and the grid's own current cell are checked separately, as the two
        // could part.
        QCOMPARE(m_grid->currentIndex(), m_grid->tableModel()->index(rowAfter, columnAfter));
    }

    // A control over a field the table lacks reports it as the table opens under it, and
    // then edits nothing: typing into it brings no second report.
    void aMissingFieldIsReportedWhenTheTableOpens_data() {
        QTest::addColumn<QString>("control");
        QTest::newRow("one-line edit") << "edit";
        QTest::newRow("memo") << "memo";
        QTest::newRow("lookup selector") << "lookup";
        QTest::newRow("drop-down list") << "drop-down";
    }
    void aMissingFieldIsReportedWhenTheTableOpens() {
        QFETCH(QString, control);
        // A field name that the settings table does not have.
        const QString missing = QStringLiteral("作者");
        QWidget* widget = nullptr;
        if (control == "edit") {
            auto* edit = new BoundLineEdit(m_window.get());
            edit->bind(m_settings.get(), missing);
            widget = edit;
        } else if (control == "memo") {
            auto* memo = new BoundMemo(m_window.get());
            memo->bind(m_settings.get(), missing);
            widget = memo;
        } else if (control == "lookup") {
            auto* lookup = new BoundLookupCombo(m_window.get());
            lookup->bind(m_settings.get(), missing, m_groups.get(), QStringLiteral("fz"),
                         QStringLiteral("分组"));
            widget = lookup;
        } else {
            auto* list = new BoundComboBox(m_window.get());
            list->bind(m_settings.get(), missing, {"标题", "内容", "综合"});
            widget = list;
        }
        const QStringList report{QStringLiteral("Field '作者' not found.")};
        QCOMPARE(m_desktop->errors, report);  // bound to an open table: reported at once

        widget->setGeometry(420, 0, 100, 24);
        widget->show();
        // The two selectors are disabled. The two text controls still take the focus, so typing
        // into them and leaving them is tried: neither may bring a report or begin an edit.
        if (qobject_cast<QComboBox*>(widget)) {
            QVERIFY(!widget->isEnabled());  // nothing to choose
        } else {
            widget->setFocus();
            QCOMPARE(QApplication::focusWidget(), widget);
            typeText(widget, QStringLiteral("x"));
            m_elsewhere->setFocus();
        }
        QCOMPARE(m_desktop->errors, report);
        QCOMPARE(m_settings->state(), Table::State::Browse);

        // Closing adds no report; opening again adds one, which makes two in total.
        m_settings->close();
        QCOMPARE(m_desktop->errors, report);
        m_settings->open();  // each opening looks the field up again
        QCOMPARE(m_desktop->errors, report + report);
        m_desktop->errors.clear();
    }

    void dropDownShowsOnlyItsItems() {
        QCOMPARE(m_field->currentText(), QStringLiteral("综合"));
        m_settings->edit();
        m_settings->setValue(QStringLiteral("搜索字段"), QStringLiteral("其他"));
        // A stored value that is not among the items is shown as no choice and is not added to the
        // list.
        QCOMPARE(m_field->currentIndex(), -1);
        m_field->setFocus();
        // From no choice, index -1, Down leads to the first item, 标题, and writes it to the
        // settings row.
        QTest::keyClick(m_field, Qt::Key_Down);
        QCOMPARE(m_settings->asString(QStringLiteral("搜索字段")), QStringLiteral("标题"));
    }

    // A long note is made ready beside the window and shown laid out as any text set in the
    // editor: at the editor's width, also when the editor was resized meanwhile, and at every
    // width the editor is given afterwards.
    void aLongNoteIsLaidOutAtTheEditorsWidth_data() {
        // 300 is the memo's width from init(), so this row leaves the size as it is.
        QTest::addColumn<int>("widthMeanwhile");
        QTest::newRow("not resized") << 300;
        QTest::newRow("narrowed while made ready") << 200;
        QTest::newRow("widened while made ready") << 450;
    }
    void aLongNoteIsLaidOutAtTheEditorsWidth() {
        QFETCH(int, widthMeanwhile);
        // Lines that wrap at each width, some more often than others.
        QString body;
        // Line i has its number, a blank and 20 + i % 50 characters, so from 20 up to 69 before
        // the pattern repeats. Lines are added until the text reaches kLongText.
        for (int i = 0; body.size() < Table::kLongText; ++i)
            body += QStringLiteral("%1 ").arg(i) + QString(20 + i % 50, u'字') + u'\n';
        m_file->execute(QStringLiteral("UPDATE 备忘录 SET 内容=? WHERE rowid=2"), {body});
        // The text was changed in the file behind the open table, which has to read it again.
        m_notes->close();
        m_notes->open();
        // An editor of its own with the text set in it at each width: what the user must see.
        QPlainTextEdit reference(m_window.get());
        // A scroll bar that came and went would change the width left for text, and the two
        // editors could then wrap differently for that reason alone.
        for (QPlainTextEdit* editor : {static_cast<QPlainTextEdit*>(m_memo), &reference})
            editor->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        reference.setGeometry(m_memo->geometry());
        reference.setPlainText(body);
        reference.show();
        // The heights of the first 60 paragraphs. A paragraph that wraps more often is higher, so
        // equal lists mean the same wrapping without comparing pictures.
        const auto heights = [](const QPlainTextEdit& editor) {
            QList<qreal> lines;
            QTextBlock block = editor.document()->firstBlock();
            for (int i = 0; i < 60; ++i, block = block.next())
                lines << editor.document()->documentLayout()->blockBoundingRect(block).height();
            return lines;
        };

        // Shared between this thread and the one that prepares the text, hence atomic.
        std::atomic<bool> started = false;
        std::atomic<bool> go = false;
        // Holds the preparation until go is set, so the resize below surely falls into it. The
        // loop gives up after 60000 sleeps of at least a millisecond, about a minute or more, so a
        // failed check does not hold it forever.
        desktop::setLongWorkHook([&](const QString&) {
            started = true;
            for (int i = 0; i < 60000 && !go; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
        m_notes->next();
        QVERIFY(m_memo->textPending());
        QTRY_VERIFY(started);  // the text is being made, at the width the editor had
        // The prepared layout no longer fits in the two resized rows and has to be brought to the
        // new width.
        for (QPlainTextEdit* editor : {static_cast<QPlainTextEdit*>(m_memo), &reference})
            editor->resize(widthMeanwhile, editor->height());
        go = true;
        QTRY_VERIFY_WITH_TIMEOUT(!m_memo->textPending(), 60000);
        // The hook refers to local variables of this test, so it is removed before they go out of
        // scope.
        desktop::setLongWorkHook(nullptr);
        QVERIFY(m_memo->toPlainText() == body);
        QCOMPARE(heights(*m_memo), heights(reference));
        // Guards the comparison itself: were the 60 heights alike, equal lists would say nothing
        // about wrapping.
        QVERIFY(heights(*m_memo) != QList<qreal>(60, heights(*m_memo).front()));
        // Narrower, wider and narrower again, now with the text already in place.
        for (const int width : {250, 500, 180}) {
            for (QPlainTextEdit* editor : {static_cast<QPlainTextEdit*>(m_memo), &reference})
                editor->resize(width, editor->height());
            QCOMPARE(heights(*m_memo), heights(reference));
        }
        // Typed into, it stays the text the user sees, and is stored as such.
        m_memo->setFocus();
        // The cursor is at the start, so the character is stored before the whole body.
        typeText(m_memo, QStringLiteral("头"));
        m_elsewhere->setFocus();
        m_notes->post();
        QVERIFY(stored("SELECT 内容 FROM 备忘录 WHERE rowid=2") == QStringLiteral("头") + body);
    }

    void lineEditHandsInOnLeavingAndReportsClicks() {
        int clicks = 0;
        connect(m_search, &BoundLineEdit::clicked, this, [&] { ++clicks; });
        QTest::mouseClick(m_search, Qt::LeftButton);
        QCOMPARE(clicks, 1);
        // A double click is a click, then a second press that the platform reports as a double
        // click: it counts once.
        QTest::mouseClick(m_search, Qt::LeftButton);
        // A mouseDClick after a click completes one double click. The count goes from 1 to 2 with
        // the click and stays there, unlike on the grid's titles, where both presses count.
        QTest::mouseDClick(m_search, Qt::LeftButton);
        QCOMPARE(clicks, 2);
        typeText(m_search, QStringLiteral("找"));
        QCOMPARE(m_settings->state(), Table::State::Edit);
        // Until the focus leaves, the table is in Edit without having the text; this hands it in.
        m_elsewhere->setFocus();
        QCOMPARE(m_settings->asString(QStringLiteral("搜索内容")), QStringLiteral("找"));
    }
};

// These controls need no more than an ordinary application object, which the macro creates
// together with main().
QTEST_MAIN(tst_BoundControls)
#include "tst_BoundControls.moc"
