#pragma once

#include <functional>
#include <optional>

#include <QColor>
#include <QFont>
#include <QString>

class QWidget;

namespace desktop {

// A font as the user picks it: face, size and styles, plus the colour it is drawn in.
struct FontChoice {
    QFont font;
    QColor color;
};

// Everything the program asks of the desktop that waits for the user or leaves the program.
// The program reaches it only through the free functions below; tests install their own
// implementation, so that no test ever blocks on a modal box.
class Desktop {
public:
    virtual ~Desktop() = default;
    // An information box with an OK button, owned by the application's active window.
    virtual void showMessage(const QString& text, const QString& caption) = 0;
    // The application's error box: stop icon, OK button, the application title as caption.
    virtual void showError(const QString& text) = 0;
    // An OK/Cancel question; true for OK.
    virtual bool confirm(const QString& question) = 0;
    // The font dialog; nothing when cancelled.
    virtual std::optional<FontChoice> chooseFont(const FontChoice& initial, QWidget* parent) = 0;
    // Hands a web or mailto address to the desktop; does not wait for the result.
    virtual void openUrl(const QString& url) = 0;
};

// Installs `replacement` (not owned); nullptr restores the Qt implementation.
void install(Desktop* replacement);

// The application title: the caption of the error box and of the question box. It is kept
// here rather than as Qt's application display name, which the platform would append to every
// window's title.
void setApplicationTitle(const QString& title);
QString applicationTitle();

void showMessage(const QString& text, const QString& caption = QStringLiteral("信息"));
void showError(const QString& message);
bool confirm(const QString& question);
std::optional<FontChoice> chooseFont(const FontChoice& initial, QWidget* parent);
void openUrl(const QString& url);

// The text of the error box: the message with a full stop appended, unless its last character
// is a full stop or one of lower code (a blank, "!", ")", ...).
QString errorBoxText(const QString& message);

// Runs `handler`; an exception it raises is shown in the error box and goes no further, so
// the handler stops where it failed and the program goes on.
void guard(const std::function<void()>& handler);

// Keeps `window` above other programs' windows, or lets it go back among them, without moving
// or resizing it.
void setStayOnTop(QWidget* window, bool onTop);

}  // namespace desktop
