#pragma once

#include <functional>

#include <QObject>
#include <QString>

class QWidget;

// Follows the input method's composition in a text editor (a QLineEdit or a QPlainTextEdit).
// While a composition is being typed, the editor's text already lacks the selection that the
// composition is to replace (Qt removes it as the composition begins) and does not yet hold
// the composition itself: handed in then, it would store a text the user never had.
// settledText() is the text as it stands without the composition in progress: the editor's
// text as it was when the composition began, plus whatever the input method committed since.
// A composition ends with the input method's last event, or, should the editor drop it
// without one (no input method to commit it), once the text changes otherwise, a key types
// into the editor or the editor loses the focus.
class Composition : public QObject {
    Q_OBJECT
public:
    // Watches the editor's events; a child of it. `text`, when given, tells the editor's text
    // as its own toPlainText() or text() would, without copying it (a long note's).
    explicit Composition(QWidget* editor, std::function<QString()> text = {});
    ~Composition() override;

    bool isActive() const { return m_state != State::Idle; }
    QString settledText() const;

    // The composition follower of `editor`, if it has one.
    static const Composition* of(const QWidget* editor);

    // Ends a composition being typed where the focus is by committing it there, as Qt has the
    // input method do when the focus moves: for a click that changes the note under the
    // composition without moving the focus (a row of the list, a column title, 天数). Where
    // the input method does not commit (there is none), the composition's text is committed.
    static void commitPending();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString currentText() const;
    // Whether `text` is the text as the composition's start left it: without the selection.
    bool isTextAfterStart(const QString& text) const;

    enum class State {
        Idle,
        Begun,     // nothing committed since it began: the text as it was then stands
        Committed  // part of it committed: the editor's text is settled, the rest still composes
    };
    QWidget* m_editor;
    State m_state = State::Idle;
    std::function<QString()> m_text;
    QString m_textAtStart;
    qsizetype m_cutFrom = 0;  // the selection the start removed from m_textAtStart
    qsizetype m_cutTo = 0;
    QString m_preedit;
};
