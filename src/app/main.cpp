#include <QScreen>

#include "Deployment.h"
#include "app/Application.h"
#include "app/FirstRun.h"
#include "credentials/LoginDialog.h"
#include "memo/MainWindow.h"

int main(int argc, char** argv) {
    Application app(argc, argv);

    const QScreen* screen = QGuiApplication::primaryScreen();
    TForm_bwl mainWindow(
        {QCoreApplication::applicationFilePath(), QByteArray(deployment::kDatabasePassword),
         firstRunRows(screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768)),
         deployment::kBackupCount});
    // A data file that does not open has been reported; nothing can go on without it.
    if (!mainWindow.isConnected()) return 1;

    new TForm_dl(mainWindow.ADOTable_yhb, &mainWindow);  // frees itself when it closes
    return app.exec();
}
