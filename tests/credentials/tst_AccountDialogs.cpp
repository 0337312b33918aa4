/*
 * Drives the account dialogs with simulated keys and clicks, then checks the outcome in the
 * recorded messages, the dialog's widgets and the data file itself, read back by SQL. A typical
 * test stores a password, opens a main window on a fresh fixture, shows a dialog on that window's
 * table and confirms or cancels it. Tests of the next start then replace the window on the same
 * file and look at the login gate. The password has to be stored before the window opens, and a
 * dialog has to be gone before its window is replaced.
 */
#include <memory>

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QtTest>

#include "DataFixture.h"
#include "TestDesktop.h"
#include "credentials/ChangePasswordDialog.h"
#include "credentials/ChangeUserNameDialog.h"
#include "credentials/LoginDialog.h"
#include "credentials/PasswordDigest.h"
#include "memo/MainWindow.h"

namespace {

// The texts are compared whole, so a changed character or punctuation mark in a message fails the
// tests.
const QString kWrongPassword = QStringLiteral("密码错误,请重新输入!");
const QString kMismatch = QStringLiteral("您两次输入的新密码不匹配,请重新输入!");
const QString kRenamed = QStringLiteral("修改用户名成功!");
const QString kPasswordChanged = QStringLiteral("修改密码成功!");

// How the user ends the dialog: a button or a key.
enum class Confirm { Click, Enter };

// Reduces the recorded messages to their texts, so that one comparison checks number, order and
// wording together.
QStringList texts(const QList<TestDesktop::Message>& messages) {
    QStringList result;
    for (const auto& message : messages) result << message.text;
    return result;
}

}  // namespace

// Lets Confirm travel in a QVariant, which addColumn and QFETCH need. The macro has to stand at
// global scope, outside the namespace above.
Q_DECLARE_METATYPE(Confirm)

// Changing the user name and the password: the password check, what each outcome stores and
// leaves in the boxes, and what the next start makes of it.
class tst_AccountDialogs : public QObject {
    Q_OBJECT

    std::unique_ptr<DataFixture> m_file;
    // Records the messages and errors shown while a test runs. Members are destroyed in reverse
    // order of declaration, so window, desktop, file is also the order if cleanup() has not run.
    std::unique_ptr<TestDesktop> m_desktop;
    // Supplies both the table and the window pointer that the dialogs are constructed with, so it
    // has to outlive them.
    std::unique_ptr<TForm_bwl> m_window;

    void storePassword(const QString& password) {
        // There is no WHERE clause, so the digest goes into each row of the table. Callers do this
        // before openWindow(), so the window opens on the new password.
        m_file->execute(QStringLiteral("UPDATE 用户表 SET 密码=?"), {PasswordDigest(password)});
    }
    QVariant storedUser() const {
        // The variant's toString() gives an empty string for NULL as well as for empty text, so a
        // test that cares about the difference has to query the type too.
        return m_file->scalar(QStringLiteral("SELECT 用户 FROM 用户表"));
    }
    QString storedDigest() const {
        return m_file->scalar(QStringLiteral("SELECT 密码 FROM 用户表")).toString();
    }
    // The main window on the data file as it stands, as the program creates it (hidden).
    bool openWindow() {
        m_window = m_file->openWindow();
        return m_window->isConnected();
    }
    template <typename Dialog>
    std::unique_ptr<Dialog> showDialog() {
        // The caller owns the dialog, although the window is handed to it as well. As a local
        // variable it is destroyed before cleanup() deletes the window.
        auto dialog = std::make_unique<Dialog>(m_window->ADOTable_yhb, m_window.get());
        dialog->show();
        // Focus checks and keys sent to focusWidget() work only in an active window. QVERIFY
        // cannot be used in a function that returns a value, so a timeout becomes a null pointer
        // for the caller to verify.
        if (!QTest::qWaitForWindowActive(dialog.get())) return nullptr;
        return dialog;
    }
    static void confirm(QPushButton* button, QLineEdit* focused, Confirm how) {
        // Return goes to the edit box and not to the button, so the Enter rows pass only if the
        // dialog itself turns the key into a confirmation.
        if (how == Confirm::Click)
            QTest::mouseClick(button, Qt::LeftButton);
        else
            QTest::keyClick(focused, Qt::Key_Return);
    }
    // A new start on the data file: the main window and the login dialog's gate.
    QPointer<TForm_dl> nextStart() {
        // The new window is opened before the assignment destroys the old one. Callers therefore
        // keep their dialog in an inner block, so that none built on the old window is left by
        // now.
        m_window = m_file->openWindow();
        if (!m_window->isConnected()) return nullptr;
        // The result is a QPointer because the login dialog can delete itself, and the pointer
        // then turns null instead of dangling.
        return new TForm_dl(m_window->ADOTable_yhb, m_window.get());
    }

private slots:
    void init() {
        // QtTest calls this before each test function and each data row, so every case gets its
        // own fixture. The window is left to the tests, which may first have to change the stored
        // password.
        m_file = std::make_unique<DataFixture>();
        m_desktop = std::make_unique<TestDesktop>();
    }
    void cleanup() {
        // Copied because the list goes away with m_desktop. The comparison comes last, since a
        // failing QCOMPARE returns at once and would skip the teardown.
        const QStringList errors = m_desktop->errors;
        m_window.reset();
        m_desktop.reset();
        m_file.reset();
        QCOMPARE(errors, QStringList());
    }

    // --- Change user name

    void renameOpensOnTheAccount() {
        QVERIFY(openWindow());
        auto dialog = showDialog<TForm_xgyhm>();
        QVERIFY(dialog);
        QCOMPARE(dialog->Edit_jyhm->text(), QStringLiteral("用户"));
        QVERIFY(dialog->Edit_jyhm->isReadOnly());
        QCOMPARE(QApplication::focusWidget(), dialog->Edit_xyhm);
        // displayText() is what the user sees: after typing "abc" it gives three asterisks, while
        // text() would give the letters.
        QCOMPARE(dialog->Edit_jmm->displayText(), QString());
        QTest::keyClicks(dialog->Edit_jmm, QStringLiteral("abc"));
        QCOMPARE(dialog->Edit_jmm->displayText(), QStringLiteral("***"));
    }

    // Each row pairs a stored password with a typed one; the rename is accepted only when the two
    // agree exactly, the empty password included.
    void rename_data() {
        QTest::addColumn<QString>("password");  // stored
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("newName");
        QTest::addColumn<Confirm>("how");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("no password, empty box") << ""
                                                << ""
                                                << "Tom" << Confirm::Click << true;
        QTest::newRow("right password") << "Secret"
                                        << "Secret"
                                        << "Tom" << Confirm::Click << true;
        QTest::newRow("by Enter") << "Secret"
                                  << "Secret"
                                  << "Tom" << Confirm::Enter << true;
        // The name has to be stored as typed, with its leading, inner and trailing blanks.
        QTest::newRow("blanks kept") << "Secret"
                                     << "Secret"
                                     << " T m " << Confirm::Click << true;
        // An empty new name is accepted too, so the password is the only check these rows expect.
        QTest::newRow("empty name") << "Secret"
                                    << "Secret"
                                    << "" << Confirm::Click << true;
        QTest::newRow("case matters") << "Secret"
                                      << "secret"
                                      << "Tom" << Confirm::Click << false;
        QTest::newRow("empty box, password set") << "Secret"
                                                 << ""
                                                 << "Tom" << Confirm::Enter << false;
        // With no password set, a typed one is still wrong: the box has to be empty, not ignored.
        QTest::newRow("password typed, none set") << ""
                                                  << "x"
                                                  << "Tom" << Confirm::Click << false;
    }
    void rename() {
        QFETCH(QString, password);
        QFETCH(QString, typed);
        QFETCH(QString, newName);
        QFETCH(Confirm, how);
        QFETCH(bool, accepted);
        storePassword(password);
        QVERIFY(openWindow());
        auto dialog = showDialog<TForm_xgyhm>();
        QVERIFY(dialog);
        QTest::keyClicks(dialog->Edit_xyhm, newName);
        QTest::keyClicks(dialog->Edit_jmm, typed);

        confirm(dialog->Button_dl, dialog->Edit_jmm, how);

        if (accepted) {
            // Also proves that there is exactly one message, so that messages[0] below exists.
            QCOMPARE(texts(m_desktop->messages), QStringList{kRenamed});
            QCOMPARE(m_desktop->messages[0].caption, QStringLiteral("信息"));
            QVERIFY(!dialog->isVisible());
            QCOMPARE(storedUser().toString(), newName);
            // Matters for the empty name: a NULL would pass the string comparison above, but its
            // typeof is 'null'.
            QCOMPARE(m_file->scalar(QStringLiteral("SELECT typeof(用户) FROM 用户表")),
                     QVariant(QStringLiteral("text")));
        } else {
            QCOMPARE(texts(m_desktop->messages), QStringList{kWrongPassword});
            QCOMPARE(m_desktop->messages[0].caption, QStringLiteral("信息"));
            QVERIFY(dialog->isVisible());
            QCOMPARE(storedUser().toString(), QStringLiteral("用户"));
            // After a wrong password only the password box is emptied, and it gets the focus. The
            // new name stays, so the user retypes just the password.
            QCOMPARE(dialog->Edit_jmm->text(), QString());
            QCOMPARE(QApplication::focusWidget(), dialog->Edit_jmm);
            QCOMPARE(dialog->Edit_xyhm->text(), newName);
            QCOMPARE(dialog->Edit_jyhm->text(), QStringLiteral("用户"));
        }
    }

    void renameAfterAWrongPassword() {
        storePassword(QStringLiteral("Secret"));
        QVERIFY(openWindow());
        auto dialog = showDialog<TForm_xgyhm>();
        QVERIFY(dialog);
        QTest::keyClicks(dialog->Edit_xyhm, QStringLiteral("Tom"));
        QTest::keyClicks(dialog->Edit_jmm, QStringLiteral("wrong"));
        QTest::keyClick(dialog->Edit_jmm, Qt::Key_Return);
        // Typing into whatever has the focus makes this depend on the recovery after the first
        // attempt. If the box were not cleared it would hold "wrongSecret", and the second Return
        // would be refused too.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Secret"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);

        QCOMPARE(texts(m_desktop->messages), (QStringList{kWrongPassword, kRenamed}));
        QCOMPARE(storedUser().toString(), QStringLiteral("Tom"));
    }

    // Crosses both dialogs with both ways of leaving them.
    void cancel_data() {
        QTest::addColumn<bool>("changePassword");
        QTest::addColumn<bool>("byEscape");
        QTest::newRow("user name, 取消") << false << false;
        QTest::newRow("user name, Escape") << false << true;
        QTest::newRow("password, 取消") << true << false;
        QTest::newRow("password, Escape") << true << true;
    }
    void cancel() {
        QFETCH(bool, changePassword);
        QFETCH(bool, byEscape);
        QVERIFY(openWindow());
        std::unique_ptr<QDialog> dialog;
        // Points at a child of the dialog. It stays valid when ownership moves to the base class
        // pointer below, because the dialog object itself does not move.
        QPushButton* cancelButton = nullptr;
        if (changePassword) {
            auto d = showDialog<TForm_xgmm>();
            QVERIFY(d);
            // The fixture starts with the empty password, so with the current box left empty this
            // input would be accepted on confirming. Unchanged data at the end is thus due to the
            // cancelling and not to a failed check.
            QTest::keyClicks(d->Edit_xmm, QStringLiteral("abc"));
            QTest::keyClicks(d->Edit_qrxmm, QStringLiteral("abc"));
            cancelButton = d->Button_qx;
            dialog = std::move(d);
        } else {
            auto d = showDialog<TForm_xgyhm>();
            QVERIFY(d);
            QTest::keyClicks(d->Edit_xyhm, QStringLiteral("Tom"));
            cancelButton = d->Button_qx;
            dialog = std::move(d);
        }
        // Read before the dialog is left, to be compared with the value afterwards.
        const QString digest = storedDigest();

        // Escape is sent to the focused box, as from a real keyboard, and has to find its way from
        // there to the dialog.
        if (byEscape)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        else
            QTest::mouseClick(cancelButton, Qt::LeftButton);

        QVERIFY(!dialog->isVisible());
        QCOMPARE(m_desktop->messages.size(), 0);
        QCOMPARE(storedUser().toString(), QStringLiteral("用户"));
        QCOMPARE(storedDigest(), digest);
    }

    void renamedUserShowsInTheLoginAtTheNextStart() {
        storePassword(QStringLiteral("Secret"));
        QVERIFY(openWindow());
        {
            auto dialog = showDialog<TForm_xgyhm>();
            QVERIFY(dialog);
            QTest::keyClicks(dialog->Edit_xyhm, QStringLiteral("Tom"));
            QTest::keyClicks(dialog->Edit_jmm, QStringLiteral("Secret"));
            QTest::mouseClick(dialog->Button_dl, Qt::LeftButton);
        }

        // Reads the name from the file through a new window, so a name changed only in the old
        // window's memory would not pass.
        QPointer<TForm_dl> login = nextStart();
        QVERIFY(login);
        QVERIFY(login->isVisible());
        QCOMPARE(login->Edit_yhm->text(), QStringLiteral("Tom"));
        // Nobody has logged in, so the gate is still open. It is deleted here, ahead of the window
        // that cleanup() destroys.
        delete login.data();
    }

    // --- Change password

    void changePassword_data() {
        QTest::addColumn<QString>("password");  // stored
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("newPassword");
        QTest::addColumn<QString>("repeated");
        QTest::addColumn<Confirm>("how");
        QTest::addColumn<QString>("message");
        // What stays in the three boxes and where the focus is, when the dialog stays open.
        QTest::addColumn<QStringList>("boxes");
        // Index into the edits array of changePassword(): 0 current, 1 new, 2 repeated. Rows that
        // close the dialog carry -1 and an empty list, which are never read.
        QTest::addColumn<int>("focusedBox");
        QTest::newRow("changed") << "Secret"
                                 << "Secret"
                                 << "N3w"
                                 << "N3w" << Confirm::Click << kPasswordChanged << QStringList()
                                 << -1;
        QTest::newRow("changed by Enter")
            << "Secret"
            << "Secret"
            << "N3w"
            << "N3w" << Confirm::Enter << kPasswordChanged << QStringList() << -1;
        QTest::newRow("no password, empty current box")
            << ""
            << ""
            << "N3w"
            << "N3w" << Confirm::Click << kPasswordChanged << QStringList() << -1;
        // An empty new password is allowed, and it is what switches the login off at the next
        // start.
        QTest::newRow("to the empty password")
            << "Secret"
            << "Secret"
            << ""
            << "" << Confirm::Click << kPasswordChanged << QStringList() << -1;
        // Both things are wrong here, and only the wrong current password is reported: it is
        // checked first. The new passwords stay in their boxes although they differ.
        QTest::newRow("wrong current, new ones differ")
            << "Secret"
            << "nope"
            << "abc"
            << "xyz" << Confirm::Click << kWrongPassword << QStringList{"", "abc", "xyz"} << 0;
        QTest::newRow("current in the wrong case")
            << "Secret"
            << "secret"
            << "N3w"
            << "N3w" << Confirm::Enter << kWrongPassword << QStringList{"", "N3w", "N3w"} << 0;
        // The reverse of a wrong current password: the correct one stays, both new boxes are
        // emptied and the focus goes to the first of them.
        QTest::newRow("new ones differ")
            << "Secret"
            << "Secret"
            << "abc"
            << "abd" << Confirm::Click << kMismatch << QStringList{"Secret", "", ""} << 1;
        QTest::newRow("new ones differ in case only")
            << "Secret"
            << "Secret"
            << "Abc"
            << "abc" << Confirm::Click << kMismatch << QStringList{"Secret", "", ""} << 1;
    }
    void changePassword() {
        QFETCH(QString, password);
        QFETCH(QString, current);
        QFETCH(QString, newPassword);
        QFETCH(QString, repeated);
        QFETCH(Confirm, how);
        QFETCH(QString, message);
        QFETCH(QStringList, boxes);
        QFETCH(int, focusedBox);
        storePassword(password);
        QVERIFY(openWindow());
        auto dialog = showDialog<TForm_xgmm>();
        QVERIFY(dialog);
        QCOMPARE(QApplication::focusWidget(), dialog->Edit_jmm);
        // The order has to match the boxes and focusedBox columns.
        QLineEdit* const edits[] = {dialog->Edit_jmm, dialog->Edit_xmm, dialog->Edit_qrxmm};
        QTest::keyClicks(edits[0], current);
        QTest::keyClicks(edits[1], newPassword);
        QTest::keyClicks(edits[2], repeated);

        confirm(dialog->Button_dl, edits[2], how);

        QCOMPARE(texts(m_desktop->messages), QStringList{message});
        QCOMPARE(m_desktop->messages[0].caption, QStringLiteral("信息"));
        // The expected message decides which checks apply. Only a row with another message has
        // three boxes and a valid focus index to compare.
        if (message == kPasswordChanged) {
            QVERIFY(!dialog->isVisible());
            QCOMPARE(storedDigest(), PasswordDigest(newPassword));
        } else {
            QVERIFY(dialog->isVisible());
            // A refused change has to leave the digest of the old password in place.
            QCOMPARE(storedDigest(), PasswordDigest(password));
            QCOMPARE((QStringList{edits[0]->text(), edits[1]->text(), edits[2]->text()}), boxes);
            QCOMPARE(QApplication::focusWidget(), edits[focusedBox]);
        }
    }

    void emptyPasswordSkipsTheLoginAtTheNextStart() {
        storePassword(QStringLiteral("Secret"));
        QVERIFY(openWindow());
        {
            auto dialog = showDialog<TForm_xgmm>();
            QVERIFY(dialog);
            // Both new boxes are left untouched, so the new password is the empty one.
            QTest::keyClicks(dialog->Edit_jmm, QStringLiteral("Secret"));
            QTest::mouseClick(dialog->Button_dl, Qt::LeftButton);
        }
        // The empty password is stored as a digest like any other, not as an empty field.
        QCOMPARE(storedDigest(), PasswordDigest(QString()));

        QPointer<TForm_dl> login = nextStart();
        // nextStart() also returns null when the window has no connection, so a null login alone
        // would not show that the gate let the user through.
        QVERIFY(m_window->isVisible());
        // Runs the event loop while it waits, so a deletion deferred to that loop is counted as
        // well.
        QTRY_VERIFY(login.isNull());  // closed and gone, never seen
    }

    void newPasswordOpensTheLoginAtTheNextStart() {
        QVERIFY(openWindow());
        {
            auto dialog = showDialog<TForm_xgmm>();
            QVERIFY(dialog);
            // The current box stays empty because the fixture starts without a password.
            QTest::keyClicks(dialog->Edit_xmm, QStringLiteral("N3w pass"));
            QTest::keyClicks(dialog->Edit_qrxmm, QStringLiteral("N3w pass"));
            QTest::mouseClick(dialog->Button_dl, Qt::LeftButton);
        }

        QPointer<TForm_dl> login = nextStart();
        QVERIFY(login);
        QVERIFY(login->isVisible());
        // Until the login succeeds the main window has to stay hidden; the click below is what
        // shows it.
        QVERIFY(!m_window->isVisible());
        QTest::keyClicks(login->Edit_mm, QStringLiteral("N3w pass"));
        QTest::mouseClick(login->Button_dl, Qt::LeftButton);
        QVERIFY(m_window->isVisible());
        // Messages add up over the whole test, so this also shows that the login itself reported
        // nothing.
        QCOMPARE(texts(m_desktop->messages), QStringList{kPasswordChanged});
        QTRY_VERIFY(login.isNull());
    }

    void passwordBoxesHoldAtMost_data() {
        QTest::addColumn<int>("box");
        QTest::addColumn<int>("kept");  // of 21 characters typed
        // Typing "abcdefghijklmnopqrstu" leaves "abcdefghijklmnopqrst": the 21st character is
        // dropped without a message, and the first 20 stay.
        QTest::newRow("new password") << 1 << 20;
        QTest::newRow("new password again") << 2 << 20;
        QTest::newRow("current password, not limited") << 0 << 21;
    }
    void passwordBoxesHoldAtMost() {
        QFETCH(int, box);
        QFETCH(int, kept);
        QVERIFY(openWindow());
        auto dialog = showDialog<TForm_xgmm>();
        QVERIFY(dialog);
        QLineEdit* const edits[] = {dialog->Edit_jmm, dialog->Edit_xmm, dialog->Edit_qrxmm};
        const QString typed = QStringLiteral("abcdefghijklmnopqrstu");
        // Guards the literal: with fewer characters the limit of 20 might never be reached.
        QCOMPARE(typed.size(), 21);

        QTest::keyClicks(edits[box], typed);

        QCOMPARE(edits[box]->text(), typed.left(kept));
        QCOMPARE(edits[box]->displayText(), QString(kept, QLatin1Char('*')));
    }

    // --- Opened from the main window

    void mainWindowButtonsOpenTheDialogsModally_data() {
        QTest::addColumn<bool>("changePassword");
        QTest::newRow("用户") << false;
        QTest::newRow("密码") << true;
    }
    void mainWindowButtonsOpenTheDialogsModally() {
        QFETCH(bool, changePassword);
        QVERIFY(openWindow());
        // openWindow() leaves the window hidden, and the button has to be on screen to be clicked.
        m_window->show();
        QPointer<QDialog> shown;
        // Kept apart from the pointer, which is null again at the end if the dialog was destroyed
        // as it should be.
        bool seen = false;
        bool closedByButton = false;
        // Queued before the click because a modal dialog holds up the click until it closes. The
        // dialog's own event loop then runs this code while it is open.
        QTimer::singleShot(0, this, [&] {
            shown = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            seen = !shown.isNull();
            // The type of the dialog that really opened selects the input. If a button opened the
            // wrong one, the message and data checks at the end would fail.
            if (auto* d = qobject_cast<TForm_xgyhm*>(shown)) {
                QTest::keyClicks(d->Edit_xyhm, QStringLiteral("Tom"));
                QTest::mouseClick(d->Button_dl, Qt::LeftButton);
            } else if (auto* p = qobject_cast<TForm_xgmm*>(shown)) {
                QTest::keyClicks(p->Edit_xmm, QStringLiteral("N3w"));
                QTest::keyClicks(p->Edit_qrxmm, QStringLiteral("N3w"));
                QTest::mouseClick(p->Button_dl, Qt::LeftButton);
            }
            // Taken before the fallback below, which would otherwise hide a button that failed to
            // close the dialog.
            closedByButton = shown && !shown->isVisible();
            if (QWidget* left = QApplication::activeModalWidget()) left->close();  // never hang
        });

        QTest::mouseClick(changePassword ? m_window->Button_mm : m_window->Button_yh,
                          Qt::LeftButton);

        QVERIFY(seen);
        QVERIFY(closedByButton);
        QVERIFY(shown.isNull());  // destroyed once closed
        QCOMPARE(texts(m_desktop->messages),
                 QStringList{changePassword ? kPasswordChanged : kRenamed});
        // Each dialog has to change its own field and leave the other alone: after a password
        // change the name is still the fixture's, and after a rename the digest is still that of
        // the empty password.
        QCOMPARE(storedUser().toString(),
                 changePassword ? QStringLiteral("用户") : QStringLiteral("Tom"));
        QCOMPARE(storedDigest(),
                 PasswordDigest(changePassword ? QStringLiteral("N3w") : QString()));
    }
};

// Creates the QApplication that widgets need, then runs the tests.
QTEST_MAIN(tst_AccountDialogs)
#include "tst_AccountDialogs.moc"
