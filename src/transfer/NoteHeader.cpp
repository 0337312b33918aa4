/*
 * Writes the header block that begins a note's Markdown file and reads it back into fields. On the
 * way out, noteMarkdown joins the quoted title, the date and the quoted group and puts the body
 * bytes behind them. On the way in, readNoteHeader walks the text with lineAt, hands the values to
 * readHeaderValue, and gives back an empty NoteHeader as soon as a line cannot belong to a header.
 * Writer and reader have to change together: an escape that quotedHeaderValue emits must be one
 * that readDoubleQuoted understands.
 */
#include "transfer/NoteHeader.h"

#include "storage/DateText.h"

// One pass over the UTF-16 code units, escaping what would end the quoted value or break its line.
// Text comes back the same through readDoubleQuoted, except half a surrogate pair, which comes
// back as U+FFFD.
QString quotedHeaderValue(const QString& value) {
    QString out;
    out.reserve(value.size() + 2);
    out.append(QLatin1Char('"'));
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        const char16_t u = c.unicode();
        if (c.isHighSurrogate() && i + 1 < value.size() && value[i + 1].isLowSurrogate()) {
            out.append(c).append(value[i + 1]);
            ++i;
        } else if (c.isSurrogate()) {
            out.append(QStringLiteral("\\uFFFD"));  // half a pair stands for no character
        } else if (u == '\\' || u == '"') {
            out.append(QLatin1Char('\\')).append(c);
        } else if (u == '\n') {
            out.append(QStringLiteral("\\n"));
        } else if (u == '\r') {
            out.append(QStringLiteral("\\r"));
        } else if (u == '\t') {
            out.append(QStringLiteral("\\t"));
        } else if (u < 0x20 || (u >= 0x7F && u <= 0x9F)) {
            // The reader takes exactly two digits after \x, hence the padding: U+0007 gives \x07.
            // toUpper() touches the digits alone, since \X is no escape to the reader.
            out.append(QStringLiteral("\\x") +
                       QStringLiteral("%1").arg(int(u), 2, 16, QLatin1Char('0')).toUpper());
        } else if (u == 0x2028 || u == 0x2029 || u == 0xFEFF || u == 0xFFFE || u == 0xFFFF) {
            out.append(QStringLiteral("\\u") +
                       QStringLiteral("%1").arg(int(u), 4, 16, QLatin1Char('0')).toUpper());
        } else {
            out.append(c);
        }
    }
    out.append(QLatin1Char('"'));
    return out;
}

// Midnight counts as a date without a time: 2024-05-17 00:00:00 gives "2024-05-17", one second
// later "2024-05-17T00:00:01". Fractions of a second are not written.
QString headerDateText(const QDateTime& date) {
    if (!date.isValid()) return QString();
    if (date.time() == QTime(0, 0)) return date.toString(QStringLiteral("yyyy-MM-dd"));
    return date.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
}

QByteArray noteMarkdown(const ExportNote& note, const QString& group) {
    QString header =
        QStringLiteral("---\ntitle: ") + quotedHeaderValue(note.title) + QStringLiteral("\ndate:");
    const QString date = headerDateText(note.date);
    // The blank goes in with the value, so a missing date leaves a bare "date:", which
    // readNoteHeader takes as no date.
    if (!date.isEmpty()) header += QLatin1Char(' ') + date;
    header += QStringLiteral("\ngroup:");
    // isNull, not isEmpty: a group with an empty name is still written, as two quotes, and stays
    // apart from no group.
    if (!group.isNull()) header += QLatin1Char(' ') + quotedHeaderValue(group);
    header += QStringLiteral("\n---\n\n");
    // The body is appended after the conversion, so its bytes are not encoded a second time.
    return header.toUtf8() + note.body;
}

namespace {

int hexValue(QChar c) {
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'a' && u <= 'f') return u - 'a' + 10;
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    return -1;
}

bool onlyBlanks(QStringView text) {
    for (const QChar c : text)
        if (c != QLatin1Char(' ') && c != QLatin1Char('\t')) return false;
    return true;
}

// Expects value[0] to be the opening quote, as readHeaderValue has checked. An unknown escape or a
// missing closing quote makes the whole value unreadable; no part of it is returned.
std::optional<QString> readDoubleQuoted(QStringView value) {
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 1; i < value.size(); ++i) {
        const QChar c = value[i];
        if (c == QLatin1Char('"')) {
            if (!onlyBlanks(value.mid(i + 1))) return std::nullopt;
            return out;
        }
        if (c != QLatin1Char('\\')) {
            out.append(c);
            continue;
        }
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
            // The numeric forms only set how many digits follow; the digits themselves are read
            // below the switch.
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
        if (!digits) continue;
        if (i + digits >= value.size()) return std::nullopt;
        // \x1B gives 1 * 16 + 11 = 27. Eight digits just fill 32 bits, so the sum cannot overflow.
        char32_t code = 0;
        for (int d = 1; d <= digits; ++d) {
            const int v = hexValue(value[i + d]);
            if (v < 0) return std::nullopt;
            code = code * 16 + char32_t(v);
        }
        i += digits;
        if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return std::nullopt;
        if (QChar::requiresSurrogates(code))
            out.append(QChar(QChar::highSurrogate(code))).append(QChar(QChar::lowSurrogate(code)));
        else
            out.append(QChar(char16_t(code)));  // fromUcs4 would take U+FEFF for a byte order mark
    }
    return std::nullopt;  // no closing quote
}

// Backslashes are ordinary characters here; the one special form is a doubled quote, so 'it''s'
// gives it's.
std::optional<QString> readSingleQuoted(QStringView value) {
    QString out;
    for (qsizetype i = 1; i < value.size(); ++i) {
        if (value[i] != QLatin1Char('\'')) {
            out.append(value[i]);
        } else if (i + 1 < value.size() && value[i + 1] == QLatin1Char('\'')) {
            out.append(QLatin1Char('\''));
            ++i;
        } else {
            if (!onlyBlanks(value.mid(i + 1))) return std::nullopt;
            return out;
        }
    }
    return std::nullopt;
}

}  // namespace

// The first character alone picks the form, so the caller trims first: with a blank before it, a
// quoted value would be taken as plain, quotes included.
std::optional<QString> readHeaderValue(QStringView value) {
    if (value.isEmpty()) return QString(QLatin1String(""));
    if (value[0] == QLatin1Char('"')) return readDoubleQuoted(value);
    if (value[0] == QLatin1Char('\'')) return readSingleQuoted(value);
    return value.toString();
}

NoteHeader readNoteHeader(const QString& text) {
    const TextLine first = lineAt(text, 0);
    if (first.content != QLatin1String("---") || !first.broken) return {};
    // The empty line after the header ends as the header's first line does.
    const QLatin1String gap = first.next >= 2 && text[first.next - 2] == QLatin1Char('\r')
                                  ? QLatin1String("\r\n")
                                  : QLatin1String("\n");
    NoteHeader header;
    // Set by a title, date or group key even when its value does not read; without one of them the
    // block is not taken for a header.
    bool known = false;
    int lineNumber = 1;
    for (qsizetype at = first.next; at < text.size();) {
        const TextLine line = lineAt(text, at);
        at = line.next;
        ++lineNumber;
        const QStringView content = line.content;
        if (content == QLatin1String("---")) {
            if (!known) return {};  // a rule and some lines, not a header of ours
            header.found = true;
            header.bodyStart = at;
            // One empty line at most is skipped, so a body that itself begins with empty lines
            // keeps them.
            if (QStringView(text).mid(at).startsWith(gap)) header.bodyStart += gap.size();
            return header;
        }
        if (content.isEmpty() || content[0] == QLatin1Char('#') || content[0] == QLatin1Char(' ') ||
            content[0] == QLatin1Char('\t') || content[0] == QLatin1Char('-'))
            continue;  // blank, comment, or part of a value of a key we do not read
        const qsizetype colon = content.indexOf(QLatin1Char(':'));
        if (colon <= 0) return {};
        QStringView value = content.mid(colon + 1);
        // A colon must be followed by a blank or the end of the line, so a line such as "12:30
        // lunch" shows that the text has no header.
        if (!value.isEmpty() && value[0] != QLatin1Char(' ') && value[0] != QLatin1Char('\t'))
            return {};
        value = value.trimmed();
        const QStringView key = content.left(colon);
        // A value that does not read leaves its field to the rules without a header.
        if (key == QLatin1String("title")) {
            known = true;
            if (const auto title = readHeaderValue(value)) header.title = *title;
        } else if (key == QLatin1String("date")) {
            known = true;
            // The header's date is taken exactly or not at all: one that does not read makes
            // the file one that cannot be read (see noteFromFile).
            const auto dateText = readHeaderValue(value);
            const auto date =
                dateText && !dateText->isEmpty() ? parseDateTimeText(*dateText) : std::nullopt;
            if (dateText && dateText->isEmpty()) {
                header.dateGiven = true;
                header.date = QDateTime();
            } else if (date) {
                header.dateGiven = true;
                header.date = *date;
            } else if (!header.badDateLine) {
                // The first bad date is the one reported, and a good date on another line does not
                // clear it.
                header.badDateLine = lineNumber;
                header.badDate = value.toString();
            }
        } else if (key == QLatin1String("group")) {
            known = true;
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

// The content is a view into `text`, which has to outlive the result. For "ab\r\ncd" from 0 the
// break is at 3, the content is "ab" and next is 4. A "\r" without "\n" ends no line.
TextLine lineAt(const QString& text, qsizetype from) {
    const qsizetype end = text.indexOf(QLatin1Char('\n'), from);
    if (end < 0) return {QStringView(text).mid(from), false, text.size()};
    qsizetype contentEnd = end;
    // The test against `from` keeps an empty line at the start of the text from looking at
    // text[-1].
    if (contentEnd > from && text[contentEnd - 1] == QLatin1Char('\r')) --contentEnd;
    return {QStringView(text).mid(from, contentEnd - from), true, end + 1};
}
