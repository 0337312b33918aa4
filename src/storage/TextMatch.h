#pragma once

#include <array>
#include <string>
#include <string_view>

struct sqlite3;

// The one "contains" rule of the program, on UTF-8 text: the needle occurs in a text as a
// literal substring, where the Latin letters A-Z match regardless of case and every other
// character (Chinese, digits, punctuation, blanks) matches only itself. Quotes, percent signs,
// underscores and brackets have no special meaning. The empty needle is contained in every
// text, the empty one included.
//
// A matcher prepares its needle once for searching many texts.
class TextMatcher {
public:
    explicit TextMatcher(std::string_view needle);

    bool foundIn(std::string_view text) const;

private:
    bool foundByHorspool(std::string_view text) const;

    std::string m_needle;
    std::basic_string<unsigned char> m_folded;  // the needle with A-Z made lower case
    // The longest run of bytes that are not letters: they match only themselves, so memmem
    // finds them, and the whole needle is checked around each find.
    size_t m_runStart = 0;
    size_t m_runLength = 0;
    std::array<size_t, 256> m_shift{};  // for needles of letters only
};

inline bool textContains(std::string_view text, std::string_view needle) {
    return TextMatcher(needle).foundIn(text);
}

// Registers the same rule as the SQL function contains(value, needle) on `db`, so that
// statements and in-memory filters always agree. A NULL value contains nothing.
void registerTextMatch(sqlite3* db);
