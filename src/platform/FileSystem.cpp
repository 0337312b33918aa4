#include "platform/FileSystem.h"

#include <atomic>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include <QtGlobal>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace platform {

namespace {

class SystemFileOperations : public FileOperations {
public:
    void replaceFile(const QString& from, const QString& to) override {
        std::error_code error;
        // POSIX rename and Windows' MoveFileEx with replacing both swap the name in one step.
        std::filesystem::rename(from.toStdU16String(), to.toStdU16String(), error);
        if (error)
            throw std::runtime_error(QStringLiteral("Could not replace '%1': %2")
                                         .arg(to, QString::fromLocal8Bit(error.message().c_str()))
                                         .toStdString());
    }

    void syncFolder(const QString& folder) override {
#ifdef Q_OS_UNIX
        const int fd = ::open(folder.toLocal8Bit().constData(), O_RDONLY | O_DIRECTORY);
        if (fd < 0) return;
        ::fsync(fd);
        ::close(fd);
#else
        Q_UNUSED(folder);
#endif
    }
};

std::atomic<FileOperations*> g_installed{nullptr};

FileOperations& operations() {
    FileOperations* installed = g_installed.load();
    return installed ? *installed : systemFileOperations();
}

}  // namespace

FileOperations& systemFileOperations() {
    static SystemFileOperations system;
    return system;
}

void installFileOperations(FileOperations* replacement) {
    g_installed.store(replacement);
}

void replaceFile(const QString& from, const QString& to) {
    operations().replaceFile(from, to);
}

void syncFolder(const QString& folder) {
    operations().syncFolder(folder);
}

FileHold::FileHold(const QString& path) {
#ifdef Q_OS_UNIX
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

}  // namespace platform
