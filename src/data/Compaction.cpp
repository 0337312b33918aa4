/*
 * Shrinks an encrypted SQLite database by exporting it into a fresh file and putting that file in
 * the original's place. The copy is created with the same key, filled through an attached
 * connection, compared by row counts, then reopened alone and checked before the replacement.
 * Until the replacement the original is only read, so a failure costs no more than the temporary
 * file. The reach calls announce each step to a hook, which can throw to simulate a failure there.
 */
#include "data/Compaction.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include "data/Connection.h"
#include "data/DataError.h"
#include "desktop/FileSystem.h"

namespace {

// Row counts of every table, to compare the copy against the original.
QList<qint64> rowCounts(const Connection& connection, const QString& schema) {
    // The names are sorted so that the lists of two schemas line up: counts are compared by
    // position, and a missing table makes the lists differ in length.
    QStringList tables;
    {
        Statement names(connection,
                        QStringLiteral("SELECT name FROM %1.sqlite_master WHERE type='table' "
                                       "ORDER BY name")
                            .arg(schema));
        while (names.step()) tables.append(names.columnText(0));
    }
    QList<qint64> counts;
    for (const QString& table : tables) {
        // A quote inside a table name is doubled to keep the quoted identifier whole.
        Statement count(connection, QStringLiteral("SELECT count(*) FROM %1.\"%2\"")
                                        .arg(schema, QString(table).replace(
                                                         QLatin1Char('"'), QLatin1String("\"\""))));
        count.step();
        counts.append(count.columnInt(0));
    }
    return counts;
}

std::function<void(CompactionStep)>& faultHook() {
    static std::function<void(CompactionStep)> hook;
    return hook;
}

void reach(CompactionStep which) {
    // With no hook set, the call does nothing.
    if (faultHook()) faultHook()(which);
}

void removeFile(const QString& path) {
    if (QFileInfo::exists(path) && !QFile::remove(path))
        throw DataError(QStringLiteral("Could not remove the old temporary file '%1'").arg(path));
}

}  // namespace

void setCompactionFaultHook(std::function<void(CompactionStep)> hook) {
    faultHook() = std::move(hook);
}

void compactDataFile(const QString& path, const QString& temporary, const QByteArray& key) {
    reach(CompactionStep::RemoveStale);
    // Stands outside the try block, so a stale file that cannot be removed ends the run before
    // anything is written.
    removeFile(temporary);
    try {
        reach(CompactionStep::WriteCopy);
        QList<qint64> before;
        {
            Connection copy;  // the copy starts as an empty file keyed like the original
            copy.create(temporary, key);
        }
        {
            Connection source;
            source.open(path, key);
            source.execute(QStringLiteral("ATTACH DATABASE ?1 AS compacted KEY ?2"),
                           {temporary, key});
            {
                // The inner block ends the statement before the DETACH below, which SQLite refuses
                // while a statement is still using the database.
                Statement exporter(source, QStringLiteral("SELECT sqlcipher_export('compacted')"));
                exporter.step();
            }
            before = rowCounts(source, QStringLiteral("main"));
            if (rowCounts(source, QStringLiteral("compacted")) != before)
                throw DataError(QStringLiteral("The compacted copy is incomplete"));
            source.execute(QStringLiteral("DETACH DATABASE compacted"));
        }
        reach(CompactionStep::CheckCopy);
        {
            // The copy must open on its own, with the same key, before it takes the file's place.
            Connection copy;
            copy.open(temporary, key);
            Statement check(copy, QStringLiteral("PRAGMA quick_check"));
            if (!check.step() || check.columnText(0) != QStringLiteral("ok"))
                throw DataError(QStringLiteral("The compacted copy is damaged"));
        }
        reach(CompactionStep::Replace);
        // Both connections have gone out of scope by now, so neither file is held open by this
        // function during the exchange.
        desktop::replaceFile(temporary, path);
        desktop::syncFolder(QFileInfo(path).absolutePath());
    } catch (...) {
        // The result of the removal is ignored so that the first error is the one the caller sees.
        QFile::remove(temporary);
        throw;
    }
}
