#include "storage/Compaction.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include "platform/FileSystem.h"
#include "storage/Connection.h"
#include "storage/DataError.h"

namespace {

std::function<void(CompactionStep)>& faultHook() {
    static std::function<void(CompactionStep)> hook;
    return hook;
}

void reach(CompactionStep which) {
    if (faultHook()) faultHook()(which);
}

void removeFile(const QString& path) {
    if (QFileInfo::exists(path) && !QFile::remove(path))
        throw DataError(QStringLiteral("Could not remove the old temporary file '%1'").arg(path));
}

QStringList schemaOf(const Connection& connection, const QString& database) {
    Statement names(connection,
                    QStringLiteral("SELECT type || ' ' || name FROM %1.sqlite_master ORDER BY 1")
                        .arg(database));
    QStringList result;
    while (names.step()) result.append(names.columnText(0));
    return result;
}

}  // namespace

void setCompactionFaultHook(std::function<void(CompactionStep)> hook) {
    faultHook() = std::move(hook);
}

void compactDataFile(const QString& path, const QString& temporary, const QByteArray& key) {
    reach(CompactionStep::RemoveStale);
    removeFile(temporary);
    try {
        Connection source;
        source.open(path, key);
        reach(CompactionStep::WriteCopy);
        source.execute(QStringLiteral("ATTACH DATABASE ?1 AS compacted KEY ?2"), {temporary, key});
        {
            Statement exporter(source, QStringLiteral("SELECT sqlcipher_export('compacted')"));
            exporter.step();
        }
        // The copy reads with the key and holds every table and index before it takes the
        // file's place; the export itself reports any row it could not write.
        reach(CompactionStep::CheckCopy);
        if (schemaOf(source, QStringLiteral("compacted")) !=
            schemaOf(source, QStringLiteral("main")))
            throw DataError(QStringLiteral("The compacted copy is incomplete"));
        source.execute(QStringLiteral("DETACH DATABASE compacted"));
        source.close();
        reach(CompactionStep::Replace);
        platform::replaceFile(temporary, path);
        platform::syncFolder(QFileInfo(path).absolutePath());
    } catch (...) {
        QFile::remove(temporary);
        throw;
    }
}
