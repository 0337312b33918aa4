#pragma once

#include <QComboBox>

#include "bound/FieldLink.h"

// A drop-down list without free text over one text field: shows the field when it is one of
// the items and nothing otherwise; choosing an item writes its text into the field. While the
// list is closed, only Up/Down and typing an item's beginning choose: the wheel, Home, End,
// PageUp and PageDown choose nothing.
class BoundComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit BoundComboBox(QWidget* parent = nullptr);

    void bind(Table* table, const QString& field, const QStringList& items);
    FieldLink& link() { return m_link; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void showFieldItem();  // the item that the field's text names, or none

    FieldLink m_link;
};
