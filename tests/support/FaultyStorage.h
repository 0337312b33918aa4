#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>

struct sqlite3_vfs;
namespace platform {
class FileOperations;
}

// Storage that fails on request: an SQLite VFS that wraps the default one and, once armed,
// makes the Nth counted operation fail with the given error code (SQLITE_IOERR, SQLITE_FULL)
// as a failing disk would. It is registered as the default VFS for its lifetime, over the
// program's own file layer (FileLayer.h), so every connection opened meanwhile, the program's
// own included, goes through both; and it stands in
// for the platform's file operations, so that the replace that ends a compaction can fail too.
// Only tests link it; the program never does.
//
// Only operations on the thread that armed it, or on a thread doing its long work (see
// platform::startThreadFor), are counted and failed, so that a run is repeatable even while another
// thread reads the file.
//
// It also cuts the power. While it watches a folder, it keeps what of the folder a power cut
// would leave: each file's contents as of its last sync, and the folder's names as of the
// folder's last sync. SQLite syncs the folder when it first syncs a journal it has made, and
// when it deletes one with synchronous=EXTRA; nothing else here does.
class FaultyStorage {
public:
    enum Operation : unsigned {
        Read = 1u << 0,
        Write = 1u << 1,
        Sync = 1u << 2,
        Truncate = 1u << 3,
        FileSize = 1u << 4,
        Open = 1u << 5,
        Delete = 1u << 6,
        Access = 1u << 7,
        Replace = 1u << 8,  // putting one file in another's place (platform::replaceFile)
        // Everything that is neither reading, writing nor syncing a file's contents.
        FileOperations = Truncate | FileSize | Open | Delete | Access | Replace,
        Any = Read | Write | Sync | FileOperations,
    };

    FaultyStorage();
    ~FaultyStorage();
    FaultyStorage(const FaultyStorage&) = delete;
    FaultyStorage& operator=(const FaultyStorage&) = delete;

    // From now on, on this thread, the `n`th operation (counting from 1) of the kinds in
    // `operations` fails with `error`; with `sticky`, so does every such operation after it,
    // as on a disk that stays full. SQLITE_IOERR is refined into the extended code of the
    // operation (SQLITE_IOERR_READ, ...); opening a file fails with SQLITE_CANTOPEN. With
    // `everyThread`, operations of every thread count, for work that runs on a thread of its own.
    void failAt(unsigned operations, int n, int error, bool sticky = false,
                bool everyThread = false);
    // Lets every operation through again.
    void disarm();
    // From now on, only operations on files whose path holds `pathPart` count and fail (an
    // empty text: every file's). Disarms.
    void onlyOn(const QString& pathPart);

    // Operations that failed since failAt().
    int faultsInjected() const { return m_injected.load(); }
    // Operations of the armed kinds seen since failAt(), failed ones included.
    int operationsCounted() const { return m_counted.load(); }

    // Watches `folder` for power cuts; what is in it now counts as safely on the disk.
    void watchFolder(const QString& folder);
    // The `n`th operation of any kind on this thread is the moment the power goes: it and every
    // operation after it, on any thread, fail with SQLITE_IOERR; nothing more reaches the disk.
    void cutPowerAt(int n);
    bool powerIsOut() const { return m_powerOut.load(); }
    // Puts the watched folder in the state that the cut left, as the next start finds it, and
    // turns the power on again.
    void restoreAfterPowerCut();

    // Runs on the syncing thread before each sync of a file's contents, with the file's path; for
    // tests that need a sync under way. Set it while no other thread uses the storage.
    void setBeforeSync(std::function<void(const QString& path)> hook) {
        m_beforeSync = std::move(hook);
    }
    const std::function<void(const QString& path)>& beforeSync() const { return m_beforeSync; }

    // A name for an operation mask and an error code, for test output.
    static QString describe(unsigned operations, int error);

    // Whether the operation `kind` on the calling thread, on the file at `path` where there is
    // one, is to fail now; counts it. For the VFS callbacks.
    bool shouldFail(Operation kind, const char* path = nullptr);
    int errorFor(Operation kind) const;
    void synced(const char* path, bool syncsFolder);
    void deleted(const char* path, bool syncsFolder);

private:
    sqlite3_vfs* m_previous = nullptr;
    std::unique_ptr<platform::FileOperations> m_files;
    std::atomic<unsigned> m_operations{0};
    std::atomic<int> m_failAt{0};
    std::atomic<int> m_error{0};
    std::atomic<bool> m_sticky{false};
    std::atomic<bool> m_everyThread{false};
    std::atomic<int> m_counted{0};
    std::atomic<int> m_injected{0};
    std::atomic<std::thread::id> m_thread{};
    std::atomic<bool> m_pathLimited{false};
    QByteArray m_pathPart;  // guarded by m_mutex
    std::function<void(const QString& path)> m_beforeSync;

    void syncFolder();  // REQUIRES: m_mutex held

    std::atomic<int> m_cutAt{0};
    std::atomic<bool> m_powerOut{false};
    std::mutex m_mutex;
    QString m_folder;
    QSet<QString> m_durableNames;
    QHash<QString, QByteArray> m_durableContents;
};
