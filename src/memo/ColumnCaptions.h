#pragma once

#include <QString>

// The note list's column titles for a sort order: the field name, with "▲" or "▼" after a
// blank on the column the list is sorted by. Only the four one-key orders the list itself
// makes show an arrow; any other text shows none.
struct ColumnCaptions {
    QString date;
    QString title;
    friend bool operator==(const ColumnCaptions&, const ColumnCaptions&) = default;
};

ColumnCaptions columnCaptions(const QString& sort);
