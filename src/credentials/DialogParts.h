#pragma once

class QLineEdit;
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
