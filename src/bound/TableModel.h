#pragma once

#include <QAbstractTableModel>
#include <QPointer>

#include "storage/Table.h"

struct GridColumn {
    QString field;
    QString title;
    int width = 64;
};

// Shows the view of a table cursor to Qt's item views: one row per row of the view (a row
// being inserted included), one column per GridColumn. The vertical header is the row
// indicator: it marks the current row and whether it is being edited or inserted.
class TableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    TableModel(Table* table, QList<GridColumn> columns, QObject* parent = nullptr);

    Table* table() const { return m_table; }
    const GridColumn& column(int index) const { return m_columns[index]; }
    void setColumnTitle(int column, const QString& title);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    static QString indicator(Table::State state);
    // The most characters of a text that a cell shows: more than the widest cell holds.
    static constexpr qsizetype kShownCharacters = 4096;

private:
    void markIndicator();

    QPointer<Table> m_table;
    QList<GridColumn> m_columns;
    int m_markedRow = -1;
};
