#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

class Connection;
class Statement;

// A row as the data file stores it: each field's value as text, in column order, with
// kNull for a null. Two rows are equal when every stored value is.
using StoredRow = QStringList;
inline const QString kNull = QStringLiteral("\\N");

// The rows of a statement's result, in the order it gives them; the second form steps a
// statement already prepared and bound.
QList<StoredRow> storedRows(const Connection& connection, const QString& sql);
QList<StoredRow> storedRows(Statement& statement);

// Every table of the data file at `path`, read through a connection of its own: the table's
// name and its rows in stored (rowid) order. Throws DataError when the file does not open.
QMap<QString, QList<StoredRow>> readAllTables(const QString& path, const QByteArray& key);
QMap<QString, QList<StoredRow>> readAllTables(const Connection& connection);

// The engine's verdict on the whole file, through a connection of its own: "ok" when sound.
// Throws DataError when the file does not open.
QString integrityCheck(const QString& path, const QByteArray& key);
QString integrityCheck(const Connection& connection);

// A key that SQLCipher takes as the key itself, without deriving one from a passphrase, which
// takes some 40 ms at every opening: for tests that open files thousands of times. The program
// treats it like any other key.
QByteArray rawTestKey();

// The notes' fields, in the order that the records of the driver programs use.
inline const QString kNoteColumns = QStringLiteral("日期, 标题, 分组, 筛选, 内容");
