#include "bound/BoundMemo.h"

#include "bound/Composition.h"

BoundMemo::BoundMemo(QWidget* parent)
    : QPlainTextEdit(parent), m_composition(new Composition(this)) {
    m_link.onRecordChanged = [this] { show(); };
    m_link.onUpdateRecord = [this] { handIn(); };
    connect(this, &QPlainTextEdit::textChanged, this, &BoundMemo::userEdited);
}

void BoundMemo::bind(Table* table, const QString& field) {
    m_link.bind(table, field);
}

void BoundMemo::show() {
    if (m_dirty && m_link.isActive() && m_link.table()->isEditing()) return;
    m_dirty = false;
    setReadOnly(!m_link.isActive());
    const QString text = m_link.value().toString();
    // A composition in progress over the field's text stays; setting the text would end it.
    if (m_composition->isActive() && text == m_composition->settledText()) return;
    if (text == toPlainText()) return;
    m_showing = true;
    setPlainText(text);
    m_showing = false;
}

void BoundMemo::userEdited() {
    if (m_showing || m_dirty) return;
    m_dirty = true;
    if (!m_link.edit()) {
        m_dirty = false;
        show();
    }
}

void BoundMemo::handIn() {
    if (!m_dirty) return;
    m_dirty = false;
    if (m_link.table()->isEditing()) m_link.write(m_composition->settledText());
}

void BoundMemo::focusOutEvent(QFocusEvent* event) {
    handIn();
    QPlainTextEdit::focusOutEvent(event);
}

void BoundMemo::mouseDoubleClickEvent(QMouseEvent* event) {
    QPlainTextEdit::mouseDoubleClickEvent(event);
    emit doubleClicked();
}
