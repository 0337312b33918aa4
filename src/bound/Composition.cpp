#include "bound/Composition.h"

#include <QInputMethodEvent>
#include <QLineEdit>
#include <QPlainTextEdit>

Composition::Composition(QWidget* editor) : QObject(editor), m_editor(editor) {
    editor->installEventFilter(this);
}

const Composition* Composition::of(const QWidget* editor) {
    return editor ? editor->findChild<const Composition*>(QString(), Qt::FindDirectChildrenOnly)
                  : nullptr;
}

QString Composition::currentText() const {
    if (const auto* line = qobject_cast<const QLineEdit*>(m_editor)) return line->text();
    if (const auto* plain = qobject_cast<const QPlainTextEdit*>(m_editor))
        return plain->toPlainText();
    return {};
}

QString Composition::settledText() const {
    return m_state == State::Begun ? m_textAtStart : currentText();
}

bool Composition::eventFilter(QObject* watched, QEvent* event) {
    // Seen before the editor handles it: the text is still as the previous event left it.
    if (watched == m_editor && event->type() == QEvent::InputMethod) {
        const auto* im = static_cast<const QInputMethodEvent*>(event);
        if (im->preeditString().isEmpty()) {
            m_state = State::Idle;  // committed or cancelled: the editor's text is all there is
        } else if (!im->commitString().isEmpty() || im->replacementLength() > 0) {
            m_state = State::Committed;
        } else if (m_state == State::Idle) {
            m_state = State::Begun;
            m_textAtStart = currentText();
        }
    }
    return QObject::eventFilter(watched, event);
}
