// Files of any bytes handed to import, as a text file and as Markdown: reading them never
// fails, and what is read, written out again by export, reads back exactly the same (title,
// date, group, body). The export's file name for it is one every common file system takes,
// and its HTML page holds it as text. A title that a first line gives is never longer than
// the longest a title may be. The input's first line is also tried as the date of a header:
// the note then has that date exactly, or no date when the value is empty, or the file is
// refused, naming the date's line; never a date from elsewhere.

#include <cstdint>

#include <QRegularExpression>
#include <QSet>
#include <QTextBoundaryFinder>

#include "FuzzCheck.h"
#include "transfer/ExportNames.h"
#include "transfer/ImportParser.h"
#include "transfer/NoteHeader.h"
#include "transfer/NotesPage.h"

namespace {

void checkFileName(const QString& stem) {
    const QByteArray bytes = stem.toUtf8();
    FUZZ_CHECK(!stem.isEmpty(), "an empty file name");
    FUZZ_CHECK(bytes.size() <= kMaxNameBytes, "a file name of %d bytes", int(bytes.size()));
    FUZZ_CHECK(!stem.startsWith(QLatin1Char('.')), "a hidden file name");
    FUZZ_CHECK(!stem.endsWith(QLatin1Char('.')) && !stem.endsWith(QLatin1Char(' ')),
               "a file name ending in a dot or blank");
    for (const QChar c : stem) {
        FUZZ_CHECK(c.unicode() >= 0x20 && !QStringView(u"<>:\"/\\|?*").contains(c),
                   "a character no file system takes: U+%04X", unsigned(c.unicode()));
        FUZZ_CHECK(!c.isSurrogate() || stem.isValidUtf16(), "half a surrogate pair");
    }
    static const QSet<QString> devices{"CON", "PRN", "AUX", "NUL", "COM1", "LPT1"};
    FUZZ_CHECK(!devices.contains(stem.section(QLatin1Char('.'), 0, 0).trimmed().toUpper()),
               "a device name");
}

void checkNote(const QByteArray& bytes, const QString& fileName) {
    const QDateTime modified(QDate(2024, 1, 2), QTime(3, 4, 5));
    const auto note = noteFromFile(bytes, fileName, modified);
    if (!note) return;
    const auto decoded = decodeNoteText(bytes);
    FUZZ_CHECK(decoded.has_value(), "a note from bytes that do not decode");
    const ParsedNote parsed = parseNoteText(decoded->text, fileName.endsWith(".md"));
    FUZZ_CHECK(parsed.badDateLine == 0, "a note from a header whose date does not read");
    const QString group = parsed.groupGiven ? parsed.group : QString();
    if (!parsed.hasHeader) {
        QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, note->title);
        int count = 0;
        while (characters.toNextBoundary() > 0) ++count;
        FUZZ_CHECK(count <= kMaxTitleLength, "a title of %d characters from a first line", count);
    }

    // Export writes it; import reads the same note back.
    const ExportNote out{note->title, note->date, note->body, 0};
    const QByteArray file = noteMarkdown(out, group);
    const auto again = noteFromFile(file, QStringLiteral("again.md"), QDateTime());
    FUZZ_CHECK(again.has_value(), "our own export does not read back");
    FUZZ_CHECK(again->title == note->title, "the title changed");
    FUZZ_CHECK(again->date == note->date, "the date changed");
    FUZZ_CHECK(again->body == note->body, "the body changed");
    const ParsedNote header = parseNoteText(QString::fromUtf8(file), true);
    FUZZ_CHECK(header.hasHeader && header.groupGiven, "the header was not read");
    FUZZ_CHECK(header.group == group && header.group.isNull() == group.isNull(),
               "the group changed");

    checkFileName(noteFileStem(out));
    checkFileName(safeFileName(group, kMaxNameBytes, QStringLiteral("未命名分组")));

    ExportSet set;
    set.groups = {group};
    set.notes = {out};
    const QString html = QString::fromUtf8(notesHtml(set, note->title, modified));
    FUZZ_CHECK(html.count(QStringLiteral("<article")) == 1, "the page lost or gained a note");
    FUZZ_CHECK(!html.contains(QStringLiteral("<script")), "markup from the note");
}

// `value` as the date of a header of ours (see above).
void checkHeaderDate(const QByteArray& value) {
    const QByteArray file = "---\ntitle: \"T\"\ndate: " + value + "\ngroup: \"G\"\n---\n\nbody";
    const QDateTime modified(QDate(2024, 1, 2), QTime(3, 4, 5));
    QString refusal;
    const auto note = noteFromFile(file, QStringLiteral("note.md"), modified, &refusal);
    const auto decoded = decodeNoteText(file);
    if (!decoded) {
        FUZZ_CHECK(!note, "a note from bytes that do not decode");
        return;
    }
    const QString written = decoded->text.section(QLatin1Char('\n'), 2, 2).mid(5).trimmed();
    if (note) {
        FUZZ_CHECK(refusal.isEmpty(), "a note and a refusal");
        FUZZ_CHECK(note->title == QStringLiteral("T") && note->body == "body",
                   "the date's value spilt into the title or body");
        const auto read = readHeaderValue(written);
        FUZZ_CHECK(read.has_value(), "a date read from a value that does not read");
        FUZZ_CHECK(note->date.isValid() || read->isEmpty(), "no date from a header that gives one");
        FUZZ_CHECK(note->date != modified.date().startOfDay() || read->contains("2024"),
                   "the file's date in place of the header's");
        checkNote(file, QStringLiteral("note.md"));
    } else {
        FUZZ_CHECK(refusal.startsWith(QStringLiteral("第 3 行的日期 “")),
                   "a refusal that names no line: %s", qPrintable(refusal));
    }
    // The form export writes is read exactly, and an impossible day in it is refused.
    static const QRegularExpression day(QStringLiteral("^[0-9]{4}-[0-9]{2}-[0-9]{2}$"));
    if (day.match(written).hasMatch()) {
        const QDate date = QDate::fromString(written, QStringLiteral("yyyy-MM-dd"));
        FUZZ_CHECK(note.has_value() == date.isValid(), "the day %s read wrongly",
                   qPrintable(written));
        if (note) FUZZ_CHECK(note->date == date.startOfDay(), "another day than written");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    checkNote(bytes, QStringLiteral("note.txt"));
    checkNote(bytes, QStringLiteral("note.md"));
    const qsizetype lineEnd = bytes.indexOf('\n');
    checkHeaderDate(lineEnd < 0 ? bytes : bytes.left(lineEnd));
    return 0;
}
