#include "WindowMap.h"

#include <QHeaderView>
#include <QtTest>

#include "bound/BoundGrid.h"
#include "groups/GroupManager.h"
#include "memo/MainWindow.h"

WindowMap::WindowMap() : m_main(m_file.openWindow()) {
    m_groups =
        std::make_unique<TForm_fz>(m_main->ADOTable_fz, m_main->ADOTable_zhdfz, m_main.get());
    // Shown, so that grids and their titles take the sizes they have on the screen.
    for (QWidget* window :
         {static_cast<QWidget*>(m_main.get()), static_cast<QWidget*>(m_groups.get())}) {
        window->show();
        if (!QTest::qWaitForWindowExposed(window)) qWarning("a measured window is not shown");
    }
}

WindowMap::~WindowMap() = default;

QPoint WindowMap::centre(const QWidget* control) {
    return at(control, control->rect().center());
}

QPoint WindowMap::at(const QWidget* control, QPoint inside) {
    return control->mapTo(control->window(), inside);
}

QPoint WindowMap::columnTitle(const BoundGrid* grid, int column) {
    const QHeaderView* header = grid->horizontalHeader();
    const QPoint inViewport(
        header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
        header->height() / 2);
    return at(header->viewport(), inViewport);
}

QPoint WindowMap::cell(const BoundGrid* grid, int row, int column) {
    // Rows below the measured grid's last one lie where the rows' common height puts them.
    const QRect first = grid->visualRect(grid->model()->index(0, column));
    return at(grid->viewport(), first.center() + QPoint(0, row * grid->rowHeight(0)));
}
