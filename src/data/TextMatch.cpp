/*
 * Decides whether one text contains another, ignoring the case of ASCII letters only, and offers
 * the same test to SQL. textContains picks one of three searches by the needle's bytes: memmem
 * when it has no letters, findFolded when it has nothing else, and otherwise memmem on its longest
 * letterless run with equalFolded checking the whole needle around each hit. The SQL function goes
 * through textContains too, so both give the same answers.
 */
#include "data/TextMatch.h"

#include <array>
#include <cstring>

#include <sqlite3.h>

#include "data/DataError.h"

namespace {

// Bytes from 0x80 up pass unchanged, so UTF-8 sequences stay intact; 'A' (0x41) becomes 'a'
// (0x61).
constexpr unsigned char fold(unsigned char c) {
    return c >= 'A' && c <= 'Z' ? c | 0x20 : c;
}
constexpr bool isLetter(unsigned char c) {
    return fold(c) >= 'a' && fold(c) <= 'z';
}

// `text` equals `folded` (already folded) but for the case of ASCII letters.
bool equalFolded(const char* text, const unsigned char* folded, size_t length) {
    for (size_t i = 0; i < length; ++i)
        if (fold(static_cast<unsigned char>(text[i])) != folded[i]) return false;
    return true;
}

// Horspool's search with folded bytes, for needles made of letters only.
bool findFolded(std::string_view haystack, const unsigned char* folded, size_t length) {
    std::array<size_t, 256> shift;
    shift.fill(length);
    // The last byte is left out, so no shift is ever zero and the search always advances. A
    // repeated byte keeps its rightmost, smallest shift: "abca" gives a=3, b=2, c=1 and 4 for the
    // rest.
    for (size_t i = 0; i + 1 < length; ++i) shift[folded[i]] = length - 1 - i;
    for (size_t at = 0; at + length <= haystack.size();) {
        const unsigned char last = fold(static_cast<unsigned char>(haystack[at + length - 1]));
        if (last == folded[length - 1] && equalFolded(haystack.data() + at, folded, length - 1))
            return true;
        at += shift[last];
    }
    return false;
}

}  // namespace

bool textContains(std::string_view haystack, std::string_view needle) {
    if (needle.empty()) return true;
    if (needle.size() > haystack.size()) return false;

    // Bytes that are not ASCII letters match only themselves, whatever the case rule: the
    // longest run of them is found with memmem, and the whole needle checked around each find.
    size_t runStart = 0, runLength = 0;
    for (size_t i = 0; i < needle.size();) {
        if (isLetter(static_cast<unsigned char>(needle[i]))) {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < needle.size() && !isLetter(static_cast<unsigned char>(needle[end]))) ++end;
        // Strictly longer, so the first of equal runs wins: "ab12c3" gives start 2, length 2.
        if (end - i > runLength) runStart = i, runLength = end - i;
        i = end;
    }
    if (runLength == needle.size())
        return memmem(haystack.data(), haystack.size(), needle.data(), needle.size()) != nullptr;

    unsigned char folded[256];
    std::basic_string<unsigned char> longFolded;
    unsigned char* foldedNeedle = folded;
    // Needles up to 256 bytes are folded on the stack; longFolded must outlive foldedNeedle, which
    // may point into it.
    if (needle.size() > sizeof folded) {
        longFolded.resize(needle.size());
        foldedNeedle = longFolded.data();
    }
    for (size_t i = 0; i < needle.size(); ++i)
        foldedNeedle[i] = fold(static_cast<unsigned char>(needle[i]));
    if (runLength == 0) return findFolded(haystack, foldedNeedle, needle.size());

    const char* const end = haystack.data() + haystack.size();
    // Starting runStart bytes in keeps hit - runStart from falling before the haystack.
    const char* from = haystack.data() + runStart;
    while (from < end) {
        const auto* hit = static_cast<const char*>(
            memmem(from, size_t(end - from), needle.data() + runStart, runLength));
        if (!hit) return false;
        const char* start = hit - runStart;
        // Later hits lie further right and leave even less room, so the search can end here.
        if (size_t(end - start) < needle.size()) return false;
        if (equalFolded(start, foldedNeedle, needle.size())) return true;
        // One byte on, not a whole run, since runs may overlap: "--a" in "---a" fails at 0 and
        // matches at 1.
        from = hit + 1;
    }
    return false;
}

namespace {

std::string_view argument(sqlite3_value* value) {
    // The text is fetched first because this call may convert the value to UTF-8, and the byte
    // count must be that of the converted text.
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
    return {text ? text : "", size_t(sqlite3_value_bytes(value))};
}

void containsFunction(sqlite3_context* context, int, sqlite3_value** argv) {
    // Tested before the search, as an empty needle would otherwise match a NULL value.
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        sqlite3_result_int(context, 0);
        return;
    }
    sqlite3_result_int(context, textContains(argument(argv[0]), argument(argv[1])) ? 1 : 0);
}

}  // namespace

void registerTextMatch(sqlite3* db) {
    if (sqlite3_create_function(db, "contains", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                containsFunction, nullptr, nullptr) != SQLITE_OK)
        throw DataError(QString::fromUtf8(sqlite3_errmsg(db)));
}
