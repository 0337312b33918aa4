#include <QtTest>

#include <thread>

#include <QCryptographicHash>

#include <sqlite3.h>

#include "FaultyStorage.h"
#include "StoredRows.h"
#include "storage/Backup.h"
#include "storage/Connection.h"
#include "storage/DataError.h"
#include "storage/DataFile.h"

namespace {

const QDate kToday(2026, 12, 16);

QByteArray fileHash(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

QStringList filesIn(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

}  // namespace

// The names of the daily backups, which of them go, and the copy itself: held against writers,
// byte for byte the encrypted file, and never a half-made file under its name.
class tst_Backup : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_data;  // a small notebook, keyed with the raw test key
    QString m_backups;

    void makeNotebook() {
        m_data = m_dir.filePath(QStringLiteral("tarvik.dat"));
        m_backups = m_dir.filePath(QStringLiteral("backup"));
        QDir().mkpath(m_backups);
        createDataFile(m_data, rawTestKey(), {});
        Connection connection;
        connection.open(m_data, rawTestKey());
        connection.transaction([&] {
            for (int i = 0; i < 200; ++i)
                connection.execute(
                    QStringLiteral("INSERT INTO 备忘录 (日期, 标题, 分组, 筛选, 内容) "
                                   "VALUES ('2026-01-01T00:00:00', ?1, 1, 0, ?2)"),
                    {QStringLiteral("笔记%1").arg(i), QStringLiteral("正文").repeated(400 + i)});
        });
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
        auto connection = std::make_unique<Connection>();
        connection->open(m_data, rawTestKey());
        const QString copy = m_backups + QStringLiteral("/tarvik-2026-12-16.dat");
        HeldDataFile held(*connection);
        QVERIFY(held.writeTo(copy, rawTestKey()));
        QCOMPARE(filesIn(m_backups), QStringList{"tarvik-2026-12-16.dat"});
        QCOMPARE(fileHash(copy), fileHash(m_data));
        QCOMPARE(readAllTables(copy, rawTestKey()), readAllTables(m_data, rawTestKey()));
        QVERIFY_THROWS_EXCEPTION(DataError, readAllTables(copy, "another key"));
    }

    // While the file is held, readers read and writers wait; the copy holds the notes as they
    // stood when the hold was taken, and the writer commits once the bytes are read.
    void theHoldKeepsWritersWaiting() {
        auto connection = std::make_unique<Connection>();
        connection->open(m_data, rawTestKey());
        const auto before = readAllTables(m_data, rawTestKey());
        auto held = std::make_unique<HeldDataFile>(*connection);

        Connection other;
        other.open(m_data, rawTestKey());
        sqlite3_busy_timeout(other.handle(), 100);
        QCOMPARE(storedRows(other, QStringLiteral("SELECT count(*) FROM 备忘录")).value(0),
                 StoredRow{"200"});
        QVERIFY_THROWS_EXCEPTION(DataError, other.execute(QStringLiteral("DELETE FROM 备忘录")));
        // A writer that waits as the program's posts do commits after the copy.
        std::atomic<bool> committed{false};
        std::thread writer([&] {
            Connection late;
            late.open(m_data, rawTestKey());
            late.execute(QStringLiteral("UPDATE 备忘录 SET 标题='改过' WHERE rowid=1"));
            committed = true;
        });
        QTest::qWait(200);
        QVERIFY(!committed);
        const QString copy = m_backups + QStringLiteral("/tarvik-2026-12-16.dat");
        QVERIFY(held->writeTo(copy, rawTestKey()));
        writer.join();
        QVERIFY(committed);
        QCOMPARE(readAllTables(copy, rawTestKey()), before);
        QCOMPARE(storedRows(*connection, QStringLiteral("SELECT 标题 FROM 备忘录 WHERE rowid=1")),
                 QList<StoredRow>{{"改过"}});
        connection->execute(QStringLiteral("UPDATE 备忘录 SET 标题='笔记0' WHERE rowid=1"));
    }

    // A copy that takes longer than a writer's busy timeout, as on a large notebook: a writer
    // of this program that waits for it commits once the bytes are read, instead of being told
    // that another program holds the file.
    void aWriterWaitsForACopyLongerThanTheBusyTimeout() {
        auto connection = std::make_unique<Connection>();
        connection->open(m_data, rawTestKey());
        const auto before = readAllTables(m_data, rawTestKey());
        auto held = std::make_unique<HeldDataFile>(*connection);
        const QString copy = m_backups + QStringLiteral("/tarvik-2026-12-16.dat");

        std::atomic<bool> copying{false};
        std::atomic<bool> release{false};
        std::thread copier([&] {
            // Waits inside the copy, between two of its reads, until the writer has waited
            // past its timeout.
            setBackupChunkHook([&] {
                copying = true;
                while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            });
            held->writeTo(copy, rawTestKey());
        });
        QTRY_VERIFY(copying);
        QString failure;
        std::atomic<bool> committed{false};
        std::thread writer([&] {
            try {
                Connection late;
                late.open(m_data, rawTestKey());
                late.execute(QStringLiteral("UPDATE 备忘录 SET 标题='改过' WHERE rowid=1"));
                committed = true;
            } catch (const std::exception& error) {
                failure = QString::fromUtf8(error.what());
            }
        });
        QTest::qWait(Connection::kBusyTimeoutMs + 500);
        release = true;
        copier.join();
        writer.join();
        setBackupChunkHook({});
        QCOMPARE(failure, QString());
        QVERIFY(committed);
        QCOMPARE(readAllTables(copy, rawTestKey()), before);
        connection->execute(QStringLiteral("UPDATE 备忘录 SET 标题='笔记0' WHERE rowid=1"));
    }

    // A writer of this program that waited for the copy goes on once the copy is synced, not
    // as soon as its bytes are read: its commit's own sync would wait for the copy's inside the
    // engine, where the window could not paint meanwhile.
    void aWriterOfThisProgramWaitsUntilTheCopyIsSynced() {
        FaultyStorage storage;
        auto connection = std::make_unique<Connection>();
        connection->open(m_data, rawTestKey());
        HeldDataFile held(*connection);
        held.promiseCopy();
        std::atomic<bool> waiting{false};
        std::atomic<bool> copySynced{false};
        std::atomic<bool> wentOnAfterTheSync{false};
        // The copy's sync takes a while, as that of a large file does.
        storage.setBeforeSync([&](const QString& path) {
            if (!path.contains(QStringLiteral("tarvik-2026-12-16.dat"))) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            copySynced = true;
        });
        std::thread writer([&] {
            Connection late;
            late.open(m_data, rawTestKey());
            late.setOwnReaderWaiting([&](const std::function<void()>& wait) {
                waiting = true;
                wait();
                wentOnAfterTheSync = copySynced.load();
            });
            late.execute(QStringLiteral("UPDATE 备忘录 SET 标题='改过' WHERE rowid=1"));
        });
        setBackupChunkHook([&] {
            while (!waiting) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        });
        const bool made =
            held.writeTo(m_backups + QStringLiteral("/tarvik-2026-12-16.dat"), rawTestKey());
        writer.join();
        setBackupChunkHook({});
        storage.setBeforeSync({});
        QVERIFY(made);
        QVERIFY(wentOnAfterTheSync);
        QCOMPARE(storedRows(*connection, QStringLiteral("SELECT 标题 FROM 备忘录 WHERE rowid=1")),
                 QList<StoredRow>{{"改过"}});
        connection->execute(QStringLiteral("UPDATE 备忘录 SET 标题='笔记0' WHERE rowid=1"));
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
        const QByteArray original = fileHash(m_data);
        const auto rows = readAllTables(m_data, rawTestKey());
        const QString copy = m_backups + QStringLiteral("/tarvik-2026-12-16.dat");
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
                HeldDataFile held(*connection);
                made = held.writeTo(copy, rawTestKey());
            } catch (const std::exception& failure) {
                reason = QString::fromUtf8(failure.what());
            }
            storage.disarm();
            const bool faulted = storage.faultsInjected() > 0;
            QVERIFY2(made != faulted, qPrintable(run + QStringLiteral(": ") + reason));
            QVERIFY2(fileHash(m_data) == original, qPrintable(run));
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
