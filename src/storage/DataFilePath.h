#pragma once

#include <optional>

#include <QByteArray>
#include <QString>

// The data file sits beside the program: the program's full path with its last three
// characters replaced by "dat" (whatever those characters are, so tarvik.bin and tarvik.exe
// both give tarvik.dat). Compaction writes its copy under the same rule with "da_".
QString dataFilePath(const QString& executablePath);
QString compactionFilePath(const QString& executablePath);

// The program's full path from the bytes that the system names it by (its file names' own
// bytes on Unix, where Qt reads them as UTF-8; see platform::ownPathBytes), as the text the
// rules above take. Nothing when the bytes are no full path, or when no text names them back:
// a folder named in bytes that are not UTF-8 (as one unpacked from an archive made with
// another code page may be) cannot be reached through the text, and its data file would be
// looked for elsewhere.
std::optional<QString> programPathFromBytes(const QByteArray& path);
