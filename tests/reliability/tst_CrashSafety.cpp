#include <QtTest>

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>

#include "PostRecord.h"
#include "StoredRows.h"
#include "TestFiles.h"
#include "app/FirstRun.h"
#include "storage/Connection.h"
#include "storage/DataFile.h"

// Ends the test function when a helper it called has failed.
#define RETURN_IF_FAILED()                      \
    do {                                        \
        if (QTest::currentTestFailed()) return; \
    } while (false)

namespace {

QByteArray key() {
    return rawTestKey();  // as the driver keys the file
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

int settingFromEnvironment(const char* name, int fallback) {
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : fallback;
}

}  // namespace

// The program is killed (SIGKILL) at random moments while it posts notes or compacts its data
// file; after each kill the file must open, pass the engine's integrity check and hold every
// note whose post the program acknowledged, exactly, and nothing it never posted.
class tst_CrashSafety : public QObject {
    Q_OBJECT

    QRandomGenerator m_random;
    int m_trials = 200;
    qint64 m_startupMs = 500;  // how long the driver took to open its window, last time

    // Starts the driver. With `waitForReady`, returns once its window is open.
    void start(QProcess& driver, const QStringList& arguments, bool waitForReady) {
        QElapsedTimer clock;
        clock.start();
        driver.start(QStringLiteral(TARVIK_CRASH_WRITER), arguments);
        QVERIFY2(driver.waitForStarted(), qPrintable(driver.errorString()));
        if (!waitForReady) return;
        while (!driver.readAllStandardOutput().contains("ready")) {
            if (!driver.waitForReadyRead(60000))
                QFAIL(qPrintable(QStringLiteral("the driver did not start: ") +
                                 QString::fromUtf8(driver.readAllStandardError())));
        }
        m_startupMs = clock.elapsed();
    }

    // Kills the driver after `ms` milliseconds, the way a crash or a power button ends it.
    void killAfter(QProcess& driver, int ms) {
        QThread::msleep(ulong(ms));
        driver.kill();
        QVERIFY(driver.waitForFinished(60000));
        QVERIFY2(driver.exitStatus() == QProcess::CrashExit,
                 qPrintable(QStringLiteral("the driver stopped by itself: ") +
                            QString::fromUtf8(driver.readAllStandardError())));
    }

private slots:
    void initTestCase() {
        const quint32 seed = quint32(settingFromEnvironment("TARVIK_CRASH_SEED", 20240517));
        m_random.seed(seed);
        m_trials = settingFromEnvironment("TARVIK_CRASH_TRIALS", m_trials);
        qInfo("seed %u, %d trials", seed, m_trials);
    }

    void killedWhilePostingLosesNoAcknowledgedNote() {
        QTemporaryDir root;
        QVERIFY(root.isValid());
        QString folder;
        QList<StoredRow> notes;  // what the file held before the trial
        int acknowledged = 0, startupKills = 0, pendingApplied = 0;
        for (int trial = 0; trial < m_trials; ++trial) {
            // Every tenth trial starts without a data file: killed while making it, too.
            if (trial % 10 == 0) {
                folder = root.filePath(QString::number(trial));
                QVERIFY(QDir().mkpath(folder));
                notes.clear();
            }
            const QString record = folder + QStringLiteral("/record.log");
            QFile::remove(record);

            QProcess driver;
            const bool duringStartup = m_random.bounded(100) < 15;
            start(driver, {folder, QStringLiteral("notes"), QString::number(m_random.generate())},
                  !duringStartup);
            RETURN_IF_FAILED();
            killAfter(driver, int(m_random.bounded(duringStartup ? int(m_startupMs) : 300)));
            RETURN_IF_FAILED();

            const RecordReplay replay = replayRecord(readFile(record), notes);
            QVERIFY2(replay.error.isEmpty(), qPrintable(replay.error));
            const QString data = folder + QStringLiteral("/tarvik.dat");
            if (!QFileInfo::exists(data)) {
                // Killed before the first start had made the file: nothing was acknowledged.
                QVERIFY2(!replay.ready, "the window was open, but its data file is gone");
                QVERIFY(notes.isEmpty());
                ++startupKills;
                continue;
            }
            startupKills += replay.ready ? 0 : 1;
            Connection connection;
            connection.open(data, key());
            QCOMPARE(integrityCheck(connection), QStringLiteral("ok"));
            const QList<StoredRow> stored =
                storedRows(connection, QStringLiteral("SELECT %1 FROM 备忘录").arg(kNoteColumns));
            const QString difference = compareNotes(stored, replay);
            QVERIFY2(difference.isEmpty(),
                     qPrintable(QStringLiteral("trial %1: %2").arg(trial).arg(difference)));
            acknowledged += replay.acknowledged;
            RecordReplay acknowledgedOnly = replay;
            acknowledgedOnly.pending.reset();
            if (!compareNotes(stored, acknowledgedOnly).isEmpty()) ++pendingApplied;
            notes = stored;
            std::sort(notes.begin(), notes.end());
        }
        qInfo(
            "%d trials, %d acknowledged posts checked, %d kills before the window was open, "
            "%d after a post was stored but before it was acknowledged",
            m_trials, acknowledged, startupKills, pendingApplied);
        QVERIFY(acknowledged > m_trials);  // most kills did land among posts
    }

    // An export killed part-way: while it is written nothing of it is readable by other users
    // (whatever the file creation mask), whatever stands under an export's name is whole, and
    // the next export into the folder removes what the killed one left.
    void killedWhileExportingLeavesNothingReadableAndTheNextClearsIt() {
        QTemporaryDir folder;
        QTemporaryDir out;
        QVERIFY(folder.isValid() && out.isValid());
        const QString data = folder.filePath(QStringLiteral("tarvik.dat"));
        createDataFile(data, key(), firstRunRows(QRect(0, 0, 1024, 768)));
        const int notes = 300;
        {
            Connection connection;
            connection.open(data, key());
            connection.execute(QStringLiteral("BEGIN"));
            for (int i = 0; i < notes; ++i)
                connection.execute(
                    QStringLiteral("INSERT INTO 备忘录 (%1) VALUES (?,?,?,?,?)").arg(kNoteColumns),
                    {QStringLiteral("2024-05-17T00:00:00"), QStringLiteral("笔记%1").arg(i), 1, 0,
                     QStringLiteral("不加密的内容%1 ").arg(i).repeated(1 + i % 300)});
            connection.execute(QStringLiteral("COMMIT"));
        }
        const auto exportsIn = [&] {
            return QDir(out.path()).entryList({QStringLiteral("备忘录导出*")}, QDir::Dirs);
        };
        const auto leftoversIn = [&] {
            return QDir(out.path())
                .entryList({QStringLiteral(".tarvik-export-*")},
                           QDir::AllEntries | QDir::Hidden | QDir::System);
        };
        // Each export there is whole: the page and a file per note.
        const auto checkWhole = [&] {
            for (const QString& name : exportsIn()) {
                const QDir made(out.filePath(name));
                QVERIFY2(made.exists(QStringLiteral("备忘录.html")), qPrintable(name));
                QCOMPARE(made.entryList({QStringLiteral("*.md")}, QDir::Files).size() +
                             QDir(made.filePath(QStringLiteral("默认")))
                                 .entryList({QStringLiteral("*.md")}, QDir::Files)
                                 .size(),
                         notes);
            }
        };
        // The child's files are made under the most open mask there is.
        const Umask open(0);

        // One export undisturbed, to know how long one takes.
        QElapsedTimer clock;
        QProcess first;
        start(first, {folder.path(), QStringLiteral("export"), out.path(), QStringLiteral("1")},
              true);
        RETURN_IF_FAILED();
        clock.start();
        QVERIFY(first.waitForFinished(120000));
        QCOMPARE(first.exitCode(), 0);
        const int exportMs = int(std::max<qint64>(clock.elapsed(), 50));
        checkWhole();
        RETURN_IF_FAILED();

        const int trials = std::min(m_trials, 20);
        int leftBehind = 0, polls = 0;
        for (int trial = 0; trial < trials; ++trial) {
            QProcess driver;
            start(driver, {folder.path(), QStringLiteral("export"), out.path()}, true);
            RETURN_IF_FAILED();
            // Watches the folder until the kill: nothing in it, the lock beside the export
            // included, is ever open to others.
            QDeadlineTimer killAt(int(m_random.bounded(exportMs)));
            while (!killAt.hasExpired()) {
                const QStringList readable = readableByOthers(out.path());
                QVERIFY2(readable.isEmpty(), qPrintable(readable.join(QStringLiteral(", "))));
                ++polls;
            }
            driver.kill();
            QVERIFY(driver.waitForFinished(60000));
            QVERIFY2(readableByOthers(out.path()).isEmpty(),
                     qPrintable(readableByOthers(out.path()).join(QStringLiteral(", "))));
            checkWhole();
            RETURN_IF_FAILED();
            leftBehind += leftoversIn().isEmpty() ? 0 : 1;
        }
        qInfo("%d trials, %d kills left a part-made export, %d looks at the folder meanwhile",
              trials, leftBehind, polls);
        if (trials >= 10) QVERIFY(leftBehind > 0);  // kills did land while an export was made

        // The next export, in another process, removes every leftover and is whole itself.
        const int before = int(exportsIn().size());
        QProcess next;
        start(next, {folder.path(), QStringLiteral("export"), out.path(), QStringLiteral("1")},
              false);
        RETURN_IF_FAILED();
        QVERIFY(next.waitForFinished(120000));
        QCOMPARE(next.exitCode(), 0);
        QCOMPARE(leftoversIn(), QStringList());
        QCOMPARE(exportsIn().size(), before + 1);
        checkWhole();
        QCOMPARE(readableByOthers(out.path()), QStringList());
    }

    void killedWhileCompactingLeavesTheOldOrTheNewFile() {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString data = folder.filePath(QStringLiteral("tarvik.dat"));
        const QString temporary = folder.filePath(QStringLiteral("tarvik.da_"));
        createDataFile(data, key(), firstRunRows(QRect(0, 0, 1024, 768)));
        {
            // Enough notes that writing the copy takes a while.
            Connection connection;
            connection.open(data, key());
            connection.execute(QStringLiteral("BEGIN"));
            for (int i = 0; i < 150; ++i)
                connection.execute(
                    QStringLiteral("INSERT INTO 备忘录 (%1) VALUES (?,?,?,?,?)").arg(kNoteColumns),
                    {QStringLiteral("2024-05-17T00:00:00"), QStringLiteral("笔记%1").arg(i), 1, 0,
                     QStringLiteral("内容%1 ").arg(i).repeated(1 + i * 7 % 200)});
            connection.execute(QStringLiteral("DELETE FROM 备忘录 WHERE rowid % 3 = 0"));
            connection.execute(QStringLiteral("COMMIT"));
        }
        // One undisturbed compaction first, so that the window state it saves is settled.
        QProcess settle;
        start(settle, {folder.path(), QStringLiteral("compact"), QStringLiteral("1")}, false);
        RETURN_IF_FAILED();
        QVERIFY(settle.waitForFinished(120000));
        QCOMPARE(settle.exitCode(), 0);
        const auto expected = readAllTables(data, key());

        int compactions = 0, leftCopies = 0;
        for (int trial = 0; trial < m_trials; ++trial) {
            const QString record = folder.filePath(QStringLiteral("record.log"));
            QFile::remove(record);
            QProcess driver;
            start(driver, {folder.path(), QStringLiteral("compact")}, true);
            RETURN_IF_FAILED();
            killAfter(driver, int(m_random.bounded(400)));
            RETURN_IF_FAILED();

            compactions += replayRecord(readFile(record), {}).compactions;
            leftCopies += QFileInfo::exists(temporary) ? 1 : 0;
            QVERIFY2(QFileInfo::exists(data), "the data file is gone");
            Connection connection;
            connection.open(data, key());
            QCOMPARE(integrityCheck(connection), QStringLiteral("ok"));
            QVERIFY2(readAllTables(connection) == expected,
                     qPrintable(QStringLiteral("trial %1: the contents changed").arg(trial)));
        }
        qInfo("%d trials, %d compactions completed, %d kills left a partial copy", m_trials,
              compactions, leftCopies);
        if (m_trials >= 50) QVERIFY(leftCopies > 0);  // kills did land while the copy was made

        // The next compaction clears a copy left behind and keeps every row.
        QProcess last;
        start(last, {folder.path(), QStringLiteral("compact"), QStringLiteral("1")}, false);
        RETURN_IF_FAILED();
        QVERIFY(last.waitForFinished(120000));
        QCOMPARE(last.exitCode(), 0);
        QVERIFY(!QFileInfo::exists(temporary));
        QVERIFY(readAllTables(data, key()) == expected);
    }
};

QTEST_GUILESS_MAIN(tst_CrashSafety)
#include "tst_CrashSafety.moc"
