#include "transfer/ImportReader.h"

#include <algorithm>

#include <QFile>
#include <QFileInfo>

#include "platform/FileSystem.h"
#include "storage/Connection.h"
#include "storage/DateText.h"
#include "storage/Statement.h"
#include "transfer/ImportParser.h"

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
                if (progress) progress(++done, paths.size());
            }
            if (!result.refused.isEmpty()) throw FilesRefused();
        });
    } catch (const FilesRefused&) {
        result.stored = 0;
    }
    return result;
}
