#include <QProcessEnvironment>
#include <QScreen>

#include "Deployment.h"
#include "app/Application.h"
#include "app/FirstRun.h"
#include "app/InputMethod.h"
#include "app/StartUp.h"
#include "desktop/WindowSystem.h"
#include "platform/FileSystem.h"

int main(int argc, char** argv) {
    // Qt reads only QT_IM_MODULE, when the application object is made: an input method that the
    // desktop names in XMODIFIERS alone is named there too, where Qt has its plugin.
    const QStringList plugins = inputMethodPlugins();
    const QString adopted = inputMethodToAdopt(QProcessEnvironment::systemEnvironment(), plugins);
    if (!adopted.isEmpty()) qputenv("QT_IM_MODULE", adopted.toLocal8Bit());

    // Through X, not natively on Wayland, unless the user chose: see desktop/WindowSystem.h.
    const QString requested = desktop::platformToRequest(QProcessEnvironment::systemEnvironment());
    if (!requested.isEmpty()) qputenv("QT_QPA_PLATFORM", requested.toLatin1());

    Application app(argc, argv);
    // The programs that this one starts (a browser, a mail program) choose for themselves.
    if (!requested.isEmpty()) qunsetenv("QT_QPA_PLATFORM");
    // The offscreen and minimal platforms take no input method: nothing to tell there.
    const QString platform = QGuiApplication::platformName();
    if (platform != QStringLiteral("offscreen") && platform != QStringLiteral("minimal"))
        tellOfMissingInputMethod(QProcessEnvironment::systemEnvironment(), plugins);

    // The data file is found beside the program, by the program's own path: without one that
    // names the program, nothing is read or written.
    const std::optional<QString> program = ownProgramPath(platform::ownPathBytes());
    if (!program) return 1;

    const QScreen* screen = QGuiApplication::primaryScreen();
    const std::unique_ptr<TForm_bwl> mainWindow =
        startUp({*program, QByteArray(deployment::kDatabasePassword),
                 firstRunRows(screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768)),
                 deployment::kBackupCount});
    // A failed start has been reported; the program ends without touching the data file.
    if (!mainWindow) return 1;
    return app.exec();
}
