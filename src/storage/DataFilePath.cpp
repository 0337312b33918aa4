#include "storage/DataFilePath.h"

#include <QDir>

namespace {

QString replaceLastThree(const QString& path, const QString& ending) {
    return path.left(qMax<qsizetype>(0, path.size() - 3)) + ending;
}

}  // namespace

QString dataFilePath(const QString& executablePath) {
    return replaceLastThree(executablePath, QStringLiteral("dat"));
}

QString compactionFilePath(const QString& executablePath) {
    return replaceLastThree(executablePath, QStringLiteral("da_"));
}

std::optional<QString> programPathFromBytes(const QByteArray& path) {
    if (path.isEmpty() || path.contains('\0')) return std::nullopt;
    const QString text = QString::fromUtf8(path);
    // Bytes that are no UTF-8 come back as U+FFFD, which would name another file.
    if (text.toUtf8() != path || !QDir::isAbsolutePath(text)) return std::nullopt;
    return text;
}
