// Drives the real main window on a data file as fast as it can, for the tests that kill it or
// run two copies at once. It posts notes (or compacts the data file) in a loop and records
// each post the moment the program has acknowledged it (see PostRecord.h).
//
//   crash_writer <folder> notes <seed> [operations] [tag]
//   crash_writer <folder> compact [compactions]
//   crash_writer <folder> export <out> [exports]
//
// "export" exports every note into the folder <out>, as 导出全部 does, printing "exporting"
// before each export.
//
// The data file is <folder>/tarvik.dat, made on first start as the program makes it; the
// record goes to <folder>/record<tag>.log. Without a count it runs until it is killed. It
// prints "ready" once the window is open, and exits with 2 when the program reports an error.
// The file is keyed with the raw test key, which opens without the slow derivation from a
// passphrase, so that many short runs fit in a test.

#include <cstdio>
#include <functional>
#include <optional>

#include <QApplication>
#include <QDate>
#include <QDateTime>
#include <QRandomGenerator>

#include "PostRecord.h"
#include "TestDesktop.h"
#include "app/FirstRun.h"
#include "bound/BoundMemo.h"
#include "memo/MainWindow.h"
#include "storage/DateText.h"
#include "transfer/ExportFolder.h"
#include "transfer/NoteSources.h"

namespace {

const QString kTitle = QStringLiteral("标题");

[[noreturn]] void fail(const QString& why) {
    std::fprintf(stderr, "crash_writer: %s\n", qPrintable(why));
    std::fflush(stderr);
    std::_Exit(2);
}

class Driver {
public:
    Driver(const QString& folder, const QString& tag, quint32 seed)
        : m_record(folder + QStringLiteral("/record%1.log").arg(tag))
        , m_prefix(QStringLiteral("笔记%1%2-").arg(tag).arg(seed, 0, 36))
        , m_random(seed)
        , m_window(MemoSetup{folder + QStringLiteral("/tarvik.bin"), rawTestKey(),
                             firstRunRows(QRect(0, 0, 1024, 768))}) {
        check();
        if (!m_window.isConnected()) fail(QStringLiteral("the data file did not open"));
        m_record.ready();
        std::puts("ready");
        std::fflush(stdout);
    }

    // One step of note work: add a note, give a new note its title and body, change or delete
    // an older note.
    void noteStep() {
        Table& notes = m_window.ADOTable_bwl;
        if (m_unnamed) {
            nameNewNote();
            return;
        }
        const int choice = int(m_random.bounded(10));
        if (choice < 6 || notes.recordCount() == 0) {
            addNote();
            return;
        }
        notes.moveTo(int(m_random.bounded(notes.recordCount())));
        if (!notes.asString(kTitle).startsWith(m_prefix)) {
            // Another run's note: a copy running beside this one may be changing it, and a new
            // note left unnamed by an earlier run has no row of its own to name.
            addNote();
            return;
        }
        if (choice < 9)
            changeNote();
        else
            deleteNote();
    }

    void exportStep(const QString& out) {
        std::puts("exporting");
        std::fflush(stdout);
        run([&] {
            writeNoteExport(out, QStringLiteral("备忘录导出"),
                            *allNotes(m_window.ADOTable_bwl, m_window.ADOTable_fz),
                            QStringLiteral("全部"), QDateTime::currentDateTime());
        });
    }

    void compactStep() {
        run([&] { m_window.Button_ysClick(); });
        if (!m_window.isConnected()) fail(QStringLiteral("no connection after compaction"));
        m_record.compacted();
    }

private:
    // The current note's stored row, read through the window's own connection.
    StoredRow currentRow() {
        const QString title = m_window.ADOTable_bwl.asString(kTitle);
        Statement select(m_window.ADOConnection_bwl,
                         QStringLiteral("SELECT %1 FROM 备忘录 WHERE 标题=?1").arg(kNoteColumns));
        select.bind(1, title);
        const QList<StoredRow> rows = storedRows(select);
        if (rows.size() != 1) fail(QStringLiteral("note %1 is not unique").arg(title));
        return rows[0];
    }

    void addNote() {
        const StoredRow added{storedDateText(QDate::currentDate().startOfDay()), kTitle,
                              QString::number(m_window.ADOTable_fz.asInteger(QStringLiteral("fz"))),
                              kNull, kNull};
        m_record.intent(std::nullopt, added);
        run([&] { m_window.Button_zjClick(); });
        Statement select(m_window.ADOConnection_bwl,
                         QStringLiteral("SELECT %1 FROM 备忘录 WHERE rowid=last_insert_rowid()")
                             .arg(kNoteColumns));
        const QList<StoredRow> rows = storedRows(select);
        if (rows != QList<StoredRow>{added})
            fail(QStringLiteral("the new note is not as expected"));
        m_record.done();
        m_unnamed = added;
    }

    // The window leaves a new note in edit state, for its title and body.
    void nameNewNote() {
        StoredRow named = *m_unnamed;
        named[1] = m_prefix + QString::number(++m_serial);
        named[4] = body();
        m_record.intent(m_unnamed, named);
        run([&] {
            m_window.ADOTable_bwl.setValue(kTitle, named[1]);
            m_window.DBMemo_nr->setPlainText(named[4]);
            m_window.Button_bcClick();
        });
        m_record.done();
        m_unnamed.reset();
    }

    void changeNote() {
        const StoredRow before = currentRow();
        StoredRow after = before;
        after[1] = m_prefix + QString::number(++m_serial);
        after[4] = body();
        m_record.intent(before, after);
        run([&] {
            m_window.ADOTable_bwl.edit();
            m_window.ADOTable_bwl.setValue(kTitle, after[1]);
            m_window.DBMemo_nr->setPlainText(after[4]);
            m_window.Button_bcClick();
        });
        m_record.done();
    }

    void deleteNote() {
        m_record.intent(currentRow(), std::nullopt);
        run([&] { m_window.Button_shchClick(); });
        m_record.done();
    }

    // A body of 1 to 3,000 characters, Chinese and Latin, so that some rows overflow a page.
    QString body() {
        static const QString letters =
            QStringLiteral("备忘录笔记内容测试数据abcdefghijklmnopqrstuvwxyz0123456789 \n");
        const int length = int(m_random.bounded(1, 3001));
        QString text(length, Qt::Uninitialized);
        for (int i = 0; i < length; ++i) text[i] = letters[int(m_random.bounded(letters.size()))];
        return text;
    }

    // Runs a command as the window's controls do: an error goes to the error box.
    void run(const std::function<void()>& command) {
        desktop::guard(command);
        check();
    }

    void check() {
        if (!m_desktop.errors.isEmpty()) fail(m_desktop.errors.join(QLatin1Char('\n')));
    }

    TestDesktop m_desktop;
    PostRecordWriter m_record;
    QString m_prefix;  // of the titles this run gives, so that every title is unique
    QRandomGenerator m_random;
    TForm_bwl m_window;
    std::optional<StoredRow> m_unnamed;
    int m_serial = 0;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) fail(QStringLiteral("usage: crash_writer <folder> notes|compact ..."));
    const QString folder = args[1];
    const bool compact = args[2] == QStringLiteral("compact");
    const bool exporting = args[2] == QStringLiteral("export");
    const int countAt = compact ? 3 : 4;
    const qint64 count = args.size() > countAt ? args[countAt].toLongLong() : -1;

    Driver driver(folder, exporting ? QString() : args.value(5),
                  compact || exporting ? 0 : args.value(3).toUInt());
    for (qint64 step = 0; count < 0 || step < count; ++step) {
        if (compact)
            driver.compactStep();
        else if (exporting)
            driver.exportStep(args.value(3));
        else
            driver.noteStep();
    }
    return 0;
}
