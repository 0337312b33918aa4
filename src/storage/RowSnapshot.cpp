/*
 * Keeps a table's rows in memory in rowid order, with the values of one deferred field supplied
 * later by a DeferredReader. A row's index keeps its meaning: deletion only marks the row and new
 * rows go to the end, because the reader, the fetched values, the stale marks and the collation
 * keys all count by it. refresh() catches up with the file by change stamps, while m_posted notes
 * changes the snapshot already holds, so that current() does not take them for news. The
 * generation grows with these changes, so a view made earlier can be recognised as outdated.
 */
#include "storage/RowSnapshot.h"

#include <algorithm>
#include <atomic>

#include <QCollator>
#include <QLocale>

#include "platform/Background.h"
#include "storage/DataError.h"
#include "storage/DeferredReader.h"
#include "storage/QuotedIdentifier.h"
#include "storage/Statement.h"

TableFields TableFields::read(const Connection& connection, const QString& table,
                              const QString& deferredName) {
    TableFields fields;
    fields.table = table;
    // The table's own definition names the fields and their types.
    Statement definition(connection,
                         QStringLiteral("SELECT * FROM %1").arg(quotedIdentifier(table)));
    // The statement is not stepped: its columns are known without reading a row, so an empty table
    // works too.
    for (int c = 0; c < definition.columnCount(); ++c) {
        fields.names.append(definition.columnName(c));
        fields.types.push_back(stored::typeFromDeclaration(definition.columnDeclaredType(c)));
    }
    // Negative when the table has no field of that name; the code here tests for `deferred < 0` to
    // see that nothing is deferred.
    fields.deferred = int(fields.names.indexOf(deferredName));
    return fields;
}

int TableFields::require(const QString& name) const {
    const int index = indexOf(name);
    if (index < 0) throw DataError(QStringLiteral("Field '%1' not found").arg(name));
    return index;
}

namespace {

// The first generation of each new snapshot: far from every other snapshot's.
quint64 firstGeneration() {
    static std::atomic<quint64> snapshots{0};
    // The first snapshot starts at 4294967296, the second at 8589934592. Each has 2^32 steps
    // before it reaches the next one's range, so a view made for one does not pass for another's,
    // and 0 belongs to none. Relaxed order is enough, as only the number itself has to be unique.
    return (snapshots.fetch_add(1, std::memory_order_relaxed) + 1) << 32;
}

}  // namespace

RowSnapshot::RowSnapshot(const Connection& connection, TableFields fields)
    : m_connection(connection), m_fields(std::move(fields)), m_generation(firstGeneration()) {
    // Taken before the rows are read: a change that comes in between is then newer than the stamp,
    // and refresh() finds it, at worst reading a row twice. A stamp taken afterwards could hide
    // it.
    const Connection::ChangeStamp stamp = m_connection.changeStamp();
    Statement select(m_connection, QStringLiteral("SELECT rowid, %1 FROM %2 ORDER BY rowid")
                                       .arg(readColumns(), quotedIdentifier(m_fields.table)));
    while (select.step()) {
        Row row;
        row.rowid = select.columnInt(0);
        readRow(select, row);
        m_rows.push_back(std::move(row));
    }
    m_stamp = stamp;
    // The reader gets the rowids in slot order, so its n-th value belongs to m_rows[n]. Rows added
    // later are not in its list.
    if (m_fields.deferred >= 0 && !m_rows.empty()) {
        std::vector<qint64> rowids;
        rowids.reserve(m_rows.size());
        for (const Row& row : m_rows) rowids.push_back(row.rowid);
        m_reader = std::make_unique<DeferredReader>(
            m_connection, m_fields.table, m_fields.names[m_fields.deferred], std::move(rowids));
    }
}

// Deleting the reader needs its complete type, which is included here.
RowSnapshot::~RowSnapshot() = default;

// Names the fields in table order without the deferred one; readRow() counts on that order.
QString RowSnapshot::readColumns() const {
    QStringList columns;
    for (int c = 0; c < m_fields.names.size(); ++c)
        if (c != m_fields.deferred) columns.append(quotedIdentifier(m_fields.names[c]));
    return columns.join(QLatin1Char(','));
}

void RowSnapshot::readRow(const Statement& statement, Row& row) const {
    row.values.resize(m_fields.names.size());
    // Column 0 is the rowid, and `column` moves on only for fields that were selected. With fields
    // a, b, c and b deferred, a comes from column 1, c from column 2, and b stays null.
    for (int c = 0, column = 1; c < m_fields.names.size(); ++c)
        row.values[size_t(c)] = c == m_fields.deferred ? QVariant() : statement.columnRaw(column++);
    // The row now holds what the file has, with an empty place for the deferred value, so known()
    // must look elsewhere for it.
    row.ownDeferred = false;
    row.deleted = false;
}

// When this returns false the stamp stays as it was, though some rows may already have been read
// again.
bool RowSnapshot::refresh() {
    // Rows changed through this connection since the snapshot are read again; anything else
    // (another program's change, too many changed rows) means reading the whole table.
    const auto changed = m_connection.changedRows(m_fields.table, m_stamp);
    // With 1000 rows, up to 1000 / 4 + 64 = 314 changed ones are read singly. The 64 lets a short
    // table be refreshed even when all its rows changed.
    if (!changed || changed->size() > m_rows.size() / 4 + 64) return false;
    // Taken before the rows are read again, for the same reason as in the constructor.
    const Connection::ChangeStamp stamp = m_connection.changeStamp();
    // Raised before any row is touched, so that a refresh given up halfway does not leave changed
    // rows under the old generation.
    if (!changed->empty()) ++m_generation;
    Statement one(m_connection, QStringLiteral("SELECT rowid, %1 FROM %2 WHERE rowid=?")
                                    .arg(readColumns(), quotedIdentifier(m_fields.table)));
    // A short deferred value kept before is read again with its row, so that every value stays
    // at hand: a row is mostly changed in its other fields (a mark, a title). A long one is
    // read again when asked for, beside the window.
    std::optional<Statement> withDeferred;
    if (m_fields.deferred >= 0)
        withDeferred.emplace(
            m_connection,
            QStringLiteral("SELECT rowid, %1, %2 FROM %3 WHERE rowid=?")
                .arg(readColumns(), quotedIdentifier(m_fields.names[m_fields.deferred]),
                     quotedIdentifier(m_fields.table)));
    // The rowid is column 0 and the other fields take the columns from 1, so the deferred value
    // comes last: with three fields in all, column 3.
    const int deferredColumn = int(m_fields.names.size());
    for (const qint64 rowid : *changed) {
        const auto at = slotOf(rowid);
        const int index = int(at - m_rows.cbegin());
        const bool kept = at != m_rows.cend() && at->rowid == rowid;
        // Asked before readRow(), which clears ownDeferred and with it the way to a value kept in
        // the row itself.
        const bool again = kept && withDeferred && shortValueAtHand(index);
        Statement& read = again ? *withDeferred : one;
        read.reset();
        read.bind(1, rowid);
        const bool exists = read.step();
        if (kept) {
            // These keys were made from the row's old values.
            forgetCollationKeys(index);
            if (exists)
                readRow(read, m_rows[size_t(index)]);
            else
                m_rows[size_t(index)].deleted = true;
        } else if (exists) {
            // Rows stay in rowid order and keep their places, which the reader counts by.
            if (at != m_rows.cend()) return false;
            Row row;
            row.rowid = rowid;
            readRow(read, row);
            // `index` was the number of rows until now, so for the marks below it is already the
            // new row's index. `at` may not be used after this.
            m_rows.push_back(std::move(row));
        }
        if (!exists) continue;  // a deleted row is never read again
        if (again) {
            m_fetched.insert_or_assign(index, read.columnRaw(deferredColumn));
            m_stale.erase(index);
            continue;
        }
        // Without its fetched copy and with a stale mark, the row gets no value from known(),
        // which would otherwise give out the reader's from before the change. cell() reads it
        // anew.
        m_fetched.erase(index);
        m_stale.insert(index);
    }
    m_stamp = stamp;
    // The new stamp covers the posted changes too, so their notes have served.
    m_posted.clear();
    return true;
}

void RowSnapshot::markDeleted(int rowIndex) {
    m_rows[size_t(rowIndex)].deleted = true;
    ++m_generation;
    // Notes the connection's number for the change, which current() compares with the number
    // reported for this row.
    m_posted[m_rows[size_t(rowIndex)].rowid] = m_connection.ownChanges();
}

std::vector<RowSnapshot::Row>::const_iterator RowSnapshot::slotOf(qint64 rowid) const {
    // The engine hands a deleted row's key to the next new row when it was the highest: the
    // slots of that key are the deleted row's, kept marked, and the new row's posted after it.
    // Only a live slot stands for the key now.
    auto at = std::lower_bound(m_rows.begin(), m_rows.end(), rowid,
                               [](const Row& row, qint64 id) { return row.rowid < id; });
    while (at != m_rows.end() && at->rowid == rowid && at->deleted) ++at;
    // With slots 4, 7 (deleted) and 7, a search for 7 gives the last one. Without a live slot the
    // result is the end or a row with a higher rowid, so callers must compare the rowid as well.
    return at;
}

int RowSnapshot::indexOf(qint64 rowid) const {
    const auto at = slotOf(rowid);
    return at != m_rows.end() && at->rowid == rowid ? int(at - m_rows.begin()) : -1;
}

// False also for a value not read yet: refresh() then leaves it to be read when asked for.
bool RowSnapshot::shortValueAtHand(int rowIndex) const {
    const QVariant* value = known(rowIndex, m_fields.deferred);
    return value && !stored::isLongText(*value);
}

bool RowSnapshot::current() const {
    const auto changes = m_connection.rowChanges(m_fields.table, m_stamp);
    if (!changes) return false;
    // A changed row is already shown here only if it was posted and its number is still the one
    // noted then. With no changes at all the answer is true.
    return std::all_of(changes->begin(), changes->end(), [&](const auto& change) {
        const auto posted = m_posted.find(change.first);
        return posted != m_posted.end() && posted->second == change.second;
    });
}

// Does not read the file. A null pointer means that the value is not at hand, while a pointer to a
// null QVariant is a stored null.
const QVariant* RowSnapshot::known(int rowIndex, int field) const {
    const Row& row = m_rows[size_t(rowIndex)];
    // A posted value comes first, as it is newer than anything the reader or m_fetched may hold
    // for the row.
    if (field != m_fields.deferred || row.ownDeferred) return &row.values[size_t(field)];
    // Asked before the reader, because a value read again after a change is kept here while the
    // reader still has the older one.
    if (!m_fetched.empty())
        if (const auto found = m_fetched.find(rowIndex); found != m_fetched.end())
            return &found->second;
    if (m_reader && m_reader->has(size_t(rowIndex)) &&
        (m_stale.empty() || !m_stale.count(rowIndex)))
        return &m_reader->value(size_t(rowIndex));
    return nullptr;
}

// The reference points into the snapshot's own stores, so it should not be held across a change to
// them. Though const, this fills the caches when the value is not at hand, so two threads may call
// it at once only for values that are.
const QVariant& RowSnapshot::cell(int rowIndex, int field) const {
    if (const QVariant* value = known(rowIndex, field)) return *value;
    const Row& row = m_rows[size_t(rowIndex)];
    QVariant value;
    try {
        Statement one(m_connection, QStringLiteral("SELECT %1 FROM %2 WHERE rowid=?")
                                        .arg(quotedIdentifier(m_fields.names[field]),
                                             quotedIdentifier(m_fields.table)));
        one.bind(1, row.rowid);
        // A row gone from the file leaves a null value, which is kept like one that was read.
        if (one.step()) value = one.columnRaw(0);
    } catch (const DataError&) {
        // Shown as empty; the next access tries again.
        static const QVariant kNone;
        return kNone;
    }
    // Reached only after a read without failure. known() found no entry for this row, so the
    // emplace below does insert the new value.
    m_stale.erase(rowIndex);
    return m_fetched.emplace(rowIndex, value).first->second;
}

std::optional<QVariant> RowSnapshot::atHand(int rowIndex, int field) const {
    if (const QVariant* value = known(rowIndex, field)) return *value;
    return std::nullopt;
}

// Puts the decoded text where known() will look first for this cell. The generation stays, since
// the value is the same one in another form.
void RowSnapshot::keepText(int rowIndex, int field, const QString& text) {
    Row& row = m_rows[size_t(rowIndex)];
    if (field != m_fields.deferred || row.ownDeferred) {
        row.values[size_t(field)] = text;
        return;
    }
    m_fetched.insert_or_assign(rowIndex, QVariant(text));
    m_stale.erase(rowIndex);
}

bool RowSnapshot::deferredPending() const {
    return m_reader && !m_reader->finished();
}

std::pair<qint64, qint64> RowSnapshot::deferredReadOfTotal() const {
    if (!m_reader) return {0, 0};
    // Counts only the rows that the reader was given, not those added since.
    return {qint64(m_reader->readCount()), qint64(m_reader->size())};
}

void RowSnapshot::waitForDeferred(const platform::Progress& progress) const {
    if (m_reader) m_reader->waitForAll(progress);
}

void RowSnapshot::hurryDeferred() const {
    if (m_reader) m_reader->hurry();
}

void RowSnapshot::stopDeferred() {
    if (m_reader) m_reader->stop();
}

void RowSnapshot::readAllDeferred() {
    if (m_fields.deferred < 0) return;
    const bool complete = !m_reader || m_reader->waitForAll();
    const size_t read = m_reader ? m_reader->readCount() : 0;
    // Fewer than 64 stale values are left for cell() to read one by one, rather than going through
    // the whole table for them.
    if (complete && m_stale.size() < 64 &&
        read == std::min(m_rows.size(), m_reader ? m_reader->size() : 0))
        return;
    // Values the reader missed or that changed since: read them here, in one pass.
    Statement all(m_connection, QStringLiteral("SELECT rowid, %1 FROM %2 ORDER BY rowid")
                                    .arg(quotedIdentifier(m_fields.names[m_fields.deferred]),
                                         quotedIdentifier(m_fields.table)));
    // Slots and file rows both run in rowid order, so one walk pairs them: with slots 1, 2, 5 and
    // file rows 1, 5, the second file row passes over slot 2.
    size_t next = 0;
    while (all.step() && next < m_rows.size()) {
        const qint64 rowid = all.columnInt(0);
        while (next < m_rows.size() && m_rows[next].rowid < rowid) ++next;
        if (next < m_rows.size() && m_rows[next].rowid == rowid) {
            // Only a value that is neither in the reader and current, nor in the row, nor fetched
            // already is taken from this pass.
            const bool missing = !m_reader || !m_reader->has(next) || m_stale.count(int(next));
            if (missing && !m_rows[next].ownDeferred && !m_fetched.count(int(next)))
                m_fetched.emplace(int(next), all.columnRaw(1));
            ++next;
        }
    }
    m_stale.clear();
}

// True means that cell() does not go to the file for any row that is not deleted, which is what
// allows two threads to call it.
bool RowSnapshot::everyValueAtHand() const {
    if (m_fields.deferred < 0) return true;
    // One stale mark settles it, whichever row it belongs to, before the walk over all rows.
    if (!m_stale.empty()) return false;
    for (size_t i = 0; i < m_rows.size(); ++i) {
        const Row& row = m_rows[i];
        if (row.deleted || row.ownDeferred || (m_reader && m_reader->has(i))) continue;
        if (!m_fetched.count(int(i))) return false;
    }
    return true;
}

namespace {

// Pinyin order for Chinese.
QCollator pinyinCollator() {
    return QCollator(QLocale(QLocale::Chinese, QLocale::China));
}

}  // namespace

// The reference holds until the key is forgotten or the list grows, which happens at the first
// call after rows were added.
const QCollatorSortKey& RowSnapshot::collationKey(int rowIndex, int field) const {
    // Keys are kept, since making them is the costly part of a sort.
    static const QCollator collator = pinyinCollator();
    auto& keys = m_collationKeys[field];
    if (keys.size() < m_rows.size()) keys.resize(m_rows.size());
    auto& key = keys[size_t(rowIndex)];
    if (!key) key = collator.sortKey(stored::displayed(cell(rowIndex, field)));
    return *key;
}

void RowSnapshot::makeCollationKeys(int field, const std::vector<int>& rowIndexes) const {
    auto& keys = m_collationKeys[field];
    // Done before any thread starts: a resize during the work would move the slots under the other
    // half.
    if (keys.size() < m_rows.size()) keys.resize(m_rows.size());
    // The indexes must be distinct, or both halves could write the same slot.
    std::vector<int> missing;
    for (const int row : rowIndexes)
        if (!keys[size_t(row)]) missing.push_back(row);
    // A long list's keys are made on both cores, each half with a collator of its own; the
    // halves write different slots.
    constexpr size_t kRowsWorthAThread = 20000;
    // For a value not at hand cell() would use the connection and change the caches, which two
    // threads must not do at once.
    const bool atHand = field != m_fields.deferred || everyValueAtHand();
    if (missing.size() < 2 * kRowsWorthAThread || !atHand) {
        for (const int row : missing) collationKey(row, field);
        return;
    }
    const auto make = [&](size_t from, size_t to) {
        const QCollator collator = pinyinCollator();
        for (size_t i = from; i < to; ++i)
            keys[size_t(missing[i])] = collator.sortKey(stored::displayed(cell(missing[i], field)));
        return true;
    };
    // With 50001 missing keys the halves take 25000 and 25001.
    const size_t middle = missing.size() / 2;
    // The window waits for these keys, not for the bodies: their reader gives way meanwhile.
    const DeferredReader::GivingWay givingWay(m_reader.get());
    platform::inTwoHalves<bool>([&] { return make(0, middle); },
                                [&] { return make(middle, missing.size()); });
}

void RowSnapshot::forgetCollationKeys(int rowIndex) {
    // A list made before rows were added is shorter than the snapshot and has no slot for them
    // yet.
    for (auto& [field, keys] : m_collationKeys)
        if (size_t(rowIndex) < keys.size()) keys[size_t(rowIndex)].reset();
}

// Takes one value for each field, in field order, the deferred one included. The rowid must not be
// lower than the last row's, since slotOf() searches a sorted list.
int RowSnapshot::addPosted(qint64 rowid, std::vector<QVariant> values) {
    Row row;
    row.rowid = rowid;
    row.values = std::move(values);
    // Makes known() take the deferred value from the row: the reader was not given this one.
    row.ownDeferred = true;
    m_rows.push_back(std::move(row));
    ++m_generation;
    m_posted[rowid] = m_connection.ownChanges();
    return size() - 1;
}

void RowSnapshot::updatePosted(int rowIndex, const std::vector<QVariant>& values,
                               const std::vector<bool>& assigned) {
    Row& row = m_rows[size_t(rowIndex)];
    ++m_generation;
    m_posted[row.rowid] = m_connection.ownChanges();
    // Only the assigned fields were written; the others keep the snapshot's values.
    for (size_t i = 0; i < values.size(); ++i)
        if (assigned[i]) row.values[i] = values[i];
    // Forgets the row's keys for all fields, assigned or not; they are made again when a sort asks
    // for them.
    forgetCollationKeys(rowIndex);
    // Set only when the deferred field was written. Otherwise its place in the row may be an empty
    // one, and the flag would hide the value that the reader or m_fetched has.
    if (m_fields.deferred >= 0 && assigned[size_t(m_fields.deferred)]) row.ownDeferred = true;
}
