/*
 * Puts questions and messages to the user through modal Qt dialogs and turns the answers into
 * plain return values. The message boxes belong to the active window, the font dialog to the
 * parent it is given. Both run in exec(), so the caller goes on only after the dialog has closed.
 */
#include "desktop/QtDesktop.h"

#include <QApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QUrl>

#include "desktop/FontDialog.h"

namespace desktop {

namespace {

// Null when none of the program's windows is active; the box then has no parent.
QWidget* owner() {
    return QApplication::activeWindow();
}

void box(QMessageBox::Icon icon, const QString& caption, const QString& text) {
    QMessageBox message(icon, caption, text, QMessageBox::Ok, owner());
    message.exec();
}

}  // namespace

void QtDesktop::showMessage(const QString& text, const QString& caption) {
    box(QMessageBox::Information, caption, text);
}

void QtDesktop::showError(const QString& text) {
    box(QMessageBox::Critical, applicationTitle(), text);
}

bool QtDesktop::confirm(const QString& question) {
    QMessageBox message(QMessageBox::Question, applicationTitle(), question,
                        QMessageBox::Ok | QMessageBox::Cancel, owner());
    message.setDefaultButton(QMessageBox::Ok);
    // Escape or closing the box counts as Cancel, and so returns false.
    return message.exec() == QMessageBox::Ok;
}

std::optional<FontChoice> QtDesktop::chooseFont(const FontChoice& initial, QWidget* parent) {
    FontDialog dialog(initial, parent);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.choice();
}

void QtDesktop::openUrl(const QString& url) {
    QDesktopServices::openUrl(QUrl(url));
}

}  // namespace desktop
