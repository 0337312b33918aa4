#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include <QByteArray>
#include <QString>

#include "storage/Connection.h"

struct sqlite3_vfs;
class CopyOnWrite;
class EngineFile;

// Runs on the copying thread before each piece of the file that a copy copies, with the piece's
// offset in the file (a copy begun again begins again at 0), holding no lock; for tests that
// need a copy under way. What it throws fails the copy.
void setBackupChunkHook(std::function<void(qint64 offset)> hook);

// A byte copy of the data file as it stood at one moment, made while this program goes on
// writing the file: before a writer of this program changes a piece of the file that the copy
// has not copied yet, that piece's bytes as they stood are copied first, and the copy goes on
// with the pieces left (see FileLayer.h). A writer waits for at most one piece's copy; the
// copy reads each piece under the file's read lock, which a writer's commit waits for as for
// any reader.
//
// Another program's writes (another copy of this one) do not pass here. Its commits are seen
// all the same, from the first page's change stamp, and so are its saves cut short, from the
// journal they leave or from this program's putting the file right from it; a copy that one of
// them may have torn never takes the backup's name: the copy begins again once, from the file as it
// stands then; should another commit come during that one too, the copy fails.
//
// Threads: made on one thread; finish() may run on another, which then owns the copy until it
// returns. Writers of this program call in on their own threads (see FileLayer.h).
class DataFileCopy {
public:
    // Begins a copy of the file that `connection` has open, as it stands now, for
    // `destination`: takes the file's read lock for a moment (waiting, within the busy timeout,
    // for a writer that is committing) and opens the copy under a temporary name beside the
    // destination (its name, then "-new" and the process's number). Throws DataError when the
    // copy cannot begin; then nothing is left behind.
    DataFileCopy(const Connection& connection, const QString& destination);
    // A copy not finished is dropped, and nothing of it is left behind.
    ~DataFileCopy();
    DataFileCopy(const DataFileCopy&) = delete;
    DataFileCopy& operator=(const DataFileCopy&) = delete;

    // Copies what is left and makes the copy last: synced, checked to open with `key`, renamed
    // into place, its folder synced; so a file under the destination's name is always whole.
    // On failure nothing is left behind and the exception (DataError, or std::runtime_error
    // from the rename) says why; the data file is never written. Returns false, leaving
    // nothing behind, when `stop` turns true first. Once only.
    bool finish(const QByteArray& key, const std::atomic<bool>* stop = nullptr);

private:
    bool begin(const std::atomic<bool>* stop);
    enum class Copied { Whole, Stopped, ChangedElsewhere };
    Copied copyAll(const std::atomic<bool>* stop);
    void drop();

    sqlite3_vfs* m_vfs = nullptr;
    const QString m_path;
    const QString m_destination;
    const QString m_temporary;
    std::unique_ptr<EngineFile> m_lock;  // the copying thread's own, for the read lock
    std::shared_ptr<CopyOnWrite> m_state;
};
