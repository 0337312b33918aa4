#pragma once

#include <functional>
#include <vector>

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include "platform/Progress.h"

class QIODevice;

// Exporting notes: one Markdown file per note in a folder per group, and one HTML file that
// holds them all. Everything here works on plain values and files, never on a widget or the
// data file, so that it can run on any thread.
//
// A note's Markdown file begins with a header that import reads back exactly:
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

struct ExportNote {
    QString title;
    QDateTime date;   // invalid when the note has none
    QByteArray body;  // UTF-8
    int group = -1;   // index into ExportSet::groups; -1 when the note's group is not there
};

// The notes of an export, read one at a time, so that writing them holds no more than one
// note's text at once. May be read from any thread, as long as what it reads stays as it is.
class ExportSource {
public:
    virtual ~ExportSource() = default;
    // Group names in group order (names may repeat).
    virtual QStringList groups() const = 0;
    // How many notes, in the order they are listed.
    virtual qsizetype size() const = 0;
    // The group of note `index`: an index into groups(), -1 when the note's group is not there.
    // Reads no text.
    virtual int groupOf(qsizetype index) const = 0;
    virtual ExportNote note(qsizetype index) const = 0;
    // Note `index` without its body, which it need not read.
    virtual ExportNote brief(qsizetype index) const {
        ExportNote brief = note(index);
        brief.body.clear();
        return brief;
    }
    // The indexes of every note in the order in which they are read quickest, when that is
    // not the order they are listed in; nothing when any order is as quick.
    virtual std::vector<qsizetype> readingOrder() const { return {}; }
};

// Notes held in memory.
struct ExportSet {
    QStringList groups;       // group names in group order (names may repeat)
    QList<ExportNote> notes;  // in the order they are listed
};

// An ExportSet read as a source; the set must outlive it.
class ExportSetSource : public ExportSource {
public:
    explicit ExportSetSource(const ExportSet& set) : m_set(set) {}
    QStringList groups() const override { return m_set.groups; }
    qsizetype size() const override { return m_set.notes.size(); }
    int groupOf(qsizetype index) const override { return m_set.notes[index].group; }
    ExportNote note(qsizetype index) const override { return m_set.notes[index]; }

private:
    const ExportSet& m_set;
};

// The longest name, in UTF-8 bytes, given to a file or folder: encrypted home folders
// (eCryptfs) take 143, every other common file system at least 255.
inline constexpr int kMaxNameBytes = 143;

// `text` made into a name that every common file system takes: no character that Windows,
// macOS or Linux refuses in a name, no control or invisible formatting character, no
// leading dot, no trailing dot or blank, no device name of Windows (CON, NUL, COM1, ...), at
// most `maxBytes` bytes of UTF-8 (cut between characters), never empty (`fallback` then,
// which must itself be safe).
QString safeFileName(const QString& text, int maxBytes = kMaxNameBytes,
                     const QString& fallback = QStringLiteral("无标题"));

// Hands out names that differ from every name handed out before by more than letter case or
// Unicode normalisation (as Windows and macOS compare names): "a.md", then "a (2).md", ...
class UniqueNames {
public:
    // `stem` must be safe (see safeFileName); `extension` includes its dot or is empty. The
    // result, suffix included, stays within kMaxNameBytes.
    QString take(const QString& stem, const QString& extension = QString());
    // Marks `name` as taken.
    void reserve(const QString& name);
    bool isTaken(const QString& name) const;

private:
    QSet<QString> m_taken;             // folded names
    QHash<QString, int> m_nextSuffix;  // per folded stem and extension, the next number to try
};

// The date part of a note's file name: "2024-05-17", or "无日期".
QString noteDateText(const QDateTime& date);
// The stem of a note's file name: its date and title, made safe.
QString noteFileStem(const ExportNote& note);

// A header value written in double quotes with escapes.
QString quotedHeaderValue(const QString& value);
// The header's date: see above; empty for an invalid date.
QString headerDateText(const QDateTime& date);

// The whole Markdown file of a note, as UTF-8. `group` is the group's name, or null for a note
// whose group is not there.
QByteArray noteMarkdown(const ExportNote& note, const QString& group);

// One self-contained HTML page of all notes, grouped by group (in group order; notes of no
// known group last) and dated, as UTF-8. `heading` names what was exported. writeNotesHtml()
// writes to `device` as it goes, reading each note once; it throws std::runtime_error when
// writing fails.
QByteArray notesHtml(const ExportSet& set, const QString& heading, const QDateTime& exportedAt);
void writeNotesHtml(QIODevice& device, const ExportSource& source, const QString& heading,
                    const QDateTime& exportedAt);

// What an export wrote.
struct ExportResult {
    QString folder;  // the export's own folder, inside the folder chosen
    qint64 files = 0;
};

// Writes `set` into a new folder named `name` (made safe and unique) inside `parent`: a
// folder per group holding one Markdown file per note, and kHtmlFileName with every note.
// Everything is written into a folder under a temporary name, which is renamed into place at
// the end: either the whole export stands under its name or nothing does. On failure the
// temporary folder is removed and std::runtime_error names what failed. Each note is read
// once and its file written before the next is read. `progress` is told after each file.
ExportResult writeNoteExport(const QString& parent, const QString& name, const ExportSource& source,
                             const QString& heading, const QDateTime& exportedAt,
                             const platform::Progress& progress = {});
ExportResult writeNoteExport(const QString& parent, const QString& name, const ExportSet& set,
                             const QString& heading, const QDateTime& exportedAt,
                             const platform::Progress& progress = {});

// The name of the HTML file inside an export's folder.
inline const QString kHtmlFileName = QStringLiteral("备忘录.html");
// The folder of notes whose group is not there.
inline const QString kNoGroupFolder = QStringLiteral("未分组");
