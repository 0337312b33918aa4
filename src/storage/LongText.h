#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

class RowSnapshot;

// A long text of one row of a table cursor, made beside the window for a control that shows it:
// read from the file, through a connection of its own, when the cursor has not read it yet, and
// decoded. Table::longText() makes the job on the cursor's thread; run() does it on any thread,
// once; Table::keepText() then hands what it made back to the cursor, so that reading the value
// again on the cursor's thread takes no time.
//
// Threads: run() touches nothing but the job itself and a connection of its own; the job is
// read by its maker only once run() has returned.
class LongText {
public:
    // Reads and decodes the text. A failure to read leaves the text empty and failed() true.
    void run();
    const QString& text() const { return m_text; }
    bool failed() const { return m_failed; }
    // The stored value's length in bytes, as far as it was known when the job was made.
    qint64 bytes() const { return m_bytes; }

private:
    friend class Table;

    // Where the value is, when it must be read: the file, its key, and the cell.
    QString m_path;
    QByteArray m_key;
    QString m_table;
    QString m_field;
    qint64 m_rowid = 0;
    QVariant m_stored;  // the value as the cursor keeps it, when at hand
    qint64 m_bytes = 0;

    // What the cursor keeps it as: which snapshot, as of which change, which cell.
    const RowSnapshot* m_rows = nullptr;
    quint64 m_generation = 0;
    int m_rowIndex = -1;
    int m_fieldIndex = -1;
    bool m_fromBuffer = false;  // the value of the row being edited

    QString m_text;
    bool m_failed = false;
};
