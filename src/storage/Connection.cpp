#include "storage/Connection.h"

#include <algorithm>
#include <cstring>

#include <QFileInfo>

#include <sqlite3.h>

#include "storage/DataError.h"
#include "storage/TextMatch.h"

[[noreturn]] void throwEngineError(sqlite3* db) {
    const QString message = QString::fromUtf8(db ? sqlite3_errmsg(db) : "out of memory");
    const int code = db ? sqlite3_extended_errcode(db) : SQLITE_NOMEM;
    // Two states that only another program brings about: say so, beside the engine's words.
    if ((code & 0xFF) == SQLITE_BUSY)
        throw DataError(QStringLiteral("The data file is being written by another program, such "
                                       "as another copy of this one; try again in a moment (%1)")
                            .arg(message));
    if (code == SQLITE_READONLY_DBMOVED)
        throw DataError(QStringLiteral("The data file was replaced while open, as another copy "
                                       "of this program does when it compacts it; start the "
                                       "program again to go on (%1)")
                            .arg(message));
    throw DataError(message);
}

Connection::Connection() = default;

Connection::~Connection() {
    close();
}

void Connection::open(const QString& path, const QByteArray& key) {
    // Never create here: a missing file is an error; first-run creation is its own step.
    if (!QFileInfo(path).isFile())
        throw DataError(QStringLiteral("Could not find file '%1'").arg(path));
    // May create: the file is known to exist, and a database attached to this connection (a
    // compacted copy) may need to be made.
    openWith(path, key, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
}

void Connection::create(const QString& path, const QByteArray& key) {
    if (QFileInfo::exists(path))
        throw DataError(QStringLiteral("File '%1' already exists").arg(path));
    openWith(path, key, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
}

void Connection::openWith(const QString& path, const QByteArray& key, int flags) {
    close();
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        const QString message = QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        sqlite3_close(db);
        throw DataError(message);
    }
    try {
        // The key is bound as bytes, so no character of it is ever read as SQL.
        if (sqlite3_key(db, key.constData(), int(key.size())) != SQLITE_OK) throwEngineError(db);
        // From the first read on: another copy of the program may be writing the file.
        sqlite3_busy_timeout(db, kBusyTimeoutMs);
        m_db = db;
        Statement cipher(*this, QStringLiteral("PRAGMA cipher_version"));
        if (!cipher.step() || cipher.columnText(0).isEmpty())
            throw DataError(QStringLiteral(
                "The database engine cannot encrypt; refusing to open the data file"));
        // A wrong key or a damaged file only shows at the first real read.
        Statement schema(*this, QStringLiteral("SELECT count(*) FROM sqlite_master"));
        schema.step();
        // A rollback journal, deleted to commit, keeps the data file whole by itself at every
        // commit; EXTRA also syncs the folder after the journal is deleted, so that a power cut
        // just after a commit cannot bring the journal back and undo the commit.
        execute(QStringLiteral("PRAGMA journal_mode=DELETE"));
        execute(QStringLiteral("PRAGMA synchronous=EXTRA"));
        // Decrypted pages stay at hand: searching a group again decrypts no page twice.
        execute(QStringLiteral("PRAGMA cache_size=-32768"));
        registerTextMatch(db);
        sqlite3_update_hook(db, &Connection::rowChanged, this);
    } catch (...) {
        m_db = nullptr;
        sqlite3_close(db);
        throw;
    }
    m_path = path;
    m_key = key;
}

void Connection::close() {
    if (!m_db) return;
    emit aboutToClose();
    sqlite3_close(m_db);
    m_db = nullptr;
    m_ownChanges = 0;
    m_changedRows.clear();
    m_path.clear();
    m_key.clear();
}

void Connection::rowChanged(void* connection, int, const char* database, const char* table,
                            qint64 rowid) {
    auto* self = static_cast<Connection*>(connection);
    ++self->m_ownChanges;
    if (std::strcmp(database, "main") == 0)
        self->m_changedRows[QString::fromUtf8(table)][rowid] = self->m_ownChanges;
}

Connection::ChangeStamp Connection::changeStamp() const {
    Statement version(*this, QStringLiteral("PRAGMA data_version"));
    version.step();
    return {m_ownChanges, sqlite3_total_changes(handle()), version.columnInt(0)};
}

std::optional<std::vector<qint64>> Connection::changedRows(const QString& table,
                                                           const ChangeStamp& since) const {
    const ChangeStamp now = changeStamp();
    // Another connection's commit, or changes the hook did not see row by row (a table
    // emptied at once, for instance): the rows cannot be told.
    if (now.dataVersion != since.dataVersion ||
        quint64(now.engineChanges - since.engineChanges) != now.ownChanges - since.ownChanges)
        return std::nullopt;
    std::vector<qint64> rows;
    const auto found = m_changedRows.constFind(table);
    if (found != m_changedRows.constEnd())
        for (const auto& [rowid, at] : *found)
            if (at > since.ownChanges) rows.push_back(rowid);
    std::sort(rows.begin(), rows.end());
    return rows;
}

sqlite3* Connection::handle() const {
    if (!m_db) throw DataError(QStringLiteral("Connection is closed"));
    return m_db;
}

void Connection::execute(const QString& sql, const QVariantList& params) {
    Statement statement(*this, sql);
    statement.bindAll(params);
    while (statement.step()) {
    }
}

void Connection::transaction(const std::function<void()>& work) {
    execute(QStringLiteral("BEGIN"));
    try {
        work();
        execute(QStringLiteral("COMMIT"));
    } catch (...) {
        try {
            execute(QStringLiteral("ROLLBACK"));
        } catch (const DataError&) {  // the engine has rolled back already
        }
        throw;
    }
}

Statement::Statement(const Connection& connection, const QString& sql) : m_db(connection.handle()) {
    const QByteArray text = sql.toUtf8();
    if (sqlite3_prepare_v2(m_db, text.constData(), int(text.size()), &m_stmt, nullptr) != SQLITE_OK)
        throwEngineError(m_db);
}

Statement::~Statement() {
    sqlite3_finalize(m_stmt);
}

void Statement::bind(int position, const QVariant& value) {
    int rc = SQLITE_OK;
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
                rc = sqlite3_bind_blob64(m_stmt, position, bytes.constData(), bytes.size(),
                                         SQLITE_TRANSIENT);
                break;
            }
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
    return QString::fromUtf8(sqlite3_column_decltype(m_stmt, index));
}

QVariant Statement::column(int index) const {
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
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, index));
    return QString::fromUtf8(text, sqlite3_column_bytes(m_stmt, index));
}
