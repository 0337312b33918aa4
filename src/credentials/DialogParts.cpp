/*
 * Holds the steps that the account dialogs have in common: building the masked boxes and the
 * button pair, checking a typed password against the current user row, and posting that row so
 * that a failure leaves no edit behind.
 */
#include "credentials/DialogParts.h"

#include <QDialog>
#include <QFont>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

#include "credentials/PasswordDigest.h"
#include "desktop/Desktop.h"
#include "storage/Table.h"

void maskPassword(QLineEdit* edit) {
    edit->setEchoMode(QLineEdit::Password);
    edit->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));  // "*"
}

void centreOnDesktop(QWidget* dialog) {
    // Without a screen the dialog stays where it is. Subtracting the dialog's own centre turns the
    // wanted centre into a top-left corner: a 244 by 114 dialog is moved 121 left and 56 up from
    // the middle.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        dialog->move(screen->availableGeometry().center() - dialog->rect().center());
}

void postOrDrop(Table& users) {
    try {
        users.post();
    } catch (...) {
        users.cancel();
        throw;
    }
}

bool isAccountPassword(const Table& users, const QString& typed) {
    // An empty text is digested like any other, which lets the login dialog recognise an account
    // without a password.
    return PasswordDigest(typed) == users.asString(QStringLiteral("密码"));
}

void refusePassword(QLineEdit* edit) {
    desktop::showMessage(QStringLiteral("密码错误,请重新输入!"));
    edit->clear();
    edit->setFocus();
}

OkCancel addOkCancel(QDialog* dialog, const QFont& font, int left, int top) {
    auto* ok = new QPushButton(QStringLiteral("确定"), dialog);
    ok->setFont(font);
    ok->setGeometry(left, top, 60, 25);
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("取消"), dialog);
    cancel->setFont(font);
    cancel->setGeometry(left + 66, top, 60, 25);
    return {ok, cancel};
}

void connectOkCancel(QPushButton* ok, QPushButton* cancel, const std::function<void()>& onOk,
                     const std::function<void()>& onCancel) {
    // The function is captured by copy, since the callers pass temporaries that are gone before
    // the first click.
    QObject::connect(ok, &QPushButton::clicked, ok, [onOk] { desktop::guard(onOk); });
    QObject::connect(cancel, &QPushButton::clicked, cancel,
                     [onCancel] { desktop::guard(onCancel); });
}
