#pragma once

#include <QPlainTextEdit>

#include "bound/FieldLink.h"

class Composition;

// A multi-line editor of one text field of the current row. Typing puts the table into edit
// state; the text reaches the field when the editor loses the focus or the row is posted.
class BoundMemo : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit BoundMemo(QWidget* parent = nullptr);

    void bind(Table* table, const QString& field);
    FieldLink& link() { return m_link; }

signals:
    void doubleClicked();

protected:
    void focusOutEvent(QFocusEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void showFieldText(const QString& text, bool readOnly);

    FieldLink m_link;
    Composition* m_composition;
    bool m_showing = false;  // the text changes by showFieldText(), not by the user
};
