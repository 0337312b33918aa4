// Opening a damaged data file as the main window opens it: connect, then open the five table
// cursors and read every value. Any damage must end in a DataError with a message for the error
// box, never in a crash, a hang or a leak.
//
// The file is built from the input: a first byte choosing one of several versions of one
// notebook, then steps of four bytes, each of which flips a byte, puts in a page of another
// version (a page that still authenticates under the key, as a crash or a stale copy could
// leave it), cuts the file short, or zeroes a page. Plain byte damage only ever meets the
// cipher's page check; pages of other versions reach the engine's and the program's readers.

#include <algorithm>
#include <cstdint>

#include <QFile>

#include "FuzzCheck.h"
#include "FuzzData.h"
#include "storage/Connection.h"
#include "storage/DataError.h"
#include "storage/Filter.h"
#include "storage/Table.h"

namespace {

constexpr int kPageSize = 1024;  // SQLCipher's default page

QByteArray buildFile(const uint8_t* data, size_t size) {
    const QList<QByteArray>& versions = fuzzdata::versions();
    if (size == 0) return versions[0];
    QByteArray file = versions[data[0] % versions.size()];
    for (size_t at = 1; at + 4 <= size && !file.isEmpty(); at += 4) {
        const uint8_t kind = data[at] % 4, a = data[at + 1], b = data[at + 2], c = data[at + 3];
        const int pages = int((file.size() + kPageSize - 1) / kPageSize);
        switch (kind) {
            case 0: {  // flip a byte
                const qsizetype offset = qsizetype((a << 8 | b) * file.size() / 65536);
                file[offset] = char(file[offset] ^ (c ? c : 1));
                break;
            }
            case 1: {  // a page of another version
                const QByteArray& other = versions[b % versions.size()];
                const qsizetype offset = qsizetype(a % pages) * kPageSize;
                const QByteArray page = other.mid(offset, kPageSize);
                if (page.size() == kPageSize && offset + kPageSize <= file.size())
                    file.replace(offset, kPageSize, page);
                else
                    file.append(
                        other.mid(qsizetype(file.size() / kPageSize) * kPageSize, kPageSize));
                break;
            }
            case 2:  // cut short, at a page boundary or inside a page
                file.truncate(qsizetype(a % (pages + 1)) * kPageSize + (b & 1 ? c * 4 : 0));
                break;
            default: {  // zero a page
                const qsizetype offset = qsizetype(a % pages) * kPageSize;
                std::fill(file.begin() + offset,
                          file.begin() + std::min<qsizetype>(offset + kPageSize, file.size()),
                          '\0');
                break;
            }
        }
    }
    return file;
}

void readEverything(Table& table) {
    for (table.first(); !table.eof(); table.next())
        for (const QString& field : table.fieldNames()) table.value(field);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes = buildFile(data, size);
    const QString path = fuzzdata::scratchPath();
    QFile::remove(path + QStringLiteral("-journal"));
    {
        QFile file(path);
        FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate), "cannot write");
        file.write(bytes);
    }
    try {
        Connection connection;
        connection.open(path, fuzzdata::key());
        Table users(connection, QStringLiteral("用户表"));
        Table settings(connection, QStringLiteral("初始化"));
        Table notes(connection, QStringLiteral("备忘录"));
        Table groups(connection, QStringLiteral("分组"));
        Table moveTargets(connection, QStringLiteral("分组"));
        moveTargets.setFilter(
            Filter::where(Filter::notEquals(QStringLiteral("分组"), QStringLiteral("全部"))));
        notes.setDeferredField(QStringLiteral("内容"));
        for (Table* table : {&users, &settings, &notes, &groups, &moveTargets}) table->open();
        for (Table* table : {&users, &settings, &notes, &groups, &moveTargets})
            readEverything(*table);
    } catch (const DataError& error) {
        FUZZ_CHECK(!error.message().trimmed().isEmpty(), "an error without a message");
    }
    return 0;
}
