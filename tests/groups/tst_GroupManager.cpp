/*
 * Drives the group dialog with simulated clicks and key presses, and mostly judges the outcome by
 * the group table as stored. Most tests fill the table with storeGroups() or keep the file's
 * default groups, call openDialog() to get the main window and the dialog over that window's own
 * table cursors, act, and read the rows back with storedGroups(). The rows have to be stored
 * before openDialog(), which opens on the file as it stands. Messages and errors are collected by
 * the TestDesktop, and cleanup() fails a test that leaves an error there.
 */
#include <functional>
#include <memory>
#include <optional>

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QtTest>

#include "DataFixture.h"
#include "TestDesktop.h"
#include "bound/BoundGrid.h"
#include "bound/BoundLookupCombo.h"
#include "groups/GroupKeys.h"
#include "groups/GroupManager.h"
#include "memo/MainWindow.h"
#include "storage/Table.h"

namespace {

using Groups = QList<std::pair<int, QString>>;

// Expected by two routes: as a message when the add button refuses, and as an error when a row
// begun in the grid cannot be stored.
const QString kNoFreeKey = QStringLiteral("分组已满,最多只能有256个分组!");

// The group table as stored, one "key name" text a row, in stored order.
QStringList storedGroups(const DataFixture& file) {
    // In SQL, null joined to text gives null, so without ifnull a row that has no key would read
    // back as empty text. With it, such a row reads as "null later", which one test relies on.
    QStringList rows;
    for (const QVariant& row :
         file.column(QStringLiteral("SELECT ifnull(fz, 'null') || ' ' || 分组 FROM 分组 "
                                    "ORDER BY rowid")))
        rows << row.toString();
    return rows;
}

QStringList rowsOf(const Groups& groups) {
    QStringList rows;
    for (const auto& [key, name] : groups) rows << QString::number(key) + QLatin1Char(' ') + name;
    return rows;
}

// Replaces the whole table with one insert. Placeholders and values grow side by side, so three
// groups give three "(?, ?)" and six values, and the rows are stored in list order, the order
// storedGroups() reads them in.
void storeGroups(const DataFixture& file, const Groups& groups) {
    auto connection = file.connect();
    connection->execute(QStringLiteral("DELETE FROM 分组"));
    // With no groups the delete is all there is to do; an INSERT whose VALUES has no row is not
    // valid SQL.
    if (groups.isEmpty()) return;
    QStringList rows;
    QVariantList values;
    for (const auto& [key, name] : groups) {
        rows << QStringLiteral("(?, ?)");
        values << key << name;
    }
    connection->execute(
        QStringLiteral("INSERT INTO 分组 (fz, 分组) VALUES ") + rows.join(QLatin1Char(',')),
        values);
}

// Both ends are included. The first key gets the all-groups name and the others their own number:
// keysNamed(0, 2) gives "0 全部", "1 1" and "2 2", and keysNamed(0, 255) uses up all 256 keys.
Groups keysNamed(int from, int to) {
    Groups groups{{from, QStringLiteral("全部")}};
    for (int key = from + 1; key <= to; ++key) groups.append({key, QString::number(key)});
    return groups;
}

QStringList itemsOf(const QComboBox* combo) {
    QStringList items;
    for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
    return items;
}

// Rows count from 0. visualRect() answers in viewport coordinates, so the click goes to the
// viewport and not to the grid, and the row has to be scrolled into view for it to land.
void clickRow(BoundGrid* grid, int row) {
    const QRect cell = grid->visualRect(grid->model()->index(row, 0));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
}

// Opens the editor of the grid's current cell and types `text` over its contents; the editor
// stays open.
bool typeIntoCell(BoundGrid* grid, const QString& text) {
    QTest::keyClick(grid, Qt::Key_F2);
    // The editor is recognised as the line edit that has the keyboard focus after F2. If none
    // opened, the result is false and nothing is typed.
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    if (!editor) return false;
    QTest::keyClicks(editor, text);
    return true;
}

}  // namespace

// The group manager: keys, the commands, the save action, the grid's own rows, and what the
// main window sees once the dialog has closed.
class tst_GroupManager : public QObject {
    Q_OBJECT

    std::unique_ptr<DataFixture> m_file;
    // The members are declared in order of dependence. Destruction runs backwards, so the dialog
    // goes first and the data file last, as in cleanup().
    std::unique_ptr<TestDesktop> m_desktop;
    std::unique_ptr<TForm_bwl> m_window;
    std::unique_ptr<TForm_fz> m_dialog;

    // Opens the main window on the data file as it stands, and the dialog over its group
    // cursors, shown and active.
    bool openDialog() {
        // The dialog works on tables that are members of the window, so the window comes first.
        // Without a connection no dialog is made and m_dialog stays null, which is why tests check
        // the result before they touch it.
        m_window = m_file->openWindow();
        if (!m_window->isConnected()) return false;
        m_dialog = std::make_unique<TForm_fz>(m_window->ADOTable_fz, m_window->ADOTable_zhdfz,
                                              m_window.get());
        m_dialog->show();
        return QTest::qWaitForWindowActive(m_dialog.get());
    }
    // The same cursor the dialog works on, so its state and position show what the grid and the
    // buttons have done. It needs m_window, and so an opened window.
    Table& groups() { return m_window->ADOTable_fz; }
    int currentRow() { return groups().position(); }

private slots:
    // Runs before each data row too, not just once for each test function. A new file holds "0 全部"
    // and "1 默认", which the tests that skip storeGroups() count on.
    void init() {
        m_file = std::make_unique<DataFixture>();
        m_desktop = std::make_unique<TestDesktop>();
    }
    void cleanup() {
        // The errors are copied because the TestDesktop is destroyed below, and compared last
        // because a failing QCOMPARE returns at once and would skip the resets. A test that
        // expects an error has to clear the list itself.
        const QStringList errors = m_desktop->errors;
        m_dialog.reset();
        m_window.reset();
        m_desktop.reset();
        m_file.reset();
        QCOMPARE(errors, QStringList());
    }

    void smallestFreeKey_data() {
        QTest::addColumn<QList<qint64>>("used");
        QTest::addColumn<int>("expected");  // -1: none free
        // The two lists sit on either side of the limit: 0..254 leaves 255 as the last free key,
        // and adding 255 leaves none.
        QList<qint64> upTo254;
        for (qint64 k = 0; k <= 254; ++k) upTo254 << k;
        QList<qint64> all = upTo254;
        all << 255;
        QTest::newRow("none used") << QList<qint64>{} << 0;
        QTest::newRow("0 1 3") << QList<qint64>{0, 1, 3} << 2;
        QTest::newRow("unordered, repeated") << QList<qint64>{3, 1, 0, 1} << 2;
        QTest::newRow("0 free") << QList<qint64>{1, 2} << 0;
        QTest::newRow("0..254") << upTo254 << 255;
        QTest::newRow("all 256") << all << -1;
        QTest::newRow("outside 0..255 ignored") << QList<qint64>{-1, 256, 1000, 0} << 1;
    }
    void smallestFreeKey() {
        QFETCH(QList<qint64>, used);
        QFETCH(int, expected);
        // The function returns an optional; -1 can stand for an empty one because no valid key is
        // negative.
        QCOMPARE(smallestFreeGroupKey(used).value_or(-1), expected);
    }

    void addGivesTheSmallestFreeKey_data() {
        QTest::addColumn<Groups>("before");
        QTest::addColumn<int>("expected");
        QTest::newRow("keys 0 1 3") << Groups{{0, "全部"}, {1, "默认"}, {3, "家"}} << 2;
        QTest::newRow("keys 0..254") << keysNamed(0, 254) << 255;
        // Key 0 is not reserved for the all-groups row. Here that row has key 1, and the new group
        // gets 0.
        QTest::newRow("key 0 free") << Groups{{1, "全部"}, {2, "默认"}} << 0;
    }
    void addGivesTheSmallestFreeKey() {
        QFETCH(Groups, before);
        QFETCH(int, expected);
        storeGroups(*m_file, before);
        QVERIFY(openDialog());

        QTest::mouseClick(m_dialog->Button_zj, Qt::LeftButton);

        QCOMPARE(storedGroups(*m_file), rowsOf(before)
                                            << QString::number(expected) + QStringLiteral(" 分组"));
        // nextKey() still gives the key just used, not the one that is free now: with 0 1 3
        // before, it stays 2 although 4 would be next.
        QCOMPARE(m_dialog->nextKey(), expected);
        QCOMPARE(groups().recordNumber(), groups().recordCount());  // the new row is current
        // Grid rows count from 0, so the old row count is the index of the new last row: with
        // three groups before, that is row 3.
        QCOMPARE(m_dialog->DBGrid_fz->currentIndex().row(), before.size());
        QCOMPARE(m_desktop->messages.size(), 0);
    }

    void addRefusesWhenEveryKeyIsUsed() {
        storeGroups(*m_file, keysNamed(0, 255));
        QVERIFY(openDialog());

        QTest::mouseClick(m_dialog->Button_zj, Qt::LeftButton);

        QCOMPARE(m_desktop->messages.size(), 1);
        QCOMPARE(m_desktop->messages[0].text, kNoFreeKey);
        QCOMPARE(m_desktop->messages[0].caption, QStringLiteral("信息"));
        QCOMPARE(storedGroups(*m_file), rowsOf(keysNamed(0, 255)));
        // Comparing the file alone would miss a row that was begun and not yet posted; the Browse
        // state shows that the refusal leaves none behind.
        QCOMPARE(groups().state(), Table::State::Browse);
    }

    void twoAddsMakeTwoGroupsInOrder() {
        QVERIFY(openDialog());

        QTest::mouseClick(m_dialog->Button_zj, Qt::LeftButton);
        QTest::mouseClick(m_dialog->Button_zj, Qt::LeftButton);

        QCOMPARE(storedGroups(*m_file), (QStringList{"0 全部", "1 默认", "2 分组", "3 分组"}));
        QCOMPARE(currentRow(), 3);
    }

    void moveCommands_data() {
        QTest::addColumn<Groups>("before");
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<int>("currentAfter");
        const Groups three{{0, "全部"}, {1, "默认"}, {2, "工作"}};
        const Groups one{{0, "全部"}};
        // At either end a move does nothing and does not wrap round, so both the order and the
        // current row stay as they were.
        QTest::newRow("up on the first row") << three << 0 << "上移" << rowsOf(three) << 0;
        QTest::newRow("down on the last row") << three << 2 << "下移" << rowsOf(three) << 2;
        QTest::newRow("up in a table of one row") << one << 0 << "上移" << rowsOf(one) << 0;
        QTest::newRow("down in a table of one row") << one << 0 << "下移" << rowsOf(one) << 0;
        // A move exchanges the row with its neighbour and the selection goes along: key 2 on row 2
        // moves up, the keys read 0 2 1, and row 1 is current.
        QTest::newRow("up from the last row")
            << three << 2 << "上移" << QStringList{"0 全部", "2 工作", "1 默认"} << 1;
        QTest::newRow("down from the first row")
            << three << 0 << "下移" << QStringList{"1 默认", "0 全部", "2 工作"} << 1;
        QTest::newRow("down from the middle row")
            << three << 1 << "下移" << QStringList{"0 全部", "2 工作", "1 默认"} << 2;
    }
    void moveCommands() {
        QFETCH(Groups, before);
        QFETCH(int, row);
        QFETCH(QString, button);
        QFETCH(QStringList, after);
        QFETCH(int, currentAfter);
        storeGroups(*m_file, before);
        QVERIFY(openDialog());
        clickRow(m_dialog->DBGrid_fz, row);
        // Checked before the move, so that a click that missed its row shows here and not as a
        // wrong order further down.
        QCOMPARE(currentRow(), row);

        QTest::mouseClick(button == "上移" ? m_dialog->Button_sy : m_dialog->Button_xy,
                          Qt::LeftButton);

        QCOMPARE(storedGroups(*m_file), after);
        QCOMPARE(currentRow(), currentAfter);
        QCOMPARE(m_dialog->DBGrid_fz->currentIndex().row(), currentAfter);
    }

    void typedNameTravelsWithItsGroup_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<int>("currentAfter");
        // The cell editor is still open when the button is pressed, so the typed name has to be
        // stored before the rows are exchanged. Group 2 becomes Trip and goes to row 1, while
        // group 1 keeps its name and ends up below it.
        QTest::newRow("up") << 2 << "上移" << QStringList{"0 全部", "2 Trip", "1 默认"} << 1;
        QTest::newRow("down") << 1 << "下移" << QStringList{"0 全部", "2 工作", "1 Trip"} << 2;
    }
    void typedNameTravelsWithItsGroup() {
        QFETCH(int, row);
        QFETCH(QString, button);
        QFETCH(QStringList, after);
        QFETCH(int, currentAfter);
        storeGroups(*m_file, {{0, "全部"}, {1, "默认"}, {2, "工作"}});
        QVERIFY(openDialog());
        clickRow(m_dialog->DBGrid_fz, row);
        QVERIFY(typeIntoCell(m_dialog->DBGrid_fz, QStringLiteral("Trip")));

        QTest::mouseClick(button == "上移" ? m_dialog->Button_sy : m_dialog->Button_xy,
                          Qt::LeftButton);

        QCOMPARE(storedGroups(*m_file), after);
        QCOMPARE(currentRow(), currentAfter);
    }

    // At the end where it stops, a move stores nothing: the name being typed stays unsaved
    // and is dropped at 返回.
    void aMoveThatStopsStoresNoTypedName_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("button");
        QTest::newRow("上移 on the first row") << 0 << "上移";
        QTest::newRow("下移 on the last row") << 2 << "下移";
    }
    void aMoveThatStopsStoresNoTypedName() {
        QFETCH(int, row);
        QFETCH(QString, button);
        const Groups groups{{0, "全部"}, {1, "默认"}, {2, "工作"}};
        storeGroups(*m_file, groups);
        QVERIFY(openDialog());
        clickRow(m_dialog->DBGrid_fz, row);
        QVERIFY(typeIntoCell(m_dialog->DBGrid_fz, QStringLiteral("Trip")));

        QTest::mouseClick(button == "上移" ? m_dialog->Button_sy : m_dialog->Button_xy,
                          Qt::LeftButton);

        QCOMPARE(storedGroups(*m_file), rowsOf(groups));
        QCOMPARE(currentRow(), row);
        QVERIFY(m_dialog->Button_bc->isEnabled());  // still pending, 保存 would store it
        QTest::mouseClick(m_dialog->Button_fh, Qt::LeftButton);
        // The file is read a second time because closing, too, could have posted the pending edit.
        QCOMPARE(storedGroups(*m_file), rowsOf(groups));
    }

    void typedNameIsDroppedOnClosing_data() {
        QTest::addColumn<bool>("byButton");
        QTest::newRow("返回") << true;
        QTest::newRow("close box") << false;
    }
    void typedNameIsDroppedOnClosing() {
        QFETCH(bool, byButton);
        QVERIFY(openDialog());
        clickRow(m_dialog->DBGrid_fz, 1);
        QVERIFY(typeIntoCell(m_dialog->DBGrid_fz, QStringLiteral("Trip")));

        if (byButton)
            QTest::mouseClick(m_dialog->Button_fh, Qt::LeftButton);
        else
            m_dialog->close();

        QVERIFY(!m_dialog->isVisible());
        QCOMPARE(storedGroups(*m_file), (QStringList{"0 全部", "1 默认"}));
        // The dialog edits the main window's own cursor, so the typed name has to be gone from
        // there as well, not just missing from the file.
        QCOMPARE(groups().asString(QStringLiteral("分组")), QStringLiteral("默认"));
    }

    void saveIsEnabledExactlyWhileARowIsEdited() {
        QVERIFY(openDialog());
        QVERIFY(!m_dialog->Button_bc->isEnabled());
        clickRow(m_dialog->DBGrid_fz, 1);
        QVERIFY(!m_dialog->Button_bc->isEnabled());

        // Selecting a row is not yet an edit, but typing is: the button turns on while the cell
        // editor is still open, and saving turns it off again without closing the dialog.
        QVERIFY(typeIntoCell(m_dialog->DBGrid_fz, QStringLiteral("Home")));
        QVERIFY(m_dialog->Button_bc->isEnabled());
        QTest::mouseClick(m_dialog->Button_bc, Qt::LeftButton);

        QVERIFY(!m_dialog->Button_bc->isEnabled());
        QCOMPARE(storedGroups(*m_file), (QStringList{"0 全部", "1 Home"}));
        QVERIFY(m_dialog->isVisible());
    }

    void removeCommand_data() {
        QTest::addColumn<Groups>("before");
        QTest::addColumn<int>("row");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<int>("currentAfter");
        // The last name is the all-groups name plus a blank. It must count as an ordinary group
        // that can be deleted, so the names may not be trimmed before they are compared.
        const Groups groups{{0, "全部"}, {1, "默认"}, {2, "工作"}, {3, "全部 "}};
        QTest::newRow("the all-groups row") << groups << 0 << rowsOf(groups) << 0;
        // Once the last row is deleted, the row before it becomes current, 3 to 2. After a middle
        // row the index stays, and the following group moves up into it.
        QTest::newRow("a name with a trailing blank")
            << groups << 3 << QStringList{"0 全部", "1 默认", "2 工作"} << 2;
        QTest::newRow("a middle row")
            << groups << 1 << QStringList{"0 全部", "2 工作", "3 全部 "} << 1;
        // As a row, -1 means that nothing is clicked; as a result, it is the position an empty
        // table reports.
        QTest::newRow("empty table") << Groups{} << -1 << QStringList{} << -1;
    }
    void removeCommand() {
        QFETCH(Groups, before);
        QFETCH(int, row);
        QFETCH(QStringList, after);
        QFETCH(int, currentAfter);
        storeGroups(*m_file, before);
        QVERIFY(openDialog());
        if (row >= 0) clickRow(m_dialog->DBGrid_fz, row);

        QTest::mouseClick(m_dialog->Button_shch, Qt::LeftButton);

        QCOMPARE(storedGroups(*m_file), after);
        QCOMPARE(currentRow(), currentAfter);
        QCOMPARE(m_desktop->messages.size(), 0);
        QCOMPARE(m_desktop->questions.size(), 0);
    }

    void deletedKeyReusedShowsTheOldNotesUnderTheNewGroup() {
        // Deleting a group leaves its notes in the file with their old key. Group 2 goes, the next
        // add takes 2 again as the smallest free key, and "old note" turns up under the new group,
        // while the note with key 3 stays with 家.
        storeGroups(*m_file, {{0, "全部"}, {1, "默认"}, {2, "工作"}, {3, "家"}});
        m_file->addNote(QStringLiteral("old note"), QString(), 2);
        m_file->addNote(QStringLiteral("other note"), QString(), 3);
        QVERIFY(openDialog());
        clickRow(m_dialog->DBGrid_fz, 2);
        QTest::mouseClick(m_dialog->Button_shch, Qt::LeftButton);
        QTest::mouseClick(m_dialog->Button_zj, Qt::LeftButton);
        QTest::mouseClick(m_dialog->Button_fh, Qt::LeftButton);
        QCOMPARE(storedGroups(*m_file), (QStringList{"0 全部", "1 默认", "3 家", "2 分组"}));

        // Choose the new group, the last one, in the main window's group selector.
        QTest::keyClick(m_window->DBLookupComboBox_fz, Qt::Key_Down);
        // The selector starts on 默认 and lists 全部, 默认, 家, 分组: the first Down reaches 家, this one
        // the new group.
        QTest::keyClick(m_window->DBLookupComboBox_fz, Qt::Key_Down);

        QCOMPARE(m_window->DBLookupComboBox_fz->currentText(), QStringLiteral("分组"));
        Table& notes = m_window->ADOTable_bwl;
        QCOMPARE(notes.recordCount(), 1);
        QCOMPARE(notes.asString(QStringLiteral("标题")), QStringLiteral("old note"));
    }

    void mainWindowSelectorsSeeTheChangesAfterClosing() {
        // A QPointer turns null when its object is destroyed, which lets the check after the click
        // tell a destroyed dialog from one that is merely hidden.
        QPointer<TForm_fz> shown;
        bool seen = false;
        bool closedByButton = false;
        m_window = m_file->openWindow();
        QVERIFY(m_window->isConnected());
        m_window->show();
        QCOMPARE(m_window->DBLookupComboBox_fz->currentText(), QStringLiteral("默认"));
        // The dialog is modal and the click on Button_fz returns only after it has closed, so
        // these steps are queued beforehand and run inside the dialog's event loop. A failing
        // QVERIFY in here would leave just the lambda, so the outcome is kept in flags and checked
        // after the click.
        QTimer::singleShot(0, this, [&] {
            shown = qobject_cast<TForm_fz*>(QApplication::activeModalWidget());
            seen = !shown.isNull();
            if (shown && QTest::qWaitForWindowActive(shown)) {
                QTest::mouseClick(shown->Button_zj, Qt::LeftButton);  // "2 分组", last
                typeIntoCell(shown->DBGrid_fz, QStringLiteral("Trip"));
                QTest::mouseClick(shown->Button_sy, Qt::LeftButton);  // above 默认
                // After the move the rows are 全部, Trip, 默认, so row 2 is group 1, the one the main
                // window has selected.
                clickRow(shown->DBGrid_fz, 2);
                typeIntoCell(shown->DBGrid_fz, QStringLiteral("Home"));
                QTest::mouseClick(shown->Button_bc, Qt::LeftButton);
                QTest::mouseClick(shown->Button_fh, Qt::LeftButton);
                closedByButton = !shown->isVisible();
            }
            if (QWidget* left = QApplication::activeModalWidget()) left->close();  // never hang
        });

        QTest::mouseClick(m_window->Button_fz, Qt::LeftButton);

        QVERIFY(seen);
        QVERIFY(closedByButton);
        QVERIFY(shown.isNull());  // destroyed once closed
        QCOMPARE(storedGroups(*m_file), (QStringList{"0 全部", "2 Trip", "1 Home"}));
        QCOMPARE(itemsOf(m_window->DBLookupComboBox_fz), (QStringList{"全部", "Trip", "Home"}));
        // This selector leaves out the all-groups row and lists the others in their stored order.
        QCOMPARE(itemsOf(m_window->DBLookupComboBox_zhdfz), (QStringList{"Trip", "Home"}));
        // The selected group is held by key: renamed and moved, it is still the one selected.
        QCOMPARE(m_window->DBLookupComboBox_fz->currentText(), QStringLiteral("Home"));
        QCOMPARE(groups().asInteger(QStringLiteral("fz")), 1);
        QVERIFY(groups().isOpen());
        QVERIFY(m_window->ADOTable_zhdfz.isOpen());
    }

    void deletingTheShownGroupLeavesTheSelectorEmpty() {
        QVERIFY(openDialog());
        clickRow(m_dialog->DBGrid_fz, 1);  // 默认, the group the main window shows
        QTest::mouseClick(m_dialog->Button_shch, Qt::LeftButton);
        QTest::mouseClick(m_dialog->Button_fh, Qt::LeftButton);

        // The selection is held by key, and no row has key 1 any more, so the selector shows no
        // text while the cursor itself goes to the first row.
        QCOMPARE(m_window->DBLookupComboBox_fz->currentText(), QString());
        QCOMPARE(currentRow(), 0);
        // Only the all-groups row is left, and this selector does not list it.
        QCOMPARE(itemsOf(m_window->DBLookupComboBox_zhdfz), QStringList());
    }

    void gridBegunRowGetsTheSmallestFreeKey_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("newRowAt");
        // Insert opens the new row at the current place and Down opens one after the last. The
        // grid shows them at 1 and 3, yet both are stored last, with key 2 filling the gap in 0 1
        // 3.
        QTest::newRow("Insert") << 1 << int(Qt::Key_Insert) << 1;
        QTest::newRow("Down on the last row") << 2 << int(Qt::Key_Down) << 3;
    }
    void gridBegunRowGetsTheSmallestFreeKey() {
        QFETCH(int, row);
        QFETCH(int, key);
        QFETCH(int, newRowAt);
        storeGroups(*m_file, {{0, "全部"}, {1, "默认"}, {3, "家"}});
        QVERIFY(openDialog());
        BoundGrid* grid = m_dialog->DBGrid_fz;
        clickRow(grid, row);

        QTest::keyClick(grid, Qt::Key(key));
        QCOMPARE(groups().state(), Table::State::Insert);
        QCOMPARE(grid->currentIndex().row(), newRowAt);
        QVERIFY(typeIntoCell(grid, QStringLiteral("New")));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTest::keyClick(grid, Qt::Key_Up);  // leaving the row posts it

        QCOMPARE(groups().state(), Table::State::Browse);
        QCOMPARE(storedGroups(*m_file), (QStringList{"0 全部", "1 默认", "3 家", "2 New"}));
    }

    void gridBegunRowMovedUpKeepsItsOwnKey() {
        storeGroups(*m_file, {{0, "全部"}, {1, "默认"}, {3, "家"}});
        QVERIFY(openDialog());
        BoundGrid* grid = m_dialog->DBGrid_fz;
        clickRow(grid, 2);
        QTest::keyClick(grid, Qt::Key_Insert);  // a new row above 家
        QVERIFY(typeIntoCell(grid, QStringLiteral("New")));

        QTest::mouseClick(m_dialog->Button_sy, Qt::LeftButton);

        // Stored as the last row with the smallest free key, then exchanged with 默认, the row
        // above it in the grid.
        QCOMPARE(storedGroups(*m_file), (QStringList{"0 全部", "2 New", "3 家", "1 默认"}));
        // The stored keys go from 0 1 3 2 to 0 2 3 1: the exchange swaps the places of 1 and 2,
        // and 家, stored between them, stays put. The current row follows the new group to row 1.
        QCOMPARE(groups().asString(QStringLiteral("分组")), QStringLiteral("New"));
        QCOMPARE(currentRow(), 1);
    }

    void gridBegunRowIsRefusedWhenEveryKeyIsUsed() {
        storeGroups(*m_file, keysNamed(0, 255));
        QVERIFY(openDialog());
        BoundGrid* grid = m_dialog->DBGrid_fz;
        clickRow(grid, 1);
        // The row can be begun and typed into although no key is free; the refusal is reported as
        // an error and not as the message the add button gives.
        QTest::keyClick(grid, Qt::Key_Insert);
        QVERIFY(typeIntoCell(grid, QStringLiteral("New")));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);

        QTest::mouseClick(m_dialog->Button_bc, Qt::LeftButton);

        QCOMPARE(m_desktop->errors, QStringList{kNoFreeKey});
        m_desktop->errors.clear();
        QCOMPARE(groups().state(), Table::State::Insert);  // still there to be changed
        QCOMPARE(storedGroups(*m_file), rowsOf(keysNamed(0, 255)));
    }

    void rowsPostedAfterClosingGetNoKeyFromTheDialog() {
        QVERIFY(openDialog());
        QTest::mouseClick(m_dialog->Button_fh, Qt::LeftButton);

        // The dialog is closed but still exists, held by m_dialog, so closing alone has to end its
        // handing out of keys. A row added to the shared table afterwards is stored with a null
        // key.
        groups().append();
        groups().setValue(QStringLiteral("分组"), QStringLiteral("later"));
        groups().post();

        QCOMPARE(storedGroups(*m_file), (QStringList{"0 全部", "1 默认", "null later"}));
    }

    void enterAndEscapeCloseNothing_data() {
        QTest::addColumn<int>("key");
        QTest::newRow("Escape") << int(Qt::Key_Escape);
        QTest::newRow("Enter") << int(Qt::Key_Return);
        QTest::newRow("Enter on the keypad") << int(Qt::Key_Enter);
    }
    void enterAndEscapeCloseNothing() {
        QFETCH(int, key);
        QVERIFY(openDialog());
        // In a plain QDialog, Escape closes and Enter presses the default button. The grid has to
        // have the focus from the start, so that the key is sent where a user's would go.
        QCOMPARE(QApplication::focusWidget(), m_dialog->DBGrid_fz);

        QTest::keyClick(m_dialog->DBGrid_fz, Qt::Key(key));

        QVERIFY(m_dialog->isVisible());
        QCOMPARE(storedGroups(*m_file), (QStringList{"0 全部", "1 默认"}));  // no button pressed
    }
};

QTEST_MAIN(tst_GroupManager)
#include "tst_GroupManager.moc"
