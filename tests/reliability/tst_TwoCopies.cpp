#include <QtTest>

#include <future>
#include <thread>

#include <QProcess>
#include <QPushButton>

#include "DataFixture.h"
#include "PostRecord.h"
#include "StoredRows.h"
#include "TestDesktop.h"
#include "app/FirstRun.h"
#include "bound/BoundMemo.h"
#include "memo/MainWindow.h"
#include "storage/Connection.h"
#include "storage/DataFile.h"

namespace {

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Holds the data file's write lock on a thread of its own, through a connection of its own, as
// another copy of the program does while it stores a note, until told to let go.
class LockHolder {
public:
    LockHolder(const QString& path, const QByteArray& key) {
        m_thread = std::thread([this, path, key] {
            Connection connection;
            connection.open(path, key);
            connection.execute(QStringLiteral("BEGIN EXCLUSIVE"));
            m_holding.set_value();
            m_release.get_future().wait();
            connection.execute(QStringLiteral("COMMIT"));
        });
        m_holding.get_future().wait();
    }
    ~LockHolder() { release(); }

    // Lets go of the lock after `ms` milliseconds, without waiting.
    void releaseAfter(int ms) {
        m_timer = std::thread([this, ms] {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            letGo();
        });
    }
    // Lets go of the lock and waits until it is gone.
    void release() {
        letGo();
        if (m_timer.joinable()) m_timer.join();
        if (m_thread.joinable()) m_thread.join();
    }

private:
    void letGo() {
        std::call_once(m_letGo, [this] { m_release.set_value(); });
    }

    std::promise<void> m_holding;
    std::promise<void> m_release;
    std::once_flag m_letGo;
    std::thread m_thread;
    std::thread m_timer;
};

}  // namespace

// Two copies of the program on one data file, as the file allows: both open it, both store
// notes, and neither loses any. A file busy with the other copy's write is waited for a moment,
// and after that the command fails with a message that says so; given again, it is done.
class tst_TwoCopies : public QObject {
    Q_OBJECT

    std::unique_ptr<TestDesktop> m_desktop;
    std::unique_ptr<QTemporaryDir> m_folder;

    QString dataPath() const { return m_folder->filePath(QStringLiteral("tarvik.dat")); }

    std::unique_ptr<TForm_bwl> openWindow() {
        return std::make_unique<TForm_bwl>(
            MemoSetup{m_folder->filePath(QStringLiteral("tarvik.bin")), rawTestKey(),
                      firstRunRows(QRect(0, 0, 1024, 768))});
    }

    QList<StoredRow> storedNotes() {
        Connection connection;
        connection.open(dataPath(), rawTestKey());
        if (integrityCheck(connection) != QStringLiteral("ok")) return {};
        return storedRows(connection, QStringLiteral("SELECT %1 FROM 备忘录").arg(kNoteColumns));
    }

    // Writes a title and a body into the window's current note and saves it.
    static void saveNote(TForm_bwl& window, const QString& title) {
        window.ADOTable_bwl.edit();
        window.ADOTable_bwl.setValue(QStringLiteral("标题"), title);
        window.DBMemo_nr->setPlainText(title + QStringLiteral("的内容"));
        window.Button_bc->click();
    }

private slots:
    void init() {
        m_desktop = std::make_unique<TestDesktop>();
        m_folder = std::make_unique<QTemporaryDir>();
        QVERIFY(m_folder->isValid());
        createDataFile(dataPath(), rawTestKey(), firstRunRows(QRect(0, 0, 1024, 768)));
    }
    void cleanup() {
        m_folder.reset();
        m_desktop.reset();
    }

    void twoProgramsPostingAtOnceLoseNothing() {
        QProcess first, second;
        const QString folder = m_folder->path();
        first.start(QStringLiteral(TARVIK_CRASH_WRITER),
                    {folder, QStringLiteral("notes"), QStringLiteral("1"), QStringLiteral("300"),
                     QStringLiteral("A")});
        second.start(QStringLiteral(TARVIK_CRASH_WRITER),
                     {folder, QStringLiteral("notes"), QStringLiteral("2"), QStringLiteral("300"),
                      QStringLiteral("B")});
        for (QProcess* copy : {&first, &second}) {
            QVERIFY(copy->waitForFinished(240000));
            QVERIFY2(copy->exitStatus() == QProcess::NormalExit && copy->exitCode() == 0,
                     copy->readAllStandardError().constData());
        }
        QList<StoredRow> expected;
        int acknowledged = 0;
        for (const char* tag : {"A", "B"}) {
            const RecordReplay replay = replayRecord(
                readFile(m_folder->filePath(QStringLiteral("record%1.log").arg(tag))), {});
            QVERIFY2(replay.error.isEmpty(), qPrintable(replay.error));
            QVERIFY(!replay.pending);
            expected += replay.notes;
            acknowledged += replay.acknowledged;
        }
        QCOMPARE(acknowledged, 600);
        RecordReplay both;
        both.notes = expected;
        std::sort(both.notes.begin(), both.notes.end());
        const QString difference = compareNotes(storedNotes(), both);
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
    }

    void twoWindowsTakeTurnsAndLoseNothing() {
        auto left = openWindow();
        auto right = openWindow();
        QVERIFY(left->isConnected() && right->isConnected());
        QStringList titles;
        for (int i = 0; i < 10; ++i) {
            for (TForm_bwl* window : {left.get(), right.get()}) {
                window->Button_zj->click();
                titles
                    << QStringLiteral("%1号窗口的笔记%2").arg(window == left.get() ? 1 : 2).arg(i);
                saveNote(*window, titles.last());
            }
        }
        // Each changes a note of its own from earlier, which the other has never seen.
        const QStringList leftTitles = viewColumn(left->ADOTable_bwl, QStringLiteral("标题"));
        QVERIFY(leftTitles.contains(titles[0]));
        left->ADOTable_bwl.moveTo(int(leftTitles.indexOf(titles[0])));
        saveNote(*left, titles[0] + QStringLiteral("改"));
        titles[0] += QStringLiteral("改");
        QVERIFY2(m_desktop->errors.isEmpty(), qPrintable(m_desktop->errors.join('\n')));
        left.reset();
        right.reset();
        QStringList stored;
        for (const StoredRow& row : storedNotes()) stored << row[1];
        stored.sort();
        titles.sort();
        QCOMPARE(stored, titles);
    }

    void aCopyWhoseFileAnotherCompactedRefusesToWriteAndSaysWhy() {
        auto left = openWindow();
        auto right = openWindow();
        left->Button_zj->click();
        saveNote(*left, QStringLiteral("压缩之前"));
        right->Button_ys->click();  // writes the file anew and puts it in the old one's place
        QVERIFY(m_desktop->errors.isEmpty());
        left->Button_zj->click();
        saveNote(*left, QStringLiteral("压缩之后"));
        // Nothing is lost without a word: the save fails, and says what to do.
        QVERIFY(!m_desktop->errors.isEmpty());
        QVERIFY2(m_desktop->errors.last().contains(QStringLiteral("start the program again")),
                 qPrintable(m_desktop->errors.last()));
        left.reset();
        right.reset();
        QStringList stored;
        for (const StoredRow& row : storedNotes()) stored << row[1];
        QCOMPARE(stored, QStringList{QStringLiteral("压缩之前")});
    }

    void aBusyFileIsWaitedFor() {
        auto window = openWindow();
        window->Button_zj->click();
        LockHolder other(dataPath(), rawTestKey());
        other.releaseAfter(300);  // well within the wait
        saveNote(*window, QStringLiteral("等了一会儿"));
        QVERIFY2(m_desktop->errors.isEmpty(), qPrintable(m_desktop->errors.join('\n')));
        other.release();
        window.reset();
        QCOMPARE(storedNotes().value(0).value(1), QStringLiteral("等了一会儿"));
    }

    void aFileBusyTooLongGivesAClearErrorAndTheCommandCanBeGivenAgain() {
        auto window = openWindow();
        window->Button_zj->click();
        {
            LockHolder other(dataPath(), rawTestKey());  // longer than the program waits
            saveNote(*window, QStringLiteral("晚一点保存"));
            QCOMPARE(m_desktop->errors.size(), 1);
            QVERIFY2(m_desktop->errors[0].contains(QStringLiteral("another program")),
                     qPrintable(m_desktop->errors[0]));
        }
        QVERIFY(window->ADOTable_bwl.isEditing());  // what was typed is still there
        window->Button_bc->click();
        QCOMPARE(m_desktop->errors.size(), 1);
        window.reset();
        QCOMPARE(storedNotes().value(0).value(1), QStringLiteral("晚一点保存"));
    }
};

QTEST_MAIN(tst_TwoCopies)
#include "tst_TwoCopies.moc"
