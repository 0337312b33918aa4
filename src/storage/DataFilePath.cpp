#include "storage/DataFilePath.h"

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
