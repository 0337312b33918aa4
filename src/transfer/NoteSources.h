#pragma once

#include <memory>

#include <QString>

#include "transfer/ExportSource.h"

class Connection;
class Table;

// The notes of the data file as an export reads them: each note read when it is asked for, with
// the names of the groups in the order of the group cursor's view.

// The notes that the cursor `notes` shows, in its view's order. Reads values only: neither
// cursor moves, and both must outlive the source.
std::unique_ptr<ExportSource> viewNotes(const Table& notes, const Table& groups);

// Every note of `table`, in the order of `sort` as a cursor sorts them, without holding their
// bodies: the other fields of every note are read at once, each body when its note is (quickest
// in readingOrder()). `groups` must outlive the source.
std::unique_ptr<ExportSource> allNotes(const Connection& connection, const QString& table,
                                       const QString& sort, const Table& groups);

// How many notes `table` holds.
qint64 noteCount(const Connection& connection, const QString& table);
