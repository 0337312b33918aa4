/*
 * Makes the backup in two stages: the constructor prepares the folder and the copy on the caller's
 * thread, then run() completes the copy and removes surplus backups on a second thread. A failure
 * in either stage is caught, turned into text and posted to finish(), which emits the signal. The
 * thread starts last, so m_copy and m_newFolder are settled before run() reads them.
 */
#include "storage/DailyBackup.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform/Background.h"
#include "platform/FileSystem.h"
#include "storage/BackupNames.h"
#include "storage/BackupRotation.h"
#include "storage/DataError.h"
#include "storage/DataFileCopy.h"

namespace {

// What stands under a backup's name: nothing yet, a backup (a plain file), or something the
// program did not put there and neither counts as the day's backup nor replaces.
enum class UnderBackupName { Nothing, Backup, SomethingElse };

UnderBackupName whatStandsAt(const QString& path) {
    const QFileInfo info(path);
    // Asked before exists(), which follows a link and would report a dangling one as nothing.
    if (info.isSymLink()) return UnderBackupName::SomethingElse;  // a dangling one too
    if (!info.exists()) return UnderBackupName::Nothing;
    return info.isFile() ? UnderBackupName::Backup : UnderBackupName::SomethingElse;
}

}  // namespace

std::unique_ptr<DailyBackup> DailyBackup::startIfDue(const Connection& connection,
                                                     const QString& executablePath,
                                                     const QByteArray& key, int keep,
                                                     const QDate& today) {
    if (keep <= 0) return nullptr;
    // A folder or link under the name does not end here: the constructor meets it again and
    // reports it.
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
        // Dropping the copy removes its temporary file and stops its watch on writers. The message
        // is posted because nobody can connect to finished() before the constructor returns.
        m_copy.reset();
        const QString message = QString::fromUtf8(error.what());
        platform::postTo(this, [this, message] { finish(message); });
    }
}

DailyBackup::~DailyBackup() {
    // Set before the join, or closing would wait for the whole copy.
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
}

void DailyBackup::run() {
    QString error;
    try {
        const QDir folder(backupFolder(m_executablePath));
        // A new folder's entry is held by its parent, so the parent is synced.
        if (m_newFolder) platform::syncFolder(QFileInfo(folder.path()).absolutePath());
        if (!m_copy->finish(m_key, &m_stop)) return;  // the program is closing
        QStringList kept;
        // Reached once the new backup is in place: a failed or stopped copy costs no old one.
        for (const QString& name : backupsToRemove(
                 m_executablePath, folder.entryList(QDir::Files | QDir::Hidden), m_today, m_keep))
            if (!QFile::remove(folder.filePath(name))) kept << folder.filePath(name);
        // Checked after the loop, so one file that stays does not keep the others; the new backup
        // stands despite the error.
        if (!kept.isEmpty())
            throw DataError(QStringLiteral("Could not remove the old backup '%1'")
                                .arg(kept.join(QStringLiteral("', '"))));
    } catch (const std::exception& failure) {
        error = QString::fromUtf8(failure.what());
    }
    platform::postTo(this, [this, error] { finish(error); });
}

void DailyBackup::finish(const QString& error) {
    // Set first, so a slot that asks isFinished() gets true.
    m_finished = true;
    emit finished(error);
}
