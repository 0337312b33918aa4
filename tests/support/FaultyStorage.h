#pragma once

#include <atomic>
#include <thread>

#include <QString>

struct sqlite3_vfs;

// Storage that fails on request: an SQLite VFS that wraps the default one and, once armed,
// makes the Nth counted operation fail with the given error code (SQLITE_IOERR, SQLITE_FULL)
// as a failing disk would. It is registered as the default VFS for its lifetime, so every
// connection opened meanwhile, the program's own included, goes through it. Only tests link
// it; the program never does.
//
// Only operations on the thread that armed it are counted and failed, so that a run is
// repeatable even while another thread reads the file.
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
        // Everything that is neither reading, writing nor syncing a file's contents.
        FileOperations = Truncate | FileSize | Open | Delete | Access,
        Any = Read | Write | Sync | FileOperations,
    };

    FaultyStorage();
    ~FaultyStorage();
    FaultyStorage(const FaultyStorage&) = delete;
    FaultyStorage& operator=(const FaultyStorage&) = delete;

    // From now on, on this thread, the `n`th operation (counting from 1) of the kinds in
    // `operations` fails with `error`; with `sticky`, so does every such operation after it,
    // as on a disk that stays full. SQLITE_IOERR is refined into the extended code of the
    // operation (SQLITE_IOERR_READ, ...); opening a file fails with SQLITE_CANTOPEN.
    void failAt(unsigned operations, int n, int error, bool sticky = false);
    // Lets every operation through again.
    void disarm();

    // Operations that failed since failAt().
    int faultsInjected() const { return m_injected.load(); }
    // Operations of the armed kinds seen since failAt(), failed ones included.
    int operationsCounted() const { return m_counted.load(); }

    // A name for an operation mask and an error code, for test output.
    static QString describe(unsigned operations, int error);

    // Whether the operation `kind` on the calling thread is to fail now; counts it. For the
    // VFS callbacks.
    bool shouldFail(Operation kind);
    int errorFor(Operation kind) const;

private:
    sqlite3_vfs* m_previous = nullptr;
    std::atomic<unsigned> m_operations{0};
    std::atomic<int> m_failAt{0};
    std::atomic<int> m_error{0};
    std::atomic<bool> m_sticky{false};
    std::atomic<int> m_counted{0};
    std::atomic<int> m_injected{0};
    std::atomic<std::thread::id> m_thread{};
};
