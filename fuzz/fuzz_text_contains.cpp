// The contains rule on arbitrary bytes, invalid UTF-8 and NUL bytes included, held against its
// plainest reading; and the SQL function that the marking statements use, held against the
// rule. Input: one byte giving the needle's length, the needle, then the text.

#include <algorithm>
#include <cstdint>
#include <string_view>

#include <sqlite3.h>

#include "FuzzCheck.h"
#include "storage/TextMatch.h"

namespace {

// The needle occurs at some position of the text, byte by byte, A-Z standing for a-z.
bool plainlyContains(std::string_view text, std::string_view needle) {
    const auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    for (size_t at = 0; at + needle.size() <= text.size(); ++at)
        if (std::equal(needle.begin(), needle.end(), text.begin() + at,
                       [&](char a, char b) { return fold(a) == fold(b); }))
            return true;
    return false;
}

sqlite3_stmt* containsStatement() {
    static sqlite3_stmt* statement = [] {
        sqlite3* db = nullptr;
        sqlite3_open(":memory:", &db);
        registerTextMatch(db);
        sqlite3_stmt* prepared = nullptr;
        sqlite3_prepare_v2(db, "SELECT contains(?1, ?2)", -1, &prepared, nullptr);
        return prepared;
    }();
    return statement;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const size_t needleLength = std::min<size_t>(data[0], size - 1);
    const std::string_view needle(reinterpret_cast<const char*>(data) + 1, needleLength);
    const std::string_view text(reinterpret_cast<const char*>(data) + 1 + needleLength,
                                size - 1 - needleLength);

    const bool found = textContains(text, needle);
    FUZZ_CHECK(found == plainlyContains(text, needle), "the rule says %d", int(found));

    sqlite3_stmt* statement = containsStatement();
    sqlite3_bind_text(statement, 1, text.data(), int(text.size()), SQLITE_STATIC);
    sqlite3_bind_text(statement, 2, needle.data(), int(needle.size()), SQLITE_STATIC);
    FUZZ_CHECK(sqlite3_step(statement) == SQLITE_ROW, "the statement did not run");
    FUZZ_CHECK(sqlite3_column_int(statement, 0) == int(found), "SQL and the rule differ");
    sqlite3_reset(statement);
    return 0;
}
