/*
 * Reads query results into rows of text, so that tests can compare stored data by value. The
 * functions that take a path open a connection that lasts for the call and pass it to their
 * namesakes, whose queries all go through storedRows.
 */
#include "StoredRows.h"

#include "storage/Connection.h"

QList<StoredRow> storedRows(const Connection& connection, const QString& sql) {
    Statement statement(connection, sql);
    return storedRows(statement);
}

QList<StoredRow> storedRows(Statement& statement) {
    QList<StoredRow> rows;
    while (statement.step()) {
        StoredRow row;
        for (int c = 0; c < statement.columnCount(); ++c) {
            const QVariant value = statement.column(c);
            // A null needs its own mark, because toString would turn it into an empty text and
            // make it equal to a stored empty string.
            row.append(value.isNull() ? kNull : value.toString());
        }
        rows.append(row);
    }
    return rows;
}

QMap<QString, QList<StoredRow>> readAllTables(const QString& path, const QByteArray& key) {
    Connection connection;
    connection.open(path, key);
    return readAllTables(connection);
}

QMap<QString, QList<StoredRow>> readAllTables(const Connection& connection) {
    QMap<QString, QList<StoredRow>> tables;
    // A double quote inside a table name is doubled, as an SQL identifier requires: a"b is queried
    // as "a""b".
    for (const StoredRow& name : storedRows(
             connection,
             QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' ORDER BY name")))
        tables.insert(name[0],
                      storedRows(connection, QStringLiteral("SELECT * FROM \"%1\" ORDER BY rowid")
                                                 .arg(QString(name[0]).replace(
                                                     QLatin1Char('"'), QLatin1String("\"\"")))));
    return tables;
}

QString integrityCheck(const QString& path, const QByteArray& key) {
    Connection connection;
    connection.open(path, key);
    return integrityCheck(connection);
}

QString integrityCheck(const Connection& connection) {
    QStringList verdict;
    // SQLite gives one row for each problem, or the single row "ok", so the joined text equals
    // "ok" only for a sound file.
    for (const StoredRow& row : storedRows(connection, QStringLiteral("PRAGMA integrity_check")))
        verdict.append(row.join(QLatin1Char(' ')));
    return verdict.join(QLatin1Char('\n'));
}

QByteArray rawTestKey() {
    return QByteArrayLiteral("x'2DD29CA851E7B56E4697B0E1F08507293D761A05CE4D1B628663F411A8086D99'");
}
