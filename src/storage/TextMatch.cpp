/*
 * Searches UTF-8 text for a needle, ignoring the case of ASCII letters, and offers the search to
 * SQLite as contains(). The TextMatcher constructor studies the needle once, and foundIn() picks
 * the method from that: plain memmem for a needle without letters, Horspool for letters only, and
 * for a mixture memmem on the longest letter-free run with a check around each hit. The SQL
 * function keeps its matcher with the statement, so the preparation is not repeated for each row.
 */
#include "storage/TextMatch.h"

#include <cstring>

#include <sqlite3.h>

#include "storage/DataError.h"

namespace {

// Setting bit 0x20 turns 'A' (0x41) into 'a' (0x61). Bytes from 0x80 up pass unchanged, so
// multi-byte characters stay intact.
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

}  // namespace

TextMatcher::TextMatcher(std::string_view needle) : m_needle(needle) {
    m_folded.resize(needle.size());
    for (size_t i = 0; i < needle.size(); ++i) {
        const auto c = static_cast<unsigned char>(needle[i]);
        m_folded[i] = fold(c);
    }
    // For "ab12c345" the runs are "12" at 2 and "345" at 5, giving start 5 and length 3. Of
    // equally long runs the first is kept.
    for (size_t i = 0; i < needle.size();) {
        if (isLetter(static_cast<unsigned char>(needle[i]))) {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < needle.size() && !isLetter(static_cast<unsigned char>(needle[end]))) ++end;
        if (end - i > m_runLength) m_runStart = i, m_runLength = end - i;
        i = end;
    }
    if (m_runLength == 0 && !needle.empty()) {
        m_shift.fill(needle.size());
        // The last byte is left out so that no shift is 0. For "note" this gives n 3, o 2, t 1,
        // and 4 for the rest, e included.
        for (size_t i = 0; i + 1 < needle.size(); ++i) m_shift[m_folded[i]] = needle.size() - 1 - i;
    }
}

bool TextMatcher::foundIn(std::string_view text) const {
    const size_t length = m_needle.size();
    if (length == 0) return true;
    if (length > text.size()) return false;
    if (m_runLength == length)
        return memmem(text.data(), text.size(), m_needle.data(), length) != nullptr;
    if (m_runLength == 0) return foundByHorspool(text);

    const char* const end = text.data() + text.size();
    // Starting m_runStart bytes in keeps hit - m_runStart from pointing before the text.
    const char* from = text.data() + m_runStart;
    while (from < end) {
        const auto* hit = static_cast<const char*>(
            memmem(from, size_t(end - from), m_needle.data() + m_runStart, m_runLength));
        if (!hit) return false;
        const char* start = hit - m_runStart;
        // Later hits lie further right and leave even less room, so the search can end here.
        if (size_t(end - start) < length) return false;
        if (equalFolded(start, m_folded.data(), length)) return true;
        // Advances by one byte, not by the run's length, because hits can overlap: "11" occurs
        // twice in "111".
        from = hit + 1;
    }
    return false;
}

// Needs a needle of at least one byte, which foundIn() ensures. Searching "My Notes" for "note",
// the window's last byte N folds to n and shifts by 3, where "Note" matches.
bool TextMatcher::foundByHorspool(std::string_view text) const {
    const size_t length = m_needle.size();
    for (size_t at = 0; at + length <= text.size();) {
        const unsigned char last = fold(static_cast<unsigned char>(text[at + length - 1]));
        if (last == m_folded[length - 1] &&
            equalFolded(text.data() + at, m_folded.data(), length - 1))
            return true;
        at += m_shift[last];
    }
    return false;
}

namespace {

std::string_view argument(sqlite3_value* value) {
    // The text is requested before its byte count, since the conversion to UTF-8 can change the
    // length.
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
    return {text ? text : "", size_t(sqlite3_value_bytes(value))};
}

void containsFunction(sqlite3_context* context, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        sqlite3_result_int(context, 0);
        return;
    }
    // A statement passes the same needle for every row: prepare it once per statement.
    auto* matcher = static_cast<TextMatcher*>(sqlite3_get_auxdata(context, 1));
    if (!matcher) {
        matcher = new TextMatcher(argument(argv[1]));
        // SQLite owns the matcher from here and deletes it through the callback. It discards the
        // data of an argument that may vary between rows, so a kept matcher fits its needle.
        sqlite3_set_auxdata(context, 1, matcher,
                            [](void* m) { delete static_cast<TextMatcher*>(m); });
        // The engine may have freed it at once (out of memory): then it cannot be kept.
        if (sqlite3_get_auxdata(context, 1) != matcher) {
            sqlite3_result_int(context, TextMatcher(argument(argv[1])).foundIn(argument(argv[0])));
            return;
        }
    }
    sqlite3_result_int(context, matcher->foundIn(argument(argv[0])) ? 1 : 0);
}

}  // namespace

void registerTextMatch(sqlite3* db) {
    if (sqlite3_create_function(db, "contains", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                containsFunction, nullptr, nullptr) != SQLITE_OK)
        throw DataError(QString::fromUtf8(sqlite3_errmsg(db)));
}
