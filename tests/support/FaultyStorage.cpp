/*
 * Makes chosen file operations fail under SQLite and under the program's own file calls, and plays
 * a power cut. A wrapping VFS, registered as the default, asks shouldFail before the operations
 * that can fail, then either returns the code from errorFor or passes the call to the real VFS.
 * Successful syncs and deletes are reported back, which builds a picture of what the disk would
 * hold; restoreAfterPowerCut puts the watched folder into that state. The callbacks are plain
 * functions and reach the object through a global pointer, so there can be only one at a time.
 */
#include "FaultyStorage.h"

#include <stdexcept>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QtTest>

#include <sqlite3.h>

#include "platform/Background.h"
#include "platform/FileSystem.h"
#include "storage/FileLayer.h"
#include "storage/ForwardedFile.h"

namespace {

// Set while a FaultyStorage lives. When null, the callbacks only forward.
FaultyStorage* g_storage = nullptr;
sqlite3_vfs* g_real = nullptr;

// A file of the wrapped VFS, followed in memory by the real VFS's own file.
struct File {
    // Must stay first: SQLite passes a pointer to this member, and the callbacks cast it to File.
    sqlite3_file base;
    // Points right behind this struct, into the same block of memory.
    sqlite3_file* real;
    const char* path;  // SQLite keeps the name until the file is closed
    bool syncsFolder;  // a new journal: its first sync syncs its folder too
};

sqlite3_file* real(sqlite3_file* file) {
    return reinterpret_cast<File*>(file)->real;
}

const char* pathOf(sqlite3_file* file) {
    return reinterpret_cast<File*>(file)->path;
}

// `path`: the file the operation is on, where there is one.
bool fails(FaultyStorage::Operation kind, const char* path = nullptr) {
    return g_storage && g_storage->shouldFail(kind, path);
}

int errorFor(FaultyStorage::Operation kind) {
    // Call this only after fails has returned true, since the pointer is not checked here.
    return g_storage->errorFor(kind);
}

int fileRead(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
    // An injected failure returns before the real file is touched, here and in the other methods.
    if (fails(FaultyStorage::Read, pathOf(file))) return errorFor(FaultyStorage::Read);
    return real(file)->pMethods->xRead(real(file), buffer, amount, offset);
}

int fileWrite(sqlite3_file* file, const void* buffer, int amount, sqlite3_int64 offset) {
    if (fails(FaultyStorage::Write, pathOf(file))) return errorFor(FaultyStorage::Write);
    return real(file)->pMethods->xWrite(real(file), buffer, amount, offset);
}

int fileTruncate(sqlite3_file* file, sqlite3_int64 size) {
    if (fails(FaultyStorage::Truncate, pathOf(file))) return errorFor(FaultyStorage::Truncate);
    return real(file)->pMethods->xTruncate(real(file), size);
}

int fileSync(sqlite3_file* file, int flags) {
    if (fails(FaultyStorage::Sync, pathOf(file))) return errorFor(FaultyStorage::Sync);
    auto* wrapped = reinterpret_cast<File*>(file);
    // The hook runs before the real sync, when the new contents do not yet count as durable.
    // Temporary files without a name are left out.
    if (g_storage && g_storage->beforeSync() && wrapped->path)
        g_storage->beforeSync()(QString::fromUtf8(wrapped->path));
    const int rc = real(file)->pMethods->xSync(real(file), flags);
    // A sync that failed proves nothing about the disk, so the journal also keeps its folder flag
    // for the next attempt.
    if (rc == SQLITE_OK && g_storage) {
        g_storage->synced(wrapped->path, wrapped->syncsFolder);
        wrapped->syncsFolder = false;
    }
    return rc;
}

int fileSize(sqlite3_file* file, sqlite3_int64* size) {
    if (fails(FaultyStorage::FileSize, pathOf(file))) return errorFor(FaultyStorage::FileSize);
    return real(file)->pMethods->xFileSize(real(file), size);
}

// One table of methods for each version the real VFS may give its files.
sqlite3_io_methods methodsOfVersion(int version) {
    // The five methods set below can fail; the rest stay as forwardedMethods made them.
    sqlite3_io_methods m = forwardedMethods<real>(version);
    m.xRead = fileRead;
    m.xWrite = fileWrite;
    m.xTruncate = fileTruncate;
    m.xSync = fileSync;
    m.xFileSize = fileSize;
    return m;
}

// SQLite calls only the methods that a file's version promises, so each file gets the table of its
// real file's version. Version 2 takes index 1, and a version above 3 takes the last table.
const sqlite3_io_methods kMethods[] = {methodsOfVersion(1), methodsOfVersion(2),
                                       methodsOfVersion(3)};

int vfsOpen(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags) {
    auto* wrapped = reinterpret_cast<File*>(file);
    // Null methods tell SQLite that there is nothing to close, which must hold if the open fails
    // below.
    wrapped->base.pMethods = nullptr;
    wrapped->real = reinterpret_cast<sqlite3_file*>(wrapped + 1);
    wrapped->path = name;
    // As the unix VFS does: a journal it creates has its folder synced at its first sync.
    wrapped->syncsFolder =
        (flags & SQLITE_OPEN_CREATE) &&
        (flags & (SQLITE_OPEN_MAIN_JOURNAL | SQLITE_OPEN_MASTER_JOURNAL | SQLITE_OPEN_WAL));
    if (fails(FaultyStorage::Open, name)) return errorFor(FaultyStorage::Open);
    const int rc = g_real->xOpen(g_real, name, wrapped->real, flags, outFlags);
    // SQLite closes a file whose methods are set, even when opening it failed.
    if (const sqlite3_io_methods* methods = wrapped->real->pMethods)
        wrapped->base.pMethods = &kMethods[std::clamp(methods->iVersion, 1, 3) - 1];
    return rc;
}

int vfsDelete(sqlite3_vfs*, const char* name, int syncFolder) {
    if (fails(FaultyStorage::Delete, name)) return errorFor(FaultyStorage::Delete);
    const int rc = g_real->xDelete(g_real, name, syncFolder);
    // Reported only once the file is really gone.
    if (rc == SQLITE_OK && g_storage) g_storage->deleted(name, syncFolder);
    return rc;
}

int vfsAccess(sqlite3_vfs*, const char* name, int flags, int* result) {
    if (fails(FaultyStorage::Access, name)) return errorFor(FaultyStorage::Access);
    return g_real->xAccess(g_real, name, flags, result);
}

int vfsFullPathname(sqlite3_vfs*, const char* name, int size, char* out) {
    return g_real->xFullPathname(g_real, name, size, out);
}

void* vfsDlOpen(sqlite3_vfs*, const char* name) {
    return g_real->xDlOpen(g_real, name);
}

void vfsDlError(sqlite3_vfs*, int size, char* message) {
    g_real->xDlError(g_real, size, message);
}

void (*vfsDlSym(sqlite3_vfs*, void* handle, const char* symbol))(void) {
    return g_real->xDlSym(g_real, handle, symbol);
}

void vfsDlClose(sqlite3_vfs*, void* handle) {
    g_real->xDlClose(g_real, handle);
}

int vfsRandomness(sqlite3_vfs*, int size, char* out) {
    return g_real->xRandomness(g_real, size, out);
}

int vfsSleep(sqlite3_vfs*, int microseconds) {
    return g_real->xSleep(g_real, microseconds);
}

int vfsCurrentTime(sqlite3_vfs*, double* now) {
    return g_real->xCurrentTime(g_real, now);
}

int vfsGetLastError(sqlite3_vfs*, int size, char* out) {
    return g_real->xGetLastError ? g_real->xGetLastError(g_real, size, out) : 0;
}

int vfsCurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* now) {
    return g_real->xCurrentTimeInt64(g_real, now);
}

sqlite3_vfs g_vfs{};

// The platform's file operations, failing like the VFS's own. A folder sync cannot fail: the
// program asks for it as a courtesy to the disk and goes on whatever it says. A sync of a
// folder's files fails as a sync of the engine's files does.
class FaultyFileOperations : public platform::FileOperations {
public:
    void replaceFile(const QString& from, const QString& to) override {
        // The target's path is the one that onlyOn is compared with. The throw comes first, so a
        // failed replace leaves both files as they were.
        if (fails(FaultyStorage::Replace, to.toUtf8().constData()))
            throw std::runtime_error(
                QStringLiteral("Could not replace '%1': %2")
                    .arg(to, QString::fromUtf8(sqlite3_errstr(errorFor(FaultyStorage::Replace))))
                    .toStdString());
        platform::systemFileOperations().replaceFile(from, to);
    }
    void syncFolder(const QString& folder) override {
        platform::systemFileOperations().syncFolder(folder);
    }
    void syncFiles(const QString& folder) override {
        // Checked and counted once for the whole folder, and onlyOn sees the folder's path here,
        // not the names of its files.
        if (fails(FaultyStorage::Sync, folder.toUtf8().constData()))
            throw std::runtime_error(
                QStringLiteral("Could not write '%1' to the disk: %2")
                    .arg(folder, QString::fromUtf8(sqlite3_errstr(errorFor(FaultyStorage::Sync))))
                    .toStdString());
        platform::systemFileOperations().syncFiles(folder);
    }
};

}  // namespace

FaultyStorage::FaultyStorage() {
    QVERIFY2(!g_storage, "only one FaultyStorage at a time");
    // Over the program's own file layer, never under it: were that layer put over this one, it
    // would be left out of every connection opened once this one is gone.
    installFileLayer();
    // Null asks for the default VFS, which has to be read before this one takes its place.
    m_previous = sqlite3_vfs_find(nullptr);
    g_real = m_previous;
    // Version 2 is the one that adds xCurrentTimeInt64; the system call methods of version 3 are
    // not offered.
    g_vfs.iVersion = 2;
    // SQLite allocates this many bytes for a file, enough for File and the real VFS's file behind
    // it.
    g_vfs.szOsFile = int(sizeof(File)) + g_real->szOsFile;
    g_vfs.mxPathname = g_real->mxPathname;
    g_vfs.zName = "tarvik-faulty";
    g_vfs.xOpen = vfsOpen;
    g_vfs.xDelete = vfsDelete;
    g_vfs.xAccess = vfsAccess;
    g_vfs.xFullPathname = vfsFullPathname;
    g_vfs.xDlOpen = vfsDlOpen;
    g_vfs.xDlError = vfsDlError;
    g_vfs.xDlSym = vfsDlSym;
    g_vfs.xDlClose = vfsDlClose;
    g_vfs.xRandomness = vfsRandomness;
    g_vfs.xSleep = vfsSleep;
    g_vfs.xCurrentTime = vfsCurrentTime;
    g_vfs.xGetLastError = vfsGetLastError;
    g_vfs.xCurrentTimeInt64 = vfsCurrentTimeInt64;
    g_storage = this;
    // The 1 makes it the default, so it serves connections opened from now on that name no VFS.
    // Those already open keep theirs.
    QCOMPARE(sqlite3_vfs_register(&g_vfs, 1), SQLITE_OK);
    m_files = std::make_unique<FaultyFileOperations>();
    platform::installFileOperations(m_files.get());
}

FaultyStorage::~FaultyStorage() {
    disarm();
    platform::installFileOperations(nullptr);
    sqlite3_vfs_unregister(&g_vfs);
    // Registering a VFS again is allowed and makes it the default once more.
    sqlite3_vfs_register(m_previous, 1);
    g_storage = nullptr;
}

// Arms the nth matching operation to fail, counted from this call. With n 3 the third fails, and
// with sticky the later ones too. With n 0 and no sticky nothing fails and the operations are only
// counted.
void FaultyStorage::failAt(unsigned operations, int n, int error, bool sticky, bool everyThread) {
    disarm();
    m_counted = 0;
    m_injected = 0;
    m_thread = std::this_thread::get_id();
    m_error = error;
    m_sticky = sticky;
    m_everyThread = everyThread;
    m_failAt = n;
    // Stored last: shouldFail ignores the other values while the mask is 0, so no thread meets a
    // half-set plan.
    m_operations = operations;
}

// Leaves the counts readable, and does not bring the power back after a cut.
void FaultyStorage::disarm() {
    m_operations = 0;
    m_cutAt = 0;
}

void FaultyStorage::watchFolder(const QString& folder) {
    std::lock_guard lock(m_mutex);
    // The canonical form, because synced and deleted compare their folders with it as text.
    m_folder = QDir(folder).canonicalPath();
    m_durableContents.clear();
    // Whatever is in the folder now counts as already on the disk, names and contents alike.
    for (const QString& name : QDir(m_folder).entryList(QDir::Files | QDir::Hidden)) {
        QFile file(m_folder + QLatin1Char('/') + name);
        if (file.open(QIODevice::ReadOnly)) m_durableContents.insert(name, file.readAll());
    }
    syncFolder();
}

// Counts operations of every kind by this thread. With n 3 two succeed, and the third and all
// after it fail.
void FaultyStorage::cutPowerAt(int n) {
    disarm();
    m_counted = 0;
    m_injected = 0;
    m_thread = std::this_thread::get_id();
    m_cutAt = n;
}

void FaultyStorage::restoreAfterPowerCut() {
    std::lock_guard lock(m_mutex);
    const QDir folder(m_folder);
    // A file whose name never reached the disk is lost, even if its contents were synced.
    for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden))
        if (!m_durableNames.contains(name)) QFile::remove(folder.filePath(name));
    for (const QString& name : m_durableNames) {
        QFile file(folder.filePath(name));
        // A name that was kept without synced contents comes back as an empty file.
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(m_durableContents.value(name));
    }
    m_powerOut = false;
    disarm();
}

void FaultyStorage::synced(const char* path, bool syncsFolder) {
    std::lock_guard lock(m_mutex);
    if (m_folder.isEmpty() || !path) return;
    const QFileInfo info(QString::fromUtf8(path));
    if (info.canonicalPath() != m_folder) return;
    QFile file(info.filePath());
    // Read back right after the real sync, so these are the bytes that would survive. The name is
    // recorded apart, as it becomes durable only with its folder.
    if (file.open(QIODevice::ReadOnly)) m_durableContents.insert(info.fileName(), file.readAll());
    if (syncsFolder) syncFolder();
}

void FaultyStorage::deleted(const char* path, bool syncsFolder) {
    std::lock_guard lock(m_mutex);
    // Without a folder sync the deletion itself is not durable, so the file returns after a power
    // cut.
    if (m_folder.isEmpty() || !syncsFolder) return;
    // The file no longer exists, so its folder is resolved instead.
    if (QFileInfo(QString::fromUtf8(path)).absoluteDir().canonicalPath() == m_folder) syncFolder();
}

// The caller holds m_mutex. New names are added and deleted ones dropped in one step, as one
// folder sync does.
void FaultyStorage::syncFolder() {
    const QStringList names = QDir(m_folder).entryList(QDir::Files | QDir::Hidden);
    m_durableNames = QSet<QString>(names.begin(), names.end());
}

// Limits failures to paths that contain this text; an empty one lifts the limit. It disarms, so
// call it before failAt or cutPowerAt, which both keep the limit.
void FaultyStorage::onlyOn(const QString& pathPart) {
    disarm();
    const std::lock_guard lock(m_mutex);
    m_pathPart = pathPart.toUtf8();
    m_pathLimited = !pathPart.isEmpty();
}

bool FaultyStorage::shouldFail(Operation kind, const char* path) {
    // Once the power is out, neither path, kind nor thread matters.
    if (m_powerOut.load()) return true;
    if (m_pathLimited.load()) {
        const std::lock_guard lock(m_mutex);
        // An operation on another path, or without one, is not counted either.
        if (!path || !QByteArray(path).contains(m_pathPart)) return false;
    }
    // Long work that the arming thread hands to a thread of its own is still its work.
    const bool armingThread = platform::workingFor() == m_thread.load();
    // The order matters: the count goes up only while a cut is planned and for the arming thread's
    // work.
    if (m_cutAt.load() > 0 && armingThread && ++m_counted == m_cutAt.load()) {
        m_powerOut = true;
        ++m_injected;
        return true;
    }
    if (!(m_operations.load() & kind) || !(armingThread || m_everyThread.load())) return false;
    // Kept in a local, as another thread may count on before the comparison below.
    const int n = ++m_counted;
    if (n == m_failAt.load() || (m_sticky.load() && n > m_failAt.load())) {
        ++m_injected;
        return true;
    }
    return false;
}

int FaultyStorage::errorFor(Operation kind) const {
    // A power cut overrides the code given to failAt, which may be left from an earlier plan.
    const int error = m_powerOut.load() ? SQLITE_IOERR : m_error.load();
    // A plain I/O error is refined to the code SQLite uses for that operation. Others, such as
    // SQLITE_FULL, are returned unchanged.
    if (error != SQLITE_IOERR) return error;
    switch (kind) {
        case Read:
            return SQLITE_IOERR_READ;
        case Write:
            return SQLITE_IOERR_WRITE;
        case Sync:
            return SQLITE_IOERR_FSYNC;
        case Truncate:
            return SQLITE_IOERR_TRUNCATE;
        case FileSize:
            return SQLITE_IOERR_FSTAT;
        case Open:
            return SQLITE_CANTOPEN;
        case Delete:
            return SQLITE_IOERR_DELETE;
        case Access:
            return SQLITE_IOERR_ACCESS;
        default:
            return SQLITE_IOERR;
    }
}

// Names a plan for test output: Write and Sync with SQLITE_FULL give "write/sync -> database or
// disk is full".
QString FaultyStorage::describe(unsigned operations, int error) {
    static const QList<std::pair<unsigned, const char*>> names{
        {Read, "read"},         {Write, "write"},        {Sync, "sync"},
        {Truncate, "truncate"}, {FileSize, "file size"}, {Open, "open"},
        {Delete, "delete"},     {Access, "access"},      {Replace, "replace"}};
    QStringList parts;
    for (const auto& [bit, name] : names)
        if (operations & bit) parts << QString::fromLatin1(name);
    return parts.join(QLatin1Char('/')) + QStringLiteral(" -> ") +
           QString::fromUtf8(sqlite3_errstr(error));
}
