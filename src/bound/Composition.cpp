#include "bound/Composition.h"

#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextCursor>

namespace {

QList<Composition*>& all() {
    static QList<Composition*> compositions;
    return compositions;
}

}  // namespace

Composition::Composition(QWidget* editor, std::function<QString()> text)
    : QObject(editor), m_editor(editor), m_text(std::move(text)) {
    editor->installEventFilter(this);
    all().append(this);
}

Composition::~Composition() {
    all().removeOne(this);
}

void Composition::commitPending() {
    auto* focused = qobject_cast<QWidget*>(QGuiApplication::focusObject());
    if (!focused) return;
    // The editor itself, or a grid's cell editor while the grid keeps the focus.
    const auto pending = [focused]() -> const Composition* {
        for (const Composition* composition : std::as_const(all()))
            if (composition->isActive() && !composition->m_preedit.isEmpty() &&
                (composition->m_editor == focused || focused->isAncestorOf(composition->m_editor)))
                return composition;
        return nullptr;
    };
    if (!pending()) return;
    QGuiApplication::inputMethod()->commit();
    if (const Composition* composition = pending()) {
        QInputMethodEvent event;
        event.setCommitString(composition->m_preedit);
        QCoreApplication::sendEvent(focused, &event);
    }
}

const Composition* Composition::of(const QWidget* editor) {
    return editor ? editor->findChild<const Composition*>(QString(), Qt::FindDirectChildrenOnly)
                  : nullptr;
}

QString Composition::currentText() const {
    if (m_text) return m_text();
    if (const auto* line = qobject_cast<const QLineEdit*>(m_editor)) return line->text();
    if (const auto* plain = qobject_cast<const QPlainTextEdit*>(m_editor))
        return plain->toPlainText();
    return {};
}

bool Composition::isTextAfterStart(const QString& text) const {
    const QStringView start(m_textAtStart);
    return text.size() == start.size() - (m_cutTo - m_cutFrom) &&
           QStringView(text).first(m_cutFrom) == start.first(m_cutFrom) &&
           QStringView(text).sliced(m_cutFrom) == start.sliced(m_cutTo);
}

QString Composition::settledText() const {
    const QString text = currentText();
    // Changed since the composition began, and not by it: the composition is gone.
    return m_state == State::Begun && isTextAfterStart(text) ? m_textAtStart : text;
}

bool Composition::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_editor) return QObject::eventFilter(watched, event);
    // Seen before the editor handles it: the text is still as the previous event left it.
    switch (event->type()) {
        case QEvent::InputMethod: {
            const auto* im = static_cast<const QInputMethodEvent*>(event);
            m_preedit = im->preeditString();
            if (im->preeditString().isEmpty()) {
                m_state = State::Idle;  // committed or cancelled: the editor's text is all
            } else if (!im->commitString().isEmpty() || im->replacementLength() > 0) {
                m_state = State::Committed;
            } else if (m_state == State::Idle || !isTextAfterStart(currentText())) {
                m_state = State::Begun;
                m_textAtStart = currentText();
                m_cutFrom = m_cutTo = 0;
                if (const auto* line = qobject_cast<const QLineEdit*>(m_editor)) {
                    if (line->hasSelectedText()) {
                        m_cutFrom = line->selectionStart();
                        m_cutTo = m_cutFrom + line->selectedText().size();
                    }
                } else if (const auto* plain = qobject_cast<const QPlainTextEdit*>(m_editor)) {
                    const QTextCursor cursor = plain->textCursor();
                    m_cutFrom = cursor.selectionStart();
                    m_cutTo = cursor.selectionEnd();
                }
            }
            break;
        }
        case QEvent::KeyPress:
            // The input method takes the keys while it composes; one that types into the
            // editor comes after the composition.
            if (!static_cast<const QKeyEvent*>(event)->text().isEmpty()) m_state = State::Idle;
            break;
        case QEvent::FocusOut:  // Qt has the input method commit before the focus leaves
            m_state = State::Idle;
            break;
        default:
            break;
    }
    return QObject::eventFilter(watched, event);
}
