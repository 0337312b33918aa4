#pragma once

#include <QString>

// File operations whose guarantees differ between platforms.
namespace platform {

// Puts `from` in the place of `to` in one step: a reader sees the old file or the new one,
// never neither. Both must be in the same folder. Throws std::runtime_error on failure.
void replaceFile(const QString& from, const QString& to);

// Makes the names in `folder` (a rename just done) survive a power cut, where the platform
// needs to be told.
void syncFolder(const QString& folder);

}  // namespace platform
