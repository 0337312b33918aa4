#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

struct sqlite3;
struct sqlite3_stmt;
class Connection;

// A prepared statement on an open connection. Values come and go as QVariant: null, integer,
// real, text or bytes.
class Statement {
public:
    Statement(const Connection& connection, const QString& sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    void bind(int position, const QVariant& value);  // position counts from 1; bytes as a blob
    void bindText(int position, const QByteArray& utf8);
    void bindAll(const QVariantList& values);
    // Advances to the next row; false when the statement is done. Throws DataError on failure.
    bool step();
    void reset();

    int columnCount() const;
    QString columnName(int index) const;
    QString columnDeclaredType(int index) const;  // as written in the table's definition
    QVariant column(int index) const;
    // As column(), but text comes as its UTF-8 bytes, without converting it.
    QVariant columnRaw(int index) const;
    qint64 columnInt(int index) const;
    QString columnText(int index) const;

private:
    sqlite3* m_db;
    sqlite3_stmt* m_stmt = nullptr;
};

// Raises DataError with the engine's current message for `db`.
[[noreturn]] void throwEngineError(sqlite3* db);

// The text of an INSERT into `table` of the `fields` named, values bound to one "?" each in
// their order; with no field, a row of the fields' defaults. Names are quoted, never trusted.
QString insertSql(const QString& table, const QStringList& fields);
