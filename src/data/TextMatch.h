#pragma once

#include <string_view>

struct sqlite3;

// The one "contains" rule of the program, on UTF-8 text: `needle` occurs in `haystack` as a
// literal substring, where the Latin letters A-Z match regardless of case and every other
// character (Chinese, digits, punctuation, blanks) matches only itself. Quotes, percent signs,
// underscores and brackets have no special meaning. The empty needle is contained in every
// text, the empty one included.
bool textContains(std::string_view haystack, std::string_view needle);

// Registers the same rule as the SQL function contains(value, needle) on `db`, so that
// statements and in-memory filters always agree. A NULL value contains nothing.
void registerTextMatch(sqlite3* db);
