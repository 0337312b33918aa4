#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// Data files for the fuzz targets, made once per process in a folder of its own.
namespace fuzzdata {

// A key that SQLCipher takes as the key itself: opening skips the slow derivation from a
// passphrase, so that a target runs thousands of times a second. The program treats it like
// any other key.
QByteArray key();

// A small notebook as the program makes it, with kNotes notes; its path.
inline constexpr int kNotes = 40;
QString notebook();

// The bytes of the same notebook at several moments of its life: new, with notes added,
// changed and deleted, groups and settings changed, and compacted. Pages of one version put
// among the pages of another read as pages of the file, as a crash or a copy pieced together
// could leave them.
const QList<QByteArray>& versions();

// Where a target writes the file it is about to open.
QString scratchPath();

}  // namespace fuzzdata
