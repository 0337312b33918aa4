// Times what a user waits for on a notebook of a given size, beside the floors that bound each
// figure, and prints one line per figure:
//   name  median  min  max  stall  stall-max  stall-after-display  [floor-name floor-median ratio]
// A stall is the longest time the window thread went without serving its event loop during the
// action (median and largest over the runs); "after display" counts only the time after a
// progress display had shown ("-" when none showed).
// Usage: tarvik_bench <notes> [runs] [data-folder]
//        tarvik_bench views <notes> [runs] [data-folder]      the window's figures only
//        tarvik_bench transfer <notes> [runs] [data-folder]   memory at each step of export and
//                                                             import
//        and the large-note modes in main().
#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <thread>

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QPlainTextDocumentLayout>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTextStream>
#include <QTimer>

#include <malloc.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>

#include "Deployment.h"
#include "Notebook.h"
#include "app/FirstRun.h"
#include "bound/BoundComboBox.h"
#include "bound/BoundGrid.h"
#include "bound/BoundLineEdit.h"
#include "bound/BoundLookupCombo.h"
#include "bound/BoundMemo.h"
#include "credentials/LoginDialog.h"
#include "desktop/Desktop.h"
#include "desktop/ProgressDisplay.h"
#include "groups/GroupManager.h"
#include "memo/MainWindow.h"
#include "memo/NoteListMenu.h"
#include "platform/FileSystem.h"
#include "storage/BackupNames.h"
#include "storage/DataFileCopy.h"
#include "storage/DataFilePath.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Figure {
    double median = 0, min = 0, max = 0;
    // The longest stalls of the window thread (see StallMeter); negative when not watched.
    double stall = -1, stallMax = -1;
    double stallAfterDisplay = -1;  // negative when no progress display showed
};

Figure summarize(std::vector<double> seconds) {
    std::sort(seconds.begin(), seconds.end());
    return {seconds[seconds.size() / 2], seconds.front(), seconds.back()};
}

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Watches the window thread with a 5 ms timer: the longest gap between its ticks is the longest
// time the thread went without serving its event loop.
class StallMeter {
public:
    StallMeter() {
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
        m_timer.start(5);
    }
    void start() {
        m_last = Clock::now();
        m_longest = 0;
        m_afterDisplay = -1;
    }
    void stop() { tick(); }
    double longest() const { return m_longest; }
    double afterDisplay() const { return m_afterDisplay; }

private:
    static bool displayShown() {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (const auto* display = window->findChild<desktop::ProgressDisplay*>();
                display && display->isVisible())
                return true;
        return false;
    }
    void tick() {
        const double gap = secondsSince(m_last);
        m_longest = std::max(m_longest, gap);
        if (m_afterDisplay >= 0) m_afterDisplay = std::max(m_afterDisplay, gap);
        m_last = Clock::now();
        if (m_afterDisplay < 0 && displayShown()) m_afterDisplay = 0;
    }

    QTimer m_timer;
    Clock::time_point m_last = Clock::now();
    double m_longest = 0;
    double m_afterDisplay = -1;
};

StallMeter* g_meter = nullptr;

// Runs `prepare` (untimed) then `work` (timed, its stalls watched), `runs` times.
Figure measure(int runs, const std::function<void()>& prepare, const std::function<void()>& work) {
    std::vector<double> seconds, stalls;
    double afterDisplay = -1;
    for (int i = 0; i < runs; ++i) {
        if (prepare) prepare();
        if (g_meter) g_meter->start();
        const auto start = Clock::now();
        work();
        seconds.push_back(secondsSince(start));
        if (g_meter) {
            g_meter->stop();
            stalls.push_back(g_meter->longest());
            afterDisplay = std::max(afterDisplay, g_meter->afterDisplay());
        }
    }
    Figure figure = summarize(seconds);
    if (!stalls.empty()) {
        const Figure s = summarize(stalls);
        figure.stall = s.median;
        figure.stallMax = s.max;
        figure.stallAfterDisplay = afterDisplay;
    }
    return figure;
}

QTextStream out(stdout);

void print(const QString& name, const Figure& f, const QString& floorName = {},
           const Figure* floor = nullptr) {
    const auto stall = [](double seconds) {
        return seconds < 0 ? QStringLiteral("-") : QString::number(seconds, 'f', 3);
    };
    out << QStringLiteral("%1\t%2\t%3\t%4\t%5\t%6\t%7")
               .arg(name)
               .arg(f.median, 0, 'f', 5)
               .arg(f.min, 0, 'f', 5)
               .arg(f.max, 0, 'f', 5)
               .arg(stall(f.stall), stall(f.stallMax), stall(f.stallAfterDisplay));
    if (floor)
        out << QStringLiteral("\t%1\t%2\t%3")
                   .arg(floorName)
                   .arg(floor->median, 0, 'f', 5)
                   .arg(f.median / floor->median, 0, 'f', 2);
    out << '\n';
    out.flush();
}

// Answers every box without showing it, so nothing waits for a user.
class SilentDesktop : public desktop::Desktop {
public:
    void showMessage(const QString&, const QString&) override {}
    void showError(const QString& text) override { qFatal("error box: %s", qPrintable(text)); }
    bool confirm(const QString&) override { return true; }
    std::optional<desktop::FontChoice> chooseFont(const desktop::FontChoice&, QWidget*) override {
        return {};
    }
    void openUrl(const QString&) override {}
    QString chooseFolder(const QString&) override { return folder; }
    QStringList chooseFiles(const QString&, const QString&) override { return files; }

    QString folder;
    QStringList files;
};

sqlite3* openRaw(const QString& path) {
    sqlite3* db = nullptr;
    // Create, so that an attached copy can be made.
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                    nullptr);
    sqlite3_key(db, deployment::kDatabasePassword, int(strlen(deployment::kDatabasePassword)));
    return db;
}

// --- Floors -----------------------------------------------------------------------------------

// Opening the file and reading rowid, date, title, group and mark of every note.
void openFloor(const QString& path) {
    sqlite3* db = openRaw(path);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT rowid, 日期, 标题, 分组, 筛选 FROM 备忘录", -1, &st, nullptr);
    std::vector<std::string> titles;
    while (sqlite3_step(st) == SQLITE_ROW)
        titles.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 2)));
    sqlite3_finalize(st);
    sqlite3_close(db);
}

// The rowid that splits the notes into two halves, for reading them on both cores.
qint64 middleRowid(const QString& path) {
    sqlite3* db = openRaw(path);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT rowid FROM 备忘录 ORDER BY rowid LIMIT 1 "
                       "OFFSET (SELECT count(*) / 2 FROM 备忘录)",
                       -1, &st, nullptr);
    const qint64 middle = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : 0;
    sqlite3_finalize(st);
    sqlite3_close(db);
    return middle;
}

// Reading every body through the engine's C API on both cores: two connections, each over
// half of the rows, keeping the texts.
void bodiesFloor(const QString& path, qint64 middle) {
    const auto readHalf = [&](qint64 from, qint64 to) {
        sqlite3* db = openRaw(path);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "SELECT 内容 FROM 备忘录 WHERE rowid BETWEEN ?1 AND ?2", -1, &st,
                           nullptr);
        sqlite3_bind_int64(st, 1, from);
        sqlite3_bind_int64(st, 2, to);
        std::vector<std::string> bodies;
        while (sqlite3_step(st) == SQLITE_ROW) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
            bodies.emplace_back(text ? text : "", size_t(sqlite3_column_bytes(st, 0)));
        }
        sqlite3_finalize(st);
        sqlite3_close(db);
    };
    std::thread second(readHalf, middle, std::numeric_limits<qint64>::max());
    readHalf(std::numeric_limits<qint64>::min(), middle - 1);
    second.join();
}

struct Texts {
    std::vector<std::string> titles, bodies;
    qint64 bytes = 0;
};

Texts loadTexts(const QString& path) {
    Texts texts;
    sqlite3* db = openRaw(path);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT 标题, 内容 FROM 备忘录", -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW) {
        for (int c = 0; c < 2; ++c) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
            (c ? texts.bodies : texts.titles).emplace_back(text ? text : "");
            texts.bytes += sqlite3_column_bytes(st, c);
        }
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return texts;
}

volatile int g_sink = 0;  // keeps the scans from being optimised away

int memmemScan(const Texts& texts, const QByteArray& needle) {
    int found = 0;
    for (size_t i = 0; i < texts.titles.size(); ++i) {
        if (memmem(texts.titles[i].data(), texts.titles[i].size(), needle.data(),
                   size_t(needle.size())) ||
            memmem(texts.bodies[i].data(), texts.bodies[i].size(), needle.data(),
                   size_t(needle.size())))
            ++found;
    }
    g_sink = g_sink + found;
    return found;
}

void compactionFloor(const QString& path, const QString& copy) {
    QFile::remove(copy);
    sqlite3* db = openRaw(path);
    // Without a key of its own the copy takes the file's key as already derived, as compaction
    // does: one key derivation, not two. The key is derived at the first read; attached before
    // it, the copy would be written in the clear.
    sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
    const QByteArray attach = QStringLiteral("ATTACH DATABASE '%1' AS c").arg(copy).toUtf8();
    sqlite3_exec(db, attach.constData(), nullptr, nullptr, nullptr);
    if (sqlite3_exec(db, "SELECT sqlcipher_export('c')", nullptr, nullptr, nullptr) != SQLITE_OK)
        qFatal("export failed: %s", sqlite3_errmsg(db));
    sqlite3_exec(db, "DETACH DATABASE c", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

// What an import cannot do without: reading every file, then storing its text as a note (the
// first line its title) through the engine's C API, all in one transaction.
void importFloor(const QString& path, const QStringList& files, qint64 group) {
    std::vector<QByteArray> texts;
    texts.reserve(size_t(files.size()));
    for (const QString& name : files) {
        QFile file(name);
        if (!file.open(QIODevice::ReadOnly)) qFatal("cannot read %s", qPrintable(name));
        texts.push_back(file.readAll());
    }
    sqlite3* db = openRaw(path);
    sqlite3_busy_timeout(db, 10000);  // the window's body reader may hold the file a moment
    sqlite3_stmt* st = nullptr;
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_prepare_v2(db,
                       "INSERT INTO 备忘录 (日期, 标题, 分组, 筛选, 内容) "
                       "VALUES ('2026-12-16T00:00:00', ?1, ?2, 0, ?3)",
                       -1, &st, nullptr);
    for (const QByteArray& text : texts) {
        const qsizetype end = text.indexOf('\n');
        const qsizetype titleSize = end < 0 ? text.size() : end;
        sqlite3_bind_text(st, 1, text.constData(), int(titleSize), SQLITE_STATIC);
        sqlite3_bind_int64(st, 2, group);
        sqlite3_bind_text(st, 3, text.constData() + titleSize, int(text.size() - titleSize),
                          SQLITE_STATIC);
        if (sqlite3_step(st) != SQLITE_DONE) qFatal("insert failed: %s", sqlite3_errmsg(db));
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
        qFatal("commit failed: %s", sqlite3_errmsg(db));
    sqlite3_close(db);
}

void writeNoteFiles(const Texts& texts, const QString& folder) {
    QDir().mkpath(folder);
    for (size_t i = 0; i < texts.titles.size(); ++i) {
        QFile file(QStringLiteral("%1/%2.txt").arg(folder).arg(i));
        file.open(QIODevice::WriteOnly);
        file.write(texts.titles[i].data(), qint64(texts.titles[i].size()));
        file.write("\n");
        file.write(texts.bodies[i].data(), qint64(texts.bodies[i].size()));
    }
}

// Every file under `folder`, relative to it.
QStringList filesUnder(const QString& folder) {
    QStringList files;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) files.append(QDir(folder).relativeFilePath(it.next()));
    return files;
}

// The floor of export and import: the same files read and written again, nothing else.
void copyFiles(const QString& from, const QString& to, const QStringList& files) {
    for (const QString& file : files) {
        const QString target = QDir(to).filePath(file);
        QDir().mkpath(QFileInfo(target).path());
        QFile in(QDir(from).filePath(file));
        QFile out(target);
        if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly) ||
            out.write(in.readAll()) < 0)
            qFatal("copy failed: %s", qPrintable(file));
    }
}

// --- The program --------------------------------------------------------------------------------

void processEvents() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

qint64 groupOfFirstRare(const QString& path) {
    sqlite3* db = openRaw(path);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT 分组 FROM 备忘录 WHERE instr(标题, ?1) LIMIT 1", -1, &st,
                       nullptr);
    const QByteArray rare = bench::kRareChinese.toUtf8();
    sqlite3_bind_text(st, 1, rare.constData(), int(rare.size()), SQLITE_TRANSIENT);
    const qint64 group = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : 1;
    sqlite3_finalize(st);
    sqlite3_close(db);
    return group;
}

void pickGroup(TForm_bwl& w, qint64 key) {
    w.ADOTable_chshh.edit();
    w.ADOTable_chshh.setValue(QStringLiteral("分组"), key);
    w.DBLookupComboBox_fzClick();
}

void setSearch(TForm_bwl& w, const QString& field, const QString& text) {
    w.DBComboBox_sszd->setCurrentIndex(w.DBComboBox_sszd->findText(field));
    w.DBEdit_ssnr->setText(text);
}

// --- The day's backup ----------------------------------------------------------------------------

// The floor of a backup: the file's bytes copied as they are and synced.
void plainCopy(const QString& from, const QString& to) {
    QFile in(from);
    QFile out(to);
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot copy %s", qPrintable(from));
    QByteArray buffer(64 * 1024, Qt::Uninitialized);
    for (qint64 n; (n = in.read(buffer.data(), buffer.size())) > 0;)
        out.write(buffer.constData(), n);
    out.flush();
    ::fdatasync(out.handle());
}

TForm_bwl& startProgram(std::unique_ptr<TForm_bwl>& window, const MemoSetup& setup) {
    window = std::make_unique<TForm_bwl>(setup);
    new TForm_dl(window->ADOTable_yhb, window.get());
    processEvents();
    if (!window->isVisible()) qFatal("main window not shown");
    return *window;
}

void editTitle(TForm_bwl& w, int n) {
    w.ADOTable_bwl.edit();
    w.ADOTable_bwl.setValue(QStringLiteral("标题"), QStringLiteral("改过的标题%1").arg(n));
}

// The first start of a day beside an ordinary one, taken in turns; a post made at once after
// that start, while the backup copies the file, beside an ordinary post; and the backup beside
// a plain copy of the file. Leaves `window` without a backup running.
void measureBackup(int runs, const MemoSetup& setup, std::unique_ptr<TForm_bwl>& window) {
    MemoSetup daily = setup;
    daily.backupCount = 10;
    const QString folder = backupFolder(setup.executablePath);
    const auto withoutBackups = [&] {
        window.reset();
        QDir(folder).removeRecursively();
    };
    std::vector<double> first, ordinary;
    const MemoSetup* const starts[] = {&setup, &daily};
    for (int i = 0; i < runs; ++i) {
        for (const MemoSetup* start : starts) {
            const Figure once = measure(1, withoutBackups, [&] { startProgram(window, *start); });
            (start == &daily ? first : ordinary).push_back(once.median);
        }
    }
    const Figure ordinaryStart = summarize(ordinary);
    print(QStringLiteral("start-up, first of the day"), summarize(first),
          QStringLiteral("start-up"), &ordinaryStart);

    int edits = 0;
    const Figure postAtOnce = measure(
        runs,
        [&] {
            withoutBackups();
            editTitle(startProgram(window, daily), ++edits);
        },
        [&] { window->Button_bcClick(); });
    withoutBackups();
    startProgram(window, setup);
    const Figure post = measure(
        runs, [&] { editTitle(*window, ++edits); }, [&] { window->Button_bcClick(); });
    print(QStringLiteral("post at once after that start"), postAtOnce, QStringLiteral("post"),
          &post);

    const QString data = dataFilePath(setup.executablePath);
    const QString copy = folder + QStringLiteral("/plain-copy.dat");
    QDir().mkpath(folder);
    const Figure copyFloor = measure(
        runs, [&] { QFile::remove(copy); }, [&] { plainCopy(data, copy); });
    QFile::remove(copy);
    const QString made =
        QDir(folder).filePath(backupFileName(setup.executablePath, QDate(2026, 12, 16)));
    const Figure backup = measure(
        runs, [&] { QFile::remove(made); },
        [&] {
            DataFileCopy backupCopy(window->ADOConnection_bwl, made);
            backupCopy.finish(setup.databaseKey);
        });
    QDir(folder).removeRecursively();
    print(QStringLiteral("backup"), backup, QStringLiteral("plain copy"), &copyFloor);
}

// The program's start as the user meets it: the main window and its login, shown.
std::unique_ptr<TForm_bwl> showMainWindow(const MemoSetup& setup) {
    auto window = std::make_unique<TForm_bwl>(setup);
    new TForm_dl(window->ADOTable_yhb, window.get());
    processEvents();
    if (!window->isVisible()) qFatal("main window not shown");
    return window;
}

// --- One large note ------------------------------------------------------------------------------

// The floor of showing a note's text: its document made on one thread, nothing else.
void documentFloor(const QString& text) {
    QTextDocument document;
    document.setDocumentLayout(new QPlainTextDocumentLayout(&document));
    document.setPlainText(text);
}

bool noteShown(const TForm_bwl& w, qsizetype length) {
    return w.DBMemo_nr->document()->characterCount() - 1 == length;
}

// A notebook whose current note is large: from the start to the window, from the start to the
// note's text in the editor, a key typed into the note, and its save (Ctrl+S); each beside its
// floor: the start with a small note, the note's document made alone.
void measureLargeNote(int runs, const QString& dataFolder, const QList<int>& sizes) {
    QTemporaryDir work;
    const QString program = work.filePath(QStringLiteral("tarvik.bin"));
    const QString data = dataFilePath(program);
    const MemoSetup setup{program, QByteArray(deployment::kDatabasePassword),
                          firstRunRows(QRect(0, 0, 1280, 800))};
    std::unique_ptr<TForm_bwl> window;
    const auto startWindow = [&] { window = showMainWindow(setup); };
    const auto notebook = [&](int lines, int titleCharacters = 0) {
        const QString master = QStringLiteral("%1/large-note-%2-%3.dat")
                                   .arg(dataFolder)
                                   .arg(lines)
                                   .arg(titleCharacters);
        if (!QFile::exists(master)) bench::writeLargeNoteNotebook(master, lines, titleCharacters);
        window.reset();
        QFile::remove(data);
        QFile::copy(master, data);
    };

    notebook(10);
    const Figure smallStart = measure(
        runs, [&] { window.reset(); }, startWindow);
    print(QStringLiteral("start-up, small note"), smallStart);
    // A title of millions of characters, which the list shows.
    notebook(10, 3000000);
    const Figure longTitle = measure(
        runs, [&] { window.reset(); }, startWindow);
    print(QStringLiteral("start-up, a title of 3 M characters"), longTitle,
          QStringLiteral("start-up, small note"), &smallStart);
    for (const int lines : sizes) {
        const QString text = bench::largeBody(lines);
        const QString size =
            QStringLiteral("%1 MB").arg(double(text.toUtf8().size()) / 1e6, 0, 'f', 1);
        notebook(lines);
        const Figure floor = measure(runs, nullptr, [&] { documentFloor(text); });
        const Figure start = measure(
            runs, [&] { window.reset(); }, startWindow);
        print(QStringLiteral("start-up, %1 note").arg(size), start,
              QStringLiteral("start-up, small note"), &smallStart);
        const Figure shown = measure(
            runs, [&] { window.reset(); },
            [&] {
                startWindow();
                while (!noteShown(*window, text.size()))
                    QCoreApplication::processEvents(
                        QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
            });
        print(QStringLiteral("  its text shown from the start"), shown,
              QStringLiteral("its document made alone"), &floor);

        TForm_bwl& w = *window;
        w.activateWindow();
        w.DBMemo_nr->setFocus();
        processEvents();
        // From the key's arrival to the note painted with it.
        const auto typeKey = [&](Qt::Key key, const QString& typed) {
            const int before = w.DBMemo_nr->document()->characterCount();
            QCoreApplication::postEvent(
                w.DBMemo_nr, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier, typed));
            QCoreApplication::postEvent(
                w.DBMemo_nr, new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier, typed));
            while (w.DBMemo_nr->document()->characterCount() == before) processEvents();
            w.DBMemo_nr->viewport()->repaint();
        };
        const Figure typed =
            measure(runs, nullptr, [&] { typeKey(Qt::Key_X, QStringLiteral("x")); });
        print(QStringLiteral("  a key typed into it"), typed);
        int saves = 0;
        const Figure saved = measure(
            runs,
            [&] {
                if (saves++ > 0) typeKey(Qt::Key_Y, QStringLiteral("y"));
            },
            [&] { w.menu_bcClick(); });
        print(QStringLiteral("  its save (Ctrl+S)"), saved);
        if (w.ADOTable_bwl.isEditing() || w.ADOConnection_bwl.isOpen() == false)
            qFatal("the note was not saved");
        Statement stored(w.ADOConnection_bwl,
                         QStringLiteral("SELECT length(内容) FROM 备忘录 ORDER BY rowid LIMIT 1"));
        stored.step();
        if (stored.columnInt(0) != text.size() + runs + runs - 1)
            qFatal("the saved note has %lld characters", stored.columnInt(0));
    }
    window.reset();
}

// --- Memory of export and import --------------------------------------------------------------

// A line of /proc/self/status in KiB ("VmRSS", "VmHWM").
long statusKb(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLong();
    return -1;
}

// Starts a new peak: VmHWM counts from here on.
void resetPeak() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly)) clear.write("5");
}

// The memory after one step: resident now, the peak during the step and since the first step,
// and the heap's bytes in use and held free.
void printMemory(const QString& step) {
    static long peak = 0;
    const long stepPeak = statusKb("VmHWM");
    peak = std::max(peak, stepPeak);
    const struct mallinfo2 heap = mallinfo2();
    out << QStringLiteral("%1\t%2\t%3\t%4\t%5\t%6\n")
               .arg(step)
               .arg(statusKb("VmRSS") / 1024)
               .arg(stepPeak / 1024)
               .arg(peak / 1024)
               .arg(qulonglong(heap.uordblks + heap.hblkhd) >> 20)
               .arg(qulonglong(heap.fordblks) >> 20);
    out.flush();
    resetPeak();
}

// The memory of export and import as the benchmark runs them: the window on the notebook with
// every body read, `runs` exports of every note, then `runs` imports of the exported files into
// another group, each after the benchmark's own removal of the notes imported before, and at
// the end the bodies of the notes imported last read too. The memory after each step, in MiB.
void measureTransfer(int runs, SilentDesktop& silent, const MemoSetup& setup, const QString& data) {
    out << "step\trss-mib\tstep-peak-mib\tpeak-mib\theap-used-mib\theap-free-mib\n";
    resetPeak();
    std::unique_ptr<TForm_bwl> window = showMainWindow(setup);
    TForm_bwl& w = *window;
    printMemory(QStringLiteral("window shown"));
    w.ADOTable_bwl.waitForDeferred();
    printMemory(QStringLiteral("bodies read"));

    NoteListMenu* transfer = w.findChild<NoteListMenu*>();
    QTemporaryDir exports;
    for (int run = 0; run < runs; ++run) {
        if (run > 0) QDir(silent.folder).removeRecursively();
        silent.folder = exports.filePath(QString::number(run));
        QDir().mkpath(silent.folder);
        const auto start = Clock::now();
        transfer->exportAll();
        printMemory(QStringLiteral("export (%1 s)").arg(secondsSince(start), 0, 'f', 2));
    }

    const QString exported =
        QDir(silent.folder)
            .filePath(QDir(silent.folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot).value(0));
    silent.files.clear();
    for (const QString& file : filesUnder(exported))
        if (file.endsWith(QStringLiteral(".md")))
            silent.files.append(QDir(exported).filePath(file));
    const qint64 rareGroup = groupOfFirstRare(data);
    pickGroup(w, rareGroup == 1 ? 2 : 1);
    printMemory(QStringLiteral("group picked"));
    qint64 lastRowid = 0;
    {
        Statement last(w.ADOConnection_bwl, QStringLiteral("SELECT max(rowid) FROM 备忘录"));
        last.step();
        lastRowid = last.columnInt(0);
    }
    for (int run = 0; run < runs; ++run) {
        // The benchmark's own step before each import, not the program's.
        w.ADOQuery.execute(QStringLiteral("DELETE FROM 备忘录 WHERE rowid > ?"), {lastRowid});
        w.ADOTable_bwl.close();
        w.ADOTable_bwl.open();
        printMemory(QStringLiteral("imported notes deleted, reopened (benchmark)"));
        const auto start = Clock::now();
        transfer->importFiles();
        printMemory(QStringLiteral("import (%1 s)").arg(secondsSince(start), 0, 'f', 2));
    }
    w.ADOQuery.execute(QStringLiteral("DELETE FROM 备忘录 WHERE rowid > ?"), {lastRowid});
    printMemory(QStringLiteral("imported notes deleted (benchmark)"));
    w.ADOTable_bwl.waitForDeferred();
    printMemory(QStringLiteral("the bodies of the notes imported last read"));
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    SilentDesktop silent;
    desktop::install(&silent);
    const QStringList args = app.arguments();
    if (args.value(1) == QStringLiteral("write-large-note")) {
        // For trying the program by hand: tarvik_bench write-large-note <file> <lines> [title]
        bench::writeLargeNoteNotebook(args.value(2), args.value(3).toInt(), args.value(4).toInt());
        return 0;
    }
    if (args.value(1) == QStringLiteral("large-note")) {
        // tarvik_bench large-note [runs] [data-folder] [lines...]
        QList<int> sizes;
        for (qsizetype i = 4; i < args.size(); ++i) sizes.append(args[i].toInt());
        if (sizes.isEmpty()) sizes = {100000, 1000000};
        const QString folder =
            args.value(3, QDir::current().filePath(QStringLiteral("bench-data")));
        QDir().mkpath(folder);
        StallMeter meter;
        g_meter = &meter;
        measureLargeNote(args.value(2, QStringLiteral("3")).toInt(), folder, sizes);
        return 0;
    }
    // The views mode: the window's figures only, without their floors, the backup's, export's
    // and import's: for following the stalls of a large notebook quickly.
    const bool viewsOnly = args.value(1) == QStringLiteral("views");
    const bool transferOnly = args.value(1) == QStringLiteral("transfer");
    const int first = viewsOnly || transferOnly ? 2 : 1;
    const int notes = args.value(first, QStringLiteral("1000")).toInt();
    const int runs = args.value(first + 1, QStringLiteral("5")).toInt();
    const QString dataFolder =
        args.value(first + 2, QDir::current().filePath(QStringLiteral("bench-data")));
    QDir().mkpath(dataFolder);

    const QString master = QStringLiteral("%1/notes-%2.dat").arg(dataFolder).arg(notes);
    if (!QFile::exists(master)) bench::writeNotebook(master, notes, 20261216);

    QTemporaryDir work;
    const QString program = work.filePath(QStringLiteral("tarvik.bin"));
    const QString data = dataFilePath(program);
    QFile::copy(master, data);
    const MemoSetup setup{program, QByteArray(deployment::kDatabasePassword),
                          firstRunRows(QRect(0, 0, 1280, 800))};

    out << "notes\t" << notes << '\n';
    if (notes == 0) {  // the empty program's own footprint
        auto window = std::make_unique<TForm_bwl>(setup);
        new TForm_dl(window->ADOTable_yhb, window.get());
        processEvents();
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        out << "peak-rss-kb\t" << usage.ru_maxrss << '\n';
        return 0;
    }

    if (transferOnly) {
        measureTransfer(runs, silent, setup, data);
        return 0;
    }

    // Floors.
    Figure openFloorFigure, searchFloor[2], peer[2], bodiesFloorFigure, compactionFloorFigure,
        windowFloorFigure;
    qint64 textBytes = 0;
    if (!viewsOnly) {
        openFloorFigure = measure(runs, nullptr, [&] { openFloor(data); });
        {
            const Texts texts = loadTexts(data);
            textBytes = texts.bytes;
            const QByteArray needles[2] = {bench::kRareChinese.toUtf8(), bench::kAbsent.toUtf8()};
            for (int n = 0; n < 2; ++n)
                searchFloor[n] = measure(runs, nullptr, [&] { memmemScan(texts, needles[n]); });
            const QString rg = QStandardPaths::findExecutable(QStringLiteral("rg"));
            const QString files = QStringLiteral("%1/files-%2").arg(dataFolder).arg(notes);
            if (!rg.isEmpty()) {
                if (!QFileInfo::exists(files)) writeNoteFiles(texts, files);
                for (int n = 0; n < 2; ++n)
                    peer[n] = measure(runs, nullptr, [&] {
                        QProcess p;
                        p.start(rg, {QStringLiteral("-F"), QStringLiteral("-c"),
                                     QString::fromUtf8(needles[n]), files});
                        p.waitForFinished(-1);
                    });
            }
        }
        const qint64 middle = middleRowid(data);
        bodiesFloorFigure = measure(runs, nullptr, [&] { bodiesFloor(data, middle); });
        // Each copy starts on a settled disk: what the one before wrote is on it.
        compactionFloorFigure = measure(runs, ::sync, [&] {
            compactionFloor(data, work.filePath(QStringLiteral("floor.da_")));
        });
        QFile::remove(work.filePath(QStringLiteral("floor.da_")));
        out << "text-bytes\t" << textBytes << '\n';
        // The window itself costs every start the same time, which a start on an empty notebook
        // shows beside that notebook's open floor: the open floor plus that is what a start needs.
        const QString emptyMaster = QStringLiteral("%1/notes-0.dat").arg(dataFolder);
        if (!QFile::exists(emptyMaster)) bench::writeNotebook(emptyMaster, 0, 20261216);
        QTemporaryDir emptyWork;
        const MemoSetup emptySetup{emptyWork.filePath(QStringLiteral("tarvik.bin")),
                                   setup.databaseKey, setup.firstRunRows};
        const QString emptyData = dataFilePath(emptySetup.executablePath);
        QFile::copy(emptyMaster, emptyData);
        const Figure emptyOpen = measure(runs, nullptr, [&] { openFloor(emptyData); });
        std::unique_ptr<TForm_bwl> empty;
        const Figure emptyStart = measure(
            runs, [&] { empty.reset(); }, [&] { empty = showMainWindow(emptySetup); });
        empty.reset();
        windowFloorFigure = openFloorFigure;
        windowFloorFigure.median += std::max(0.0, emptyStart.median - emptyOpen.median);
    }
    // A floor to print beside a figure: none when only the window's figures are measured.
    const auto floorOf = [&](const Figure& floor) { return viewsOnly ? nullptr : &floor; };
    StallMeter meter;
    g_meter = &meter;

    // Start-up: from the entry's first step to the visible main window.
    std::unique_ptr<TForm_bwl> window;
    const auto startWindow = [&] { window = showMainWindow(setup); };
    const Figure startup = measure(
        runs, [&] { window.reset(); }, startWindow);
    print(QStringLiteral("start-up"), startup, QStringLiteral("open-floor"),
          floorOf(openFloorFigure));
    print(QStringLiteral("  beside the window's own start"), startup,
          QStringLiteral("open floor + empty notebook's window"), floorOf(windowFloorFigure));

    const qint64 rareGroup = groupOfFirstRare(data);
    window->ADOTable_bwl.waitForDeferred();  // the searches below find the bodies read

    TForm_bwl& w = *window;
    const qint64 otherGroup = rareGroup == 1 ? 2 : 1;
    struct View {
        QString name;
        qint64 group;  // 0: 全部
        QString field;
    };
    const View views[] = {
        {QStringLiteral("search title in group"), rareGroup, QStringLiteral("标题")},
        {QStringLiteral("search body in group"), rareGroup, QStringLiteral("内容")},
        {QStringLiteral("search title over all"), 0, QStringLiteral("标题")},
        {QStringLiteral("search body over all"), 0, QStringLiteral("内容")},
        {QStringLiteral("search title or body over all"), 0, QStringLiteral("综合")},
        {QStringLiteral("mark view in group"), rareGroup, QStringLiteral("综合")},
    };
    const QString texts[2] = {bench::kRareChinese, bench::kAbsent};
    const char* kinds[2] = {"few", "none"};
    for (const View& view : views) {
        for (int n = 0; n < 2; ++n) {
            const Figure f = measure(
                runs,
                [&] {
                    pickGroup(w, view.group);
                    setSearch(w, view.field, texts[n]);
                },
                [&] { w.DBEdit_ssnrClick(); });
            print(view.name + QStringLiteral(" (") + QLatin1String(kinds[n]) + QLatin1Char(')'), f,
                  QStringLiteral("memmem"), floorOf(searchFloor[n]));
            if (peer[n].median > 0) print(QStringLiteral("  ripgrep peer"), peer[n]);
        }
    }

    // A post in the mark view re-marks and reloads.
    pickGroup(w, rareGroup);
    setSearch(w, QStringLiteral("综合"), QStringLiteral("的"));
    w.DBEdit_ssnrClick();
    int edit = 0;
    const Figure markPost = measure(
        runs,
        [&] {
            w.ADOTable_bwl.edit();
            w.ADOTable_bwl.setValue(QStringLiteral("标题"), QStringLiteral("的标题%1").arg(++edit));
        },
        [&] { w.Button_bcClick(); });
    print(QStringLiteral("post in mark view"), markPost, QStringLiteral("memmem"),
          floorOf(searchFloor[0]));

    pickGroup(w, 0);
    for (int column = 0; column < 2; ++column) {
        const Figure sort = measure(
            runs, [&] { w.DBGrid_bg->setCurrentColumn(column); },
            [&] { w.DBGrid_bgTitleClick(column); });
        print(column ? QStringLiteral("sort by title (all notes)")
                     : QStringLiteral("sort by date (all notes)"),
              sort);
    }
    int switches = 0;
    const Figure groupSwitch =
        measure(runs, nullptr, [&] { pickGroup(w, ++switches % 2 ? rareGroup : otherGroup); });
    print(QStringLiteral("switch group"), groupSwitch);
    const Figure groupManager = measure(runs, nullptr, [&] {
        TForm_fz dialog(w.ADOTable_fz, w.ADOTable_zhdfz, &w);
        dialog.Button_fhClick();
    });
    print(QStringLiteral("close group manager"), groupManager);
    // As a user compacts: with the bodies read, on a settled disk.
    const Figure compaction = measure(
        runs,
        [&] {
            w.ADOTable_bwl.waitForDeferred();
            ::sync();
        },
        [&] { w.Button_ysClick(); });
    print(QStringLiteral("compaction"), compaction, QStringLiteral("sqlcipher_export"),
          floorOf(compactionFloorFigure));
    long browsingPeak = 0, transferPeak = 0;
    if (!viewsOnly) {
        measureBackup(runs, setup, window);
        TForm_bwl& shown = *window;  // the backup's starts made a new window

        // The memory of one session, before the windows below read every body again and again.
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        browsingPeak = usage.ru_maxrss;

        // Export of every note (Markdown files and the HTML page) and import of those files as
        // notes of one group, from the note list's menu, beside a plain copy of the same files.
        NoteListMenu* transfer = shown.findChild<NoteListMenu*>();
        QTemporaryDir exports;
        int exportRun = 0;
        const Figure exportFigure = measure(
            runs,
            [&] {
                if (exportRun > 0) QDir(silent.folder).removeRecursively();
                silent.folder = exports.filePath(QString::number(++exportRun));
                QDir().mkpath(silent.folder);
            },
            [&] { transfer->exportAll(); });
        const QString exported =
            QDir(silent.folder)
                .filePath(
                    QDir(silent.folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot).value(0));
        const QStringList exportedFiles = filesUnder(exported);
        int copyRun = 0;
        const QString copies = exports.filePath(QStringLiteral("copy"));
        const Figure copyFloor = measure(
            runs, [&] { QDir(copies).removeRecursively(); },
            [&] { copyFiles(exported, copies + QString::number(++copyRun % 2), exportedFiles); });
        // The export also makes its files durable before it names them: the same copy, synced as
        // the export syncs it, is the bound of what the user waits for.
        const Figure syncedFloor = measure(
            runs,
            [&] {
                QDir(copies + QStringLiteral("0")).removeRecursively();
                QDir(copies + QStringLiteral("1")).removeRecursively();
            },
            [&] {
                const QString to = copies + QString::number(++copyRun % 2);
                copyFiles(exported, to, exportedFiles);
                platform::syncFiles(to);
                platform::syncFolder(exports.path());
            });
        QDir(copies + QStringLiteral("0")).removeRecursively();
        QDir(copies + QStringLiteral("1")).removeRecursively();
        print(QStringLiteral("export all notes"), exportFigure, QStringLiteral("plain copy"),
              &copyFloor);
        print(QStringLiteral("  beside a synced copy"), exportFigure,
              QStringLiteral("plain copy, synced"), &syncedFloor);

        silent.files.clear();
        for (const QString& file : exportedFiles)
            if (file.endsWith(QStringLiteral(".md")))
                silent.files.append(QDir(exported).filePath(file));
        pickGroup(shown, otherGroup);
        qint64 lastRowid = 0;
        {
            Statement last(shown.ADOConnection_bwl,
                           QStringLiteral("SELECT max(rowid) FROM 备忘录"));
            last.step();
            lastRowid = last.columnInt(0);
        }
        // The notebook as it was before the import.
        const auto dropImported = [&] {
            shown.ADOQuery.execute(QStringLiteral("DELETE FROM 备忘录 WHERE rowid > ?"),
                                   {lastRowid});
        };
        const Figure importFigure = measure(
            runs,
            [&] {
                dropImported();
                shown.ADOTable_bwl.close();
                shown.ADOTable_bwl.open();
            },
            [&] { transfer->importFiles(); });
        if (shown.ADOTable_bwl.recordCount() < silent.files.size())
            qFatal("the import stored too few notes");
        print(QStringLiteral("import all notes"), importFigure, QStringLiteral("plain copy"),
              &copyFloor);
        // The figures below start on the notebook as it was, without the imported notes.
        dropImported();

        getrusage(RUSAGE_SELF, &usage);
        transferPeak = usage.ru_maxrss;
        // The right bound of an import: its files read and their texts stored encrypted (after
        // the memory is taken: the floor holds every file's text at once).
        const Figure storeFloor = measure(
            runs,
            [&] {
                dropImported();
                shown.ADOTable_bwl.waitForDeferred();
            },
            [&] { importFloor(data, silent.files, otherGroup); });
        print(QStringLiteral("  beside its texts stored"), importFigure,
              QStringLiteral("files read + one encrypted transaction"), &storeFloor);
        dropImported();
    }

    // From the start until every body is read, the window serving its events once it shows;
    // the stalls counted are those after it showed.
    const Figure bodiesRead = measure(
        runs, [&] { window.reset(); },
        [&] {
            startWindow();
            g_meter->start();
            while (window->ADOTable_bwl.deferredPending())
                QCoreApplication::processEvents(QEventLoop::AllEvents |
                                                QEventLoop::WaitForMoreEvents);
        });
    print(QStringLiteral("start-up to bodies read"), bodiesRead,
          QStringLiteral("bodies on both cores"), floorOf(bodiesFloorFigure));

    // A body search given the moment the window shows, while the bodies are still being read.
    const Figure coldSearch = measure(
        runs,
        [&] {
            window.reset();
            startWindow();
            pickGroup(*window, rareGroup);
            setSearch(*window, QStringLiteral("内容"), bench::kRareChinese);
        },
        [&] { window->DBEdit_ssnrClick(); });
    print(QStringLiteral("search body in group, typed at once (few)"), coldSearch,
          QStringLiteral("bodies on both cores"), floorOf(bodiesFloorFigure));

    // The same as the user meets it: from the program's start, the window's first show counted
    // in, to the answer of a body search over every note given the moment the window shows.
    // Its floor is the start's floor and the bodies read on both cores, one after the other.
    const Figure fromStart = measure(
        runs, [&] { window.reset(); },
        [&] {
            startWindow();
            pickGroup(*window, 0);
            setSearch(*window, QStringLiteral("内容"), bench::kRareChinese);
            window->DBEdit_ssnrClick();
        });
    Figure startAndBodies = bodiesFloorFigure;
    startAndBodies.median += openFloorFigure.median;
    print(QStringLiteral("search body over all, from the start (few)"), fromStart,
          QStringLiteral("open floor + bodies on both cores"), floorOf(startAndBodies));

    if (viewsOnly) return 0;
    out << "peak-rss-kb\t" << browsingPeak << '\n';
    out << "transfer-peak-rss-kb\t" << transferPeak << '\n';
    return 0;
}
