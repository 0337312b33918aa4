/*
 * Turns a list of file paths into rows of one table, inside a single transaction. Each path is
 * opened, read into memory under a size limit and parsed into a note, which is inserted before the
 * next file is opened. A file that cannot be used yields a reason instead of a note, and the first
 * such reason stops further inserts while reading goes on. An exception local to this code then
 * carries the refusal out of the transaction, and the caller gets the list of reasons as a normal
 * result.
 */
#include "transfer/ImportReader.h"

#include <algorithm>

#include <QFileInfo>

#include "platform/FileSystem.h"
#include "storage/Connection.h"
#include "storage/DateText.h"
#include "storage/Statement.h"
#include "transfer/ImportParser.h"

ReadResult readAtMost(const ReadSome& read, qint64 claimed, qint64 maxBytes, QByteArray& bytes) {
    // What counts is what the source yields. One byte more than it claims lets the next read
    // meet the end without growing the buffer.
    bytes.resize(qsizetype(std::clamp<qint64>(claimed, 0, maxBytes) + 1));
    qsizetype filled = 0;
    for (;;) {
        // The buffer is full but the end has not been met. A source claiming 0 bytes starts with
        // room for 1, then gets 64 KiB, then 128 KiB, up to maxBytes + 1. Since `filled` is at
        // most maxBytes here, the buffer grows each time, so `read` is not asked for 0 bytes,
        // whose answer would pass for the end.
        if (filled == bytes.size())
            bytes.resize(
                qsizetype(std::min<qint64>(maxBytes + 1, std::max<qint64>(2 * filled, 64 * 1024))));
        const qint64 got = read(bytes.data() + filled, bytes.size() - filled);
        if (got <= 0) {
            bytes.truncate(got < 0 ? 0 : filled);
            return got < 0 ? ReadResult::Failed : ReadResult::Read;
        }
        filled += qsizetype(got);
        // A source of exactly maxBytes passes: the spare byte lets one more read report the end.
        // Only a source that fills that byte is too large.
        if (filled > maxBytes) {
            bytes.clear();
            return ReadResult::TooLarge;
        }
    }
}

namespace {

// The note in the file at `path`; nothing, with the reason in `refusal`, when it cannot be one.
std::optional<ImportedNote> readNoteFile(const QString& path, QString& refusal) {
    const QString tooLarge = QStringLiteral("文件太大");
    const QString unreadable = QStringLiteral("无法读取: ");
    platform::RegularFile file;
    QString error;
    switch (file.open(path, &error)) {
        case platform::FileOpening::Opened:
            break;
        case platform::FileOpening::NotARegularFile:
            refusal = QStringLiteral("不是普通文件 (是管道、设备或文件夹)");
            return std::nullopt;
        case platform::FileOpening::Failed:
            refusal = unreadable + error;
            return std::nullopt;
    }
    // Spares reading a file that already admits to being too large; readAtMost still catches one
    // that yields more than this size.
    if (file.size() > kMaxImportBytes) {
        refusal = tooLarge;
        return std::nullopt;
    }
    QByteArray bytes;
    const auto read = [&](char* into, qint64 most) { return file.read(into, most, &error); };
    switch (readAtMost(read, file.size(), kMaxImportBytes, bytes)) {
        case ReadResult::Read:
            break;
        case ReadResult::TooLarge:
            refusal = tooLarge;
            return std::nullopt;
        case ReadResult::Failed:
            refusal = unreadable + error;
            return std::nullopt;
    }
    return noteFromFile(bytes, QFileInfo(path).fileName(), file.modified(), &refusal);
}

// Thrown inside the import's transaction to take back what it stored once a file is refused.
struct FilesRefused {};

}  // namespace

ImportResult importNoteFiles(Connection& connection, const QStringList& paths, qint64 groupKey,
                             const platform::Progress& progress) {
    ImportResult result;
    try {
        connection.transaction([&] {
            // The order of the columns here fixes the bind positions 1 to 5 below.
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
                // Refused files count as done too.
                if (progress) progress(++done, paths.size());
            }
            if (!result.refused.isEmpty()) throw FilesRefused();
        });
    } catch (const FilesRefused&) {
        // Counts inserts made before the first refusal: with the second of three files refused it
        // stands at 1, though that row was taken back.
        result.stored = 0;
    }
    return result;
}
