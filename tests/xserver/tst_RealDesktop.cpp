#include <QtTest>

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

#include "DataFixture.h"
#include "WindowMap.h"
#include "XSession.h"
#include "app/Application.h"
#include "memo/MainWindow.h"
#include "memo/WindowCaption.h"

// The real program on a real X server, driven by real pointer and key events: what the window
// system shows and what a person's mouse and keyboard do, read back from the data file.
class tst_RealDesktop : public QObject {
    Q_OBJECT

    XServer m_server;
    std::unique_ptr<WindowMap> m_map;

    // A fresh data file whose main window opens at a known place, at the design size.
    static void placeWindow(const DataFixture& file) {
        file.setSetting(QStringLiteral("Left"), 40);
        file.setSetting(QStringLiteral("Top"), 30);
    }

    // Starts the program on `file` and waits for its main window.
    std::optional<XWindow> openMain(XSession& session, const DataFixture& file) {
        if (!session.start(file.folder())) return std::nullopt;
        return session.waitForWindow(windowCaption(QDate::currentDate()));
    }

private slots:
    void initTestCase() {
        QVERIFY2(m_server.start(), qPrintable(m_server.error()));
        m_map = std::make_unique<WindowMap>();
    }

    void clicksReachTheProgramAndItsFileTheTest() {
        DataFixture file;
        placeWindow(file);
        XSession session(m_server);
        const auto main = openMain(session, file);
        QVERIFY2(main, qPrintable(session.output()));
        // Where the settings put it, at the size the map measured.
        QCOMPARE(main->geometry, QRect(40, 30, m_map->main().width(), m_map->main().height()));

        const TForm_bwl& map = m_map->main();
        session.click(*main, WindowMap::centre(map.Button_zj));  // 增加: a note dated today
        QVERIFY(waitUntil(
            [&] { return file.column(QStringLiteral("SELECT 标题 FROM 备忘录")).size() == 1; }));
        session.type(QStringLiteral("Trip"));
        session.click(*main, WindowMap::centre(map.Button_tch));  // 退出
        QVERIFY2(session.waitForExit(), qPrintable(session.output()));
        QCOMPARE(session.exitCode(), 0);
        QCOMPARE(file.column(QStringLiteral("SELECT 标题 FROM 备忘录")), QVariantList{"Trip"});
        QCOMPARE(file.scalar(QStringLiteral("SELECT 日期 FROM 备忘录")).toString(),
                 QDate::currentDate().startOfDay().toString(Qt::ISODate));
    }
};

int main(int argc, char** argv) {
    Application app(argc, argv);
    tst_RealDesktop test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_RealDesktop.moc"
