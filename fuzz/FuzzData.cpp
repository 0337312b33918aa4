/*
 * Builds encrypted notebooks for the fuzz targets, all in one temporary folder. The first call of
 * notebook() or versions() creates a file from the first-run rows, fills it through a Connection
 * and keeps the result in a static, so later inputs pay nothing for it. notebook() hands out a
 * path to a shared file, while versions() hands out bytes held in memory.
 */
#include "FuzzData.h"

#include <QFile>
#include <QRect>
#include <QTemporaryDir>

#include "app/FirstRun.h"
#include "storage/Compaction.h"
#include "storage/Connection.h"
#include "storage/DataFile.h"

namespace fuzzdata {

namespace {

// Made at first use and removed with its files when the process exits normally.
QTemporaryDir& folder() {
    static QTemporaryDir dir;
    return dir;
}

QByteArray bytesOf(const QString& path) {
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// Everything follows from i, so each run inserts the same notes. Days stay within 1 to 28; every
// fifth title is NULL. When i is a multiple of 7 the body is repeated 300 times: for i = 7 that is
// 3000 characters, more than a page of 1024 bytes holds.
void addNotes(Connection& connection, int first, int count) {
    connection.execute(QStringLiteral("BEGIN"));
    for (int i = first; i < first + count; ++i)
        connection.execute(
            QStringLiteral("INSERT INTO 备忘录 (日期, 标题, 分组, 筛选, 内容) VALUES (?,?,?,?,?)"),
            {QStringLiteral("2024-05-%1T00:00:00").arg(1 + i % 28, 2, 10, QLatin1Char('0')),
             i % 5 == 0 ? QVariant() : QVariant(QStringLiteral("笔记%1 Note").arg(i)), i % 3, i % 2,
             QStringLiteral("内容 body %1 ").arg(i).repeated(i % 7 == 0 ? 300 : 1 + i % 4)});
    connection.execute(QStringLiteral("COMMIT"));
}

}  // namespace

QByteArray key() {
    return QByteArrayLiteral("x'8A1F5C3D2E4B6A7980C1D2E3F405162738495A6B7C8D9EAFB0C1D2E3F4051627'");
}

QString notebook() {
    static const QString path = [] {
        const QString file = folder().filePath(QStringLiteral("notebook.dat"));
        createDataFile(file, key(), firstRunRows(QRect(0, 0, 1024, 768)));
        Connection connection;
        connection.open(file, key());
        addNotes(connection, 0, kNotes);
        return file;
    }();
    return path;
}

const QList<QByteArray>& versions() {
    static const QList<QByteArray> all = [] {
        QList<QByteArray> result;
        const QString file = folder().filePath(QStringLiteral("versions.dat"));
        createDataFile(file, key(), firstRunRows(QRect(0, 0, 1024, 768)));
        result.append(bytesOf(file));
        {
            // The block closes the connection before the file is compacted.
            Connection connection;
            connection.open(file, key());
            addNotes(connection, 0, 30);
            result.append(bytesOf(file));
            connection.execute(
                QStringLiteral("UPDATE 备忘录 SET 内容=内容||内容, 筛选=1 "
                               "WHERE rowid % 4 = 1"));
            // Rowid 17 meets both conditions (17 % 4 = 1, 17 % 5 = 2): its body is doubled, then
            // the row goes.
            connection.execute(QStringLiteral("DELETE FROM 备忘录 WHERE rowid % 5 = 2"));
            result.append(bytesOf(file));
            connection.execute(
                QStringLiteral("INSERT INTO 分组 (fz, 分组) VALUES (2,'工作'),"
                               "(3,'生活')"));
            connection.execute(
                QStringLiteral("UPDATE 初始化 SET Name='黑体', Size=14, "
                               "索引='标题 DESC', 指针=7"));
            // Starts at 30 to continue the numbering of the first batch.
            addNotes(connection, 30, 20);
            result.append(bytesOf(file));
        }
        compactDataFile(file, folder().filePath(QStringLiteral("versions.da_")), key());
        result.append(bytesOf(file));
        return result;
    }();
    return all;
}

QString scratchPath() {
    return folder().filePath(QStringLiteral("scratch.dat"));
}

}  // namespace fuzzdata
