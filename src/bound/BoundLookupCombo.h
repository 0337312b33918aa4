#pragma once

#include <QComboBox>
#include <QPointer>

#include "bound/FieldLink.h"

// A lookup selector: edits a key field of one table by offering the rows of a list table by
// name. It shows the name of the list row whose key equals the field (nothing when none does)
// and keeps the list table's current row on that row. Choosing an entry (click or Enter in
// the open list, Up/Down or typing a name's beginning while closed) writes its key into the
// field and then raises clicked(). Up and Down step one entry and stop at the ends, where they
// choose the entry shown once more; on a blank selector both choose the first entry. The wheel,
// Home, End, PageUp and PageDown choose nothing while the list is closed. The list table is
// moved only when the field's value changes or the list table is reopened, never because one
// of its rows changed.
class BoundLookupCombo : public QComboBox {
    Q_OBJECT
public:
    explicit BoundLookupCombo(QWidget* parent = nullptr);

    void bind(Table* table, const QString& field, Table* list, const QString& keyField,
              const QString& listField);
    FieldLink& link() { return m_link; }

signals:
    void clicked();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void choose(int index);
    void rebuildItems(bool relocate);
    // The list row whose key the field holds; with `relocate`, the list table moves to it.
    void showKeyedRow(bool relocate);

    FieldLink m_link;
    QPointer<Table> m_list;
    QString m_keyField;
    QString m_listField;
};
