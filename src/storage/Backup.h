#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include <QByteArray>
#include <QDate>
#include <QObject>
#include <QString>
#include <QStringList>

#include "storage/Connection.h"

struct sqlite3_vfs;
class CopyOnWrite;
class EngineFile;

// Daily backups of the data file. They lie in a folder "backup" beside the program, one a day,
// named from the program and the day: tarvik.bin keeps backup/tarvik-2026-12-16.dat. Each is
// a byte copy of the encrypted data file, so it opens with the same key and with nothing else.

QString backupFolder(const QString& executablePath);
// The program's file name less its last three characters and a dot before them, then the day:
// tarvik.bin gives tarvik-2026-12-16.dat.
QString backupFileName(const QString& executablePath, const QDate& day);
// Of the file names found in the backup folder, those to delete: the backups beyond the newest
// `keep` (by the day in their names; `today`'s is always kept), and copies that a start of an
// earlier day left unfinished. Only names of exactly the forms the program gives are chosen.
// Names dated after `today` are never chosen and do not count toward `keep`.
QStringList backupsToRemove(const QString& executablePath, const QStringList& names,
                            const QDate& today, int keep);

// Runs on the copying thread before each piece of the file that a copy copies, with the piece's
// offset in the file (a copy begun again begins again at 0), holding no lock; for tests that
// need a copy under way. What it throws fails the copy.
void setBackupChunkHook(std::function<void(qint64 offset)> hook);

// A byte copy of the data file as it stood at one moment, made while this program goes on
// writing the file: before a writer of this program changes a piece of the file that the copy
// has not copied yet, that piece's bytes as they stood are copied first, and the copy goes on
// with the pieces left (see FileLayer.h). A writer waits for at most one piece's copy; the
// copy reads each piece under the file's read lock, which a writer's commit waits for as for
// any reader.
//
// Another program's writes (another copy of this one) do not pass here. Its commits are seen
// all the same, from the first page's change stamp, and so are its saves cut short, from the
// journal they leave or from this program's putting the file right from it; a copy that one of
// them may have torn never takes the backup's name: the copy begins again once, from the file as it
// stands then; should another commit come during that one too, the copy fails.
//
// Threads: made on one thread; finish() may run on another, which then owns the copy until it
// returns. Writers of this program call in on their own threads (see FileLayer.h).
class DataFileCopy {
public:
    // Begins a copy of the file that `connection` has open, as it stands now, for
    // `destination`: takes the file's read lock for a moment (waiting, within the busy timeout,
    // for a writer that is committing) and opens the copy under a temporary name beside the
    // destination. Throws DataError when the copy cannot begin; then nothing is left behind.
    DataFileCopy(const Connection& connection, const QString& destination);
    // A copy not finished is dropped, and nothing of it is left behind.
    ~DataFileCopy();
    DataFileCopy(const DataFileCopy&) = delete;
    DataFileCopy& operator=(const DataFileCopy&) = delete;

    // Copies what is left and makes the copy last: synced, checked to open with `key`, renamed
    // into place, its folder synced; so a file under the destination's name is always whole.
    // On failure nothing is left behind and the exception (DataError, or std::runtime_error
    // from the rename) says why; the data file is never written. Returns false, leaving
    // nothing behind, when `stop` turns true first. Once only.
    bool finish(const QByteArray& key, const std::atomic<bool>* stop = nullptr);

private:
    bool begin(const std::atomic<bool>* stop);
    enum class Copied { Whole, Stopped, ChangedElsewhere };
    Copied copyAll(const std::atomic<bool>* stop);
    void drop();

    sqlite3_vfs* m_vfs = nullptr;
    const QString m_path;
    const QString m_destination;
    const QString m_temporary;
    std::unique_ptr<EngineFile> m_lock;  // the copying thread's own, for the read lock
    std::shared_ptr<CopyOnWrite> m_state;
};

// The day's backup, begun when the program has opened its data file and restored its window,
// as the file stands before the user's first change, and copied on a thread of its own while
// the window shows: neither the start nor the user's saves wait for it.
//
// Threads: the object lives on the thread that made it, which calls every method; the copying
// thread uses only the copy and what was given at creation, and reports through finished() on
// the object's thread.
class DailyBackup : public QObject {
    Q_OBJECT
public:
    // Begins the day's backup of the file that `connection` has open and starts its copy,
    // unless `keep` is 0 or there is already a backup of `today`; then nothing. After a backup
    // is made the newest `keep` stay. Never throws: a failure comes through finished().
    // (A backup is a plain file: a folder or a link under its name stays, and is reported.)
    static std::unique_ptr<DailyBackup> startIfDue(const Connection& connection,
                                                   const QString& executablePath,
                                                   const QByteArray& key, int keep,
                                                   const QDate& today = QDate::currentDate());
    // Stops a copy on its way (leaving no file behind) and waits for the thread.
    ~DailyBackup() override;

    // True once finished() has been emitted.
    bool isFinished() const { return m_finished; }

signals:
    // Once, on the thread that started the backup: `error` is empty when the backup was made,
    // else it says why not.
    void finished(const QString& error);

private:
    DailyBackup(const Connection& connection, const QString& executablePath, QByteArray key,
                int keep, const QDate& today);
    void run();
    void finish(const QString& error);

    const QString m_executablePath;
    const QByteArray m_key;
    const int m_keep;
    const QDate m_today;
    bool m_newFolder = false;  // made for this backup: its own folder is synced with the copy
    std::unique_ptr<DataFileCopy> m_copy;
    std::atomic<bool> m_stop{false};
    bool m_finished = false;
    std::jthread m_thread;
};
