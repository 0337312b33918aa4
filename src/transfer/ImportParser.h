#pragma once

#include <optional>

#include <QByteArray>
#include <QDateTime>
#include <QString>

// What a file's bytes say about the note they hold: plain values only, on any thread.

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

// What a file's text says about its note. With the header of our export (see NoteHeader.h)
// the title, date and group come from the header and the body is the rest, exactly. Otherwise
// the title is the first line (for Markdown without a leading "# ") and the body is what
// follows that line; but a first line whose title would be longer than kMaxTitleLength gives
// its first kMaxTitleLength characters as the title, and the body is the whole text, that line
// included, so that nothing is lost.
struct ParsedNote {
    QString title;
    QString body;             // always the text's end, as it stands (its bytes are the file's)
    bool hasHeader = false;   // the text began with a header that was read
    bool dateGiven = false;   // the header gave the date, or said that there is none
    QDateTime date;           // when dateGiven: the date; invalid for none
    bool groupGiven = false;  // the header named the group, or said that there is none
    QString group;            // when groupGiven: the name; null for none
    int badDateLine = 0;      // the header's date does not read: its line, counted from 1
    QString badDate;          // and the value written there
};
ParsedNote parseNoteText(const QString& text, bool markdown);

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
