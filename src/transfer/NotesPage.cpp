/*
 * Turns the notes of an export into one HTML page and sends it to a device piece by piece.
 * pageSections() first sorts the note indexes by group; writePage() then goes through those
 * sections twice, once for the linked contents list and once for the articles. The articles come
 * from a callback: the one given by writeNotesHtml() reads a note, appends it straight to the
 * writer's chunk and lets the writer pass on a full chunk. notesHtml() takes the same path into
 * memory. Titles, bodies, group names and the heading go through appendHtmlText(), so markup typed
 * into them shows as plain text.
 */
#include "transfer/NotesPage.h"

#include <QBuffer>

#include "platform/ProductTitle.h"

namespace {

// Monday comes first, to fit QDate::dayOfWeek(), which counts from 1 for Monday to 7 for Sunday:
// Tuesday is 2 and takes entry 1.
const char* const kWeekdays[] = {"星期一", "星期二", "星期三", "星期四",
                                 "星期五", "星期六", "星期日"};

// Appends UTF-8 `text` to `out` as HTML text: markup characters as references, a line break
// of any kind as "\n" (the page keeps line breaks), and control characters, which HTML cannot
// carry, marked visibly in caret notation ("^A", "^?") or by their code (C1).
void appendHtmlText(QByteArray& out, const QByteArray& text) {
    static const char kHex[] = "0123456789ABCDEF";
    const char* p = text.constData();
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        // Going byte by byte is enough: in UTF-8 the bytes of a multi-byte character are 0x80 or
        // above, so none is mistaken for markup. Unsigned, because with a signed char those bytes
        // would be negative and pass the test for control characters below.
        const auto c = static_cast<unsigned char>(p[i]);
        switch (c) {
            case '&':
                out.append("&amp;");
                continue;
            case '<':
                out.append("&lt;");
                continue;
            case '>':
                out.append("&gt;");
                continue;
            case '"':
                out.append("&quot;");
                continue;
            case '\'':
                out.append("&#39;");
                continue;
            case '\r':
                // The "\r" of a "\r\n" writes nothing and leaves the break to the "\n" after it; a
                // lone "\r" becomes "\n". So "a\r\nb\rc" gets two breaks, not three.
                if (i + 1 < n && p[i + 1] == '\n') continue;
                out.append('\n');
                continue;
            case '\n':
            case '\t':
                out.append(char(c));
                continue;
            default:
                break;
        }
        if (c < 0x20 || c == 0x7F) {
            // Adding 0x40 gives the caret letter: 0x01 becomes "^A" and 0x1B becomes "^[". For
            // 0x7F the sum would leave ASCII, hence its own "?".
            out.append("<span class=\"control\">^").append(c == 0x7F ? '?' : char(0x40 + c));
            out.append("</span>");
        } else if (c == 0xC2 && i + 1 < n &&
                   (static_cast<unsigned char>(p[i + 1]) & 0xE0) == 0x80) {
            // U+0080 to U+009F are written in UTF-8 as 0xC2 and then the code itself, so the
            // second byte gives both hex digits: 0xC2 0x85 shows as "U+0085". The increment
            // consumes that byte. For 0xC2 0xA9 the masked byte is 0xA0, so the character is
            // copied unchanged.
            const auto code = static_cast<unsigned char>(p[++i]);
            out.append("<span class=\"control\">U+00").append(kHex[code >> 4]);
            out.append(kHex[code & 15]).append("</span>");
        } else {
            out.append(char(c));
        }
    }
}

QByteArray htmlText(const QString& text) {
    QByteArray out;
    appendHtmlText(out, text.toUtf8());
    return out;
}

QString displayedDate(const QDateTime& date) {
    // Must come before the weekday lookup: an invalid date has day of week 0, which would index
    // the table at -1.
    if (!date.isValid()) return QStringLiteral("无日期");
    QString text = date.toString(QStringLiteral("yyyy-MM-dd ")) +
                   QString::fromUtf8(kWeekdays[date.date().dayOfWeek() - 1]);
    // Midnight counts as a date without a time, and the text then ends with the weekday. Seconds
    // take part in the comparison but are not shown: 00:00:30 adds " 00:00".
    if (date.time() != QTime(0, 0)) text += date.toString(QStringLiteral(" HH:mm"));
    return text;
}

// The pre-wrap on titles and bodies is what makes the bare "\n" from appendHtmlText() show as a
// line break. The control rule styles the spans written there. In print the contents list is
// dropped, and page breaks are kept out of notes and from behind their headings where the browser
// can manage it.
const char kStyle[] = R"(
:root { color-scheme: light; }
body { margin: 0 auto; max-width: 46em; padding: 1.5em 1.25em 3em; color: #1f2328;
  background: #fff; font-size: 16px; line-height: 1.65;
  font-family: system-ui, -apple-system, "Segoe UI", "Microsoft YaHei", "PingFang SC",
    "Noto Sans CJK SC", "WenQuanYi Micro Hei", sans-serif; }
header.export { border-bottom: 2px solid #1f2328; margin-bottom: 1.5em; }
header.export h1 { font-size: 1.6em; margin: 0 0 .2em; overflow-wrap: anywhere; }
header.export p { margin: 0 0 .8em; color: #59636e; font-size: .9em; }
nav ol { margin: 0 0 1em; padding-left: 1.6em; }
nav a { color: #0969da; text-decoration: none; }
nav a:hover { text-decoration: underline; }
section.group { margin: 0 0 2.5em; }
section.group > h2 { font-size: 1.25em; margin: 0 0 .4em; padding: .3em .6em;
  background: #f3f4f6; border-left: 4px solid #0969da; overflow-wrap: anywhere; }
section.group > h2 small { font-weight: normal; color: #59636e; font-size: .7em;
  margin-left: .6em; }
article.note { padding: .8em 0 1em; border-bottom: 1px solid #d8dee4; }
article.note:last-child { border-bottom: none; }
article.note h3 { font-size: 1.1em; margin: 0; white-space: pre-wrap; overflow-wrap: anywhere; }
article.note h3.untitled { color: #59636e; font-weight: normal; font-style: italic; }
article.note .date { display: block; color: #59636e; font-size: .85em; margin: .1em 0 .5em;
  font-variant-numeric: tabular-nums; }
article.note .body { white-space: pre-wrap; overflow-wrap: anywhere; }
.control { font-family: ui-monospace, "Cascadia Mono", Consolas, "DejaVu Sans Mono", monospace;
  font-size: .85em; font-weight: normal; color: #7d4e00; background: #fff8c5;
  border-radius: 3px; padding: 0 .15em; }
@media print {
  @page { margin: 16mm 15mm; }
  body { max-width: none; padding: 0; font-size: 11pt; color: #000; }
  nav { display: none; }
  header.export { border-bottom-width: 1px; }
  section.group > h2 { background: none; border-left: none; border-bottom: 1px solid #000;
    padding: 0 0 .2em; break-after: avoid; page-break-after: avoid; }
  article.note { break-inside: avoid; page-break-inside: avoid; }
  article.note h3, article.note .date { break-after: avoid; page-break-after: avoid; }
  a { color: inherit; }
}
)";

}  // namespace

PageSections pageSections(const ExportSource& source) {
    PageSections sections;
    sections.names = source.groups();
    // Also the index of the extra last section. With three groups there are four sections, and a
    // note whose group is -1 or 7 goes to section 3. Groups without notes keep an empty section,
    // so a section's index stays equal to its group's index.
    const int known = int(sections.names.size());
    sections.names.append(kNoGroupFolder);
    sections.notes.resize(size_t(known) + 1);
    for (qsizetype i = 0; i < source.size(); ++i) {
        const int group = source.groupOf(i);
        sections.notes[size_t(group >= 0 && group < known ? group : known)].push_back(i);
    }
    return sections;
}

// A missing title or date gets a placeholder, so that the note still has a visible start; an empty
// body gets no element at all.
void appendArticle(QByteArray& out, const ExportNote& note) {
    out.append("<article class=\"note\">\n");
    if (note.title.isEmpty()) {
        out.append("<h3 class=\"untitled\">（无标题）</h3>\n");
    } else {
        out.append("<h3>");
        appendHtmlText(out, note.title.toUtf8());
        out.append("</h3>\n");
    }
    if (note.date.isValid()) {
        out.append("<time class=\"date\" datetime=\"");
        // This attribute is for programs and holds the full time with seconds, even where
        // displayedDate() leaves the time out.
        out.append(note.date.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toUtf8());
        out.append("\">").append(displayedDate(note.date).toUtf8()).append("</time>\n");
    } else {
        out.append("<span class=\"date\">无日期</span>\n");
    }
    if (!note.body.isEmpty()) {
        out.append("<div class=\"body\">");
        appendHtmlText(out, note.body);
        out.append("</div>\n");
    }
    out.append("</article>\n");
}

// `count` is only printed in the page's header; what gets written is decided by `sections`.
// Whatever `article` writes must go to the same `out`, or it would land outside its section.
void writePage(ChunkWriter& out, qsizetype count, const PageSections& sections,
               const QString& heading, const QDateTime& exportedAt,
               const std::function<void(qsizetype index, size_t section)>& article) {
    out << "<!DOCTYPE html>\n<html lang=\"zh-CN\">\n<head>\n<meta charset=\"utf-8\">\n"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
           "<meta name=\"generator\" content=\""
        << htmlText(platform::kProductTitle) << "\">\n<title>" << htmlText(heading)
        << "</title>\n<style>" << kStyle << "</style>\n</head>\n<body>\n"
        << "<header class=\"export\">\n<h1>" << htmlText(heading) << "</h1>\n<p>"
        << htmlText(QStringLiteral("导出于 %1 · 共 %2 条记录 · 本文件未加密")
                        .arg(exportedAt.toString(QStringLiteral("yyyy-MM-dd HH:mm")))
                        .arg(count))
        << "</p>\n<nav aria-label=\"分组\"><ol>\n";
    for (size_t s = 0; s < sections.notes.size(); ++s) {
        if (sections.notes[s].empty()) continue;
        // The anchor number is the section's index plus one, with empty sections counted though
        // not shown: if only sections 0 and 2 have notes, the anchors are g1 and g3. The loop
        // below must number them alike. The name is streamed by itself rather than passed through
        // arg(), so a "%1" in a group's name stays as it is.
        out << QStringLiteral("<li><a href=\"#g%1\">").arg(s + 1)
            << htmlText(sections.names[qsizetype(s)])
            << QStringLiteral("</a> (%1)</li>\n").arg(sections.notes[s].size());
    }
    out << "</ol></nav>\n</header>\n<main>\n";
    for (size_t s = 0; s < sections.notes.size(); ++s) {
        if (sections.notes[s].empty()) continue;
        out << QStringLiteral("<section class=\"group\" id=\"g%1\">\n<h2>").arg(s + 1)
            << htmlText(sections.names[qsizetype(s)])
            << QStringLiteral("<small>%1 条</small></h2>\n").arg(sections.notes[s].size());
        for (const qsizetype i : sections.notes[s]) article(i, s);
        out << "</section>\n";
    }
    out << "</main>\n</body>\n</html>\n";
    // The writer passes on full chunks only and writes nothing when it is destroyed, so without
    // this the end of the page would be lost.
    out.flush();
}

QByteArray notesHtml(const ExportSet& set, const QString& heading, const QDateTime& exportedAt) {
    QByteArray html;
    QBuffer buffer(&html);
    buffer.open(QIODevice::WriteOnly);
    // The buffer appends to `html`, which is complete on return because writePage() ends with a
    // flush.
    writeNotesHtml(buffer, ExportSetSource(set), heading, exportedAt);
    return html;
}

void writeNotesHtml(QIODevice& device, const ExportSource& source, const QString& heading,
                    const QDateTime& exportedAt) {
    ChunkWriter out(device);
    writePage(out, source.size(), pageSections(source), heading, exportedAt,
              [&](qsizetype index, size_t) {
                  // Appending in place saves a temporary copy of the article but skips the
                  // writer's size check, which is why settle() follows. One long note can make the
                  // chunk grow well past its usual size before it is written.
                  appendArticle(out.chunk(), source.note(index));
                  out.settle();
              });
}
