#include "app/StartUp.h"

#include <QPointer>

#include "credentials/LoginDialog.h"

std::unique_ptr<TForm_bwl> startUp(MemoSetup setup) {
    auto mainWindow = std::make_unique<TForm_bwl>(std::move(setup));
    // A data file that does not open has been reported; nothing can go on without it.
    if (!mainWindow->isConnected()) return nullptr;

    QPointer<TForm_dl> login = new TForm_dl(mainWindow->ADOTable_yhb, mainWindow.get());
    // The gate failed (the account row unreadable, say) and has been reported: neither window
    // is shown, and a process left running would be out of the user's reach.
    if (!mainWindow->isVisible() && !(login && login->isVisible())) {
        delete login;
        return nullptr;
    }
    return mainWindow;  // the login dialog frees itself when it closes
}
