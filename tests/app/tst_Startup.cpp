/*
 * Takes the program from its entry to a running main window and checks what the user sees and what
 * happens to the data file on the way. A fresh TestDesktop for each test records error boxes and
 * messages, so most checks read lists instead of handling real boxes. login() prepares a
 * password-protected notebook with its dialog and attempt() types a password into it. Tests of
 * refused or cancelled starts hash the data file before and after, which shows any write at all.
 * Two tests copy the built program elsewhere, one to run it as a process of its own and one to try
 * a path that is not text.
 */
#include <QtTest>

#include <QCryptographicHash>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>

#include <filesystem>

#include "DataFixture.h"
#include "Deployment.h"
#include "TestDesktop.h"
#include "app/Application.h"
#include "app/StartUp.h"
#include "bound/BoundLookupCombo.h"
#include "credentials/LoginDialog.h"
#include "credentials/PasswordDigest.h"
#include "memo/SpinEdit.h"
#include "memo/WindowCaption.h"
#include "storage/DataError.h"
#include "storage/Table.h"

namespace {

// Compares content rather than time stamps, so a rewrite with the same bytes counts as unchanged.
// A file that cannot be opened gives an empty array, which differs from the 32-byte hash of an
// empty file.
QByteArray fileHash(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

// Runs the event loop until the application is told to quit (true) or `ms` pass (false).
bool quitsWithin(int ms) {
    // exec() returns the code given to exit(). An ordinary quit gives 0 and the timer gives 99,
    // which tells the two endings apart.
    QTimer::singleShot(ms, qApp, [] { QCoreApplication::exit(99); });
    return QCoreApplication::exec() == 0;
}

// Throws from inside event delivery, on QEvent::User alone; other events take the usual way
// through QObject.
class Throwing : public QObject {
public:
    bool event(QEvent* e) override {
        if (e->type() == QEvent::User) throw DataError(QStringLiteral("boom"));
        return QObject::event(e);
    }
};

}  // namespace

// From the program's entry to a running main window: the data file, the gate and the login.
class tst_Startup : public QObject {
    Q_OBJECT

    std::unique_ptr<TestDesktop> m_desktop;

    // The update has no WHERE and so sets whichever rows the user table holds. The password goes
    // in as its PasswordDigest. An empty password leaves the notebook unprotected, which
    // aStartThatShowsAWindowGoesOn uses for its first row.
    void setPassword(const DataFixture& file, const QString& password) {
        file.execute(QStringLiteral("UPDATE 用户表 SET 密码=?, 用户=?"),
                     {PasswordDigest(password), QStringLiteral("小明")});
    }

    // A password-protected notebook open in a hidden main window, with its login dialog.
    struct Login {
        // Declared first and so destroyed last: the main window is gone before the fixture with
        // its data file is.
        DataFixture file;
        std::unique_ptr<TForm_bwl> main;
        // Turns null when the dialog is deleted, which happens on its own after a login. A plain
        // pointer would dangle then.
        QPointer<TForm_dl> dialog;
    };
    // `body`, when given, is the current note's.
    std::unique_ptr<Login> login(const QString& password, const QString& body = {}) {
        auto l = std::make_unique<Login>();
        // Password and note are written before the window opens the file, because the dialog
        // decides from the user table as it is constructed.
        setPassword(l->file, password);
        if (!body.isEmpty()) l->file.addNote(QStringLiteral("Note"), body, 1);
        l->main = l->file.openWindow();
        // The constructor itself shows a window: the dialog when there is a password, the main
        // window otherwise.
        l->dialog = new TForm_dl(l->main->ADOTable_yhb, l->main.get());
        // A dialog that stayed hidden cannot become active, and waiting for it would use up the
        // whole time limit.
        if (l->dialog->isVisible()) {
            l->dialog->activateWindow();
            if (!QTest::qWaitForWindowActive(l->dialog)) qWarning("login dialog not active");
        }
        return l;
    }

    // The characters are added to what the box holds, so it has to be empty beforehand. It is in a
    // new dialog, and a failed attempt empties it again.
    void attempt(TForm_dl* dialog, const QString& password) {
        QTest::keyClicks(dialog->Edit_mm, password);
        QTest::keyClick(dialog->Edit_mm, Qt::Key_Return);
    }

private slots:
    // A new desktop for each test, so the recorded lists start empty and one test's boxes cannot
    // show up in another's.
    void init() { m_desktop = std::make_unique<TestDesktop>(); }
    void cleanup() { m_desktop.reset(); }

    // A full stop is added when the last character has a higher code than the full stop, 0x2E. The
    // d of "found" (0x64) and 错 are higher and get one. The exclamation mark (0x21), the blank
    // (0x20) and the closing parenthesis (0x29) are lower and the text stays as it is, as it does
    // when it already ends in a full stop or has no last character.
    void errorBoxTextEndsInAFullStop_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain") << "Field 'x' not found"
                               << "Field 'x' not found.";
        QTest::newRow("already a full stop") << "Done."
                                             << "Done.";
        QTest::newRow("exclamation is lower") << "Stop!"
                                              << "Stop!";
        QTest::newRow("blank is lower") << "trailing "
                                        << "trailing ";
        QTest::newRow("parenthesis is lower") << "(x)"
                                              << "(x)";
        QTest::newRow("Chinese is higher") << "出错"
                                           << "出错.";
        QTest::newRow("empty") << ""
                               << "";
    }
    void errorBoxTextEndsInAFullStop() {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        desktop::showError(message);
        QCOMPARE(m_desktop->errors, QStringList{shown});
    }

    void theRealErrorBoxSpeaksChinese() {
        m_desktop.reset();  // the real desktop this time
        QString caption, text, button;
        // showError() does not return while its box is open, so the inspection is queued
        // beforehand and runs in the box's own event loop.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(box);
            // Copied out for the checks after the call, when the box has been closed.
            caption = box->windowTitle();
            text = box->text();
            button = box->button(QMessageBox::Ok)->text();
            QCOMPARE(box->icon(), QMessageBox::Critical);
            // Closes the box and so lets showError() return; otherwise the test would wait here
            // for a user.
            box->accept();
        });
        desktop::showError(QStringLiteral("file is not a database"));
        QCOMPARE(caption, QStringLiteral("Tarvik备忘录 2.0"));
        QCOMPARE(text, QStringLiteral("file is not a database."));
        QCOMPARE(button, QStringLiteral("确定"));
    }

    // Qt appends an application display name to every window title that does not end in it:
    // the program sets none, so that each window is titled by its own caption alone.
    void windowTitlesAreTheirCaptionsAlone() {
        // Qt answers with the application name when no display name is set, so equality means that
        // none was.
        QCOMPARE(QGuiApplication::applicationDisplayName(), QCoreApplication::applicationName());
        QCOMPARE(desktop::applicationTitle(), QStringLiteral("Tarvik备忘录 2.0"));
        DataFixture file;
        auto main = file.openWindow();
        main->show();
        QVERIFY(QTest::qWaitForWindowExposed(main.get()));
        // Compared repeatedly until it matches, with today's date taken anew each time, so a title
        // set once events have run is accepted too.
        QTRY_COMPARE(main->windowTitle(), windowCaption(QDate::currentDate()));
    }

    void anExceptionEscapingAnEventHandlerShowsTheErrorBox() {
        Throwing object;
        QEvent event(QEvent::User);
        // sendEvent() delivers at once, so the exception has been caught and reported by the time
        // it returns. Its text "boom" gains a full stop like other error texts.
        QCoreApplication::sendEvent(&object, &event);
        QCOMPARE(m_desktop->errors, QStringList{"boom."});
    }

    void withoutPasswordTheMainWindowShowsAtOnce() {
        DataFixture file;
        auto main = file.openWindow();
        QVERIFY(main->isConnected());
        QVERIFY(!main->isVisible());
        // Nothing else shows the main window: it is hidden before this line and visible after it,
        // without the event loop having run.
        QPointer<TForm_dl> dialog = new TForm_dl(main->ADOTable_yhb, main.get());
        QVERIFY(main->isVisible());
        QVERIFY(!dialog->isVisible());
        QTRY_VERIFY(dialog.isNull());  // freed once the event loop runs
        QVERIFY(m_desktop->messages.isEmpty());
    }

    void withPasswordOnlyTheLoginShows() {
        auto l = login(QStringLiteral("秘密pass"));
        QVERIFY(l->dialog->isVisible());
        QVERIFY(!l->main->isVisible());
        QCOMPARE(l->dialog->Edit_yhm->text(), QStringLiteral("小明"));
        QVERIFY(l->dialog->Edit_yhm->isReadOnly());
        QCOMPARE(l->dialog->Edit_mm->maxLength(), 20);
        QCOMPARE(l->dialog->Edit_mm->echoMode(), QLineEdit::Password);
    }

    void rightPasswordShowsTheMainWindow_data() {
        QTest::addColumn<QString>("body");
        QTest::newRow("no note") << QString();
        // Its text is made ready beside the windows from the start, and input waits for it:
        // the password typed meanwhile is carried out afterwards, and the login goes.
        QTest::newRow("a long note") << QString(Table::kLongText + 100, QLatin1Char('x'));
    }

    void rightPasswordShowsTheMainWindow() {
        QFETCH(QString, body);
        auto l = login(QStringLiteral("Abc"), body);
        attempt(l->dialog, QStringLiteral("Abc"));
        // Retried, because with the long note the typed keys are carried out only after its text
        // is ready.
        QTRY_VERIFY(l->main->isVisible());
        // Both outcomes are right at this moment: the dialog may be hidden and waiting for its
        // deletion, or already deleted with the pointer null.
        QVERIFY(!l->dialog || !l->dialog->isVisible());
        QTRY_VERIFY(l->dialog.isNull());
        QVERIFY(m_desktop->messages.isEmpty());
    }

    void failuresShowTheContactMessageEveryFourthTime() {
        auto l = login(QStringLiteral("Abc"));
        const QString wrong = QStringLiteral("密码错误,请重新输入!");
        const QString contact = QStringLiteral("如果重试仍无法进入系统,请联系作者!\n电话:") +
                                QString::fromUtf8(deployment::kPhoneNumber) +
                                QStringLiteral(" 微信同步.");
        // The count goes on after the contact message instead of stopping there: the extra message
        // comes with attempts 4 and 8, always after the ordinary one.
        const QList<QStringList> expected = {{wrong}, {wrong}, {wrong}, {wrong, contact},
                                             {wrong}, {wrong}, {wrong}, {wrong, contact}};
        for (int i = 0; i < expected.size(); ++i) {
            // Leaves just this round's messages to compare.
            m_desktop->messages.clear();
            // Letter case matters; an empty box counts as a try too.
            attempt(l->dialog, i % 2 ? QStringLiteral("abc") : QString());
            QStringList shown;
            for (const auto& message : m_desktop->messages) {
                QCOMPARE(message.caption, QStringLiteral("信息"));
                shown << message.text;
            }
            QCOMPARE(shown, expected[i]);
            // The emptied box and the returned focus are what lets the next attempt() start
            // afresh.
            QCOMPARE(l->dialog->Edit_mm->text(), QString());
            QCOMPARE(QApplication::focusWidget(), l->dialog->Edit_mm);
        }
        QVERIFY(!l->main->isVisible());
        // Eight failures do not lock the user out; the right password is still accepted.
        attempt(l->dialog, QStringLiteral("Abc"));
        QVERIFY(l->main->isVisible());
    }

    void cancelEndsTheProgramAndSavesNothing_data() {
        QTest::addColumn<bool>("escape");
        QTest::newRow("取消") << false;
        QTest::newRow("Escape") << true;
    }
    void cancelEndsTheProgramAndSavesNothing() {
        QFETCH(bool, escape);
        auto l = login(QStringLiteral("Abc"));
        // Gives the main window a changed value that was not stored. Were it saved on the way out,
        // the hash below would differ.
        l->main->SpinEdit_day->setTextValue(99);
        const QByteArray before = fileHash(l->file.dataPath());
        // Queued so that it happens inside the event loop that quitsWithin() runs. A quit
        // requested before exec() starts would have no effect on it.
        QTimer::singleShot(0, [&] {
            if (escape)
                QTest::keyClick(l->dialog, Qt::Key_Escape);
            else
                QTest::mouseClick(l->dialog->Button_qx, Qt::LeftButton);
        });
        QVERIFY(quitsWithin(5000));
        QVERIFY(!l->main->isVisible());
        QCOMPARE(fileHash(l->file.dataPath()), before);
    }

    // Enter presses the button that has the focus; elsewhere it presses 登录.
    void enterPressesTheFocusedButton_data() {
        QTest::addColumn<QString>("focus");
        QTest::addColumn<bool>("quits");
        QTest::newRow("取消") << "取消" << true;
        QTest::newRow("登录") << "登录" << false;
        QTest::newRow("password box") << "密码" << false;
        QTest::newRow("user name box") << "用户名" << false;
    }
    void enterPressesTheFocusedButton() {
        QFETCH(QString, focus);
        QFETCH(bool, quits);
        auto l = login(QStringLiteral("Abc"));
        const QByteArray before = fileHash(l->file.dataPath());
        // The rows name their widget by these words, and a word not listed ends up at the user
        // name box. The casts give the branches one common type.
        QWidget* target = focus == "取消"   ? static_cast<QWidget*>(l->dialog->Button_qx)
                          : focus == "登录" ? static_cast<QWidget*>(l->dialog->Button_dl)
                          : focus == "密码" ? static_cast<QWidget*>(l->dialog->Edit_mm)
                                            : static_cast<QWidget*>(l->dialog->Edit_yhm);
        target->setFocus();
        QCOMPARE(QApplication::focusWidget(), target);
        QTimer::singleShot(0, [&] { QTest::keyClick(target, Qt::Key_Return); });
        // Rows that do not quit wait here for the full second before the timer ends the loop.
        QCOMPARE(quitsWithin(1000), quits);
        // The password box is empty in these rows, so pressing 登录 is a wrong attempt with one
        // message, while 取消 gives none.
        QCOMPARE(m_desktop->messages.size(), quits ? 0 : 1);  // a failed attempt
        if (!quits) QCOMPARE(l->dialog->failCount(), 1);
        QVERIFY(!l->main->isVisible());
        QCOMPARE(fileHash(l->file.dataPath()), before);
    }

    // A start that shows no window ends after one error box: no process is left running out
    // of reach, and the data file stays as it was.
    void aStartThatShowsNoWindowEndsAfterOneErrorBox_data() {
        // Each row lists the SQL statements that spoil the user table and the one error text that
        // must follow. Tables are dropped and made again with a column left out, so the table is
        // found but the field is not.
        QTest::addColumn<QStringList>("damage");
        QTest::addColumn<QString>("message");
        QTest::newRow("user table without 密码")
            << QStringList{"DROP TABLE 用户表", "CREATE TABLE 用户表 (用户 TEXT)",
                           "INSERT INTO 用户表 VALUES ('小明')"}
            << "Field '密码' not found.";
        QTest::newRow("user table without 用户")
            << QStringList{"DROP TABLE 用户表", "CREATE TABLE 用户表 (密码 TEXT)",
                           "INSERT INTO 用户表 VALUES ('x')"}
            << "Field '用户' not found.";
        QTest::newRow("no user table")
            << QStringList{"DROP TABLE 用户表"} << "no such table: 用户表.";
    }
    void aStartThatShowsNoWindowEndsAfterOneErrorBox() {
        QFETCH(QStringList, damage);
        QFETCH(QString, message);
        DataFixture file;
        for (const QString& statement : damage) file.execute(statement);
        // Taken after the damage, so it holds the state in which the start finds the file.
        const QByteArray before = fileHash(file.dataPath());
        // Windows of earlier tests may still exist; with this list they are not blamed on the
        // start.
        const QWidgetList earlier = QApplication::topLevelWidgets();

        const std::unique_ptr<TForm_bwl> main = startUp(file.setup());

        QVERIFY(!main);
        QCOMPARE(m_desktop->errors, QStringList{message});
        // Windows made by the failed start may still exist, but they must be hidden.
        for (const QWidget* window : QApplication::topLevelWidgets())
            QVERIFY2(earlier.contains(window) || !window->isVisible(),
                     qPrintable(window->windowTitle()));
        QCOMPARE(fileHash(file.dataPath()), before);
    }

    void aStartThatShowsAWindowGoesOn_data() {
        QTest::addColumn<QString>("password");
        QTest::newRow("no password: the main window") << "";
        QTest::newRow("a password: the login") << "Abc";
    }
    void aStartThatShowsAWindowGoesOn() {
        QFETCH(QString, password);
        DataFixture file;
        setPassword(file, password);
        const QWidgetList earlier = QApplication::topLevelWidgets();
        const std::unique_ptr<TForm_bwl> main = startUp(file.setup());
        QVERIFY(main);
        QCOMPARE(main->isVisible(), password.isEmpty());
        QPointer<TForm_dl> dialog;
        // startUp() returns just the main window, so the dialog is looked for among the top-level
        // windows that were not there before.
        for (QWidget* window : QApplication::topLevelWidgets())
            if (auto* login = qobject_cast<TForm_dl*>(window); login && !earlier.contains(login))
                dialog = login;
        // Without a password a dialog may still be found, hidden and waiting for its deletion;
        // what counts is whether it is visible.
        QCOMPARE(dialog && dialog->isVisible(), !password.isEmpty());
        QVERIFY(m_desktop->errors.isEmpty());
        // Deleted while the main window still exists. With a null pointer this does nothing.
        delete dialog;
    }

    void badDataFilesAreReportedOnceAndLeftAlone_data() {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("message");
        QTest::newRow("foreign file") << "foreign"
                                      << "file is encrypted or is not a database.";
        QTest::newRow("damaged file") << "damaged"
                                      << "file is encrypted or is not a database.";
        QTest::newRow("another key") << "key"
                                     << "file is encrypted or is not a database.";
        QTest::newRow("missing table") << "table"
                                       << "no such table: 分组.";
    }
    void badDataFilesAreReportedOnceAndLeftAlone() {
        QFETCH(QString, damage);
        QFETCH(QString, message);
        DataFixture file;
        if (damage == "foreign" || damage == "damaged") {
            QFile f(file.dataPath());
            // "foreign" empties the file first, leaving 4096 x and nothing else. "damaged" keeps
            // the content and overwrites bytes 100 to 4195, so the first 100 bytes stay as they
            // were.
            QVERIFY(f.open(damage == "foreign" ? QIODevice::WriteOnly | QIODevice::Truncate
                                               : QIODevice::ReadWrite));
            if (damage == "damaged") f.seek(100);
            f.write(QByteArray(4096, 'x'));
        } else if (damage == "key") {
            // Replaced by a sound file made with a different key: the bytes are in order, but the
            // program's key does not open it.
            QFile::remove(file.dataPath());
            createDataFile(file.dataPath(), "another key", {});
        } else {
            // This file opens normally; the trouble shows when the table is looked for.
            file.execute(QStringLiteral("DROP TABLE 分组"));
        }
        const QByteArray before = fileHash(file.dataPath());
        auto main = file.openWindow();
        // The window object is made even when its data cannot be opened, so the connection has to
        // be asked about separately.
        QVERIFY(!main->isConnected());
        QCOMPARE(m_desktop->errors, QStringList{message});
        QCOMPARE(fileHash(file.dataPath()), before);
    }

    void firstStartCreatesAnEncryptedFile() {
        QTemporaryDir folder;
        const QString program = folder.filePath(QStringLiteral("tarvik.bin"));
        // The program keeps its data file beside itself, so a copy in an empty folder meets a
        // first start.
        QVERIFY(QFile::copy(QStringLiteral(TARVIK_PROGRAM), program));
        QProcess process;
        process.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
        process.start(program, {});
        QVERIFY(process.waitForStarted());
        const QString data = folder.filePath(QStringLiteral("tarvik.dat"));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(data), 20000);
        // The file appears early in the start; the pause gives the rest of it time to fail or to
        // end.
        QTest::qWait(500);
        QCOMPARE(process.state(), QProcess::Running);  // no box waits: it shows its window
        // Ended by force, so the file read below holds what the start wrote and nothing from an
        // orderly close.
        process.kill();
        process.waitForFinished();

        QFile file(data);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // An unencrypted SQLite file begins with this text.
        QVERIFY(!file.read(16).startsWith("SQLite format 3"));
        const QString sqlite3 = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
        // A second check with the ordinary command-line tool, left out where it is not installed.
        if (!sqlite3.isEmpty()) {
            QProcess plain;
            plain.start(sqlite3, {data, QStringLiteral("SELECT count(*) FROM 备忘录;")});
            QVERIFY(plain.waitForFinished());
            QVERIFY(plain.exitCode() != 0);
            QVERIFY(plain.readAllStandardError().contains("not a database"));
        }
        Connection connection;
        // With the right key the same file opens, so it is encrypted rather than broken.
        connection.open(data, DataFixture::key());
        Statement groups(connection, QStringLiteral("SELECT 分组 FROM 分组 ORDER BY rowid"));
        QStringList names;
        while (groups.step()) names << groups.columnText(0);
        // The parentheses keep the comma inside the braces from splitting the macro's arguments.
        QCOMPARE(names, (QStringList{"全部", "默认"}));
    }

    // The program's own path in bytes that no text names back, as a real folder named in GBK
    // gives it: the start is refused with one error box that shows where the program lies,
    // and nothing is written beside it. A path that is text goes through as it is.
    void aProgramPathThatIsNoTextIsRefusedOnce() {
        QTemporaryDir root;
        // Qt cannot name the folder; the standard library takes its bytes as they are.
        const std::filesystem::path base(QFile::encodeName(root.path()).toStdString());
        const std::filesystem::path folder = base / "\xB1\xB8\xCD\xFC\xC2\xBC";  // 备忘录
        // Declared after root, so it runs before the temporary folder's own removal, which goes
        // through Qt and cannot name this folder.
        const auto removeFolder = qScopeGuard([&] { std::filesystem::remove_all(folder); });
        std::filesystem::create_directory(folder);
        std::filesystem::copy_file(TARVIK_PROGRAM, folder / "tarvik.bin");

        QVERIFY(!ownProgramPath(QByteArray::fromStdString((folder / "tarvik.bin").string())));
        QCOMPARE(m_desktop->errors.size(), 1);
        // The start of the unreadable folder name has to appear as U+FFFD directly after the root
        // path, and the readable file name has to survive at the end.
        const QString& error = m_desktop->errors[0];
        QVERIFY2(error.contains(QStringLiteral("不是 UTF-8 编码")) &&
                     error.contains(root.path() + QStringLiteral("/\uFFFD")) &&
                     error.endsWith(QStringLiteral("/tarvik.bin)")),
                 qPrintable(error));
        // Listed with the standard library again, since Qt cannot name the folder. The copied
        // program must be the one entry.
        QStringList names;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            names << QString::fromStdString(entry.path().filename().string());
        QCOMPARE(names, QStringList{"tarvik.bin"});

        m_desktop->errors.clear();
        // This folder is not created: the path is judged as text and need not exist. A refusal
        // becomes an empty string and fails the comparison.
        QCOMPARE(ownProgramPath(QFile::encodeName(root.filePath("我的/tarvik.bin"))).value_or(""),
                 root.filePath("我的/tarvik.bin"));
        QVERIFY(m_desktop->errors.isEmpty());
        // A bare file name is readable text but no full path, so it is refused with a different
        // message.
        QVERIFY(!ownProgramPath("tarvik.bin"));
        QCOMPARE(m_desktop->errors.size(), 1);
        QVERIFY2(m_desktop->errors[0].contains(QStringLiteral("找不到程序自己的完整路径")),
                 qPrintable(m_desktop->errors[0]));
    }

    void newNotebookOpensOnAGroupThatTakesNotes() {
        QTemporaryDir folder;
        // The fixture lasts for this statement only; its setup is kept and pointed at an empty
        // folder, where the window has to create a new notebook.
        MemoSetup setup = DataFixture().setup();
        setup.executablePath = folder.filePath(QStringLiteral("tarvik.bin"));
        TForm_bwl main(setup);
        QVERIFY(main.isConnected());
        // The new notebook also has the group 全部, which comes first in the table, yet 默认 is the
        // one selected.
        QCOMPARE(main.DBLookupComboBox_fz->currentText(), QStringLiteral("默认"));
        QVERIFY(main.groupView());
        main.Button_zjClick();
        QCOMPARE(main.ADOTable_bwl.recordCount(), 1);
    }
};

// Written out instead of QTEST_MAIN so that the tests run under the program's own Application. The
// exception test needs it: a plain QApplication would let the exception through.
int main(int argc, char** argv) {
    Application app(argc, argv);
    tst_Startup test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_Startup.moc"
