#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class XServer;

// A desktop input method for the program on an XServer, with pinyin as its active engine, as
// a Chinese desktop runs it: ibus with its libpinyin engine, or fcitx5 with the pinyin of its
// Chinese addons. Each one runs on a D-Bus session bus of its own, which starts nothing on
// demand, and with a fresh home and configuration folder: no earlier run's learning reorders
// the candidates, and nothing outlives the object.
//
//   InputMethodDaemon im(InputMethodDaemon::Kind::Fcitx5, server);
//   QVERIFY2(im.start(), qPrintable(im.error()));
//   session.start(folder, im.programEnvironment());
//   ... focus a window of the program ...
//   QVERIFY2(im.waitUntilServingFocus(), qPrintable(im.log()));
//   session.type("nihao"); session.key("space");   // commits 你好
//
// The candidate windows stay off: a click meant for the program never lands on one.
class InputMethodDaemon {
public:
    enum class Kind { IBus, Fcitx5 };

    InputMethodDaemon(Kind kind, const XServer& server);
    ~InputMethodDaemon();
    InputMethodDaemon(const InputMethodDaemon&) = delete;
    InputMethodDaemon& operator=(const InputMethodDaemon&) = delete;

    static QString name(Kind kind);  // "ibus", "fcitx5"
    // The Debian packages of `kind` (and of the session bus) that are not installed here.
    static QStringList missingPackages(Kind kind);

    // Starts the session bus and the input method, and waits until pinyin is its engine.
    // False, with the reason in error(), when either does not come up.
    bool start();
    QString error() const { return m_error; }

    // The program's environment for this input method: the session bus, the home and
    // configuration folders, and the input method named in QT_IM_MODULE, as the desktop's
    // set-up names it for Qt programs; or, with `byXModifiers`, in XMODIFIERS alone.
    QProcessEnvironment programEnvironment(bool byXModifiers = false) const;

    // Waits until the input method serves the window with the keyboard focus: fcitx5 reports
    // its input context there focused and active; ibus attaches its global engine on focus,
    // in order with the keys that follow, so it serves at once.
    bool waitUntilServingFocus();

    // What the input method and the bus wrote, for failure messages.
    QString log();

private:
    QProcessEnvironment environment() const;  // of the bus, the input method and its tools
    QByteArray run(const QString& tool, const QStringList& arguments, bool* ok = nullptr) const;
    bool startBus();
    bool startIBus();
    bool startFcitx5();
    static void stop(QProcess& process);

    Kind m_kind;
    const XServer& m_server;
    QTemporaryDir m_home;
    QProcess m_bus;
    QProcess m_daemon;
    QString m_busAddress;
    QString m_error;
    QByteArray m_log;
};
