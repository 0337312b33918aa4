#pragma once

#include <memory>
#include <optional>

#include <QByteArray>
#include <QString>

#include "memo/MainWindow.h"

// The start-up order up to the event loop: the main window, created hidden, opens the data
// file and restores its state; then the login dialog's gate shows the main window, or itself
// when the account has a password. Returns the main window, or nothing when the start failed
// so that no window is shown: the failure has been reported in the error box and the program
// is to end, leaving the data file as it is.
std::unique_ptr<TForm_bwl> startUp(MemoSetup setup);

// The program's own full path, the place of its data file and backups, from the bytes that the
// system names it by (platform::ownPathBytes). Nothing when they make no path that names the
// program back, as for a folder named in another code page than UTF-8: that has been reported
// in the error box, and the program is to end without reading or writing any file.
std::optional<QString> ownProgramPath(const QByteArray& pathBytes);
