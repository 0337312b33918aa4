#pragma once

#include <functional>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include "platform/Progress.h"

class Connection;

// Importing Markdown and plain-text files as notes: each file read (see ImportParser.h) and
// stored through the data file's connection.

// A file that cannot become a note, and why.
struct RefusedFile {
    QString path;
    QString reason;
};

// Files larger than this are refused: no note is that long, and reading them would only fill
// the memory. The limit holds for what a file yields, whatever size it claims.
inline constexpr qint64 kMaxImportBytes = 64LL * 1024 * 1024;

// Reads a source to its end into `bytes`, but no more than `maxBytes`. `read` reads at most
// the given number of bytes into the given place and says how many it read, 0 at the end, -1
// on failure; `claimed`, the size the source claims, only sizes the first read.
enum class ReadResult { Read, TooLarge, Failed };
using ReadSome = std::function<qint64(char* into, qint64 most)>;
ReadResult readAtMost(const ReadSome& read, qint64 claimed, qint64 maxBytes, QByteArray& bytes);

// What an import did: either every file became a note, or `refused` names, in the order of
// the paths, every file that cannot, and nothing was stored.
struct ImportResult {
    qint64 stored = 0;
    QList<RefusedFile> refused;
};

// Adds the files at `paths`, in their order, as notes of the group with key `groupKey`, in one
// transaction: all of them are stored, or none is, when a file cannot be read as text (the
// files after it are still read, so that every such file is named) or when the engine fails
// (which throws DataError). Only regular files (or links to them) are read: a named pipe, a
// device or a folder is refused without being opened for reading. The files are read one at a
// time and stored as they are read, so that no more than one file's text is held at once.
// `progress` is told after each file.
ImportResult importNoteFiles(Connection& connection, const QStringList& paths, qint64 groupKey,
                             const platform::Progress& progress = {});
