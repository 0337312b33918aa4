#include <QtTest>

#include <QPushButton>

#include <atomic>
#include <chrono>
#include <thread>

#include <QProcess>

#include <sqlite3.h>

#include "DataFixture.h"
#include "FaultyStorage.h"
#include "StoredRows.h"
#include "TestDesktop.h"
#include "TestFiles.h"
#include "UserActions.h"
#include "app/FirstRun.h"
#include "bound/BoundMemo.h"
#include "desktop/HeldInput.h"
#include "desktop/LongWork.h"
#include "desktop/ProgressDisplay.h"
#include "storage/BackupNames.h"
#include "storage/DailyBackup.h"
#include "storage/DataFile.h"
#include "storage/DataFileCopy.h"

namespace {

QStringList filesIn(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

}  // namespace

// The day's backup as the program makes it when it starts: once a day, keyed, holding the
// notes as they were before the day's first change, the newest kept, and a failing disk
// reported once without harm.
class tst_DailyBackup : public QObject {
    Q_OBJECT

    std::unique_ptr<TestDesktop> m_desktop;
    std::unique_ptr<DataFixture> m_file;

    MemoSetup setup(int keep) const {
        MemoSetup s = m_file->setup();
        s.backupCount = keep;
        return s;
    }
    QString folder() const { return backupFolder(m_file->executablePath()); }
    QString backupOf(const QDate& day) const {
        return folder() + QLatin1Char('/') + backupFileName(m_file->executablePath(), day);
    }
    // Opens the notebook as the program does and waits for the day's backup to finish.
    void startAndBackUp(int keep) {
        TForm_bwl window(setup(keep));
        QVERIFY(window.isConnected());
        QVERIFY(window.dailyBackup());
        QTRY_VERIFY_WITH_TIMEOUT(window.dailyBackup()->isFinished(), 30000);
    }

private slots:
    void init() {
        m_desktop = std::make_unique<TestDesktop>();
        m_file = std::make_unique<DataFixture>();
        m_file->addNote(QStringLiteral("第一条"), QStringLiteral("昨天写的"), 1);
    }
    void cleanup() {
        m_file.reset();
        m_desktop.reset();
    }

    void aBackupADay() {
        {
            TForm_bwl window(setup(0));  // the count 0 turns backups off
            QVERIFY(!window.dailyBackup());
        }
        QVERIFY(!QFileInfo::exists(folder()));

        const QDate today = QDate::currentDate();
        startAndBackUp(10);
        QCOMPARE(m_desktop->errors, QStringList());
        QCOMPARE(filesIn(folder()), QStringList{backupFileName(m_file->executablePath(), today)});
        const auto first = readAllTables(m_file->dataPath(), DataFixture::key());
        QCOMPARE(readAllTables(backupOf(today), DataFixture::key()), first);

        // The second start of the day makes none, nor does compaction's reopening, even with
        // the day's backup gone.
        m_file->addNote(QStringLiteral("第二条"), QString(), 1);
        TForm_bwl window(setup(10));
        QVERIFY(!window.dailyBackup());
        QCOMPARE(readAllTables(backupOf(today), DataFixture::key()), first);
        QVERIFY(QFile::remove(backupOf(today)));
        window.Button_ys->click();
        QVERIFY(window.isConnected());
        QVERIFY(!window.dailyBackup());
        QCOMPARE(m_desktop->errors, QStringList());
    }

    // The plain tool reads no backup; the program's key does. The tool does read a plain
    // export of it, so the check can tell.
    void theBackupIsKeyed_data() {
        QTest::addColumn<bool>("plainExport");
        QTest::newRow("the day's backup") << false;
        QTest::newRow("a plain export of it") << true;
    }
    void theBackupIsKeyed() {
        QFETCH(bool, plainExport);
        const QString sqlite3 = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
        if (sqlite3.isEmpty())
            QSKIP("the sqlite3 tool is not installed (scripts/setup.sh --tests)");
        startAndBackUp(10);
        QString read = backupOf(QDate::currentDate());
        if (!QFileInfo::exists(read))
            read = backupOf(QDate::currentDate().addDays(-1));  // midnight
        QCOMPARE(readAllTables(read, DataFixture::key()),
                 readAllTables(m_file->dataPath(), DataFixture::key()));
        if (plainExport) {
            Connection connection;
            connection.open(read, DataFixture::key());
            const QString plain = m_file->folder() + QStringLiteral("/plain.db");
            connection.execute(QStringLiteral("ATTACH DATABASE ?1 AS plain KEY ''"), {plain});
            Statement exporter(connection, QStringLiteral("SELECT sqlcipher_export('plain')"));
            exporter.step();
            read = plain;
        }
        QProcess tool;
        tool.start(sqlite3, {read, QStringLiteral("SELECT 标题 FROM 备忘录;")});
        QVERIFY(tool.waitForFinished());
        if (plainExport) {
            QCOMPARE(tool.exitCode(), 0);
            QCOMPARE(QString::fromUtf8(tool.readAllStandardOutput()).trimmed(),
                     QStringLiteral("第一条"));
        } else {
            QVERIFY(tool.exitCode() != 0);
            QVERIFY(tool.readAllStandardError().contains("not a database"));
        }
    }

    // The user's first changes come at once, while the copy may still be running: they are
    // stored, and the backup holds the notes as they were.
    void theBackupHoldsTheNotesAsTheyWereBeforeTheFirstChange() {
        {
            auto connection = m_file->connect();
            connection->transaction([&] {
                for (int i = 0; i < 400; ++i)
                    connection->execute(
                        QStringLiteral("INSERT INTO 备忘录 (日期, 标题, 内容, 分组, 筛选) "
                                       "VALUES ('2024-05-17T00:00:00', ?1, ?2, 1, 0)"),
                        {QStringLiteral("笔记%1").arg(i),
                         QStringLiteral("很长的正文。").repeated(700)});
            });
        }
        const auto before = readAllTables(m_file->dataPath(), DataFixture::key());
        const QDate today = QDate::currentDate();
        TForm_bwl window(setup(10));
        QVERIFY(window.dailyBackup());
        window.show();
        QTest::mouseClick(window.Button_shch, Qt::LeftButton);  // deletes the current note
        window.DBMemo_nr->setFocus();
        typeText(window.DBMemo_nr, QStringLiteral("今天改的"));
        QTest::mouseClick(window.Button_bc, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(window.dailyBackup()->isFinished(), 30000);
        QCOMPARE(m_desktop->errors, QStringList());

        const auto after = readAllTables(m_file->dataPath(), DataFixture::key());
        QCOMPARE(after[QStringLiteral("备忘录")].size(),
                 before[QStringLiteral("备忘录")].size() - 1);
        QCOMPARE(m_file->scalar(QStringLiteral("SELECT count(*) FROM 备忘录 WHERE 内容 LIKE ?1"),
                                {QStringLiteral("%今天改的%")}),
                 QVariant(qint64(1)));
        QString backup = backupOf(today);
        if (!QFileInfo::exists(backup)) backup = backupOf(today.addDays(1));  // midnight passed
        QCOMPARE(readAllTables(backup, DataFixture::key()), before);
    }

    // The README's way back: close the program, delete a journal beside the data file if one
    // lies there, copy the day's backup over the data file and start again. The notes are then
    // as they stood before the day's first change.
    void puttingTheBackupBackAsTheReadmeSaysGivesTheNotesBack() {
        m_file->addNote(QStringLiteral("第二条"), QStringLiteral("也是昨天的"), 1);
        const auto before = readAllTables(m_file->dataPath(), DataFixture::key());
        const QDate today = QDate::currentDate();
        {
            TForm_bwl window(setup(10));
            QVERIFY(window.dailyBackup());
            window.show();
            QTest::mouseClick(window.Button_shch, Qt::LeftButton);  // deletes the current note
            QTest::mouseClick(window.Button_zj, Qt::LeftButton);
            window.DBMemo_nr->setFocus();
            typeText(window.DBMemo_nr, QStringLiteral("今天新加的"));
            QTest::mouseClick(window.Button_bc, Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT(window.dailyBackup()->isFinished(), 30000);
            window.close();
        }
        QCOMPARE(m_desktop->errors, QStringList());
        QVERIFY(readAllTables(m_file->dataPath(), DataFixture::key())[QStringLiteral("备忘录")] !=
                before[QStringLiteral("备忘录")]);

        const QString journal = m_file->dataPath() + QStringLiteral("-journal");
        if (QFileInfo::exists(journal)) QVERIFY(QFile::remove(journal));
        QString backup = backupOf(today);
        if (!QFileInfo::exists(backup)) backup = backupOf(today.addDays(1));  // midnight passed
        QVERIFY(QFile::remove(m_file->dataPath()));
        QVERIFY(QFile::copy(backup, m_file->dataPath()));

        TForm_bwl window(setup(10));
        QVERIFY(window.isConnected());
        QCOMPARE(viewColumn(window.ADOTable_bwl, QStringLiteral("标题")),
                 (QStringList{"第一条", "第二条"}));
        QCOMPARE(readAllTables(m_file->dataPath(), DataFixture::key())[QStringLiteral("备忘录")],
                 before[QStringLiteral("备忘录")]);
        QCOMPARE(m_desktop->errors, QStringList());
    }

    // A save made while the backup copies the file is stored at once, whether the copy has
    // begun or is held part-way: no wait, no progress display, no input held. The backup then
    // holds the notes as they were before the saves.
    void aSaveDuringTheCopyIsStoredAtOnce() {
        const auto before = readAllTables(m_file->dataPath(), DataFixture::key());
        std::atomic<bool> copying{false};
        std::atomic<bool> release{false};
        // Holds the copy at its first piece until the test lets it go; should a save wait for
        // it, the copy goes on by itself after a while, and the test fails instead of hanging.
        setBackupChunkHook([&](qint64) {
            copying = true;
            QDeadlineTimer patience(20000);
            while (!release && !patience.hasExpired())
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        });
        const auto noHook = qScopeGuard([] { setBackupChunkHook({}); });
        std::atomic<int> waits{0};
        desktop::setLongWorkHook([&](const QString&) { ++waits; });
        const auto noWaitHook = qScopeGuard([] { desktop::setLongWorkHook(nullptr); });
        const auto stored = [&](const QString& text) {
            return m_file->scalar(QStringLiteral("SELECT count(*) FROM 备忘录 WHERE 内容 LIKE ?1"),
                                  {QLatin1Char('%') + text + QLatin1Char('%')});
        };
        const QDate today = QDate::currentDate();
        {
            TForm_bwl window(setup(10));
            const auto letGo = qScopeGuard([&] { release = true; });  // before the window ends
            QVERIFY(window.dailyBackup());
            window.show();
            window.DBMemo_nr->setFocus();
            // Saved at once, perhaps before the copy's thread has begun to copy.
            typeText(window.DBMemo_nr, QStringLiteral("备份时写的"));
            QTest::mouseClick(window.Button_bc, Qt::LeftButton);
            QCOMPARE(stored(QStringLiteral("备份时写的")), QVariant(qint64(1)));
            // Saved again while the copy is held part-way.
            QTRY_VERIFY(copying);
            window.DBMemo_nr->setFocus();
            typeText(window.DBMemo_nr, QStringLiteral("又写的"));
            QTest::mouseClick(window.Button_bc, Qt::LeftButton);
            QCOMPARE(stored(QStringLiteral("备份时写的又写的")), QVariant(qint64(1)));
            QVERIFY(!desktop::heldInput::waiting());
            QVERIFY(!window.findChild<desktop::ProgressDisplay*>());
            QCOMPARE(waits.load(), 0);
            QVERIFY(!window.dailyBackup()->isFinished());
            release = true;
            QTRY_VERIFY_WITH_TIMEOUT(window.dailyBackup()->isFinished(), 30000);
            QCOMPARE(m_desktop->errors, QStringList());
        }
        QString backup = backupOf(today);
        if (!QFileInfo::exists(backup)) backup = backupOf(today.addDays(1));  // midnight passed
        QCOMPARE(readAllTables(backup, DataFixture::key()), before);
    }

    // A backup that fails before it copies, as when a file stands where its folder goes, lets
    // go of the data file all the same: the user's note is stored at once.
    void aBackupThatCannotBeginLetsTheFileGo() {
        writeFile(folder(), "not a folder");
        TForm_bwl window(setup(10));
        QVERIFY(window.dailyBackup());
        QTRY_VERIFY_WITH_TIMEOUT(window.dailyBackup()->isFinished(), 30000);
        QCOMPARE(m_desktop->errors.size(), 1);
        window.show();
        QTest::mouseClick(window.Button_zj, Qt::LeftButton);
        window.DBMemo_nr->setFocus();
        typeText(window.DBMemo_nr, QStringLiteral("照样能存"));
        QTest::mouseClick(window.Button_bc, Qt::LeftButton);
        QCOMPARE(m_desktop->errors.size(), 1);
        QCOMPARE(m_file->scalar(QStringLiteral("SELECT 内容 FROM 备忘录 ORDER BY rowid DESC")),
                 QVariant(QStringLiteral("照样能存")));
    }

    // Something the program did not make under the day's backup name, a folder or a link, is
    // no backup of the day: one error box says that none was made, the thing stays as it was,
    // and the program goes on.
    void somethingElseUnderTheDaysNameShowsOneErrorBox_data() {
        QTest::addColumn<QString>("thing");
        QTest::newRow("a folder") << "folder";
        QTest::newRow("a link to an older backup") << "link to a file";
        QTest::newRow("a link to a folder") << "link to a folder";
        QTest::newRow("a link to nothing") << "dangling link";
    }
    void somethingElseUnderTheDaysNameShowsOneErrorBox() {
        QFETCH(QString, thing);
        const QDate today = QDate::currentDate();
        const QString name = backupOf(today);
        const QString older = backupOf(today.addDays(-1));
        QDir().mkpath(folder());
        writeFile(older, "yesterday");
        const QString target = thing == "link to a file"     ? older
                               : thing == "link to a folder" ? m_file->folder()
                                                             : folder() + QStringLiteral("/gone");
        if (thing == "folder")
            QVERIFY(QDir().mkdir(name));
        else
            QVERIFY(QFile::link(target, name));
        {
            TForm_bwl window(setup(10));
            QVERIFY(window.dailyBackup());
            QTRY_VERIFY_WITH_TIMEOUT(window.dailyBackup()->isFinished(), 30000);
            QCOMPARE(m_desktop->errors.size(), 1);
            QVERIFY2(m_desktop->errors[0].startsWith(QStringLiteral("今天的备份没有做成")) &&
                         m_desktop->errors[0].contains(name),
                     qPrintable(m_desktop->errors[0]));
            // The file is let go: a note is stored at once.
            window.show();
            QTest::mouseClick(window.Button_zj, Qt::LeftButton);
            window.DBMemo_nr->setFocus();
            typeText(window.DBMemo_nr, QStringLiteral("照样能存"));
            QTest::mouseClick(window.Button_bc, Qt::LeftButton);
            QCOMPARE(m_desktop->errors.size(), 1);
            QCOMPARE(m_file->scalar(QStringLiteral("SELECT 内容 FROM 备忘录 ORDER BY rowid DESC")),
                     QVariant(QStringLiteral("照样能存")));
        }
        const QFileInfo left(name);
        if (thing == "folder") {
            QVERIFY(left.isDir() && !left.isSymLink());
        } else {
            QVERIFY(left.isSymLink());
            QCOMPARE(left.symLinkTarget(), target);
        }
        QCOMPARE(readAll(older), QByteArray("yesterday"));
        QCOMPARE(
            QDir(folder())
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System)
                .size(),
            2);
    }

    // The newest are kept and older ones deleted; files the program did not name stay.
    void theNewestAreKept() {
        const QDate today = QDate::currentDate();
        QDir().mkpath(folder());
        QDir().mkpath(folder() + QStringLiteral("/tarvik-2020-01-02.dat"));  // a folder
        for (int days = 1; days <= 12; ++days) writeFile(backupOf(today.addDays(-days)), "old");
        const QStringList foreign{"notes.txt",
                                  "tarvik-2020-01-01.dat.bak",
                                  "Tarvik-2020-01-01.dat",
                                  "tarvik-2020-01-01.dat-newx",
                                  "tarvik-20200101.dat",
                                  "other-2020-01-01.dat"};
        for (const QString& name : foreign) writeFile(folder() + QLatin1Char('/') + name, "mine");
        writeFile(backupOf(today.addDays(-1)) + QStringLiteral("-new77"), "cut short");

        startAndBackUp(3);
        QCOMPARE(m_desktop->errors, QStringList());
        QStringList expected = foreign;
        QDate made = today;
        if (!QFileInfo::exists(backupOf(made))) made = today.addDays(1);  // midnight passed
        for (const QDate& day : {made, made.addDays(-1), made.addDays(-2)})
            expected << backupFileName(m_file->executablePath(), day);
        expected.sort();
        QCOMPARE(filesIn(folder()), expected);
        QVERIFY(QFileInfo(folder() + QStringLiteral("/tarvik-2020-01-02.dat")).isDir());
        QCOMPARE(readAllTables(backupOf(made), DataFixture::key()),
                 readAllTables(m_file->dataPath(), DataFixture::key()));
    }

    // Another program (another copy of this one) posts a note while the day's copy is under
    // way: the copy is begun again, and the backup holds that note. When it posts again
    // during the copy begun again, one error box says that no backup was made, nothing is
    // left in the folder, and the next start makes it.
    void anotherProgramPostsDuringTheCopy_data() {
        QTest::addColumn<int>("posts");
        QTest::newRow("one post: the copy begun again") << 1;
        QTest::newRow("a post during each copy: one error box") << 2;
    }
    void anotherProgramPostsDuringTheCopy() {
        QFETCH(int, posts);
        // The other program opens its file with the raw test key.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        MemoSetup ours{dir.filePath(QStringLiteral("tarvik.bin")), rawTestKey(),
                       firstRunRows(QRect(0, 0, 1024, 768))};
        ours.backupCount = 10;
        const QString data = dir.filePath(QStringLiteral("tarvik.dat"));
        createDataFile(data, rawTestKey(), ours.firstRunRows);
        const QString folder = backupFolder(ours.executablePath);
        const QString backup =
            folder + QLatin1Char('/') + backupFileName(ours.executablePath, QDate::currentDate());

        int posted = 0;
        QString failure;
        setBackupChunkHook([&](qint64 offset) {
            if (offset != 0 || posted == posts) return;  // before each copy's first piece
            ++posted;
            QProcess other;
            other.start(QStringLiteral(TARVIK_CRASH_WRITER),
                        {dir.path(), QStringLiteral("notes"), QString::number(posted),
                         QStringLiteral("1")});
            if (!other.waitForFinished(120000) || other.exitCode() != 0)
                failure = QString::fromUtf8(other.readAllStandardError());
        });
        const auto noHook = qScopeGuard([] { setBackupChunkHook({}); });
        {
            TForm_bwl window(ours);
            QVERIFY(window.isConnected());
            QVERIFY(window.dailyBackup());
            QTRY_VERIFY_WITH_TIMEOUT(window.dailyBackup()->isFinished(), 240000);
            QCOMPARE(failure, QString());
            QCOMPARE(posted, posts);
            if (posts == 1) {
                QCOMPARE(m_desktop->errors, QStringList());
                QCOMPARE(filesIn(folder), QStringList{QFileInfo(backup).fileName()});
                const auto now = readAllTables(data, rawTestKey());
                QCOMPARE(now[QStringLiteral("备忘录")].size(), 1);  // the other's note
                QCOMPARE(readAllTables(backup, rawTestKey()), now);
                return;
            }
            QCOMPARE(m_desktop->errors.size(), 1);
            QVERIFY2(m_desktop->errors[0].startsWith(QStringLiteral("今天的备份没有做成")) &&
                         m_desktop->errors[0].contains(QStringLiteral("Another program")),
                     qPrintable(m_desktop->errors[0]));
            QCOMPARE(filesIn(folder), QStringList());
        }
        setBackupChunkHook({});
        {
            TForm_bwl window(ours);
            QVERIFY(window.dailyBackup());
            QTRY_VERIFY_WITH_TIMEOUT(window.dailyBackup()->isFinished(), 30000);
            QCOMPARE(m_desktop->errors.size(), 1);
            QCOMPARE(readAllTables(backup, rawTestKey()), readAllTables(data, rawTestKey()));
        }
    }

    // A disk that fails while the backup is written: one error box, the program goes on, no
    // note and no older backup is lost, nothing half-made is left, and the next start makes
    // the backup.
    void aFailingDiskShowsOneErrorBox_data() {
        QTest::addColumn<unsigned>("operation");
        QTest::addColumn<int>("error");
        QTest::newRow("write") << unsigned(FaultyStorage::Write) << SQLITE_IOERR;
        QTest::newRow("disk full") << unsigned(FaultyStorage::Write) << SQLITE_FULL;
        QTest::newRow("sync") << unsigned(FaultyStorage::Sync) << SQLITE_IOERR;
    }
    void aFailingDiskShowsOneErrorBox() {
        QFETCH(unsigned, operation);
        QFETCH(int, error);
        const QDate today = QDate::currentDate();
        QDir().mkpath(folder());
        const QString older = backupOf(today.addDays(-1));
        writeFile(older, "yesterday");
        const auto before = readAllTables(m_file->dataPath(), DataFixture::key());
        {
            FaultyStorage storage;
            // Opening the notebook writes nothing: only the backup meets the failing disk.
            storage.failAt(operation, 1, error, true, true);
            TForm_bwl window(setup(1));
            QVERIFY(window.isConnected());
            QVERIFY(window.dailyBackup());
            QTRY_VERIFY_WITH_TIMEOUT(window.dailyBackup()->isFinished(), 30000);
            QVERIFY(storage.faultsInjected() > 0);
            storage.disarm();
            QCOMPARE(m_desktop->errors.size(), 1);
            QVERIFY2(m_desktop->errors[0].startsWith(QStringLiteral("今天的备份没有做成")),
                     qPrintable(m_desktop->errors[0]));
            QCOMPARE(filesIn(folder()), QStringList{QFileInfo(older).fileName()});
            QCOMPARE(readAllTables(m_file->dataPath(), DataFixture::key()), before);

            // The program goes on: the user's note is stored.
            window.show();
            QTest::mouseClick(window.Button_zj, Qt::LeftButton);
            window.DBMemo_nr->setFocus();
            typeText(window.DBMemo_nr, QStringLiteral("照样能存"));
            QTest::mouseClick(window.Button_bc, Qt::LeftButton);
            QCOMPARE(m_file->scalar(QStringLiteral("SELECT 内容 FROM 备忘录 ORDER BY rowid DESC")),
                     QVariant(QStringLiteral("照样能存")));
        }
        startAndBackUp(1);
        QCOMPARE(m_desktop->errors.size(), 1);
        QStringList made = filesIn(folder());
        QCOMPARE(made.size(), 1);  // the older one went, as one is kept
        QCOMPARE(readAllTables(folder() + QLatin1Char('/') + made[0], DataFixture::key()),
                 readAllTables(m_file->dataPath(), DataFixture::key()));
    }
};

QTEST_MAIN(tst_DailyBackup)
#include "tst_DailyBackup.moc"
