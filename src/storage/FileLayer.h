#pragma once

#include <memory>

#include <QtGlobal>

#include "platform/FileSystem.h"

// The engine's file layer as this program uses it: every connection of the program reaches its
// files through a layer of our own over the engine's default one (an SQLite VFS that wraps it),
// which lets the program see its own writes to a data file before they reach it. The daily
// backup copies the file while the program goes on writing it (see DataFileCopy.h).
//
// Other programs, another copy of this one included, do not pass through it: what they write
// is not seen here.

// Puts the layer under every connection opened from now on: registers it as the engine's
// default, over the default it finds then. Once; any later call does nothing. Any thread.
// Connection::open calls it; a layer of a test's own that wraps the engine's default installs
// this one first, so that it lies on top.
void installFileLayer();

// Sees this program's writes to one data file before they happen. The file is known by its
// identity, taken when each connection opens it, so that a file put in its place under the
// same name (as compaction does) is another file.
//
// Threads: the methods run on whichever thread writes the file, while its connection holds
// the file's write lock (no other connection, of any program, reads or writes it meanwhile),
// and hold a reference to the watch meanwhile.
class WriteWatch {
public:
    explicit WriteWatch(platform::FileIdentity file) : m_file(std::move(file)) {}
    virtual ~WriteWatch() = default;
    WriteWatch(const WriteWatch&) = delete;
    WriteWatch& operator=(const WriteWatch&) = delete;

    const platform::FileIdentity& file() const { return m_file; }

    // Before this program writes the `amount` bytes at `data` to the file at `offset`. The write
    // goes on afterwards whatever happens here: a watch must not throw.
    virtual void beforeWrite(qint64 offset, const char* data, int amount) noexcept = 0;
    // Before this program cuts the file to `size` bytes.
    virtual void beforeTruncate(qint64 size) noexcept = 0;
    // Before this program puts the file back as it was from the journal that a save cut short
    // has left beside it (a program that ended in the middle of a save, another or this one):
    // till then the file holds part of that save, and the writes that follow put it back.
    virtual void beforeRecovery() noexcept = 0;

private:
    const platform::FileIdentity m_file;
};

// Calls `watch` before each write of this program to its file from now on, until
// stopWatching(). Any thread; installs the layer if it is not yet.
void startWatching(const std::shared_ptr<WriteWatch>& watch);
// Writes that begin once it returns do not call `watch`; a call already under way may still
// end after, so a watch whose work is over must take no notice of calls.
void stopWatching(const WriteWatch& watch);
