/*
 * Runs weston as a child process that shows its output as a window on the test's X server. start()
 * passes three stages, each with its own error text: the process launches, its socket appears in
 * the temporary folder, and a window of the requested size turns up and is kept for output(). The
 * X server must be running before, since its environment supplies the display and the cookie file.
 */
#include "Weston.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

const QString kSocket = QStringLiteral("wayland-tarvik");

}  // namespace

Weston::~Weston() {
    if (m_weston.state() == QProcess::NotRunning) return;
    m_weston.terminate();
    if (!m_weston.waitForFinished(10000)) {
        m_weston.kill();
        m_weston.waitForFinished();
    }
}

// A full path, which libwayland accepts in WAYLAND_DISPLAY, so a program with another
// XDG_RUNTIME_DIR still finds the compositor.
QString Weston::socket() const {
    return m_dir.filePath(kSocket);
}

// Read anew on each call; empty while weston has not created the file.
QString Weston::log() const {
    QFile file(m_dir.filePath(QStringLiteral("weston.log")));
    return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()) : QString();
}

bool Weston::start(QSize size) {
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return false;
    }
    // A runtime folder is the user's alone; weston refuses any other.
    QFile::setPermissions(m_dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment env = m_server.environment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.path());
    // Keeps a Wayland session of the person running the tests out of weston's environment.
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    m_weston.setProcessEnvironment(env);
    m_weston.setStandardOutputFile(QProcess::nullDevice());
    endWithParent(m_weston);
    // Drawn in software (pixman): the X server has no GL to offer; no weston.ini of the person
    // running the tests; never blanked for idleness.
    m_weston.start(
        QStringLiteral("weston"),
        {QStringLiteral("--backend=x11-backend.so"), QStringLiteral("--shell=kiosk-shell.so"),
         QStringLiteral("--use-pixman"), QStringLiteral("--no-config"),
         QStringLiteral("--idle-time=0"), QStringLiteral("--width=%1").arg(size.width()),
         QStringLiteral("--height=%1").arg(size.height()), QStringLiteral("--socket=") + kSocket,
         QStringLiteral("--log=") + m_dir.filePath(QStringLiteral("weston.log"))});
    if (!m_weston.waitForStarted(kXTimeoutMs)) {
        m_error = QStringLiteral("weston does not start (is the weston package installed?)");
        return false;
    }
    // It opens its socket once its output and shell are up.
    if (!waitUntil([&] {
            return QFileInfo(socket()).exists() || m_weston.state() == QProcess::NotRunning;
        }) ||
        m_weston.state() == QProcess::NotRunning) {
        m_error = QStringLiteral("weston opened no socket: ") + log();
        return false;
    }
    const bool found = waitUntil([&] {
        const QByteArray ids = m_server.run(QStringLiteral("xdotool"),
                                            {QStringLiteral("search"), QStringLiteral("--class"),
                                             QStringLiteral("^Weston Compositor$")});
        // xdotool prints one id to a line and the first is taken; no match leaves it empty and
        // leads to another round.
        const QByteArray id = ids.trimmed().split('\n').value(0);
        if (id.isEmpty()) return false;
        const auto window = readWindow(m_server, id.toULongLong());
        // A window that is gone again or has another size is not accepted, so m_output has exactly
        // the size asked for.
        if (!window || window->geometry.size() != size) return false;
        m_output = *window;
        return true;
    });
    if (!found) {
        m_error = QStringLiteral("weston's output shows no window on the X server: ") + log();
        return false;
    }
    return true;
}
