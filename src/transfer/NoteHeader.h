#pragma once

#include <optional>

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringView>

#include "transfer/ExportSource.h"

// The header that begins a note's Markdown file, written by export and read back exactly by
// import:
//
//   ---
//   title: "会议纪要"
//   date: 2024-05-17
//   group: "工作"
//   ---
//   <one empty line>
//   <the body, byte for byte>
//
// Title and group are double-quoted with backslash escapes (\\, \", \n, \r, \t, \xNN, \uNNNN),
// so that any text, line breaks and control characters included, fits on one line; a reader of
// front matter (YAML) reads the same values. The date is "yyyy-MM-dd" at midnight, else
// "yyyy-MM-ddTHH:mm:ss". "date:" or "group:" with nothing after it says that the note has no
// date, or belongs to no group that exists.

// --- Writing.

// A header value written in double quotes with escapes.
QString quotedHeaderValue(const QString& value);
// The header's date: see above; empty for an invalid date.
QString headerDateText(const QDateTime& date);

// The whole Markdown file of a note, as UTF-8. `group` is the group's name, or null for a note
// whose group is not there.
QByteArray noteMarkdown(const ExportNote& note, const QString& group);

// --- Reading.

// Reads a header value: double-quoted with escapes, single-quoted, or plain. Nothing when it
// is malformed.
std::optional<QString> readHeaderValue(QStringView value);

// What the header at the beginning of a text says. Lines of keys it does not know, comments
// and blank lines are passed over; a title or group that does not read is left not given, a
// date that does not read is named by its line.
struct NoteHeader {
    bool found = false;       // the text begins with a header of ours
    qsizetype bodyStart = 0;  // where the body begins: after the header and its empty line
    std::optional<QString> title;
    bool dateGiven = false;   // the header gave the date, or said that there is none
    QDateTime date;           // when dateGiven: the date; invalid for none
    bool groupGiven = false;  // the header named the group, or said that there is none
    QString group;            // when groupGiven: the name; null for none
    int badDateLine = 0;      // the date does not read: its line, counted from 1
    QString badDate;          // and the value written there
};
// Nothing found (a default NoteHeader) when the text does not begin with a header of ours.
NoteHeader readNoteHeader(const QString& text);

// One line of `text` from `from`: its content without the line break, whether a line break
// ends it, and where the next line begins (text.size() at the end).
struct TextLine {
    QStringView content;
    bool broken;
    qsizetype next;
};
TextLine lineAt(const QString& text, qsizetype from);
