// Reading a table's rows: all at once, again after a reopen, and the deferred field's values.
#include "storage/Table.h"

#include <algorithm>

#include "storage/Connection.h"
#include "storage/DataError.h"
#include "storage/DeferredReader.h"
#include "storage/QuotedIdentifier.h"
#include "storage/StoredValue.h"

// Loads a table into memory in rowid order, leaving out one deferred field whose values a
// DeferredReader supplies by row index. readAll() builds everything anew, while reopenKept() takes
// over an earlier snapshot and rereads just the changed rows. cell() looks for a deferred value in
// the row, then in m_fetched, then in the reader, and last in the database. These sources share
// the row index as key, so a row must keep its index for as long as they are in use.
void Table::readAll() {
    m_kept.reset();
    QStringList names;
    std::vector<FieldType> types;
    {
        // The table's own definition names the fields and their types.
        Statement definition(m_connection,
                             QStringLiteral("SELECT * FROM %1").arg(quotedIdentifier(m_tableName)));
        for (int c = 0; c < definition.columnCount(); ++c) {
            names.append(definition.columnName(c));
            types.push_back(stored::typeFromDeclaration(definition.columnDeclaredType(c)));
        }
    }
    m_fieldNames = names;
    m_fieldTypes = types;
    m_deferred = int(names.indexOf(m_deferredName));
    // Taken before the rows are read, so that a change made during the reading counts as later
    // than the snapshot and is not missed at the next reopen.
    const Connection::ChangeStamp stamp = m_connection.changeStamp();
    Statement select(m_connection, QStringLiteral("SELECT rowid, %1 FROM %2 ORDER BY rowid")
                                       .arg(readColumns(), quotedIdentifier(m_tableName)));
    std::vector<Row> rows;
    while (select.step()) {
        Row row;
        row.rowid = select.columnInt(0);
        readRow(select, row);
        rows.push_back(std::move(row));
    }

    m_stamp = stamp;
    m_fetched.clear();
    m_stale.clear();
    m_collationKeys.clear();
    m_reader.reset();
    // The reader gets the rowids in the order of the rows, which makes its positions equal to row
    // indexes. They are copied out before the rows are moved into m_rows.
    if (m_deferred >= 0 && !rows.empty()) {
        std::vector<qint64> rowids;
        rowids.reserve(rows.size());
        for (const Row& row : rows) rowids.push_back(row.rowid);
        m_reader = std::make_unique<DeferredReader>(m_connection, m_tableName, m_deferredName,
                                                    std::move(rowids));
    }
    m_rows = std::move(rows);
}

// Leaves out the deferred field and keeps the others in field order; readRow() depends on both.
QString Table::readColumns() const {
    QStringList columns;
    for (int c = 0; c < m_fieldNames.size(); ++c)
        if (c != m_deferred) columns.append(quotedIdentifier(m_fieldNames[c]));
    return columns.join(QLatin1Char(','));
}

// Expects rowid in column 0 and the columns of readColumns() after it. With fields a, b, c and b
// deferred, a comes from column 1, b becomes a null value without using up a column, and c comes
// from column 2.
void Table::readRow(const Statement& statement, Row& row) const {
    row.values.resize(m_fieldNames.size());
    for (int c = 0, column = 1; c < m_fieldNames.size(); ++c)
        row.values[size_t(c)] = c == m_deferred ? QVariant() : statement.columnRaw(column++);
    row.ownDeferred = false;
    row.deleted = false;
}

bool Table::reopenKept() {
    if (!m_kept) return false;
    // The snapshot is used up whether or not the reopen succeeds; after false the rows have to
    // come from readAll().
    Kept kept = std::move(*m_kept);
    m_kept.reset();
    // Rows changed through this connection since the snapshot are read again; anything else
    // (another program's change, too many changed rows) means reading the whole table.
    const auto changed = m_connection.changedRows(m_tableName, kept.stamp);
    // The limit grows with the table: 1000 kept rows allow 314 changed ones (250 + 64), an empty
    // snapshot still 64.
    if (!changed || changed->size() > kept.rows.size() / 4 + 64) return false;
    const Connection::ChangeStamp stamp = m_connection.changeStamp();
    m_collationKeys = std::move(kept.collationKeys);  // readAll() drops them if this fails
    Statement one(m_connection, QStringLiteral("SELECT rowid, %1 FROM %2 WHERE rowid=?")
                                    .arg(readColumns(), quotedIdentifier(m_tableName)));
    for (const qint64 rowid : *changed) {
        // A statement that has been stepped must be reset before SQLite accepts a new binding.
        one.reset();
        one.bind(1, rowid);
        const bool exists = one.step();
        // The binary search relies on the kept rows being in ascending rowid order.
        const auto at = std::lower_bound(kept.rows.begin(), kept.rows.end(), rowid,
                                         [](const Row& row, qint64 id) { return row.rowid < id; });
        const int index = int(at - kept.rows.begin());
        // A row gone from the database is marked deleted instead of erased, since erasing it would
        // shift the index of the rows after it.
        if (at != kept.rows.end() && at->rowid == rowid) {
            forgetCollationKeys(index);
            if (exists)
                readRow(one, *at);
            else
                at->deleted = true;
        } else if (exists) {
            // Rows stay in rowid order and keep their places, which the reader counts by.
            if (at != kept.rows.end()) return false;
            Row row;
            row.rowid = rowid;
            readRow(one, row);
            kept.rows.push_back(std::move(row));
        }
        kept.fetched.erase(index);
        // The reader may still hold the value from before the change; the stale mark makes cell()
        // pass over it.
        kept.stale.insert(index);
    }
    m_rows = std::move(kept.rows);
    m_reader = std::move(kept.reader);
    m_fetched = std::move(kept.fetched);
    m_stale = std::move(kept.stale);
    m_stamp = stamp;
    return true;
}

const QVariant& Table::cell(int rowIndex, int field) const {
    const Row& row = m_rows[size_t(rowIndex)];
    if (field != m_deferred || row.ownDeferred) return row.values[size_t(field)];
    // Must come before the reader: once a stale row has been read again its mark is gone, and the
    // reader could still offer the old value.
    if (!m_fetched.empty())
        if (const auto found = m_fetched.find(rowIndex); found != m_fetched.end())
            return found->second;
    if (m_reader && m_reader->has(size_t(rowIndex)) &&
        (m_stale.empty() || !m_stale.count(rowIndex)))
        return m_reader->value(size_t(rowIndex));
    QVariant value;
    try {
        Statement one(m_connection,
                      QStringLiteral("SELECT %1 FROM %2 WHERE rowid=?")
                          .arg(quotedIdentifier(m_deferredName), quotedIdentifier(m_tableName)));
        one.bind(1, row.rowid);
        if (one.step()) value = one.columnRaw(0);
    } catch (const DataError&) {
        // Shown as empty; the next access tries again.
        static const QVariant kNone;
        // The caller gets a reference, so the null value has to outlive this call.
        return kNone;
    }
    m_stale.erase(rowIndex);
    // A rowid no longer in the table is remembered too, as a null value.
    return m_fetched.emplace(rowIndex, value).first->second;
}

bool Table::deferredPending() const {
    return m_reader && !m_reader->finished();
}

std::pair<qint64, qint64> Table::deferredRead() const {
    if (!m_reader) return {0, 0};
    return {qint64(m_reader->readCount()), qint64(m_reader->size())};
}

// Blocks until the reader is done; an empty progress function is allowed.
void Table::waitForDeferred(const std::function<void(qint64 read, qint64 total)>& progress) const {
    if (!m_reader) return;
    m_reader->waitForAll([&](size_t read, size_t total) {
        if (progress) progress(qint64(read), qint64(total));
    });
}

// Prepares for a filter or sort that looks at the deferred field throughout the table. Fewer than
// 64 stale rows are not worth a full pass: cell() then reads them one at a time.
void Table::readAllDeferred() {
    if (m_deferred < 0) return;
    const bool complete = !m_reader || m_reader->waitForAll();
    const size_t read = m_reader ? m_reader->readCount() : 0;
    if (complete && m_stale.size() < 64 &&
        read == std::min(m_rows.size(), m_reader ? m_reader->size() : 0))
        return;
    // Values the reader missed or that changed since: read them here, in one pass.
    Statement all(m_connection,
                  QStringLiteral("SELECT rowid, %1 FROM %2 ORDER BY rowid")
                      .arg(quotedIdentifier(m_deferredName), quotedIdentifier(m_tableName)));
    // Walks statement and rows side by side, both ascending by rowid. With rows 3, 5, 9 and
    // statement rowids 3, 4, 9, the 4 moves next on to row 5, which does not match, and the 9
    // skips 5 and matches row 9.
    size_t next = 0;
    while (all.step() && next < m_rows.size()) {
        const qint64 rowid = all.columnInt(0);
        while (next < m_rows.size() && m_rows[next].rowid < rowid) ++next;
        if (next < m_rows.size() && m_rows[next].rowid == rowid) {
            const bool missing = !m_reader || !m_reader->has(next) || m_stale.count(int(next));
            // A value held by the row itself or already fetched takes precedence and is not
            // replaced.
            if (missing && !m_rows[next].ownDeferred && !m_fetched.count(int(next)))
                m_fetched.emplace(int(next), all.columnRaw(1));
            ++next;
        }
    }
    // Each stale row met in the pass now has its value in m_fetched or in the row itself, and
    // cell() looks in both before the reader.
    m_stale.clear();
}

// Names in the sort are parsed afresh, while the compiled filter already carries field indexes.
// One use of the deferred field in either is enough.
bool Table::needsDeferred(const std::vector<CompiledCondition>& filter, const QString& sort) const {
    if (m_deferred < 0) return false;
    for (const CompiledCondition& c : filter)
        if (std::find(c.fields.begin(), c.fields.end(), m_deferred) != c.fields.end()) return true;
    for (const SortKey& key : parseSortOrder(sort))
        if (fieldIndex(key.field) == m_deferred) return true;
    return false;
}
