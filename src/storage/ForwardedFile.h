/*
 * Fills a table of SQLite file methods whose entries pass each call, with its arguments unchanged,
 * to the same method of the file that `below` finds, and hand back its result. A layer takes the
 * table and then replaces the entries it wants to handle itself. `below` is a template argument
 * because the entries are plain C function pointers, which cannot carry a captured value.
 */
#pragma once

#include <sqlite3.h>

// The methods of a file that hands each call on to the file below it, found by `below`: the
// start of a file layer that stands in for some of them and sets those itself. `version` is the
// file below's, so that the engine never calls a method that file lacks.
template <sqlite3_file* (*below)(sqlite3_file*)>
sqlite3_io_methods forwardedMethods(int version) {
    // Zeroed first, so that the methods a lower version does not have stay null.
    sqlite3_io_methods m{};
    m.iVersion = version;
    // Here and below, the lower method gets the lower file and not `f`: it looks for its own state
    // behind the pointer it is given.
    m.xClose = [](sqlite3_file* f) { return below(f)->pMethods->xClose(below(f)); };
    m.xRead = [](sqlite3_file* f, void* buffer, int amount, sqlite3_int64 offset) {
        return below(f)->pMethods->xRead(below(f), buffer, amount, offset);
    };
    m.xWrite = [](sqlite3_file* f, const void* buffer, int amount, sqlite3_int64 offset) {
        return below(f)->pMethods->xWrite(below(f), buffer, amount, offset);
    };
    m.xTruncate = [](sqlite3_file* f, sqlite3_int64 size) {
        return below(f)->pMethods->xTruncate(below(f), size);
    };
    m.xSync = [](sqlite3_file* f, int flags) { return below(f)->pMethods->xSync(below(f), flags); };
    m.xFileSize = [](sqlite3_file* f, sqlite3_int64* size) {
        return below(f)->pMethods->xFileSize(below(f), size);
    };
    m.xLock = [](sqlite3_file* f, int level) { return below(f)->pMethods->xLock(below(f), level); };
    m.xUnlock = [](sqlite3_file* f, int level) {
        return below(f)->pMethods->xUnlock(below(f), level);
    };
    m.xCheckReservedLock = [](sqlite3_file* f, int* result) {
        return below(f)->pMethods->xCheckReservedLock(below(f), result);
    };
    m.xFileControl = [](sqlite3_file* f, int op, void* argument) {
        return below(f)->pMethods->xFileControl(below(f), op, argument);
    };
    m.xSectorSize = [](sqlite3_file* f) { return below(f)->pMethods->xSectorSize(below(f)); };
    m.xDeviceCharacteristics = [](sqlite3_file* f) {
        return below(f)->pMethods->xDeviceCharacteristics(below(f));
    };
    // The shared memory methods, which the engine needs for a write-ahead log, exist from version
    // 2 on.
    if (version >= 2) {
        m.xShmMap = [](sqlite3_file* f, int page, int pageSize, int extend, void volatile** map) {
            return below(f)->pMethods->xShmMap(below(f), page, pageSize, extend, map);
        };
        m.xShmLock = [](sqlite3_file* f, int offset, int n, int flags) {
            return below(f)->pMethods->xShmLock(below(f), offset, n, flags);
        };
        m.xShmBarrier = [](sqlite3_file* f) { below(f)->pMethods->xShmBarrier(below(f)); };
        m.xShmUnmap = [](sqlite3_file* f, int deleteFlag) {
            return below(f)->pMethods->xShmUnmap(below(f), deleteFlag);
        };
    }
    // Reading through mapped memory exists from version 3 on. A pointer got from xFetch goes back
    // by xUnfetch to the same lower file.
    if (version >= 3) {
        m.xFetch = [](sqlite3_file* f, sqlite3_int64 offset, int amount, void** pointer) {
            return below(f)->pMethods->xFetch(below(f), offset, amount, pointer);
        };
        m.xUnfetch = [](sqlite3_file* f, sqlite3_int64 offset, void* pointer) {
            return below(f)->pMethods->xUnfetch(below(f), offset, pointer);
        };
    }
    return m;
}
