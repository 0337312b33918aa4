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

// Every note that the open cursor `notes` holds, whatever its view shows, in the order of its
// sort, read from the rows it holds (see Table::rows()): reads values only, as viewNotes()
// does. Throws DataError when the cursor is closed. Both cursors must outlive the source.
std::unique_ptr<ExportSource> allNotes(const Table& notes, const Table& groups);

// How many notes `table` holds.
qint64 noteCount(const Connection& connection, const QString& table);
