/*
 * Wraps one SQLite prepared statement from preparing to finalizing, and raises a DataError when
 * preparing, binding or stepping fails. A caller binds values, calls step() until it returns
 * false, and reads the columns of the row reached between steps; reset() readies the same
 * statement for another round. The statement keeps only the raw handle of its connection, which
 * must stay open for as long as the statement lives.
 */
#include "storage/Statement.h"

#include <sqlite3.h>

#include "storage/Connection.h"
#include "storage/DataError.h"
#include "storage/QuotedIdentifier.h"

[[noreturn]] void throwEngineError(sqlite3* db) {
    // Message and code describe the latest call on the connection, so both are taken before
    // anything else uses it.
    const QString message = QString::fromUtf8(db ? sqlite3_errmsg(db) : "out of memory");
    const int code = db ? sqlite3_extended_errcode(db) : SQLITE_NOMEM;
    // Two states that only another program brings about: say so, beside the engine's words.
    if ((code & 0xFF) == SQLITE_BUSY)
        throw DataError(QStringLiteral("The data file is being written by another program, such "
                                       "as another copy of this one; try again in a moment (%1)")
                            .arg(message));
    // Compared whole, because the low byte alone would match the other read-only errors as well.
    if (code == SQLITE_READONLY_DBMOVED)
        throw DataError(QStringLiteral("The data file was replaced while open, as another copy "
                                       "of this program does when it compacts it; start the "
                                       "program again to go on (%1)")
                            .arg(message));
    throw DataError(message);
}

Statement::Statement(const Connection& connection, const QString& sql) : m_db(connection.handle()) {
    const QByteArray text = sql.toUtf8();
    // A failed prepare leaves m_stmt null, so nothing leaks although the destructor does not run
    // after a throw here.
    if (sqlite3_prepare_v2(m_db, text.constData(), int(text.size()), &m_stmt, nullptr) != SQLITE_OK)
        throwEngineError(m_db);
}

Statement::~Statement() {
    sqlite3_finalize(m_stmt);
}

void Statement::bind(int position, const QVariant& value) {
    int rc = SQLITE_OK;
    // Null is settled first, since the switch below would bind it as text.
    if (value.isNull()) {
        rc = sqlite3_bind_null(m_stmt, position);
    } else {
        switch (value.typeId()) {
            case QMetaType::Bool:
            case QMetaType::Int:
            case QMetaType::UInt:
            case QMetaType::LongLong:
            case QMetaType::ULongLong:
                rc = sqlite3_bind_int64(m_stmt, position, value.toLongLong());
                break;
            case QMetaType::Double:
                rc = sqlite3_bind_double(m_stmt, position, value.toDouble());
                break;
            case QMetaType::QByteArray: {
                const QByteArray bytes = value.toByteArray();
                // SQLITE_TRANSIENT makes the engine take its own copy; `bytes` is gone before the
                // statement is stepped.
                rc = sqlite3_bind_blob64(m_stmt, position, bytes.constData(), bytes.size(),
                                         SQLITE_TRANSIENT);
                break;
            }
            // Types not named above, dates included, are bound as the text QVariant makes of them.
            default: {
                const QByteArray text = value.toString().toUtf8();
                rc = sqlite3_bind_text64(m_stmt, position, text.constData(), text.size(),
                                         SQLITE_TRANSIENT, SQLITE_UTF8);
            }
        }
    }
    if (rc != SQLITE_OK) throwEngineError(m_db);
}

void Statement::bindText(int position, const QByteArray& utf8) {
    if (sqlite3_bind_text64(m_stmt, position, utf8.constData(), utf8.size(), SQLITE_TRANSIENT,
                            SQLITE_UTF8) != SQLITE_OK)
        throwEngineError(m_db);
}

void Statement::bindAll(const QVariantList& values) {
    // SQLite counts parameters from 1, the list from 0.
    for (int i = 0; i < values.size(); ++i) bind(i + 1, values[i]);
}

bool Statement::step() {
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    // The statement's error code is reported by the connection once the statement is reset.
    sqlite3_reset(m_stmt);
    throwEngineError(m_db);
}

void Statement::reset() {
    // Resetting alone would keep the old values bound. After the clearing, a parameter that is not
    // bound again counts as NULL.
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
}

int Statement::columnCount() const {
    return sqlite3_column_count(m_stmt);
}

QString Statement::columnName(int index) const {
    return QString::fromUtf8(sqlite3_column_name(m_stmt, index));
}

QString Statement::columnDeclaredType(int index) const {
    // A column that is an expression has no declared type; the engine then gives a null pointer,
    // which becomes an empty string.
    return QString::fromUtf8(sqlite3_column_decltype(m_stmt, index));
}

QVariant Statement::column(int index) const {
    // The type is asked before the value is fetched, because a converting fetch may change what
    // SQLite reports as the type.
    switch (sqlite3_column_type(m_stmt, index)) {
        case SQLITE_INTEGER:
            return QVariant(qint64(sqlite3_column_int64(m_stmt, index)));
        case SQLITE_FLOAT:
            return QVariant(sqlite3_column_double(m_stmt, index));
        case SQLITE_BLOB:
            return QVariant(QByteArray(static_cast<const char*>(sqlite3_column_blob(m_stmt, index)),
                                       sqlite3_column_bytes(m_stmt, index)));
        case SQLITE_NULL:
            return QVariant();
        default:
            return QVariant(columnText(index));
    }
}

QVariant Statement::columnRaw(int index) const {
    if (sqlite3_column_type(m_stmt, index) != SQLITE_TEXT) return column(index);
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, index));
    return QVariant(QByteArray(text, sqlite3_column_bytes(m_stmt, index)));
}

qint64 Statement::columnInt(int index) const {
    return sqlite3_column_int64(m_stmt, index);
}

QString Statement::columnText(int index) const {
    // The text is fetched before its length: the fetch may convert the value to UTF-8, and the
    // byte count is that of the converted form. NULL gives an empty string.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, index));
    return QString::fromUtf8(text, sqlite3_column_bytes(m_stmt, index));
}

QString insertSql(const QString& table, const QStringList& fields) {
    // An empty column list is not valid SQL in SQLite, so this case has a form of its own.
    if (fields.isEmpty())
        return QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(quotedIdentifier(table));
    QStringList columns;
    for (const QString& field : fields) columns.append(quotedIdentifier(field));
    const QStringList marks(fields.size(), QStringLiteral("?"));
    // One arg() call fills all the places in a single pass, so a name that itself contains "%2" is
    // not filled in again. Two fields give two quoted names and "?,?".
    return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
        .arg(quotedIdentifier(table), columns.join(QLatin1Char(',')), marks.join(QLatin1Char(',')));
}
