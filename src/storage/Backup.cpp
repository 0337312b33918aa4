#include "storage/Backup.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <system_error>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>

#include <sqlite3.h>

#include "platform/Background.h"
#include "platform/FileSystem.h"
#include "storage/Connection.h"
#include "storage/DataError.h"
#include "storage/FileLayer.h"

// A file opened through the engine's own file layer (its VFS) rather than by the operating
// system directly. The layer knows the locks that this program's connections hold on the same
// file; and on POSIX, closing any other descriptor of a file drops every lock the process holds
// on it, which the layer avoids by keeping such a descriptor open until the locks are gone.
//
// Threads: one at a time.
class EngineFile {
public:
    EngineFile(sqlite3_vfs* vfs, const QString& path, int flags)
        : m_vfs(vfs), m_path(path), m_name(path.toUtf8()) {
        m_file = static_cast<sqlite3_file*>(sqlite3_malloc64(sqlite3_uint64(vfs->szOsFile)));
        if (!m_file) throw DataError(QString::fromUtf8(sqlite3_errstr(SQLITE_NOMEM)));
        std::memset(m_file, 0, size_t(vfs->szOsFile));
        int granted = 0;
        const int rc = vfs->xOpen(vfs, m_name.constData(), m_file, flags, &granted);
        if (rc != SQLITE_OK) {
            if (m_file->pMethods) m_file->pMethods->xClose(m_file);
            sqlite3_free(m_file);
            fail(rc, "open");
        }
    }
    ~EngineFile() {
        unlock();
        m_file->pMethods->xClose(m_file);
        sqlite3_free(m_file);
    }
    EngineFile(const EngineFile&) = delete;
    EngineFile& operator=(const EngineFile&) = delete;

    // Takes the readers' lock, waiting as the engine's own reads do for a writer that is
    // committing: until `giveUp`, when given, or else until `stop` turns true (then false).
    bool lockShared(std::optional<std::chrono::steady_clock::time_point> giveUp,
                    const std::atomic<bool>* stop) {
        for (int pause = 1;; pause = std::min(pause * 2, 50)) {
            const int rc = m_file->pMethods->xLock(m_file, SQLITE_LOCK_SHARED);
            if (rc == SQLITE_OK) break;
            if (rc != SQLITE_BUSY || (giveUp && std::chrono::steady_clock::now() > *giveUp))
                fail(rc, "lock");
            if (stop && stop->load()) return false;
            m_vfs->xSleep(m_vfs, pause * 1000);
        }
        m_locked = true;
        return true;
    }
    void unlock() {
        if (m_locked) m_file->pMethods->xUnlock(m_file, SQLITE_LOCK_NONE);
        m_locked = false;
    }
    // Whether a journal lies beside the file that no writer attends: what a save cut short
    // leaves, until the engine's next read of the file puts it right. Till then the file may
    // hold part of that save. REQUIRES: the readers' lock, so that no writer ends meanwhile.
    bool journalIsHot() {
        const QByteArray journal = m_name + "-journal";
        int exists = 0;
        int rc = m_vfs->xAccess(m_vfs, journal.constData(), SQLITE_ACCESS_EXISTS, &exists);
        if (rc != SQLITE_OK) fail(rc, "read");
        if (!exists) return false;
        int attended = 0;
        rc = m_file->pMethods->xCheckReservedLock(m_file, &attended);
        if (rc != SQLITE_OK) fail(rc, "lock");
        return !attended;
    }

    qint64 size() {
        sqlite3_int64 size = 0;
        const int rc = m_file->pMethods->xFileSize(m_file, &size);
        if (rc != SQLITE_OK) fail(rc, "read");
        return size;
    }
    void read(char* into, int amount, qint64 offset) {
        const int rc = m_file->pMethods->xRead(m_file, into, amount, offset);
        if (rc != SQLITE_OK) fail(rc, "read");
    }
    void write(const char* from, int amount, qint64 offset) {
        const int rc = m_file->pMethods->xWrite(m_file, from, amount, offset);
        if (rc != SQLITE_OK) fail(rc, "write");
    }
    void sync() {
        const int rc = m_file->pMethods->xSync(m_file, SQLITE_SYNC_FULL);
        if (rc != SQLITE_OK) fail(rc, "write");
    }

private:
    [[noreturn]] void fail(int rc, const char* what) const {
        throw DataError(
            QStringLiteral("Could not %1 '%2': %3")
                .arg(QLatin1String(what), m_path, QString::fromUtf8(sqlite3_errstr(rc))));
    }

    sqlite3_vfs* m_vfs;
    const QString m_path;
    const QByteArray m_name;  // the engine keeps a pointer to it while the file is open
    sqlite3_file* m_file = nullptr;
    bool m_locked = false;
};

namespace {

// The pieces a copy copies, and that a writer's change has copied first.
constexpr qint64 kRegion = 64 * 1024;

// Bytes 24 to 39 of the file: the engine raises the change counter at 24 with every commit,
// and compares these 16 bytes, as stored, to tell whether another connection changed the file.
// In the encrypted file they are no counter one can read, but they change at every commit all
// the same, as the first page is encrypted anew, with a random start, whenever it is written.
constexpr qint64 kStampOffset = 24;
constexpr int kStampSize = 16;

// The program's file name less its last three characters and a dot before them.
QString programStem(const QString& executablePath) {
    QString name = QFileInfo(executablePath).fileName();
    name.chop(3);
    if (name.endsWith(QLatin1Char('.'))) name.chop(1);
    return name;
}

QString temporaryName(const QString& destination) {
    // One of its own for each running copy of the program, so that two copies started at once
    // never write into one file.
    return destination + QStringLiteral("-new") +
           QString::number(QCoreApplication::applicationPid());
}

// What stands under a backup's name: nothing yet, a backup (a plain file), or something the
// program did not put there and neither counts as the day's backup nor replaces.
enum class UnderBackupName { Nothing, Backup, SomethingElse };

UnderBackupName whatStandsAt(const QString& path) {
    const QFileInfo info(path);
    if (info.isSymLink()) return UnderBackupName::SomethingElse;  // a dangling one too
    if (!info.exists()) return UnderBackupName::Nothing;
    return info.isFile() ? UnderBackupName::Backup : UnderBackupName::SomethingElse;
}

std::function<void(qint64)>& chunkHook() {
    static std::function<void(qint64)> hook;
    return hook;
}

}  // namespace

void setBackupChunkHook(std::function<void(qint64 offset)> hook) {
    chunkHook() = std::move(hook);
}

QString backupFolder(const QString& executablePath) {
    return QFileInfo(executablePath).absolutePath() + QStringLiteral("/backup");
}

QString backupFileName(const QString& executablePath, const QDate& day) {
    return programStem(executablePath) + QLatin1Char('-') + day.toString(Qt::ISODate) +
           QStringLiteral(".dat");
}

QStringList backupsToRemove(const QString& executablePath, const QStringList& names,
                            const QDate& today, int keep) {
    const QRegularExpression form(QRegularExpression::anchoredPattern(
        QRegularExpression::escape(programStem(executablePath)) +
        QStringLiteral("-([0-9]{4})-([0-9]{2})-([0-9]{2})\\.dat(-new[0-9]+)?")));
    std::vector<std::pair<QDate, QString>> backups;
    QStringList remove;
    for (const QString& name : names) {
        const QRegularExpressionMatch match = form.match(name);
        if (!match.hasMatch()) continue;
        const QDate day(match.captured(1).toInt(), match.captured(2).toInt(),
                        match.captured(3).toInt());
        // A day after today is no day the program has seen: a clock set wrong, or a folder
        // copied from elsewhere, named it. Such files neither go nor push real ones out.
        if (!day.isValid() || day > today) continue;
        if (!match.captured(4).isEmpty()) {
            // Today's may be another running copy's, still being written.
            if (day != today) remove << name;
        } else if (day != today) {
            backups.emplace_back(day, name);
        }
    }
    std::sort(backups.begin(), backups.end(),
              [](const auto& a, const auto& b) { return a.first > b.first; });
    const size_t others = size_t(std::max(0, keep - 1));
    for (size_t i = others; i < backups.size(); ++i) remove << backups[i].second;
    remove.sort();
    return remove;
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

std::unique_ptr<DailyBackup> DailyBackup::startIfDue(const Connection& connection,
                                                     const QString& executablePath,
                                                     const QByteArray& key, int keep,
                                                     const QDate& today) {
    if (keep <= 0) return nullptr;
    if (whatStandsAt(
            QDir(backupFolder(executablePath)).filePath(backupFileName(executablePath, today))) ==
        UnderBackupName::Backup)
        return nullptr;
    return std::unique_ptr<DailyBackup>(
        new DailyBackup(connection, executablePath, key, keep, today));
}

DailyBackup::DailyBackup(const Connection& connection, const QString& executablePath,
                         QByteArray key, int keep, const QDate& today)
    : m_executablePath(executablePath), m_key(std::move(key)), m_keep(keep), m_today(today) {
    try {
        // The copy begins here, before the user's first change, and needs its folder.
        const QDir folder(backupFolder(m_executablePath));
        if (!folder.exists()) {
            if (!QDir().mkpath(folder.path()))
                throw DataError(
                    QStringLiteral("Could not create the folder '%1'").arg(folder.path()));
            m_newFolder = true;
        }
        const QString destination = folder.filePath(backupFileName(m_executablePath, m_today));
        if (whatStandsAt(destination) == UnderBackupName::SomethingElse)
            throw DataError(
                QStringLiteral("'%1' is a folder or a link, not a backup").arg(destination));
        m_copy = std::make_unique<DataFileCopy>(connection, destination);
        m_thread = platform::startThread([this] { run(); });
    } catch (const std::exception& error) {
        m_copy.reset();
        const QString message = QString::fromUtf8(error.what());
        platform::postTo(this, [this, message] { finish(message); });
    }
}

DailyBackup::~DailyBackup() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
}

void DailyBackup::run() {
    QString error;
    try {
        const QDir folder(backupFolder(m_executablePath));
        if (m_newFolder) platform::syncFolder(QFileInfo(folder.path()).absolutePath());
        if (!m_copy->finish(m_key, &m_stop)) return;  // the program is closing
        QStringList kept;
        for (const QString& name : backupsToRemove(
                 m_executablePath, folder.entryList(QDir::Files | QDir::Hidden), m_today, m_keep))
            if (!QFile::remove(folder.filePath(name))) kept << folder.filePath(name);
        if (!kept.isEmpty())
            throw DataError(QStringLiteral("Could not remove the old backup '%1'")
                                .arg(kept.join(QStringLiteral("', '"))));
    } catch (const std::exception& failure) {
        error = QString::fromUtf8(failure.what());
    }
    platform::postTo(this, [this, error] { finish(error); });
}

void DailyBackup::finish(const QString& error) {
    m_finished = true;
    emit finished(error);
}
