#pragma once

#include <optional>
#include <vector>

#include <QString>

#include "storage/Filter.h"

// A table's view made before it is shown (by Table::readAhead(), prepareSort() or
// prepareFilter()), with what it was made under: the rows' generation, the filter and the sort.
// Showing it is only right while all three are still those; take() says whether they are.
//
// Threads: none of its own; the table's rules say who may keep and take one when.
class PreparedView {
public:
    // Keeps `rows`, the view of the rows of `generation` under `filter` and `sort`, in place of
    // any view kept before.
    void keep(std::vector<int> rows, Filter filter, QString sort, quint64 generation);
    // The kept view's rows when it was made under `generation`, `filter` and `sort`, else
    // nothing. Either way nothing is kept afterwards.
    std::optional<std::vector<int>> take(quint64 generation, const Filter& filter,
                                         const QString& sort);
    void clear() { m_view.reset(); }

private:
    struct Made {
        std::vector<int> rows;
        Filter filter;
        QString sort;
        quint64 generation = 0;
    };
    std::optional<Made> m_view;
};
