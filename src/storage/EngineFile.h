#pragma once

#include <atomic>
#include <chrono>
#include <optional>

#include <QByteArray>
#include <QString>

struct sqlite3_file;
struct sqlite3_vfs;

// A file opened through the engine's own file layer (its VFS) rather than by the operating
// system directly. The layer knows the locks that this program's connections hold on the same
// file; and on POSIX, closing any other descriptor of a file drops every lock the process holds
// on it, which the layer avoids by keeping such a descriptor open until the locks are gone.
// Every failure throws DataError naming the file and the engine's reason.
//
// Threads: one at a time.
class EngineFile {
public:
    // Opens `path` with the engine's open `flags` (SQLITE_OPEN_...).
    EngineFile(sqlite3_vfs* vfs, const QString& path, int flags);
    // Lets go of the readers' lock, if held, and closes the file.
    ~EngineFile();
    EngineFile(const EngineFile&) = delete;
    EngineFile& operator=(const EngineFile&) = delete;

    // Takes the readers' lock, waiting as the engine's own reads do for a writer that is
    // committing: until `giveUp`, when given, or else until `stop` turns true (then false).
    bool lockShared(std::optional<std::chrono::steady_clock::time_point> giveUp,
                    const std::atomic<bool>* stop);
    void unlock();
    // Whether a journal lies beside the file that no writer attends: what a save cut short
    // leaves, until the engine's next read of the file puts it right. Till then the file may
    // hold part of that save. REQUIRES: the readers' lock, so that no writer ends meanwhile.
    bool journalIsHot();

    qint64 size();
    void read(char* into, int amount, qint64 offset);
    void write(const char* from, int amount, qint64 offset);
    void sync();

private:
    [[noreturn]] void fail(int rc, const char* what) const;

    sqlite3_vfs* m_vfs;
    const QString m_path;
    const QByteArray m_name;  // the engine keeps a pointer to it while the file is open
    sqlite3_file* m_file = nullptr;
    bool m_locked = false;
};
