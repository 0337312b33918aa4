// Which rows a table shows, and in what order: its filter and its sort.
#include "storage/Table.h"

#include <algorithm>
#include <numeric>

#include <QCollator>
#include <QLocale>

#include "storage/DataError.h"
#include "storage/StoredValue.h"
#include "storage/TextMatch.h"

std::vector<Table::CompiledCondition> Table::compile(const Filter& filter) const {
    std::vector<CompiledCondition> compiled;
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

bool Table::meetsFilter(int rowIndex) const {
    for (const CompiledCondition& c : m_compiledFilter) {
        bool holds = false;
        for (int field : c.fields) {
            const QVariant& v = cell(rowIndex, field);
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
                    holds = c.matcher->foundIn(stored::textBytes(v, scratch));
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

const QCollatorSortKey& Table::collationKey(int rowIndex, int field) const {
    // Pinyin order for Chinese; keys are kept, since making them is the costly part of a sort.
    static const QCollator collator{QLocale(QLocale::Chinese, QLocale::China)};
    auto& keys = m_collationKeys[field];
    if (keys.size() < m_rows.size()) keys.resize(m_rows.size());
    auto& key = keys[size_t(rowIndex)];
    if (!key) key = collator.sortKey(stored::displayed(cell(rowIndex, field)));
    return *key;
}

void Table::forgetCollationKeys(int rowIndex) {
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
        for (size_t p = 0; p < m_view.size(); ++p) {
            const QVariant& value = cell(m_view[p], field);
            column.null[p] = value.isNull();
            if (column.type == FieldType::Text)
                column.text.push_back(&collationKey(m_view[p], field));
            else if (column.type == FieldType::DateTime)
                column.bytes.push_back(stored::textBytes(value, column.scratch[p]));
            else
                column.numbers.push_back(value.toLongLong());
        }
    }
    std::vector<int> order(m_view.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        for (const Column& c : columns) {
            int result;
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
    for (int i : order) sorted.push_back(m_view[size_t(i)]);
    m_view = std::move(sorted);
}

void Table::rebuildView() {
    if (needsDeferred(m_compiledFilter, m_sort)) readAllDeferred();
    m_view.clear();
    for (int i = 0; i < int(m_rows.size()); ++i)
        if (!m_rows[size_t(i)].deleted && meetsFilter(i)) m_view.push_back(i);

    sortView(compileSort(m_sort));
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
