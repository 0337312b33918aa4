#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <QString>
#include <QVariant>

class Connection;

// Reads one column of a table's rows on a thread of its own, after the rest of the table, so
// that a table of long texts opens at once. It reads in short batches on a connection of its
// own, each batch a read of its own, so that a writer on the file never waits for long.
//
// Values come in the order of `rowids` (ascending); value(i) may be read once i < readCount().
// A row deleted since the list was made reads as null.
class DeferredReader {
public:
    DeferredReader(const Connection& like, const QString& table, const QString& field,
                   std::vector<qint64> rowids);
    ~DeferredReader();  // stops the reading and waits for the thread
    DeferredReader(const DeferredReader&) = delete;
    DeferredReader& operator=(const DeferredReader&) = delete;

    size_t size() const { return m_rowids.size(); }
    size_t readCount() const { return m_read.load(std::memory_order_acquire); }
    const QVariant& value(size_t index) const { return m_values[index]; }
    // Blocks until every value is read; false when reading failed (values from readCount()
    // on are then missing).
    bool waitForAll();
    // True once reading has ended, all read or failed.
    bool finished() const;

private:
    void run(const QString& path, const QByteArray& key);

    const QString m_table;
    const QString m_field;
    const std::vector<qint64> m_rowids;
    std::vector<QVariant> m_values;
    std::atomic<size_t> m_read{0};
    std::atomic<bool> m_stop{false};
    bool m_done = false;  // guarded by m_mutex
    bool m_failed = false;
    mutable std::mutex m_mutex;
    std::condition_variable m_finished;
    std::thread m_thread;
};
