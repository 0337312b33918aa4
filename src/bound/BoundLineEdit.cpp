#include "bound/BoundLineEdit.h"

#include <utility>

#include <QMouseEvent>

#include "bound/Composition.h"

BoundLineEdit::BoundLineEdit(QWidget* parent)
    : QLineEdit(parent), m_composition(new Composition(this)) {
    m_link.onRecordChanged = [this] { show(); };
    m_link.onUpdateRecord = [this] { handIn(); };
    connect(this, &QLineEdit::textEdited, this, [this] {
        if (m_dirty) return;
        m_dirty = true;
        if (!m_link.edit()) {
            m_dirty = false;
            show();
        }
    });
}

void BoundLineEdit::bind(Table* table, const QString& field) {
    m_link.bind(table, field);
}

void BoundLineEdit::show() {
    if (m_dirty && m_link.isActive() && m_link.table()->isEditing()) return;
    m_dirty = false;
    setReadOnly(!m_link.isActive());
    const QString text = m_link.value().toString();
    // A composition in progress over the field's text stays; setting the text would end it.
    if (m_composition->isActive() && text == m_composition->settledText()) return;
    if (text != this->text()) setText(text);
}

void BoundLineEdit::handIn() {
    if (!m_dirty) return;
    m_dirty = false;
    if (m_link.table()->isEditing()) m_link.write(m_composition->settledText());
}

void BoundLineEdit::focusOutEvent(QFocusEvent* event) {
    handIn();
    QLineEdit::focusOutEvent(event);
}

void BoundLineEdit::mouseReleaseEvent(QMouseEvent* event) {
    QLineEdit::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton) return;
    if (std::exchange(m_doubleClicking, false)) return;
    if (rect().contains(event->position().toPoint())) emit clicked();
}

void BoundLineEdit::mouseDoubleClickEvent(QMouseEvent* event) {
    QLineEdit::mouseDoubleClickEvent(event);
    if (event->button() != Qt::LeftButton) return;
    m_doubleClicking = true;
    emit doubleClicked();
}
