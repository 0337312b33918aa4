#pragma once

#include <QDateTime>
#include <QString>

#include "platform/Progress.h"
#include "transfer/ExportSource.h"

// Writes an export as a folder: a folder per group holding one Markdown file per note (with the
// header of NoteHeader.h), and the notes' page (NotesPage.h) beside them.

// What an export wrote.
struct ExportResult {
    QString folder;  // the export's own folder, inside the folder chosen
    qint64 files = 0;
};

// Writes `source` into a new folder named `name` (made safe and unique) inside `parent`: a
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
