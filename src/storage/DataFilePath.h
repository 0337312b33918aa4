#pragma once

#include <QString>

// The data file sits beside the program: the program's full path with its last three
// characters replaced by "dat" (whatever those characters are, so tarvik.bin and tarvik.exe
// both give tarvik.dat). Compaction writes its copy under the same rule with "da_".
QString dataFilePath(const QString& executablePath);
QString compactionFilePath(const QString& executablePath);
