/*
 * Carries text between the line edit and its field. m_link shows the field's text through
 * showFieldText() and fetches the settled text when it needs it; typing is reported to it, and
 * losing the focus hands the text in.
 */
#include "bound/BoundLineEdit.h"

#include <utility>

#include <QMouseEvent>

#include "bound/Composition.h"

BoundLineEdit::BoundLineEdit(QWidget* parent)
    : QLineEdit(parent), m_composition(new Composition(this)) {
    m_link.serveText([this](const QString& text, bool readOnly) { showFieldText(text, readOnly); },
                     [this] { return m_composition->settledText(); });
    connect(this, &QLineEdit::textEdited, this, [this] { m_link.textEdited(); });
}

void BoundLineEdit::bind(Table* table, const QString& field) {
    m_link.bind(table, field);
}

void BoundLineEdit::showFieldText(const QString& text, bool readOnly) {
    setReadOnly(readOnly);
    // A composition in progress over the field's text stays; setting the text would end it.
    if (m_composition->isActive() && text == m_composition->settledText()) return;
    // setText() moves the cursor to the end and drops the undo history, even for equal text.
    if (text != this->text()) setText(text);
}

void BoundLineEdit::focusOutEvent(QFocusEvent* event) {
    // Comes before the base class, which raises editingFinished.
    m_link.handInText();
    QLineEdit::focusOutEvent(event);
}

void BoundLineEdit::mouseReleaseEvent(QMouseEvent* event) {
    QLineEdit::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton) return;
    // A double click arrives as press, release, double click, release: the first release raises
    // clicked(), the second only clears the flag.
    if (std::exchange(m_doubleClicking, false)) return;
    if (rect().contains(event->position().toPoint())) emit clicked();
}

void BoundLineEdit::mouseDoubleClickEvent(QMouseEvent* event) {
    QLineEdit::mouseDoubleClickEvent(event);
    if (event->button() != Qt::LeftButton) return;
    m_doubleClicking = true;
    emit doubleClicked();
}
