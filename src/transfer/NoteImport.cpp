/*
 * Turns text files into notes and stores them all in one transaction, or none of them. For each
 * path, importNoteFiles has readNoteFile open the file and read it under a size limit;
 * noteFromFile then decodes the bytes and parseNoteText splits the text into title, body and
 * header fields. A failure at one of these steps travels back as a reason in words. After the
 * first refusal nothing more is inserted, but the remaining files are still read, so that the
 * result names each file that was refused. The stored group is the caller's groupKey, not the one
 * a header names.
 */
#include "transfer/NoteImport.h"

#include <algorithm>

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QTextBoundaryFinder>

#include "platform/FileSystem.h"
#include "storage/Connection.h"
#include "storage/DateText.h"
#include "storage/Statement.h"

namespace {

// suffix() is what follows the last dot, compared without regard to case: "a.MD" is Markdown,
// "a.md.txt" is not.
bool isMarkdownName(const QString& fileName) {
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    return suffix == QLatin1String("md") || suffix == QLatin1String("markdown") ||
           suffix == QLatin1String("mdown") || suffix == QLatin1String("mkd");
}

// Gives -1 for a character that is no hexadecimal digit, which readDoubleQuoted takes as a
// malformed escape. 'F' gives 70 - 65 + 10 = 15.
int hexValue(QChar c) {
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'a' && u <= 'f') return u - 'a' + 10;
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    return -1;
}

// True for empty text too, so a closing quote may be the very last character of a value.
bool onlyBlanks(QStringView text) {
    for (const QChar c : text)
        if (c != QLatin1Char(' ') && c != QLatin1Char('\t')) return false;
    return true;
}

// Starts at 1, behind the opening quote that readHeaderValue has seen, and copies characters until
// a quote without a backslash before it. The index moves inside the loop as well, over the escape
// letter and its digits.
std::optional<QString> readDoubleQuoted(QStringView value) {
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 1; i < value.size(); ++i) {
        const QChar c = value[i];
        if (c == QLatin1Char('"')) {
            // Only blanks may follow the closing quote: "a" b is refused as a whole and not read
            // as a.
            if (!onlyBlanks(value.mid(i + 1))) return std::nullopt;
            return out;
        }
        if (c != QLatin1Char('\\')) {
            out.append(c);
            continue;
        }
        // Steps onto the character behind the backslash; a value that ends with the backslash has
        // none.
        if (++i >= value.size()) return std::nullopt;
        const char16_t e = value[i].unicode();
        int digits = 0;
        switch (e) {
            case '0':
                out.append(QChar(0));
                break;
            case 'a':
                out.append(QChar(0x07));
                break;
            case 'b':
                out.append(QChar(0x08));
                break;
            case 't':
            case '\t':
                out.append(QChar(0x09));
                break;
            case 'n':
                out.append(QChar(0x0A));
                break;
            case 'v':
                out.append(QChar(0x0B));
                break;
            case 'f':
                out.append(QChar(0x0C));
                break;
            case 'r':
                out.append(QChar(0x0D));
                break;
            case 'e':
                out.append(QChar(0x1B));
                break;
            case ' ':
                out.append(QChar(0x20));
                break;
            case '"':
                out.append(QChar(0x22));
                break;
            case '/':
                out.append(QChar(0x2F));
                break;
            case '\\':
                out.append(QChar(0x5C));
                break;
            case 'N':
                out.append(QChar(0x85));
                break;
            case '_':
                out.append(QChar(0xA0));
                break;
            case 'L':
                out.append(QChar(0x2028));
                break;
            case 'P':
                out.append(QChar(0x2029));
                break;
            case 'x':
                digits = 2;
                break;
            case 'u':
                digits = 4;
                break;
            case 'U':
                digits = 8;
                break;
            default:
                return std::nullopt;
        }
        // Zero digits means that the switch has already appended the character.
        if (!digits) continue;
        // The last digit sits at i + digits and has to lie inside the value before hexValue looks
        // at it.
        if (i + digits >= value.size()) return std::nullopt;
        char32_t code = 0;
        for (int d = 1; d <= digits; ++d) {
            const int v = hexValue(value[i + d]);
            if (v < 0) return std::nullopt;
            code = code * 16 + char32_t(v);
        }
        // This leaves i on the last digit; the loop's own ++i moves past it.
        i += digits;
        if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return std::nullopt;
        if (QChar::requiresSurrogates(code))
            out.append(QChar(QChar::highSurrogate(code))).append(QChar(QChar::lowSurrogate(code)));
        else
            out.append(QChar(char16_t(code)));  // fromUcs4 would take U+FEFF for a byte order mark
    }
    return std::nullopt;  // no closing quote
}

std::optional<QString> readSingleQuoted(QStringView value) {
    QString out;
    for (qsizetype i = 1; i < value.size(); ++i) {
        if (value[i] != QLatin1Char('\'')) {
            out.append(value[i]);
        } else if (i + 1 < value.size() && value[i + 1] == QLatin1Char('\'')) {
            // Two quotes in a row stand for one; the second is skipped so that it is not taken for
            // the closing quote.
            out.append(QLatin1Char('\''));
            ++i;
        } else {
            if (!onlyBlanks(value.mid(i + 1))) return std::nullopt;
            return out;
        }
    }
    return std::nullopt;
}

// One line of `text` from `from`: its content without the line break, whether a line break
// ends it, and where the next line begins (text.size() at the end).
struct Line {
    QStringView content;
    bool broken;
    qsizetype next;
};
// Looks for "\n" alone and drops one "\r" before it, so both kinds of line ending give the same
// content. At the end of the text, `broken` is false and `next` is text.size(), which ends the
// loop in readHeader.
Line lineAt(const QString& text, qsizetype from) {
    const qsizetype end = text.indexOf(QLatin1Char('\n'), from);
    if (end < 0) return {QStringView(text).mid(from), false, text.size()};
    qsizetype contentEnd = end;
    if (contentEnd > from && text[contentEnd - 1] == QLatin1Char('\r')) --contentEnd;
    return {QStringView(text).mid(from, contentEnd - from), true, end + 1};
}

// A Markdown heading's text: "# Title #" gives "Title".
QString headingText(QStringView line) {
    // Counting stops at seven: a seventh "#" is enough to know that the line is no heading, since
    // headings have one to six.
    qsizetype level = 0;
    while (level < line.size() && level < 7 && line[level] == QLatin1Char('#')) ++level;
    // A line that is no heading comes back unchanged, so parseNoteText can call this for the first
    // line of any Markdown text.
    if (level == 0 || level > 6) return line.toString();
    // "#tag" has no blank after the sign and stays as it is.
    if (level < line.size() && line[level] != QLatin1Char(' ') && line[level] != QLatin1Char('\t'))
        return line.toString();
    QStringView rest = line.mid(level).trimmed();
    // An optional closing run of "#" after a blank.
    qsizetype end = rest.size();
    while (end > 0 && rest[end - 1] == QLatin1Char('#')) --end;
    // Nothing but "#" was left, as in "# ##": the heading is empty. In "# C#" the closing sign
    // follows a letter and not a blank, so the title stays "C#".
    if (end == 0)
        rest = {};
    else if (end < rest.size() &&
             (rest[end - 1] == QLatin1Char(' ') || rest[end - 1] == QLatin1Char('\t')))
        rest = rest.left(end).trimmed();
    return rest.toString();
}

// True for a line made of "=" alone or "-" alone, blanks around it aside; one such character is
// enough. "- - -" fails because of the blanks inside.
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
    // Boundaries are looked for in this copy, but offsets in it are valid in `title` too, as both
    // begin at the same place.
    const QString head = title.left(looked);
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, head);
    qsizetype end = 0;
    qsizetype before = 0;  // the boundary before `end`
    int count = 0;
    for (qsizetype next = characters.toNextBoundary(); next > 0;
         next = characters.toNextBoundary()) {
        // One more boundary after the limit proves that there is a further character, and `end`
        // still marks the end of the last one allowed. With a limit of 3 and "abcd", boundaries 1,
        // 2 and 3 are counted, and on reaching 4 the result is "abc".
        if (count == kMaxTitleLength) return title.left(end);
        before = end;
        end = next;
        ++count;
    }
    // The whole title was walked without passing the limit, so there is nothing to cut: combining
    // marks or emoji can make it longer than the limit in code units only.
    if (looked == title.size()) return std::nullopt;
    // The head ended inside what may be one character: its last boundary is no boundary.
    return title.left(before);
}

// What readHeader found. A default Header, with `found` false, means that the text has no header
// and the other fields say nothing.
struct Header {
    bool found = false;
    qsizetype bodyStart = 0;
    // Left without a value when the title line is absent or does not read; parseNoteText then
    // takes the title from the first line after the header.
    std::optional<QString> title;
    // True with an invalid `date` means that the note is to have no date; false lets noteFromFile
    // fall back on the file's time.
    bool dateGiven = false;
    QDateTime date;
    bool groupGiven = false;
    // Null for no group, empty but not null for a group with an empty name.
    QString group;
    // Zero when no date line failed to read; otherwise noteFromFile refuses the file and names
    // this line.
    int badDateLine = 0;
    QString badDate;
};

// Works line by line from an opening "---" to the next "---". A line that is neither passed over
// nor "key: value" discards all that was gathered, because the text is then an ordinary one that
// begins with a rule.
Header readHeader(const QString& text) {
    const Line first = lineAt(text, 0);
    if (first.content != QLatin1String("---") || !first.broken) return {};
    // The empty line after the header ends as the header's first line does.
    const QLatin1String gap = first.next >= 2 && text[first.next - 2] == QLatin1Char('\r')
                                  ? QLatin1String("\r\n")
                                  : QLatin1String("\n");
    Header header;
    bool known = false;
    int lineNumber = 1;
    for (qsizetype at = first.next; at < text.size();) {
        const Line line = lineAt(text, at);
        // Moved on before any `continue`, so that a skipped line cannot hold the loop in place.
        at = line.next;
        ++lineNumber;
        const QStringView content = line.content;
        if (content == QLatin1String("---")) {
            if (!known) return {};  // a rule and some lines, not a header of ours
            header.found = true;
            header.bodyStart = at;
            if (QStringView(text).mid(at).startsWith(gap)) header.bodyStart += gap.size();
            return header;
        }
        if (content.isEmpty() || content[0] == QLatin1Char('#') || content[0] == QLatin1Char(' ') ||
            content[0] == QLatin1Char('\t') || content[0] == QLatin1Char('-'))
            continue;  // blank, comment, or part of a value of a key we do not read
        const qsizetype colon = content.indexOf(QLatin1Char(':'));
        // Covers both a line without a colon (-1) and one with no key before it (0).
        if (colon <= 0) return {};
        QStringView value = content.mid(colon + 1);
        if (!value.isEmpty() && value[0] != QLatin1Char(' ') && value[0] != QLatin1Char('\t'))
            return {};
        value = value.trimmed();
        // Compared exactly: "Title", or "title" with a blank before the colon, counts as an
        // unknown key and is passed over.
        const QStringView key = content.left(colon);
        // A value that does not read leaves its field to the rules without a header.
        if (key == QLatin1String("title")) {
            known = true;
            // With two title lines the last one that reads wins.
            if (const auto title = readHeaderValue(value)) header.title = *title;
        } else if (key == QLatin1String("date")) {
            known = true;
            // The header's date is taken exactly or not at all: one that does not read makes
            // the file one that cannot be read (see noteFromFile).
            const auto dateText = readHeaderValue(value);
            const auto date =
                dateText && !dateText->isEmpty() ? parseDateTimeText(*dateText) : std::nullopt;
            // A bare "date:" and a quoted empty value both say that there is no date; neither
            // counts as unreadable.
            if (dateText && dateText->isEmpty()) {
                header.dateGiven = true;
                header.date = QDateTime();
            } else if (date) {
                header.dateGiven = true;
                header.date = *date;
            } else if (!header.badDateLine) {
                header.badDateLine = lineNumber;
                header.badDate = value.toString();
            }
        } else if (key == QLatin1String("group")) {
            known = true;
            // Tested before readHeaderValue, since only a bare "group:" means no group; a quoted
            // empty name goes to the next branch.
            if (value.isEmpty()) {
                header.groupGiven = true;
                header.group = QString();
            } else if (const auto group = readHeaderValue(value)) {
                header.groupGiven = true;
                header.group = group->isNull() ? QString(QLatin1String("")) : *group;
            }
        }
    }
    return {};  // no closing line: an ordinary text that begins with a rule
}

}  // namespace

std::optional<QString> readHeaderValue(QStringView value) {
    if (value.isEmpty()) return QString(QLatin1String(""));
    if (value[0] == QLatin1Char('"')) return readDoubleQuoted(value);
    if (value[0] == QLatin1Char('\'')) return readSingleQuoted(value);
    return value.toString();
}

// Tries the encodings from the most telling to the least: a UTF-16 byte order mark, then UTF-8,
// then GBK. UTF-8 has to come before GBK, because the bytes of Chinese text in UTF-8 can also pass
// as GBK pairs. Plain ASCII is reported as UTF-8.
std::optional<DecodedText> decodeNoteText(const QByteArray& bytes) {
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        // Code units are two bytes and so is the mark, so an odd size means that the text is cut
        // off. There is no falling back from here: 0xFF and 0xFE do not occur in UTF-8.
        if (bytes.size() % 2 != 0) return std::nullopt;
        QStringDecoder utf16(
            bytes.startsWith("\xFF\xFE") ? QStringConverter::Utf16LE : QStringConverter::Utf16BE,
            QStringConverter::Flag::Stateless);
        const QString text = utf16.decode(bytes.mid(2));
        // Surrogates without their other half are refused too.
        if (utf16.hasError() || !text.isValidUtf16()) return std::nullopt;
        return DecodedText{text, QStringLiteral("UTF-16")};
    }
    // Stateless makes an unfinished sequence at the end count as an error instead of being kept
    // for a next call.
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError()) return DecodedText{text, QStringLiteral("UTF-8")};

    QStringDecoder gbk("GBK", QStringConverter::Flag::Stateless);
    // GBK is not one of Qt's own built-in encodings, so the decoder may be unavailable; the file
    // is then refused.
    if (!gbk.isValid()) return std::nullopt;
    text = gbk.decode(bytes);
    if (gbk.hasError()) return std::nullopt;
    // Bytes that code page 936 leaves undefined (0xFF, the user-defined areas) come out as
    // private-use characters: no ordinary text holds them.
    for (const QChar c : text)
        if (c.unicode() >= 0xE000 && c.unicode() <= 0xF8FF) return std::nullopt;
    return DecodedText{text, QStringLiteral("GBK")};
}

// Title and body come from one of two places. A header with a readable title gives the title, and
// all that follows the header is the body. Otherwise the first line after the header, or of the
// whole text, becomes the title and leaves the body.
ParsedNote parseNoteText(const QString& text, bool markdown) {
    ParsedNote note;
    const Header header = readHeader(text);
    qsizetype rest = 0;
    if (header.found) {
        // These fields hold even when the header has no title and the title is taken from the text
        // below.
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
    const Line first = lineAt(text, rest);
    note.title = markdown ? headingText(first.content) : first.content.toString();
    qsizetype bodyStart = first.next;
    // A title can also be underlined on the next line: in "Title\n=====\ntext" the second line
    // starts at 6 and the body at 12, giving "Title" and "text".
    if (markdown && !first.content.startsWith(QLatin1Char('#')) && bodyStart < text.size()) {
        const Line second = lineAt(text, bodyStart);
        if (isSetextUnderline(second.content)) {
            note.title = first.content.trimmed().toString();
            bodyStart = second.next;
        }
    }
    if (const auto cut = cutTitle(note.title)) {
        // A line that long is text, not a title: all of it stays in the body.
        note.title = *cut;
        // Back to the start of the first line, so its "#" signs or its underline return to the
        // body as well.
        bodyStart = rest;
    }
    note.body = text.mid(bodyStart);
    return note;
}

// Decodes, parses, and settles the date; nothing is stored here. `refusal` may be null when the
// caller does not want the reason.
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
    // A NUL character marks binary data that happens to decode. It is looked for in the decoded
    // text, as UTF-16 bytes of plain letters contain zeros. With a header the text is accepted,
    // since export writes bodies byte for byte.
    if (!parsed.hasHeader && decoded->text.contains(QChar(0))) return refuse(noText);
    // The file's time is no substitute for a date that was written but cannot be read.
    if (parsed.badDateLine) {
        constexpr int kShown = 40;
        QString shown = parsed.badDate.left(kShown);
        if (parsed.badDate.size() > kShown) shown += QStringLiteral("…");
        // The shown value is filled in last, so percent signs in it are not taken for places to
        // fill.
        return refuse(
            QStringLiteral("第 %1 行的日期 “%2” 无法读取").arg(parsed.badDateLine).arg(shown));
    }
    ImportedNote note;
    note.title = parsed.title;
    // Bodies are kept in UTF-8 whatever encoding the file had.
    note.body = parsed.body.toUtf8();
    // A date given as none stays invalid. Without a date line the day of the file's change counts,
    // in local time and without its hour: 2024-05-17 15:30 becomes the start of 2024-05-17. If
    // that time is unknown, today is used.
    if (parsed.dateGiven)
        note.date = parsed.date;
    else
        note.date = (modified.isValid() ? modified.toLocalTime().date() : QDate::currentDate())
                        .startOfDay();
    return note;
}

// On TooLarge or Failed, `bytes` still holds the pieces read so far, so the result has to be
// checked before they are used.
ReadResult readAtMost(QIODevice& device, qint64 maxBytes, QByteArray& bytes) {
    bytes.clear();
    // The size a file claims only sizes the first allocation: what counts is what it yields.
    if (!device.isSequential())
        bytes.reserve(qsizetype(std::clamp<qint64>(device.size() - device.pos(), 0, maxBytes)));
    QByteArray piece(64 * 1024, Qt::Uninitialized);
    for (;;) {
        const qint64 got = device.read(piece.data(), piece.size());
        if (got < 0) return ReadResult::Failed;
        if (got == 0) return ReadResult::Read;
        // Tested before appending, so `bytes` never grows past the limit. With a limit of 100 and
        // 90 bytes held, 10 more are accepted and 11 are not.
        if (bytes.size() + got > maxBytes) return ReadResult::TooLarge;
        bytes.append(piece.constData(), qsizetype(got));
    }
}

namespace {

// The note in the file at `path`; nothing, with the reason in `refusal`, when it cannot be one.
std::optional<ImportedNote> readNoteFile(const QString& path, QString& refusal) {
    const QString tooLarge = QStringLiteral("文件太大");
    QFile file(path);
    QString error;
    switch (platform::openRegularFile(file, &error)) {
        case platform::FileOpening::Opened:
            break;
        case platform::FileOpening::NotARegularFile:
            refusal = QStringLiteral("不是普通文件 (是管道、设备或文件夹)");
            return std::nullopt;
        case platform::FileOpening::Failed:
            refusal = QStringLiteral("无法读取: ") + error;
            return std::nullopt;
    }
    // Spares reading a file that is plainly too large; readAtMost still counts, because the size
    // can change or be wrong.
    if (file.size() > kMaxImportBytes) {
        refusal = tooLarge;
        return std::nullopt;
    }
    QByteArray bytes;
    switch (readAtMost(file, kMaxImportBytes, bytes)) {
        case ReadResult::Read:
            break;
        case ReadResult::TooLarge:
            refusal = tooLarge;
            return std::nullopt;
        case ReadResult::Failed:
            refusal = QStringLiteral("无法读取: ") + file.errorString();
            return std::nullopt;
    }
    const QFileInfo info(path);
    return noteFromFile(bytes, info.fileName(), info.lastModified(), &refusal);
}

// Thrown inside the import's transaction to take back what it stored once a file is refused.
struct FilesRefused {};

}  // namespace

// Either each path becomes a row or none does. `stored` is then the number of rows, or 0 with the
// refused paths and reasons in `refused`. Other exceptions pass through to the caller.
ImportResult importNoteFiles(Connection& connection, const QStringList& paths, qint64 groupKey,
                             const platform::Progress& progress) {
    ImportResult result;
    try {
        connection.transaction([&] {
            Statement insert(connection, insertSql(QStringLiteral("备忘录"),
                                                   {QStringLiteral("日期"), QStringLiteral("标题"),
                                                    QStringLiteral("分组"), QStringLiteral("筛选"),
                                                    QStringLiteral("内容")}));
            qint64 done = 0;
            for (const QString& path : paths) {
                QString refusal;
                const auto note = readNoteFile(path, refusal);
                if (!note) {
                    result.refused.append({path, refusal});
                } else if (result.refused.isEmpty()) {
                    // One statement serves all notes, so it is reset before new values are bound.
                    // The positions 1 to 5 follow the order of the columns given to insertSql
                    // above.
                    insert.reset();
                    if (note->date.isValid())
                        insert.bindText(1, storedDateText(note->date).toUtf8());
                    else
                        insert.bind(1, QVariant());
                    insert.bindText(2, note->title.toUtf8());
                    insert.bind(3, groupKey);
                    insert.bind(4, 0);
                    insert.bindText(5, note->body);
                    insert.step();
                    ++result.stored;
                }
                // Refused files count as well: three paths report 1, 2 and 3 of 3.
                if (progress) progress(++done, paths.size());
            }
            // Thrown only after the loop, so that one import reports all refusals together.
            if (!result.refused.isEmpty()) throw FilesRefused();
        });
    } catch (const FilesRefused&) {
        // The count was raised for rows that have just been taken back. `refused` is kept, as
        // `result` lives outside the transaction.
        result.stored = 0;
    }
    return result;
}
