/*
 * Presents a table's view to Qt's item views, one model row per view position and one column per
 * configured field. It keeps no copy of the values: cells are read from the table when asked for,
 * and the table's signals are translated into the model's own change notices. An edited cell is
 * written through the table's current row, whose place and state the vertical header shows as a
 * sign.
 */
#include "bound/TableModel.h"

#include "desktop/Desktop.h"
#include "storage/DateText.h"

TableModel::TableModel(Table* table, QList<GridColumn> columns, QObject* parent)
    : QAbstractTableModel(parent), m_table(table), m_columns(std::move(columns)) {
    // Qt wants the begin call before the rows change and the end call after, so this relies on the
    // table signalling both sides of a reset, an insertion and a removal, in that order.
    connect(table, &Table::aboutToReset, this, [this] { beginResetModel(); });
    connect(table, &Table::reset, this, [this] {
        endResetModel();
        // The remembered row number may now stand for another row or none, so the next
        // markIndicator() has no old sign to clear.
        m_markedRow = -1;
    });
    connect(table, &Table::rowAboutToBeInserted, this,
            [this](int position) { beginInsertRows({}, position, position); });
    connect(table, &Table::rowInserted, this, [this] { endInsertRows(); });
    connect(table, &Table::rowAboutToBeRemoved, this,
            [this](int position) { beginRemoveRows({}, position, position); });
    connect(table, &Table::rowRemoved, this, [this] {
        endRemoveRows();
        m_markedRow = -1;
    });
    connect(table, &Table::rowChanged, this, [this](int position) {
        // With 5 rows, positions 0 to 4 pass; -1 or 5 would make invalid indexes and is ignored.
        if (position >= 0 && position < rowCount())
            emit dataChanged(index(position, 0), index(position, columnCount() - 1));
    });
    connect(table, &Table::currentChanged, this, &TableModel::markIndicator);
    connect(table, &Table::stateChanged, this, &TableModel::markIndicator);
}

void TableModel::setColumnTitle(int column, const QString& title) {
    if (m_columns[column].title == title) return;
    m_columns[column].title = title;
    emit headerDataChanged(Qt::Horizontal, column, column);
}

int TableModel::rowCount(const QModelIndex& parent) const {
    // The model is flat: a valid parent is a cell, and cells have no children.
    return parent.isValid() || !m_table ? 0 : m_table->viewSize();
}

int TableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant TableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole)) return {};
    const int field = m_table->fieldIndex(m_columns[index.column()].field);
    // A cell shows no more of a text than fits into it, however long the text: laying out
    // millions of characters to cut them off would hold the window for seconds.
    if (role == Qt::DisplayRole && field >= 0 &&
        m_table->fieldType(field) == Table::FieldType::Text)
        return m_table->viewText(index.row(), field, kShownCharacters);
    const QVariant value = m_table->viewValue(index.row(), field);
    // A null counts as empty text, so closing an untouched editor on a null field compares equal
    // in setData() and writes nothing.
    if (value.isNull()) return QString();
    switch (m_table->fieldType(field)) {
        case Table::FieldType::DateTime:
            return displayDateText(value.toString());
        case Table::FieldType::Boolean:
            // Any nonzero number reads as True, so 1 and -1 look the same; 0 is False.
            return value.toLongLong() ? QStringLiteral("True") : QStringLiteral("False");
        default:
            return value.toString();
    }
}

bool TableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || role != Qt::EditRole) return false;
    // An editor closed without a change leaves the row as it was, so that an untouched new
    // row can still be dropped.
    if (value.toString() == data(index, Qt::EditRole).toString()) return false;
    bool ok = false;
    desktop::guard([&] {
        // The table edits only its current row, so the cell's row has to become current before
        // edit(). If a step fails, ok stays false and the view learns that nothing was taken.
        if (m_table->position() != index.row()) m_table->moveTo(index.row());
        m_table->edit();
        m_table->setValue(m_columns[index.column()].field, value);
        ok = true;
    });
    return ok;
}

Qt::ItemFlags TableModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
}

QString TableModel::indicator(Table::State state) {
    switch (state) {
        case Table::State::Edit:
            return QStringLiteral("I");
        case Table::State::Insert:
            return QStringLiteral("*");
        default:
            return QStringLiteral("▶");
    }
}

QVariant TableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) return {};
    if (orientation == Qt::Horizontal)
        return section < m_columns.size() ? QVariant(m_columns[section].title) : QVariant();
    if (m_table && section == m_table->position()) return indicator(m_table->state());
    // Rows other than the current one get an empty label, where the base class would give a row
    // number.
    return QString();
}

// Repaints the sign where it was and where it is now: going from row 2 to row 5 refreshes both
// headers, while a mere state change on row 5 refreshes that one alone. The old row is checked
// against the row count because the view may have shrunk since.
void TableModel::markIndicator() {
    const int current = m_table ? m_table->position() : -1;
    const int rows = rowCount();
    if (m_markedRow >= 0 && m_markedRow < rows && m_markedRow != current)
        emit headerDataChanged(Qt::Vertical, m_markedRow, m_markedRow);
    if (current >= 0 && current < rows) emit headerDataChanged(Qt::Vertical, current, current);
    m_markedRow = current;
}
