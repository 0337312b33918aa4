#include "bound/BoundMemo.h"

#include <memory>
#include <utility>

#include <QPlainTextDocumentLayout>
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

// Characters a long text's copy can take before it must grow: typing that many into a note is
// rare, and growing copies the whole text.
constexpr qsizetype kTypingRoom = 64 * 1024;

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

// A document with a text, as the editor would have it after setPlainText(text), made beside the
// window and then handed to the editor, which lays it out as it takes it.
//
// Threads: made and taken on the window's thread, filled once on another one in between; an
// unwanted one is freed beside the window.
class PreparedDocument {
public:
    explicit PreparedDocument(const DocumentSetup& setup) : m_document(new QTextDocument) {
        setup.applyTo(*m_document);
        m_document->moveToThread(nullptr);  // the working thread takes it
    }
    ~PreparedDocument() {
        if (m_document) freeBeside(m_document);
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

    // On the window's thread, once filled: the document for the editor to take, which then
    // owns it.
    QTextDocument* take() {
        m_document->moveToThread(QThread::currentThread());
        return std::exchange(m_document, nullptr);
    }

private:
    QTextDocument* m_document;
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
        explicit Made(const DocumentSetup& setup) : document(setup) {}
        PreparedDocument document;
        QString text;
    };
    auto made = std::make_shared<Made>(DocumentSetup(*document()));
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
            // A copy of its own, with room to grow: the table keeps the text it read, and typing
            // into the editor changes this one in place (growing it at the first key would copy
            // all of it on the window's thread).
            const QString plain = asPlainText(text);
            made->text.reserve(plain.size() + kTypingRoom);
            made->text.append(plain);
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
            replaceDocument(made->document.take(), std::move(made->text));
            setReadOnly(!m_link.isActive());
        });
    m_holding.reset();  // the work holds the input from now on
}

void BoundMemo::replaceDocument(QTextDocument* next, QString text) {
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
    m_text = std::move(text);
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
