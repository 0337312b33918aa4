#pragma once

#include <functional>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include "storage/Statement.h"  // statements are made on a connection: users need both

struct sqlite3;

// One open, keyed data file. Every table cursor and statement of a window works through one
// Connection; closing it closes them all (they listen to aboutToClose).
//
// Threads: a connection is used by one thread at a time: the thread that owns its window, or a
// thread working for it while it waits (the engine serialises calls, but the change stamps kept
// here are not guarded).
class Connection : public QObject {
    Q_OBJECT
public:
    Connection();
    ~Connection() override;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Opens the existing data file at `path` with `key`. Throws DataError carrying the engine's
    // message when the file is missing, is not a database, or was encrypted with another key.
    // Refuses a database engine that cannot encrypt, since it would store notes in the clear.
    void open(const QString& path, const QByteArray& key);
    // Creates a new, empty data file at `path` keyed with `key` and opens it. Throws DataError
    // when a file already stands there.
    void create(const QString& path, const QByteArray& key);
    void close();
    bool isOpen() const { return m_db != nullptr; }
    QString path() const { return m_path; }

    // Runs one statement that returns no rows, binding `params` to ?1, ?2, ... in order.
    void execute(const QString& sql, const QVariantList& params = {});
    // Runs `work` as one transaction: everything it writes takes effect, or, when it throws,
    // nothing does and the exception goes on.
    void transaction(const std::function<void()>& work);

    // The first column of each row a query gives, as integers: the keys of the rows it chooses.
    std::vector<qint64> rowids(const QString& sql, const QVariantList& params = {}) const;

    sqlite3* handle() const;

    // Where the file stood at a moment: how many rows this connection had changed, and how
    // often other connections had changed the file.
    struct ChangeStamp {
        quint64 ownChanges = 0;
        qint64 engineChanges = 0;
        qint64 dataVersion = 0;
    };
    ChangeStamp changeStamp() const;
    // The rows of `table` that this connection inserted, updated or deleted since `since`, in
    // ascending order; nothing when that cannot be told, because another connection changed
    // the file or rows changed in a way the engine does not report row by row.
    std::optional<std::vector<qint64>> changedRows(const QString& table,
                                                   const ChangeStamp& since) const;
    // As changedRows(), each row with the count of this connection's changes at its last change
    // (as ownChanges() gave it right after that change).
    std::optional<std::vector<std::pair<qint64, quint64>>> rowChanges(
        const QString& table, const ChangeStamp& since) const;
    // How many rows this connection has inserted, updated or deleted so far.
    quint64 ownChanges() const { return m_ownChanges; }

    // How long a statement waits for another program that holds the file, in milliseconds.
    static constexpr int kBusyTimeoutMs = 3000;

signals:
    void aboutToClose();

private:
    friend class DeferredReader;  // opens a connection like this one on its own thread
    friend class Table;           // hands that to a LongText, which does the same
    void openWith(const QString& path, const QByteArray& key, int flags);

    sqlite3* m_db = nullptr;
    static int busy(void* connection, int attempts);
    static void rowChanged(void* connection, int operation, const char* database, const char* table,
                           qint64 rowid);

    QString m_path;
    QByteArray m_key;
    quint64 m_ownChanges = 0;
    // Per table, the rows changed and the count of m_ownChanges at their last change.
    QHash<QString, std::unordered_map<qint64, quint64>> m_changedRows;
};
