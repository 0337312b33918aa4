#pragma once

#include <QComboBox>

#include "bound/FieldLink.h"

// A drop-down list without free text over one text field: shows the field when it is one of
// the items and nothing otherwise; choosing an item writes its text into the field.
class BoundComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit BoundComboBox(QWidget* parent = nullptr);

    void bind(Table* table, const QString& field, const QStringList& items);
    FieldLink& link() { return m_link; }

private:
    void showFieldItem();  // the item that the field's text names, or none

    FieldLink m_link;
};
