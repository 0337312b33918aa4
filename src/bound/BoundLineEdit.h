#pragma once

#include <QLineEdit>

#include "bound/FieldLink.h"

class Composition;

// A one-line editor of one text field of the current row, handing in its text like BoundMemo.
class BoundLineEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit BoundLineEdit(QWidget* parent = nullptr);

    void bind(Table* table, const QString& field);
    FieldLink& link() { return m_link; }

signals:
    void clicked();  // left button released inside the box, once per double click
    void doubleClicked();

protected:
    void focusOutEvent(QFocusEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void showFieldText(const QString& text, bool readOnly);

    FieldLink m_link;
    Composition* m_composition;
    bool m_doubleClicking = false;  // the release that ends a double click is no click
};
