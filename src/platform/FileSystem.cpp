#include "platform/FileSystem.h"

#include <filesystem>
#include <stdexcept>
#include <system_error>

#include <QtGlobal>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace platform {

void replaceFile(const QString& from, const QString& to) {
    std::error_code error;
    // POSIX rename and Windows' MoveFileEx with replacing both swap the name in one step.
    std::filesystem::rename(from.toStdU16String(), to.toStdU16String(), error);
    if (error)
        throw std::runtime_error(QStringLiteral("Could not replace '%1': %2")
                                     .arg(to, QString::fromLocal8Bit(error.message().c_str()))
                                     .toStdString());
}

void syncFolder(const QString& folder) {
#ifdef Q_OS_UNIX
    const int fd = ::open(folder.toLocal8Bit().constData(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
#else
    Q_UNUSED(folder);
#endif
}

}  // namespace platform
