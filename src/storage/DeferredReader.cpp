#include "storage/DeferredReader.h"

#include <chrono>
#include <system_error>

#include "platform/Background.h"
#include "storage/Connection.h"
#include "storage/DataError.h"
#include "storage/QuotedIdentifier.h"
#include "storage/Statement.h"

namespace {

constexpr int kBatch = 512;
// Nor more bytes than this in one batch: a writer of this program waits for the batch on its
// way, and long notes would make it wait for seconds.
constexpr qint64 kBatchBytes = 4 * 1024 * 1024;
// Fewer rows left than this are read by one thread: a second one would cost more to open (the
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
    : m_path(like.m_path)
    , m_key(like.m_key)
    , m_table(table)
    , m_field(field)
    , m_rowids(std::move(rowids))
    , m_values(m_rowids.size()) {
    // The second part stays empty until the first one splits.
    m_parts[0].end = m_rowids.size();
    m_running = 1;
    // Opening costs the key's derivation: it happens on the reader's thread, not the caller's.
    m_parts[0].thread = platform::startThread([this] { run(m_parts[0]); });
}

DeferredReader::~DeferredReader() {
    stop();
}

void DeferredReader::stop() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_goOn.notify_all();
    // The first part starts the second: once it has ended, the second has started or never will.
    if (m_parts[0].thread.joinable()) m_parts[0].thread.join();
    if (m_parts[1].thread.joinable()) m_parts[1].thread.join();
}

bool DeferredReader::has(size_t index) const {
    for (const Part& part : m_parts)
        if (index < part.end.load(std::memory_order_acquire))
            return index < part.settled.load(std::memory_order_acquire);
    return false;
}

size_t DeferredReader::readCount() const {
    size_t read = 0;
    for (const Part& part : m_parts) {
        const size_t begin = part.begin.load(std::memory_order_acquire);
        const size_t settled = part.settled.load(std::memory_order_acquire);
        read += settled > begin ? settled - begin : 0;
    }
    return read;
}

void DeferredReader::hurry() {
    {
        std::lock_guard lock(m_mutex);
        m_hurry = true;
    }
    m_goOn.notify_all();
}

DeferredReader::GivingWay::GivingWay(DeferredReader* reader) : m_reader(reader) {
    if (!m_reader) return;
    std::lock_guard lock(m_reader->m_mutex);
    ++m_reader->m_givingWay;
}

DeferredReader::GivingWay::~GivingWay() {
    if (!m_reader) return;
    {
        std::lock_guard lock(m_reader->m_mutex);
        --m_reader->m_givingWay;
    }
    m_reader->m_goOn.notify_all();
}

void DeferredReader::waitWhileGivingWay() {
    if (m_givingWay.load() == 0) return;
    std::unique_lock lock(m_mutex);
    m_goOn.wait(lock, [this] { return m_givingWay.load() == 0 || m_hurry || m_stop; });
}

bool DeferredReader::waitForAll(const platform::Progress& progress) {
    hurry();
    std::unique_lock lock(m_mutex);
    const auto done = [this] { return m_running == 0; };
    while (!m_finished.wait_for(lock, std::chrono::milliseconds(50), done))
        if (progress) progress(qint64(readCount()), qint64(size()));
    return !m_failed;
}

bool DeferredReader::finished() const {
    std::lock_guard lock(m_mutex);
    return m_running == 0;
}

void DeferredReader::split(Part& first, size_t next) {
    m_split = true;
    const size_t end = first.end.load();
    if (end - next < kRowsForTwoParts || std::thread::hardware_concurrency() < 2) return;
    const size_t middle = next + (end - next) / 2;
    Part& second = m_parts[1];
    second.settled.store(middle, std::memory_order_release);
    second.begin.store(middle, std::memory_order_release);
    second.end.store(end, std::memory_order_release);
    {
        std::lock_guard lock(m_mutex);
        ++m_running;
    }
    try {
        second.thread = platform::startThread([this] { run(m_parts[1]); });
    } catch (const std::system_error&) {
        // No second thread: the first reads on alone.
        second.end.store(0, std::memory_order_release);
        std::lock_guard lock(m_mutex);
        --m_running;
        return;
    }
    // The first part reads no further than the second's rows from its next batch on; a row
    // stays in one part or the other for has() at every moment.
    first.end.store(middle, std::memory_order_release);
}

void DeferredReader::run(Part& part) {
    bool failed = false;
    try {
        Connection connection;
        connection.open(m_path, m_key);
        // Each page is read once: in a cache of a few megabytes its decrypted copy is still in
        // the processor's own cache when it is used, where the large cache that serves the
        // window's searches sends it out to memory first (a third slower). Measured too: a
        // cache of 2 MB made compaction's reopening slower.
        connection.execute(QStringLiteral("PRAGMA cache_size=-8000"));
        Statement batch(connection,
                        QStringLiteral("SELECT rowid, %1 FROM %2 WHERE rowid BETWEEN ?1 AND ?2 "
                                       "ORDER BY rowid LIMIT %3")
                            .arg(quotedIdentifier(m_field), quotedIdentifier(m_table))
                            .arg(kBatch));
        size_t next = part.begin;  // the first row of the part not settled yet
        while (next < part.end && !m_stop) {
            waitWhileGivingWay();
            if (m_stop) break;
            if (&part == &m_parts[0] && m_hurry && !m_split) split(part, next);
            if (batchHook()) batchHook()();
            const size_t end = part.end;
            batch.reset();
            batch.bind(1, m_rowids[next]);
            batch.bind(2, m_rowids[end - 1]);
            qint64 last = m_rowids[next] - 1;
            int rows = 0;
            qint64 bytes = 0;
            bool full = false;  // the batch read as much as one read may hold the file for
            while (!m_stop && batch.step()) {
                last = batch.columnInt(0);
                while (next < end && m_rowids[next] < last) ++next;  // deleted meanwhile
                if (next < end && m_rowids[next] == last) {
                    m_values[next] = batch.columnRaw(1);
                    bytes +=
                        m_values[next].typeId() == QMetaType::QByteArray
                            ? static_cast<const QByteArray*>(m_values[next].constData())->size()
                            : 0;
                    ++next;
                }
                ++rows;
                if (bytes >= kBatchBytes) {
                    full = true;
                    break;
                }
            }
            batch.reset();      // ends this batch's read, so a writer can go on
            if (m_stop) break;  // the values of this batch are not all settled
            if (rows < kBatch && !full)
                next = end;  // nothing more in the part's range
            else
                while (next < end && m_rowids[next] <= last) ++next;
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
