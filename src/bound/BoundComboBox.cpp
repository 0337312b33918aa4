/*
 * Ties the list to one field through m_link: a user's choice goes to the field, and a record
 * change reported by the link picks the shown item anew from the field's text.
 */
#include "bound/BoundComboBox.h"

#include <QKeyEvent>
#include <QWheelEvent>

BoundComboBox::BoundComboBox(QWidget* parent) : QComboBox(parent) {
    setEditable(false);
    m_link.onRecordChanged = [this] { showFieldItem(); };
    // activated is raised by the user's choice only, so setCurrentIndex() in showFieldItem()
    // writes nothing back.
    connect(this, &QComboBox::activated, this, [this](int index) {
        if (!m_link.write(itemText(index))) showFieldItem();
    });
}

void BoundComboBox::bind(Table* table, const QString& field, const QStringList& items) {
    clear();
    addItems(items);
    m_link.bind(table, field);
}

void BoundComboBox::showFieldItem() {
    setEnabled(m_link.isActive());
    // Text that is no item gives -1, which blanks the box.
    setCurrentIndex(findText(m_link.value().toString(), Qt::MatchExactly));
}

void BoundComboBox::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if (key == Qt::Key_Home || key == Qt::Key_End || key == Qt::Key_PageUp ||
        key == Qt::Key_PageDown) {
        event->accept();
        return;
    }
    QComboBox::keyPressEvent(event);
}

void BoundComboBox::wheelEvent(QWheelEvent* event) {
    event->ignore();
}
