#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// Qt reaches the desktop's input method (ibus, fcitx5, ...) through a plugin of its own for
// each, chosen by QT_IM_MODULE. Without that plugin Qt falls back to plain keys: the letters
// of the pinyin arrive as typed, and the user cannot type Chinese at all, with no word of why.

// The input method the environment names: QT_IM_MODULE up to any ':' (its parameters), or,
// when that is unset or empty, the @im= of XMODIFIERS, which X desktops set for their
// programs. Lower case; empty when neither names one or the name is "none".
struct NamedInputMethod {
    QString name;
    bool byXModifiers = false;  // named by XMODIFIERS only, which Qt does not read
};
NamedInputMethod namedInputMethod(const QProcessEnvironment& environment);

// The names that Qt's input method plugins answer to (compose, ibus, fcitx, ...), lower case,
// read from the plugins in every folder Qt loads plugins from. Usable before the application
// object exists.
QStringList inputMethodPlugins();

// What QT_IM_MODULE should say before the application object is made: the input method that
// only XMODIFIERS names, when Qt has its plugin; empty when there is nothing to add.
QString inputMethodToAdopt(const QProcessEnvironment& environment, const QStringList& plugins);

// What the user is told, in Chinese, when the environment names an input method that Qt has
// no plugin for; empty when there is nothing to tell.
QString missingInputMethodNotice(const QProcessEnvironment& environment,
                                 const QStringList& plugins);

// Tells it in an information box, if there is anything to tell. The program calls it once at
// start, so a user who started it from the desktop's menu sees it each time until the plugin
// is there, and never after.
void tellOfMissingInputMethod(const QProcessEnvironment& environment, const QStringList& plugins);
