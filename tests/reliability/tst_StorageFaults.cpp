/*
 * Drives the real main window and its dialogs over storage that fails on demand, then compares the
 * data file with a prediction worked out beforehand. A row names a command and a fault; command()
 * turns the name into an action, a retry and an expected result, and runWithEveryFault() moves the
 * fault one operation further each round. The power-cut test has its own loop, which restarts from
 * the same file bytes each time. All tests share the window, folder and faulty storage that init()
 * builds, and errors are recognised by the growth of the desktop's error list.
 */
#include <QtTest>

#include <QLineEdit>
#include <QPushButton>

#include <sqlite3.h>

#include "FaultyStorage.h"
#include "StoredRows.h"
#include "TestDesktop.h"
#include "app/FirstRun.h"
#include "bound/BoundMemo.h"
#include "credentials/ChangePasswordDialog.h"
#include "credentials/ChangeUserNameDialog.h"
#include "credentials/PasswordDigest.h"
#include "groups/GroupManager.h"
#include "memo/MainWindow.h"
#include "storage/Connection.h"
#include "storage/DataFile.h"
#include "storage/DateText.h"

namespace {

using Contents = QMap<QString, QList<StoredRow>>;

// The table names double as keys into Contents. A row is a list of column texts in table order, so
// for a note index 1 is the title and 4 the text.
const QString kNotes = QStringLiteral("备忘录");
// Also the name of the column that holds a group's name, which is why the rename command passes it
// to setValue().
const QString kGroups = QStringLiteral("分组");
const QString kUsers = QStringLiteral("用户表");

// A command of the program, as the user gives it, with what it makes of the data file.
struct Command {
    // Gives the command; `round` tells the rounds apart, for values that must differ.
    std::function<void(int round)> run;
    // What the user does after the command failed to have it done after all.
    std::function<void(int round)> retry;
    // The file's contents after the command succeeded, from its contents before.
    std::function<Contents(Contents, int round)> expected;
};

}  // namespace

// Storage that fails: every command that writes the data file is run again and again with the
// 1st, 2nd, 3rd ... read, write, sync or file operation failing, until a run meets no fault.
// Each failure shows the error box and the program goes on: the file, read afresh, holds the
// old data or the new, never anything between, and passes the engine's integrity check; and
// the user can give the command again and have it done.
class tst_StorageFaults : public QObject {
    Q_OBJECT

    std::unique_ptr<TestDesktop> m_desktop;
    // Since it also lies under the connection that contents() opens, a fault must be disarmed
    // before the file is read back for checking.
    std::unique_ptr<FaultyStorage> m_storage;  // under every connection, the window's too
    std::unique_ptr<QTemporaryDir> m_folder;
    std::unique_ptr<TForm_bwl> m_window;
    std::unique_ptr<TForm_fz> m_groups;
    // Starts empty and changes only when the password dialog accepts, so that the next round or
    // retry can give the right old password.
    QString m_password;  // the account's password at the moment

    TForm_bwl& w() { return *m_window; }

    QString dataPath() const { return m_folder->filePath(QStringLiteral("tarvik.dat")); }

    // Also used to restart the program in the middle of a test. The group manager goes first
    // because it works on the cursors of the window being replaced.
    void openWindow() {
        m_groups.reset();
        // The new window is fully built before the assignment destroys a window still held in
        // m_window.
        m_window = std::make_unique<TForm_bwl>(
            MemoSetup{m_folder->filePath(QStringLiteral("tarvik.bin")), rawTestKey(), {}});
        // On failure this returns from the helper alone; the test is marked as failed, but the
        // caller carries on.
        QVERIFY(w().isConnected());
    }

    // The group manager, opened on the main window's group cursors.
    TForm_fz& groups() {
        // Built on first use and then kept between rounds. The first use falls inside a command's
        // run, so whatever storage work the construction does happens with the fault already
        // armed.
        if (!m_groups) m_groups = std::make_unique<TForm_fz>(w().ADOTable_fz, w().ADOTable_zhdfz);
        return *m_groups;
    }

    // Reads through a connection of its own, so the result is what the file holds and not what the
    // window's cursors remember. A failed integrity check gives an empty map, which
    // runWithEveryFault() reports as damage.
    Contents contents() {
        Connection connection;
        connection.open(dataPath(), rawTestKey());
        const QString verdict = integrityCheck(connection);
        if (verdict != QStringLiteral("ok")) qWarning("integrity check: %s", qPrintable(verdict));
        return verdict == QStringLiteral("ok") ? readAllTables(connection) : Contents();
    }

    // Turns a row's command name into its actions and prediction. The actions call w() and
    // groups() when they run instead of keeping a reference, so one Command stays usable after
    // openWindow() has replaced the window.
    Command command(const QString& name) {
        // For commands where the user simply repeats the same action: the empty retry in the
        // braces is filled with a copy of run.
        const auto again = [](Command c) {
            c.retry = c.run;
            return c;
        };
        if (name == QStringLiteral("post a note")) {
            return again({[this](int round) {
                              // Edits the first note with texts made from the round number. Round
                              // 3 writes 标题3 over 标题2, so the old and new contents differ and a
                              // lost write can't pass for a finished one.
                              w().ADOTable_bwl.moveTo(0);
                              w().ADOTable_bwl.edit();
                              w().ADOTable_bwl.setValue(QStringLiteral("标题"),
                                                        QStringLiteral("标题%1").arg(round));
                              w().DBMemo_nr->setPlainText(QStringLiteral("内容%1").arg(round));
                              w().Button_bc->click();
                          },
                          {},
                          [](Contents c, int round) {
                              c[kNotes][0][1] = QStringLiteral("标题%1").arg(round);
                              c[kNotes][0][4] = QStringLiteral("内容%1").arg(round);
                              return c;
                          }});
        }
        if (name == QStringLiteral("add a note")) {
            // The retry presses the save button instead of adding again, because the prediction
            // allows exactly one new row however many attempts it took.
            return {
                [this](int) { w().Button_zj->click(); }, [this](int) { w().Button_bc->click(); },
                [](Contents c, int) {
                    // A new note is expected last, dated at the start of today, with the default
                    // title, group 1 and nulls for the filter and the text.
                    c[kNotes].append({storedDateText(QDate::currentDate().startOfDay()),
                                      QStringLiteral("标题"), QStringLiteral("1"), kNull, kNull});
                    return c;
                }};
        }
        if (name == QStringLiteral("delete a note")) {
            // Every completed round uses up one note, so the notes inserted by init() must
            // outnumber the faults a deletion can meet.
            return again({[this](int) {
                              w().ADOTable_bwl.moveTo(0);
                              w().Button_shch->click();
                          },
                          {},
                          [](Contents c, int) {
                              c[kNotes].removeFirst();
                              return c;
                          }});
        }
        if (name == QStringLiteral("change the password")) {
            return again({[this](int round) {
                              TForm_xgmm dialog(w().ADOTable_yhb);
                              dialog.Edit_jmm->setText(m_password);
                              dialog.Edit_xmm->setText(QStringLiteral("密码%1").arg(round));
                              dialog.Edit_qrxmm->setText(QStringLiteral("密码%1").arg(round));
                              dialog.Button_dl->click();
                              // A refused or failed change leaves m_password alone, so the retry
                              // still enters the password the file holds.
                              if (dialog.result() == QDialog::Accepted)
                                  m_password = QStringLiteral("密码%1").arg(round);
                          },
                          {},
                          [](Contents c, int round) {
                              c[kUsers][0][1] = PasswordDigest(QStringLiteral("密码%1").arg(round));
                              return c;
                          }});
        }
        if (name == QStringLiteral("change the user name")) {
            return again({[this](int round) {
                              TForm_xgyhm dialog(w().ADOTable_yhb);
                              dialog.Edit_xyhm->setText(QStringLiteral("用户%1").arg(round));
                              // The dialog is given the current password as well; it stays empty
                              // here, as this command's rows never change it.
                              dialog.Edit_jmm->setText(m_password);
                              dialog.Button_dl->click();
                          },
                          {},
                          [](Contents c, int round) {
                              c[kUsers][0][0] = QStringLiteral("用户%1").arg(round);
                              return c;
                          }});
        }
        if (name == QStringLiteral("add a group")) {
            return {[this](int) { groups().Button_zj->click(); },
                    [this](int) { groups().Button_bc->click(); },
                    [](Contents c, int) {
                        // Predicts the new group's key as the lowest number from 0 not yet in use:
                        // with 0, 1 and 3 taken the loop stops at 2, and with 0, 1 and 2 taken it
                        // stops at 3.
                        QList<int> used;
                        for (const StoredRow& row : c[kGroups]) used.append(row[0].toInt());
                        int key = 0;
                        while (used.contains(key)) ++key;
                        c[kGroups].append({QString::number(key), QStringLiteral("分组")});
                        return c;
                    }};
        }
        if (name == QStringLiteral("delete a group")) {
            return again({[this](int) {
                              // The manager shares the main window's group cursor, so moving that
                              // cursor chooses the group its buttons act on.
                              w().ADOTable_fz.moveTo(2);
                              groups().Button_shch->click();
                          },
                          {},
                          [](Contents c, int) {
                              c[kGroups].removeAt(2);
                              return c;
                          }});
        }
        if (name == QStringLiteral("move a group up") ||
            name == QStringLiteral("move a group down")) {
            const bool up = name.endsWith(QStringLiteral("up"));
            return again({[this, up](int) {
                              // Moving row 2 up and moving row 1 down have the same outcome, rows
                              // 1 and 2 trading places, so one prediction serves both commands.
                              w().ADOTable_fz.moveTo(up ? 2 : 1);
                              (up ? groups().Button_sy : groups().Button_xy)->click();
                          },
                          {},
                          [](Contents c, int) {
                              c[kGroups].swapItemsAt(1, 2);
                              return c;
                          }});
        }
        if (name == QStringLiteral("rename a group")) {
            return again({[this](int round) {
                              // The edit is begun on the shared cursor, and the manager's save
                              // button then posts it.
                              w().ADOTable_fz.moveTo(2);
                              w().ADOTable_fz.edit();
                              w().ADOTable_fz.setValue(kGroups, QStringLiteral("组%1").arg(round));
                              groups().Button_bc->click();
                          },
                          {},
                          [](Contents c, int round) {
                              c[kGroups][2][1] = QStringLiteral("组%1").arg(round);
                              return c;
                          }});
        }
        if (name == QStringLiteral("compact the data file")) {
            // Compaction must not alter any row, so the contents before and after are predicted to
            // be equal, and the comparisons show whether anything was lost or changed.
            return again(
                {[this](int) { w().Button_ys->click(); }, {}, [](Contents c, int) { return c; }});
        }
        // Reached when a row's name matches no branch above; it ends the whole test program, so a
        // new row needs a branch with exactly the same text.
        qFatal("no such command");
    }

    // One row for each command and each kind of fault.
    static void addRows(const QStringList& commands) {
        // The column names and types must match the QFETCH lines in runWithEveryFault().
        QTest::addColumn<QString>("name");
        QTest::addColumn<uint>("operations");
        QTest::addColumn<int>("error");
        QTest::addColumn<bool>("sticky");
        struct Fault {
            unsigned operations;
            int error;
            bool sticky;
            const char* name;
        };
        // Each command is paired with each of these, so ten commands make fifty rows. Only the
        // full disk is sticky: it keeps failing after the nth operation until disarmed, while the
        // others fail once.
        const Fault faults[] = {
            {FaultyStorage::Read, SQLITE_IOERR, false, "read fails"},
            {FaultyStorage::Write, SQLITE_IOERR, false, "write fails"},
            {FaultyStorage::Write, SQLITE_FULL, true, "disk full from then on"},
            {FaultyStorage::Sync, SQLITE_IOERR, false, "sync fails"},
            {FaultyStorage::FileOperations, SQLITE_IOERR, false, "file operation fails"},
        };
        for (const QString& command : commands)
            for (const Fault& fault : faults)
                QTest::addRow("%s, %s", qPrintable(command), fault.name)
                    << command << uint(fault.operations) << fault.error << fault.sticky;
    }

    // Gives the row's command with its 1st, 2nd, 3rd ... operation failing, until a run meets
    // no fault.
    void runWithEveryFault() {
        QFETCH(QString, name);
        QFETCH(uint, operations);
        QFETCH(int, error);
        QFETCH(bool, sticky);
        const Command c = command(name);
        FaultyStorage& storage = *m_storage;
        int failures = 0;
        for (int n = 1;; ++n) {
            // Stops a loop in which every round still meets a fault, as would happen if a command
            // needed ever more operations.
            QVERIFY2(n < 5000, "the command never ends");
            const Contents before = contents();
            // Worked out before the command runs, from the file as the previous round left it,
            // since changes pile up from round to round.
            const Contents after = c.expected(before, n);
            const qsizetype errors = m_desktop->errors.size();

            // Armed after the file was read and disarmed before it is read again, so the fault can
            // strike only the command itself.
            storage.failAt(operations, n, error, sticky);
            c.run(n);
            storage.disarm();

            // Success is judged by the error box alone: a fault that shows no new error must have
            // been overcome, and the data is then held to the new contents.
            const bool failed = m_desktop->errors.size() > errors;
            const Contents now = contents();
            QVERIFY2(!now.isEmpty(), qPrintable(QStringLiteral("fault %1: damaged").arg(n)));
            if (storage.faultsInjected() == 0) {
                // The command needs fewer than n operations: every one has had its turn.
                QVERIFY2(!failed, qPrintable(m_desktop->errors.join(QLatin1Char('\n'))));
                QVERIFY(now == after);
                // Every earlier round met a fault, so n - 1 is their number: ending at n = 13
                // means 12 faults, of which `failures` reached the user.
                qInfo("%d faults injected, %d shown as errors", n - 1, failures);
                break;
            }
            if (!failed) {
                // The engine recovered by itself, so the command was done.
                QVERIFY2(now == after, qPrintable(QStringLiteral("fault %1: not done").arg(n)));
                continue;
            }
            ++failures;
            QVERIFY2(now == before, qPrintable(QStringLiteral("fault %1 (%2): partly done")
                                                   .arg(n)
                                                   .arg(m_desktop->errors.last())));
            // The program goes on: the user gives the command again and has it done. A window
            // that lost its data file is started again first, and a group manager whose list
            // could not be read again is closed, which reads it.
            if (!w().isConnected()) openWindow();
            if (m_groups && !w().ADOTable_fz.isOpen()) {
                m_groups->close();
                m_groups.reset();
                QVERIFY(w().ADOTable_fz.isOpen());
            }
            // Gets the same n as the failed run, so it writes the same values and `after` still
            // applies.
            c.retry(n);
            // Allows exactly one new error since the round began, the one from the failed run;
            // reopening the window, closing the manager and the retry must add none.
            QVERIFY2(m_desktop->errors.size() == errors + 1,
                     qPrintable(m_desktop->errors.join(QLatin1Char('\n'))));
            QVERIFY2(contents() == after, qPrintable(QStringLiteral("fault %1: retry").arg(n)));
        }
    }

private slots:
    void init() {
        m_desktop = std::make_unique<TestDesktop>();
        // In place before the first connection is opened, so that all of them run over it.
        m_storage = std::make_unique<FaultyStorage>();
        m_folder = std::make_unique<QTemporaryDir>();
        QVERIFY(m_folder->isValid());
        m_password.clear();
        createDataFile(dataPath(), rawTestKey(), firstRunRows(QRect(0, 0, 1024, 768)));
        auto connection = std::make_unique<Connection>();
        connection->open(dataPath(), rawTestKey());
        connection->execute(QStringLiteral("BEGIN"));
        // Adds 60 notes and 60 groups with keys 2 to 61. Note 7 gets a long text, 400 copies of a
        // four-character piece; the others get none, one or two copies, so notes with empty text
        // occur too.
        for (int i = 0; i < 60; ++i) {
            connection->execute(
                QStringLiteral(
                    "INSERT INTO 备忘录 (日期, 标题, 分组, 筛选, 内容) VALUES (?,?,1,0,?)"),
                {QStringLiteral("2024-05-17T00:00:00"), QStringLiteral("笔记%1").arg(i),
                 QStringLiteral("正文%1 ").arg(i).repeated(i == 7 ? 400 : i % 3)});
            connection->execute(QStringLiteral("INSERT INTO 分组 (fz, 分组) VALUES (?, ?)"),
                                {i + 2, QStringLiteral("组别%1").arg(i)});
        }
        connection->execute(QStringLiteral("COMMIT"));
        // Closes the setup connection before the window opens the same file.
        connection.reset();
        openWindow();
        // The window saves its state when compacting; saved once, that state is settled.
        w().baocun();
    }
    void cleanup() {
        // Takes things down in order of dependence: the manager before the window whose cursors it
        // uses, the window before the folder with its file, and the storage once no window runs
        // over it.
        m_groups.reset();
        m_window.reset();
        m_folder.reset();
        m_storage.reset();
        m_desktop.reset();
    }

    void commandsLeaveTheOldOrTheNewData_data() {
        addRows({QStringLiteral("post a note"), QStringLiteral("add a note"),
                 QStringLiteral("delete a note"), QStringLiteral("change the password"),
                 QStringLiteral("change the user name"), QStringLiteral("add a group"),
                 QStringLiteral("delete a group"), QStringLiteral("move a group up"),
                 QStringLiteral("move a group down"), QStringLiteral("rename a group")});
    }
    void commandsLeaveTheOldOrTheNewData() { runWithEveryFault(); }

    // The power goes at every moment of a few posts in turn. The file as the cut left it opens,
    // passes the integrity check and holds every post that returned before the cut; the post
    // the cut interrupted is there or not, whole.
    void powerCutsLoseNoAcknowledgedPost() {
        constexpr int kPosts = 3;
        // The window is closed first so that the bytes read below are a file nobody has open;
        // every pass starts again from this copy.
        m_groups.reset();
        m_window.reset();
        QFile file(dataPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray pristine = file.readAll();
        file.close();
        const auto title = [](int post) { return QStringLiteral("断电%1").arg(post); };
        int cuts = 0;
        for (int n = 1;; ++n) {
            QVERIFY2(n < 5000, "the posts never end");
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(pristine);
            file.close();
            m_storage->watchFolder(m_folder->path());
            openWindow();
            // Set only after the window has opened, so that the cut is aimed at the posts and not
            // at opening the file.
            m_storage->cutPowerAt(n);
            int acknowledged = 0;
            while (acknowledged < kPosts) {
                const qsizetype errors = m_desktop->errors.size();
                w().ADOTable_bwl.moveTo(acknowledged);
                w().ADOTable_bwl.edit();
                w().ADOTable_bwl.setValue(QStringLiteral("标题"), title(acknowledged));
                w().Button_bc->click();
                // A post counts as acknowledged when it returns without a new error. The first
                // error ends the loop and leaves `acknowledged` as the index of the interrupted
                // post.
                if (m_desktop->errors.size() > errors) break;
                ++acknowledged;
            }
            // Asked before the window closes and the storage is restored, so it tells whether the
            // cut came during the posts.
            const bool cut = m_storage->powerIsOut();
            m_window.reset();  // the program ends with the power; what it still writes is lost
            m_storage->restoreAfterPowerCut();

            Connection connection;
            connection.open(dataPath(), rawTestKey());
            QCOMPARE(integrityCheck(connection), QStringLiteral("ok"));
            // Row order ties the two sides together: the window's row i must be the i-th note by
            // rowid, which init() titled 笔记i.
            const QList<StoredRow> titles = storedRows(
                connection,
                QStringLiteral("SELECT 标题 FROM 备忘录 ORDER BY rowid LIMIT %1").arg(kPosts));
            for (int post = 0; post < kPosts; ++post) {
                // A missing row reads as an empty text here, so it fails the comparison below
                // instead of reading past the list.
                const QString stored = titles.value(post).value(0);
                const QString before = QStringLiteral("笔记%1").arg(post);
                // With one post acknowledged, note 0 must read 断电0, note 1 may read 断电1 or 笔记1,
                // and note 2 must still read 笔记2.
                if (post < acknowledged)
                    QVERIFY2(
                        stored == title(post),
                        qPrintable(QStringLiteral("cut at %1: post %2 lost").arg(n).arg(post)));
                else if (post == acknowledged)
                    QVERIFY2(stored == title(post) || stored == before,
                             qPrintable(QStringLiteral("cut at %1: %2").arg(n).arg(stored)));
                else
                    QCOMPARE(stored, before);
            }
            // A pass without a cut means the posts finished before the nth moment, so every
            // earlier moment has been tried. This last pass has also checked that all three posts
            // are stored.
            if (!cut) break;
            ++cuts;
        }
        qInfo("%d power cuts", cuts);
    }

    void compactionLeavesTheOldOrTheNewFile_data() {
        addRows({QStringLiteral("compact the data file")});
    }
    void compactionLeavesTheOldOrTheNewFile() {
        runWithEveryFault();
        // Looked for once, after the last round, so no earlier failed compaction may have left
        // this file behind for good either.
        QVERIFY(!QFileInfo::exists(m_folder->filePath(QStringLiteral("tarvik.da_"))));
    }
};

QTEST_MAIN(tst_StorageFaults)
#include "tst_StorageFaults.moc"
