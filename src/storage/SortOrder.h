#pragma once

#include <QList>
#include <QString>

struct SortKey {
    QString field;
    bool descending = false;

    friend bool operator==(const SortKey&, const SortKey&) = default;
};

// Reads a sort string leniently: keys separated by ",", each a field name optionally followed
// by ASC or DESC in any letter case, with any blanks around. "标题 desc,日期" sorts by title
// descending, then by date ascending. The empty string is no sort.
QList<SortKey> parseSortOrder(const QString& text);
