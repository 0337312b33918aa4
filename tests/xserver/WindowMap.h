#pragma once

#include <memory>

#include <QPoint>

#include "DataFixture.h"

class QWidget;
class BoundGrid;
class TForm_bwl;
class TForm_fz;

// Where the controls of the program's windows sit, measured on the same windows built
// offscreen in the test process: the program on the X server builds them with the same code,
// fonts and size, so a point measured here is the same point there. The main window is the
// one of a data file with the first-run settings (the design size); a test whose program
// window has another size cannot use it.
class WindowMap {
public:
    WindowMap();
    ~WindowMap();

    TForm_bwl& main() const { return *m_main; }
    TForm_fz& groupManager() const { return *m_groups; }

    // The centre of `control`, or the point `inside` it from its top-left corner, relative to
    // the top-left corner of its window's client area.
    static QPoint centre(const QWidget* control);
    static QPoint at(const QWidget* control, QPoint inside);
    // The centre of a grid's column title, and of one of its cells (the grid's rows all have
    // the height of its first, which must exist).
    static QPoint columnTitle(const BoundGrid* grid, int column);
    static QPoint cell(const BoundGrid* grid, int row, int column);

private:
    DataFixture m_file;
    std::unique_ptr<TForm_bwl> m_main;
    std::unique_ptr<TForm_fz> m_groups;
};
