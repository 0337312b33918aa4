#include "data/TextMatch.h"

#include <QString>

#include <sqlite3.h>

#include "data/DataError.h"

bool textContains(QStringView haystack, QStringView needle) {
    return haystack.contains(needle, Qt::CaseInsensitive);
}

namespace {

QString argumentText(sqlite3_value* value) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
    return QString::fromUtf8(text, sqlite3_value_bytes(value));
}

void containsFunction(sqlite3_context* context, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        sqlite3_result_int(context, 0);
        return;
    }
    sqlite3_result_int(context, textContains(argumentText(argv[0]), argumentText(argv[1])) ? 1 : 0);
}

}  // namespace

void registerTextMatch(sqlite3* db) {
    if (sqlite3_create_function(db, "contains", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                containsFunction, nullptr, nullptr) != SQLITE_OK)
        throw DataError(QString::fromUtf8(sqlite3_errmsg(db)));
}
