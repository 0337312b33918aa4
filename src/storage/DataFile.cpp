#include "storage/DataFile.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include "storage/Connection.h"
#include "storage/DataError.h"
#include "storage/Statement.h"

namespace {

// The long body column comes last: reading the columns before it then never touches the
// body's overflow pages.
const char* const kSchema[] = {
    R"(CREATE TABLE "用户表" ("用户" TEXT, "密码" TEXT))",
    R"(CREATE TABLE "初始化" ("Left" INTEGER, "Top" INTEGER, "W" INTEGER, "H" INTEGER,
        "day" INTEGER, "自动换行" BOOLEAN, "最前面" BOOLEAN, "Charset" INTEGER, "Color" INTEGER,
        "Height" INTEGER, "Name" TEXT, "Size" INTEGER, "Pitch" TEXT, "fsBold" TEXT,
        "fsItalic" TEXT, "fsUnderline" TEXT, "fsStrikeout" TEXT, "索引" TEXT, "指针" INTEGER,
        "分组" INTEGER, "搜索字段" TEXT, "搜索内容" TEXT))",
    R"(CREATE TABLE "备忘录" ("日期" DATETIME, "标题" TEXT, "分组" INTEGER, "筛选" BOOLEAN,
        "内容" TEXT))",
    R"(CREATE TABLE "分组" ("fz" INTEGER, "分组" TEXT))",
};

// Indexes that give the notes of one group and the notes already marked, for the marking of a
// search, without reading the notes themselves.
const char* const kIndexes[] = {
    R"(CREATE INDEX IF NOT EXISTS "备忘录_分组" ON "备忘录" ("分组"))",
    R"(CREATE INDEX IF NOT EXISTS "备忘录_筛选" ON "备忘录" ("筛选") WHERE "筛选")",
};

void insertSeedRow(Connection& connection, const SeedRow& row) {
    connection.execute(insertSql(row.table, row.values.keys()), row.values.values());
}

}  // namespace

void createDataFile(const QString& path, const QByteArray& key, const QList<SeedRow>& seed) {
    const QString building = path + QStringLiteral("-new");
    QFile::remove(building);  // left by a start that was cut short
    {
        Connection connection;
        connection.create(building, key);
        try {
            connection.transaction([&] {
                for (const char* statement : kSchema)
                    connection.execute(QString::fromUtf8(statement));
                for (const char* statement : kIndexes)
                    connection.execute(QString::fromUtf8(statement));
                for (const SeedRow& row : seed) insertSeedRow(connection, row);
            });
        } catch (...) {
            connection.close();
            QFile::remove(building);
            throw;
        }
    }
    if (!QFile::rename(building, path)) {
        QFile::remove(building);
        throw DataError(QStringLiteral("Could not create the data file '%1'").arg(path));
    }
}

void openDataFile(Connection& connection, const QString& path, const QByteArray& key,
                  const QList<SeedRow>& seed) {
    if (!QFileInfo::exists(path)) createDataFile(path, key, seed);
    connection.open(path, key);
    // A file made before the indexes existed gets them once. They only speed things up, so a
    // file that cannot take them (read-only, or missing the table) still opens.
    for (const char* statement : kIndexes) {
        try {
            connection.execute(QString::fromUtf8(statement));
        } catch (const DataError&) {
        }
    }
}
