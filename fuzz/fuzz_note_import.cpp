// Files of any bytes handed to import, as a text file and as Markdown: reading them never
// fails, and what is read, written out again by export, reads back exactly the same (title,
// date, group, body). The export's file name for it is one every common file system takes,
// and its HTML page holds it as text.

#include <cstdint>

#include <QSet>

#include "FuzzCheck.h"
#include "memo/NoteExport.h"
#include "memo/NoteImport.h"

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
    const QString group = parsed.groupGiven ? parsed.group : QString();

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    checkNote(bytes, QStringLiteral("note.txt"));
    checkNote(bytes, QStringLiteral("note.md"));
    return 0;
}
