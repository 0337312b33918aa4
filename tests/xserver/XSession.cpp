/*
 * Runs a private Xvfb and, on it, the program under test, and works both through short runs of
 * command-line tools. XServer::start() makes the cookie files and learns the display number, which
 * its environment() then passes to the tools and the program. XSession reads windows into XWindow
 * snapshots with xprop and xdotool, and sends input at points counted from a snapshot's top-left
 * corner. Waiting is polling: waitUntil() repeats a check and lets the test process handle its own
 * Qt events in between. An XSession refers to its XServer, which must outlive it.
 */
#include "XSession.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QtTest>

#include <signal.h>
#include <sys/prctl.h>

namespace {

// A property's value as xprop prints it with -notype: `NAME = "text"`, with quotes and
// backslashes escaped; nothing when the window lacks it.
QString propertyText(const QByteArray& xpropOutput, const QString& name) {
    // readWindow() asks for two properties in one run, so the right line is found by its start:
    // the prefix for WM_NAME does not match a line that begins with _NET_WM_NAME.
    for (const QByteArray& raw : xpropOutput.split('\n')) {
        const QString line = QString::fromUtf8(raw);
        const QString prefix = name + QStringLiteral(" = \"");
        if (!line.startsWith(prefix) || !line.endsWith(QLatin1Char('"'))) continue;
        const QString quoted = line.mid(prefix.size(), line.size() - prefix.size() - 1);
        QString text;
        for (qsizetype i = 0; i < quoted.size(); ++i) {
            if (quoted[i] == QLatin1Char('\\') && i + 1 < quoted.size()) ++i;
            text += quoted[i];
        }
        return text;
    }
    return {};
}

// 16 random bytes give 32 hex digits, the 128-bit key of MIT-MAGIC-COOKIE-1 in the form xauth
// reads.
QString hexCookie() {
    QByteArray bytes(16, Qt::Uninitialized);
    for (char& b : bytes) b = char(QRandomGenerator::system()->bounded(256));
    return QString::fromLatin1(bytes.toHex());
}

}  // namespace

// The kernel kills the child when the thread that started it ends, so a test process that crashes
// leaves no server or program behind. Call it before start(): the modifier runs in the child
// between fork and exec, where little more than a bare system call like this one is allowed.
void endWithParent(QProcess& process) {
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

// Blocks until the tool ends. `ok` becomes true only for a normal exit with status 0, so a missing
// tool, a crash and a timeout all give false. The standard output read so far is returned in each
// case; standard error is not.
QByteArray runTool(const QString& tool, const QStringList& arguments,
                   const QProcessEnvironment& environment, bool* ok) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(tool, arguments);
    // Each wait has its own timeout, so a call can take up to twice kXTimeoutMs before the tool is
    // killed.
    const bool finished =
        process.waitForStarted(kXTimeoutMs) && process.waitForFinished(kXTimeoutMs);
    if (!finished) {
        // Also right for a tool that never started, where both calls have nothing to do.
        process.kill();
        process.waitForFinished();
    }
    if (ok)
        *ok = finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    return process.readAllStandardOutput();
}

// The condition is tested before the deadline, so it runs at least once, even with a timeout of 0,
// and once more after the last pause. A slow condition is not cut short: the tools it runs can
// carry the wait past timeoutMs.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired()) return false;
        QTest::qWait(50);
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// XServer

XServer::~XServer() {
    if (m_xvfb.state() == QProcess::NotRunning) return;
    m_xvfb.terminate();
    if (!m_xvfb.waitForFinished(10000)) {
        m_xvfb.kill();
        m_xvfb.waitForFinished();
    }
}

bool XServer::start(QSize size) {
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return false;
    }
    // The server takes every cookie of its file whatever display it names; clients need one
    // for the display the server chose, written once the number is known.
    const QString cookie = hexCookie();
    const QString serverAuthority = m_dir.filePath(QStringLiteral("server.xauth"));
    bool ok = false;
    // xauth only edits the file, so it can go through run() although m_display is not known yet.
    run(QStringLiteral("xauth"),
        {QStringLiteral("-q"), QStringLiteral("-f"), serverAuthority, QStringLiteral("add"),
         QStringLiteral(":0"), QStringLiteral("MIT-MAGIC-COOKIE-1"), cookie},
        &ok);
    if (!ok) {
        m_error = QStringLiteral("xauth failed (is the xauth package installed?)");
        return false;
    }

    endWithParent(m_xvfb);
    // With -displayfd the server picks a free display number itself, so test processes running
    // side by side do not collide. -noreset matters because each tool is a client that soon
    // disconnects: without it the server would reset when its last client leaves.
    m_xvfb.start(QStringLiteral("Xvfb"),
                 {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-auth"),
                  serverAuthority, QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                  QStringLiteral("-noreset"), QStringLiteral("-screen"), QStringLiteral("0"),
                  QStringLiteral("%1x%2x24").arg(size.width()).arg(size.height())});
    if (!m_xvfb.waitForStarted(kXTimeoutMs)) {
        m_error = QStringLiteral("Xvfb does not start (is the xvfb package installed?)");
        return false;
    }
    // With -displayfd the server writes its display number once it accepts connections.
    QByteArray number;
    QDeadlineTimer deadline(kXTimeoutMs);
    // The number may arrive in pieces, and a "9" could be the start of "99", so the loop reads on
    // to the newline. All the reads share the one deadline.
    while (!number.contains('\n')) {
        if (deadline.hasExpired() || !m_xvfb.waitForReadyRead(int(deadline.remainingTime()))) {
            m_error = QStringLiteral("Xvfb gave no display number: ") +
                      QString::fromLocal8Bit(m_xvfb.readAllStandardError());
            return false;
        }
        number += m_xvfb.readAllStandardOutput();
    }
    // "99" and its newline become ":99". From here on environment() names a real display.
    m_display = QLatin1Char(':') + QString::fromLatin1(number.trimmed());

    // The same cookie again, now under the display name that clients look up; "." is xauth's short
    // form for MIT-MAGIC-COOKIE-1.
    run(QStringLiteral("xauth"),
        {QStringLiteral("-q"), QStringLiteral("-f"), m_dir.filePath(QStringLiteral("client.xauth")),
         QStringLiteral("add"), m_display, QStringLiteral("."), cookie},
        &ok);
    if (!ok) {
        m_error = QStringLiteral("xauth failed for the client");
        return false;
    }
    // Connects once as a real client, so a cookie or display that does not work fails here and not
    // in the middle of a test. Only the exit status counts.
    run(QStringLiteral("xprop"),
        {QStringLiteral("-root"), QStringLiteral("-len"), QStringLiteral("0")}, &ok);
    if (!ok) {
        m_error = QStringLiteral("xprop cannot reach the server (is x11-utils installed?)");
        return false;
    }
    return true;
}

// Starts from the test process's own variables, so PATH and the like pass through. DISPLAY and the
// cookie file are usable only after start().
QProcessEnvironment XServer::environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), m_display);
    env.insert(QStringLiteral("XAUTHORITY"), m_dir.filePath(QStringLiteral("client.xauth")));
    // The tools print titles in UTF-8 only in a UTF-8 locale.
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    return env;
}

QByteArray XServer::run(const QString& tool, const QStringList& arguments, bool* ok) const {
    return runTool(tool, arguments, environment(), ok);
}

// ---------------------------------------------------------------------------------------------
// XSession

XSession::XSession(const XServer& server) : m_server(server) {
    // Standard output and errors come as one text, which output() returns.
    m_program.setProcessChannelMode(QProcess::MergedChannels);
    endWithParent(m_program);
}

// A program still running is killed outright, without being asked to close, so nothing it would do
// on closing takes place.
XSession::~XSession() {
    if (m_program.state() == QProcess::NotRunning) return;
    m_program.kill();
    m_program.waitForFinished();
}

bool XSession::start(const QString& folder, const QProcessEnvironment& extra,
                     const QStringList& unset) {
    const QString program = QDir(folder).filePath(QStringLiteral("tarvik.bin"));
    // QFile::copy() refuses to overwrite, so the copy of an earlier start in the same folder has
    // to go first. There may be none, which is why the result is ignored. The copy keeps the
    // permissions of the original and so can be run.
    QFile::remove(program);
    if (!QFile::copy(QStringLiteral(TARVIK_PROGRAM), program)) {
        // A failed start leaves its reason in m_output, where output() finds it.
        m_output = "cannot copy the program to " + program.toUtf8();
        return false;
    }
    return startProgram(program, folder, extra, unset);
}

bool XSession::startProgram(const QString& program, const QString& folder,
                            const QProcessEnvironment& extra, const QStringList& unset) {
    QProcessEnvironment env = m_server.environment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // A runtime folder of the program's own, private as the desktop makes it.
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder);
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // No session bus: the program reaches no desktop service of the person running the tests,
    // and without an address libdbus would try to start a bus through the X server.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
               QStringLiteral("unix:path=") + QDir(folder).filePath(QStringLiteral("no-bus")));
    // The order decides: `extra` overrides the settings above, as when an input method puts its
    // own bus address in place of the dead one, and `unset` comes last, so a name in both ends up
    // removed.
    for (const QString& name : extra.keys()) env.insert(name, extra.value(name));
    for (const QString& name : unset) env.remove(name);
    m_program.setProcessEnvironment(env);
    m_program.setWorkingDirectory(folder);
    m_program.start(program, {});
    if (!m_program.waitForStarted(kXTimeoutMs)) {
        m_output = "the program does not start: " + m_program.errorString().toUtf8();
        return false;
    }
    return true;
}

// The program's visible windows, each read afresh. The list is empty when the program is not
// running and when it shows no window.
QList<XWindow> XSession::windows() const {
    QList<XWindow> found;
    if (m_program.state() == QProcess::NotRunning) return found;
    const QByteArray ids =
        m_server.run(QStringLiteral("xdotool"),
                     {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                      QStringLiteral("--pid"), QString::number(m_program.processId())});
    for (const QByteArray& id : ids.split('\n')) {
        // The text after the last newline is an empty piece, and so is the whole of an empty
        // output.
        if (id.trimmed().isEmpty()) continue;
        XWindow window;
        window.id = id.trimmed().toULongLong();
        // A window can close between the search and this read; it is then left out.
        if (const auto read = refresh(window)) found.append(*read);
    }
    return found;
}

// Only the id of the old snapshot is used; nothing is returned once the window is gone.
std::optional<XWindow> XSession::refresh(const XWindow& window) const {
    return readWindow(m_server, window.id);
}

// Takes two tool runs, and a window that disappears before either of them gives no result. A title
// the window lacks comes out empty and is no failure.
std::optional<XWindow> readWindow(const XServer& server, quint64 windowId) {
    bool ok = false;
    const QString id = QString::number(windowId);
    const QByteArray names = server.run(QStringLiteral("xprop"),
                                        {QStringLiteral("-id"), id, QStringLiteral("-notype"),
                                         QStringLiteral("_NET_WM_NAME"), QStringLiteral("WM_NAME")},
                                        &ok);
    if (!ok) return std::nullopt;
    const QByteArray shell =
        server.run(QStringLiteral("xdotool"),
                   {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), id}, &ok);
    if (!ok) return std::nullopt;
    XWindow read;
    read.id = windowId;
    read.netTitle = propertyText(names, QStringLiteral("_NET_WM_NAME"));
    read.title = propertyText(names, QStringLiteral("WM_NAME"));
    QMap<QString, int> values;
    // The geometry comes as lines such as X=40 and WIDTH=800. A line without exactly one equals
    // sign is skipped, and a key that is missing counts as 0.
    for (const QByteArray& line : shell.split('\n')) {
        const QList<QByteArray> pair = line.split('=');
        if (pair.size() == 2) values[QString::fromLatin1(pair[0])] = pair[1].toInt();
    }
    read.geometry =
        QRect(values.value(QStringLiteral("X")), values.value(QStringLiteral("Y")),
              values.value(QStringLiteral("WIDTH")), values.value(QStringLiteral("HEIGHT")));
    return read;
}

std::optional<XWindow> XSession::waitForWindow(const QString& title, int timeoutMs) const {
    std::optional<XWindow> match;
    waitUntil(
        [&] {
            for (const XWindow& window : windows())
                if (window.netTitle == title || window.title == title) {
                    match = window;
                    return true;
                }
            // The end of the program stops the wait as well. `match` is still empty then, so the
            // result of waitUntil() itself is not needed.
            return m_program.state() == QProcess::NotRunning;
        },
        timeoutMs);
    return match;
}

// True at once when no such window is there yet, and when the program has ended, as windows() is
// then empty.
bool XSession::waitForNoWindow(const QString& title, int timeoutMs) const {
    return waitUntil(
        [&] {
            for (const XWindow& window : windows())
                if (window.netTitle == title || window.title == title) return false;
            return true;
        },
        timeoutMs);
}

// A failure gives a warning and the test goes on. Success means that xdotool has sent its
// requests, not that the program has handled them, so a test has to wait for the effect.
void XSession::xdotool(const QStringList& arguments) const {
    bool ok = false;
    m_server.run(QStringLiteral("xdotool"), arguments, &ok);
    if (!ok) qWarning("xdotool %s failed", qPrintable(arguments.join(QLatin1Char(' '))));
}

namespace {

// A window at (40, 30) and the point (10, 5) give the screen position (50, 35). The position is
// the snapshot's, so a window that has moved since needs refresh() first. Callers append their
// button command to this list, and one xdotool run does both.
QStringList moveArguments(const XWindow& window, QPoint at) {
    const QPoint screen = window.geometry.topLeft() + at;
    // The server takes a client's requests in order, so the buttons follow the move without
    // waiting for it (--sync would wait for a motion that a pointer already there never makes).
    return {QStringLiteral("mousemove"), QString::number(screen.x()), QString::number(screen.y())};
}

}  // namespace

void XSession::moveTo(const XWindow& window, QPoint at) {
    xdotool(moveArguments(window, at));
}

void XSession::waitOutDoubleClick() {
    // Qt's double-click time is 400 ms unless a desktop sets another, and there is none here.
    // The server stamps each event when it arrives, so waiting longer here can only widen the
    // gap the program sees.
    constexpr qint64 kGapMs = 600;
    // With the last press 200 ms ago this waits the remaining 400. Before the first press the
    // timer is not valid and there is no wait.
    if (m_lastPress.isValid() && m_lastPress.elapsed() < kGapMs)
        QTest::qWait(int(kGapMs - m_lastPress.elapsed()));
}

// Presses within one call are 60 ms apart, so a count of 2 is a double click; the wait only keeps
// this call apart from the one before.
void XSession::click(const XWindow& window, QPoint at, int count) {
    waitOutDoubleClick();
    xdotool(moveArguments(window, at) +
            QStringList{QStringLiteral("click"), QStringLiteral("--repeat"), QString::number(count),
                        QStringLiteral("--delay"), QStringLiteral("60"), QStringLiteral("1")});
    // Started after xdotool has returned, so the gap is counted from no earlier than the last
    // press.
    m_lastPress.start();
}

// The button stays down until release(); moveTo() calls in between make a drag.
void XSession::press(const XWindow& window, QPoint at) {
    waitOutDoubleClick();
    xdotool(moveArguments(window, at) +
            QStringList{QStringLiteral("mousedown"), QStringLiteral("1")});
    m_lastPress.start();
}

void XSession::release(const XWindow& window, QPoint at) {
    xdotool(moveArguments(window, at) +
            QStringList{QStringLiteral("mouseup"), QStringLiteral("1")});
}

void XSession::wheel(const XWindow& window, QPoint at, int notches) {
    // X reports the wheel as buttons 4 (up) and 5 (down).
    xdotool(moveArguments(window, at) +
            QStringList{QStringLiteral("click"), QStringLiteral("--repeat"),
                        QString::number(std::abs(notches)), QStringLiteral("--delay"),
                        QStringLiteral("60"),
                        notches > 0 ? QStringLiteral("4") : QStringLiteral("5")});
}

// Asks for the focus before setting it, so true means that the server itself reports this window.
// X refuses the focus to a window that is not viewable yet, and such a request is repeated in the
// next round.
bool XSession::focus(const XWindow& window) {
    const QString id = QString::number(window.id);
    return waitUntil([&] {
        if (m_server.run(QStringLiteral("xdotool"), {QStringLiteral("getwindowfocus")}).trimmed() ==
            id.toLatin1())
            return true;
        xdotool({QStringLiteral("windowfocus"), id});
        return false;
    });
}

// Spaces separate keystrokes that follow one another: "ctrl+a Delete" sends two. Extra spaces do
// no harm.
void XSession::key(const QString& keys) {
    xdotool(QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("40")} +
            keys.split(QLatin1Char(' '), Qt::SkipEmptyParts));
}

// The text goes as one argument, so its spaces are typed and do not separate keys as in key().
void XSession::type(const QString& text) {
    xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), text});
}

bool XSession::isRunning() const {
    return m_program.state() != QProcess::NotRunning;
}

// The state is tested first because waitForFinished() returns false for a process that has already
// ended.
bool XSession::waitForExit(int timeoutMs) {
    return m_program.state() == QProcess::NotRunning || m_program.waitForFinished(timeoutMs);
}

// Adds what is new to m_output, so each call returns the whole text so far.
QString XSession::output() {
    m_output += m_program.readAll();
    return QString::fromLocal8Bit(m_output);
}
