#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QVariantList>

#include "storage/Filter.h"

class Table;

// The views of the note list: one group, a search within a group or over all notes, and the
// mark view of a combined search within a group. Search texts are only ever operands.

// Notes of the group with key `key`.
Filter groupFilter(qint64 key);
// Notes marked by the last combined search within a group.
Filter markFilter();

struct SearchView {
    Filter filter;
    bool marks = false;  // the notes must be marked first (mark view)
};

// The view of a search for `text` in the field the search list shows (`field`: "标题", "内容",
// "综合", or anything else, which names no field and is refused when the filter is set).
SearchView chooseSearchView(bool allGroups, const QString& field, qint64 groupKey,
                            const QString& text);

// Statements that leave marked exactly the notes of group `key` whose title or body contains
// `text`, and no other note. The notes are chosen among those `notes` keeps, when it keeps
// them as the file has them and with every body; otherwise the statements choose them as they
// read the file. May run on another thread as Table::keysWhere() may.
QList<QPair<QString, QVariantList>> markStatements(const Table& notes, qint64 key,
                                                   const QString& text);
