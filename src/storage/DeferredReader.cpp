#include "storage/DeferredReader.h"

#include "storage/Connection.h"
#include "storage/DataError.h"
#include "storage/QuotedIdentifier.h"

namespace {

constexpr int kBatch = 512;

}  // namespace

DeferredReader::DeferredReader(const Connection& like, const QString& table, const QString& field,
                               std::vector<qint64> rowids)
    : m_table(table), m_field(field), m_rowids(std::move(rowids)), m_values(m_rowids.size()) {
    // Opening costs the key's derivation: it happens on the reader's thread, not the caller's.
    m_thread = std::thread([this, path = like.m_path, key = like.m_key] { run(path, key); });
}

DeferredReader::~DeferredReader() {
    m_stop = true;
    m_thread.join();
}

bool DeferredReader::waitForAll() {
    std::unique_lock lock(m_mutex);
    m_finished.wait(lock, [this] { return m_done; });
    return !m_failed;
}

bool DeferredReader::finished() const {
    std::lock_guard lock(m_mutex);
    return m_done;
}

void DeferredReader::run(const QString& path, const QByteArray& key) {
    bool failed = false;
    try {
        Connection connection;
        connection.open(path, key);
        Statement batch(connection, QStringLiteral("SELECT rowid, %1 FROM %2 WHERE rowid >= ?1 "
                                                   "ORDER BY rowid LIMIT %3")
                                        .arg(quotedIdentifier(m_field), quotedIdentifier(m_table))
                                        .arg(kBatch));
        size_t next = 0;  // the first snapshot row not settled yet
        while (next < m_rowids.size() && !m_stop) {
            batch.reset();
            batch.bind(1, m_rowids[next]);
            qint64 last = m_rowids[next] - 1;
            int rows = 0;
            while (batch.step()) {
                last = batch.columnInt(0);
                while (next < m_rowids.size() && m_rowids[next] < last)
                    ++next;  // deleted meanwhile
                if (next < m_rowids.size() && m_rowids[next] == last)
                    m_values[next++] = batch.columnRaw(1);
                ++rows;
            }
            batch.reset();  // ends this batch's read, so a writer can go on
            if (rows < kBatch)
                next = m_rowids.size();  // nothing more in the table
            else
                while (next < m_rowids.size() && m_rowids[next] <= last) ++next;
            m_read.store(next, std::memory_order_release);
        }
    } catch (const DataError&) {
        failed = true;
    }
    std::lock_guard lock(m_mutex);
    m_failed = failed || m_stop;
    m_done = true;
    m_finished.notify_all();
}
