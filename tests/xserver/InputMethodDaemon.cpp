/*
 * Brings up a private D-Bus session bus and then ibus or fcitx5 on it, inside one temporary home
 * folder, with pinyin as the engine. The bus must come first: startBus() learns the address it
 * prints, and environment() hands that address to the daemon and to the tools that query it. A
 * daemon counts as ready once those tools, polled through waitUntil(), get the right answer, not
 * when its process starts. programEnvironment() gives the program under test its share of the same
 * variables, so it is of use only after start() has succeeded.
 */
#include "InputMethodDaemon.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include "XSession.h"
#include "app/InputMethod.h"

namespace {

// A session bus with no service folders: nothing is started on demand (a dconf service, a
// portal), so nothing but the input method itself runs on it, and nothing is left behind.
const char* const kBusConfig = R"(<!DOCTYPE busconfig PUBLIC
 "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

// fcitx5 with US keys and pinyin in its one group, pinyin active in every new input context.
const char* const kFcitx5Profile = R"([Groups/0]
Name=Default
Default Layout=us
DefaultIM=pinyin

[Groups/0/Items/0]
Name=keyboard-us
Layout=

[Groups/0/Items/1]
Name=pinyin
Layout=

[GroupOrder]
0=Default
)";
const char* const kFcitx5Config = "[Behavior]\nActiveByDefault=True\n";

// Creates the missing parent folders first, so a path such as .config/fcitx5/profile works in an
// empty home. The file is closed on return, before the caller launches the process that reads it.
bool writeFile(const QString& path, const QByteArray& text) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

bool installed(const QString& executable) {
    return !QStandardPaths::findExecutable(executable).isEmpty();
}

}  // namespace

InputMethodDaemon::InputMethodDaemon(Kind kind, const XServer& server)
    : m_kind(kind), m_server(server) {
    // startBus() parses the address out of standard output, where a warning mixed in would spoil
    // it; log() collects standard error on its own.
    m_bus.setProcessChannelMode(QProcess::SeparateChannels);
    // Nothing the daemon prints is parsed, so both its streams can go to log() as one.
    m_daemon.setProcessChannelMode(QProcess::MergedChannels);
}

// Works after a start() that failed at any stage, as stop() returns at once for a process that is
// not running. Both processes have been stopped before m_home, a member, removes the folder they
// work in.
InputMethodDaemon::~InputMethodDaemon() {
    stop(m_daemon);  // first, so that it leaves its bus in order
    stop(m_bus);
}

// Asks with SIGTERM and gives the process kXTimeoutMs to leave, then kills it. The last wait
// collects the killed process, so that QProcess is not destroyed with a running child.
void InputMethodDaemon::stop(QProcess& process) {
    if (process.state() == QProcess::NotRunning) return;
    process.terminate();
    if (!process.waitForFinished(kXTimeoutMs)) {
        process.kill();
        process.waitForFinished();
    }
}

QString InputMethodDaemon::name(Kind kind) {
    return kind == Kind::IBus ? QStringLiteral("ibus") : QStringLiteral("fcitx5");
}

// Looks for the executables and data files themselves and asks no package manager, so a copy
// installed by other means counts as present.
QStringList InputMethodDaemon::missingPackages(Kind kind) {
    QStringList missing;
    if (!installed(QStringLiteral("dbus-daemon"))) missing << QStringLiteral("dbus-daemon");
    if (kind == Kind::IBus) {
        if (!installed(QStringLiteral("ibus-daemon"))) missing << QStringLiteral("ibus");
        if (!QFile::exists(QStringLiteral("/usr/share/ibus/component/libpinyin.xml")))
            missing << QStringLiteral("ibus-libpinyin");
    } else {
        // Two programs, one package name: the daemon, and the tool that waitUntilServingFocus()
        // polls with.
        if (!installed(QStringLiteral("fcitx5")) || !installed(QStringLiteral("fcitx5-remote")))
            missing << QStringLiteral("fcitx5");
        if (!QFile::exists(QStringLiteral("/usr/share/fcitx5/inputmethod/pinyin.conf")))
            missing << QStringLiteral("fcitx5-chinese-addons");
        // The name programEnvironment() puts in QT_IM_MODULE; without a Qt plug-in of that name
        // the program could not load the input method.
        if (!inputMethodPlugins().contains(QStringLiteral("fcitx")))
            missing << QStringLiteral("fcitx5-frontend-qt6");
    }
    return missing;
}

// Built afresh on each call, because m_busAddress is filled in halfway through start().
QProcessEnvironment InputMethodDaemon::environment() const {
    QProcessEnvironment env = m_server.environment();
    const QString home = m_home.path();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    // The folder that start() creates, before the first process is launched.
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/run"));
    // Settings in memory: the engines read their defaults and write nowhere.
    env.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("memory"));
    // Still empty while the bus itself is launched; everything started later gets the address.
    if (!m_busAddress.isEmpty())
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_busAddress);
    return env;
}

// A small set for XSession::start() to lay over its own environment. The bus address replaces the
// dead one XSession puts there, and XDG_RUNTIME_DIR is left out, so the program keeps its own
// runtime folder.
QProcessEnvironment InputMethodDaemon::programEnvironment(bool byXModifiers) const {
    const QProcessEnvironment all = environment();
    QProcessEnvironment env;
    for (const char* name :
         {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "DBUS_SESSION_BUS_ADDRESS"})
        env.insert(QString::fromLatin1(name), all.value(QString::fromLatin1(name)));
    // The names the desktops' set-up (im-config) gives Qt programs and X programs.
    const QString qtName = m_kind == Kind::IBus ? QStringLiteral("ibus") : QStringLiteral("fcitx");
    // Emptied rather than left out with byXModifiers, so that a value inherited from the test
    // process does not come through. For fcitx5 both variables say "fcitx", not the "fcitx5" of
    // name().
    env.insert(QStringLiteral("QT_IM_MODULE"), byXModifiers ? QString() : qtName);
    env.insert(QStringLiteral("XMODIFIERS"), QStringLiteral("@im=") + qtName);
    return env;
}

QByteArray InputMethodDaemon::run(const QString& tool, const QStringList& arguments,
                                  bool* ok) const {
    return runTool(tool, arguments, environment(), ok);
}

// Moves what is new from both processes into m_log, so each call returns the whole text so far.
// The bus's standard output is not in it.
QString InputMethodDaemon::log() {
    m_log += m_bus.readAllStandardError();
    m_log += m_daemon.readAll();
    return QString::fromLocal8Bit(m_log);
}

bool InputMethodDaemon::start() {
    if (!m_home.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return false;
    }
    const QString runtime = m_home.filePath(QStringLiteral("run"));
    QDir().mkpath(runtime);
    // Access for the owner alone, as the XDG base directory rules ask of a runtime folder.
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (!startBus()) return false;
    // Taken only now: before startBus() has succeeded, environment() cannot name this bus.
    m_daemon.setProcessEnvironment(environment());
    m_daemon.setWorkingDirectory(m_home.path());
    return m_kind == Kind::IBus ? startIBus() : startFcitx5();
}

bool InputMethodDaemon::startBus() {
    const QString config = m_home.filePath(QStringLiteral("bus.conf"));
    // The home folder takes the place of %1, so the bus makes its socket there under a name it
    // picks itself; that is why the address has to be read back.
    if (!writeFile(config, QString::fromLatin1(kBusConfig).arg(m_home.path()).toUtf8())) {
        m_error = QStringLiteral("cannot write the bus configuration");
        return false;
    }
    m_bus.setProcessEnvironment(environment());
    // With --nofork the bus stays the direct child that m_bus watches and stop() ends.
    m_bus.start(QStringLiteral("dbus-daemon"),
                {QStringLiteral("--nofork"), QStringLiteral("--print-address=1"),
                 QStringLiteral("--config-file=") + config});
    if (!m_bus.waitForStarted(kXTimeoutMs)) {
        m_error = QStringLiteral("dbus-daemon does not start (is dbus-daemon installed?)");
        return false;
    }
    // It prints its address once it accepts connections.
    QByteArray address;
    // One deadline for all the reads: each wait gets only the time that is left. The address may
    // come in pieces, and the newline shows that it is complete.
    QDeadlineTimer deadline(kXTimeoutMs);
    while (!address.contains('\n')) {
        if (deadline.hasExpired() || !m_bus.waitForReadyRead(int(deadline.remainingTime()))) {
            m_error = QStringLiteral("dbus-daemon gave no address: ") + log();
            return false;
        }
        address += m_bus.readAllStandardOutput();
    }
    m_busAddress = QString::fromLatin1(address.trimmed());
    return true;
}

bool InputMethodDaemon::startIBus() {
    // No panel or emoji extension: they show windows of their own.
    m_daemon.start(QStringLiteral("ibus-daemon"),
                   {QStringLiteral("--replace"), QStringLiteral("--panel=disable"),
                    QStringLiteral("--emoji-extension=disable")});
    if (!m_daemon.waitForStarted(kXTimeoutMs)) {
        m_error = QStringLiteral("ibus-daemon does not start");
        return false;
    }
    // Asked too early, "ibus engine" waits for a reply that never comes; listing the engines
    // succeeds once the daemon answers.
    if (!waitUntil([&] {
            bool ok = false;
            run(QStringLiteral("ibus"), {QStringLiteral("list-engine")}, &ok);
            // A daemon that has exited ends the wait too, so a crash fails at once and not after
            // the full timeout; the state is tested again afterwards to tell the two cases apart.
            return ok || m_daemon.state() == QProcess::NotRunning;
        }) ||
        m_daemon.state() == QProcess::NotRunning) {
        m_error = QStringLiteral("ibus-daemon does not answer: ") + log();
        return false;
    }
    // The first engine starts as a process of its own, and setting it may report a timeout
    // before the engine is up; it is set once "ibus engine" names it.
    if (!waitUntil([&] {
            // Asks first and sets afterwards, so one round sets the engine and a later one
            // confirms it. Success rests on what ibus reports, not on the exit status of the
            // setting command.
            const QByteArray engine = run(QStringLiteral("ibus"), {QStringLiteral("engine")});
            if (engine.trimmed() == "libpinyin") return true;
            run(QStringLiteral("ibus"), {QStringLiteral("engine"), QStringLiteral("libpinyin")});
            return m_daemon.state() == QProcess::NotRunning;
        }) ||
        m_daemon.state() == QProcess::NotRunning) {
        m_error = QStringLiteral("ibus does not take libpinyin as its engine: ") + log();
        return false;
    }
    return true;
}

bool InputMethodDaemon::startFcitx5() {
    // Lies under the XDG_CONFIG_HOME of environment(). The closing slash is needed, as the file
    // names are appended directly, and both files must be there before fcitx5 starts and reads
    // them.
    const QString config = m_home.filePath(QStringLiteral(".config/fcitx5/"));
    if (!writeFile(config + QStringLiteral("profile"), kFcitx5Profile) ||
        !writeFile(config + QStringLiteral("config"), kFcitx5Config)) {
        m_error = QStringLiteral("cannot write the fcitx5 configuration");
        return false;
    }
    m_daemon.start(QStringLiteral("fcitx5"), {QStringLiteral("--disable=classicui")});
    if (!m_daemon.waitForStarted(kXTimeoutMs)) {
        m_error = QStringLiteral("fcitx5 does not start");
        return false;
    }
    // Up once it owns its name on the bus, where the program's Qt front end looks for it.
    if (!waitUntil([&] {
            // The bus itself answers this question, so a reply comes even while fcitx5 is not
            // there yet: "boolean false" then, "boolean true" later.
            return run(QStringLiteral("dbus-send"),
                       {QStringLiteral("--session"), QStringLiteral("--print-reply"),
                        QStringLiteral("--dest=org.freedesktop.DBus"),
                        QStringLiteral("/org/freedesktop/DBus"),
                        QStringLiteral("org.freedesktop.DBus.NameHasOwner"),
                        QStringLiteral("string:org.fcitx.Fcitx5")})
                       .contains("boolean true") ||
                   m_daemon.state() == QProcess::NotRunning;
        }) ||
        m_daemon.state() == QProcess::NotRunning) {
        m_error = QStringLiteral("fcitx5 does not come up on its bus: ") + log();
        return false;
    }
    return true;
}

// The window must have the focus before this is called; otherwise fcitx5 goes on answering
// something other than 2 until the wait times out. For ibus it is a plain check that the daemon
// runs.
bool InputMethodDaemon::waitUntilServingFocus() {
    if (m_kind == Kind::IBus) return m_daemon.state() == QProcess::Running;
    // 2: the focused input context is active (pinyin); 1: inactive; 0: none focused.
    return waitUntil(
        [&] { return run(QStringLiteral("fcitx5-remote"), {}).trimmed() == QByteArray("2"); });
}
