/*
 * Carries out the file operations whose guarantees depend on the platform, with a POSIX branch
 * beside one built on Qt. Replacing a file and syncing go from the free functions through
 * operations(), which picks the installed replacement or else the one system object, so the choice
 * is made anew at each call. The other parts call the system or Qt directly and cannot be replaced
 * that way. RegularFile, FileHold and ProcessLock each own a descriptor on POSIX, where -1 means
 * none, and give it up in their destructors. ProcessLock relies on fileIdentity() to tell whether
 * its name still leads to the file it locked.
 */
#include "platform/FileSystem.h"

#include <atomic>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include <QCoreApplication>
#include <QtGlobal>

#ifdef Q_OS_UNIX
#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#ifdef Q_OS_WIN
#include <QFileInfo>
#elif !defined(Q_OS_LINUX)
#include <QDir>
#include <QDirIterator>
#endif

namespace platform {

namespace {

// The system's words for the error `code` (an errno value).
QString systemReason(int code) {
    return QString::fromStdString(std::generic_category().message(code));
}

class SystemFileOperations : public FileOperations {
public:
    void replaceFile(const QString& from, const QString& to) override {
        std::error_code error;
        // POSIX rename and Windows' MoveFileEx with replacing both swap the name in one step.
        std::filesystem::rename(from.toStdU16String(), to.toStdU16String(), error);
        // The overload with an error code does not throw by itself, so the message can name the
        // destination along with the system's reason.
        if (error)
            throw std::runtime_error(QStringLiteral("Could not replace '%1': %2")
                                         .arg(to, QString::fromLocal8Bit(error.message().c_str()))
                                         .toStdString());
    }

    void syncFolder(const QString& folder) override {
#ifdef Q_OS_UNIX
        const int fd = ::open(folder.toLocal8Bit().constData(), O_RDONLY | O_DIRECTORY);
        // Nothing is reported from here, unlike syncFiles(): the rename has already been done when
        // this is called.
        if (fd < 0) return;
        ::fsync(fd);
        ::close(fd);
#else
        Q_UNUSED(folder);
#endif
    }

    void syncFiles(const QString& folder) override {
#if defined(Q_OS_LINUX)
        // One call for the whole file system that holds the folder, instead of one per file:
        // an export of 100,000 notes would wait for a journal commit after each.
        const int fd =
            ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) fail(folder, errno);
        const int rc = ::syncfs(fd);
        // Kept before close(), which may set errno itself.
        const int code = errno;
        ::close(fd);
        if (rc != 0) fail(folder, code);
#elif defined(Q_OS_UNIX)
        QDirIterator it(folder,
                        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        QStringList paths;
        while (it.hasNext()) paths << it.next();
        // The walk yields only what lies beneath the folder, so the folder is added for its own
        // names to be synced too, after its contents.
        paths << folder;
        for (const QString& path : paths) {
            const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) fail(path, errno);
            const int rc = ::fsync(fd);
            const int code = errno;
            ::close(fd);
            if (rc != 0) fail(path, code);
        }
#else
        Q_UNUSED(folder);
#endif
    }

private:
    [[noreturn]] static void fail(const QString& path, int code) {
        throw std::runtime_error(QStringLiteral("Could not write '%1' to the disk: %2")
                                     .arg(path, systemReason(code))
                                     .toStdString());
    }
};

// Atomic because any thread may load it while another installs a replacement. It does not own what
// it points to.
std::atomic<FileOperations*> g_installed{nullptr};

FileOperations& operations() {
    // Loaded once, so that the pointer tested is the pointer used even if another thread swaps it
    // in between.
    FileOperations* installed = g_installed.load();
    return installed ? *installed : systemFileOperations();
}

}  // namespace

FileOperations& systemFileOperations() {
    static SystemFileOperations system;
    return system;
}

// A call already under way keeps using the object it loaded, so a replacement must outlive such
// calls even after nullptr is installed.
void installFileOperations(FileOperations* replacement) {
    g_installed.store(replacement);
}

void replaceFile(const QString& from, const QString& to) {
    operations().replaceFile(from, to);
}

void syncFolder(const QString& folder) {
    operations().syncFolder(folder);
}

void syncFiles(const QString& folder) {
    operations().syncFiles(folder);
}

QByteArray ownPathBytes() {
#ifdef Q_OS_LINUX
    // readlink() cuts a long path short without an error, so a result that fills the buffer may be
    // incomplete and is read again into one four times as large: 1024, 4096, and so on up to
    // 1048576 bytes. Past that, or on an error, Qt's path is used.
    for (qsizetype size = 1024; size <= 1024 * 1024; size *= 4) {
        QByteArray path(size, Qt::Uninitialized);
        const ssize_t length = ::readlink("/proc/self/exe", path.data(), size_t(size));
        if (length < 0) break;
        if (length < size) {
            path.truncate(length);
            return path;
        }
    }
#endif
    return QCoreApplication::applicationFilePath().toUtf8();
}

RegularFile::~RegularFile() {
#ifdef Q_OS_UNIX
    if (m_descriptor >= 0) ::close(m_descriptor);
#endif
}

FileOpening RegularFile::open(const QString& path, QString* error) {
    const auto failed = [&](const QString& why) {
        if (error) *error = why;
        return FileOpening::Failed;
    };
#ifdef Q_OS_UNIX
    const QByteArray name = QFile::encodeName(path);
    struct stat info {};
    // stat() follows links and opens nothing, so a named pipe is turned away here without being
    // touched.
    if (::stat(name.constData(), &info) != 0) return failed(systemReason(errno));
    if (!S_ISREG(info.st_mode)) return FileOpening::NotARegularFile;
    // Should the name lead elsewhere by now, opening must not wait there either. On a regular
    // file the flag changes nothing, so it is left on once the file is known to be one.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return failed(systemReason(errno));
    // The name may have come to lead elsewhere since stat(), so the open descriptor itself is
    // asked. Size and time below then belong to the very file that will be read.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        const int code = errno;
        const bool regular = S_ISREG(info.st_mode);
        ::close(fd);
        return regular ? failed(systemReason(code)) : FileOpening::NotARegularFile;
    }
    m_descriptor = fd;
    m_size = qint64(info.st_size);
    // Whole milliseconds, the rest cut off: 12 s and 345678901 ns give 12345.
    m_modified = QDateTime::fromMSecsSinceEpoch(
        qint64(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000, Qt::UTC);
    return FileOpening::Opened;
#else
    const QFileInfo info(path);
    if (info.exists() && !info.isFile()) return FileOpening::NotARegularFile;
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return failed(m_file.errorString());
    m_size = m_file.size();
    m_modified = m_file.fileTime(QFileDevice::FileModificationTime).toUTC();
    return FileOpening::Opened;
#endif
}

qint64 RegularFile::read(char* into, qint64 most, QString* error) {
#ifdef Q_OS_UNIX
    // A signal that interrupts the call before any byte is read is no failure, so the read is
    // repeated. Fewer bytes than asked for may come back before the end of the file; only 0 marks
    // the end.
    for (;;) {
        const ssize_t got = ::read(m_descriptor, into, size_t(most));
        if (got >= 0) return qint64(got);
        if (errno == EINTR) continue;
        if (error) *error = systemReason(errno);
        return -1;
    }
#else
    const qint64 got = m_file.read(into, most);
    if (got < 0 && error) *error = m_file.errorString();
    return got;
#endif
}

std::optional<FileIdentity> fileIdentity(const char* path) {
    if (!path) return std::nullopt;
#ifdef Q_OS_UNIX
    struct stat info {};
    if (::stat(path, &info) != 0) return std::nullopt;
    return FileIdentity{quint64(info.st_dev), quint64(info.st_ino), {}};
#else
    // Links are not resolved here, so two names for one file count as two identities.
    const QFileInfo info(QString::fromUtf8(path));
    if (!info.exists()) return std::nullopt;
    return FileIdentity{0, 0, info.absoluteFilePath().toUtf8()};
#endif
}

FileHold::FileHold(const QString& path) {
#ifdef Q_OS_UNIX
    // The descriptor is never read from; being open is enough to keep the data allocated once the
    // name is gone.
    m_descriptor = ::open(path.toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC);
#else
    Q_UNUSED(path);
#endif
}

FileHold::~FileHold() {
#ifdef Q_OS_UNIX
    if (m_descriptor >= 0) ::close(m_descriptor);
#endif
}

ProcessLock::ProcessLock(const QString& path) : m_path(path) {
#ifdef Q_OS_UNIX
    const QByteArray name = QFile::encodeName(path);
    // A holder that removes the file as it lets go leaves the lock on a file no name leads to
    // any more; taken then, it would lock nothing, so the name is opened again.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const int descriptor =
            ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (descriptor < 0) return;
        // Does not wait: when another holder has the lock, the constructor returns with
        // m_descriptor still -1, and locked() is false.
        if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
            ::close(descriptor);
            return;
        }
        // Compares the locked file with the one the name leads to now. If the name is gone,
        // fileIdentity() returns nothing, which equals no identity, and the loop tries again.
        struct stat held {};
        if (::fstat(descriptor, &held) == 0 &&
            fileIdentity(name.constData()) ==
                FileIdentity{quint64(held.st_dev), quint64(held.st_ino), {}}) {
            ::fchmod(descriptor, 0600);
            m_descriptor = descriptor;
            return;
        }
        ::close(descriptor);
    }
#else
    m_lock = std::make_unique<QLockFile>(path);
    // With 0, a lock never counts as stale through age alone, however long its holder runs.
    m_lock->setStaleLockTime(0);
    if (!m_lock->tryLock(0)) m_lock.reset();
#endif
}

ProcessLock::~ProcessLock() {
#ifdef Q_OS_UNIX
    // Without the lock the file belongs to another holder, and must not be removed.
    if (m_descriptor < 0) return;
    // Removed while still held, so that no other process takes this file for its own lock.
    ::unlink(QFile::encodeName(m_path).constData());
    ::close(m_descriptor);
#endif
}

bool ProcessLock::locked() const {
#ifdef Q_OS_UNIX
    return m_descriptor >= 0;
#else
    return m_lock != nullptr;
#endif
}

}  // namespace platform
