#include <QtTest>

#include <thread>

#include <QProcess>

#include <sqlite3.h>

#include "FaultyStorage.h"
#include "StoredRows.h"
#include "storage/BackupNames.h"
#include "storage/BackupRotation.h"
#include "storage/DataFileCopy.h"
#include "storage/Connection.h"
#include "storage/Compaction.h"
#include "storage/DataError.h"
#include "storage/DataFile.h"

namespace {

const QDate kToday(2026, 12, 16);

QByteArray readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

// Holds a copy at its third piece until released; a copy that is never released goes on by
// itself after a while, so that a writer who waited for it shows as a failure, not a hang.
class HeldCopy {
public:
    // Makes `copy` on a thread of its own, held once it has copied two pieces.
    explicit HeldCopy(DataFileCopy& copy) {
        setBackupChunkHook([this](qint64 offset) {
            if (offset != 2 * 64 * 1024) return;
            m_held = true;
            QDeadlineTimer patience(20000);
            while (!m_release && !patience.hasExpired())
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            m_held = false;
        });
        m_copier = std::jthread([this, &copy] {
            try {
                m_made = copy.finish(rawTestKey());
            } catch (const std::exception& error) {
                m_failure = QString::fromUtf8(error.what());
            }
        });
    }
    ~HeldCopy() {
        finish();
        setBackupChunkHook({});
    }
    bool isHeld() const { return m_held; }
    // Lets the copy go on, and waits for it to end.
    void finish() {
        m_release = true;
        if (m_copier.joinable()) m_copier.join();
    }
    bool made() const { return m_made; }
    const QString& failure() const { return m_failure; }

private:
    std::atomic<bool> m_held{false};
    std::atomic<bool> m_release{false};
    std::atomic<bool> m_made{false};
    QString m_failure;
    std::jthread m_copier;
};

QStringList filesIn(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

}  // namespace

// The names of the daily backups, which of them go, and the copy itself: byte for byte the
// encrypted file as it stood when the copy began, while this program writes it without waiting
// and another program's writes are seen; and never a half-made file under its name.
class tst_Backup : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_master;  // a small notebook, keyed with the raw test key
    QString m_data;    // a copy of it for each test that copies one
    QString m_backups;

    QString backup() const { return m_backups + QStringLiteral("/tarvik-2026-12-16.dat"); }

    void makeNotebook() {
        m_master = m_dir.filePath(QStringLiteral("master.dat"));
        m_data = m_dir.filePath(QStringLiteral("tarvik.dat"));
        m_backups = m_dir.filePath(QStringLiteral("backup"));
        QDir().mkpath(m_backups);
        createDataFile(m_master, rawTestKey(), {});
        Connection connection;
        connection.open(m_master, rawTestKey());
        connection.transaction([&] {
            for (int i = 0; i < 200; ++i)
                connection.execute(
                    QStringLiteral("INSERT INTO 备忘录 (日期, 标题, 分组, 筛选, 内容) "
                                   "VALUES ('2026-01-01T00:00:00', ?1, 1, 0, ?2)"),
                    {QStringLiteral("笔记%1").arg(i), QStringLiteral("正文").repeated(400 + i)});
        });
    }

    void freshNotebook() {
        QFile::remove(m_data);
        QFile::remove(m_data + QStringLiteral("-journal"));
        QVERIFY(QFile::copy(m_master, m_data));
    }

private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        makeNotebook();
    }
    void cleanup() {
        for (const QString& name : filesIn(m_backups)) QFile::remove(m_backups + '/' + name);
    }

    void names_data() {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("name");
        QTest::newRow("ours") << "/home/u/Tarvik/tarvik.bin"
                              << "/home/u/Tarvik/backup"
                              << "tarvik-2026-12-16.dat";
        QTest::newRow("another extension") << "/opt/memo.EXE"
                                           << "/opt/backup"
                                           << "memo-2026-12-16.dat";
        QTest::newRow("blanks and Chinese") << "/home/u/我的 笔记/备忘 录.bin"
                                            << "/home/u/我的 笔记/backup"
                                            << "备忘 录-2026-12-16.dat";
        QTest::newRow("no extension: last three dropped, as for the data file")
            << "/opt/tarvik"
            << "/opt/backup"
            << "tar-2026-12-16.dat";
    }
    void names() {
        QFETCH(QString, program);
        QFETCH(QString, folder);
        QFETCH(QString, name);
        QCOMPARE(backupFolder(program), folder);
        QCOMPARE(backupFileName(program, kToday), name);
    }

    void whichGo_data() {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<int>("keep");
        QTest::addColumn<QStringList>("removed");
        const QStringList week{"tarvik-2026-12-16.dat", "tarvik-2026-12-10.dat",
                               "tarvik-2026-12-15.dat", "tarvik-2025-12-31.dat",
                               "tarvik-2026-01-02.dat", "tarvik-2026-12-14.dat"};
        QTest::newRow("the newest kept, by the day in the name")
            << "/a/tarvik.bin" << week << 3
            << QStringList{"tarvik-2025-12-31.dat", "tarvik-2026-01-02.dat",
                           "tarvik-2026-12-10.dat"};
        QTest::newRow("one kept: today's") << "/a/tarvik.bin" << week << 1 << week.mid(1);
        QTest::newRow("fewer than kept: none go") << "/a/tarvik.bin" << week << 6 << QStringList{};
        QTest::newRow("days after today neither go nor count")
            << "/a/tarvik.bin" << QStringList{"tarvik-2036-03-01.dat", "tarvik-2036-03-02.dat",
                                              "tarvik-2027-01-01.dat", "tarvik-2026-12-17.dat",
                                              "tarvik-2026-12-16.dat", "tarvik-2026-12-15.dat",
                                              "tarvik-2026-12-01.dat", "tarvik-2026-11-30.dat"}
            << 3 << QStringList{"tarvik-2026-11-30.dat"};
        QTest::newRow("only days after today: today's is kept with them")
            << "/a/tarvik.bin" << QStringList{"tarvik-2036-03-01.dat", "tarvik-2026-12-16.dat"} << 1
            << QStringList{};
        QTest::newRow("an unfinished copy dated after today stays")
            << "/a/tarvik.bin"
            << QStringList{"tarvik-2036-03-01.dat-new12", "tarvik-2026-12-16.dat"} << 10
            << QStringList{};
        QTest::newRow("files the program did not name stay")
            << "/a/tarvik.bin"
            << QStringList{"tarvik-2026-12-16.dat",       "notes.txt",
                           "tarvik-2026-1-01.dat",        "tarvik-2026-13-01.dat",
                           "tarvik-2026-02-30.dat",       "tarvik-2026-12-01.dat.bak",
                           "tarvik-2026-12-01.DAT",       "Tarvik-2026-12-01.dat",
                           "xtarvik-2026-12-01.dat",      "other-2026-12-01.dat",
                           "tarvik-2026-12-01.dat-new",   "tarvik-2026-12-01.dat-newx1",
                           "tarvik-2026-12-01.dat-new1 ", "tarvik-２０２６-12-01.dat",
                           "tarvik-2026-12-01.dat\n",     "tarvik-2026-12-02.dat"}
            << 1 << QStringList{"tarvik-2026-12-02.dat"};
        QTest::newRow("copies that an earlier day left unfinished go, today's stay")
            << "/a/tarvik.bin"
            << QStringList{"tarvik-2026-12-16.dat", "tarvik-2026-12-15.dat-new4242",
                           "tarvik-2026-12-16.dat-new99"}
            << 10 << QStringList{"tarvik-2026-12-15.dat-new4242"};
        QTest::newRow("a program name that reads as a pattern is taken literally")
            << "/a/a+b (1).bin"
            << QStringList{"a+b (1)-2026-12-16.dat", "a+b (1)-2026-12-01.dat",
                           "aab (1)-2026-12-01.dat", "a+b 1-2026-12-01.dat"}
            << 1 << QStringList{"a+b (1)-2026-12-01.dat"};
    }
    void whichGo() {
        QFETCH(QString, program);
        QFETCH(QStringList, names);
        QFETCH(int, keep);
        QFETCH(QStringList, removed);
        removed.sort();
        QCOMPARE(backupsToRemove(program, names, kToday, keep), removed);
    }

    // After a wrong clock left backups dated years ahead, each day's start still keeps the
    // real history: the newest `keep` real days, whatever stands after them.
    void aWrongClockDoesNotEatTheHistory() {
        const int keep = 4;
        QStringList folder{"tarvik-2036-01-01.dat", "tarvik-2036-01-02.dat",
                           "tarvik-2036-01-03.dat", "tarvik-2036-01-04.dat"};
        for (int day = 0; day < 12; ++day) {
            const QDate today = kToday.addDays(day);
            folder << backupFileName("/a/tarvik.bin", today);
            for (const QString& gone : backupsToRemove("/a/tarvik.bin", folder, today, keep))
                folder.removeOne(gone);
        }
        QStringList expected{"tarvik-2036-01-01.dat", "tarvik-2036-01-02.dat",
                             "tarvik-2036-01-03.dat", "tarvik-2036-01-04.dat"};
        for (int day = 8; day < 12; ++day)
            expected << backupFileName("/a/tarvik.bin", kToday.addDays(day));
        folder.sort();
        expected.sort();
        QCOMPARE(folder, expected);
    }

    // The copy is the encrypted file itself: the plain tool cannot read it, the key can.
    void theCopyIsTheEncryptedFile() {
        freshNotebook();
        auto connection = std::make_unique<Connection>();
        connection->open(m_data, rawTestKey());
        DataFileCopy copy(*connection, backup());
        QVERIFY(copy.finish(rawTestKey()));
        QCOMPARE(filesIn(m_backups), QStringList{"tarvik-2026-12-16.dat"});
        QCOMPARE(readFile(backup()), readFile(m_data));
        QCOMPARE(readAllTables(backup(), rawTestKey()), readAllTables(m_data, rawTestKey()));
        QVERIFY_THROWS_EXCEPTION(DataError, readAllTables(backup(), "another key"));
    }

    // This program's writes while the copy is held part-way, as a save made at once after the
    // day's first start: each is stored at once, without waiting for the copy, and the copy is
    // the file as it stood when the copy began, byte for byte.
    void writesDuringTheCopyGoOnAndTheCopyIsTheFileAsItWas_data() {
        QTest::addColumn<QString>("writes");
        QTest::newRow("a save") << "a save";
        QTest::newRow("many saves into pieces not yet copied") << "many saves";
        QTest::newRow("every note changed at once") << "every note";
        QTest::newRow("notes that make the file grow") << "grow";
        QTest::newRow("the file made smaller (cut short at its end)") << "shrink";
    }
    void writesDuringTheCopyGoOnAndTheCopyIsTheFileAsItWas() {
        QFETCH(QString, writes);
        freshNotebook();
        auto connection = std::make_unique<Connection>();
        connection->open(m_data, rawTestKey());
        // Free pages at the file's end, which only the cut at its end touches.
        if (writes == "shrink")
            connection->execute(QStringLiteral("DELETE FROM 备忘录 WHERE rowid > 20"));
        const QByteArray before = readFile(m_data);
        const auto rowsBefore = readAllTables(m_data, rawTestKey());
        auto copy = std::make_unique<DataFileCopy>(*connection, backup());

        HeldCopy held(*copy);
        QTRY_VERIFY(held.isHeld());
        const auto size = [&] { return QFileInfo(m_data).size(); };
        const qint64 sizeBefore = size();
        const auto save = [&](qint64 rowid, const QString& body) {
            connection->execute(QStringLiteral("UPDATE 备忘录 SET 内容=?1 WHERE rowid=?2"),
                                {body, rowid});
        };
        if (writes == "a save") {
            save(150, QStringLiteral("备份时改的"));
        } else if (writes == "many saves") {
            for (qint64 rowid = 200; rowid > 0; rowid -= 7)
                save(rowid, QStringLiteral("改过%1").arg(rowid).repeated(50));
        } else if (writes == "every note") {
            connection->execute(QStringLiteral("UPDATE 备忘录 SET 内容 = 内容 || '。'"));
        } else if (writes == "grow") {
            connection->transaction([&] {
                for (int i = 0; i < 60; ++i)
                    connection->execute(
                        QStringLiteral("INSERT INTO 备忘录 (日期, 标题, 分组, 筛选, 内容) "
                                       "VALUES ('2026-01-02T00:00:00', '新的', 1, 0, ?1)"),
                        {QStringLiteral("长").repeated(8000 + i)});
            });
            QVERIFY(size() > sizeBefore);
        } else {
            connection->execute(QStringLiteral("VACUUM"));
            QVERIFY(size() < sizeBefore / 2);
        }
        // Stored while the copy was still held: no write waited for it.
        QVERIFY(held.isHeld());
        const auto rowsAfter = readAllTables(m_data, rawTestKey());
        QVERIFY(writes == "shrink" || rowsAfter != rowsBefore);
        held.finish();
        QCOMPARE(held.failure(), QString());
        QVERIFY(held.made());
        QCOMPARE(filesIn(m_backups), QStringList{"tarvik-2026-12-16.dat"});
        QVERIFY(readFile(backup()) == before);
        QCOMPARE(readAllTables(backup(), rawTestKey()), rowsBefore);
        QCOMPARE(integrityCheck(*connection), QStringLiteral("ok"));
        QCOMPARE(readAllTables(m_data, rawTestKey()), rowsAfter);
    }

    // Compaction puts a new file under the data file's name while the copy is held part-way:
    // the copy goes on with the file it began with, and what is written to the new one since
    // does not reach it.
    void theFileReplacedByCompactionDuringTheCopy() {
        freshNotebook();
        const QByteArray before = readFile(m_data);
        std::unique_ptr<DataFileCopy> copy;
        {
            Connection connection;
            connection.open(m_data, rawTestKey());
            copy = std::make_unique<DataFileCopy>(connection, backup());
        }
        HeldCopy held(*copy);
        QTRY_VERIFY(held.isHeld());
        compactDataFile(m_data, m_dir.filePath(QStringLiteral("tarvik.da_")), rawTestKey());
        {
            Connection connection;
            connection.open(m_data, rawTestKey());
            connection.execute(
                QStringLiteral("UPDATE 备忘录 SET 内容='压缩后改的' WHERE rowid<100"));
        }
        QVERIFY(readFile(m_data) != before);
        QVERIFY(held.isHeld());
        held.finish();
        QCOMPARE(held.failure(), QString());
        QVERIFY(held.made());
        QVERIFY(readFile(backup()) == before);
    }

    // Another program commits while the copy is under way (the other copy of this program
    // posts a note): its writes do not pass through this program, so the copy might hold the
    // file partly before that commit and partly after. No such copy takes the backup's name:
    // it is made again from the file as it stands then, or, when another commit comes during
    // that copy too, it fails, and nothing is left behind.
    void anotherProgramsCommitDuringTheCopy_data() {
        QTest::addColumn<int>("copiesWithACommit");
        QTest::newRow("during the first copy: made again") << 1;
        QTest::newRow("during the copy made again too: none made") << 2;
    }
    void anotherProgramsCommitDuringTheCopy() {
        QFETCH(int, copiesWithACommit);
        freshNotebook();
        auto connection = std::make_unique<Connection>();
        connection->open(m_data, rawTestKey());
        DataFileCopy copy(*connection, backup());
        connection.reset();
        int piece = 0;
        int commits = 0;
        QString failure;
        setBackupChunkHook([&](qint64 offset) {
            piece = offset == 0 ? 0 : piece + 1;
            if (piece != 2 || commits == copiesWithACommit) return;
            ++commits;
            QProcess other;
            other.start(QStringLiteral(TARVIK_CRASH_WRITER),
                        {m_dir.path(), QStringLiteral("notes"), QString::number(commits),
                         QStringLiteral("1")});
            if (!other.waitForFinished(120000) || other.exitCode() != 0)
                failure = QString::fromUtf8(other.readAllStandardError());
        });
        const auto noHook = qScopeGuard([] { setBackupChunkHook({}); });
        bool made = false;
        QString reason;
        try {
            made = copy.finish(rawTestKey());
        } catch (const DataError& error) {
            reason = error.message();
        }
        QCOMPARE(failure, QString());
        QCOMPARE(commits, copiesWithACommit);
        if (copiesWithACommit == 2) {
            QVERIFY(!made);
            QVERIFY2(reason.contains(QStringLiteral("Another program")), qPrintable(reason));
            QCOMPARE(filesIn(m_backups), QStringList());
            return;
        }
        QVERIFY2(made, qPrintable(reason));
        QCOMPARE(filesIn(m_backups), QStringList{"tarvik-2026-12-16.dat"});
        // The file as it stood when the copy began again, after the other program's commit.
        QVERIFY(readFile(backup()) == readFile(m_data));
        QCOMPARE(integrityCheck(backup(), rawTestKey()), QStringLiteral("ok"));
        QCOMPARE(readAllTables(backup(), rawTestKey())[QStringLiteral("备忘录")].size(), 201);
    }

    // Another program ends in the middle of a save while the copy is held part-way, having
    // written part of it into the file (pieces not yet copied, but not the first page), and this
    // program puts the file back from the journal left beside it. The pieces the copy takes
    // meanwhile held part of that save: no such copy takes the backup's name.
    void aSaveCutShortAndPutRightDuringTheCopy() {
        freshNotebook();
        const QByteArray before = readFile(m_data);
        // The file and its journal as another program leaves them in the middle of a save
        // larger than its page cache, which writes pages into the file before it commits.
        const QString other = m_dir.filePath(QStringLiteral("other.dat"));
        QFile::remove(other);
        QVERIFY(QFile::copy(m_data, other));
        QByteArray cutShort, journal;
        {
            Connection connection;
            connection.open(other, rawTestKey());
            connection.execute(QStringLiteral("PRAGMA cache_size=10"));
            connection.execute(QStringLiteral("BEGIN"));
            connection.execute(QStringLiteral("UPDATE 备忘录 SET 内容 = 内容 || '改'"));
            cutShort = readFile(other);
            journal = readFile(other + QStringLiteral("-journal"));
            connection.execute(QStringLiteral("ROLLBACK"));
        }
        QVERIFY(!journal.isEmpty());
        QCOMPARE(cutShort.left(1024), before.left(1024));  // the first page not yet written
        QVERIFY(cutShort.mid(3 * 64 * 1024) != before.mid(3 * 64 * 1024));

        std::unique_ptr<DataFileCopy> copy;
        {
            Connection connection;
            connection.open(m_data, rawTestKey());
            copy = std::make_unique<DataFileCopy>(connection, backup());
        }
        HeldCopy held(*copy);
        QTRY_VERIFY(held.isHeld());
        {
            QFile file(m_data);
            QVERIFY(file.open(QIODevice::ReadWrite));  // in place, as the other program writes
            QCOMPARE(file.write(cutShort), cutShort.size());
            QFile left(m_data + QStringLiteral("-journal"));
            QVERIFY(left.open(QIODevice::WriteOnly));
            QCOMPARE(left.write(journal), journal.size());
        }
        const auto putRight = readAllTables(m_data, rawTestKey());  // this program puts it right
        QVERIFY(!QFileInfo::exists(m_data + QStringLiteral("-journal")));
        QCOMPARE(putRight, readAllTables(m_master, rawTestKey()));
        QVERIFY(held.isHeld());
        held.finish();
        QCOMPARE(held.failure(), QString());
        QVERIFY(held.made());
        QCOMPARE(integrityCheck(backup(), rawTestKey()), QStringLiteral("ok"));
        QCOMPARE(readAllTables(backup(), rawTestKey()), putRight);
        QVERIFY(readFile(backup()) == readFile(m_data));  // the copy begun again
    }

    // A disk that fails the copy's writes, those made for this program's writer too (who
    // changes pieces not yet copied), each in turn: the writer's saves are stored all the
    // same, and either the backup is made whole or nothing of it is left behind.
    void aFailingDiskWhileThisProgramWritesLeavesNoHalfCopy() {
        bool failedForTheWriter = false;  // in some run, a copy made for the save failed
        for (int n = 1;; ++n) {
            freshNotebook();
            const QByteArray before = readFile(m_data);
            FaultyStorage storage;
            storage.onlyOn(m_backups);
            storage.failAt(FaultyStorage::Write | FaultyStorage::Sync | FaultyStorage::Open, n,
                           SQLITE_IOERR, false, true);
            const QString run = QStringLiteral("operation %1").arg(n);
            auto connection = std::make_unique<Connection>();
            connection->open(m_data, rawTestKey());
            bool made = false;
            bool saved = false;
            QString reason, saveFailure;
            const auto save = [&] {
                saved = true;
                const int faultsBefore = storage.faultsInjected();
                try {
                    connection->execute(QStringLiteral("UPDATE 备忘录 SET 内容 = 内容 || '。'"));
                } catch (const DataError& error) {
                    saveFailure = error.message();
                }
                if (storage.faultsInjected() > faultsBefore) failedForTheWriter = true;
            };
            setBackupChunkHook([&](qint64 offset) {
                if (offset == 2 * 64 * 1024) save();
            });
            try {
                DataFileCopy copy(*connection, backup());
                made = copy.finish(rawTestKey());
            } catch (const std::exception& failure) {
                reason = QString::fromUtf8(failure.what());
            }
            setBackupChunkHook({});
            if (!saved) save();  // the copy failed before it came that far
            storage.disarm();
            const bool faulted = storage.faultsInjected() > 0;
            QVERIFY2(saveFailure.isEmpty(), qPrintable(run + ": " + saveFailure));
            QVERIFY2(made != faulted, qPrintable(run + ": " + reason));
            QCOMPARE(integrityCheck(*connection), QStringLiteral("ok"));
            QCOMPARE(storedRows(*connection, QStringLiteral("SELECT count(*) FROM 备忘录 WHERE "
                                                            "内容 NOT LIKE '%。'")),
                     QList<StoredRow>{{"0"}});
            if (!made) {
                QVERIFY2(filesIn(m_backups).isEmpty(),
                         qPrintable(run + ": " + filesIn(m_backups).join(", ")));
                continue;
            }
            QVERIFY(readFile(backup()) == before);
            QVERIFY2(n > 3, "too few runs failed");
            break;
        }
        QVERIFY(failedForTheWriter);
    }

    // A disk that fails any one operation of the copy: either the backup is made whole, or
    // no file stands under its name nor a temporary one beside it; the data file is never
    // touched. Every operation is failed in turn, until a run injects no fault.
    void aFailingDiskLeavesNoHalfCopy_data() {
        QTest::addColumn<unsigned>("operations");
        QTest::addColumn<int>("error");
        QTest::newRow("read") << unsigned(FaultyStorage::Read) << SQLITE_IOERR;
        QTest::newRow("write") << unsigned(FaultyStorage::Write) << SQLITE_IOERR;
        QTest::newRow("disk full") << unsigned(FaultyStorage::Write) << SQLITE_FULL;
        QTest::newRow("sync") << unsigned(FaultyStorage::Sync) << SQLITE_IOERR;
        QTest::newRow("open, size, lookup")
            << unsigned(FaultyStorage::Open | FaultyStorage::FileSize | FaultyStorage::Access)
            << SQLITE_IOERR;
    }
    void aFailingDiskLeavesNoHalfCopy() {
        QFETCH(unsigned, operations);
        QFETCH(int, error);
        freshNotebook();
        const QByteArray original = readFile(m_data);
        const auto rows = readAllTables(m_data, rawTestKey());
        const QString copy = backup();
        FaultyStorage storage;
        auto connection = std::make_unique<Connection>();
        connection->open(m_data, rawTestKey());
        for (int n = 1;; ++n) {
            const QString run = FaultyStorage::describe(operations, error) +
                                QStringLiteral(" at operation %1").arg(n);
            storage.failAt(operations, n, error);
            bool made = false;
            QString reason;
            try {
                DataFileCopy held(*connection, copy);
                made = held.finish(rawTestKey());
            } catch (const std::exception& failure) {
                reason = QString::fromUtf8(failure.what());
            }
            storage.disarm();
            const bool faulted = storage.faultsInjected() > 0;
            QVERIFY2(made != faulted, qPrintable(run + QStringLiteral(": ") + reason));
            QVERIFY2(readFile(m_data) == original, qPrintable(run));
            if (!made) {
                QVERIFY2(filesIn(m_backups).isEmpty(),
                         qPrintable(run + ": " + filesIn(m_backups).join(", ")));
                QVERIFY2(!reason.isEmpty(), qPrintable(run));
                continue;
            }
            QCOMPARE(filesIn(m_backups), QStringList{"tarvik-2026-12-16.dat"});
            QCOMPARE(readAllTables(copy, rawTestKey()), rows);
            QVERIFY2(n > 1, "no run failed");
            break;
        }
        QCOMPARE(integrityCheck(*connection), QStringLiteral("ok"));
    }
};

QTEST_GUILESS_MAIN(tst_Backup)
#include "tst_Backup.moc"
