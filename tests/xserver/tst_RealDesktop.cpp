#include <QtTest>

#include <filesystem>

#include <QCryptographicHash>
#include <QLabel>
#include <QPushButton>

#include "DataFixture.h"
#include "ProgramRun.h"
#include "WindowMap.h"
#include "XSession.h"
#include "app/Application.h"
#include "bound/BoundComboBox.h"
#include "bound/BoundGrid.h"
#include "bound/BoundLineEdit.h"
#include "bound/BoundLookupCombo.h"
#include "bound/BoundMemo.h"
#include "credentials/PasswordDigest.h"
#include "groups/GroupManager.h"
#include "memo/MainWindow.h"
#include "memo/SpinEdit.h"
#include "memo/WindowCaption.h"

namespace {

const QString kErrorCaption = QStringLiteral("Tarvik备忘录 2.0");

QByteArray fileHash(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

QString isoDay(int daysAhead) {
    return QDate::currentDate().addDays(daysAhead).startOfDay().toString(Qt::ISODate);
}

// The main window's caption now and a moment ago: the date may turn while the program starts.
QStringList mainCaptions(const QDate& before) {
    return {windowCaption(before), windowCaption(QDate::currentDate())};
}

// The ways to the program's windows, for the table of their titles.
enum class Route { Main, Login, Message, Groups, UserName, Password, About, ErrorBox };

}  // namespace

// The real program on a real X server, driven by real pointer and key events: the titles the
// window system shows, and what a person's mouse and keyboard change, read back from the data
// file through a connection of the test's own. Each case runs a fresh program on a fresh file.
class tst_RealDesktop : public RealProgramTest {
    Q_OBJECT

    using Run = ProgramRun;

    // Starts the program on the run's file and waits for its main window, found by its
    // caption (as WM_NAME or _NET_WM_NAME; the titles case compares both).
    bool showMain(Run& run) const {
        const QDate day = QDate::currentDate();
        if (!run.session.start(run.file.folder())) return false;
        for (const QString& caption : mainCaptions(day))
            if (const auto main = run.session.waitForWindow(caption)) {
                run.main = *main;
                return true;
            }
        return false;
    }

    // 退出, and the program ends having stored the window's state.
    bool quit(Run& run) const {
        run.session.click(run.main, WindowMap::centre(map().Button_tch));
        return run.session.waitForExit();
    }

    static void setPassword(const DataFixture& file, const QString& password) {
        file.execute(QStringLiteral("UPDATE 用户表 SET 密码=?"), {PasswordDigest(password)});
    }

    // A 用户表 without its password field: the start fails after the file opened.
    static void dropPasswordField(const DataFixture& file) {
        file.execute(QStringLiteral("DROP TABLE 用户表"));
        file.execute(QStringLiteral("CREATE TABLE 用户表 (用户 TEXT)"));
        file.execute(QStringLiteral("INSERT INTO 用户表 (用户) VALUES ('用户')"));
    }

    // Groups 全部 (0), 默认 (1), Work (2) and Home (3); one note "Note" in Work, shown in the
    // Work view; the search field 内容: every closed selector has an entry on either side.
    static void threeGroups(const DataFixture& file) {
        file.execute(QStringLiteral("INSERT INTO 分组 (fz, 分组) VALUES (2, 'Work'), (3, 'Home')"));
        file.addNote(QStringLiteral("Note"), QStringLiteral("body"), 2);
        file.setSetting(QStringLiteral("分组"), 2);
        file.setSetting(QStringLiteral("搜索字段"), QStringLiteral("内容"));
    }

private slots:
    void initTestCase() {
        QVERIFY2(m_server.start(), qPrintable(m_server.error()));
        m_map = std::make_unique<WindowMap>();
    }

    void clicksAndKeysReachTheProgram() {
        Run run(m_server);
        QVERIFY2(showMain(run), qPrintable(run.session.output()));
        // Where the settings put it, at the size the map measured.
        QCOMPARE(run.main.geometry, QRect(QPoint(40, 30), map().size()));

        run.session.click(run.main, WindowMap::centre(map().Button_zj));  // 增加
        QVERIFY(waitUntil([&] { return run.file.column("SELECT 标题 FROM 备忘录").size() == 1; }));
        QVERIFY(run.session.focus(run.main));
        run.session.type(QStringLiteral("Trip"));  // over the new note's title
        QVERIFY2(quit(run), qPrintable(run.session.output()));
        QVERIFY2(run.session.exitCode() == 0, qPrintable(run.session.output()));
        QCOMPARE(run.file.column("SELECT 标题 FROM 备忘录"), QVariantList{"Trip"});
        QCOMPARE(run.file.scalar("SELECT 日期 FROM 备忘录").toString(), isoDay(0));
    }

    // Each window's title as the window system reports it is exactly its caption.
    void windowTitlesAreTheCaptions_data() {
        QTest::addColumn<Route>("route");
        QTest::addColumn<QString>("caption");  // empty: the main window's caption of the day
        QTest::newRow("main window") << Route::Main << QString();
        QTest::newRow("login") << Route::Login << "登录";
        QTest::newRow("message box (wrong password)") << Route::Message << "信息";
        QTest::newRow("group manager") << Route::Groups << "分组";
        QTest::newRow("user name") << Route::UserName << "修改用户名";
        QTest::newRow("password") << Route::Password << "修改密码";
        QTest::newRow("about box") << Route::About << "关于";
        QTest::newRow("error box (用户表 without 密码)") << Route::ErrorBox << kErrorCaption;
    }
    void windowTitlesAreTheCaptions() {
        QFETCH(Route, route);
        QFETCH(QString, caption);
        Run run(m_server);
        const QDate day = QDate::currentDate();
        std::optional<XWindow> window;
        switch (route) {
            case Route::Login:
            case Route::Message:
                setPassword(run.file, QStringLiteral("secret"));
                QVERIFY(run.session.start(run.file.folder()));
                window = run.session.waitForWindow(QStringLiteral("登录"));
                QVERIFY2(window, qPrintable(run.session.output()));
                if (route == Route::Login) break;
                QVERIFY(run.session.focus(*window));
                run.session.type(QStringLiteral("wrong"));
                run.session.key(QStringLiteral("Return"));
                window = run.session.waitForWindow(caption);
                break;
            case Route::ErrorBox:
                dropPasswordField(run.file);
                QVERIFY(run.session.start(run.file.folder()));
                window = run.session.waitForWindow(caption);
                break;
            default: {
                QVERIFY2(showMain(run), qPrintable(run.session.output()));
                if (route == Route::Main) {
                    window = run.main;
                    break;
                }
                const QPushButton* button = route == Route::Groups     ? map().Button_fz
                                            : route == Route::UserName ? map().Button_yh
                                            : route == Route::Password ? map().Button_mm
                                                                       : map().Button_gy;
                run.session.click(run.main, WindowMap::centre(button));
                window = run.session.waitForWindow(caption);
            }
        }
        QVERIFY2(window, qPrintable(run.session.output()));
        const QStringList captions = caption.isEmpty() ? mainCaptions(day) : QStringList{caption};
        // Qt writes the two properties one after the other, and the second may reach the server
        // a moment later: wait a little for both before comparing.
        waitUntil(
            [&] {
                if (const auto now = run.session.refresh(*window)) window = now;
                return captions.contains(window->netTitle) && captions.contains(window->title);
            },
            10000);
        QVERIFY2(captions.contains(window->netTitle),
                 qPrintable("_NET_WM_NAME: " + window->netTitle));
        QVERIFY2(captions.contains(window->title), qPrintable("WM_NAME: " + window->title));
    }

    // A text in the 天数 box that is not a number counts as 0: the box keeps it as typed (read
    // back by copying it into the search box), 天数 adds a note dated today, and Up steps to 1.
    void dayBoxTakesATextThatIsNoNumberAsZero_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("leave");
        QTest::newRow("+ Tab") << "+"
                               << "Tab";
        QTest::newRow("- Tab") << "-"
                               << "Tab";
        QTest::newRow("1-2 Tab") << "1-2"
                                 << "Tab";
        QTest::newRow("+ Enter") << "+"
                                 << "Return";
        QTest::newRow("1-2 Enter") << "1-2"
                                   << "Return";
    }
    void dayBoxTakesATextThatIsNoNumberAsZero() {
        QFETCH(QString, text);
        QFETCH(QString, leave);
        Run run(m_server);
        QVERIFY2(showMain(run), qPrintable(run.session.output()));
        const QPoint box = WindowMap::at(map().SpinEdit_day, {8, map().SpinEdit_day->height() / 2});
        const QPoint label = WindowMap::centre(map().Label_day);
        const auto notes = [&] {
            return run.file.column("SELECT 日期 FROM 备忘录 ORDER BY rowid");
        };

        run.session.click(run.main, box);
        QVERIFY(run.session.focus(run.main));
        run.session.key(QStringLiteral("End shift+Home"));
        run.session.type(text);
        run.session.key(leave);
        // What the box shows now goes through the clipboard into 包含, which 退出 stores.
        run.session.click(run.main, box);
        run.session.key(QStringLiteral("End shift+Home ctrl+c"));
        run.session.click(run.main, WindowMap::centre(map().DBEdit_ssnr));
        run.session.key(QStringLiteral("ctrl+v"));

        run.session.click(run.main, label);  // a note dated today: the text counts as 0
        QVERIFY(waitUntil([&] { return notes().size() == 1; }));
        QCOMPARE(notes(), QVariantList{isoDay(0)});

        run.session.click(run.main, box);
        run.session.key(QStringLiteral("Up"));
        run.session.click(run.main, label);  // dated tomorrow: Up went from 0 to 1
        QVERIFY(waitUntil([&] { return notes().size() == 2; }));
        QVERIFY2(quit(run), qPrintable(run.session.output()));
        QCOMPARE(run.file.scalar("SELECT 搜索内容 FROM 初始化").toString(), text);
        QCOMPARE(notes(), (QVariantList{isoDay(0), isoDay(1)}));
        QCOMPARE(run.file.scalar("SELECT day FROM 初始化").toInt(), 1);
    }

    // A wheel turn over a closed selector chooses nothing: the note keeps its group, the view
    // its group and the search its field.
    void wheelOverAClosedSelectorChangesNothing_data() {
        QTest::addColumn<QString>("selector");
        QTest::addColumn<int>("notches");
        for (const char* selector : {"转到", "分组", "搜索"}) {
            QTest::addRow("%s, down", selector) << selector << -1;
            QTest::addRow("%s, up", selector) << selector << 1;
        }
    }
    void wheelOverAClosedSelectorChangesNothing() {
        QFETCH(QString, selector);
        QFETCH(int, notches);
        Run run(m_server);
        threeGroups(run.file);
        QVERIFY2(showMain(run), qPrintable(run.session.output()));
        const QWidget* control = selector == "转到" ? map().DBLookupComboBox_zhdfz
                                 : selector == "分组"
                                     ? map().DBLookupComboBox_fz
                                     : static_cast<QWidget*>(map().DBComboBox_sszd);
        run.session.wheel(run.main, WindowMap::centre(control), notches);
        QVERIFY2(quit(run), qPrintable(run.session.output()));
        QCOMPARE(run.file.scalar("SELECT 分组 FROM 备忘录").toInt(), 2);
        QCOMPARE(run.file.scalar("SELECT 分组 FROM 初始化").toInt(), 2);
        QCOMPARE(run.file.scalar("SELECT 搜索字段 FROM 初始化").toString(), QStringLiteral("内容"));
    }

    // The 天数 label adds one note for a click or a double click, and none for a press
    // released outside it.
    void dayLabelAddsOneNotePerClick_data() {
        QTest::addColumn<int>("clicks");  // 0: pressed on the label, released on the editor
        QTest::addColumn<int>("notes");
        QTest::newRow("click") << 1 << 1;
        QTest::newRow("double click") << 2 << 1;
        QTest::newRow("released elsewhere") << 0 << 0;
    }
    void dayLabelAddsOneNotePerClick() {
        QFETCH(int, clicks);
        QFETCH(int, notes);
        Run run(m_server);
        QVERIFY2(showMain(run), qPrintable(run.session.output()));
        const QPoint label = WindowMap::centre(map().Label_day);
        if (clicks > 0) {
            run.session.click(run.main, label, clicks);
        } else {
            run.session.press(run.main, label);
            run.session.release(run.main, WindowMap::centre(map().DBMemo_nr));
        }
        QVERIFY2(quit(run), qPrintable(run.session.output()));  // after the clicks are handled
        QCOMPARE(run.file.column("SELECT 日期 FROM 备忘录").size(), notes);
    }

    // Enter on the focused 取消 of the login ends the program: no attempt, nothing stored.
    void enterOnLoginCancelEndsTheProgram() {
        Run run(m_server);
        setPassword(run.file, QStringLiteral("secret"));
        const QByteArray before = fileHash(run.file.dataPath());
        QVERIFY(run.session.start(run.file.folder()));
        const auto login = run.session.waitForWindow(QStringLiteral("登录"));
        QVERIFY2(login, qPrintable(run.session.output()));
        QVERIFY(run.session.focus(*login));
        run.session.key(QStringLiteral("Tab Tab Return"));  // 密码 -> 登录 -> 取消, Enter
        const auto message = [&] {
            for (const XWindow& w : run.session.windows())
                if (w.title == QStringLiteral("信息") || w.netTitle == QStringLiteral("信息"))
                    return true;
            return false;
        };
        QVERIFY(waitUntil([&] { return !run.session.isRunning() || message(); }));
        QVERIFY2(!message(), "Enter on 取消 tried the password");
        QVERIFY(!run.session.isRunning());
        QVERIFY2(run.session.exitCode() == 0, qPrintable(run.session.output()));
        QCOMPARE(fileHash(run.file.dataPath()), before);
    }

    // Every release on a column title sorts, however quick the clicks: two quick clicks on 日期
    // sort it ascending, then descending.
    void quickClicksOnAColumnTitleEachSort_data() {
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("clicks");
        QTest::addColumn<QString>("index");
        QTest::newRow("日期, one click") << 0 << 1 << "日期 ASC";
        QTest::newRow("日期, two quick clicks") << 0 << 2 << "日期 DESC";
        QTest::newRow("日期, three quick clicks") << 0 << 3 << "日期 ASC";
        QTest::newRow("标题, two quick clicks") << 1 << 2 << "标题 DESC";
    }
    void quickClicksOnAColumnTitleEachSort() {
        QFETCH(int, column);
        QFETCH(int, clicks);
        QFETCH(QString, index);
        Run run(m_server);
        run.file.addNote(QStringLiteral("b"), QString(), 1, QStringLiteral("2024-05-17T00:00:00"));
        run.file.addNote(QStringLiteral("a"), QString(), 1, QStringLiteral("2024-05-18T00:00:00"));
        QVERIFY2(showMain(run), qPrintable(run.session.output()));
        run.session.click(run.main, WindowMap::columnTitle(map().DBGrid_bg, column), clicks);
        QVERIFY2(quit(run), qPrintable(run.session.output()));
        QCOMPARE(run.file.scalar("SELECT 索引 FROM 初始化").toString(), index);
    }

    // A start that fails after the file opened shows one error box; after 确定 the program
    // ends, and the file is as it was.
    void failedStartEndsAfterTheErrorBox() {
        Run run(m_server);
        dropPasswordField(run.file);
        const QByteArray before = fileHash(run.file.dataPath());
        QVERIFY(run.session.start(run.file.folder()));
        const auto box = run.session.waitForWindow(kErrorCaption);
        QVERIFY2(box, qPrintable(run.session.output()));
        QCOMPARE(run.session.windows().size(), 1);
        QVERIFY(run.session.focus(*box));
        run.session.key(QStringLiteral("Return"));  // 确定
        const auto anotherWindow = [&] {
            for (const XWindow& w : run.session.windows())
                if (w.id != box->id) return true;
            return false;
        };
        QVERIFY(waitUntil([&] { return !run.session.isRunning() || anotherWindow(); }));
        QVERIFY2(!run.session.isRunning(), "the program runs on after the error box");
        QCOMPARE(fileHash(run.file.dataPath()), before);
        QVERIFY(!QFile::exists(run.file.dataPath() + QStringLiteral("-journal")));
    }

    // A program folder named in GBK bytes, as an archive made on another system unpacks it:
    // the program cannot name its own path as text, so it shows one error box and ends, and
    // writes nothing: no notebook beside it, none in the folder it was started from, and no
    // backup anywhere. (The folder is reached through a link of a UTF-8 name, as the test
    // cannot name it; the program finds its own file behind the link.)
    void aProgramFolderNamedInGbkIsRefused() {
        QTemporaryDir root;
        const std::filesystem::path base(QFile::encodeName(root.path()).toStdString());
        const std::filesystem::path folder = base / "\xB1\xB8\xCD\xFC\xC2\xBC";  // 备忘录
        // Qt cannot name it to remove it.
        const auto removeFolder = qScopeGuard([&] { std::filesystem::remove_all(folder); });
        std::filesystem::create_directory(folder);
        std::filesystem::copy_file(TARVIK_PROGRAM, folder / "tarvik.bin");
        std::filesystem::create_directory(base / "start");
        std::filesystem::create_symlink(folder / "tarvik.bin", base / "start" / "tarvik.bin");
        const QString work = root.filePath(QStringLiteral("work"));
        QVERIFY(QDir().mkpath(work));
        const auto namesIn = [](const std::filesystem::path& dir) {
            QStringList names;
            for (const auto& entry : std::filesystem::directory_iterator(dir))
                names << QString::fromUtf8(entry.path().filename().string());
            names.sort();
            return names;
        };
        const auto rootBackups = [] {
            return QDir(QStringLiteral("/backup")).entryList(QDir::Files | QDir::Hidden);
        };
        const QStringList rootBackupsBefore = rootBackups();

        XSession session(m_server);
        QVERIFY2(session.startProgram(root.filePath(QStringLiteral("start/tarvik.bin")), work),
                 qPrintable(session.output()));
        const auto box = session.waitForWindow(kErrorCaption);
        QVERIFY2(box, qPrintable(session.output()));
        QCOMPARE(session.windows().size(), 1);
        QVERIFY(session.focus(*box));
        session.key(QStringLiteral("Return"));  // 确定
        QVERIFY2(session.waitForExit(), "the program runs on after the error box");
        QVERIFY(session.exitCode() != 0);

        QCOMPARE(namesIn(folder), QStringList{"tarvik.bin"});
        QCOMPARE(namesIn(base / "start"), QStringList{"tarvik.bin"});
        QCOMPARE(QDir(work).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                      QDir::NoDotAndDotDot),
                 QStringList());
        QCOMPARE(rootBackups(), rootBackupsBefore);
    }

    // In the group manager, 上移 on the first row and 下移 on the last do nothing: a name being
    // typed there is not stored, and 返回 drops it.
    // The day's first start copies a large notebook for its backup while the user types: the
    // saves made meanwhile are stored at once, with every key typed, in order, and the backup
    // is made all the same.
    void typingDuringTheDaysBackupIsStoredInOrder() {
        Run run(m_server);
        const qint64 note = run.file.addNote(QStringLiteral("Note"), QString(), 1);
        {
            // Some 300 MB of notes in a group of their own: their copy takes seconds.
            const auto connection = run.file.connect();
            connection->transaction([&] {
                const QString body(512 * 1024, QLatin1Char('f'));
                for (int i = 0; i < 600; ++i)
                    connection->execute(
                        QStringLiteral("INSERT INTO 备忘录 (日期, 标题, 分组, 筛选, 内容) "
                                       "VALUES ('2024-05-17T00:00:00', 'filler', 9, 0, ?)"),
                        {body});
            });
        }
        QVERIFY2(showMain(run), qPrintable(run.session.output()));
        run.session.click(run.main, WindowMap::centre(map().DBMemo_nr));
        run.session.type(QStringLiteral("first"));
        run.session.key(QStringLiteral("ctrl+s"));
        run.session.type(QStringLiteral("second"));
        run.session.key(QStringLiteral("ctrl+s"));
        run.session.type(QStringLiteral("third"));
        // A program closed before its copy ends leaves no backup, and the next start makes it.
        const QString backup = run.file.folder() + QStringLiteral("/backup/tarvik-") +
                               QDate::currentDate().toString(Qt::ISODate) + QStringLiteral(".dat");
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(backup), 300000);
        QVERIFY2(quit(run), qPrintable(run.session.output()));
        QCOMPARE(run.file.scalar("SELECT 内容 FROM 备忘录 WHERE rowid=?", {note}).toString(),
                 QStringLiteral("firstsecondthird"));
        // The note as it was before the day's first change.
        Connection copy;
        copy.open(backup, DataFixture::key());
        Statement body(copy, QStringLiteral("SELECT 内容 FROM 备忘录 WHERE rowid=?1"));
        body.bindAll({note});
        QVERIFY(body.step());
        QCOMPARE(body.column(0).toString(), QString());
    }

    // The window opens on a note of some 30 MB, whose text is made ready beside it for a few
    // seconds: a click into it, keys and saves given meanwhile are carried out on it in order.
    void typingWhileALargeNoteIsMadeReadyIsStoredInOrder() {
        Run run(m_server);
        QString body;
        body.reserve(800000 * 37);
        for (int i = 0; i < 800000; ++i)
            body += QString::number(i) + QStringLiteral(" line of a large note, 一些文字\n");
        const qint64 note = run.file.addNote(QStringLiteral("Large"), body, 1);
        QVERIFY2(showMain(run), qPrintable(run.session.output()));
        run.session.click(run.main, WindowMap::centre(map().DBMemo_nr));
        run.session.key(QStringLiteral("ctrl+End"));
        run.session.type(QStringLiteral("first"));
        run.session.key(QStringLiteral("ctrl+s"));
        run.session.key(QStringLiteral("ctrl+Home"));
        run.session.type(QStringLiteral("second"));
        QVERIFY2(quit(run), qPrintable(run.session.output()));
        const QString stored =
            run.file.scalar("SELECT 内容 FROM 备忘录 WHERE rowid=?", {note}).toString();
        const QString expected = QStringLiteral("second") + body + QStringLiteral("first");
        QCOMPARE(stored.size(), expected.size());
        QVERIFY(stored == expected);
    }

    // The second 增加 gets the key of the note the 删除 took; after a 综合 search and the group
    // picked again the list shows that note once: one more 删除 leaves nothing to edit, where
    // a second copy would stay behind and refuse the title typed into it with an error box.
    void addDeleteAddThenReopenShowsTheNoteOnce() {
        Run run(m_server);
        run.file.setSetting(QStringLiteral("搜索字段"), QStringLiteral("综合"));
        run.file.setSetting(QStringLiteral("搜索内容"), QStringLiteral("标题"));
        QVERIFY2(showMain(run), qPrintable(run.session.output()));
        for (const QPushButton* button : {map().Button_zj, map().Button_shch, map().Button_zj})
            run.session.click(run.main, WindowMap::centre(button));
        run.session.click(run.main, WindowMap::centre(map().DBEdit_ssnr));  // the search runs
        run.session.click(run.main, WindowMap::centre(map().DBLookupComboBox_fz));
        run.session.key(QStringLiteral("Return"));  // 默认, picked again
        run.session.click(run.main, WindowMap::centre(map().Button_shch));
        run.session.click(run.main, WindowMap::cell(map().DBGrid_bg, 0, 1));
        run.session.type(QStringLiteral("Ghost"));
        run.session.key(QStringLiteral("ctrl+s"));
        QVERIFY2(quit(run), qPrintable(run.session.output()));  // no error box stands in the way
        // Typing into the empty list begins a new note, as ever.
        QCOMPARE(run.file.column("SELECT 标题 FROM 备忘录"), QVariantList{"Ghost"});
    }

    void groupMoveAtTheEndStoresNoTypedName_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<bool>("up");
        QTest::newRow("上移 on the first row") << 0 << true;
        QTest::newRow("下移 on the last row") << 2 << false;
    }
    void groupMoveAtTheEndStoresNoTypedName() {
        QFETCH(int, row);
        QFETCH(bool, up);
        Run run(m_server);
        run.file.execute(QStringLiteral("INSERT INTO 分组 (fz, 分组) VALUES (2, 'Work')"));
        const QVariantList names{"全部", "默认", "Work"};
        QVERIFY2(showMain(run), qPrintable(run.session.output()));
        run.session.click(run.main, WindowMap::centre(map().Button_fz));
        const auto groups = run.session.waitForWindow(QStringLiteral("分组"));
        QVERIFY2(groups, qPrintable(run.session.output()));
        const TForm_fz& manager = m_map->groupManager();
        run.session.click(*groups, WindowMap::cell(manager.DBGrid_fz, row, 0));
        QVERIFY(run.session.focus(*groups));
        run.session.type(QStringLiteral("Trip"));
        run.session.click(*groups, WindowMap::centre(up ? manager.Button_sy : manager.Button_xy));
        run.session.click(*groups, WindowMap::centre(manager.Button_fh));  // 返回
        QVERIFY(run.session.waitForNoWindow(QStringLiteral("分组")));
        QVERIFY2(quit(run), qPrintable(run.session.output()));
        QCOMPARE(run.file.column("SELECT 分组 FROM 分组 ORDER BY rowid"), names);
    }
};

int main(int argc, char** argv) {
    Application app(argc, argv);
    tst_RealDesktop test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_RealDesktop.moc"
