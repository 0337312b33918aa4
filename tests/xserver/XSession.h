#pragma once

#include <functional>
#include <optional>

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// The real program on a real X server, driven by real input events: what a person at the
// desktop does and sees, with nothing of the program's own code in between.
//
//   XServer server;                       // one private Xvfb for the test process
//   QVERIFY2(server.start(), qPrintable(server.error()));
//   DataFixture file;                     // the data file, beside where the program goes
//   XSession session(server);
//   QVERIFY2(session.start(file.folder()), qPrintable(session.output()));
//   const auto main = session.waitForWindow(expectedCaption);
//   QVERIFY(main);
//   session.click(*main, {150, 14});       // a position inside the window
//   session.key("Tab");
//   QVERIFY(session.waitForExit());
//
// Input goes through the XTEST extension (xdotool), so the X server stamps and orders the
// events as it does a person's, and the program sees a press, a release, a double click or a
// wheel notch exactly as the platform delivers them. Titles are read back from the window
// properties (xprop). Every wait polls with a generous timeout: nothing relies on a fixed
// delay, so a loaded machine only makes the tests slower.

// How long a wait goes on before it gives up: a sanitizer build on a busy machine is slow.
inline constexpr int kXTimeoutMs = 60000;

// Makes `process` end with the test process, even when that dies: no server or program is left
// behind.
void endWithParent(QProcess& process);

// Runs `tool` with `arguments` in `environment`, giving it kXTimeoutMs to start and as long to
// end (then it is killed), and returns its standard output; `ok` tells whether it ran and
// exited with 0.
QByteArray runTool(const QString& tool, const QStringList& arguments,
                   const QProcessEnvironment& environment, bool* ok = nullptr);

// Polls `condition` until it holds (true) or `timeoutMs` pass (false), running the test's
// event loop in between.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs = kXTimeoutMs);

// A private X server (Xvfb, no window manager) for the test process, on a free display that the
// server picks itself; only clients holding its cookie (an xauth file of its own) may connect.
// Ends with the object.
class XServer {
public:
    XServer() = default;
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    // Starts the server with one screen of `size`; false with error() on failure.
    bool start(QSize size = QSize(1280, 1024));
    QString error() const { return m_error; }

    QString display() const { return m_display; }  // ":N"
    // The environment of an X client of this server: the system's, with DISPLAY and XAUTHORITY.
    QProcessEnvironment environment() const;

    // Runs an X tool (xdotool, xprop, ...) against this server and returns its standard output;
    // `ok` tells whether it ran and exited with 0.
    QByteArray run(const QString& tool, const QStringList& arguments, bool* ok = nullptr) const;

private:
    QTemporaryDir m_dir;  // the cookie files
    QProcess m_xvfb;
    QString m_display;
    QString m_error;
};

// A top-level window as the window system reports it.
struct XWindow {
    quint64 id = 0;
    QString netTitle;  // _NET_WM_NAME, as a window manager or a task bar shows it
    QString title;     // WM_NAME
    QRect geometry;    // in screen coordinates; without a window manager there is no frame
};

// The window `id` as `server` reports it now; nothing when it is gone.
std::optional<XWindow> readWindow(const XServer& server, quint64 id);

// One run of the real program on an XServer, from a folder of its own.
class XSession {
public:
    explicit XSession(const XServer& server);
    ~XSession();  // kills the program if it still runs
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;

    // Copies the program built with the tests into `folder` as tarvik.bin, beside the data file
    // tarvik.dat there, and starts it on the xcb platform with `extra` added to its environment
    // and the variables named in `unset` taken out of it (QT_QPA_PLATFORM, for the program to
    // choose its platform itself; DISPLAY, for a desktop without X). The program gets no session
    // bus (DBUS_SESSION_BUS_ADDRESS names a socket that does not exist) unless `extra` gives
    // one. False, with the reason in output(), when it does not start.
    bool start(const QString& folder, const QProcessEnvironment& extra = {},
               const QStringList& unset = {});
    // Starts `program` where it stands, as start() does with `folder` as its working and
    // runtime folder. Through a link to a program the program names itself by its own file.
    bool startProgram(const QString& program, const QString& folder,
                      const QProcessEnvironment& extra = {}, const QStringList& unset = {});

    // The program's visible top-level windows, with their titles and places.
    QList<XWindow> windows() const;
    // Waits for a visible window whose _NET_WM_NAME or WM_NAME is exactly `title` (either, so
    // that finding a window does not hang on how its title is formatted; compare netTitle and
    // title to check that). Nothing when none appears in time or the program ended.
    std::optional<XWindow> waitForWindow(const QString& title, int timeoutMs = kXTimeoutMs) const;
    // Waits until no visible window has that title.
    bool waitForNoWindow(const QString& title, int timeoutMs = kXTimeoutMs) const;
    // The window's properties read again now; nothing when it is gone.
    std::optional<XWindow> refresh(const XWindow& window) const;

    // Pointer input at `at`, relative to the window's top-left corner.
    void moveTo(const XWindow& window, QPoint at);
    // `count` left clicks, 60 ms apart by the server's clock: 2 is a double click.
    void click(const XWindow& window, QPoint at, int count = 1);
    void press(const XWindow& window, QPoint at);    // left button down
    void release(const XWindow& window, QPoint at);  // left button up (after moving there)
    // Turns the wheel by `notches` over `at`: positive away from the user (up), negative down.
    void wheel(const XWindow& window, QPoint at, int notches);

    // Gives the window the keyboard focus, as a click on its title bar would, and waits until
    // the server reports it focused.
    bool focus(const XWindow& window);
    // Key strokes to the focused window, in xdotool's names: "Tab", "Return", "Up", "ctrl+s".
    void key(const QString& keys);
    // Types `text` to the focused window, one key stroke per character.
    void type(const QString& text);

    bool isRunning() const;
    // Waits for the program to end; false when it still runs after the timeout.
    bool waitForExit(int timeoutMs = kXTimeoutMs);
    int exitCode() const { return m_program.exitCode(); }
    // What the program wrote to its standard output and error so far, for failure messages.
    QString output();

private:
    void xdotool(const QStringList& arguments) const;
    void waitOutDoubleClick();

    const XServer& m_server;
    QProcess m_program;
    QByteArray m_output;
    QElapsedTimer m_lastPress;
};
