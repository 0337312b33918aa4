#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <QByteArray>
#include <QString>
#include <QVariant>

#include "platform/Progress.h"

class Connection;

// Reads one column of a table's rows in the background, after the rest of the table, so that a
// table of long texts opens at once. It reads on a thread and a connection of its own, in short
// batches, each batch a read of its own, so that a writer on the file never waits for long.
//
// One thread reads while the program has other work; once told to hurry (and whenever someone
// waits for the values), the rows left are split in two and a second thread on a connection of
// its own reads the second half, so that both cores work at them.
//
// Values come in the order of `rowids` (ascending); value(i) may be read once has(i). A row
// deleted since the list was made reads as null.
//
// Threads: the reading threads write value(i) before has(i) turns true and never after, so any
// thread may read a value it has seen arrive; the other methods may be called from any thread.
// The owner destroys it, which stops and joins the reading threads.
class DeferredReader {
public:
    DeferredReader(const Connection& like, const QString& table, const QString& field,
                   std::vector<qint64> rowids);
    ~DeferredReader();  // stops the reading and waits for the threads
    DeferredReader(const DeferredReader&) = delete;
    DeferredReader& operator=(const DeferredReader&) = delete;

    size_t size() const { return m_rowids.size(); }
    // Whether the value at `index` has been read (false for an index past the end).
    bool has(size_t index) const;
    const QVariant& value(size_t index) const { return m_values[index]; }
    // How many values have been read so far.
    size_t readCount() const;
    // Has the rows left read on every core from the next batch on; reads on through any
    // GivingWay.
    void hurry();
    // Hurries, and blocks until every value is read, telling `progress` now and then how many
    // are; false when reading failed (the values not read are then missing).
    bool waitForAll(const platform::Progress& progress = {});
    // True once reading has ended, all read or failed.
    bool finished() const;
    // Stops the reading and waits for the threads; the values read so far stay.
    void stop();

    // While one is held, the reading waits before its next batch, unless hurried: work the
    // window waits for (a long list's sort keys, made on every core) then has the cores to
    // itself. Null: nothing to hold.
    class GivingWay {
    public:
        explicit GivingWay(DeferredReader* reader);
        ~GivingWay();
        GivingWay(const GivingWay&) = delete;
        GivingWay& operator=(const GivingWay&) = delete;

    private:
        DeferredReader* const m_reader;
    };

    // For tests that hold the reading back: runs before every batch, on the reading threads.
    static void setBatchHook(std::function<void()> hook);

private:
    // The rows [begin, end) that one thread reads; [begin, settled) are read.
    struct Part {
        std::atomic<size_t> begin{0};
        std::atomic<size_t> end{0};
        std::atomic<size_t> settled{0};
        std::jthread thread;
    };

    void run(Part& part);
    // On the first part's thread, between two batches: gives the second half of its rows left
    // to the second part, if there are enough of them.
    void split(Part& first, size_t next);
    // Waits while a GivingWay is held and the reading is neither hurried nor stopped.
    void waitWhileGivingWay();

    const QString m_path;
    const QByteArray m_key;
    const QString m_table;
    const QString m_field;
    const std::vector<qint64> m_rowids;
    std::vector<QVariant> m_values;
    std::array<Part, 2> m_parts;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_hurry{false};
    bool m_split = false;             // only the first part's thread reads and writes it
    size_t m_running = 0;             // parts still reading; guarded by m_mutex
    std::atomic<int> m_givingWay{0};  // changed under m_mutex
    std::condition_variable m_goOn;
    bool m_failed = false;
    mutable std::mutex m_mutex;
    std::condition_variable m_finished;
};
