#include <QtTest>

#include <QDir>
#include <QLibraryInfo>
#include <QPushButton>

#include "DataFixture.h"
#include "ProgramRun.h"
#include "WindowMap.h"
#include "Weston.h"
#include "XSession.h"
#include "memo/MainWindow.h"
#include "memo/WindowCaption.h"

// The real program on a Wayland desktop: a compositor of the test's own (weston) beside the
// test's X server, with Qt's Wayland plugin installed, as many desktops have it. Where an X
// display is named the program goes through X, opens where it was left and stores where the
// user moved it; natively on Wayland, where no window's place is known, closing keeps the
// place stored and stores the size.
class tst_WaylandDesktop : public RealProgramTest {
    Q_OBJECT

    Weston m_weston{m_server};

    static QPoint storedPlace(const DataFixture& file) {
        return {file.scalar(QStringLiteral("SELECT Left FROM 初始化")).toInt(),
                file.scalar(QStringLiteral("SELECT Top FROM 初始化")).toInt()};
    }
    static QSize storedSize(const DataFixture& file) {
        return {file.scalar(QStringLiteral("SELECT W FROM 初始化")).toInt(),
                file.scalar(QStringLiteral("SELECT H FROM 初始化")).toInt()};
    }

private slots:
    void initTestCase() {
        const QString plugin = QDir(QLibraryInfo::path(QLibraryInfo::PluginsPath))
                                   .filePath(QStringLiteral("platforms/libqwayland-generic.so"));
        QVERIFY2(QFileInfo::exists(plugin),
                 "Qt's Wayland plugin is missing (is the qt6-wayland package installed?)");
        QVERIFY2(m_server.start(), qPrintable(m_server.error()));
        m_map = std::make_unique<WindowMap>();
        // Its output is as large as the main window's client area in the design, which the map
        // measured: the kiosk shell's full-screen window has the design's layout.
        QVERIFY2(m_weston.start(map().size()), qPrintable(m_weston.error()));
    }

    void throughXWhenAnXDisplayIsNamed() {
        DataFixture file;
        file.setSetting(QStringLiteral("Left"), 140);
        file.setSetting(QStringLiteral("Top"), 90);
        XSession session(m_server);
        QProcessEnvironment wayland;
        wayland.insert(QStringLiteral("WAYLAND_DISPLAY"), m_weston.socket());
        const QDate day = QDate::currentDate();
        QVERIFY2(session.start(file.folder(), wayland, {QStringLiteral("QT_QPA_PLATFORM")}),
                 qPrintable(session.output()));
        std::optional<XWindow> main;
        for (const QString& caption : {windowCaption(day), windowCaption(QDate::currentDate())})
            if (!main) main = session.waitForWindow(caption);
        QVERIFY2(main, qPrintable(session.output()));
        // A window of the X server, where the settings put it, at their size.
        QCOMPARE(main->geometry, QRect(QPoint(140, 90), map().size()));

        // Moved by the user, it is stored where it was left.
        m_server.run(QStringLiteral("xdotool"),
                     {QStringLiteral("windowmove"), QString::number(main->id),
                      QStringLiteral("200"), QStringLiteral("120")});
        QVERIFY(waitUntil([&] {
            const auto moved = session.refresh(*main);
            return moved && moved->geometry.topLeft() == QPoint(200, 120);
        }));
        main = session.refresh(*main);
        session.click(*main, WindowMap::centre(map().Button_tch));  // 退出
        QVERIFY2(session.waitForExit(), qPrintable(session.output()));
        QCOMPARE(session.exitCode(), 0);
        QCOMPARE(storedPlace(file), QPoint(200, 120));
        QCOMPARE(storedSize(file), QSize(TForm_bwl::kDesignWidth, TForm_bwl::kDesignHeight));
    }

    void nativelyOnWaylandClosingKeepsThePlace_data() {
        QTest::addColumn<QString>("display");   // DISPLAY; null: unset
        QTest::addColumn<QString>("platform");  // QT_QPA_PLATFORM; null: unset
        QTest::newRow("no X display") << QString() << QString();
        // No X server listens there; Qt says so and takes Wayland.
        QTest::newRow("an X display that does not answer") << ":65100" << QString();
        QTest::newRow("the user chose Wayland") << m_server.display() << "wayland";
    }
    void nativelyOnWaylandClosingKeepsThePlace() {
        QFETCH(QString, display);
        QFETCH(QString, platform);
        DataFixture file;
        file.setSetting(QStringLiteral("Left"), 140);
        file.setSetting(QStringLiteral("Top"), 90);
        file.setSetting(QStringLiteral("W"), 700);
        file.setSetting(QStringLiteral("H"), 450);
        XSession session(m_server);
        QProcessEnvironment extra;
        QStringList unset;
        extra.insert(QStringLiteral("WAYLAND_DISPLAY"), m_weston.socket());
        if (display.isNull())
            unset << QStringLiteral("DISPLAY") << QStringLiteral("XAUTHORITY");
        else
            extra.insert(QStringLiteral("DISPLAY"), display);
        if (platform.isNull())
            unset << QStringLiteral("QT_QPA_PLATFORM");
        else
            extra.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
        // Qt's Wayland plugin leaves some of libwayland's memory to the end of the process: no
        // leak of the program's, but one the leak checker of a sanitizer build would end it for.
        QStringList sanitizer =
            qEnvironmentVariable("ASAN_OPTIONS").split(QLatin1Char(':'), Qt::SkipEmptyParts);
        sanitizer << QStringLiteral("detect_leaks=0");
        extra.insert(QStringLiteral("ASAN_OPTIONS"), sanitizer.join(QLatin1Char(':')));
        QVERIFY2(session.start(file.folder(), extra, unset), qPrintable(session.output()));

        // The compositor shows the main window full-screen, at the design's client size: 退出
        // is where the map has it. Until the window is there a click meets nothing.
        const QPoint exit = WindowMap::centre(map().Button_tch);
        QVERIFY2(waitUntil([&] {
                     // Never a window of the X server.
                     if (!session.windows().isEmpty()) return true;
                     session.click(m_weston.output(), exit);
                     return session.waitForExit(1000);
                 }),
                 qPrintable(session.output()));
        QVERIFY2(!session.isRunning(), "the program opened a window on the X server");
        QCOMPARE(session.exitCode(), 0);
        QCOMPARE(storedPlace(file), QPoint(140, 90));
        // The size it had, full-screen.
        QCOMPARE(storedSize(file), QSize(TForm_bwl::kDesignWidth, TForm_bwl::kDesignHeight));
    }
};

QTEST_MAIN(tst_WaylandDesktop)
#include "tst_WaylandDesktop.moc"
