#include "credentials/DialogParts.h"

#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>

#include "storage/Table.h"

void maskPassword(QLineEdit* edit) {
    edit->setEchoMode(QLineEdit::Password);
    edit->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));  // "*"
}

void centreOnDesktop(QWidget* dialog) {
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
