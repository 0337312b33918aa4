#include "bound/BoundComboBox.h"

BoundComboBox::BoundComboBox(QWidget* parent) : QComboBox(parent) {
    setEditable(false);
    m_link.onRecordChanged = [this] { showFieldItem(); };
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
    setCurrentIndex(findText(m_link.value().toString(), Qt::MatchExactly));
}
