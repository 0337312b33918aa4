#include "storage/Connection.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include <QFileInfo>

#include <sqlite3.h>

#include "storage/DataError.h"
#include "storage/FileLayer.h"
#include "storage/TextMatch.h"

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

int Connection::busy(void* /*connection*/, int attempts) {
    // The engine's own busy timeout waits in these steps, in milliseconds.
    static constexpr int kSteps[] = {1, 2, 5, 10, 15, 20, 25, 25, 25, 50, 50, 100};
    constexpr int kCount = int(std::size(kSteps));
    const auto step = [&](int attempt) { return kSteps[std::min(attempt, kCount - 1)]; };
    int waited = 0;
    for (int i = 0; i < attempts; ++i) waited += step(i);
    if (waited >= kBusyTimeoutMs) return 0;
    sqlite3_sleep(step(attempts));
    return 1;
}

void Connection::openWith(const QString& path, const QByteArray& key, int flags) {
    close();
    // Every connection of the program reaches its files through the program's own file layer.
    installFileLayer();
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
        sqlite3_busy_handler(db, &Connection::busy, nullptr);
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
    const auto changes = rowChanges(table, since);
    if (!changes) return std::nullopt;
    std::vector<qint64> rows;
    rows.reserve(changes->size());
    for (const auto& [rowid, at] : *changes) rows.push_back(rowid);
    return rows;
}

std::optional<std::vector<std::pair<qint64, quint64>>> Connection::rowChanges(
    const QString& table, const ChangeStamp& since) const {
    const ChangeStamp now = changeStamp();
    // Another connection's commit, or changes the hook did not see row by row (a table
    // emptied at once, for instance): the rows cannot be told.
    if (now.dataVersion != since.dataVersion ||
        quint64(now.engineChanges - since.engineChanges) != now.ownChanges - since.ownChanges)
        return std::nullopt;
    std::vector<std::pair<qint64, quint64>> changes;
    const auto found = m_changedRows.constFind(table);
    if (found != m_changedRows.constEnd())
        for (const auto& [rowid, at] : *found)
            if (at > since.ownChanges) changes.emplace_back(rowid, at);
    std::sort(changes.begin(), changes.end());
    return changes;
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

std::vector<qint64> Connection::rowids(const QString& sql, const QVariantList& params) const {
    Statement statement(*this, sql);
    statement.bindAll(params);
    std::vector<qint64> keys;
    while (statement.step()) keys.push_back(statement.columnInt(0));
    return keys;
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
