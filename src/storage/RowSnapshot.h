#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <QCollatorSortKey>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "platform/Progress.h"
#include "storage/Connection.h"
#include "storage/StoredValue.h"

class DeferredReader;

// A table's fields, as its definition names and types them.
struct TableFields {
    QString table;
    QStringList names;
    std::vector<FieldType> types;
    int deferred = -1;  // the field whose values are read after the rows; -1 for none

    // The fields of `table`; `deferredName` names the field read after the rows (none when the
    // table lacks it).
    static TableFields read(const Connection& connection, const QString& table,
                            const QString& deferredName);
    int indexOf(const QString& name) const { return int(names.indexOf(name)); }
    // As indexOf(), but throws "Field '%s' not found" for a name the table lacks.
    int require(const QString& name) const;
};

// The rows of one table as a cursor holds them: every row as read at one moment, in stored
// (rowid) order, followed by the rows posted through the cursor since. Beside the rows it owns
// what is made from them: the deferred field's values (read by a background reader, or one by
// one when asked for before it reached them), which of those changed since, the collation keys
// made for sorting, and the change stamp of the moment the rows were read.
//
// A row keeps its index for the snapshot's life: a deleted row stays, marked.
//
// Threads: the snapshot belongs to its cursor and changes on the cursor's thread (or one working
// for it). Another thread may read rows and make collation keys (a sort beside the window)
// while the owner only reads; cell() of the deferred field may read the file and remember the
// value, so several threads call it at once only when everyValueAtHand(). The reader of the
// deferred values runs on threads of its own and shares only what DeferredReader says.
class RowSnapshot {
public:
    struct Row {
        qint64 rowid = 0;
        std::vector<QVariant> values;  // the deferred field's slot is used once ownDeferred
        bool deleted = false;
        bool ownDeferred = false;  // the deferred value was written here (posted rows)
    };

    // Reads every row of the table but the deferred field, whose values a reader of their own
    // starts reading now.
    RowSnapshot(const Connection& connection, TableFields fields);
    ~RowSnapshot();  // stops the reader
    RowSnapshot(const RowSnapshot&) = delete;
    RowSnapshot& operator=(const RowSnapshot&) = delete;

    // Brings the snapshot up to date by reading again the rows changed through its connection
    // since it was made or last brought up to date. False when that cannot be told (another
    // program changed the file, too many rows changed); the snapshot is then of no further use.
    bool refresh();
    // Whether the rows are the file's: nothing changed them since they were read or brought up
    // to date but what was posted through the cursor (which the rows hold as posted).
    bool current() const;

    const TableFields& fields() const { return m_fields; }
    int size() const { return int(m_rows.size()); }
    const Row& row(int index) const { return m_rows[size_t(index)]; }
    // The index of the live row with key `rowid`; -1 when none is kept.
    int indexOf(qint64 rowid) const;

    // A stored value. A deferred value the reader has not reached yet is read at once (and
    // shows as null when that fails; the next call tries again).
    const QVariant& cell(int rowIndex, int field) const;
    // A stored value when cell() gives it without reading the file; nothing otherwise.
    std::optional<QVariant> atHand(int rowIndex, int field) const;
    // Keeps `text`, read or decoded elsewhere, as the row's value of text field `field`, which
    // it must equal: cell() gives it from now on without reading or decoding anything.
    void keepText(int rowIndex, int field, const QString& text);
    // Makes every deferred value available at once, for a filter or a sort on the field.
    void readAllDeferred();
    // Whether cell() reads every value of the table without reading the file, as it does after
    // readAllDeferred(): only then may several threads call cell() at once.
    bool everyValueAtHand() const;
    // Whether the reader is still reading deferred values; how many it has read, of how many.
    bool deferredPending() const;
    std::pair<qint64, qint64> deferredReadOfTotal() const;
    // Blocks until the reader has read every deferred value, telling `progress` now and then
    // how many it has. May be called from another thread while this one only reads.
    void waitForDeferred(const platform::Progress& progress) const;
    // Has the deferred values still to come read on every core from now on.
    void hurryDeferred() const;
    // Stops the reader for good; the values it has read stay.
    void stopDeferred();
    // The collation key of a text field's value, made when first asked for.
    const QCollatorSortKey& collationKey(int rowIndex, int field) const;
    // Makes the collation keys of a text field's value for the rows `rowIndexes` that lack
    // one, on both cores for many: what a first sort of a long list by the field waits for.
    void makeCollationKeys(int field, const std::vector<int>& rowIndexes) const;

    // A row inserted through the cursor, with the values it was written with; its index.
    int addPosted(qint64 rowid, std::vector<QVariant> values);
    // A row updated through the cursor: the `assigned` fields were written with `values`.
    void updatePosted(int rowIndex, const std::vector<QVariant>& values,
                      const std::vector<bool>& assigned);
    void markDeleted(int rowIndex);
    // Grows whenever a row is added, changed or deleted: a view made from the rows still holds
    // while it stays the same. No two snapshots tell the same one, so that what was made from a
    // snapshot since destroyed never passes for one made from another at the same address.
    quint64 generation() const { return m_generation; }

private:
    // The value cell() gives without reading the file, where it is kept; nullptr otherwise.
    const QVariant* known(int rowIndex, int field) const;
    QString readColumns() const;
    void readRow(const Statement& statement, Row& row) const;
    void forgetCollationKeys(int rowIndex);
    // The live slot of key `rowid`, or where a row of that key would go.
    std::vector<Row>::const_iterator slotOf(qint64 rowid) const;
    // Whether the deferred value of a row is at hand and short enough to read with the row.
    bool shortValueAtHand(int rowIndex) const;

    const Connection& m_connection;
    const TableFields m_fields;
    std::vector<Row> m_rows;
    std::unique_ptr<DeferredReader> m_reader;
    mutable std::unordered_map<int, QVariant> m_fetched;  // deferred values read one by one
    mutable std::unordered_set<int> m_stale;  // rows whose deferred value changed since read
    // Per text field, the collation key of each row, made when first sorted by.
    mutable std::unordered_map<int, std::vector<std::optional<QCollatorSortKey>>> m_collationKeys;
    Connection::ChangeStamp m_stamp;  // when the rows were read
    // The rows posted through the cursor since then, each with the connection's count of
    // changes right after its post: a change of the row after that is another's.
    std::unordered_map<qint64, quint64> m_posted;
    quint64 m_generation;
};
