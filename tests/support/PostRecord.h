#pragma once

#include <optional>

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

#include "StoredRows.h"

// The record that a driver program keeps of the posts that the program acknowledged, so that a
// test can hold the data file against it after killing the driver. One line per step:
//
//   ready                        the main window is open
//   intent <before> <after>      a post about to be made: the note's stored row before it
//                                ("-" for a new note) and after it ("-" for a deleted note)
//   done                         the program acknowledged the last intent: the post returned
//   compacted                    a compaction returned
//
// Each line reaches the operating system in one write the moment it is made, so a killed
// driver loses none of them: a process kill leaves the system's buffers to be written.
class PostRecordWriter {
public:
    explicit PostRecordWriter(const QString& path);  // appends

    void ready();
    void intent(const std::optional<StoredRow>& before, const std::optional<StoredRow>& after);
    void done();
    void compacted();

private:
    void line(const QByteArray& text);

    QFile m_file;
};

// A record read back: the notes the data file must hold after it.
struct RecordReplay {
    struct Intent {
        std::optional<StoredRow> before;
        std::optional<StoredRow> after;
    };

    QList<StoredRow> notes;         // the acknowledged state, sorted
    std::optional<Intent> pending;  // a last intent without its acknowledgement
    bool ready = false;
    int acknowledged = 0;
    int compactions = 0;
    QString error;  // a record that cannot be right, or a note it changes that is not there
};

// Applies `record` to `notes`, the notes the file held when the driver started.
RecordReplay replayRecord(const QByteArray& record, QList<StoredRow> notes);

// Empty when `actual`, the notes read from the file, is what the replay allows: its
// acknowledged notes, with or without the pending intent applied. Otherwise says what differs.
QString compareNotes(QList<StoredRow> actual, const RecordReplay& replay);
