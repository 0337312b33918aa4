// Which rows a table shows, and in what order: its filter and its sort.
#include "storage/Table.h"

#include "storage/RowSelection.h"
#include "storage/RowSnapshot.h"

// Computes the rows to show from the compiled filter and the sort, and puts the position on the
// first of them. A new filter or sort is compiled before anything changes, then stored together
// with its view between the signals of resetView(). setSort() can take a view that is ready and
// hand it straight to showView(); otherwise rebuildView() selects and sorts again, after reading
// deferred values if either step needs them.
void Table::rebuildView() {
    if (needsDeferred(m_fields, m_compiledFilter, m_sort)) m_rows->readAllDeferred();
    std::vector<int> view = selectRows(*m_rows, m_compiledFilter);
    sortRows(*m_rows, view, compileSort(m_sort, m_fields));
    showView(std::move(view));
}

void Table::showView(std::vector<int> view) {
    m_view = std::move(view);
    // An empty view has position -1 and is at its beginning and end at once.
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
    auto compiled = compileFilter(filter, m_fields);
    checkBrowseMode();
    resetView([&] {
        m_filter = filter;
        m_compiledFilter = std::move(compiled);
        rebuildView();
    });
}

void Table::setSort(const QString& sort) {
    requireOpen();
    compileSort(sort, m_fields);
    checkBrowseMode();
    // Asked for before resetView(), while m_sort and the view are still the old ones.
    std::optional<std::vector<int>> ready = takeReadyView(sort);
    resetView([&] {
        m_sort = sort;
        if (ready)
            showView(std::move(*ready));
        else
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
    // Reached only if setSort() did not throw, so a rejected order does not replace the stored
    // names.
    m_indexFieldNames = names;
}
