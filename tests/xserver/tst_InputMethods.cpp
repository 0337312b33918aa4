#include <QtTest>

#include <QPushButton>

#include "DataFixture.h"
#include "InputMethodDaemon.h"
#include "ProgramRun.h"
#include "WindowMap.h"
#include "XSession.h"
#include "app/Application.h"
#include "bound/BoundGrid.h"
#include "bound/BoundLineEdit.h"
#include "bound/BoundMemo.h"
#include "credentials/PasswordDigest.h"
#include "groups/GroupManager.h"
#include "memo/MainWindow.h"
#include "memo/WindowCaption.h"
#include "platform/ProductTitle.h"

namespace {

using Kind = InputMethodDaemon::Kind;

// Where the text goes.
enum class Control { NewNoteTitle, NoteBody, GroupName, NewUserName };

}  // namespace

Q_DECLARE_METATYPE(InputMethodDaemon::Kind)
Q_DECLARE_METATYPE(Control)

// Chinese typed as a Chinese desktop's user types it: pinyin into the real program on a real
// X server, through ibus (libpinyin) or fcitx5 (its pinyin) running on a session bus of their
// own with a fresh configuration, the candidate chosen with the space bar or its number; the
// text read back from the data file through a connection of the test's own. Then the input
// method the desktop names without a Qt plugin for it.
//
// Keys go through the input method, and it hands them back to the program in order; a click
// does not wait for it. So after typing, each case goes on with keys only until it sees the
// result in the file.
class tst_InputMethods : public RealProgramTest {
    Q_OBJECT

    using Run = ProgramRun;

    static QString skipReason(Kind kind) {
        const QStringList missing = InputMethodDaemon::missingPackages(kind);
        if (missing.isEmpty()) return {};
        return QStringLiteral("not installed: ") + missing.join(QLatin1Char(' ')) +
               QStringLiteral(" (scripts/setup.sh --tests installs them)");
    }

    // Starts the program with `environment` and waits for its main window.
    bool showMain(Run& run, const QProcessEnvironment& environment) const {
        const QDate day = QDate::currentDate();
        if (!run.session.start(run.file.folder(), environment)) return false;
        return waitUntil([&] {
                   for (const QDate& date : {day, QDate::currentDate()})
                       for (const XWindow& window : run.session.windows())
                           if (window.netTitle == windowCaption(date) ||
                               window.title == windowCaption(date)) {
                               run.main = window;
                               return true;
                           }
                   return !run.session.isRunning();
               }) &&
               run.session.isRunning();
    }

    // Polls the stored value until it is no longer `before`; returns it, or `before` when it
    // did not change in time.
    static QVariant storedChange(const std::function<QVariant()>& stored, const QVariant& before) {
        QVariant now = before;
        waitUntil([&] {
            now = stored();
            return now != before;
        });
        return now;
    }

private slots:
    void initTestCase() {
        QVERIFY2(m_server.start(), qPrintable(m_server.error()));
        m_map = std::make_unique<WindowMap>();
    }

    // Pinyin typed into each control lands there as Chinese and is stored as such.
    void chineseIsTypedIntoEveryControl_data() {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<Control>("control");
        QTest::addColumn<QString>("pinyin");
        QTest::addColumn<QString>("choose");  // the key that commits the first candidate
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("byXModifiers");  // the desktop names the input method there only
        for (const Kind kind : {Kind::IBus, Kind::Fcitx5}) {
            const QByteArray im = InputMethodDaemon::name(kind).toLatin1();
            QTest::addRow("%s, new note's title", im.data())
                << kind << Control::NewNoteTitle << "nihao"
                << "space"
                << "你好" << false;
            QTest::addRow("%s, note body", im.data()) << kind << Control::NoteBody << "zhongwen"
                                                      << "space"
                                                      << "中文" << false;
            QTest::addRow("%s, group name", im.data()) << kind << Control::GroupName << "beijing"
                                                       << "1"
                                                       << "北京" << false;
            QTest::addRow("%s, new user name", im.data())
                << kind << Control::NewUserName << "pengyou"
                << "space"
                << "朋友" << false;
            QTest::addRow("%s named by XMODIFIERS alone, new note's title", im.data())
                << kind << Control::NewNoteTitle << "shanghai"
                << "space"
                << "上海" << true;
        }
    }
    void chineseIsTypedIntoEveryControl() {
        QFETCH(Kind, kind);
        QFETCH(Control, control);
        QFETCH(QString, pinyin);
        QFETCH(QString, choose);
        QFETCH(QString, expected);
        QFETCH(bool, byXModifiers);
        if (const QString reason = skipReason(kind); !reason.isEmpty()) QSKIP(qPrintable(reason));

        InputMethodDaemon im(kind, m_server);
        QVERIFY2(im.start(), qPrintable(im.error()));
        Run run(m_server);
        const qint64 note = run.file.addNote(QStringLiteral("Note"), QString(), 1);
        QVERIFY2(showMain(run, im.programEnvironment(byXModifiers)),
                 qPrintable(run.session.output()));

        std::function<QVariant()> stored;
        XWindow window = run.main;
        QString commit = QStringLiteral("ctrl+s");  // keys that store what was typed
        switch (control) {
            case Control::NewNoteTitle:
                run.session.click(run.main, WindowMap::centre(map().Button_zj));  // 增加
                stored = [&] {
                    return run.file.scalar(
                        QStringLiteral("SELECT 标题 FROM 备忘录 ORDER BY rowid DESC LIMIT 1"));
                };
                QVERIFY(waitUntil([&] { return stored() == QVariant(QStringLiteral("标题")); }));
                break;
            case Control::NoteBody:
                run.session.click(run.main, WindowMap::centre(map().DBMemo_nr));
                stored = [&] {
                    return run.file.scalar(QStringLiteral("SELECT 内容 FROM 备忘录 WHERE rowid=?"),
                                           {note});
                };
                break;
            case Control::GroupName: {
                run.session.click(run.main, WindowMap::centre(map().Button_fz));
                const auto groups = run.session.waitForWindow(QStringLiteral("分组"));
                QVERIFY2(groups, qPrintable(run.session.output()));
                window = *groups;
                run.session.click(window, WindowMap::cell(m_map->groupManager().DBGrid_fz, 1, 0));
                commit = QStringLiteral("Return Up");  // leaving the row stores it
                stored = [&] {
                    return run.file.scalar(QStringLiteral("SELECT 分组 FROM 分组 WHERE fz=1"));
                };
                break;
            }
            case Control::NewUserName: {
                run.session.click(run.main, WindowMap::centre(map().Button_yh));  // 用户
                const auto rename = run.session.waitForWindow(QStringLiteral("修改用户名"));
                QVERIFY2(rename, qPrintable(run.session.output()));
                window = *rename;
                commit = QStringLiteral("Return");  // 确定; the account has no password
                stored = [&] { return run.file.scalar(QStringLiteral("SELECT 用户 FROM 用户表")); };
                break;
            }
        }
        const QVariant before = stored();
        QVERIFY(run.session.focus(window));
        QVERIFY2(im.waitUntilServingFocus(), qPrintable(im.log()));
        run.session.type(pinyin);
        run.session.key(choose);
        run.session.key(commit);
        const QVariant after = storedChange(stored, before);
        QVERIFY2(after == QVariant(expected),
                 qPrintable(QStringLiteral("stored %1 (before: %2)\n")
                                .arg(after.toString(), before.toString()) +
                            run.session.output() + im.log()));
    }

    // A search typed through the input method, then Enter, finds the note: the combined
    // search within a group (the first start's choice) marks it in the file at once.
    void searchTypedThroughTheInputMethodFindsTheNote_data() {
        QTest::addColumn<Kind>("kind");
        QTest::newRow("ibus") << Kind::IBus;
        QTest::newRow("fcitx5") << Kind::Fcitx5;
    }
    void searchTypedThroughTheInputMethodFindsTheNote() {
        QFETCH(Kind, kind);
        if (const QString reason = skipReason(kind); !reason.isEmpty()) QSKIP(qPrintable(reason));
        InputMethodDaemon im(kind, m_server);
        QVERIFY2(im.start(), qPrintable(im.error()));
        Run run(m_server);
        run.file.addNote(QStringLiteral("再见"), QString(), 1);
        run.file.addNote(QStringLiteral("你好世界"), QString(), 1);
        QVERIFY2(showMain(run, im.programEnvironment()), qPrintable(run.session.output()));

        run.session.click(run.main, WindowMap::centre(map().DBEdit_ssnr));
        QVERIFY(run.session.focus(run.main));
        QVERIFY2(im.waitUntilServingFocus(), qPrintable(im.log()));
        run.session.type(QStringLiteral("nihao"));
        run.session.key(QStringLiteral("space Return"));
        const auto marked = [&] {
            return run.file.column(QStringLiteral("SELECT 标题 FROM 备忘录 WHERE 筛选"));
        };
        QVERIFY2(waitUntil([&] { return !marked().isEmpty(); }),
                 qPrintable(run.session.output() + im.log()));
        QCOMPARE(marked(), QVariantList{QStringLiteral("你好世界")});
    }

    // The password box keeps the input method off: "nihao" typed there with pinyin active is
    // the password "nihao", and the login lets the user in.
    void passwordIsTypedAsIsWithTheInputMethodOn_data() {
        QTest::addColumn<Kind>("kind");
        QTest::newRow("ibus") << Kind::IBus;
        QTest::newRow("fcitx5") << Kind::Fcitx5;
    }
    void passwordIsTypedAsIsWithTheInputMethodOn() {
        QFETCH(Kind, kind);
        if (const QString reason = skipReason(kind); !reason.isEmpty()) QSKIP(qPrintable(reason));
        InputMethodDaemon im(kind, m_server);
        QVERIFY2(im.start(), qPrintable(im.error()));
        Run run(m_server);
        run.file.execute(QStringLiteral("UPDATE 用户表 SET 密码=?"),
                         {PasswordDigest(QStringLiteral("nihao"))});
        const QDate day = QDate::currentDate();
        QVERIFY(run.session.start(run.file.folder(), im.programEnvironment()));
        const auto login = run.session.waitForWindow(QStringLiteral("登录"));
        QVERIFY2(login, qPrintable(run.session.output()));
        QVERIFY(run.session.focus(*login));
        QVERIFY2(im.waitUntilServingFocus(), qPrintable(im.log()));
        run.session.type(QStringLiteral("nihao"));
        run.session.key(QStringLiteral("Return"));
        const auto shown = [&](const QString& title) {
            for (const XWindow& window : run.session.windows())
                if (window.title == title || window.netTitle == title) return true;
            return false;
        };
        // A wrong password keeps the login and says so in the box 信息.
        QVERIFY2(waitUntil([&] { return !shown(QStringLiteral("登录")) || shown("信息"); }),
                 qPrintable(run.session.output()));
        QVERIFY2(!shown(QStringLiteral("信息")), "the password was not taken as typed");
        QVERIFY2(waitUntil([&] {
                     for (const QDate& date : {day, QDate::currentDate()})
                         if (shown(windowCaption(date))) return true;
                     return false;
                 }),
                 qPrintable(run.session.output()));
    }

    // An input method the environment names without a Qt plugin for it: the program says so in
    // a box of its own before anything else, and after 确定 goes on to its main window. With
    // the plugin there (Qt's own compose), no box.
    void missingInputMethodPluginIsToldOnceAtStart_data() {
        QTest::addColumn<QString>("imModule");
        QTest::addColumn<bool>("told");
        QTest::newRow("no plugin") << "nosuchim" << true;
        QTest::newRow("plugin there") << "compose" << false;
    }
    void missingInputMethodPluginIsToldOnceAtStart() {
        QFETCH(QString, imModule);
        QFETCH(bool, told);
        Run run(m_server);
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("QT_IM_MODULE"), imModule);
        environment.insert(QStringLiteral("XMODIFIERS"), QString());
        const QDate day = QDate::currentDate();
        QVERIFY(run.session.start(run.file.folder(), environment));
        if (told) {
            const auto box = run.session.waitForWindow(platform::kProductTitle);
            QVERIFY2(box, qPrintable(run.session.output()));
            QCOMPARE(run.session.windows().size(), 1);  // before the main window
            QVERIFY(run.session.focus(*box));
            run.session.key(QStringLiteral("Return"));  // 确定
            QVERIFY(run.session.waitForNoWindow(platform::kProductTitle));
        }
        std::optional<XWindow> main;
        QVERIFY(waitUntil([&] {
            for (const QDate& date : {day, QDate::currentDate()})
                if ((main = run.session.waitForWindow(windowCaption(date), 100))) return true;
            return !run.session.isRunning();
        }));
        QVERIFY2(main, qPrintable(run.session.output()));
        QCOMPARE(run.session.windows().size(), 1);  // the box is not shown again
    }
};

int main(int argc, char** argv) {
    Application app(argc, argv);
    tst_InputMethods test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_InputMethods.moc"
