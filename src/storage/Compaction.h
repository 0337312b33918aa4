#pragma once

#include <functional>

#include <QByteArray>
#include <QString>

#include "platform/Progress.h"

// Compacts the data file at `path`: writes a compacted copy to `temporary` beside it, keyed
// with the same key, checks that the copy opens and holds every row, and puts it in the data
// file's place with one atomic rename. A temporary file left by an earlier attempt is removed
// first. On any failure the data file is left exactly as it was, the temporary file is
// removed, and a DataError or std::runtime_error says why. The file must not be open. Runs on
// any thread. `progress` is told how many bytes of the copy are written, of how many.
//
// `then`, when given, runs on the compacting thread once the compacted file is in the data
// file's place for good, while the space of the file it replaced is given back on another
// thread: on a large notebook that takes about as long as reading its notes again. Compaction
// returns when both are done; an exception from `then` passes through, the compaction stands.
void compactDataFile(const QString& path, const QString& temporary, const QByteArray& key,
                     const platform::Progress& progress = {},
                     const std::function<void()>& then = {});

// The steps of compaction, for tests that make one of them fail: a hook installed with
// setCompactionFaultHook() runs before each step, on the compacting thread, and may throw.
enum class CompactionStep { RemoveStale, WriteCopy, CheckCopy, Replace };
void setCompactionFaultHook(std::function<void(CompactionStep)> hook);
