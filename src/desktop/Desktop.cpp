#include "desktop/Desktop.h"

#include <exception>

#include <QApplication>
#include <QWidget>

#include "desktop/HeldInput.h"
#include "desktop/QtDesktop.h"

namespace desktop {

namespace {

Desktop* g_installed = nullptr;
QString g_title;

Desktop& current() {
    static QtDesktop qtDesktop;
    return g_installed ? *g_installed : qtDesktop;
}

}  // namespace

void install(Desktop* replacement) {
    g_installed = replacement;
}

void setApplicationTitle(const QString& title) {
    g_title = title;
}

QString applicationTitle() {
    return g_title;
}

// A box never opens inside a wait, where the user could not answer it: one raised meanwhile (by
// other work finishing) shows once the wait has ended. Those that return an answer come only
// from the user's own commands, which never run inside a wait.
void showMessage(const QString& text, const QString& caption) {
    heldInput::inTurn([text, caption] { current().showMessage(text, caption); });
}

void showError(const QString& message) {
    heldInput::inTurn([text = errorBoxText(message)] { current().showError(text); });
}

bool confirm(const QString& question) {
    Q_ASSERT(!heldInput::waiting());
    return current().confirm(question);
}

std::optional<FontChoice> chooseFont(const FontChoice& initial, QWidget* parent) {
    Q_ASSERT(!heldInput::waiting());
    return current().chooseFont(initial, parent);
}

void openUrl(const QString& url) {
    current().openUrl(url);
}

QString chooseFolder(const QString& caption) {
    Q_ASSERT(!heldInput::waiting());
    return current().chooseFolder(caption);
}

QStringList chooseFiles(const QString& caption, const QString& filters) {
    Q_ASSERT(!heldInput::waiting());
    return current().chooseFiles(caption, filters);
}

QString errorBoxText(const QString& message) {
    if (!message.isEmpty() && message.back() > QLatin1Char('.')) return message + QLatin1Char('.');
    return message;
}

void guard(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const std::exception& error) {
        showError(QString::fromUtf8(error.what()));
    }
}

void setStayOnTop(QWidget* window, bool onTop) {
    if (window->windowFlags().testFlag(Qt::WindowStaysOnTopHint) == onTop) return;
    const bool visible = window->isVisible();
    const QRect geometry = window->geometry();
    // Changing a window's flags re-creates it hidden; show it again where it was.
    window->setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
    if (visible) {
        window->setGeometry(geometry);
        window->show();
    }
}

}  // namespace desktop
