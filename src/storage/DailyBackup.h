#pragma once

#include <atomic>
#include <memory>
#include <thread>

#include <QByteArray>
#include <QDate>
#include <QObject>
#include <QString>

#include "storage/Connection.h"

class DataFileCopy;

// The day's backup, begun when the program has opened its data file and restored its window,
// as the file stands before the user's first change, and copied on a thread of its own while
// the window shows: neither the start nor the user's saves wait for it. Each backup is a byte
// copy of the encrypted data file, so it opens with the same key and with nothing else; where
// it lies and how many stay, see BackupNames.h and BackupRotation.h.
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
