#pragma once

#include <QStringView>

struct sqlite3;

// The one "contains" rule of the program: `needle` occurs in `haystack` as a literal substring,
// letter case ignored (Unicode simple case folding). Every character stands for itself: quotes,
// percent signs, underscores, brackets and blanks have no special meaning. The empty needle is
// contained in every text, including the empty one.
bool textContains(QStringView haystack, QStringView needle);

// Registers the same rule as the SQL function contains(value, needle) on `db`, so that
// statements and in-memory filters always agree. A NULL value contains nothing.
void registerTextMatch(sqlite3* db);
