#include "storage/Compaction.h"

#include <chrono>
#include <memory>

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <sqlite3.h>

#include "platform/Background.h"
#include "platform/FileSystem.h"
#include "storage/Connection.h"
#include "storage/DataError.h"

namespace {

std::function<void(CompactionStep)>& faultHook() {
    static std::function<void(CompactionStep)> hook;
    return hook;
}

void reach(CompactionStep which) {
    if (faultHook()) faultHook()(which);
}

void removeFile(const QString& path) {
    if (QFileInfo::exists(path) && !QFile::remove(path))
        throw DataError(QStringLiteral("Could not remove the old temporary file '%1'").arg(path));
}

QStringList schemaOf(const Connection& connection, const QString& database) {
    Statement names(connection,
                    QStringLiteral("SELECT type || ' ' || name FROM %1.sqlite_master ORDER BY 1")
                        .arg(database));
    QStringList result;
    while (names.step()) result.append(names.columnText(0));
    return result;
}

// Whether the file at `path` begins as an unencrypted database does.
bool inTheClear(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw DataError(QStringLiteral("Could not read the compacted copy '%1'").arg(path));
    static const QByteArray kPlainHeader("SQLite format 3", 16);  // with its closing zero
    return file.read(kPlainHeader.size()) == kPlainHeader;
}

qint64 pragmaValue(const Connection& connection, const QString& pragma) {
    Statement statement(connection, QStringLiteral("PRAGMA main.%1").arg(pragma));
    return statement.step() ? statement.columnInt(0) : 0;
}

// Tells `progress` how large the copy has grown, now and then while the engine works on the
// connection: the copy takes about as many pages as the file holds in use.
class CopyWatch {
public:
    CopyWatch(const Connection& source, const QString& copy, const platform::Progress& progress)
        : m_db(source.handle()), m_copy(copy), m_progress(progress) {
        if (!m_progress) return;
        m_total = (pragmaValue(source, QStringLiteral("page_count")) -
                   pragmaValue(source, QStringLiteral("freelist_count"))) *
                  pragmaValue(source, QStringLiteral("page_size"));
        m_progress(0, m_total);
        sqlite3_progress_handler(m_db, kInstructions, &CopyWatch::tick, this);
    }
    ~CopyWatch() {
        if (m_progress) sqlite3_progress_handler(m_db, 0, nullptr, nullptr);
    }
    CopyWatch(const CopyWatch&) = delete;
    CopyWatch& operator=(const CopyWatch&) = delete;

private:
    static constexpr int kInstructions = 20000;
    static constexpr std::chrono::milliseconds kInterval{50};

    static int tick(void* self) {
        auto* watch = static_cast<CopyWatch*>(self);
        const auto now = std::chrono::steady_clock::now();
        if (now - watch->m_last >= kInterval) {
            watch->m_last = now;
            watch->m_progress(std::min(QFileInfo(watch->m_copy).size(), watch->m_total),
                              watch->m_total);
        }
        return 0;  // go on
    }

    sqlite3* m_db;
    QString m_copy;
    const platform::Progress& m_progress;
    qint64 m_total = 0;
    std::chrono::steady_clock::time_point m_last = std::chrono::steady_clock::now();
};

}  // namespace

void setCompactionFaultHook(std::function<void(CompactionStep)> hook) {
    faultHook() = std::move(hook);
}

void compactDataFile(const QString& path, const QString& temporary, const QByteArray& key,
                     const platform::Progress& progress, const std::function<void()>& then) {
    reach(CompactionStep::RemoveStale);
    removeFile(temporary);
    std::unique_ptr<platform::FileHold> replaced;
    try {
        Connection source;
        source.open(path, key);
        reach(CompactionStep::WriteCopy);
        // Without a key of its own the copy takes the data file's, as the engine has derived it
        // from the password at the first read: the same key, without deriving it a second time.
        source.execute(QStringLiteral("ATTACH DATABASE ?1 AS compacted"), {temporary});
        // The engine tells the cipher only of a database it encrypts: no note may reach the
        // copy otherwise.
        if (!Statement(source, QStringLiteral("PRAGMA compacted.cipher_page_size")).step())
            throw DataError(QStringLiteral("The compacted copy would not be encrypted"));
        {
            CopyWatch watch(source, temporary, progress);
            // One transaction for the whole copy: it is synced once, when it is complete,
            // rather than once for every table and index it holds.
            source.transaction([&] {
                Statement exporter(source, QStringLiteral("SELECT sqlcipher_export('compacted')"));
                exporter.step();
            });
        }
        // The copy reads with the key and holds every table and index before it takes the
        // file's place; the export itself reports any row it could not write.
        reach(CompactionStep::CheckCopy);
        if (schemaOf(source, QStringLiteral("compacted")) !=
            schemaOf(source, QStringLiteral("main")))
            throw DataError(QStringLiteral("The compacted copy is incomplete"));
        source.execute(QStringLiteral("DETACH DATABASE compacted"));
        source.close();
        if (inTheClear(temporary))
            throw DataError(QStringLiteral("The compacted copy is not encrypted"));
        reach(CompactionStep::Replace);
        replaced = std::make_unique<platform::FileHold>(path);
        platform::replaceFile(temporary, path);
        platform::syncFolder(QFileInfo(path).absolutePath());
    } catch (...) {
        QFile::remove(temporary);
        throw;
    }
    if (progress) progress(1, 1);
    const std::jthread release = platform::destroyBeside(std::move(replaced));
    if (then) then();
}
