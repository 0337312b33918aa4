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

// Runs on the copying thread before each piece of the file that a copy reads; for tests that
// need a copy under way.
void setBackupChunkHook(std::function<void()> hook);

// The data file as it stands, held so: a handle of its own on the file takes the lock that
// readers take, so other readers go on but no writer, in this program or another, can commit
// until the hold ends (a writer waits for it as for any reader, within its busy timeout; a
// writer of this program, while writeTo() copies, for as long as the copy takes).
// Taking the hold is cheap; it reads nothing and needs no key.
class HeldDataFile {
public:
    // Holds the file that `connection` has open. Throws DataError when it cannot be held.
    explicit HeldDataFile(const Connection& connection);
    ~HeldDataFile();
    HeldDataFile(const HeldDataFile&) = delete;
    HeldDataFile& operator=(const HeldDataFile&) = delete;

    // Copies the held bytes to `destination`, ends the hold, and makes the copy last: written
    // under a temporary name beside it, synced, checked to open with `key`, renamed into place,
    // its folder synced. The hold ends as soon as the bytes are read, before the syncing; this
    // program's writers wait until the copy is synced (see m_patience). On
    // failure the temporary file is removed and the exception (DataError, or std::runtime_error
    // from the rename) says why; the data file is never written. Returns false, leaving nothing
    // behind, when `stop` turns true while the bytes are read. Once only.
    bool writeTo(const QString& destination, const QByteArray& key,
                 const std::atomic<bool>* stop = nullptr);
    // Says that writeTo() is on its way, as a thread about to copy: from now on writers of this
    // program wait for the hold without a time limit, as they do while writeTo() copies. The
    // hold must then end by writeTo() or endHold().
    void promiseCopy();
    void endHold();  // writers may go on

    // While the bytes are copied or about to be, and until the copy is synced, writers of this
    // program wait without a time limit. Declared first, so that it ends after the hold.
    std::unique_ptr<Connection::OwnReader> m_patience;
    std::unique_ptr<EngineFile> m_file;
};

// The day's backup, taken when the program has opened its data file and restored its window:
// the file is held at once, as it stands before the user's first change, and copied on a
// thread of its own while the window shows, so that the start does not wait for it nor share
// the processor with it.
//
// Threads: the object lives on the thread that made it, which calls every method; the copying
// thread uses only the held file and what was given at creation, and reports through
// finished() on the object's thread.
class DailyBackup : public QObject {
    Q_OBJECT
public:
    // Holds the file that `connection` has open for the day's backup, unless `keep` is 0 or
    // there is already a backup of `today`; then nothing. After a backup is made the newest
    // `keep` stay. Never throws: a failure comes through finished(). Writers wait from now on
    // until the copy has read the file: call startCopy() soon.
    // (A backup is a plain file: a folder or a link under its name stays, and is reported.)
    static std::unique_ptr<DailyBackup> holdIfDue(const Connection& connection,
                                                  const QString& executablePath,
                                                  const QByteArray& key, int keep,
                                                  const QDate& today = QDate::currentDate());
    // Stops a copy on its way (leaving no file behind) and waits for the thread.
    ~DailyBackup() override;

    // Starts the copy on its thread; once only.
    void startCopy();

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
    std::unique_ptr<HeldDataFile> m_held;
    std::atomic<bool> m_stop{false};
    bool m_finished = false;
    std::jthread m_thread;
};
