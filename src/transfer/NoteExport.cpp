#include "transfer/NoteExport.h"

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <vector>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QTextBoundaryFinder>

#include "platform/FileSystem.h"
#include "platform/ProductTitle.h"

namespace {

int utf8Length(QStringView text) {
    int bytes = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < 0x80) {
            bytes += 1;
        } else if (c < 0x800) {
            bytes += 2;
        } else if (QChar::isHighSurrogate(c) && i + 1 < text.size() &&
                   QChar::isLowSurrogate(text[i + 1].unicode())) {
            bytes += 4;
            ++i;
        } else {
            bytes += 3;
        }
    }
    return bytes;
}

// The longest beginning of `text` that fits in `maxBytes` of UTF-8, cut between user-perceived
// characters, so that no accent loses its letter and no pair of surrogates is split.
QString cutToBytes(const QString& text, int maxBytes) {
    if (utf8Length(text) <= maxBytes) return text;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    qsizetype kept = 0;
    int bytes = 0;
    for (qsizetype next = graphemes.toNextBoundary(); next > 0; next = graphemes.toNextBoundary()) {
        const int more = utf8Length(QStringView(text).mid(kept, next - kept));
        if (bytes + more > maxBytes) break;
        bytes += more;
        kept = next;
    }
    return text.left(kept);
}

bool isDeviceName(const QString& name) {
    // Windows takes these as devices whatever follows the first dot, in any letter case.
    static const QSet<QString> devices = [] {
        QSet<QString> set{QStringLiteral("CON"),    QStringLiteral("PRN"),
                          QStringLiteral("AUX"),    QStringLiteral("NUL"),
                          QStringLiteral("CONIN$"), QStringLiteral("CONOUT$")};
        for (const QString& port : {QStringLiteral("COM"), QStringLiteral("LPT")}) {
            for (int n = 0; n <= 9; ++n) set.insert(port + QString::number(n));
            for (const QChar digit : {QChar(0xB9), QChar(0xB2), QChar(0xB3)})
                set.insert(port + digit);
        }
        return set;
    }();
    QString stem = name.section(QLatin1Char('.'), 0, 0);
    while (stem.endsWith(QLatin1Char(' '))) stem.chop(1);
    return devices.contains(stem.toUpper());
}

// Brings a name made of allowed characters into shape: no trailing dot or blank, no device
// name, within `maxBytes`.
QString fitName(QString name, int maxBytes) {
    for (;;) {
        const QString before = name;
        while (name.endsWith(QLatin1Char('.')) || name.endsWith(QLatin1Char(' '))) name.chop(1);
        if (!name.isEmpty() && isDeviceName(name)) name.prepend(QLatin1Char('_'));
        name = cutToBytes(name, maxBytes);
        if (name == before) return name;
    }
}

QString folded(const QString& name) {
    return name.normalized(QString::NormalizationForm_C).toCaseFolded();
}

const char* const kWeekdays[] = {"星期一", "星期二", "星期三", "星期四",
                                 "星期五", "星期六", "星期日"};

// A write of the HTML page that failed.
struct PageWriteFailed : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Collects output and hands it to a device in large pieces; a failed write throws
// PageWriteFailed.
class ChunkWriter {
public:
    explicit ChunkWriter(QIODevice& device) : m_device(device) { m_chunk.reserve(kChunk + 4096); }

    ChunkWriter& operator<<(const char* text) { return put(QByteArray(text)); }
    ChunkWriter& operator<<(const QByteArray& bytes) { return put(bytes); }
    ChunkWriter& operator<<(const QString& text) { return put(text.toUtf8()); }

    ChunkWriter& put(const QByteArray& bytes) {
        m_chunk.append(bytes);
        settle();
        return *this;
    }
    // For appending in place; settle() afterwards.
    QByteArray& chunk() { return m_chunk; }
    void settle() {
        if (m_chunk.size() >= kChunk) flush();
    }

    void flush() {
        if (m_chunk.isEmpty()) return;
        if (m_device.write(m_chunk) != m_chunk.size())
            throw PageWriteFailed(m_device.errorString().toStdString());
        m_chunk.clear();
    }

private:
    static constexpr qsizetype kChunk = 1 << 20;
    QIODevice& m_device;
    QByteArray m_chunk;
};

// Appends UTF-8 `text` to `out` as HTML text: markup characters as references, a line break
// of any kind as "\n" (the page keeps line breaks), and control characters, which HTML cannot
// carry, marked visibly in caret notation ("^A", "^?") or by their code (C1).
void appendHtmlText(QByteArray& out, const QByteArray& text) {
    static const char kHex[] = "0123456789ABCDEF";
    const char* p = text.constData();
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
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
            out.append("<span class=\"control\">^").append(c == 0x7F ? '?' : char(0x40 + c));
            out.append("</span>");
        } else if (c == 0xC2 && i + 1 < n &&
                   (static_cast<unsigned char>(p[i + 1]) & 0xE0) == 0x80) {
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
    if (!date.isValid()) return QStringLiteral("无日期");
    QString text = date.toString(QStringLiteral("yyyy-MM-dd ")) +
                   QString::fromUtf8(kWeekdays[date.date().dayOfWeek() - 1]);
    if (date.time() != QTime(0, 0)) text += date.toString(QStringLiteral(" HH:mm"));
    return text;
}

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

QString safeFileName(const QString& text, int maxBytes, const QString& fallback) {
    QString name;
    name.reserve(text.size());
    bool blank = false;
    const auto add = [&](QStringView piece) {
        if (blank && !name.isEmpty()) name.append(QLatin1Char(' '));
        blank = false;
        name.append(piece);
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            const char32_t code = QChar::surrogateToUcs4(c, text[i + 1]);
            if ((code & 0xFFFE) == 0xFFFE)
                add(u"_");  // a noncharacter
            else
                add(QStringView(text).mid(i, 2));
            ++i;
            continue;
        }
        if (c.isSurrogate() || c.unicode() == 0xFFFE || c.unicode() == 0xFFFF) {
            add(u"_");
        } else if (c.isSpace() || c.category() == QChar::Other_Control) {
            blank = true;  // runs of blanks, line breaks and tabs become one blank
        } else if (c.category() == QChar::Other_Format) {
            // Invisible: direction marks could make "x.md" look like "dm.x". Joiners stay,
            // they belong to emoji.
            if (c.unicode() == 0x200C || c.unicode() == 0x200D) add(QStringView(&c, 1));
        } else if (QStringView(u"<>:\"/\\|?*").contains(c)) {
            add(u"_");
        } else {
            add(QStringView(&c, 1));
        }
    }
    // A leading dot hides the file on Linux and macOS; "." and ".." are no names at all.
    for (qsizetype i = 0; i < name.size() && name[i] == QLatin1Char('.'); ++i)
        name[i] = QLatin1Char('_');
    name = fitName(name, maxBytes);
    return name.isEmpty() ? fallback : name;
}

QString UniqueNames::take(const QString& stem, const QString& extension) {
    const QString series = folded(stem) + QLatin1Char('/') + folded(extension);
    int n = m_nextSuffix.value(series, 1);
    for (;; ++n) {
        const QString suffix = n == 1 ? QString() : QStringLiteral(" (%1)").arg(n);
        QString base = fitName(stem, kMaxNameBytes - utf8Length(suffix + extension));
        if (base.isEmpty()) base = QStringLiteral("_");
        const QString name = base + suffix + extension;
        if (!isTaken(name)) {
            reserve(name);
            m_nextSuffix.insert(series, n + 1);
            return name;
        }
    }
}

void UniqueNames::reserve(const QString& name) {
    m_taken.insert(folded(name));
}

bool UniqueNames::isTaken(const QString& name) const {
    return m_taken.contains(folded(name));
}

QString noteDateText(const QDateTime& date) {
    return date.isValid() ? date.toString(QStringLiteral("yyyy-MM-dd")) : QStringLiteral("无日期");
}

QString noteFileStem(const ExportNote& note) {
    QString title = safeFileName(note.title, kMaxNameBytes, QString());
    if (title.isEmpty()) title = QStringLiteral("无标题");
    return safeFileName(noteDateText(note.date) + QLatin1Char(' ') + title);
}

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

QString headerDateText(const QDateTime& date) {
    if (!date.isValid()) return QString();
    if (date.time() == QTime(0, 0)) return date.toString(QStringLiteral("yyyy-MM-dd"));
    return date.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
}

QByteArray noteMarkdown(const ExportNote& note, const QString& group) {
    QString header =
        QStringLiteral("---\ntitle: ") + quotedHeaderValue(note.title) + QStringLiteral("\ndate:");
    const QString date = headerDateText(note.date);
    if (!date.isEmpty()) header += QLatin1Char(' ') + date;
    header += QStringLiteral("\ngroup:");
    if (!group.isNull()) header += QLatin1Char(' ') + quotedHeaderValue(group);
    header += QStringLiteral("\n---\n\n");
    return header.toUtf8() + note.body;
}

namespace {

// The notes of a source by the page's sections: one per group in group order, and one for the
// notes of no known group, each in the order the notes are listed.
struct Sections {
    QStringList names;                          // per section
    std::vector<std::vector<qsizetype>> notes;  // per section, indexes into the source
};

Sections sectionsOf(const ExportSource& source) {
    Sections sections;
    sections.names = source.groups();
    const int known = int(sections.names.size());
    sections.names.append(kNoGroupFolder);
    sections.notes.resize(size_t(known) + 1);
    for (qsizetype i = 0; i < source.size(); ++i) {
        const int group = source.groupOf(i);
        sections.notes[size_t(group >= 0 && group < known ? group : known)].push_back(i);
    }
    return sections;
}

// Appends the article of `note` to `out`.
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

// Writes the page of `count` notes; `article` writes the article of a note, given its index
// and section, in the page's order: by section, in list order within each.
void writePage(ChunkWriter& out, qsizetype count, const Sections& sections, const QString& heading,
               const QDateTime& exportedAt,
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
    out.flush();
}

}  // namespace

QByteArray notesHtml(const ExportSet& set, const QString& heading, const QDateTime& exportedAt) {
    QByteArray html;
    QBuffer buffer(&html);
    buffer.open(QIODevice::WriteOnly);
    writeNotesHtml(buffer, ExportSetSource(set), heading, exportedAt);
    return html;
}

void writeNotesHtml(QIODevice& device, const ExportSource& source, const QString& heading,
                    const QDateTime& exportedAt) {
    ChunkWriter out(device);
    writePage(out, source.size(), sectionsOf(source), heading, exportedAt,
              [&](qsizetype index, size_t) {
                  appendArticle(out.chunk(), source.note(index));
                  out.settle();
              });
}

namespace {

[[noreturn]] void fail(const QString& what, const QString& why) {
    throw std::runtime_error(
        QStringLiteral("无法写入导出文件 “%1”: %2").arg(what, why).toStdString());
}

// What an export writes is the notes unencrypted: for the user's eyes alone, while it is
// written and after.
constexpr QFile::Permissions kPrivateFile = QFile::ReadOwner | QFile::WriteOwner;
constexpr QFile::Permissions kPrivateFolder = kPrivateFile | QFile::ExeOwner;

void writeFile(const QString& path, const QString& shownAs,
               const std::function<void(QIODevice&)>& write) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, kPrivateFile))
        fail(shownAs, file.errorString());
    try {
        write(file);
    } catch (const std::runtime_error&) {
        fail(shownAs, file.errorString());
    }
    if (!file.flush()) fail(shownAs, file.errorString());
    file.close();
    if (file.error() != QFileDevice::NoError) fail(shownAs, file.errorString());
}

// An export is written in a folder of a temporary name, kStagingPrefix + 8 hex digits +
// kStagingSuffix, beside a lock of the same name + kLockSuffix that the writing process holds
// until the folder has its final name or is gone. The system lets the lock go with the process,
// however it ends; a folder whose lock nobody holds is what an export cut short left behind.
const QString kStagingPrefix = QStringLiteral(".tarvik-export-");
const QString kStagingSuffix = QStringLiteral(".part");
const QString kLockSuffix = QStringLiteral(".lock");
// Left beside a lock by earlier versions, whose locks a process killed at the wrong moment
// could leave looking held for ever.
const QString kOldLockHelperSuffix = QStringLiteral(".rmlock");

// Holds the lock of the temporary folder `staging`, if no running export holds it.
std::unique_ptr<platform::ProcessLock> lockStaging(const QString& staging) {
    auto lock = std::make_unique<platform::ProcessLock>(staging + kLockSuffix);
    if (!lock->locked()) return nullptr;
    return lock;
}

// Removes what exports cut short (by a crash, a kill, a power cut) left in `parent`: their
// temporary folders and locks that no running export holds.
void removeLeftovers(const QDir& parent) {
    static const QRegularExpression leftover(QRegularExpression::anchoredPattern(
        QRegularExpression::escape(kStagingPrefix) + QStringLiteral("[0-9a-f]{8}") +
        QRegularExpression::escape(kStagingSuffix) + QStringLiteral("(") +
        QRegularExpression::escape(kLockSuffix) + QStringLiteral("(") +
        QRegularExpression::escape(kOldLockHelperSuffix) + QStringLiteral(")?)?")));
    QSet<QString> seen;  // a folder and its lock are one leftover
    for (const QString& name :
         parent.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        const QRegularExpressionMatch match = leftover.match(name);
        if (!match.hasMatch()) continue;
        const QString staging = parent.filePath(name.chopped(match.capturedLength(1)));
        if (!match.captured(2).isEmpty()) QFile::remove(parent.filePath(name));
        if (seen.contains(staging)) continue;
        seen.insert(staging);
        const std::unique_ptr<platform::ProcessLock> lock = lockStaging(staging);
        if (!lock) continue;  // being written
        // Only a folder of our own making: a link by that name is removed, never followed.
        const QFileInfo folder(staging);
        if (folder.isSymLink())
            QFile::remove(staging);
        else if (folder.isDir())
            QDir(staging).removeRecursively();
    }
}

// A name for the export that no entry of `parent` has yet.
QString freeName(const QString& parent, const QString& wanted) {
    const QString stem = safeFileName(wanted, kMaxNameBytes, QStringLiteral("备忘录导出"));
    const QDir dir(parent);
    UniqueNames names;
    for (;;) {
        const QString name = names.take(stem);
        if (!QFileInfo::exists(dir.filePath(name))) return name;
    }
}

}  // namespace

ExportResult writeNoteExport(const QString& parent, const QString& name, const ExportSet& set,
                             const QString& heading, const QDateTime& exportedAt,
                             const platform::Progress& progress) {
    return writeNoteExport(parent, name, ExportSetSource(set), heading, exportedAt, progress);
}

ExportResult writeNoteExport(const QString& parent, const QString& name, const ExportSource& source,
                             const QString& heading, const QDateTime& exportedAt,
                             const platform::Progress& progress) {
    QDir parentDir(parent);
    if (!QFileInfo(parent).isDir())
        throw std::runtime_error(
            QStringLiteral("导出位置 “%1” 不是一个文件夹").arg(parent).toStdString());
    removeLeftovers(parentDir);
    const QString finalName = freeName(parent, name);

    QString staging;
    std::unique_ptr<platform::ProcessLock> stagingLock;
    for (int attempt = 0; staging.isEmpty(); ++attempt) {
        const QString candidate =
            parentDir.filePath(kStagingPrefix +
                               QStringLiteral("%1").arg(QRandomGenerator::global()->generate(), 8,
                                                        16, QLatin1Char('0')) +
                               kStagingSuffix);
        // Locked before it is made, so that no other export takes it for a leftover.
        if (auto lock = lockStaging(candidate);
            lock && parentDir.mkdir(QFileInfo(candidate).fileName(), kPrivateFolder)) {
            staging = candidate;
            stagingLock = std::move(lock);
        } else if (attempt >= 8) {
            throw std::runtime_error(
                QStringLiteral("无法在 “%1” 中建立文件夹").arg(parent).toStdString());
        }
    }

    ExportResult result;
    try {
        const Sections sections = sectionsOf(source);
        const qint64 total = source.size() + 1;
        const QDir stagingDir(staging);
        // A folder per section, named in the order the list first shows a note of it: the
        // sections' first notes in list order.
        std::vector<size_t> order;
        for (size_t s = 0; s < sections.notes.size(); ++s)
            if (!sections.notes[s].empty()) order.push_back(s);
        std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
            return sections.notes[a].front() < sections.notes[b].front();
        });
        const size_t noGroup = sections.notes.size() - 1;
        UniqueNames topLevel;
        topLevel.reserve(kHtmlFileName);
        std::vector<QString> folders(sections.notes.size());
        for (const size_t s : order) {
            folders[s] = topLevel.take(s == noGroup ? kNoGroupFolder
                                                    : safeFileName(sections.names[qsizetype(s)],
                                                                   kMaxNameBytes,
                                                                   QStringLiteral("未命名分组")));
            if (!stagingDir.mkdir(folders[s], kPrivateFolder))
                fail(folders[s], QStringLiteral("无法建立文件夹"));
        }

        QFile page(stagingDir.filePath(kHtmlFileName));
        if (!page.open(QIODevice::WriteOnly | QIODevice::NewOnly, kPrivateFile))
            fail(kHtmlFileName, page.errorString());
        // Files take their names in list order within their folder.
        std::vector<UniqueNames> fileNames(sections.notes.size());
        const auto takeName = [&](size_t s, const ExportNote& note) {
            return folders[s] + QLatin1Char('/') +
                   fileNames[s].take(noteFileStem(note), QStringLiteral(".md"));
        };
        const auto groupName = [&](size_t s) {
            return s == noGroup ? QString() : sections.names[qsizetype(s)];
        };
        const auto writeNoteFile = [&](const QString& shownAs, const ExportNote& note, size_t s) {
            const QByteArray text = noteMarkdown(note, groupName(s));
            writeFile(stagingDir.filePath(shownAs), shownAs, [&](QIODevice& device) {
                if (device.write(text) != text.size()) throw std::runtime_error("write");
            });
            ++result.files;
            if (progress) progress(result.files, total);
        };

        try {
            ChunkWriter out(page);
            const std::vector<qsizetype> reading = source.readingOrder();
            if (reading.empty()) {
                // Each note's file is written as the page reads the note, in the page's order.
                writePage(out, source.size(), sections, heading, exportedAt,
                          [&](qsizetype index, size_t s) {
                              const ExportNote note = source.note(index);
                              writeNoteFile(takeName(s, note), note, s);
                              appendArticle(out.chunk(), note);
                              out.settle();
                          });
            } else {
                // The files first, in the order the source reads quickest, each note's article
                // put aside in one file meanwhile; then the page, which takes the articles
                // back in its own order.
                std::vector<QString> names(size_t(source.size()));
                std::vector<size_t> sectionOf(size_t(source.size()));
                for (size_t s = 0; s < sections.notes.size(); ++s) {
                    for (const qsizetype i : sections.notes[s]) {
                        names[size_t(i)] = takeName(s, source.brief(i));
                        sectionOf[size_t(i)] = s;
                    }
                }
                QTemporaryFile articles(stagingDir.filePath(QStringLiteral(".articles-XXXXXX")));
                if (!articles.open()) throw PageWriteFailed(articles.errorString().toStdString());
                std::vector<std::pair<qint64, qint64>> placeOf(size_t(source.size()));
                qint64 end = 0;
                {
                    ChunkWriter aside(articles);
                    for (const qsizetype i : reading) {
                        const ExportNote note = source.note(i);
                        writeNoteFile(names[size_t(i)], note, sectionOf[size_t(i)]);
                        const qsizetype before = aside.chunk().size();
                        appendArticle(aside.chunk(), note);
                        const qint64 length = aside.chunk().size() - before;
                        placeOf[size_t(i)] = {end, length};
                        end += length;
                        aside.settle();
                    }
                    aside.flush();
                }
                writePage(out, source.size(), sections, heading, exportedAt,
                          [&](qsizetype index, size_t) {
                              const auto [at, length] = placeOf[size_t(index)];
                              QByteArray& chunk = out.chunk();
                              const qsizetype before = chunk.size();
                              chunk.resize(before + length);
                              if (!articles.seek(at) ||
                                  articles.read(chunk.data() + before, length) != length)
                                  throw PageWriteFailed(articles.errorString().toStdString());
                              out.settle();
                          });
            }
            if (!page.flush()) fail(kHtmlFileName, page.errorString());
            page.close();
            if (page.error() != QFileDevice::NoError) fail(kHtmlFileName, page.errorString());
        } catch (const PageWriteFailed& failure) {
            fail(kHtmlFileName, QString::fromStdString(failure.what()));
        }
        ++result.files;
        if (progress) progress(result.files, total);
        // Every file and name on the disk before the export takes its name, so that a power
        // cut leaves it whole under that name or not at all; then the name itself.
        try {
            platform::syncFiles(staging);
        } catch (const std::runtime_error& failure) {
            fail(finalName, QString::fromStdString(failure.what()));
        }
        if (!parentDir.rename(QFileInfo(staging).fileName(), finalName))
            fail(finalName, QStringLiteral("无法改名"));
    } catch (...) {
        QDir(staging).removeRecursively();
        throw;
    }
    platform::syncFolder(parent);
    result.folder = parentDir.filePath(finalName);
    return result;
}
