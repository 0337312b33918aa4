#include "bound/BoundMemo.h"

#include <memory>
#include <utility>

#include <QPlainTextDocumentLayout>
#include <QResizeEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QThread>

#include "bound/Composition.h"
#include "desktop/HeldInput.h"
#include "desktop/LongWork.h"
#include "platform/Background.h"
#include "storage/LongText.h"

namespace {

// `text` as a document given it as plain text gives it back (QTextDocument::toPlainText()): a
// carriage return and the separators become line feeds, a no-break space a space. Shares
// `text` when nothing changes.
QString asPlainText(const QString& text) {
    const auto special = [](char16_t c) {
        return c == u'\r' || c == 0x2029 || c == 0x2028 || c == 0xfdd0 || c == 0xfdd1 ||
               c == 0x00a0;
    };
    qsizetype i = 0;
    const char16_t* chars = reinterpret_cast<const char16_t*>(text.constData());
    while (i < text.size() && !special(chars[i])) ++i;
    if (i == text.size()) return text;
    QString plain = text;
    QChar* out = plain.data();
    for (; i < plain.size(); ++i)
        if (special(out[i].unicode())) out[i] = out[i].unicode() == 0x00a0 ? u' ' : u'\n';
    return plain;
}

// What makes a document look as the editor's.
struct DocumentSetup {
    QFont font;
    QTextOption option;
    qreal margin = 0;
    bool designMetrics = false;
    qreal indentWidth = 0;

    explicit DocumentSetup(const QTextDocument& like)
        : font(like.defaultFont())
        , option(like.defaultTextOption())
        , margin(like.documentMargin())
        , designMetrics(like.useDesignMetrics())
        , indentWidth(like.indentWidth()) {}

    // Gives an empty `document` the editor's layout and looks.
    void applyTo(QTextDocument& document) const {
        document.setDocumentLayout(new QPlainTextDocumentLayout(&document));
        document.setDefaultFont(font);
        document.setDefaultTextOption(option);
        document.setDocumentMargin(margin);
        document.setUseDesignMetrics(designMetrics);
        document.setIndentWidth(indentWidth);
    }
};

// Frees a document of no thread and no parent beside the window: freeing the lines of a long
// text takes a tenth of a second and more.
void freeBeside(QTextDocument* document) {
    platform::runToTheEnd([document] {
        document->moveToThread(QThread::currentThread());
        delete document;
    });
}

// Frees an unwanted document, of no thread by then, beside the window as the stand-in editor
// that holds its layout goes: made after the stand-in's own parts, it goes after them, once
// nothing of the stand-in reaches the document any more.
class Discarding : public QObject {
public:
    Discarding(QObject* standIn, QTextDocument* document)
        : QObject(standIn), m_document(document) {}
    ~Discarding() override {
        if (m_document) freeBeside(m_document);
    }
    void keep() { m_document = nullptr; }

private:
    QTextDocument* m_document;
};

// Ignores every event but its deletion: what it watches must not touch its document meanwhile.
class Deaf : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject*, QEvent* event) override {
        return event->type() != QEvent::DeferredDelete;
    }
};

// A document with a text, as the editor would have it after setPlainText(text), made beside the
// window and then shown in one step.
//
// Showing a document has the editor lay out every line of it again (QPlainTextEdit::
// setDocument()), a pass of a tenth of a second over a million lines on the window's thread,
// unless the document's layout already serves another editor at least as wide. So a stand-in
// editor, never shown and deaf to events, takes the document while it is still empty, at the
// width of the editor's viewport; the document is filled on the working thread, and the editor
// then shows it without that pass. Once the stand-in goes, the layout follows the editor's own
// width again, as any document's does.
//
// Threads: made and shown on the window's thread, filled once on another one in between; it
// may go on either (what belongs to the window's thread goes there).
class PreparedDocument {
public:
    PreparedDocument(const DocumentSetup& setup, const QPlainTextEdit& editor)
        : m_home(QThread::currentThread()), m_document(new QTextDocument) {
        setup.applyTo(*m_document);
        // An editor not shown yet has its viewport laid out only when it shows: until then the
        // width its frame leaves is the one to expect. Where that guess is wrong the editor lays
        // the text out once more, as it would without a stand-in; a width too small to show a
        // line (a window still being made) gets no stand-in, which would lay a long line out a
        // character to a line.
        const int width =
            editor.isVisible() ? editor.viewport()->width() : editor.contentsRect().width();
        if (width < kLeastWidth) {
            m_document->setDefaultTextOption(setup.option);
            m_document->moveToThread(nullptr);
            return;
        }
        m_standIn = new QPlainTextEdit;
        m_standIn->installEventFilter(new Deaf(m_standIn));
        m_standIn->viewport()->installEventFilter(new Deaf(m_standIn));
        m_standIn->setLineWrapMode(editor.lineWrapMode());
        m_standIn->setWordWrapMode(editor.wordWrapMode());
        m_standIn->viewport()->resize(width, editor.viewport()->height());
        m_standIn->setDocument(m_document);
        m_discarding = new Discarding(m_standIn, m_document);
        m_width = m_standIn->viewport()->width();
        // The stand-in follows the document's changes no further: they happen elsewhere.
        for (const QObject* follower : m_standIn->children()) {
            QObject::disconnect(m_document, nullptr, follower, nullptr);
            QObject::disconnect(m_document->documentLayout(), nullptr, follower, nullptr);
        }
        m_document->setDefaultTextOption(setup.option);
        m_document->moveToThread(nullptr);  // the working thread takes it
    }
    ~PreparedDocument() {
        if (!m_document) return;  // shown
        if (!m_standIn) {
            freeBeside(m_document);
            return;
        }
        // Not wanted: the stand-in goes on the window's thread, and the document beside it once
        // the stand-in has let go of it (see Discarding).
        if (QThread::currentThread() == m_home)
            delete m_standIn;
        else
            m_standIn->deleteLater();
    }
    PreparedDocument(const PreparedDocument&) = delete;
    PreparedDocument& operator=(const PreparedDocument&) = delete;

    // On the working thread: fills the document with `text`.
    void fill(const QString& text) {
        m_document->moveToThread(QThread::currentThread());
        m_document->setPlainText(text);
        m_document->setModified(false);
        // Each line's layout object, which showing the document would otherwise make on the
        // window's thread.
        for (QTextBlock block = m_document->firstBlock(); block.isValid(); block = block.next())
            block.layout();
        // The window's thread takes it when it shows it; unwanted, it goes beside the window.
        m_document->moveToThread(nullptr);
    }

    // On the window's thread, once filled: the document for the editor to take (which then
    // owns it), and, once it has, `shown()`.
    QTextDocument* take() {
        m_document->moveToThread(QThread::currentThread());
        return m_document;
    }
    // Whether the editor, narrowed meanwhile, must lay the document out again at its width.
    [[nodiscard]] bool shown(const QPlainTextEdit& editor) {
        m_document = nullptr;
        if (!m_standIn) return false;
        m_discarding->keep();
        delete std::exchange(m_standIn, nullptr);
        return editor.viewport()->width() < m_width;
    }

private:
    static constexpr int kLeastWidth = 200;  // pixels

    QThread* const m_home;  // the window's thread
    QTextDocument* m_document;
    QPlainTextEdit* m_standIn = nullptr;  // none for an editor not shown
    Discarding* m_discarding = nullptr;
    int m_width = 0;
};

}  // namespace

BoundMemo::BoundMemo(QWidget* parent)
    : QPlainTextEdit(parent), m_composition(new Composition(this, [this] { return text(); })) {
    m_link.serveText([this](const QString& text, bool readOnly) { showFieldText(text, readOnly); },
                     [this] { return m_composition->settledText(); },
                     [this](std::shared_ptr<LongText> text) { showLongText(std::move(text)); });
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_showing) m_link.textEdited();
    });
    connect(document(), &QTextDocument::contentsChange, this, &BoundMemo::followChange);
}

BoundMemo::~BoundMemo() = default;

void BoundMemo::bind(Table* table, const QString& field) {
    m_link.bind(table, field);
}

QString BoundMemo::text() const {
    if (!m_textKnown) {
        m_text = toPlainText();
        m_textKnown = true;
    }
    return m_text;
}

void BoundMemo::followChange(int position, int removed, int added) {
    if (!m_textKnown || m_showing) return;
    const int length = document()->characterCount() - 1;
    // The engine counts the document's closing separator in a change that reaches the end.
    position = std::clamp(position, 0, length);
    added = std::clamp(added, 0, length - position);
    QTextCursor changed(document());
    changed.setPosition(position);
    changed.setPosition(position + added, QTextCursor::KeepAnchor);
    m_text.replace(position, removed, asPlainText(changed.selectedText()));
    // A change told otherwise than expected: the text is read out when next asked for.
    if (m_text.size() != length) m_textKnown = false;
}

void BoundMemo::showFieldText(const QString& text, bool readOnly) {
    // Whatever was on its way is not what the field holds now.
    m_pending.reset();
    m_holding.reset();
    if (m_making) {
        m_making->abandon();
        m_abandoned.push_back(std::move(m_making));
    }
    setReadOnly(readOnly);
    // A composition in progress over the field's text stays; setting the text would end it.
    if (m_composition->isActive() && text == m_composition->settledText()) return;
    // The text handed in shows as it is: the same characters, the same copy of them.
    if (text == this->text()) return;
    const QString plain = asPlainText(text);
    if (plain == this->text()) return;
    if (text.size() >= Table::kLongText) {
        showLongText(nullptr, text);
        return;
    }
    m_showing = true;
    setPlainText(text);
    m_showing = false;
    m_text = plain;
    m_textKnown = true;
}

void BoundMemo::showLongText(std::shared_ptr<LongText> job, const QString& text) {
    if (m_making) {
        m_making->abandon();
        m_abandoned.push_back(std::move(m_making));
    }
    // Input waits from now: the text shown is not the field's.
    if (!m_holding) m_holding = std::make_unique<desktop::heldInput::Wait>();
    const bool scheduled = m_pending != nullptr;
    m_pending = std::make_unique<Pending>(Pending{std::move(job), text});
    if (scheduled) return;
    replaceDocument(nullptr, QString());
    setReadOnly(true);
    QMetaObject::invokeMethod(this, &BoundMemo::startMaking, Qt::QueuedConnection);
}

void BoundMemo::startMaking() {
    const std::unique_ptr<Pending> pending = std::move(m_pending);
    if (!pending) return;
    dropAbandoned();
    struct Made {
        Made(const DocumentSetup& setup, const QPlainTextEdit& editor) : document(setup, editor) {}
        PreparedDocument document;
        QString text;
    };
    auto made = std::make_shared<Made>(DocumentSetup(*document()), *this);
    std::shared_ptr<LongText> job = pending->job;
    QString given = pending->text;
    m_making = std::make_unique<desktop::WorkBeside>(
        this, QStringLiteral("正在读取笔记……"), desktop::kProgressDelay,
        [job, given, made](desktop::WorkProgress&) {
            QString text = given;
            if (job) {
                job->run();
                text = job->text();
            }
            made->document.fill(text);
            // A copy of its own: the table keeps the text it read, and typing into the editor
            // changes this one.
            made->text = asPlainText(text);
            if (made->text.isSharedWith(text)) made->text = QString(text.constData(), text.size());
        },
        [this, job, made] {
            // Freed from the event loop: this runs inside its work's own ending.
            m_making.release()->deleteLater();
            if (job && job->failed()) {
                // Not read: the field is asked for its value again, as for any text.
                showFieldText(m_link.value().toString(), !m_link.isActive());
                return;
            }
            if (job && m_link.table()) m_link.table()->keepText(*job);
            replaceDocument(made->document.take(), made->text);
            if (made->document.shown(*this)) layOutAgain();
            setReadOnly(!m_link.isActive());
        });
    m_holding.reset();  // the work holds the input from now on
}

void BoundMemo::replaceDocument(QTextDocument* next, const QString& text) {
    QTextDocument* previous = document();
    if (!next) {
        next = new QTextDocument(this);
        DocumentSetup(*previous).applyTo(*next);
    }
    next->setParent(this);
    next->documentLayout()->setPaintDevice(viewport());
    // The editor would delete a document of its own at once; it goes below, when it is ours.
    if (previous != next) previous->setParent(nullptr);
    m_showing = true;
    setDocument(next);
    m_showing = false;
    connect(next, &QTextDocument::contentsChange, this, &BoundMemo::followChange);
    m_text = text;
    m_textKnown = true;
    if (previous == next) return;
    if (previous->characterCount() < Table::kLongText) {
        delete previous;
        return;
    }
    // Freeing a long text's lines would hold the window: it goes beside, heard by no one.
    previous->disconnect();
    previous->documentLayout()->disconnect();
    previous->moveToThread(nullptr);
    freeBeside(previous);
}

void BoundMemo::layOutAgain() {
    // As a change of width has it done.
    QResizeEvent event(size(), QSize());
    QPlainTextEdit::resizeEvent(&event);
}

void BoundMemo::dropAbandoned() {
    m_abandoned.remove_if([](const auto& work) { return work->ended(); });
}

void BoundMemo::focusOutEvent(QFocusEvent* event) {
    m_link.handInText();
    QPlainTextEdit::focusOutEvent(event);
}

void BoundMemo::mouseDoubleClickEvent(QMouseEvent* event) {
    QPlainTextEdit::mouseDoubleClickEvent(event);
    emit doubleClicked();
}
