#pragma once

#include <functional>

#include <QByteArray>
#include <QString>

// Reports how far compaction has come: `done` of `total` bytes of the copy written. Called on
// the thread that compacts.
using CompactionProgress = std::function<void(qint64 done, qint64 total)>;

// Compacts the data file at `path`: writes a compacted copy to `temporary` beside it, keyed
// with the same key, checks that the copy opens and holds every row, and puts it in the data
// file's place with one atomic rename. A temporary file left by an earlier attempt is removed
// first. On any failure the data file is left exactly as it was, the temporary file is
// removed, and a DataError or std::runtime_error says why. The file must not be open. Runs on
// any thread.
void compactDataFile(const QString& path, const QString& temporary, const QByteArray& key,
                     const CompactionProgress& progress = {});

// The steps of compaction, for tests that make one of them fail: a hook installed with
// setCompactionFaultHook() runs before each step, on the compacting thread, and may throw.
enum class CompactionStep { RemoveStale, WriteCopy, CheckCopy, Replace };
void setCompactionFaultHook(std::function<void(CompactionStep)> hook);
