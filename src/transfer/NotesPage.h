#pragma once

#include <functional>
#include <stdexcept>
#include <vector>

#include <QByteArray>
#include <QDateTime>
#include <QIODevice>
#include <QString>
#include <QStringList>

#include "transfer/ExportSource.h"

// One self-contained HTML page of all notes of an export, grouped by group (in group order;
// notes of no known group last) and dated, for reading and printing in any browser.

// The name of the notes whose group is not there: their section of the page, and their folder
// of the export.
inline const QString kNoGroupFolder = QStringLiteral("未分组");

// The page as UTF-8. `heading` names what was exported. writeNotesHtml() writes to `device` as
// it goes, reading each note once; it throws std::runtime_error when writing fails.
QByteArray notesHtml(const ExportSet& set, const QString& heading, const QDateTime& exportedAt);
void writeNotesHtml(QIODevice& device, const ExportSource& source, const QString& heading,
                    const QDateTime& exportedAt);

// --- The page's parts, for the export's folder writer, which writes the page as it writes the
// notes' files.

// A write of the HTML page that failed.
struct PageWriteFailed : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Collects output and hands it to a device in large pieces; a failed write throws
// PageWriteFailed.
class ChunkWriter {
public:
    explicit ChunkWriter(QIODevice& device) : m_device(device) { m_chunk.reserve(kChunk + 4096); }

    ChunkWriter& operator<<(const char* text) { return put(QByteArray(text)); }
    ChunkWriter& operator<<(const QByteArray& bytes) { return put(bytes); }
    ChunkWriter& operator<<(const QString& text) { return put(text.toUtf8()); }

    ChunkWriter& put(const QByteArray& bytes) {
        m_chunk.append(bytes);
        settle();
        return *this;
    }
    // For appending in place; settle() afterwards.
    QByteArray& chunk() { return m_chunk; }
    void settle() {
        if (m_chunk.size() >= kChunk) flush();
    }

    void flush() {
        if (m_chunk.isEmpty()) return;
        if (m_device.write(m_chunk) != m_chunk.size())
            throw PageWriteFailed(m_device.errorString().toStdString());
        m_chunk.clear();
    }

private:
    static constexpr qsizetype kChunk = 1 << 20;
    QIODevice& m_device;
    QByteArray m_chunk;
};

// The notes of a source by the page's sections: one per group in group order, and one for the
// notes of no known group, each in the order the notes are listed.
struct PageSections {
    QStringList names;                          // per section
    std::vector<std::vector<qsizetype>> notes;  // per section, indexes into the source
};
PageSections pageSections(const ExportSource& source);

// Appends the article of `note` to `out`.
void appendArticle(QByteArray& out, const ExportNote& note);

// Writes the page of `count` notes; `article` writes the article of a note, given its index
// and section, in the page's order: by section, in list order within each.
void writePage(ChunkWriter& out, qsizetype count, const PageSections& sections,
               const QString& heading, const QDateTime& exportedAt,
               const std::function<void(qsizetype index, size_t section)>& article);
