#include "storage/Table.h"

#include <algorithm>

#include <sqlite3.h>

#include "storage/Connection.h"
#include "storage/DataError.h"
#include "storage/DateText.h"
#include "storage/DeferredReader.h"
#include "storage/QuotedIdentifier.h"
#include "storage/Statement.h"
#include "storage/StoredValue.h"

namespace {

[[noreturn]] void notEditing() {
    throw DataError(QStringLiteral("Dataset not in edit or insert mode"));
}

}  // namespace

Table::Table(Connection& connection, QString tableName, QObject* parent)
    : QObject(parent), m_connection(connection), m_tableName(std::move(tableName)) {
    connect(&m_connection, &Connection::aboutToClose, this, [this] {
        close();
        m_kept.reset();  // its rows belong to a connection that is going away
    });
}

Table::~Table() = default;

void Table::open() {
    if (isOpen()) return;
    if (!reopenKept()) readAll();
    // Validate the remembered filter and sort against the fields before showing the rows.
    auto compiledFilter = compile(m_filter);
    const QString sort = QString(m_indexFieldNames).replace(QLatin1Char(';'), QLatin1Char(','));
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

int Table::fieldIndex(const QString& field) const {
    return int(m_fieldNames.indexOf(field));
}

int Table::requireField(const QString& field) const {
    const int index = fieldIndex(field);
    if (index < 0) throw DataError(QStringLiteral("Field '%1' not found").arg(field));
    return index;
}

QVariant Table::publicValue(int fieldIndex, const QVariant& stored) const {
    if (stored.typeId() == QMetaType::QByteArray && stored::isText(fieldType(fieldIndex)))
        return QString::fromUtf8(*static_cast<const QByteArray*>(stored.constData()));
    return stored;
}

QVariant Table::value(const QString& field) const {
    requireOpen();
    const int index = requireField(field);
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

QVariant Table::toStored(int fieldIndex, const QVariant& value) const {
    if (value.isNull()) return {};
    const QString text = value.toString();
    switch (fieldType(fieldIndex)) {
        case FieldType::Integer: {
            if (value.typeId() == QMetaType::Bool) return qint64(value.toBool());
            bool ok = false;
            const qint64 number = text.trimmed().toLongLong(&ok);
            if (!ok) throw DataError(QStringLiteral("'%1' is not a valid integer value").arg(text));
            return number;
        }
        case FieldType::Boolean: {
            if (value.typeId() == QMetaType::Bool) return qint64(value.toBool());
            bool ok = false;
            const qint64 number = text.trimmed().toLongLong(&ok);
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
    m_buffer[size_t(index)] = toStored(index, value);
    m_assigned[size_t(index)] = true;
    m_modified = true;
    emit rowChanged(m_position);
}

QVariant Table::viewValue(int position, int fieldIndex) const {
    if (position < 0 || position >= viewSize() || fieldIndex < 0 ||
        fieldIndex >= m_fieldNames.size())
        return {};
    const int row = m_view[size_t(position)];
    if ((position == m_position && isEditing()) || row == kInsertSlot)
        return size_t(fieldIndex) < m_buffer.size()
                   ? publicValue(fieldIndex, m_buffer[size_t(fieldIndex)])
                   : QVariant();
    return publicValue(fieldIndex, cell(row, fieldIndex));
}

void Table::edit() {
    requireOpen();
    if (isEditing()) return;
    if (m_view.empty()) {
        insert();
        return;
    }
    const int row = m_view[size_t(m_position)];
    m_buffer.resize(m_fieldNames.size());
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
    const int at = std::max(0, m_position);
    emit rowAboutToBeInserted(at);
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

void Table::runWrite(const QString& sql, const std::vector<int>& fields,
                     std::optional<qint64> rowid) {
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
}

void Table::writeInsert() {
    QStringList columns;
    QStringList marks;
    std::vector<int> fields;
    for (int i = 0; i < m_fieldNames.size(); ++i) {
        if (!m_assigned[size_t(i)]) continue;
        columns.append(quotedIdentifier(m_fieldNames[i]));
        marks.append(QStringLiteral("?"));
        fields.push_back(i);
    }
    const QString sql =
        columns.isEmpty()
            ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(quotedIdentifier(m_tableName))
            : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                  .arg(quotedIdentifier(m_tableName), columns.join(QLatin1Char(',')),
                       marks.join(QLatin1Char(',')));
    runWrite(sql, fields, std::nullopt);

    Row row;
    row.rowid = sqlite3_last_insert_rowid(m_connection.handle());
    row.values = m_buffer;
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
        assignments.append(quotedIdentifier(m_fieldNames[i]) + QStringLiteral("=?"));
        fields.push_back(i);
    }
    if (!assignments.isEmpty()) {
        runWrite(QStringLiteral("UPDATE %1 SET %2 WHERE rowid=?")
                     .arg(quotedIdentifier(m_tableName), assignments.join(QLatin1Char(','))),
                 fields, row.rowid);
        if (sqlite3_changes(m_connection.handle()) == 0)
            throw DataError(QStringLiteral(
                "Row cannot be located for updating. Some values may have been changed since "
                "it was last read"));
    }
    // Only the assigned fields were written; the others keep the snapshot's values.
    for (size_t i = 0; i < m_buffer.size(); ++i)
        if (m_assigned[i]) row.values[i] = m_buffer[i];
    forgetCollationKeys(m_view[size_t(m_position)]);
    if (m_deferred >= 0 && m_assigned[size_t(m_deferred)]) row.ownDeferred = true;
}

void Table::post() {
    requireOpen();
    emit updateRecord();
    if (!isEditing()) notEditing();
    if (m_beforePost) m_beforePost();
    if (m_state == State::Insert)
        writeInsert();
    else
        writeUpdate();

    m_state = State::Browse;
    m_modified = false;
    m_buffer.clear();
    m_assigned.clear();
    const int posted = m_position;
    if (!meetsFilter(m_view[size_t(posted)])) {
        emit rowAboutToBeRemoved(posted);
        m_view.erase(m_view.begin() + posted);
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
    if (m_state == State::Insert) {
        leaveEditing();
        return;
    }
    if (m_view.empty())
        throw DataError(QStringLiteral("Cannot perform this operation on an empty dataset"));
    emit updateRecord();
    Row& row = m_rows[size_t(m_view[size_t(m_position)])];
    m_connection.execute(
        QStringLiteral("DELETE FROM %1 WHERE rowid=?").arg(quotedIdentifier(m_tableName)),
        {row.rowid});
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

void Table::checkBrowseMode() {
    if (!isEditing()) return;
    emit updateRecord();
    if (m_modified)
        post();
    else
        cancel();
}

void Table::setPosition(int position) {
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
    const qint64 wanted = qint64(m_position) + distance;
    const int target = int(std::clamp<qint64>(wanted, 0, viewSize() - 1));
    const int moved = target - m_position;
    setPosition(target);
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
    if (!isOpen() || m_state == State::Insert || m_view.empty() || m_position < 0) return -1;
    return m_position + 1;
}

int Table::recordCount() const {
    return int(m_view.size()) - (m_state == State::Insert ? 1 : 0);
}
