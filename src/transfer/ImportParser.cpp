#include "transfer/ImportParser.h"

#include <algorithm>

#include <QFileInfo>
#include <QStringDecoder>
#include <QTextBoundaryFinder>

#include "transfer/NoteHeader.h"

namespace {

bool isMarkdownName(const QString& fileName) {
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    return suffix == QLatin1String("md") || suffix == QLatin1String("markdown") ||
           suffix == QLatin1String("mdown") || suffix == QLatin1String("mkd");
}

// A Markdown heading's text: "# Title #" gives "Title".
QString headingText(QStringView line) {
    qsizetype level = 0;
    while (level < line.size() && level < 7 && line[level] == QLatin1Char('#')) ++level;
    if (level == 0 || level > 6) return line.toString();
    if (level < line.size() && line[level] != QLatin1Char(' ') && line[level] != QLatin1Char('\t'))
        return line.toString();
    QStringView rest = line.mid(level).trimmed();
    // An optional closing run of "#" after a blank.
    qsizetype end = rest.size();
    while (end > 0 && rest[end - 1] == QLatin1Char('#')) --end;
    if (end == 0)
        rest = {};
    else if (end < rest.size() &&
             (rest[end - 1] == QLatin1Char(' ') || rest[end - 1] == QLatin1Char('\t')))
        rest = rest.left(end).trimmed();
    return rest.toString();
}

bool isSetextUnderline(QStringView line) {
    const QStringView t = line.trimmed();
    if (t.isEmpty()) return false;
    for (const QChar c : t)
        if (c != t[0]) return false;
    return t[0] == QLatin1Char('=') || t[0] == QLatin1Char('-');
}

// The first kMaxTitleLength characters of `title`, cut between the characters a reader sees;
// nothing when it has no more than that.
std::optional<QString> cutTitle(const QString& title) {
    // No title has more characters than code units.
    if (title.size() <= kMaxTitleLength) return std::nullopt;
    // Enough of the beginning for kMaxTitleLength characters of any ordinary length, so that
    // a line of millions is not looked through.
    const qsizetype looked = std::min<qsizetype>(title.size(), 16 * kMaxTitleLength);
    const QString head = title.left(looked);
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, head);
    qsizetype end = 0;
    qsizetype before = 0;  // the boundary before `end`
    int count = 0;
    for (qsizetype next = characters.toNextBoundary(); next > 0;
         next = characters.toNextBoundary()) {
        if (count == kMaxTitleLength) return title.left(end);
        before = end;
        end = next;
        ++count;
    }
    if (looked == title.size()) return std::nullopt;
    // The head ended inside what may be one character: its last boundary is no boundary.
    return title.left(before);
}

// How many bytes `text` takes in UTF-8 (its surrogates in pairs, as valid text has them).
qsizetype utf8Size(QStringView text) {
    qsizetype size = 0;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        size += u < 0x80 ? 1 : u < 0x800 ? 2 : c.isSurrogate() ? 2 : 3;
    }
    return size;
}

}  // namespace

std::optional<DecodedText> decodeNoteText(const QByteArray& bytes) {
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        if (bytes.size() % 2 != 0) return std::nullopt;
        QStringDecoder utf16(
            bytes.startsWith("\xFF\xFE") ? QStringConverter::Utf16LE : QStringConverter::Utf16BE,
            QStringConverter::Flag::Stateless);
        const QString text = utf16.decode(bytes.mid(2));
        if (utf16.hasError() || !text.isValidUtf16()) return std::nullopt;
        return DecodedText{text, QStringLiteral("UTF-16")};
    }
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError()) return DecodedText{text, QStringLiteral("UTF-8")};

    QStringDecoder gbk("GBK", QStringConverter::Flag::Stateless);
    if (!gbk.isValid()) return std::nullopt;
    text = gbk.decode(bytes);
    if (gbk.hasError()) return std::nullopt;
    // Bytes that code page 936 leaves undefined (0xFF, the user-defined areas) come out as
    // private-use characters: no ordinary text holds them.
    for (const QChar c : text)
        if (c.unicode() >= 0xE000 && c.unicode() <= 0xF8FF) return std::nullopt;
    return DecodedText{text, QStringLiteral("GBK")};
}

ParsedNote parseNoteText(const QString& text, bool markdown) {
    ParsedNote note;
    const NoteHeader header = readNoteHeader(text);
    qsizetype rest = 0;
    if (header.found) {
        note.hasHeader = true;
        note.dateGiven = header.dateGiven;
        note.date = header.date;
        note.groupGiven = header.groupGiven;
        note.group = header.group;
        note.badDateLine = header.badDateLine;
        note.badDate = header.badDate;
        rest = header.bodyStart;
        if (header.title) {
            note.title = *header.title;
            note.body = text.mid(rest);
            return note;
        }
    }
    const TextLine first = lineAt(text, rest);
    note.title = markdown ? headingText(first.content) : first.content.toString();
    qsizetype bodyStart = first.next;
    if (markdown && !first.content.startsWith(QLatin1Char('#')) && bodyStart < text.size()) {
        const TextLine second = lineAt(text, bodyStart);
        if (isSetextUnderline(second.content)) {
            note.title = first.content.trimmed().toString();
            bodyStart = second.next;
        }
    }
    if (const auto cut = cutTitle(note.title)) {
        // A line that long is text, not a title: all of it stays in the body.
        note.title = *cut;
        bodyStart = rest;
    }
    note.body = text.mid(bodyStart);
    return note;
}

std::optional<ImportedNote> noteFromFile(const QByteArray& bytes, const QString& fileName,
                                         const QDateTime& modified, QString* refusal) {
    const auto refuse = [&](const QString& why) -> std::optional<ImportedNote> {
        if (refusal) *refusal = why;
        return std::nullopt;
    };
    const QString noText = QStringLiteral("不是 UTF-8 或 GBK 编码的文本");
    const auto decoded = decodeNoteText(bytes);
    if (!decoded) return refuse(noText);
    const ParsedNote parsed = parseNoteText(decoded->text, isMarkdownName(fileName));
    if (!parsed.hasHeader && decoded->text.contains(QChar(0))) return refuse(noText);
    if (parsed.badDateLine) {
        constexpr int kShown = 40;
        QString shown = parsed.badDate.left(kShown);
        if (parsed.badDate.size() > kShown) shown += QStringLiteral("…");
        return refuse(
            QStringLiteral("第 %1 行的日期 “%2” 无法读取").arg(parsed.badDateLine).arg(shown));
    }
    ImportedNote note;
    note.title = parsed.title;
    // Text read from UTF-8 without fault gives the same bytes again: a UTF-8 file's body is the
    // end of the file itself, and need not be made anew from the text.
    if (decoded->encoding == QLatin1String("UTF-8"))
        note.body = bytes.right(utf8Size(parsed.body));
    else
        note.body = parsed.body.toUtf8();
    if (parsed.dateGiven)
        note.date = parsed.date;
    else
        note.date = (modified.isValid() ? modified.toLocalTime().date() : QDate::currentDate())
                        .startOfDay();
    return note;
}
