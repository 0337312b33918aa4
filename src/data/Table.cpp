/*
 * Gives a cursor over one SQLite table held in memory, with editing, filtering and sorting. Rows
 * are read once into m_rows in rowid order; m_view lists the indexes of those that pass the
 * filter, in sort order, and m_position is the cursor within it. An edit works on m_buffer until
 * post writes the assigned fields and updates the row in memory. One field may be deferred: its
 * values come from a background reader or are fetched on demand by cell. Row indexes key several
 * caches, so deleted rows are marked and keep their places.
 */
#include "data/Table.h"

#include <algorithm>
#include <numeric>

#include <QCollator>
#include <QLocale>

#include <sqlite3.h>

#include "data/Connection.h"
#include "data/DataError.h"
#include "data/DateText.h"
#include "data/DeferredReader.h"
#include "data/TextMatch.h"

namespace {

QString quoted(const QString& identifier) {
    // Doubling makes a quote part of the name: a"b becomes "a""b".
    QString result = identifier;
    result.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + result + QLatin1Char('"');
}

Table::FieldType typeFromDeclaration(const QString& declared) {
    // The first match wins and matching is by substring, so BIGINT counts as an integer and
    // DATETIME as a date. A declaration that matches nothing, an empty one included, gives Text.
    const QString type = declared.toUpper();
    if (type.contains(QLatin1String("BOOL"))) return Table::FieldType::Boolean;
    if (type.contains(QLatin1String("DATE")) || type.contains(QLatin1String("TIME")))
        return Table::FieldType::DateTime;
    if (type.contains(QLatin1String("INT"))) return Table::FieldType::Integer;
    return Table::FieldType::Text;
}

[[noreturn]] void notEditing() {
    throw DataError(QStringLiteral("Dataset not in edit or insert mode"));
}

// Text is kept as its UTF-8 bytes, as the engine hands it out: no conversion on reading the
// table, and the contains rule works on the bytes directly.
bool isText(Table::FieldType type) {
    return type == Table::FieldType::Text || type == Table::FieldType::DateTime;
}

QString displayed(const QVariant& value) {
    return value.typeId() == QMetaType::QByteArray ? QString::fromUtf8(value.toByteArray())
                                                   : value.toString();
}

// The UTF-8 bytes of a stored value; `scratch` holds them when they must be made.
std::string_view textBytes(const QVariant& value, QByteArray& scratch) {
    if (value.typeId() == QMetaType::QByteArray) {
        // Refers to the bytes inside the variant without copying them, so the view is valid only
        // as long as `value`, or `scratch` in the other case, is left alone.
        const auto& bytes = *static_cast<const QByteArray*>(value.constData());
        return {bytes.constData(), size_t(bytes.size())};
    }
    scratch = value.toString().toUtf8();
    return {scratch.constData(), size_t(scratch.size())};
}

}  // namespace

Table::Table(Connection& connection, QString tableName, QObject* parent)
    : QObject(parent), m_connection(connection), m_tableName(std::move(tableName)) {
    connect(&m_connection, &Connection::aboutToClose, this, [this] {
        // close() itself moves the rows into m_kept, so the reset has to follow it.
        close();
        m_kept.reset();  // its rows belong to a connection that is going away
    });
}

Table::~Table() = default;

// ---------------------------------------------------------------------------------------------
// Opening and closing

void Table::open() {
    if (isOpen()) return;
    // The kept snapshot is tried first; the full read happens when there is none or too much has
    // changed.
    if (!reopenKept()) readAll();
    // Validate the remembered filter and sort against the fields before showing the rows.
    auto compiledFilter = compile(m_filter);
    const QString sort = QString(m_indexFieldNames).replace(QLatin1Char(';'), QLatin1Char(','));
    // Called only for its check: an unknown field throws here, while m_state is still Inactive,
    // and rebuildView parses the order again later.
    compileSort(sort);
    resetView([&] {
        m_compiledFilter = std::move(compiledFilter);
        m_sort = sort;
        m_state = State::Browse;
        m_modified = false;
        rebuildView();
    });
    emit stateChanged();
}

void Table::readAll() {
    m_kept.reset();
    QStringList names;
    std::vector<FieldType> types;
    {
        // The table's own definition names the fields and their types.
        Statement definition(m_connection,
                             QStringLiteral("SELECT * FROM %1").arg(quoted(m_tableName)));
        // The statement is never stepped; preparing it is enough to learn the names and declared
        // types of the columns.
        for (int c = 0; c < definition.columnCount(); ++c) {
            names.append(definition.columnName(c));
            types.push_back(typeFromDeclaration(definition.columnDeclaredType(c)));
        }
    }
    m_fieldNames = names;
    m_fieldTypes = types;
    // Becomes -1 when the table has no field of that name, and then every field is read with the
    // row.
    m_deferred = int(names.indexOf(m_deferredName));
    // The stamp is taken before the rows are read, so a change made during the read counts as
    // newer than the snapshot and is picked up at the next reopening.
    const Connection::ChangeStamp stamp = m_connection.changeStamp();
    // Rowid order is a rule that other code relies on: reopenKept searches the rows by bisection,
    // and readAllDeferred walks them side by side with a query.
    Statement select(m_connection, QStringLiteral("SELECT rowid, %1 FROM %2 ORDER BY rowid")
                                       .arg(readColumns(), quoted(m_tableName)));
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
    // The reader gets the rowids in the order of m_rows, so its value number i belongs to row i.
    if (m_deferred >= 0 && !rows.empty()) {
        std::vector<qint64> rowids;
        rowids.reserve(rows.size());
        for (const Row& row : rows) rowids.push_back(row.rowid);
        m_reader = std::make_unique<DeferredReader>(m_connection, m_tableName, m_deferredName,
                                                    std::move(rowids));
    }
    m_rows = std::move(rows);
}

QString Table::readColumns() const {
    QStringList columns;
    for (int c = 0; c < m_fieldNames.size(); ++c)
        if (c != m_deferred) columns.append(quoted(m_fieldNames[c]));
    return columns.join(QLatin1Char(','));
}

void Table::readRow(const Statement& statement, Row& row) const {
    row.values.resize(m_fieldNames.size());
    // Column 0 is the rowid, so fields start at column 1. The deferred field is not in the result
    // and uses up no column: with fields a, b, c and b deferred, a comes from column 1 and c from
    // column 2.
    for (int c = 0, column = 1; c < m_fieldNames.size(); ++c)
        row.values[size_t(c)] = c == m_deferred ? QVariant() : statement.columnRaw(column++);
    row.ownDeferred = false;
    row.deleted = false;
}

bool Table::reopenKept() {
    if (!m_kept) return false;
    Kept kept = std::move(*m_kept);
    // The snapshot is given up at once, so each return of false below discards it and leaves
    // open() to read the whole table.
    m_kept.reset();
    // Rows changed through this connection since the snapshot are read again; anything else
    // (another program's change, too many changed rows) means reading the whole table.
    const auto changed = m_connection.changedRows(m_tableName, kept.stamp);
    // A snapshot of 1000 rows is brought up to date for at most 314 changed rows; from 315 on the
    // table is read afresh.
    if (!changed || changed->size() > kept.rows.size() / 4 + 64) return false;
    const Connection::ChangeStamp stamp = m_connection.changeStamp();
    Statement one(m_connection, QStringLiteral("SELECT rowid, %1 FROM %2 WHERE rowid=?")
                                    .arg(readColumns(), quoted(m_tableName)));
    for (const qint64 rowid : *changed) {
        one.reset();
        one.bind(1, rowid);
        const bool exists = one.step();
        const auto at = std::lower_bound(kept.rows.begin(), kept.rows.end(), rowid,
                                         [](const Row& row, qint64 id) { return row.rowid < id; });
        const int index = int(at - kept.rows.begin());
        if (at != kept.rows.end() && at->rowid == rowid) {
            // The sort keys were made from the old values and would keep the row in its old order.
            for (auto& [field, keys] : kept.collationKeys)
                if (size_t(index) < keys.size()) keys[size_t(index)].reset();
            // A vanished row is only marked, because erasing it would shift the index of every
            // later row, and the reader, the fetched values, the stale marks and the sort keys are
            // all looked up by index.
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
        // The reader may hold the old deferred value, so the row is marked stale and cell will
        // query it again. For an appended row, index is the place it has just been given.
        kept.fetched.erase(index);
        kept.stale.insert(index);
    }
    m_rows = std::move(kept.rows);
    m_reader = std::move(kept.reader);
    m_fetched = std::move(kept.fetched);
    m_stale = std::move(kept.stale);
    m_collationKeys = std::move(kept.collationKeys);
    m_stamp = stamp;
    return true;
}
// A pending edit or insert is dropped here, not posted. The filter and m_indexFieldNames stay, and
// open() applies them again.
void Table::close() {
    if (!isOpen()) return;
    resetView([&] {
        m_state = State::Inactive;
        // The rows are kept: reopening reads again only what changed meanwhile.
        m_kept = Kept{std::move(m_rows),  std::move(m_reader),        std::move(m_fetched),
                      std::move(m_stale), std::move(m_collationKeys), m_stamp};
        m_collationKeys.clear();
        m_rows.clear();
        m_fetched.clear();
        m_stale.clear();
        m_view.clear();
        m_buffer.clear();
        m_assigned.clear();
        m_modified = false;
        m_position = -1;
    });
    emit stateChanged();
}

void Table::requireOpen() const {
    if (!isOpen())
        throw DataError(QStringLiteral("Cannot perform this operation on a closed dataset"));
}

// ---------------------------------------------------------------------------------------------
// Fields

int Table::fieldIndex(const QString& field) const {
    // The match is exact, including case, and an unknown name gives -1.
    return int(m_fieldNames.indexOf(field));
}

int Table::requireField(const QString& field) const {
    const int index = fieldIndex(field);
    if (index < 0) throw DataError(QStringLiteral("Field '%1' not found").arg(field));
    return index;
}

// Looks for a value in a fixed order: the row itself, unless the field is deferred and was not
// written here; then the values already fetched; then the reader, if it has got that far and the
// row is not stale; and last a query for this single row.
const QVariant& Table::cell(int rowIndex, int field) const {
    const Row& row = m_rows[size_t(rowIndex)];
    if (field != m_deferred || row.ownDeferred) return row.values[size_t(field)];
    if (!m_fetched.empty())
        if (const auto found = m_fetched.find(rowIndex); found != m_fetched.end())
            return found->second;
    if (m_reader && size_t(rowIndex) < m_reader->readCount() &&
        (m_stale.empty() || !m_stale.count(rowIndex)))
        return m_reader->value(size_t(rowIndex));
    QVariant value;
    try {
        Statement one(m_connection, QStringLiteral("SELECT %1 FROM %2 WHERE rowid=?")
                                        .arg(quoted(m_deferredName), quoted(m_tableName)));
        one.bind(1, row.rowid);
        if (one.step()) value = one.columnRaw(0);
    } catch (const DataError&) {
        // Shown as empty; the next access tries again.
        static const QVariant kNone;
        return kNone;
    }
    // Reached only when the query worked. The value is kept from now on, so later calls need no
    // query; a row no longer in the table leaves a null value.
    m_stale.erase(rowIndex);
    return m_fetched.emplace(rowIndex, value).first->second;
}

// Fills in the deferred field for the whole table with one query, where cell would need one for
// each missing row.
void Table::readAllDeferred() {
    if (m_deferred < 0) return;
    const bool complete = !m_reader || m_reader->waitForAll();
    const size_t read = m_reader ? m_reader->readCount() : 0;
    // Fewer than 64 stale rows are left to cell. Rows posted after the reader was made lie beyond
    // its size and do not count as missing: with 100 rows and a reader of 90, 90 values read are
    // enough.
    if (complete && m_stale.size() < 64 &&
        read == std::min(m_rows.size(), m_reader ? m_reader->size() : 0))
        return;
    // Values the reader missed or that changed since: read them here, in one pass.
    Statement all(m_connection, QStringLiteral("SELECT rowid, %1 FROM %2 ORDER BY rowid")
                                    .arg(quoted(m_deferredName), quoted(m_tableName)));
    // Both sides are in rowid order and are merged. With rows 1, 3, 5 in memory and 1, 2, 5 in the
    // table, 2 is ignored, 3 is stepped over and 5 matches again.
    size_t next = 0;
    while (all.step() && next < m_rows.size()) {
        const qint64 rowid = all.columnInt(0);
        while (next < m_rows.size() && m_rows[next].rowid < rowid) ++next;
        if (next < m_rows.size() && m_rows[next].rowid == rowid) {
            const bool missing = next >= read || m_stale.count(int(next));
            if (missing && !m_rows[next].ownDeferred && !m_fetched.count(int(next)))
                m_fetched.emplace(int(next), all.columnRaw(1));
            ++next;
        }
    }
    // The values just read are in m_fetched, which cell consults before the reader, so their marks
    // are no longer needed.
    m_stale.clear();
}

// Tells rebuildView whether the filter or the sort looks at the deferred field. If neither does,
// the view can be built without waiting for its values.
bool Table::needsDeferred(const std::vector<CompiledCondition>& filter, const QString& sort) const {
    if (m_deferred < 0) return false;
    for (const CompiledCondition& c : filter)
        if (std::find(c.fields.begin(), c.fields.end(), m_deferred) != c.fields.end()) return true;
    for (const SortKey& key : parseSortOrder(sort))
        if (fieldIndex(key.field) == m_deferred) return true;
    return false;
}

QVariant Table::publicValue(int fieldIndex, const QVariant& stored) const {
    // Text leaves the table as QString although it is held as UTF-8 bytes; other values pass
    // through unchanged.
    if (stored.typeId() == QMetaType::QByteArray && isText(fieldType(fieldIndex)))
        return QString::fromUtf8(*static_cast<const QByteArray*>(stored.constData()));
    return stored;
}

QVariant Table::value(const QString& field) const {
    requireOpen();
    const int index = requireField(field);
    // During an edit the caller sees the buffer, including changes not yet posted, rather than the
    // row in m_rows.
    if (isEditing()) return publicValue(index, m_buffer[size_t(index)]);
    if (m_position < 0 || m_view.empty()) return {};
    return publicValue(index, cell(m_view[size_t(m_position)], index));
}

qint64 Table::asInteger(const QString& field) const {
    const QVariant v = value(field);
    return v.isNull() ? 0 : v.toLongLong();
}

QString Table::asString(const QString& field) const {
    const QVariant v = value(field);
    if (v.isNull()) return {};
    // Booleans are held as the numbers 0 and 1 and are spelled out here. A null has already
    // returned as an empty string, so it is not shown as False.
    if (fieldType(fieldIndex(field)) == FieldType::Boolean)
        return v.toLongLong() ? QStringLiteral("True") : QStringLiteral("False");
    return displayed(v);
}

bool Table::asBoolean(const QString& field) const {
    const QVariant v = value(field);
    return !v.isNull() && v.toLongLong() != 0;
}

QDateTime Table::asDateTime(const QString& field) const {
    const QVariant v = value(field);
    return v.isNull() ? QDateTime() : dateTimeFromStored(v.toString());
}

// Brings a value into the form in which rows hold it: qint64 for numbers and booleans, UTF-8 bytes
// for text and dates. Filter operands go through it too, which is what lets meetsFilter compare
// them with cells directly.
QVariant Table::toStored(int fieldIndex, const QVariant& value) const {
    if (value.isNull()) return {};
    const QString text = value.toString();
    switch (fieldType(fieldIndex)) {
        case FieldType::Integer: {
            // A bool is handled first because its text would be "true", which the number parser
            // rejects.
            if (value.typeId() == QMetaType::Bool) return qint64(value.toBool());
            bool ok = false;
            // Spaces around the number are accepted, so " 12 " gives 12, but an empty text is an
            // error and does not become null.
            const qint64 number = text.trimmed().toLongLong(&ok);
            if (!ok) throw DataError(QStringLiteral("'%1' is not a valid integer value").arg(text));
            return number;
        }
        case FieldType::Boolean: {
            if (value.typeId() == QMetaType::Bool) return qint64(value.toBool());
            bool ok = false;
            const qint64 number = text.trimmed().toLongLong(&ok);
            // Any number other than 0 is stored as 1, so that stored booleans compare equal.
            if (ok) return qint64(number != 0);
            if (text.trimmed().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
                return qint64(1);
            if (text.trimmed().compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
                return qint64(0);
            throw DataError(QStringLiteral("'%1' is not a valid boolean value").arg(text));
        }
        case FieldType::DateTime: {
            if (value.typeId() == QMetaType::QDateTime)
                return storedDateText(value.toDateTime()).toUtf8();
            if (value.typeId() == QMetaType::QDate)
                return storedDateText(value.toDate().startOfDay()).toUtf8();
            // A blank date means no date and is stored as null, unlike a blank integer, which is
            // refused.
            if (text.trimmed().isEmpty()) return {};
            const auto parsed = parseDateTimeText(text);
            if (!parsed)
                throw DataError(QStringLiteral("'%1' is not a valid date and time").arg(text));
            return storedDateText(*parsed).toUtf8();
        }
        case FieldType::Text:
            break;
    }
    if (value.typeId() == QMetaType::QByteArray) return value;
    return text.toUtf8();
}

void Table::setValue(const QString& field, const QVariant& value) {
    requireOpen();
    const int index = requireField(field);
    if (!isEditing()) notEditing();
    // When the conversion throws, the buffer, the assigned mark and m_modified are all still as
    // they were.
    m_buffer[size_t(index)] = toStored(index, value);
    // The write statements name only the marked fields, so a field set back to its old value is
    // still written.
    m_assigned[size_t(index)] = true;
    m_modified = true;
    emit rowChanged(m_position);
}

QVariant Table::viewValue(int position, int fieldIndex) const {
    // Positions and fields out of range give a null value and no error, unlike value(), which
    // throws for an unknown field.
    if (position < 0 || position >= viewSize() || fieldIndex < 0 ||
        fieldIndex >= m_fieldNames.size())
        return {};
    const int row = m_view[size_t(position)];
    // The insert slot is no index into m_rows, so it must not reach cell. Once leaveEditing has
    // emptied the buffer, the size check below makes the slot show as empty until it is removed.
    if ((position == m_position && isEditing()) || row == kInsertSlot)
        return size_t(fieldIndex) < m_buffer.size()
                   ? publicValue(fieldIndex, m_buffer[size_t(fieldIndex)])
                   : QVariant();
    return publicValue(fieldIndex, cell(row, fieldIndex));
}

// ---------------------------------------------------------------------------------------------
// Editing

void Table::edit() {
    requireOpen();
    // A second call keeps the buffer, so changes already made are not lost.
    if (isEditing()) return;
    // With no row to edit, a new one is started instead.
    if (m_view.empty()) {
        insert();
        return;
    }
    const int row = m_view[size_t(m_position)];
    m_buffer.resize(m_fieldNames.size());
    // Going through cell loads the deferred value too, so the buffer is complete.
    for (int f = 0; f < m_fieldNames.size(); ++f) m_buffer[size_t(f)] = cell(row, f);
    m_assigned.assign(m_fieldNames.size(), false);
    m_modified = false;
    m_state = State::Edit;
    emit stateChanged();
    emit rowChanged(m_position);
}

void Table::insert() {
    requireOpen();
    checkBrowseMode();
    // Worked out after checkBrowseMode, which can remove a row and move the cursor. The new row
    // goes before the current one; in an empty view the position -1 becomes 0.
    const int at = std::max(0, m_position);
    emit rowAboutToBeInserted(at);
    // The slot holds the place in the view until writeInsert puts the index of the real row there.
    m_view.insert(m_view.begin() + at, kInsertSlot);
    m_buffer.assign(m_fieldNames.size(), QVariant());
    m_assigned.assign(m_fieldNames.size(), false);
    m_modified = false;
    m_state = State::Insert;
    m_position = at;
    m_eof = m_bof = false;
    emit rowInserted(at);
    emit stateChanged();
    emit currentChanged();
}

void Table::append() {
    requireOpen();
    checkBrowseMode();
    // The size is taken after checkBrowseMode, since cancelling an untouched insert shortens the
    // view.
    const int at = viewSize();
    emit rowAboutToBeInserted(at);
    m_view.push_back(kInsertSlot);
    m_buffer.assign(m_fieldNames.size(), QVariant());
    m_assigned.assign(m_fieldNames.size(), false);
    m_modified = false;
    m_state = State::Insert;
    m_position = at;
    m_eof = m_bof = false;
    emit rowInserted(at);
    emit stateChanged();
    emit currentChanged();
}

// Runs a prepared write with values from the buffer. With fields 0 and 2 and a rowid, parameters 1
// and 2 take those fields and parameter 3 the rowid, so the SQL must list its marks in that order.
void Table::runWrite(const QString& sql, const std::vector<int>& fields,
                     std::optional<qint64> rowid) {
    Statement statement(m_connection, sql);
    int position = 1;
    for (int field : fields) {
        const QVariant& value = m_buffer[size_t(field)];
        if (value.typeId() == QMetaType::QByteArray && isText(fieldType(field)))
            statement.bindText(position++, *static_cast<const QByteArray*>(value.constData()));
        else
            statement.bind(position++, value);
    }
    if (rowid) statement.bind(position, *rowid);
    while (statement.step()) {
    }
}

void Table::writeInsert() {
    QStringList columns;
    QStringList marks;
    std::vector<int> fields;
    for (int i = 0; i < m_fieldNames.size(); ++i) {
        // Unassigned fields are left out of the statement, which lets the database apply their
        // defaults.
        if (!m_assigned[size_t(i)]) continue;
        columns.append(quoted(m_fieldNames[i]));
        marks.append(QStringLiteral("?"));
        fields.push_back(i);
    }
    const QString sql =
        columns.isEmpty() ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(quoted(m_tableName))
                          : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                .arg(quoted(m_tableName), columns.join(QLatin1Char(',')),
                                     marks.join(QLatin1Char(',')));
    // If this throws, the row is still being inserted with its buffer intact, so the caller can
    // correct it or cancel.
    runWrite(sql, fields, std::nullopt);

    Row row;
    row.rowid = sqlite3_last_insert_rowid(m_connection.handle());
    row.values = m_buffer;
    // The reader was made before this row existed and has no value for it, so cell must take the
    // deferred field from the row.
    row.ownDeferred = true;
    m_rows.push_back(std::move(row));
    m_view[size_t(m_position)] = int(m_rows.size()) - 1;
}

void Table::writeUpdate() {
    Row& row = m_rows[size_t(m_view[size_t(m_position)])];
    QStringList assignments;
    std::vector<int> fields;
    for (int i = 0; i < m_fieldNames.size(); ++i) {
        if (!m_assigned[size_t(i)]) continue;
        assignments.append(quoted(m_fieldNames[i]) + QStringLiteral("=?"));
        fields.push_back(i);
    }
    // An edit that assigned nothing sends no statement, and post still completes.
    if (!assignments.isEmpty()) {
        runWrite(QStringLiteral("UPDATE %1 SET %2 WHERE rowid=?")
                     .arg(quoted(m_tableName), assignments.join(QLatin1Char(','))),
                 fields, row.rowid);
        // No changed row means that the rowid no longer exists, for instance because another
        // program deleted it.
        if (sqlite3_changes(m_connection.handle()) == 0)
            throw DataError(QStringLiteral(
                "Row cannot be located for updating. Some values may have been changed since "
                "it was last read"));
    }
    // Only the assigned fields were written; the others keep the snapshot's values.
    for (size_t i = 0; i < m_buffer.size(); ++i)
        if (m_assigned[i]) row.values[i] = m_buffer[i];
    // The old keys belong to the old text; the next sort makes them anew.
    forgetCollationKeys(m_view[size_t(m_position)]);
    // From now on cell takes the deferred value from the row instead of the older one from the
    // reader.
    if (m_deferred >= 0 && m_assigned[size_t(m_deferred)]) row.ownDeferred = true;
}

void Table::post() {
    requireOpen();
    // Sent before the state is checked, so that listeners can hand over input they still hold
    // through setValue.
    emit updateRecord();
    if (!isEditing()) notEditing();
    // The hook runs before anything is written; an exception from it stops the post with the row
    // still in edit mode.
    if (m_beforePost) m_beforePost();
    if (m_state == State::Insert)
        writeInsert();
    else
        writeUpdate();

    // The state changes only after the write has succeeded.
    m_state = State::Browse;
    m_modified = false;
    m_buffer.clear();
    m_assigned.clear();
    const int posted = m_position;
    // The new values may fail the filter, and then the row leaves the view though it stays in the
    // table. A row that still passes keeps its place, even if its sort field changed, until the
    // view is next rebuilt.
    if (!meetsFilter(m_view[size_t(posted)])) {
        emit rowAboutToBeRemoved(posted);
        m_view.erase(m_view.begin() + posted);
        // The cursor stays at the same place, now on the following row. If the last of five rows
        // leaves, it goes from 4 to 3; if the only row leaves, it becomes -1.
        m_position = std::min(posted, viewSize() - 1);
        emit rowRemoved(posted);
        emit currentChanged();
    } else {
        emit rowChanged(posted);
    }
    emit stateChanged();
    if (m_afterPost) m_afterPost();
}

void Table::leaveEditing() {
    // Browse first: views told of the leaving row may move the cursor, which must then find
    // nothing pending. The row itself still shows, empty, until it is gone.
    const State was = m_state;
    m_state = State::Browse;
    m_modified = false;
    m_buffer.clear();
    m_assigned.clear();
    if (was == State::Insert) {
        const int at = m_position;
        emit rowAboutToBeRemoved(at);
        m_view.erase(m_view.begin() + at);
        m_position = std::min(at, viewSize() - 1);
        emit rowRemoved(at);
        emit currentChanged();
    } else {
        emit rowChanged(m_position);
    }
    emit stateChanged();
}

void Table::cancel() {
    requireOpen();
    if (isEditing()) leaveEditing();
}

void Table::remove() {
    requireOpen();
    // A row still being inserted is not in the database, so dropping it is all there is to do.
    if (m_state == State::Insert) {
        leaveEditing();
        return;
    }
    if (m_view.empty())
        throw DataError(QStringLiteral("Cannot perform this operation on an empty dataset"));
    emit updateRecord();
    Row& row = m_rows[size_t(m_view[size_t(m_position)])];
    m_connection.execute(QStringLiteral("DELETE FROM %1 WHERE rowid=?").arg(quoted(m_tableName)),
                         {row.rowid});
    // Marked only after the DELETE has gone through. The entry stays in m_rows, and rebuildView
    // passes over it from now on.
    row.deleted = true;
    if (isEditing()) {
        m_state = State::Browse;
        m_modified = false;
        m_buffer.clear();
        m_assigned.clear();
    }
    const int at = m_position;
    emit rowAboutToBeRemoved(at);
    m_view.erase(m_view.begin() + at);
    m_position = std::min(at, viewSize() - 1);
    m_eof = m_bof = m_view.empty();
    emit rowRemoved(at);
    emit stateChanged();
    emit currentChanged();
}

// Settles a pending edit before the cursor moves or the view is rebuilt. Changed rows are posted
// and untouched ones cancelled, so an insert nobody filled in leaves no row. If the post throws,
// the calling operation stops as well.
void Table::checkBrowseMode() {
    if (!isEditing()) return;
    // Listeners may still call setValue in answer, so m_modified is read only afterwards.
    emit updateRecord();
    if (m_modified)
        post();
    else
        cancel();
}

// ---------------------------------------------------------------------------------------------
// Moves

void Table::setPosition(int position) {
    // Positions out of range go to the nearest row, and an empty view gives -1. The signal follows
    // only when the cursor really moves.
    const int clamped = m_view.empty() ? -1 : std::clamp(position, 0, viewSize() - 1);
    const bool moved = clamped != m_position;
    m_position = clamped;
    if (moved) emit currentChanged();
}

void Table::first() {
    requireOpen();
    checkBrowseMode();
    setPosition(0);
    m_bof = true;
    m_eof = m_view.empty();
}

void Table::last() {
    requireOpen();
    checkBrowseMode();
    setPosition(viewSize() - 1);
    m_eof = true;
    m_bof = m_view.empty();
}

void Table::next() {
    moveBy(1);
}

void Table::prior() {
    moveBy(-1);
}

int Table::moveBy(int distance) {
    requireOpen();
    checkBrowseMode();
    if (m_view.empty()) {
        m_eof = m_bof = true;
        return 0;
    }
    // The sum is made in 64 bits because a large distance could overflow an int. With 10 rows,
    // position 8 and distance 5, wanted is 13, the cursor stops at 9, the result is 1 and m_eof is
    // set.
    const qint64 wanted = qint64(m_position) + distance;
    const int target = int(std::clamp<qint64>(wanted, 0, viewSize() - 1));
    const int moved = target - m_position;
    setPosition(target);
    // Landing on the last row does not set the flag, only trying to go past it does. A loop that
    // calls next() until the end therefore still visits the last row.
    m_eof = wanted > viewSize() - 1;
    m_bof = wanted < 0;
    return moved;
}

void Table::moveTo(int position) {
    requireOpen();
    checkBrowseMode();
    setPosition(position);
    m_eof = m_view.empty();
    m_bof = m_view.empty();
}

bool Table::locate(const QString& field, const QVariant& value) {
    requireOpen();
    const int index = requireField(field);
    // Converted before checkBrowseMode, so an invalid value throws while the pending edit is still
    // untouched.
    const QVariant wanted = toStored(index, value);
    checkBrowseMode();
    for (int p = 0; p < viewSize(); ++p) {
        const QVariant v = viewValue(p, index);
        if (!v.isNull() && !wanted.isNull() && v == wanted) {
            setPosition(p);
            m_eof = m_bof = false;
            return true;
        }
    }
    return false;
}

int Table::recordNumber() const {
    // The row being inserted has no number yet.
    if (!isOpen() || m_state == State::Insert || m_view.empty() || m_position < 0) return -1;
    return m_position + 1;
}

int Table::recordCount() const {
    return int(m_view.size()) - (m_state == State::Insert ? 1 : 0);
}

// ---------------------------------------------------------------------------------------------
// Filter and sort

std::vector<Table::CompiledCondition> Table::compile(const Filter& filter) const {
    std::vector<CompiledCondition> compiled;
    // Field names become indexes, and operands and matchers are prepared once, so meetsFilter does
    // none of this for each row.
    for (const Condition& condition : filter.conditions()) {
        CompiledCondition c{condition.test, {}, condition.operand, nullptr};
        for (const QString& field : condition.fields) c.fields.push_back(requireField(field));
        if (c.fields.empty()) throw DataError(QStringLiteral("Field '' not found"));
        if (c.test == Condition::Test::Equals || c.test == Condition::Test::NotEquals)
            c.operand = toStored(c.fields.front(), condition.operand);
        else if (c.test == Condition::Test::Contains)
            c.matcher = std::make_shared<TextMatcher>(condition.operand.toString().toStdString());
        compiled.push_back(std::move(c));
    }
    return compiled;
}

// A row passes when every condition holds, and a condition holds as soon as one of its fields
// meets it. Without conditions every row passes.
bool Table::meetsFilter(int rowIndex) const {
    for (const CompiledCondition& c : m_compiledFilter) {
        bool holds = false;
        for (int field : c.fields) {
            const QVariant& v = cell(rowIndex, field);
            // A null meets no test, not even NotEquals: a row whose only tested field is null is
            // left out by "not equal to 5".
            if (v.isNull()) continue;
            switch (c.test) {
                case Condition::Test::Equals:
                    holds = !c.operand.isNull() && v == c.operand;
                    break;
                case Condition::Test::NotEquals:
                    holds = !c.operand.isNull() && v != c.operand;
                    break;
                case Condition::Test::Contains: {
                    QByteArray scratch;
                    holds = c.matcher->foundIn(textBytes(v, scratch));
                    break;
                }
                case Condition::Test::IsTrue:
                    holds = v.toLongLong() != 0;
                    break;
            }
            if (holds) break;
        }
        if (!holds) return false;
    }
    return true;
}

std::vector<SortKey> Table::compileSort(const QString& sort) const {
    std::vector<SortKey> keys;
    // Throws on an unknown field, which is why callers run it before they change the view.
    for (const SortKey& key : parseSortOrder(sort)) {
        requireField(key.field);
        keys.push_back(key);
    }
    return keys;
}

const QCollatorSortKey& Table::collationKey(int rowIndex, int field) const {
    // Pinyin order for Chinese; keys are kept, since making them is the costly part of a sort.
    static const QCollator collator{QLocale(QLocale::Chinese, QLocale::China)};
    auto& keys = m_collationKeys[field];
    // Rows may have been added since the list was made, so it grows on demand; new entries start
    // without a key.
    if (keys.size() < m_rows.size()) keys.resize(m_rows.size());
    auto& key = keys[size_t(rowIndex)];
    if (!key) key = collator.sortKey(displayed(cell(rowIndex, field)));
    return *key;
}

void Table::forgetCollationKeys(int rowIndex) {
    // A list can be shorter than m_rows when no sort has used it since rows were added, hence the
    // size check.
    for (auto& [field, keys] : m_collationKeys)
        if (size_t(rowIndex) < keys.size()) keys[size_t(rowIndex)].reset();
}

void Table::sortView(const std::vector<SortKey>& keys) {
    if (keys.empty()) return;
    // Each key of every row in the view is looked up once; the sort then compares plain values.
    struct Column {
        FieldType type;
        bool descending;
        std::vector<const QCollatorSortKey*> text;
        std::vector<std::string_view> bytes;
        std::vector<qint64> numbers;
        std::vector<bool> null;
        std::vector<QByteArray> scratch;  // holds bytes that had to be made
    };
    std::vector<Column> columns;
    columns.reserve(keys.size());
    for (const SortKey& key : keys) {
        const int field = fieldIndex(key.field);
        Column& column = columns.emplace_back();
        column.type = fieldType(field);
        column.descending = key.descending;
        column.null.resize(m_view.size());
        column.scratch.resize(m_view.size());
        // An entry is pushed for null values too, so that place p in each list belongs to row p of
        // the view.
        for (size_t p = 0; p < m_view.size(); ++p) {
            const QVariant& value = cell(m_view[p], field);
            column.null[p] = value.isNull();
            if (column.type == FieldType::Text)
                column.text.push_back(&collationKey(m_view[p], field));
            else if (column.type == FieldType::DateTime)
                column.bytes.push_back(textBytes(value, column.scratch[p]));
            else
                column.numbers.push_back(value.toLongLong());
        }
    }
    std::vector<int> order(m_view.size());
    std::iota(order.begin(), order.end(), 0);
    // The stable sort leaves rows with equal keys in the order rebuildView gave them, which is
    // rowid order.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        for (const Column& c : columns) {
            int result;
            // If only a is null the result is -1 and a comes first; two nulls give 0 and the next
            // key decides. Descending order turns the result around, so nulls then come last.
            if (c.null[size_t(a)] || c.null[size_t(b)])
                result = int(c.null[size_t(b)]) - int(c.null[size_t(a)]);  // null sorts first
            else if (c.type == FieldType::Text)
                result = c.text[size_t(a)]->compare(*c.text[size_t(b)]);
            else if (c.type == FieldType::DateTime)
                result = c.bytes[size_t(a)].compare(c.bytes[size_t(b)]);
            else
                result = c.numbers[size_t(a)] < c.numbers[size_t(b)]
                             ? -1
                             : c.numbers[size_t(a)] > c.numbers[size_t(b)];
            if (result != 0) return c.descending ? result > 0 : result < 0;
        }
        return false;
    });
    std::vector<int> sorted;
    sorted.reserve(order.size());
    // The sorted numbers are places in the old view and are translated back into row indexes here.
    for (int i : order) sorted.push_back(m_view[size_t(i)]);
    m_view = std::move(sorted);
}

void Table::rebuildView() {
    // Done before filtering, since meetsFilter would otherwise fetch missing values row by row
    // through cell.
    if (needsDeferred(m_compiledFilter, m_sort)) readAllDeferred();
    m_view.clear();
    for (int i = 0; i < int(m_rows.size()); ++i)
        if (!m_rows[size_t(i)].deleted && meetsFilter(i)) m_view.push_back(i);

    sortView(compileSort(m_sort));
    // Every rebuild puts the cursor on the first row; the earlier position is not restored.
    m_position = m_view.empty() ? -1 : 0;
    m_bof = true;
    m_eof = m_view.empty();
}

// Brackets a change of the whole view with the two signals that listeners need around it. An
// exception inside the change would leave them without the second, so callers check filters and
// sorts beforehand.
void Table::resetView(const std::function<void()>& change) {
    emit aboutToReset();
    change();
    emit reset();
    emit currentChanged();
}

void Table::setFilter(const Filter& filter) {
    if (filter == m_filter) return;
    if (!isOpen()) {
        m_filter = filter;  // checked against the fields when the table opens
        return;
    }
    // Compiled first, so a filter with an unknown field throws before a pending edit is posted and
    // the old filter stays in force.
    auto compiled = compile(filter);
    checkBrowseMode();
    resetView([&] {
        m_filter = filter;
        m_compiledFilter = std::move(compiled);
        rebuildView();
    });
}

void Table::setSort(const QString& sort) {
    requireOpen();
    // Only the check counts here; the order is parsed again when the view is rebuilt.
    compileSort(sort);
    checkBrowseMode();
    resetView([&] {
        m_sort = sort;
        rebuildView();
    });
}

QString Table::indexFieldNames() {
    // Reading the property also stores it. open() takes its sort from m_indexFieldNames, so this
    // is how an order given to setSort lasts over closing and reopening; "a,b" is kept as "a;b".
    if (isOpen()) m_indexFieldNames = QString(m_sort).replace(QLatin1Char(','), QLatin1Char(';'));
    return m_indexFieldNames;
}

void Table::setIndexFieldNames(const QString& names) {
    const QString sort = QString(names).replace(QLatin1Char(';'), QLatin1Char(','));
    // While the table is open, a bad name throws here and the remembered order is unchanged. While
    // it is closed, the names are stored unchecked and open() checks them.
    if (isOpen()) setSort(sort);
    m_indexFieldNames = names;
}
