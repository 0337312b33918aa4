#include "app/StartUp.h"

#include <QPointer>

#include "credentials/LoginDialog.h"
#include "desktop/Desktop.h"
#include "storage/DataFilePath.h"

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

std::optional<QString> ownProgramPath(const QByteArray& pathBytes) {
    if (auto path = programPathFromBytes(pathBytes)) return path;
    // Shown with a stand-in for each byte that is no UTF-8, so that the user finds the folder.
    const QString shown = QString::fromUtf8(pathBytes);
    if (shown.toUtf8() != pathBytes && !pathBytes.contains('\0'))
        desktop::showError(
            QStringLiteral("程序所在的文件夹名字不是 UTF-8 编码, 在程序旁边找不到数据文件, "
                           "程序没有启动。请把文件夹改名, 或把程序移到别的文件夹, 再启动 (%1)")
                .arg(shown));
    else
        desktop::showError(QStringLiteral("找不到程序自己的完整路径, 也就找不到程序旁边的数据文件, "
                                          "程序没有启动 (%1)")
                               .arg(shown));
    return std::nullopt;
}
