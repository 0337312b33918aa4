#pragma once

#include <list>
#include <memory>

#include <QPlainTextEdit>

#include "bound/FieldLink.h"

class Composition;
class LongText;
namespace desktop {
class WorkBeside;
namespace heldInput {
class Wait;
}
}  // namespace desktop

// A multi-line editor of one text field of the current row. Typing puts the table into edit
// state; the text reaches the field when the editor loses the focus or the row is posted.
//
// A long text (Table::kLongText and more) is made ready beside the window: read, decoded and
// laid into a document of its own on another thread, then shown in one step. Meanwhile the
// editor is empty and read-only, the user's input waits and is carried out once the text shows
// (as during any long work), and after a moment a progress display tells what is going on.
class BoundMemo : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit BoundMemo(QWidget* parent = nullptr);
    ~BoundMemo() override;

    void bind(Table* table, const QString& field);
    FieldLink& link() { return m_link; }

    // The editor's text, as toPlainText() gives it, without reading it out of the document.
    QString text() const;
    // Whether a long text is still being made ready to show.
    bool textPending() const { return m_pending != nullptr || m_making != nullptr; }

signals:
    void doubleClicked();

protected:
    void focusOutEvent(QFocusEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void showFieldText(const QString& text, bool readOnly);
    // A long text to make beside the window: `job` reads and decodes it, or it is `text`.
    void showLongText(std::shared_ptr<LongText> job, const QString& text = {});
    void startMaking();
    // Puts `document` in place of the editor's, which goes; `text` is its text.
    void replaceDocument(QTextDocument* document, QString text);
    void followChange(int position, int removed, int added);
    void dropAbandoned();

    FieldLink m_link;
    Composition* m_composition;
    bool m_showing = false;  // the text changes by showFieldText(), not by the user

    // The document's text as toPlainText() gives it, kept up with every change, so that
    // handing in a long text or comparing it takes no copy of the document; unknown after a
    // change it could not follow, when it is read out again.
    mutable QString m_text;
    mutable bool m_textKnown = true;

    // A long text to make, from the next round of the event loop: several shown in one go (as
    // the window opens and restores its place) make only the last.
    struct Pending {
        std::shared_ptr<LongText> job;
        QString text;
    };
    std::unique_ptr<Pending> m_pending;
    std::unique_ptr<desktop::heldInput::Wait> m_holding;          // input waits until it starts
    std::unique_ptr<desktop::WorkBeside> m_making;                // the long text being made
    std::list<std::unique_ptr<desktop::WorkBeside>> m_abandoned;  // still running, unwanted
};
