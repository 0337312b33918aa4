// Which rows a table shows, and in what order: its filter and its sort.
#include "storage/Table.h"

#include "storage/RowSelection.h"
#include "storage/RowSnapshot.h"
#include "storage/SortOrder.h"

// Picks the rows a table shows as a list of row indexes and sorts that list, leaving the rows
// themselves in place. setFilter() and setSort() compile the new setting first, then ask for a
// prepared view, and swap setting and view between the two reset signals. Without a prepared view,
// rebuildView() computes one through viewOf(); either way the position goes to the first row, or
// to -1 when no row is shown.
std::vector<int> Table::viewOf(const CompiledFilter& filter, const QString& sort) const {
    std::vector<int> view = selectRows(*m_rows, filter);
    sortRows(*m_rows, view, compileSort(sort, m_fields));
    return view;
}

void Table::rebuildView(std::optional<std::vector<int>> ready) {
    // Selecting and sorting read the deferred field of many rows, so its values are fetched
    // beforehand in bulk; a ready view needs neither step.
    if (!ready && needsDeferred(m_fields, m_compiledFilter, m_sort)) m_rows->readAllDeferred();
    m_view = ready ? std::move(*ready) : viewOf(m_compiledFilter, m_sort);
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
    requireOwner();
    if (filter == m_filter) return;
    if (!isOpen()) {
        m_filter = filter;  // checked against the fields when the table opens
        return;
    }
    auto compiled = compileFilter(filter, m_fields);
    checkBrowseMode();
    std::optional<std::vector<int>> ready = takePreparedView(filter, m_sort);
    resetView([&] {
        m_filter = filter;
        m_compiledFilter = std::move(compiled);
        rebuildView(std::move(ready));
    });
}

void Table::setSort(const QString& sort) {
    requireOwner();
    requireOpen();
    // The result is dropped: an exception here leaves the old sort and view standing, with no
    // signal sent.
    compileSort(sort, m_fields);
    checkBrowseMode();
    std::optional<std::vector<int>> ready = takePreparedView(m_filter, sort);
    resetView([&] {
        m_sort = sort;
        rebuildView(std::move(ready));
    });
}

bool Table::sortsByText() const {
    for (const SortKey& key : parseSortOrder(m_sort)) {
        const int field = m_fields.indexOf(key.field);
        // A key whose name is not among the fields has index -1 and is passed over.
        if (field >= 0 && fieldType(field) == FieldType::Text) return true;
    }
    return false;
}

QString Table::indexFieldNames() {
    if (isOpen()) m_indexFieldNames = QString(m_sort).replace(QLatin1Char(','), QLatin1Char(';'));
    return m_indexFieldNames;
}

void Table::setIndexFieldNames(const QString& names) {
    requireOwner();
    const QString sort = QString(names).replace(QLatin1Char(';'), QLatin1Char(','));
    if (isOpen()) setSort(sort);
    m_indexFieldNames = names;
}
