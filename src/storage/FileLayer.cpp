#include "storage/FileLayer.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <new>
#include <optional>
#include <vector>

#include <QByteArray>

#include <sqlite3.h>

#include "storage/ForwardedFile.h"

namespace {

sqlite3_vfs* g_below = nullptr;  // set once, before the layer is registered
sqlite3_vfs g_layer{};

// A file of the layer, followed in memory by the file of the layer below.
struct LayerFile {
    sqlite3_file base;
    sqlite3_file* below;
    // A data file's identity as it was when opened; nothing for journals and the like. Should a
    // rename put another file under the name between the open and the look, the identity is
    // wrong, and harmlessly so: a watch copies a file's old bytes from the file it knows itself,
    // and takes writes it does not see for another program's (see Backup.cpp).
    std::optional<platform::FileIdentity> identity;
};
// The file below follows at an alignment the engine's own files accept.
static_assert(sizeof(LayerFile) % 8 == 0);

LayerFile* layer(sqlite3_file* file) {
    return reinterpret_cast<LayerFile*>(file);
}

sqlite3_file* below(sqlite3_file* file) {
    return layer(file)->below;
}

// The watches; writers look them up only while there are any.
struct Watches {
    std::atomic<int> count{0};
    std::mutex mutex;
    std::vector<std::shared_ptr<WriteWatch>> all;  // guarded by mutex
};

Watches& watches() {
    static Watches w;
    return w;
}

// Tells the watches of `file` what is about to happen to it; false when they cannot be told
// (no memory), and then the write must not happen either.
template <class Call>
bool tellWatches(const std::optional<platform::FileIdentity>& file, const Call& call) {
    if (!file) return true;
    Watches& w = watches();
    if (w.count.load() == 0) return true;
    // Called without the lock, which a watch's own writes to other files take.
    std::vector<std::shared_ptr<WriteWatch>> mine;
    try {
        const std::lock_guard lock(w.mutex);
        for (const auto& watch : w.all)
            if (watch->file() == *file) mine.push_back(watch);
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (const auto& watch : mine) call(*watch);
    return true;
}

int fileClose(sqlite3_file* file) {
    const int rc = below(file)->pMethods->xClose(below(file));
    std::destroy_at(&layer(file)->identity);
    return rc;
}

int fileWrite(sqlite3_file* file, const void* buffer, int amount, sqlite3_int64 offset) {
    if (!tellWatches(layer(file)->identity, [&](WriteWatch& watch) {
            watch.beforeWrite(offset, static_cast<const char*>(buffer), amount);
        }))
        return SQLITE_IOERR_NOMEM;
    return below(file)->pMethods->xWrite(below(file), buffer, amount, offset);
}

int fileTruncate(sqlite3_file* file, sqlite3_int64 size) {
    if (!tellWatches(layer(file)->identity, [&](WriteWatch& watch) { watch.beforeTruncate(size); }))
        return SQLITE_IOERR_NOMEM;
    return below(file)->pMethods->xTruncate(below(file), size);
}

// One table of methods for each version the layer below may give its files.
sqlite3_io_methods methodsOfVersion(int version) {
    sqlite3_io_methods m = forwardedMethods<below>(version);
    m.xClose = fileClose;
    m.xWrite = fileWrite;
    m.xTruncate = fileTruncate;
    return m;
}

const sqlite3_io_methods kMethods[] = {methodsOfVersion(1), methodsOfVersion(2),
                                       methodsOfVersion(3)};

// The engine opens a data file's journal for writing without creating it only to put the data
// file back from it, once it has found a journal that a save cut short has left (a hot journal)
// and has taken the write lock. (Its look at whether a journal is hot opens it read-only, and
// finds none when a writer has just ended.)
bool tellOfRecovery(const char* name, int flags) {
    static constexpr char kSuffix[] = "-journal";
    if (!(flags & SQLITE_OPEN_MAIN_JOURNAL) || !(flags & SQLITE_OPEN_READWRITE) ||
        (flags & SQLITE_OPEN_CREATE) || !name)
        return true;
    const QByteArray journal(name);
    if (!journal.endsWith(kSuffix)) return true;
    const QByteArray data = journal.chopped(int(sizeof(kSuffix)) - 1);
    return tellWatches(platform::fileIdentity(data.constData()),
                       [](WriteWatch& watch) { watch.beforeRecovery(); });
}

int vfsOpen(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags) {
    LayerFile* f = layer(file);
    f->base.pMethods = nullptr;
    if (!tellOfRecovery(name, flags)) return SQLITE_IOERR_NOMEM;
    f->below = reinterpret_cast<sqlite3_file*>(f + 1);
    std::construct_at(&f->identity);
    const int rc = g_below->xOpen(g_below, name, f->below, flags, outFlags);
    if (rc == SQLITE_OK && (flags & SQLITE_OPEN_MAIN_DB))
        f->identity = platform::fileIdentity(name);
    // The engine closes a file whose methods are set, even when opening it failed.
    if (const sqlite3_io_methods* methods = f->below->pMethods)
        f->base.pMethods = &kMethods[std::clamp(methods->iVersion, 1, 3) - 1];
    else
        std::destroy_at(&f->identity);
    return rc;
}

int vfsDelete(sqlite3_vfs*, const char* name, int syncFolder) {
    return g_below->xDelete(g_below, name, syncFolder);
}

int vfsAccess(sqlite3_vfs*, const char* name, int flags, int* result) {
    return g_below->xAccess(g_below, name, flags, result);
}

int vfsFullPathname(sqlite3_vfs*, const char* name, int size, char* out) {
    return g_below->xFullPathname(g_below, name, size, out);
}

void* vfsDlOpen(sqlite3_vfs*, const char* name) {
    return g_below->xDlOpen(g_below, name);
}

void vfsDlError(sqlite3_vfs*, int size, char* message) {
    g_below->xDlError(g_below, size, message);
}

void (*vfsDlSym(sqlite3_vfs*, void* handle, const char* symbol))(void) {
    return g_below->xDlSym(g_below, handle, symbol);
}

void vfsDlClose(sqlite3_vfs*, void* handle) {
    g_below->xDlClose(g_below, handle);
}

int vfsRandomness(sqlite3_vfs*, int size, char* out) {
    return g_below->xRandomness(g_below, size, out);
}

int vfsSleep(sqlite3_vfs*, int microseconds) {
    return g_below->xSleep(g_below, microseconds);
}

int vfsCurrentTime(sqlite3_vfs*, double* now) {
    return g_below->xCurrentTime(g_below, now);
}

int vfsGetLastError(sqlite3_vfs*, int size, char* out) {
    return g_below->xGetLastError ? g_below->xGetLastError(g_below, size, out) : 0;
}

int vfsCurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* now) {
    if (g_below->iVersion >= 2 && g_below->xCurrentTimeInt64)
        return g_below->xCurrentTimeInt64(g_below, now);
    double days = 0;
    const int rc = g_below->xCurrentTime(g_below, &days);
    *now = sqlite3_int64(days * 86400000.0);
    return rc;
}

}  // namespace

void installFileLayer() {
    static std::once_flag once;
    std::call_once(once, [] {
        g_below = sqlite3_vfs_find(nullptr);
        if (!g_below) return;  // the engine did not start: opening will say so
        g_layer.iVersion = 2;
        g_layer.szOsFile = int(sizeof(LayerFile)) + g_below->szOsFile;
        g_layer.mxPathname = g_below->mxPathname;
        g_layer.zName = "tarvik";
        g_layer.xOpen = vfsOpen;
        g_layer.xDelete = vfsDelete;
        g_layer.xAccess = vfsAccess;
        g_layer.xFullPathname = vfsFullPathname;
        g_layer.xDlOpen = vfsDlOpen;
        g_layer.xDlError = vfsDlError;
        g_layer.xDlSym = vfsDlSym;
        g_layer.xDlClose = vfsDlClose;
        g_layer.xRandomness = vfsRandomness;
        g_layer.xSleep = vfsSleep;
        g_layer.xCurrentTime = vfsCurrentTime;
        g_layer.xGetLastError = vfsGetLastError;
        g_layer.xCurrentTimeInt64 = vfsCurrentTimeInt64;
        sqlite3_vfs_register(&g_layer, 1);
    });
}

void startWatching(const std::shared_ptr<WriteWatch>& watch) {
    installFileLayer();
    Watches& w = watches();
    const std::lock_guard lock(w.mutex);
    w.all.push_back(watch);
    w.count.store(int(w.all.size()));
}

void stopWatching(const WriteWatch& watch) {
    Watches& w = watches();
    const std::lock_guard lock(w.mutex);
    std::erase_if(w.all, [&](const auto& each) { return each.get() == &watch; });
    w.count.store(int(w.all.size()));
}
