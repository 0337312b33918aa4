#pragma once

#include <optional>

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include "transfer/NoteExport.h"

class Connection;
class QIODevice;

// Importing notes from Markdown and plain-text files. Reading works on plain values and files
// only, so that it can run on any thread; storing needs the data file's connection.

// A file's bytes as text: UTF-8 (a byte order mark is dropped), UTF-16 with a byte order mark,
// or else GBK (code page 936). Nothing when the bytes are none of these, which makes the
// file no text we can read.
struct DecodedText {
    QString text;
    QString encoding;  // "UTF-8", "UTF-16" or "GBK"
};
std::optional<DecodedText> decodeNoteText(const QByteArray& bytes);

// The longest title, in characters as a reader counts them, that a first line gives; a longer
// line is no title but text.
inline constexpr int kMaxTitleLength = 200;

// What a file's text says about its note. With the header of our export (see NoteExport.h)
// the title, date and group come from the header and the body is the rest, exactly. Otherwise
// the title is the first line (for Markdown without a leading "# ") and the body is what
// follows that line; but a first line whose title would be longer than kMaxTitleLength gives
// its first kMaxTitleLength characters as the title, and the body is the whole text, that line
// included, so that nothing is lost.
struct ParsedNote {
    QString title;
    QString body;
    bool hasHeader = false;   // the text began with a header that was read
    bool dateGiven = false;   // the header gave the date, or said that there is none
    QDateTime date;           // when dateGiven: the date; invalid for none
    bool groupGiven = false;  // the header named the group, or said that there is none
    QString group;            // when groupGiven: the name; null for none
    int badDateLine = 0;      // the header's date does not read: its line, counted from 1
    QString badDate;          // and the value written there
};
ParsedNote parseNoteText(const QString& text, bool markdown);

// Reads a header value: double-quoted with escapes, single-quoted, or plain. Nothing when it
// is malformed.
std::optional<QString> readHeaderValue(QStringView value);

// A note read from a file, ready to store.
struct ImportedNote {
    QString title;
    QDateTime date;   // invalid: no date
    QByteArray body;  // UTF-8
};

// The note in a file's bytes: the date from the header, else the local date of `modified`.
// Nothing, with the reason in `refusal`, when the bytes are no text (not decodable, see
// decodeNoteText, or, without our header, holding a NUL character, as binary files do), or
// when the header gives a date that does not read (the reason names its line).
std::optional<ImportedNote> noteFromFile(const QByteArray& bytes, const QString& fileName,
                                         const QDateTime& modified, QString* refusal = nullptr);

// A file that cannot become a note, and why.
struct RefusedFile {
    QString path;
    QString reason;
};

// Files larger than this are refused: no note is that long, and reading them would only fill
// the memory. The limit holds for what a file yields, whatever size it claims.
inline constexpr qint64 kMaxImportBytes = 64LL * 1024 * 1024;

// Reads `device` to its end into `bytes`, but no more than `maxBytes`.
enum class ReadResult { Read, TooLarge, Failed };
ReadResult readAtMost(QIODevice& device, qint64 maxBytes, QByteArray& bytes);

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
