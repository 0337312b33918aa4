#pragma once

#include <functional>

class QDialog;
class QFont;
class QLineEdit;
class QPushButton;
class QString;
class QWidget;
class Table;

// What the account dialogs share.

// The longest password the login box takes; a new password may be no longer.
inline constexpr int kMaxPasswordLength = 20;

// Makes `edit` a password box that shows every character as "*".
void maskPassword(QLineEdit* edit);

// Places `dialog` in the middle of the desktop.
void centreOnDesktop(QWidget* dialog);

// Posts the account row being edited. When the post fails, the change is dropped before the
// error goes on: left pending, it would be what the next password check compares with, and the
// next post of the account, by either dialog, would store it unasked.
void postOrDrop(Table& users);

// Whether `typed` is the account's password: its digest is the one stored in the current row
// of `users`, the cursor on the user table.
bool isAccountPassword(const Table& users, const QString& typed);

// Tells the user that the password in `edit` was wrong ("密码错误,请重新输入!"), then empties
// `edit` and gives it the focus, for the password to be typed again.
void refusePassword(QLineEdit* edit);

// The 确定 and 取消 buttons of a dialog that changes the account: side by side from `left`, in
// `font`, 确定 the default button.
struct OkCancel {
    QPushButton* ok;
    QPushButton* cancel;
};
OkCancel addOkCancel(QDialog* dialog, const QFont& font, int left, int top);

// Runs `onOk` and `onCancel` when their buttons are clicked, each through the error box guard.
void connectOkCancel(QPushButton* ok, QPushButton* cancel, const std::function<void()>& onOk,
                     const std::function<void()>& onCancel);
