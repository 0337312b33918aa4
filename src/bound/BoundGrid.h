#pragma once

#include <QPointer>
#include <QTableView>

#include "bound/TableModel.h"

// A grid over a table cursor, editing in place. Its current row is the table's current row.
//   Insert            begins a new row before the current one
//   Down on last row  appends a new row
//   Ctrl+Delete       deletes the current row after OK to "Delete record?"
//   Escape            drops the change of the current row
//   Tab, Shift+Tab    the next or previous cell; past the row's end, the next or previous row,
//                     but never round from one end of the list to the other
// Leaving the grid drops an untouched new row; a cell's text reaches the field when its
// editor closes or the row is posted. A press on a column title (or a cell) makes that
// column current; releasing the button over a title raises titleClicked().
class BoundGrid : public QTableView {
    Q_OBJECT
public:
    explicit BoundGrid(QWidget* parent = nullptr);

    void bind(Table* table, const QList<GridColumn>& columns);
    Table* table() const { return m_table; }
    TableModel* tableModel() const { return m_model; }

    int currentColumn() const { return m_column; }
    void setCurrentColumn(int column);
    void setColumnTitle(int column, const QString& title);
    QString columnTitle(int column) const;

signals:
    void titleClicked(int column);  // the column under the pointer when the button was released
    void exited();                  // the focus went to another control of the window

protected:
    void keyPressEvent(QKeyEvent* event) override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    void keyboardSearch(const QString& search) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

private:
    friend class GridDelegate;
    void followTable();
    void focusMoved(QWidget* old, QWidget* now);
    void handInEditor();
    bool beginEditing();

    QPointer<Table> m_table;
    TableModel* m_model = nullptr;
    QPointer<QWidget> m_editor;
    int m_column = 0;
    bool m_following = false;
    bool m_hadFocus = false;
    bool m_titlePressed = false;
};
