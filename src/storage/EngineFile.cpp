/*
 * Drives one file through the method table that the engine's VFS fills in at opening, turning
 * result codes other than SQLITE_OK into DataError, save for a busy lock, which is tried again.
 * The constructor either leaves an open file or throws with nothing held, so the other methods use
 * the handle unchecked.
 */
#include "storage/EngineFile.h"

#include <algorithm>
#include <cstring>

#include <sqlite3.h>

#include "storage/DataError.h"

EngineFile::EngineFile(sqlite3_vfs* vfs, const QString& path, int flags)
    : m_vfs(vfs), m_path(path), m_name(path.toUtf8()) {
    m_file = static_cast<sqlite3_file*>(sqlite3_malloc64(sqlite3_uint64(vfs->szOsFile)));
    if (!m_file) throw DataError(QString::fromUtf8(sqlite3_errstr(SQLITE_NOMEM)));
    // A failed xOpen may leave pMethods untouched; zeroed memory makes it read as null below.
    std::memset(m_file, 0, size_t(vfs->szOsFile));
    int granted = 0;
    const int rc = vfs->xOpen(vfs, m_name.constData(), m_file, flags, &granted);
    if (rc != SQLITE_OK) {
        // Methods set by a failed open still call for a close, and no destructor runs after a
        // constructor throws.
        if (m_file->pMethods) m_file->pMethods->xClose(m_file);
        sqlite3_free(m_file);
        fail(rc, "open");
    }
}

EngineFile::~EngineFile() {
    unlock();
    m_file->pMethods->xClose(m_file);
    sqlite3_free(m_file);
}

bool EngineFile::lockShared(std::optional<std::chrono::steady_clock::time_point> giveUp,
                            const std::atomic<bool>* stop) {
    // Pauses double from 1 ms to 32, then stay at 50; xSleep takes microseconds.
    for (int pause = 1;; pause = std::min(pause * 2, 50)) {
        const int rc = m_file->pMethods->xLock(m_file, SQLITE_LOCK_SHARED);
        if (rc == SQLITE_OK) break;
        // The deadline is looked at only after a busy try, so even one already past allows a first
        // attempt.
        if (rc != SQLITE_BUSY || (giveUp && std::chrono::steady_clock::now() > *giveUp))
            fail(rc, "lock");
        if (stop && stop->load()) return false;
        m_vfs->xSleep(m_vfs, pause * 1000);
    }
    m_locked = true;
    return true;
}

void EngineFile::unlock() {
    if (m_locked) m_file->pMethods->xUnlock(m_file, SQLITE_LOCK_NONE);
    m_locked = false;
}

bool EngineFile::journalIsHot() {
    const QByteArray journal = m_name + "-journal";
    int exists = 0;
    int rc = m_vfs->xAccess(m_vfs, journal.constData(), SQLITE_ACCESS_EXISTS, &exists);
    if (rc != SQLITE_OK) fail(rc, "read");
    if (!exists) return false;
    // A writer holds the reserved lock while its journal is in use, so a journal without that lock
    // was left behind.
    int attended = 0;
    rc = m_file->pMethods->xCheckReservedLock(m_file, &attended);
    if (rc != SQLITE_OK) fail(rc, "lock");
    return !attended;
}

qint64 EngineFile::size() {
    sqlite3_int64 size = 0;
    const int rc = m_file->pMethods->xFileSize(m_file, &size);
    if (rc != SQLITE_OK) fail(rc, "read");
    return size;
}

void EngineFile::read(char* into, int amount, qint64 offset) {
    const int rc = m_file->pMethods->xRead(m_file, into, amount, offset);
    // A read past the end gives SQLITE_IOERR_SHORT_READ, so it throws too: callers must keep
    // within size().
    if (rc != SQLITE_OK) fail(rc, "read");
}

void EngineFile::write(const char* from, int amount, qint64 offset) {
    const int rc = m_file->pMethods->xWrite(m_file, from, amount, offset);
    if (rc != SQLITE_OK) fail(rc, "write");
}

void EngineFile::sync() {
    const int rc = m_file->pMethods->xSync(m_file, SQLITE_SYNC_FULL);
    if (rc != SQLITE_OK) fail(rc, "write");
}

void EngineFile::fail(int rc, const char* what) const {
    throw DataError(QStringLiteral("Could not %1 '%2': %3")
                        .arg(QLatin1String(what), m_path, QString::fromUtf8(sqlite3_errstr(rc))));
}
