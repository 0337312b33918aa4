#include "bound/BoundGrid.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProxyStyle>
#include <QStyledItemDelegate>

#include "bound/Composition.h"
#include "desktop/Desktop.h"

// Puts the table into edit state when a cell editor opens, and remembers the editor so that
// its text can be handed in when the table posts. Text typed into the editor and not yet
// handed in, and a composition being typed there, are neither handed in half-done nor
// overwritten when the row is redrawn.
class GridDelegate : public QStyledItemDelegate {
public:
    explicit GridDelegate(BoundGrid* grid) : QStyledItemDelegate(grid), m_grid(grid) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override {
        if (!m_grid->beginEditing()) return nullptr;
        QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
        if (!editor) return nullptr;
        new Composition(editor);
        // Text typed after a post (Ctrl+S keeps the editor open) or committed by the input
        // method then puts the row back into edit state, so that the next post stores it.
        if (auto* line = qobject_cast<QLineEdit*>(editor))
            connect(line, &QLineEdit::textEdited, m_grid,
                    [grid = m_grid] { grid->beginEditing(); });
        m_grid->m_editor = editor;
        return editor;
    }

    // Called again whenever the row changes, its state included (edit, post): the editor is
    // filled only when the field itself changed to something the editor does not hold, since
    // setting its text would drop what the user typed and end a composition.
    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        const QVariant value = index.data(Qt::EditRole);
        const QVariant filled = editor->property(kFilled);
        const auto* line = qobject_cast<const QLineEdit*>(editor);
        const Composition* composition = Composition::of(editor);
        const bool typed = (line && line->isModified()) || (composition && composition->isActive());
        const bool holds = composition && composition->settledText() == value.toString();
        if (!filled.isValid() || (!holds && !(typed && filled == value)))
            QStyledItemDelegate::setEditorData(editor, index);
        editor->setProperty(kFilled, value);
    }

    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override {
        const Composition* composition = Composition::of(editor);
        if (composition && composition->isActive()) {
            model->setData(index, composition->settledText(), Qt::EditRole);
            return;
        }
        QStyledItemDelegate::setModelData(editor, model, index);
    }

private:
    static constexpr const char* kFilled = "filledWith";  // the field value the editor was given
    BoundGrid* m_grid;
};

// Cells keep a text margin of one pixel, as the grid's column widths were designed with.
class CompactCellStyle : public QProxyStyle {
public:
    explicit CompactCellStyle(QStyle* base) : QProxyStyle(base->name()) {}
    int pixelMetric(PixelMetric metric, const QStyleOption* option,
                    const QWidget* widget) const override {
        if (metric == PM_FocusFrameHMargin) return 0;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
};

BoundGrid::BoundGrid(QWidget* parent) : QTableView(parent) {
    auto* delegate = new GridDelegate(this);
    setItemDelegate(delegate);
    connect(delegate, &QAbstractItemDelegate::closeEditor, this, [this] { m_editor = nullptr; });
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::AnyKeyPressed);
    setTabKeyNavigation(true);
    setWordWrap(false);
    setTextElideMode(Qt::ElideNone);  // cells clip their text, like the columns were designed to
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* cellStyle = new CompactCellStyle(style());
    cellStyle->setParent(this);
    setStyle(cellStyle);
    horizontalHeader()->setSectionsMovable(false);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setStretchLastSection(false);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->viewport()->installEventFilter(this);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setFixedWidth(14);
    verticalHeader()->setDefaultAlignment(Qt::AlignCenter);
    verticalHeader()->setHighlightSections(false);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    viewport()->installEventFilter(this);
    verticalHeader()->viewport()->installEventFilter(this);
    connect(qApp, &QApplication::focusChanged, this, &BoundGrid::focusMoved);
}

BoundGrid::~BoundGrid() {
    // A grid destroyed with the focus gives it up in QWidget's destructor, when it is no longer
    // a BoundGrid: it must not hear of that move.
    disconnect(qApp, &QApplication::focusChanged, this, &BoundGrid::focusMoved);
}

void BoundGrid::bind(Table* table, const QList<GridColumn>& columns) {
    m_table = table;
    m_model = new TableModel(table, columns, this);
    setModel(m_model);
    for (int c = 0; c < columns.size(); ++c) setColumnWidth(c, columns[c].width);
    connect(table, &Table::reset, this, &BoundGrid::followTable);
    connect(table, &Table::currentChanged, this, &BoundGrid::followTable);
    connect(table, &Table::rowInserted, this, &BoundGrid::followTable);
    connect(table, &Table::rowRemoved, this, &BoundGrid::followTable);
    connect(table, &Table::updateRecord, this, &BoundGrid::handInEditor);
    followTable();
}

void BoundGrid::setCurrentColumn(int column) {
    m_column = column;
    if (!m_table || m_table->position() < 0) return;
    m_following = true;
    setCurrentIndex(m_model->index(m_table->position(), column));
    m_following = false;
}

void BoundGrid::setColumnTitle(int column, const QString& title) {
    m_model->setColumnTitle(column, title);
}

QString BoundGrid::columnTitle(int column) const {
    return m_model->column(column).title;
}

void BoundGrid::followTable() {
    if (!m_table || !m_model) return;
    m_following = true;
    const int position = m_table->position();
    if (position >= 0 && position < m_model->rowCount()) {
        const QModelIndex index = m_model->index(position, m_column);
        if (currentIndex() != index) setCurrentIndex(index);
        scrollTo(index);
    } else {
        selectionModel()->clearCurrentIndex();
    }
    m_following = false;
}

void BoundGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QTableView::currentChanged(current, previous);
    if (!current.isValid()) return;
    m_column = current.column();
    if (m_following || !m_table || current.row() == m_table->position()) return;
    desktop::guard([&] { m_table->moveTo(current.row()); });
    // The move may have ended elsewhere (a failed post keeps the row): show where it is.
    if (m_table->position() != current.row()) followTable();
}

bool BoundGrid::beginEditing() {
    if (!m_table || !m_table->isOpen()) return false;
    bool ok = false;
    desktop::guard([&] {
        m_table->edit();
        ok = true;
    });
    return ok;
}

void BoundGrid::handInEditor() {
    if (m_editor) commitData(m_editor);
}

void BoundGrid::keyPressEvent(QKeyEvent* event) {
    if (!m_table || !m_table->isOpen()) {
        QTableView::keyPressEvent(event);
        return;
    }
    const auto modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (event->key() == Qt::Key_Insert && modifiers == Qt::NoModifier) {
        desktop::guard([&] { m_table->insert(); });
        return;
    }
    if (event->key() == Qt::Key_Down && modifiers == Qt::NoModifier &&
        m_table->position() == m_table->viewSize() - 1) {
        const bool untouchedNewRow =
            m_table->state() == Table::State::Insert && !m_table->isModified();
        if (!untouchedNewRow) desktop::guard([&] { m_table->append(); });
        return;
    }
    if (event->key() == Qt::Key_Delete && modifiers == Qt::ControlModifier) {
        if (m_table->viewSize() > 0 && desktop::confirm(QStringLiteral("Delete record?")))
            desktop::guard([&] { m_table->remove(); });
        return;
    }
    if (event->key() == Qt::Key_Escape && m_table->isEditing()) {
        desktop::guard([&] { m_table->cancel(); });
        return;
    }
    // Typing into an empty grid begins its first row.
    if (m_model->rowCount() == 0 && !event->text().isEmpty() && event->text().at(0).isPrint()) {
        desktop::guard([&] { m_table->insert(); });
        if (m_model->rowCount() > 0) {
            const QModelIndex index = m_model->index(0, m_column);
            setCurrentIndex(index);
            edit(index, QAbstractItemView::AnyKeyPressed, event);
        }
        return;
    }
    QTableView::keyPressEvent(event);
}

QModelIndex BoundGrid::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
    // Tab on the last cell stays in the last row, at its first cell, and Shift+Tab on the first
    // cell in the first row, at its last cell: wrapping round would make another note current.
    const QModelIndex current = currentIndex();
    if (m_model && current.isValid()) {
        const int lastRow = m_model->rowCount() - 1;
        const int lastColumn = m_model->columnCount() - 1;
        if (action == MoveNext && current.row() == lastRow && current.column() == lastColumn)
            return m_model->index(lastRow, 0);
        if (action == MovePrevious && current.row() == 0 && current.column() == 0)
            return m_model->index(0, lastColumn);
    }
    return QTableView::moveCursor(action, modifiers);
}

void BoundGrid::keyboardSearch(const QString& /*search*/) {
    // A key that opens no cell editor (the table refused to edit) does not jump to a row whose
    // text begins with it.
}

bool BoundGrid::eventFilter(QObject* watched, QEvent* event) {
    // The second press of two quick clicks arrives as a double click; on a title it is a press
    // like the first, so that each release raises the title click.
    const bool press =
        event->type() == QEvent::MouseButtonPress ||
        (event->type() == QEvent::MouseButtonDblClick && watched == horizontalHeader()->viewport());
    const bool release = event->type() == QEvent::MouseButtonRelease;
    if (!press && !release) return QTableView::eventFilter(watched, event);
    auto* mouse = static_cast<QMouseEvent*>(event);
    QHeaderView* header = horizontalHeader();
    // A press on a cell or a title moves or sorts the rows, and the grid keeps the focus:
    // a composition in the cell editor is committed there first, or it would end up in
    // another row.
    if (press && (watched == viewport() || watched == header->viewport() ||
                  watched == verticalHeader()->viewport()))
        Composition::commitPending();
    if (watched == verticalHeader()->viewport()) return QTableView::eventFilter(watched, event);
    if (mouse->button() != Qt::LeftButton) return QTableView::eventFilter(watched, event);

    if (watched == header->viewport()) {
        const QPoint at = mouse->position().toPoint();
        if (press) {
            const int column = header->logicalIndexAt(at);
            if (column >= 0) setCurrentColumn(column);
            m_titlePressed = true;
            setFocus(Qt::MouseFocusReason);
            return true;
        }
        if (m_titlePressed) {
            m_titlePressed = false;
            const int column = header->logicalIndexAt(at);
            if (header->viewport()->rect().contains(at) && column >= 0) emit titleClicked(column);
        }
        return true;
    }
    if (watched == viewport() && release) {
        // The button went down on a cell; a release over a title still raises the click.
        const QPoint at =
            header->viewport()->mapFromGlobal(viewport()->mapToGlobal(mouse->position().toPoint()));
        const int column = header->logicalIndexAt(at);
        if (header->viewport()->rect().contains(at) && column >= 0) emit titleClicked(column);
    }
    return QTableView::eventFilter(watched, event);
}

void BoundGrid::focusMoved(QWidget* /*old*/, QWidget* now) {
    const bool inside = now && (now == this || isAncestorOf(now));
    if (inside) {
        m_hadFocus = true;
        return;
    }
    // Focus going to another window (a dialog or a message box) does not leave the grid.
    if (!now || now->window() != window() || !m_hadFocus) return;
    m_hadFocus = false;
    if (m_table && m_table->state() == Table::State::Insert && !m_table->isModified())
        desktop::guard([&] { m_table->cancel(); });
    emit exited();
}
