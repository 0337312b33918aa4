// Sort strings as the settings row may hold them, any text at all: the parser reads each into
// keys that name a field, writing the keys back and reading them again changes nothing, and
// applying the string to the note list either sorts it or fails with a clear error.

#include <cstdint>
#include <memory>

#include <QStringList>
#include <QTemporaryDir>

#include "FuzzCheck.h"
#include "FuzzData.h"
#include "storage/Connection.h"
#include "storage/DataError.h"
#include "storage/SortOrder.h"
#include "storage/Table.h"

namespace {

QString written(const QList<SortKey>& keys) {
    QStringList parts;
    for (const SortKey& key : keys)
        parts.append(key.field +
                     (key.descending ? QStringLiteral(" DESC") : QStringLiteral(" ASC")));
    return parts.join(QLatin1Char(','));
}

// The note table of a small data file, open as the main window opens it.
Table& notes() {
    static std::unique_ptr<Connection> connection;
    static std::unique_ptr<Table> table;
    if (!table) {
        connection = std::make_unique<Connection>();
        connection->open(fuzzdata::notebook(), fuzzdata::key());
        table = std::make_unique<Table>(*connection, QStringLiteral("备忘录"));
        table->open();
    }
    return *table;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const QList<SortKey> keys = parseSortOrder(text);
    for (const SortKey& key : keys) {
        FUZZ_CHECK(!key.field.isEmpty(), "a key without a field");
        FUZZ_CHECK(!key.field.contains(QLatin1Char(',')), "a field with a comma");
    }
    FUZZ_CHECK(parseSortOrder(written(keys)) == keys, "reading the keys written back differs");

    Table& table = notes();
    try {
        table.setSort(text);
        FUZZ_CHECK(table.recordCount() == fuzzdata::kNotes, "rows lost in sorting");
    } catch (const DataError& error) {
        FUZZ_CHECK(!error.message().isEmpty(), "an error without a message");
    }
    return 0;
}
