#pragma once

#include <memory>
#include <optional>

#include <QDateTime>
#include <QFile>
#ifndef Q_OS_UNIX
#include <QLockFile>
#endif
#include <QString>

// File operations whose guarantees differ between platforms.
namespace platform {

// Puts `from` in the place of `to` in one step: a reader sees the old file or the new one,
// never neither. Both must be in the same folder. Throws std::runtime_error on failure.
void replaceFile(const QString& from, const QString& to);

// Makes the names in `folder` (a rename just done) survive a power cut, where the platform
// needs to be told.
void syncFolder(const QString& folder);

// Makes every file under `folder`, its contents and its name, and the names in `folder` itself
// survive a power cut, before the folder is given a name that says it is whole. Throws
// std::runtime_error when the system reports that something did not reach the disk.
void syncFiles(const QString& folder);

// The running program's own full path in the bytes that the system names it by, read from the
// system itself: on Linux the file names' own bytes, whatever they are, where the text that Qt
// makes of them may be empty; elsewhere the path Qt gives, in UTF-8. Empty when the system
// does not tell.
QByteArray ownPathBytes();

// A file opened for reading by its name, with no more calls to the system than reading it
// whole needs (an import opens thousands). Only a name that leads, through any links, to a
// regular file is opened; anything else, a named pipe, a device, a socket or a folder, is
// refused without being opened for reading, so that reading can neither wait for a writer
// that never comes nor go on without end.
enum class FileOpening { Opened, NotARegularFile, Failed };
class RegularFile {
public:
    RegularFile() = default;
    ~RegularFile();
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;

    // On failure `error` gets the system's reason.
    FileOpening open(const QString& path, QString* error = nullptr);
    // Reads at most `most` bytes into `into`: how many it read, 0 at the end of the file, -1 on
    // failure, with the system's reason in `error`.
    qint64 read(char* into, qint64 most, QString* error = nullptr);

    // What the open file said of itself when opened: its size (what it yields may differ) and
    // the time it was last written, in UTC.
    qint64 size() const { return m_size; }
    const QDateTime& modified() const { return m_modified; }

private:
#ifdef Q_OS_UNIX
    int m_descriptor = -1;
#else
    QFile m_file;
#endif
    qint64 m_size = 0;
    QDateTime m_modified;
};

// Keeps the contents of the file now at `path` in being after its name goes, until the hold is
// destroyed: the space of a large file that a rename replaces is then given back on the thread
// that destroys the hold, not inside the rename. Holds nothing where the platform would refuse
// to replace an open file, or when the file cannot be opened.
class FileHold {
public:
    explicit FileHold(const QString& path);
    ~FileHold();
    FileHold(const FileHold&) = delete;
    FileHold& operator=(const FileHold&) = delete;

private:
    int m_descriptor = -1;
};

// A lock held through a file at `path`, readable and writable by the owner alone, that the
// system lets go when the holder goes, however it ends: the lock has no content to read, so a
// process killed while it made one leaves no lock that looks held. Locked when made, if nobody
// else holds it; destroying it removes the file, and then lets go.
class ProcessLock {
public:
    explicit ProcessLock(const QString& path);
    ~ProcessLock();
    ProcessLock(const ProcessLock&) = delete;
    ProcessLock& operator=(const ProcessLock&) = delete;

    bool locked() const;

private:
    QString m_path;
#ifdef Q_OS_UNIX
    int m_descriptor = -1;
#else
    std::unique_ptr<QLockFile> m_lock;
#endif
};

// Which file a name leads to, told apart from every other file on the machine while it exists:
// on POSIX its device and inode. A file renamed into another's place is another file, though
// the name is the same. Where the system gives no such number (Windows), the full name stands
// for the file; that holds there, as the system refuses to rename a file over one held open.
struct FileIdentity {
    quint64 device = 0;
    quint64 inode = 0;
    QByteArray name;  // where the system has no numbers
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};
// The identity of the file that `path` (the engine's bytes, UTF-8) names now; nothing when no
// file stands there or the system cannot tell.
std::optional<FileIdentity> fileIdentity(const char* path);

// The operations above as a replaceable part: the program uses the system's own, and a test
// installs others that fail on request, as the storage fault tests do.
class FileOperations {
public:
    virtual ~FileOperations() = default;
    virtual void replaceFile(const QString& from, const QString& to) = 0;
    virtual void syncFolder(const QString& folder) = 0;
    virtual void syncFiles(const QString& folder) = 0;
};

// The operating system's own operations.
FileOperations& systemFileOperations();

// Makes replaceFile(), syncFolder() and syncFiles() use `operations` (not owned) from now on, on
// every thread; nullptr puts the system's own back.
void installFileOperations(FileOperations* operations);

}  // namespace platform
