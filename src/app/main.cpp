#include <QScreen>

#include "Deployment.h"
#include "app/Application.h"
#include "app/FirstRun.h"
#include "app/StartUp.h"

int main(int argc, char** argv) {
    Application app(argc, argv);

    const QScreen* screen = QGuiApplication::primaryScreen();
    const std::unique_ptr<TForm_bwl> mainWindow =
        startUp({QCoreApplication::applicationFilePath(), QByteArray(deployment::kDatabasePassword),
                 firstRunRows(screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768))});
    // A failed start has been reported; the program ends without touching the data file.
    if (!mainWindow) return 1;
    return app.exec();
}
