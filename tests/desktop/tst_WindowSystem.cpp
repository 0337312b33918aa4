/*
 * Runs two decisions through tables of cases: which Qt platform list to request for a given
 * process environment, and whether a platform, told by its name, reports where its windows are.
 * Each _data function fills the rows, and the function it is named after runs once for each row.
 * The environment is built in memory and passed in, so the variables of the machine running the
 * test play no part.
 */
#include <QtTest>

#include "desktop/WindowSystem.h"

// The window system the program asks Qt for, and where it can trust the window's place.
class tst_WindowSystem : public QObject {
    Q_OBJECT

private slots:
    void platformToRequest_data() {
        QTest::addColumn<QString>("qpaPlatform");  // null: unset
        QTest::addColumn<QString>("display");
        QTest::addColumn<QString>("waylandDisplay");
        QTest::addColumn<QString>("request");  // empty: Qt's own choice stands
        // A default-constructed QString is null and marks a variable that is absent, while ""
        // gives an empty string that is not null, so set-but-empty stays a case of its own.
        const QString unset;
        QTest::newRow("a Wayland desktop with XWayland") << unset << ":0"
                                                         << "wayland-0"
                                                         << "xcb;wayland";
        QTest::newRow("an X desktop") << unset << ":0" << unset << "xcb;wayland";
        QTest::newRow("Wayland without X") << unset << unset << "wayland-0"
                                           << "";
        QTest::newRow("an empty DISPLAY names no X display") << unset << ""
                                                             << "wayland-0"
                                                             << "";
        QTest::newRow("no display at all") << unset << unset << unset << "";
        QTest::newRow("the user chose Wayland") << "wayland"
                                                << ":0"
                                                << "wayland-0"
                                                << "";
        QTest::newRow("the user chose X") << "xcb"
                                          << ":0"
                                          << "wayland-0"
                                          << "";
        QTest::newRow("the user chose a list") << "wayland;xcb"
                                               << ":0"
                                               << "wayland-0"
                                               << "";
        QTest::newRow("an empty QT_QPA_PLATFORM is no choice") << ""
                                                               << ":0"
                                                               << "wayland-0"
                                                               << "xcb;wayland";
    }
    void platformToRequest() {
        QFETCH(QString, qpaPlatform);
        QFETCH(QString, display);
        QFETCH(QString, waylandDisplay);
        QFETCH(QString, request);
        QProcessEnvironment environment;
        // The session type says wayland in each row, even the one with only an X display, so the
        // differing results have to come from the three variables below.
        environment.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
        // The test is for null and not for empty: an empty value must still be inserted, or the
        // rows with an empty DISPLAY or QT_QPA_PLATFORM would repeat the unset case.
        if (!qpaPlatform.isNull())
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), qpaPlatform);
        if (!display.isNull()) environment.insert(QStringLiteral("DISPLAY"), display);
        if (!waylandDisplay.isNull())
            environment.insert(QStringLiteral("WAYLAND_DISPLAY"), waylandDisplay);
        QCOMPARE(desktop::platformToRequest(environment), request);
    }

    void placeIsKnownExceptNativelyOnWayland_data() {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<bool>("known");
        QTest::newRow("xcb") << "xcb" << true;
        QTest::newRow("offscreen") << "offscreen" << true;
        QTest::newRow("windows") << "windows" << true;
        QTest::newRow("cocoa") << "cocoa" << true;
        QTest::newRow("wayland") << "wayland" << false;
        // Comparing the name with "wayland" alone would get this row and the next one wrong.
        QTest::newRow("wayland-egl") << "wayland-egl" << false;
        QTest::newRow("wayland-xcomposite-glx") << "wayland-xcomposite-glx" << false;
    }
    void placeIsKnownExceptNativelyOnWayland() {
        QFETCH(QString, platform);
        QFETCH(bool, known);
        QCOMPARE(desktop::platformReportsWindowPlace(platform), known);
    }
};

QTEST_APPLESS_MAIN(tst_WindowSystem)
#include "tst_WindowSystem.moc"
