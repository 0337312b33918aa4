#include "storage/DeferredReader.h"

#include <chrono>

#include "storage/Connection.h"
#include "storage/DataError.h"
#include "storage/QuotedIdentifier.h"
#include "storage/Statement.h"

namespace {

constexpr int kBatch = 512;
// A table shorter than this is read in one part: a second one would cost more to open (the
// key's derivation) than it saves.
constexpr size_t kRowsForTwoParts = 8 * kBatch;

std::function<void()>& batchHook() {
    static std::function<void()> hook;
    return hook;
}

}  // namespace

void DeferredReader::setBatchHook(std::function<void()> hook) {
    batchHook() = std::move(hook);
}

DeferredReader::DeferredReader(const Connection& like, const QString& table, const QString& field,
                               std::vector<qint64> rowids)
    : m_table(table), m_field(field), m_rowids(std::move(rowids)), m_values(m_rowids.size()) {
    const size_t parts =
        m_rowids.size() >= kRowsForTwoParts && std::thread::hardware_concurrency() >= 2 ? 2 : 1;
    for (size_t p = 0; p < parts; ++p) {
        auto part = std::make_unique<Part>();
        part->begin = m_rowids.size() * p / parts;
        part->end = m_rowids.size() * (p + 1) / parts;
        part->settled = part->begin;
        m_parts.push_back(std::move(part));
    }
    m_running = parts;
    // Opening costs the key's derivation: it happens on the readers' threads, not the caller's.
    for (const auto& part : m_parts)
        part->thread = std::thread(
            [this, p = part.get(), path = like.m_path, key = like.m_key] { run(*p, path, key); });
}

DeferredReader::~DeferredReader() {
    m_stop = true;
    for (const auto& part : m_parts) part->thread.join();
}

bool DeferredReader::has(size_t index) const {
    for (const auto& part : m_parts)
        if (index < part->end) return index < part->settled.load(std::memory_order_acquire);
    return false;
}

size_t DeferredReader::readCount() const {
    size_t read = 0;
    for (const auto& part : m_parts)
        read += part->settled.load(std::memory_order_acquire) - part->begin;
    return read;
}

bool DeferredReader::waitForAll(const std::function<void(size_t read, size_t total)>& progress) {
    std::unique_lock lock(m_mutex);
    const auto done = [this] { return m_running == 0; };
    while (!m_finished.wait_for(lock, std::chrono::milliseconds(50), done))
        if (progress) progress(readCount(), size());
    return !m_failed;
}

bool DeferredReader::finished() const {
    std::lock_guard lock(m_mutex);
    return m_running == 0;
}

void DeferredReader::run(Part& part, const QString& path, const QByteArray& key) {
    bool failed = false;
    try {
        Connection connection;
        connection.open(path, key);
        Statement batch(connection,
                        QStringLiteral("SELECT rowid, %1 FROM %2 WHERE rowid BETWEEN ?1 AND ?2 "
                                       "ORDER BY rowid LIMIT %3")
                            .arg(quotedIdentifier(m_field), quotedIdentifier(m_table))
                            .arg(kBatch));
        size_t next = part.begin;  // the first row of the part not settled yet
        while (next < part.end && !m_stop) {
            if (batchHook()) batchHook()();
            batch.reset();
            batch.bind(1, m_rowids[next]);
            batch.bind(2, m_rowids[part.end - 1]);
            qint64 last = m_rowids[next] - 1;
            int rows = 0;
            while (!m_stop && batch.step()) {
                last = batch.columnInt(0);
                while (next < part.end && m_rowids[next] < last) ++next;  // deleted meanwhile
                if (next < part.end && m_rowids[next] == last)
                    m_values[next++] = batch.columnRaw(1);
                ++rows;
            }
            batch.reset();      // ends this batch's read, so a writer can go on
            if (m_stop) break;  // the values of this batch are not all settled
            if (rows < kBatch)
                next = part.end;  // nothing more in the part's range
            else
                while (next < part.end && m_rowids[next] <= last) ++next;
            part.settled.store(next, std::memory_order_release);
        }
    } catch (const DataError&) {
        failed = true;
    }
    std::lock_guard lock(m_mutex);
    m_failed = m_failed || failed || m_stop;
    --m_running;
    m_finished.notify_all();
}
