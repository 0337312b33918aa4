#include "storage/DataFileCopy.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <optional>
#include <vector>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <sqlite3.h>

#include "platform/FileSystem.h"
#include "storage/DataError.h"
#include "storage/EngineFile.h"
#include "storage/FileLayer.h"

namespace {

// The pieces a copy copies, and that a writer's change has copied first.
constexpr qint64 kRegion = 64 * 1024;

// Bytes 24 to 39 of the file: the engine raises the change counter at 24 with every commit,
// and compares these 16 bytes, as stored, to tell whether another connection changed the file.
// In the encrypted file they are no counter one can read, but they change at every commit all
// the same, as the first page is encrypted anew, with a random start, whenever it is written.
constexpr qint64 kStampOffset = 24;
constexpr int kStampSize = 16;

QString temporaryName(const QString& destination) {
    // One of its own for each running copy of the program, so that two copies started at once
    // never write into one file.
    return destination + QStringLiteral("-new") +
           QString::number(QCoreApplication::applicationPid());
}

std::function<void(qint64)>& chunkHook() {
    static std::function<void(qint64)> hook;
    return hook;
}

}  // namespace

void setBackupChunkHook(std::function<void(qint64 offset)> hook) {
    chunkHook() = std::move(hook);
}

// What a copy shares with this program's writers: the file's bytes as they stood when the copy
// began, copied region by region into the copy by whichever comes first, the copying thread or
// a writer about to change the region; and whether anything but this program's writers has
// changed the file since.
//
// Threads: the copying thread and every writer of this program; everything under m_mutex.
class CopyOnWrite final : public WriteWatch {
public:
    CopyOnWrite(platform::FileIdentity file, std::unique_ptr<EngineFile> source,
                std::unique_ptr<EngineFile> copy, qint64 size, QByteArray stamp)
        : WriteWatch(std::move(file))
        , m_source(std::move(source))
        , m_copy(std::move(copy))
        , m_size(size)
        , m_stamp(std::move(stamp))
        , m_copied(size_t((size + kRegion - 1) / kRegion), false)
        , m_buffer(kRegion, Qt::Uninitialized) {}

    qint64 regions() const { return qint64(m_copied.size()); }

    void beforeWrite(qint64 offset, const char* data, int amount) noexcept override {
        const std::lock_guard lock(m_mutex);
        // A copy that failed or that another program's change has spoilt is dropped: nothing
        // more of it to copy.
        if (!m_source || !m_failure.isEmpty() || m_changedElsewhere) return;
        try {
            if (offset < kStampOffset + kStampSize && offset + amount > kStampOffset) {
                // A commit: the stamp the file holds must be the one it held when the copy
                // began or that this program wrote last, or another program has committed.
                if (!stampIsOurs()) m_changedElsewhere = true;
                for (qint64 at = std::max(offset, kStampOffset);
                     at < std::min(offset + amount, kStampOffset + kStampSize); ++at)
                    m_stamp[at - kStampOffset] = data[at - offset];
            }
            copyBefore(offset, offset + amount);
        } catch (const std::exception& failure) {
            m_failure = QString::fromUtf8(failure.what());
        }
    }

    void beforeTruncate(qint64 size) noexcept override {
        const std::lock_guard lock(m_mutex);
        if (!m_source || !m_failure.isEmpty() || m_changedElsewhere) return;
        try {
            copyBefore(size, m_size);
        } catch (const std::exception& failure) {
            m_failure = QString::fromUtf8(failure.what());
        }
    }

    void beforeRecovery() noexcept override {
        // What the file held since that save began is no state the copy may take. A copy begun
        // again waits for the file to be put back, as it needs the read lock.
        const std::lock_guard lock(m_mutex);
        if (m_source) m_changedElsewhere = true;
    }

    // Copies region `region` unless a writer has; first sees whether anything else has changed
    // the file. On the copying thread, holding the file's read lock. Throws when copying fails
    // here or failed for a writer.
    void copyRegion(qint64 region) {
        const std::lock_guard lock(m_mutex);
        checkLocked();
        if (m_changedElsewhere) return;
        if (!m_copied[size_t(region)]) copyLocked(region);
    }

    void changedElsewhere() {
        const std::lock_guard lock(m_mutex);
        m_changedElsewhere = true;
    }
    bool wasChangedElsewhere() const {
        const std::lock_guard lock(m_mutex);
        return m_changedElsewhere;
    }

    // Ends the copy's part in writes: writers copy nothing more from now on. With `check`,
    // first sees whether anything else has changed the file (holding the file's read lock) and
    // throws when copying failed for a writer. Returns the copy, to be made last or dropped.
    std::unique_ptr<EngineFile> end(bool check) {
        const std::lock_guard lock(m_mutex);
        if (check && m_source) checkLocked();
        m_source.reset();
        return std::move(m_copy);
    }

private:
    // REQUIRES: m_mutex held, for this and the rest below.
    bool stampIsOurs() {
        QByteArray now(kStampSize, Qt::Uninitialized);
        m_source->read(now.data(), kStampSize, kStampOffset);
        return now == m_stamp;
    }

    void checkLocked() {
        if (!m_failure.isEmpty()) throw DataError(m_failure);
        if (!m_changedElsewhere && !stampIsOurs()) m_changedElsewhere = true;
    }

    // Copies the regions not yet copied that hold any byte of [from, to).
    void copyBefore(qint64 from, qint64 to) {
        to = std::min(to, m_size);
        if (from >= to) return;
        for (qint64 region = from / kRegion; region * kRegion < to; ++region)
            if (!m_copied[size_t(region)]) copyLocked(region);
    }

    void copyLocked(qint64 region) {
        const qint64 offset = region * kRegion;
        const int amount = int(std::min(kRegion, m_size - offset));
        m_source->read(m_buffer.data(), amount, offset);
        m_copy->write(m_buffer.constData(), amount, offset);
        m_copied[size_t(region)] = true;
    }

    mutable std::mutex m_mutex;
    std::unique_ptr<EngineFile> m_source;  // the data file; gone once the copy's part has ended
    std::unique_ptr<EngineFile> m_copy;
    const qint64 m_size;  // of the file when the copy began: the bytes to copy
    QByteArray m_stamp;   // the change stamp the file holds if no other program committed
    std::vector<bool> m_copied;
    QByteArray m_buffer;
    bool m_changedElsewhere = false;
    QString m_failure;  // why copying failed for a writer
};

DataFileCopy::DataFileCopy(const Connection& connection, const QString& destination)
    : m_path(QString::fromUtf8(sqlite3_db_filename(connection.handle(), "main")))
    , m_destination(destination)
    , m_temporary(temporaryName(destination)) {
    sqlite3* db = connection.handle();
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_VFS_POINTER, &m_vfs) != SQLITE_OK || !m_vfs)
        throwEngineError(db);
    try {
        begin(nullptr);
    } catch (...) {
        drop();
        throw;
    }
}

DataFileCopy::~DataFileCopy() {
    drop();
}

bool DataFileCopy::begin(const std::atomic<bool>* stop) {
    m_lock =
        std::make_unique<EngineFile>(m_vfs, m_path, SQLITE_OPEN_READONLY | SQLITE_OPEN_MAIN_DB);
    // On the thread that begins the backup: within the busy timeout, as the engine's reads.
    std::optional<std::chrono::steady_clock::time_point> giveUp;
    if (!stop)
        giveUp = std::chrono::steady_clock::now() +
                 std::chrono::milliseconds(Connection::kBusyTimeoutMs);
    if (!m_lock->lockShared(giveUp, stop)) return false;
    const auto unlock = qScopeGuard([this] { m_lock->unlock(); });
    if (m_lock->journalIsHot())
        throw DataError(
            QStringLiteral("A save of '%1' was cut short and is not put right yet").arg(m_path));
    const std::optional<platform::FileIdentity> file =
        platform::fileIdentity(m_path.toUtf8().constData());
    if (!file) throw DataError(QStringLiteral("Could not find file '%1'").arg(m_path));
    auto source =
        std::make_unique<EngineFile>(m_vfs, m_path, SQLITE_OPEN_READONLY | SQLITE_OPEN_MAIN_DB);
    const qint64 size = source->size();
    if (size < kStampOffset + kStampSize)
        throw DataError(QStringLiteral("'%1' is not a database").arg(m_path));
    QByteArray stamp(kStampSize, Qt::Uninitialized);
    source->read(stamp.data(), kStampSize, kStampOffset);
    QFile::remove(m_temporary);  // left by an earlier copy of the program under the same number
    auto copy = std::make_unique<EngineFile>(
        m_vfs, m_temporary,
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_EXCLUSIVE | SQLITE_OPEN_MAIN_DB);
    m_state = std::make_shared<CopyOnWrite>(*file, std::move(source), std::move(copy), size,
                                            std::move(stamp));
    // While the lock is held no writer is under way: each write from now on is seen.
    startWatching(m_state);
    return true;
}

DataFileCopy::Copied DataFileCopy::copyAll(const std::atomic<bool>* stop) {
    const QByteArray path = m_path.toUtf8();
    // Under the read lock no commit is under way: the file holds one that is whole, unless one
    // was cut short, which shows as a journal no writer attends. That is looked for while the
    // file is still under its name; a file put in its place (by a compaction) is another file,
    // and no writer reaches the one copied any more.
    const auto lockAndLook = [&] {
        if (!m_lock->lockShared(std::nullopt, stop)) return false;
        if (platform::fileIdentity(path.constData()) == m_state->file() && m_lock->journalIsHot())
            m_state->changedElsewhere();
        return true;
    };
    for (qint64 region = 0; region < m_state->regions(); ++region) {
        if (stop && stop->load()) return Copied::Stopped;
        if (chunkHook()) chunkHook()(region * kRegion);
        if (!lockAndLook()) return Copied::Stopped;
        const auto unlock = qScopeGuard([this] { m_lock->unlock(); });
        m_state->copyRegion(region);
        if (m_state->wasChangedElsewhere()) return Copied::ChangedElsewhere;
    }
    if (!lockAndLook()) return Copied::Stopped;
    std::unique_ptr<EngineFile> copy;
    {
        const auto unlock = qScopeGuard([this] { m_lock->unlock(); });
        copy = m_state->end(true);
    }
    stopWatching(*m_state);
    if (m_state->wasChangedElsewhere()) return Copied::ChangedElsewhere;
    copy->sync();
    return Copied::Whole;
}

void DataFileCopy::drop() {
    if (m_state) {
        m_state->end(false).reset();
        stopWatching(*m_state);
        m_state.reset();
    }
    m_lock.reset();
    QFile::remove(m_temporary);
}

bool DataFileCopy::finish(const QByteArray& key, const std::atomic<bool>* stop) {
    if (!m_state) throw DataError(QStringLiteral("The copy is over"));
    try {
        for (int attempt = 1;; ++attempt) {
            const Copied copied = copyAll(stop);
            if (copied == Copied::Whole) break;
            drop();
            if (copied == Copied::Stopped) return false;
            // Another program committed: this copy may hold part of the file before and part
            // after. Once more, from the file as it stands now.
            if (attempt == 2)
                throw DataError(QStringLiteral(
                    "Another program, such as another copy of this one, changed the data file "
                    "while it was copied"));
            if (!begin(stop)) {
                drop();
                return false;
            }
        }
        m_state.reset();  // its copy is synced and closed
        m_lock.reset();
        // The copy opens with the key and reads: page one holds the key's check.
        {
            Connection check;
            check.open(m_temporary, key);
        }
        platform::replaceFile(m_temporary, m_destination);
    } catch (...) {
        drop();
        throw;
    }
    platform::syncFolder(QFileInfo(m_destination).absolutePath());
    return true;
}
