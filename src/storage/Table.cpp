/*
 * Implements a table cursor: a filtered, sorted list of row indexes (m_view) over a snapshot of
 * the table (m_rows), with one current position and one edit buffer. Opening refreshes or rereads
 * the snapshot and builds the view; edit(), insert() and append() fill the buffer, setValue()
 * changes it, and post() writes the assigned fields to the file before the snapshot takes them
 * over. Moving the cursor first posts or cancels a pending edit through checkBrowseMode(). Calls
 * that change the cursor belong to its owner, while long texts and prepared views may be worked on
 * elsewhere and are matched by the snapshot's generation.
 */
#include "storage/Table.h"

#include <algorithm>
#include <numeric>
#include <utility>

#include <sqlite3.h>

#include "platform/Background.h"
#include "platform/Memory.h"
#include "storage/Connection.h"
#include "storage/DataError.h"
#include "storage/DateText.h"
#include "storage/QuotedIdentifier.h"
#include "storage/Statement.h"
#include "storage/StoredValue.h"

namespace {

[[noreturn]] void notEditing() {
    throw DataError(QStringLiteral("Dataset not in edit or insert mode"));
}

}  // namespace

Table::Table(Connection& connection, QString tableName, QObject* parent)
    : QObject(parent)
    , m_connection(connection)
    , m_owner(platform::workingFor())
    , m_tableName(std::move(tableName)) {
    connect(&m_connection, &Connection::aboutToClose, this, [this] {
        close();
        m_prepared.clear();
        m_rows.reset();  // they belong to a connection that is going away
    });
}

Table::~Table() = default;

void Table::open() {
    if (!isOpen()) openSorted(rememberedSort());
}

void Table::open(const QString& sort) {
    if (!isOpen()) openSorted(sort);
}

// The rows are brought up to date first, because the filter and the sort are compiled against the
// fields that came with them. The state changes only after both have compiled, so a bad filter or
// sort throws with the table still closed and its rows kept.
void Table::openSorted(const QString& sort) {
    requireOwner();
    if (!reopenKept()) readRows();
    // Validate the filter and sort against the fields before showing the rows.
    auto compiledFilter = compileFilter(m_filter, m_fields);
    compileSort(sort, m_fields);
    // Asked for only now: the view is looked up by the generation of the rows, which refreshing or
    // rereading may have changed.
    std::optional<std::vector<int>> ready = takePreparedView(m_filter, sort);
    resetView([&] {
        m_compiledFilter = std::move(compiledFilter);
        m_sort = sort;
        m_state = State::Browse;
        m_modified = false;
        rebuildView(std::move(ready));
    });
    emit stateChanged();
}

void Table::close() {
    requireOwner();
    if (!isOpen()) return;
    resetView([&] {
        // A pending edit is dropped here, not posted; a caller that wants it written must post
        // before closing.
        resetEditState(State::Inactive);
        // The rows stay: reopening reads again only what changed meanwhile.
        m_view.clear();
        m_position = -1;
    });
    emit stateChanged();
}

// Does the slow part of open() beforehand: it leaves the state, m_view and the position alone and
// only fills m_rows, the collation keys and m_prepared. An open table is left as it is, since its
// view holds indexes into the rows that might be replaced here.
void Table::readAhead() {
    if (isOpen()) return;
    if (!reopenKept()) readRows();
    // The sort that opening applies, and the one last applied, which a caller that reopens
    // often applies again.
    const QString sort = rememberedSort();
    makeSortKeys(sort);
    if (m_sort != sort) makeSortKeys(m_sort);
    const CompiledFilter filter = compileFilter(m_filter, m_fields);
    // The second test passes no filter because the first one has already covered it.
    if (needsDeferred(m_fields, filter, sort) || needsDeferred(m_fields, {}, m_sort))
        m_rows->readAllDeferred();
    // The rows' generation before the view is made: a change made meanwhile makes it stale.
    const quint64 generation = m_rows->generation();
    // The view is kept for the sort last applied, not for the remembered one; opening with the
    // remembered sort finds at least its collation keys made.
    m_prepared.keep(viewOf(filter, m_sort), m_filter, m_sort, generation);
}

// Makes the view setSort() would need and sets it aside, without touching the view shown or
// m_sort. A sort naming an unsuitable field throws here, whereas prepareFilter() leaves a bad
// filter for setFilter() to report.
void Table::prepareSort(const QString& sort) {
    requireOpen();
    compileSort(sort, m_fields);
    // Values still to be read from the file would change the rows: setSort() reads them.
    if (needsDeferred(m_fields, m_compiledFilter, sort) && !m_rows->everyValueAtHand()) return;
    const quint64 generation = m_rows->generation();
    m_prepared.keep(viewOf(m_compiledFilter, sort), m_filter, sort, generation);
}

void Table::prepareFilter(const Filter& filter) {
    requireOpen();
    CompiledFilter compiled;
    try {
        compiled = compileFilter(filter, m_fields);
    } catch (const DataError&) {
        return;  // setFilter() tells
    }
    if (needsDeferred(m_fields, compiled, m_sort) && !m_rows->everyValueAtHand()) return;
    const quint64 generation = m_rows->generation();
    m_prepared.keep(viewOf(compiled, m_sort), filter, m_sort, generation);
}

// Answers from the rows in memory or not at all. No value means the snapshot cannot tell (no rows,
// deferred values still unread, rows no longer current), which differs from an empty list, meaning
// that no row matches. With `among`, only those keys are tested and their order is kept; without
// it, the keys come in ascending order.
std::optional<std::vector<qint64>> Table::keysWhere(
    const Filter& filter, const std::optional<std::vector<qint64>>& among) const {
    if (!m_rows) return std::nullopt;
    const CompiledFilter compiled = compileFilter(filter, m_fields);
    if (needsDeferred(m_fields, compiled, {}) && !m_rows->everyValueAtHand()) return std::nullopt;
    if (!m_rows->current()) return std::nullopt;
    std::vector<qint64> keys;
    if (!among) {
        // If rows 5 and 9 were read and row 3 was posted later, this collects 5, 9, 3 and the sort
        // below gives 3, 5, 9.
        for (const int row : selectRows(*m_rows, compiled)) keys.push_back(m_rows->row(row).rowid);
        // Rows posted through the cursor follow the rows read, whatever their keys.
        std::sort(keys.begin(), keys.end());
        return keys;
    }
    for (const qint64 key : *among) {
        const int row = m_rows->indexOf(key);
        // One key without a live row makes the whole answer unknown, rather than being left out
        // silently.
        if (row < 0) return std::nullopt;
        if (meetsFilter(*m_rows, row, compiled)) keys.push_back(key);
    }
    return keys;
}

std::optional<std::vector<int>> Table::takePreparedView(const Filter& filter, const QString& sort) {
    // Passing the present generation keeps a view made before a later change of the rows from
    // being used.
    return m_prepared.take(m_rows->generation(), filter, sort);
}

void Table::makeSortKeys(const QString& sort) const {
    if (!m_rows) return;
    for (const SortKey& key : compileSort(sort, m_fields)) {
        const int field = m_fields.indexOf(key.field);
        // Collation keys exist only for text; fields of the other types are sorted without them.
        if (fieldType(field) == FieldType::Text) {
            // Takes in all rows, not just those in the view, so that the keys still serve after
            // the filter changes. Three rows give the indexes 0, 1, 2.
            std::vector<int> every(size_t(m_rows->size()));
            std::iota(every.begin(), every.end(), 0);
            m_rows->makeCollationKeys(field, every);
        }
    }
}

// Hands the snapshot over to the caller, or null when there is none. The table is closed first
// because its view holds indexes into these rows; the next opening has to read the table afresh.
std::unique_ptr<RowSnapshot> Table::releaseRows() {
    requireOwner();
    close();
    if (m_rows) m_rows->stopDeferred();
    return std::move(m_rows);
}

QString Table::rememberedSort() const {
    // Sort texts separate their keys by commas, the index field names by semicolons: "a;b" becomes
    // "a,b". The copy is needed because replace() changes the string it is called on.
    return QString(m_indexFieldNames).replace(QLatin1Char(';'), QLatin1Char(','));
}

void Table::requireOwner() const {
    // Checked only in builds with Qt's assertions on; elsewhere nothing stops a call from the
    // wrong thread, so callers must keep to the rule themselves.
    Q_ASSERT_X(platform::workingFor() == m_owner, "Table",
               "changed on a thread that does not own it");
}

void Table::requireOpen() const {
    if (!isOpen())
        throw DataError(QStringLiteral("Cannot perform this operation on a closed dataset"));
}

void Table::readRows() {
    m_prepared.clear();
    if (m_rows) {
        m_rows.reset();  // its reader stops before another starts
        // The new rows come on other threads (this one's, the reader's) than the old ones did:
        // without this the process would hold both.
        platform::releaseFreeMemory();
    }
    // The definition is read anew with the rows, so that field indexes, types and row values
    // belong together. Should either step throw, m_rows stays null and the next opening starts
    // over.
    m_fields = TableFields::read(m_connection, m_tableName, m_deferredName);
    m_rows = std::make_unique<RowSnapshot>(m_connection, m_fields);
}

// True when the kept rows are up to date and can be used. False when there are none or the changes
// cannot be told; the caller must then call readRows(), as a snapshot that failed to refresh is of
// no further use.
bool Table::reopenKept() {
    if (!m_rows) return false;
    try {
        if (m_rows->refresh()) return true;
    } catch (...) {
        m_prepared.clear();
        m_rows.reset();  // partly brought up to date
        throw;
    }
    return false;
}

QVariant Table::value(const QString& field) const {
    requireOpen();
    const int index = requireField(field);
    // While a row is edited or inserted the buffer is the truth. This test must come first,
    // because a new row has only kInsertSlot in the view and no stored row behind it.
    if (isEditing()) return stored::toPublic(fieldType(index), m_buffer[size_t(index)]);
    if (m_position < 0 || m_view.empty()) return {};
    return stored::toPublic(fieldType(index), cell(m_view[size_t(m_position)], index));
}

qint64 Table::asInteger(const QString& field) const {
    const QVariant v = value(field);
    return v.isNull() ? 0 : v.toLongLong();
}

QString Table::asString(const QString& field) const {
    const QVariant v = value(field);
    if (v.isNull()) return {};
    // value() has already thrown for an unknown field, so the index is valid here.
    if (fieldType(fieldIndex(field)) == FieldType::Boolean)
        return v.toLongLong() ? QStringLiteral("True") : QStringLiteral("False");
    return stored::displayed(v);
}

bool Table::asBoolean(const QString& field) const {
    const QVariant v = value(field);
    return !v.isNull() && v.toLongLong() != 0;
}

QDateTime Table::asDateTime(const QString& field) const {
    const QVariant v = value(field);
    return v.isNull() ? QDateTime() : dateTimeFromStored(v.toString());
}

void Table::setValue(const QString& field, const QVariant& value) {
    requireOwner();
    requireOpen();
    const int index = requireField(field);
    if (!isEditing()) notEditing();
    // A long text stays as given: it is converted where it is written, beside the window.
    const bool longText = fieldType(index) == FieldType::Text &&
                          value.typeId() == QMetaType::QString &&
                          value.toString().size() >= kLongText;
    // The conversion may throw; it runs before the buffer and the flags change, so a rejected
    // value leaves the edit as it was. A text of 262144 characters or more skips it, one of 262143
    // does not.
    m_buffer[size_t(index)] = longText ? value : stored::fromValue(fieldType(index), value);
    // Only the fields flagged here reach the SQL that post() writes.
    m_assigned[size_t(index)] = true;
    m_modified = true;
    emit rowChanged(m_position);
}

QVariant Table::viewValue(int position, int fieldIndex) const {
    if (position < 0 || position >= viewSize() || fieldIndex < 0 ||
        fieldIndex >= m_fields.names.size())
        return {};
    const int row = m_view[size_t(position)];
    // The slot is tested beside the state because leaveEditing() returns to Browse and clears the
    // buffer while the slot is still in the view. A view that asks in between gets null instead of
    // an index outside the buffer.
    if ((position == m_position && isEditing()) || row == kInsertSlot)
        return size_t(fieldIndex) < m_buffer.size()
                   ? stored::toPublic(fieldType(fieldIndex), m_buffer[size_t(fieldIndex)])
                   : QVariant();
    return stored::toPublic(fieldType(fieldIndex), cell(row, fieldIndex));
}

QString Table::viewText(int position, int fieldIndex, qsizetype limit) const {
    if (position < 0 || position >= viewSize() || fieldIndex < 0 ||
        fieldIndex >= m_fields.names.size())
        return {};
    const int row = m_view[size_t(position)];
    static const QVariant kNone;
    const bool buffered = (position == m_position && isEditing()) || row == kInsertSlot;
    const QVariant& value = !buffered                              ? cell(row, fieldIndex)
                            : size_t(fieldIndex) < m_buffer.size() ? m_buffer[size_t(fieldIndex)]
                                                                   : kNone;
    QString text;
    if (value.typeId() == QMetaType::QByteArray) {
        // A character takes at most four bytes, and as many as two characters of the text:
        // these bytes hold `limit` whole characters and one more, should one be cut short.
        const QByteArray& bytes = *static_cast<const QByteArray*>(value.constData());
        // With a limit of 10, at most 36 bytes are decoded, however long the value is.
        text = QString::fromUtf8(
            QByteArrayView(bytes).first(std::min<qsizetype>(bytes.size(), (limit + 2) * 3)));
    } else {
        text = stored::displayed(value);
    }
    if (text.size() <= limit) return text;
    // Keeps a surrogate pair from being cut in two. With a limit of 3 and a pair in places 2 and 3
    // (counted from 0), the last kept unit would be half of it, so the text ends after 2 units.
    text.truncate(text.at(limit - 1).isHighSurrogate() ? limit - 1 : limit);
    return text;
}

void Table::edit() {
    requireOwner();
    requireOpen();
    if (isEditing()) return;
    // With no row to edit, editing means starting a new one.
    if (m_view.empty()) {
        insert();
        return;
    }
    const int row = m_view[size_t(m_position)];
    m_buffer.resize(m_fields.names.size());
    // The whole row is copied, so value() can read any field from the buffer; a deferred value not
    // yet read is fetched from the file here.
    for (int f = 0; f < m_fields.names.size(); ++f) m_buffer[size_t(f)] = cell(row, f);
    // Nothing counts as assigned yet, so posting writes just the fields set from now on.
    m_assigned.assign(m_fields.names.size(), false);
    m_modified = false;
    m_state = State::Edit;
    emit stateChanged();
    emit rowChanged(m_position);
}

void Table::insert() {
    requireOwner();
    requireOpen();
    checkBrowseMode();
    // The position is read after checkBrowseMode(), which may have removed a row and moved the
    // cursor. In an empty view it is -1, and the new row goes to place 0.
    addNewRow(std::max(0, m_position));
}

void Table::append() {
    requireOwner();
    requireOpen();
    checkBrowseMode();
    addNewRow(viewSize());
}

// Puts a placeholder into the view and starts with a buffer of nulls; the file and the snapshot
// learn of the row only when it is posted. Buffer, state and position are all set before
// rowInserted is emitted, so that a view reading the new row at once finds them consistent.
void Table::addNewRow(int at) {
    emit rowAboutToBeInserted(at);
    m_view.insert(m_view.begin() + at, kInsertSlot);
    m_buffer.assign(m_fields.names.size(), QVariant());
    m_assigned.assign(m_fields.names.size(), false);
    m_modified = false;
    m_state = State::Insert;
    m_position = at;
    m_eof = m_bof = false;
    emit rowInserted(at);
    emit stateChanged();
    emit currentChanged();
}

void Table::removeFromView(int at) {
    emit rowAboutToBeRemoved(at);
    m_view.erase(m_view.begin() + at);
    // The cursor stays in place and so lands on the following row, or on the new last row when the
    // last one went: of 5 rows, removing place 2 leaves it at 2, removing place 4 moves it to 3.
    // Removing the only row gives -1. Callers emit currentChanged themselves.
    m_position = std::min(at, viewSize() - 1);
    emit rowRemoved(at);
}

// Runs an INSERT or UPDATE with the buffer's values bound in the order of `fields` and `rowid`, if
// given, last; the SQL must have its marks in that order. Gives the number of rows changed and the
// last inserted key, which means something only after an INSERT.
std::pair<int, qint64> Table::runWrite(const QString& sql, const std::vector<int>& fields,
                                       std::optional<qint64> rowid) {
    std::pair<int, qint64> result;
    bool long_ = false;
    for (int field : fields) {
        const QVariant& value = m_buffer[size_t(field)];
        if (stored::isText(fieldType(field)) && stored::isLongText(value)) long_ = true;
    }
    // Reads the buffer and uses the connection, as the owner would: a text given as characters
    // becomes its UTF-8 bytes here. A long one is kept as a copy of its own made here, so
    // that the control that handed it in (a note editor) can go on changing its own without
    // first copying it on the owner's thread.
    std::vector<std::pair<int, QString>> copies;
    const auto write = [&] {
        Statement statement(m_connection, sql);
        int position = 1;
        for (int field : fields) {
            const QVariant& value = m_buffer[size_t(field)];
            if (value.typeId() == QMetaType::QByteArray && stored::isText(fieldType(field)))
                statement.bindText(position++, *static_cast<const QByteArray*>(value.constData()));
            else
                statement.bind(position++, value);
        }
        if (rowid) statement.bind(position, *rowid);
        while (statement.step()) {
        }
        // Both belong to the connection, not to the statement, so they are read before anything
        // else runs on it.
        result = {sqlite3_changes(m_connection.handle()),
                  sqlite3_last_insert_rowid(m_connection.handle())};
        if (!long_) return;
        for (int field : fields) {
            const QVariant& value = m_buffer[size_t(field)];
            if (value.typeId() == QMetaType::QString) {
                const QString& text = *static_cast<const QString*>(value.constData());
                copies.emplace_back(field, QString(text.constData(), text.size()));
            }
        }
    };
    if (long_ && m_longWriting)
        m_longWriting(write);
    else
        write();
    // Replaced only after the write has ended, since `write` reads the buffer while it runs.
    for (auto& [field, copy] : copies) m_buffer[size_t(field)] = std::move(copy);
    return result;
}

void Table::writeInsert() {
    QStringList columns;
    std::vector<int> fields;
    for (int i = 0; i < m_fields.names.size(); ++i) {
        // Fields not assigned are left out of the statement, so the engine gives them the defaults
        // of the table's definition.
        if (!m_assigned[size_t(i)]) continue;
        columns.append(m_fields.names[i]);
        fields.push_back(i);
    }
    const qint64 rowid = runWrite(insertSql(m_tableName, columns), fields, std::nullopt).second;
    // The placeholder gives way to the index of the real row. This must happen before post() tests
    // the row against the filter, which looks it up in the snapshot.
    m_view[size_t(m_position)] = m_rows->addPosted(rowid, m_buffer);
}

// Writes the assigned fields to the row found by its rowid: with a and c assigned, the SQL sets
// those two and binds the rowid as the third value. With nothing assigned, no SQL runs.
void Table::writeUpdate() {
    const int rowIndex = m_view[size_t(m_position)];
    QStringList assignments;
    std::vector<int> fields;
    for (int i = 0; i < m_fields.names.size(); ++i) {
        if (!m_assigned[size_t(i)]) continue;
        assignments.append(quotedIdentifier(m_fields.names[i]) + QStringLiteral("=?"));
        fields.push_back(i);
    }
    if (!assignments.isEmpty()) {
        const int changed =
            runWrite(QStringLiteral("UPDATE %1 SET %2 WHERE rowid=?")
                         .arg(quotedIdentifier(m_tableName), assignments.join(QLatin1Char(','))),
                     fields, m_rows->row(rowIndex).rowid)
                .first;
        // No row with this key is left in the file. The throw comes before post() resets the edit
        // state, so the user's values stay in the buffer.
        if (changed == 0)
            throw DataError(QStringLiteral(
                "Row cannot be located for updating. Some values may have been changed since "
                "it was last read"));
    }
    m_rows->updatePosted(rowIndex, m_buffer, m_assigned);
}

void Table::post() {
    requireOwner();
    requireOpen();
    // Emitted before the state is checked, so that what connected slots do to the buffer or the
    // state counts for this post.
    emit updateRecord();
    if (!isEditing()) notEditing();
    // If this or the write below throws, the table is still in edit or insert mode with its
    // buffer, and the post can be tried again or cancelled.
    if (m_beforePost) m_beforePost();
    if (m_state == State::Insert)
        writeInsert();
    else
        writeUpdate();

    resetEditState(State::Browse);
    const int posted = m_position;
    // A row that no longer meets the filter leaves the view but stays in the snapshot. One that
    // does keeps its place, even when its new values would sort elsewhere.
    if (!meetsFilter(*m_rows, m_view[size_t(posted)], m_compiledFilter)) {
        removeFromView(posted);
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
    resetEditState(State::Browse);
    if (was == State::Insert) {
        removeFromView(m_position);
        emit currentChanged();
    } else {
        emit rowChanged(m_position);
    }
    emit stateChanged();
}

// Sets the state and drops the buffer without any signal; callers emit what fits once the view
// agrees with the new state.
void Table::resetEditState(State next) {
    m_state = next;
    m_modified = false;
    m_buffer.clear();
    m_assigned.clear();
}

void Table::cancel() {
    requireOwner();
    requireOpen();
    if (isEditing()) leaveEditing();
}

void Table::remove() {
    requireOwner();
    requireOpen();
    // A new row is not in the file yet, so removing it just abandons the insertion.
    if (m_state == State::Insert) {
        leaveEditing();
        return;
    }
    if (m_view.empty())
        throw DataError(QStringLiteral("Cannot perform this operation on an empty dataset"));
    emit updateRecord();
    const int rowIndex = m_view[size_t(m_position)];
    // The file comes first: if the DELETE throws, the row is neither marked in the snapshot nor
    // taken out of the view.
    m_connection.execute(
        QStringLiteral("DELETE FROM %1 WHERE rowid=?").arg(quotedIdentifier(m_tableName)),
        {m_rows->row(rowIndex).rowid});
    m_rows->markDeleted(rowIndex);
    if (isEditing()) resetEditState(State::Browse);
    removeFromView(m_position);
    m_eof = m_bof = m_view.empty();
    emit stateChanged();
    emit currentChanged();
}

// Settles a pending edit before the cursor moves or a new row starts: a changed row is posted, an
// untouched one is cancelled, which makes an untouched new row vanish. A failed post throws, and
// the caller's move does not take place.
void Table::checkBrowseMode() {
    requireOwner();
    if (!isEditing()) return;
    // Comes before the test of m_modified, because a slot that calls setValue() here turns the row
    // into a changed one.
    emit updateRecord();
    if (m_modified)
        post();
    else
        cancel();
}

void Table::setPosition(int position) {
    // Outside values are brought to the nearest row, and an empty view gives -1. The begin and end
    // flags are left to the callers.
    const int clamped = m_view.empty() ? -1 : std::clamp(position, 0, viewSize() - 1);
    const bool moved = clamped != m_position;
    m_position = clamped;
    if (moved) emit currentChanged();
}

void Table::first() {
    requireOwner();
    requireOpen();
    checkBrowseMode();
    setPosition(0);
    m_bof = true;
    m_eof = m_view.empty();
}

void Table::last() {
    requireOwner();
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

// Moves as far as the rows allow and gives the distance really moved. From position 8 of 10 rows,
// moving by 5 wants 13, stops at 9, returns 1 and sets m_eof.
int Table::moveBy(int distance) {
    requireOwner();
    requireOpen();
    checkBrowseMode();
    if (m_view.empty()) {
        m_eof = m_bof = true;
        return 0;
    }
    // Computed in 64 bits, so that a very large distance cannot overflow.
    const qint64 wanted = qint64(m_position) + distance;
    const int target = int(std::clamp<qint64>(wanted, 0, viewSize() - 1));
    const int moved = target - m_position;
    setPosition(target);
    // Set only by an attempt to go past the last row, not by landing on it, so a loop on next()
    // until the end still visits the last row.
    m_eof = wanted > viewSize() - 1;
    m_bof = wanted < 0;
    return moved;
}

void Table::moveTo(int position) {
    requireOwner();
    requireOpen();
    checkBrowseMode();
    setPosition(position);
    m_eof = m_view.empty();
    m_bof = m_view.empty();
}

bool Table::locate(const QString& field, const QVariant& value) {
    requireOwner();
    requireOpen();
    const int index = requireField(field);
    // Converted first, so that a value that does not read as the field's type throws before a
    // pending edit is posted.
    const QVariant wanted = stored::fromValue(fieldType(index), value);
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
    // A row being inserted has no number yet; the others count from 1.
    if (!isOpen() || m_state == State::Insert || m_view.empty() || m_position < 0) return -1;
    return m_position + 1;
}

int Table::recordCount() const {
    // The placeholder of a row being inserted is in the view but not yet a record.
    return int(m_view.size()) - (m_state == State::Insert ? 1 : 0);
}

// Makes a job for a text long enough to be worth decoding away from the window. A null pointer
// means there is no such work: no text field, no row, a short value or one already decoded. The
// bytes come from the edit buffer, from the snapshot or, when not read yet, from the file; only in
// the last case is the job's path set.
std::shared_ptr<LongText> Table::longText(const QString& field) const {
    const int index = fieldIndex(field);
    if (!isOpen() || index < 0 || fieldType(index) != FieldType::Text) return {};
    auto job = std::make_shared<LongText>();
    job->m_fieldIndex = index;
    if (isEditing()) {
        job->m_stored = m_buffer[size_t(index)];
        job->m_fromBuffer = true;
        job->m_rowIndex = m_view[size_t(m_position)];
    } else {
        if (m_position < 0 || m_view.empty()) return {};
        job->m_rowIndex = m_view[size_t(m_position)];
        if (const auto atHand = m_rows->atHand(job->m_rowIndex, index)) {
            job->m_stored = *atHand;
        } else {
            // Not read yet: the engine tells its length without reading it.
            const qint64 rowid = m_rows->row(job->m_rowIndex).rowid;
            const QByteArray table = m_tableName.toUtf8();
            const QByteArray column = field.toUtf8();
            sqlite3_blob* blob = nullptr;
            // The 0 opens the value for reading only.
            if (sqlite3_blob_open(m_connection.handle(), "main", table.constData(),
                                  column.constData(), rowid, 0, &blob) == SQLITE_OK)
                job->m_bytes = sqlite3_blob_bytes(blob);
            sqlite3_blob_close(blob);
            if (job->m_bytes < kLongText) return {};
            job->m_path = m_connection.m_path;
            job->m_key = m_connection.m_key;
            job->m_table = m_tableName;
            job->m_field = field;
            job->m_rowid = rowid;
        }
    }
    // A value at hand is long when it is still to be decoded.
    if (job->m_path.isEmpty()) {
        // Null has nothing to decode, and a QString has been decoded already.
        if (job->m_stored.typeId() != QMetaType::QByteArray) return {};
        job->m_bytes = job->m_stored.toByteArray().size();
        if (job->m_bytes < kLongText) return {};
    }
    // Pointer and generation serve as a stamp, by which keepText() tells whether the result still
    // fits the rows.
    job->m_rows = m_rows.get();
    job->m_generation = m_rows->generation();
    return job;
}

// Takes over a finished job's text so that it need not be decoded again. The result is silently
// dropped when the job failed, when the rows were replaced or changed since it was made, or when
// it came from a new row, which the snapshot does not hold.
void Table::keepText(const LongText& text) {
    requireOwner();
    if (text.failed() || !m_rows || text.m_rows != m_rows.get() ||
        text.m_generation != m_rows->generation() || text.m_rowIndex == kInsertSlot)
        return;
    const int field = text.m_fieldIndex;
    if (text.m_fromBuffer) {
        // The row being edited, when the field still holds what the job decoded.
        if (!isEditing() || m_assigned[size_t(field)] ||
            m_view[size_t(m_position)] != text.m_rowIndex)
            return;
        m_buffer[size_t(field)] = text.text();
    }
    // Reached for a buffered text too: the field was not assigned, so the buffer and the stored
    // row hold the same value.
    m_rows->keepText(text.m_rowIndex, field, text.text());
}

bool Table::deferredPending() const {
    return m_rows && m_rows->deferredPending();
}

std::pair<qint64, qint64> Table::deferredReadOfTotal() const {
    // Without rows the answer is zero of zero, so a caller that divides by the total must check it
    // first.
    return m_rows ? m_rows->deferredReadOfTotal() : std::pair<qint64, qint64>{0, 0};
}

void Table::waitForDeferred(const platform::Progress& progress) const {
    // Without a snapshot there is nothing to wait for, and the call returns without telling
    // `progress` anything.
    if (m_rows) m_rows->waitForDeferred(progress);
}

void Table::hurryDeferred() const {
    if (m_rows) m_rows->hurryDeferred();
}
