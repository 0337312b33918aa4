#include "storage/Backup.h"

#include <algorithm>
#include <chrono>
#include <cstring>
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

// A file opened through the engine's own file layer (its VFS) rather than by the operating
// system directly. The layer knows the locks that this program's connections hold on the same
// file; and on POSIX, closing any other descriptor of a file drops every lock the process holds
// on it, which the layer avoids by keeping such a descriptor open until the locks are gone.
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
        if (m_locked) m_file->pMethods->xUnlock(m_file, SQLITE_LOCK_NONE);
        m_file->pMethods->xClose(m_file);
        sqlite3_free(m_file);
    }
    EngineFile(const EngineFile&) = delete;
    EngineFile& operator=(const EngineFile&) = delete;

    sqlite3_vfs* vfs() const { return m_vfs; }

    // Takes the readers' lock, waiting as the engine's own reads do for a writer that is
    // committing; then makes sure that the file holds a committed state: a journal that no
    // writer attends is what a save cut short leaves, and only the engine's next read of the
    // file puts that right.
    void lockShared() {
        const auto giveUp = std::chrono::steady_clock::now() +
                            std::chrono::milliseconds(Connection::kBusyTimeoutMs);
        for (int pause = 1;; pause = std::min(pause * 2, 50)) {
            const int rc = m_file->pMethods->xLock(m_file, SQLITE_LOCK_SHARED);
            if (rc == SQLITE_OK) break;
            if (rc != SQLITE_BUSY || std::chrono::steady_clock::now() > giveUp) fail(rc, "lock");
            m_vfs->xSleep(m_vfs, pause * 1000);
        }
        m_locked = true;
        const QByteArray journal = m_name + "-journal";
        int exists = 0;
        int rc = m_vfs->xAccess(m_vfs, journal.constData(), SQLITE_ACCESS_EXISTS, &exists);
        if (rc != SQLITE_OK) fail(rc, "read");
        if (!exists) return;
        int attended = 0;
        rc = m_file->pMethods->xCheckReservedLock(m_file, &attended);
        if (rc != SQLITE_OK) fail(rc, "lock");
        if (!attended)
            throw DataError(QStringLiteral("A save of '%1' was cut short and is not put right yet")
                                .arg(m_path));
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

// The engine's file layer writes less than 128 KiB at once.
constexpr qint64 kChunk = 64 * 1024;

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

std::function<void()>& chunkHook() {
    static std::function<void()> hook;
    return hook;
}

}  // namespace

void setBackupChunkHook(std::function<void()> hook) {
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

HeldDataFile::HeldDataFile(const Connection& connection) {
    sqlite3* db = connection.handle();
    sqlite3_vfs* vfs = nullptr;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_VFS_POINTER, &vfs) != SQLITE_OK || !vfs)
        throwEngineError(db);
    m_file = std::make_unique<EngineFile>(vfs, QString::fromUtf8(sqlite3_db_filename(db, "main")),
                                          SQLITE_OPEN_READONLY | SQLITE_OPEN_MAIN_DB);
    m_file->lockShared();
}

HeldDataFile::~HeldDataFile() = default;

void HeldDataFile::promiseCopy() {
    // The copy is under way and ends by itself: writers of this program wait for it.
    if (!m_patience) m_patience = std::make_unique<Connection::OwnReader>();
}

void HeldDataFile::endHold() {
    m_file.reset();
    m_patience.reset();
}

bool HeldDataFile::writeTo(const QString& destination, const QByteArray& key,
                           const std::atomic<bool>* stop) {
    if (!m_file) throw DataError(QStringLiteral("The data file is no longer held"));
    promiseCopy();
    const QString temporary = temporaryName(destination);
    QFile::remove(temporary);  // left by an earlier copy of the program under the same number
    std::unique_ptr<EngineFile> copy;
    try {
        copy = std::make_unique<EngineFile>(m_file->vfs(), temporary,
                                            SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE |
                                                SQLITE_OPEN_EXCLUSIVE | SQLITE_OPEN_MAIN_DB);
        const qint64 size = m_file->size();
        QByteArray buffer(kChunk, Qt::Uninitialized);
        for (qint64 offset = 0; offset < size; offset += kChunk) {
            if (stop && stop->load()) {
                copy.reset();
                QFile::remove(temporary);
                endHold();
                return false;
            }
            if (chunkHook()) chunkHook()();
            const int amount = int(std::min(kChunk, size - offset));
            m_file->read(buffer.data(), amount, offset);
            copy->write(buffer.constData(), amount, offset);
        }
        // Every byte is read: other programs' writers may go on. This program's wait until the
        // copy is on disk too, for a commit's own sync would wait for this one inside the
        // engine, where the window cannot paint.
        m_file.reset();
        copy->sync();
        m_patience.reset();
        copy.reset();
        // The copy opens with the key and reads: page one holds the key's check.
        {
            Connection check;
            check.open(temporary, key);
        }
        platform::replaceFile(temporary, destination);
    } catch (...) {
        copy.reset();
        endHold();
        QFile::remove(temporary);
        throw;
    }
    platform::syncFolder(QFileInfo(destination).absolutePath());
    return true;
}

std::unique_ptr<DailyBackup> DailyBackup::holdIfDue(const Connection& connection,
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
        m_held = std::make_unique<HeldDataFile>(connection);
    } catch (const std::exception& error) {
        const QString message = QString::fromUtf8(error.what());
        platform::postTo(this, [this, message] { finish(message); });
    }
}

void DailyBackup::startCopy() {
    if (!m_held || m_thread.joinable()) return;
    // Before the thread starts: a save made at once already knows that the copy is coming, and
    // waits for it as the window wants, not inside the engine.
    m_held->promiseCopy();
    try {
        m_thread = platform::startThread([this] { run(); });
    } catch (const std::system_error&) {
        m_held->endHold();
        throw;
    }
}

DailyBackup::~DailyBackup() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
}

void DailyBackup::run() {
    QString error;
    // However the copy ends, even before it begins, the data file is let go.
    const auto letGo = qScopeGuard([this] { m_held->endHold(); });
    try {
        const QDir folder(backupFolder(m_executablePath));
        if (!folder.exists()) {
            if (!QDir().mkpath(folder.path()))
                throw DataError(
                    QStringLiteral("Could not create the folder '%1'").arg(folder.path()));
            platform::syncFolder(QFileInfo(folder.path()).absolutePath());
        }
        const QString destination = folder.filePath(backupFileName(m_executablePath, m_today));
        if (whatStandsAt(destination) == UnderBackupName::SomethingElse)
            throw DataError(
                QStringLiteral("'%1' is a folder or a link, not a backup").arg(destination));
        if (!m_held->writeTo(destination, m_key, &m_stop)) return;  // the program is closing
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
