#pragma once

class QLineEdit;
class QWidget;

// What the account dialogs share.

// The longest password the login box takes; a new password may be no longer.
inline constexpr int kMaxPasswordLength = 20;

// Makes `edit` a password box that shows every character as "*".
void maskPassword(QLineEdit* edit);

// Places `dialog` in the middle of the desktop.
void centreOnDesktop(QWidget* dialog);
