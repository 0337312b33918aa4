#include "data/Table.h"

#include <algorithm>
#include <numeric>

#include <QCollator>
#include <QLocale>

#include <sqlite3.h>

#include "data/Connection.h"
#include "data/DataError.h"
#include "data/DateText.h"
#include "data/TextMatch.h"

namespace {

QString quoted(const QString& identifier) {
    QString result = identifier;
    result.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + result + QLatin1Char('"');
}

Table::FieldType typeFromDeclaration(const QString& declared) {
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
        const auto& bytes = *static_cast<const QByteArray*>(value.constData());
        return {bytes.constData(), size_t(bytes.size())};
    }
    scratch = value.toString().toUtf8();
    return {scratch.constData(), size_t(scratch.size())};
}

}  // namespace

Table::Table(Connection& connection, QString tableName, QObject* parent)
    : QObject(parent), m_connection(connection), m_tableName(std::move(tableName)) {
    connect(&m_connection, &Connection::aboutToClose, this, &Table::close);
}

Table::~Table() = default;

// ---------------------------------------------------------------------------------------------
// Opening and closing

void Table::open() {
    if (isOpen()) return;
    Statement select(
        m_connection,
        QStringLiteral("SELECT rowid, * FROM %1 ORDER BY rowid").arg(quoted(m_tableName)));
    QStringList names;
    std::vector<FieldType> types;
    for (int c = 1; c < select.columnCount(); ++c) {
        names.append(select.columnName(c));
        types.push_back(typeFromDeclaration(select.columnDeclaredType(c)));
    }
    std::vector<Row> rows;
    while (select.step()) {
        Row row;
        row.rowid = select.columnInt(0);
        row.values.reserve(types.size());
        for (int c = 0; c < int(types.size()); ++c) row.values.push_back(select.columnRaw(c + 1));
        rows.push_back(std::move(row));
    }

    m_fieldNames = names;
    m_fieldTypes = types;
    // Validate the remembered filter and sort against the fields before taking the rows.
    auto compiledFilter = compile(m_filter);
    const QString sort = QString(m_indexFieldNames).replace(QLatin1Char(';'), QLatin1Char(','));
    compileSort(sort);

    resetView([&] {
        m_rows = std::move(rows);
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
        m_rows.clear();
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
    return int(m_fieldNames.indexOf(field));
}

int Table::requireField(const QString& field) const {
    const int index = fieldIndex(field);
    if (index < 0) throw DataError(QStringLiteral("Field '%1' not found").arg(field));
    return index;
}

const std::vector<QVariant>& Table::currentValues() const {
    if (isEditing()) return m_buffer;
    static const std::vector<QVariant> kNone;
    if (m_position < 0 || m_view.empty()) return kNone;
    return m_rows[size_t(m_view[size_t(m_position)])].values;
}

QVariant Table::publicValue(int fieldIndex, const QVariant& stored) const {
    if (stored.typeId() == QMetaType::QByteArray && isText(fieldType(fieldIndex)))
        return QString::fromUtf8(*static_cast<const QByteArray*>(stored.constData()));
    return stored;
}

QVariant Table::value(const QString& field) const {
    requireOpen();
    const int index = requireField(field);
    const auto& values = currentValues();
    return index < int(values.size()) ? publicValue(index, values[size_t(index)]) : QVariant();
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
    if (position < 0 || position >= viewSize() || fieldIndex < 0) return {};
    const bool current = position == m_position && isEditing();
    const auto& values = current ? m_buffer : m_rows[size_t(m_view[size_t(position)])].values;
    return fieldIndex < int(values.size()) ? publicValue(fieldIndex, values[size_t(fieldIndex)])
                                           : QVariant();
}

// ---------------------------------------------------------------------------------------------
// Editing

void Table::edit() {
    requireOpen();
    if (isEditing()) return;
    if (m_view.empty()) {
        insert();
        return;
    }
    m_buffer = currentValues();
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
    runWrite(sql, fields, std::nullopt);

    Row row;
    row.rowid = sqlite3_last_insert_rowid(m_connection.handle());
    row.values = m_buffer;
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
    if (!assignments.isEmpty()) {
        runWrite(QStringLiteral("UPDATE %1 SET %2 WHERE rowid=?")
                     .arg(quoted(m_tableName), assignments.join(QLatin1Char(','))),
                 fields, row.rowid);
        if (sqlite3_changes(m_connection.handle()) == 0)
            throw DataError(QStringLiteral(
                "Row cannot be located for updating. Some values may have been changed since "
                "it was last read"));
    }
    // Only the assigned fields were written; the others keep the snapshot's values.
    for (size_t i = 0; i < m_buffer.size(); ++i)
        if (m_assigned[i]) row.values[i] = m_buffer[i];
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
    if (!meetsFilter(m_rows[size_t(m_view[size_t(posted)])])) {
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
    m_connection.execute(QStringLiteral("DELETE FROM %1 WHERE rowid=?").arg(quoted(m_tableName)),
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

// ---------------------------------------------------------------------------------------------
// Moves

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

// ---------------------------------------------------------------------------------------------
// Filter and sort

std::vector<Table::CompiledCondition> Table::compile(const Filter& filter) const {
    std::vector<CompiledCondition> compiled;
    for (const Condition& condition : filter.conditions()) {
        CompiledCondition c{condition.test, {}, condition.operand};
        for (const QString& field : condition.fields) c.fields.push_back(requireField(field));
        if (c.fields.empty()) throw DataError(QStringLiteral("Field '' not found"));
        if (c.test == Condition::Test::Equals || c.test == Condition::Test::NotEquals)
            c.operand = toStored(c.fields.front(), condition.operand);
        else if (c.test == Condition::Test::Contains)
            c.operand = condition.operand.toString().toUtf8();
        compiled.push_back(std::move(c));
    }
    return compiled;
}

bool Table::meetsFilter(const Row& row) const {
    for (const CompiledCondition& c : m_compiledFilter) {
        bool holds = false;
        for (int field : c.fields) {
            const QVariant& v = row.values[size_t(field)];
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
                    const auto& needle = *static_cast<const QByteArray*>(c.operand.constData());
                    holds = textContains(textBytes(v, scratch),
                                         {needle.constData(), size_t(needle.size())});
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
    for (const SortKey& key : parseSortOrder(sort)) {
        requireField(key.field);
        keys.push_back(key);
    }
    return keys;
}

void Table::rebuildView() {
    m_view.clear();
    for (int i = 0; i < int(m_rows.size()); ++i)
        if (!m_rows[size_t(i)].deleted && meetsFilter(m_rows[size_t(i)])) m_view.push_back(i);

    const std::vector<SortKey> keys = compileSort(m_sort);
    if (!keys.empty()) {
        QCollator collator{QLocale(QLocale::Chinese, QLocale::China)};
        struct Column {
            int field;
            bool descending;
            FieldType type;
            std::vector<QCollatorSortKey> textKeys;
        };
        std::vector<Column> columns;
        for (const SortKey& key : keys) {
            const int field = fieldIndex(key.field);
            Column column{field, key.descending, fieldType(field), {}};
            if (column.type == FieldType::Text) {
                column.textKeys.reserve(m_view.size());
                for (int row : m_view)
                    column.textKeys.push_back(
                        collator.sortKey(displayed(m_rows[size_t(row)].values[size_t(field)])));
            }
            columns.push_back(std::move(column));
        }
        std::vector<int> order(m_view.size());
        std::iota(order.begin(), order.end(), 0);
        auto compare = [&](int a, int b) {
            for (const Column& column : columns) {
                const QVariant& va = m_rows[size_t(m_view[size_t(a)])].values[size_t(column.field)];
                const QVariant& vb = m_rows[size_t(m_view[size_t(b)])].values[size_t(column.field)];
                int result = 0;
                if (va.isNull() || vb.isNull()) {
                    result = int(vb.isNull()) - int(va.isNull());  // null sorts first
                } else if (column.type == FieldType::Text) {
                    result = column.textKeys[size_t(a)].compare(column.textKeys[size_t(b)]);
                } else if (column.type == FieldType::DateTime) {
                    QByteArray sa, sb;
                    result = textBytes(va, sa).compare(textBytes(vb, sb));
                } else {
                    const qint64 x = va.toLongLong();
                    const qint64 y = vb.toLongLong();
                    result = x < y ? -1 : (x > y ? 1 : 0);
                }
                if (result != 0) return column.descending ? result > 0 : result < 0;
            }
            return false;
        };
        std::stable_sort(order.begin(), order.end(), compare);
        std::vector<int> sorted;
        sorted.reserve(order.size());
        for (int i : order) sorted.push_back(m_view[size_t(i)]);
        m_view = std::move(sorted);
    }
    m_position = m_view.empty() ? -1 : 0;
    m_bof = true;
    m_eof = m_view.empty();
}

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
    compileSort(sort);
    checkBrowseMode();
    resetView([&] {
        m_sort = sort;
        rebuildView();
    });
}

QString Table::indexFieldNames() {
    if (isOpen()) m_indexFieldNames = QString(m_sort).replace(QLatin1Char(','), QLatin1Char(';'));
    return m_indexFieldNames;
}

void Table::setIndexFieldNames(const QString& names) {
    const QString sort = QString(names).replace(QLatin1Char(';'), QLatin1Char(','));
    if (isOpen()) setSort(sort);
    m_indexFieldNames = names;
}
