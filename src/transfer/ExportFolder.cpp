#include "transfer/ExportFolder.h"

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <vector>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryFile>

#include "platform/FileSystem.h"
#include "transfer/ExportNames.h"
#include "transfer/NoteHeader.h"
#include "transfer/NotesPage.h"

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
        const PageSections sections = pageSections(source);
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
