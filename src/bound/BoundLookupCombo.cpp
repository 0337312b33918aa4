/*
 * Offers the rows of m_list as items, each with its name as text and its key as data. choose()
 * writes the picked key into the field; changes of the record or of the list table end in
 * showKeyedRow(), which finds the item by key and, if asked to relocate, moves the list table too.
 */
#include "bound/BoundLookupCombo.h"

#include <algorithm>

#include <QKeyEvent>
#include <QWheelEvent>

#include "desktop/Desktop.h"

BoundLookupCombo::BoundLookupCombo(QWidget* parent) : QComboBox(parent) {
    setEditable(false);
    setMaxVisibleItems(32);
    m_link.onRecordChanged = [this] { showKeyedRow(true); };
    connect(this, &QComboBox::activated, this, &BoundLookupCombo::choose);
}

void BoundLookupCombo::choose(int index) {
    if (m_link.write(itemData(index)))
        emit clicked();
    else
        showKeyedRow(true);
}

void BoundLookupCombo::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if ((key == Qt::Key_Up || key == Qt::Key_Down) && !(event->modifiers() & Qt::AltModifier)) {
        // A step that stops at an end still chooses: the key is written and the click raised,
        // as for any other step.
        if (count() > 0) {
            const int shown = currentIndex();
            // With three entries and the last shown, Down gives 3, clamped to 2, and entry 2 is
            // chosen again. The check of count() keeps the upper bound from falling below 0.
            choose(shown < 0 ? 0
                             : std::clamp(shown + (key == Qt::Key_Up ? -1 : 1), 0, count() - 1));
        }
        event->accept();
        return;
    }
    if (key == Qt::Key_Home || key == Qt::Key_End || key == Qt::Key_PageUp ||
        key == Qt::Key_PageDown) {
        event->accept();
        return;
    }
    QComboBox::keyPressEvent(event);
}

void BoundLookupCombo::wheelEvent(QWheelEvent* event) {
    event->ignore();
}

void BoundLookupCombo::bind(Table* table, const QString& field, Table* list,
                            const QString& keyField, const QString& listField) {
    // Otherwise changes of the former list table would go on rebuilding the items.
    if (m_list) disconnect(m_list, nullptr, this, nullptr);
    m_list = list;
    m_keyField = keyField;
    m_listField = listField;
    const auto rebuild = [this] { rebuildItems(false); };
    connect(list, &Table::reset, this, [this] { rebuildItems(true); });
    connect(list, &Table::rowInserted, this, rebuild);
    connect(list, &Table::rowRemoved, this, rebuild);
    connect(list, &Table::rowChanged, this, rebuild);
    m_link.bind(table, field);
    rebuildItems(true);
}

void BoundLookupCombo::rebuildItems(bool relocate) {
    // clear() and the first addItem() change the current index; listeners must not see these
    // passing states.
    QSignalBlocker blocker(this);
    clear();
    if (m_list && m_list->isOpen()) {
        const int key = m_list->fieldIndex(m_keyField);
        const int name = m_list->fieldIndex(m_listField);
        for (int p = 0; p < m_list->viewSize(); ++p) {
            const QVariant k = m_list->viewValue(p, key);
            // Rows without a key are skipped, so an item's index may differ from its row's
            // position.
            if (!k.isNull()) addItem(m_list->viewValue(p, name).toString(), k);
        }
    }
    blocker.unblock();
    showKeyedRow(relocate);
}

void BoundLookupCombo::showKeyedRow(bool relocate) {
    setEnabled(m_link.isActive());
    const QVariant key = m_link.value();
    // A null key would convert to 0 and could match a row numbered 0.
    const int index = key.isNull() ? -1 : findData(key.toLongLong());
    setCurrentIndex(index);
    if (!relocate || index < 0 || !m_list || !m_list->isOpen()) return;
    if (m_list->value(m_keyField) != itemData(index))
        desktop::guard([&] { m_list->locate(m_keyField, itemData(index)); });
}
