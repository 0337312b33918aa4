#include "bound/BoundMemo.h"

#include "bound/Composition.h"

BoundMemo::BoundMemo(QWidget* parent)
    : QPlainTextEdit(parent), m_composition(new Composition(this)) {
    m_link.serveText([this](const QString& text, bool readOnly) { showFieldText(text, readOnly); },
                     [this] { return m_composition->settledText(); });
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_showing) m_link.textEdited();
    });
}

void BoundMemo::bind(Table* table, const QString& field) {
    m_link.bind(table, field);
}

void BoundMemo::showFieldText(const QString& text, bool readOnly) {
    setReadOnly(readOnly);
    // A composition in progress over the field's text stays; setting the text would end it.
    if (m_composition->isActive() && text == m_composition->settledText()) return;
    if (text == toPlainText()) return;
    m_showing = true;
    setPlainText(text);
    m_showing = false;
}

void BoundMemo::focusOutEvent(QFocusEvent* event) {
    m_link.handInText();
    QPlainTextEdit::focusOutEvent(event);
}

void BoundMemo::mouseDoubleClickEvent(QMouseEvent* event) {
    QPlainTextEdit::mouseDoubleClickEvent(event);
    emit doubleClicked();
}
