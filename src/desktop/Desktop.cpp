#include "desktop/Desktop.h"

#include <exception>

#include <QApplication>
#include <QWidget>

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

void showMessage(const QString& text, const QString& caption) {
    current().showMessage(text, caption);
}

void showError(const QString& message) {
    current().showError(errorBoxText(message));
}

bool confirm(const QString& question) {
    return current().confirm(question);
}

std::optional<FontChoice> chooseFont(const FontChoice& initial, QWidget* parent) {
    return current().chooseFont(initial, parent);
}

void openUrl(const QString& url) {
    current().openUrl(url);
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
