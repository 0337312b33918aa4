/*
 * Holds at most one view made ahead, and gives it out at most once.
 */
#include "storage/PreparedView.h"

#include <utility>

void PreparedView::keep(std::vector<int> rows, Filter filter, QString sort, quint64 generation) {
    m_view = Made{std::move(rows), std::move(filter), std::move(sort), generation};
}

std::optional<std::vector<int>> PreparedView::take(quint64 generation, const Filter& filter,
                                                   const QString& sort) {
    // Emptied before the comparison, so that a view that no longer fits is dropped as well.
    std::optional<Made> made = std::exchange(m_view, std::nullopt);
    if (!made || made->generation != generation || made->filter != filter || made->sort != sort)
        return std::nullopt;
    return std::move(made->rows);
}
