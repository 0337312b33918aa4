/*
 * Checks which input method name the program adopts for Qt, which notice it words when Qt has no
 * plugin for the named method, and how that notice reaches the user. The table-driven test passes
 * an environment and a plugin list of its own, so its results depend on nothing set or installed
 * on the machine. The other two read the real plugin folders, and the last one records the message
 * box in a TestDesktop rather than opening it.
 */
#include <QtTest>

#include "TestDesktop.h"
#include "app/Application.h"
#include "app/InputMethod.h"
#include "platform/ProductTitle.h"

namespace {

// Starts from an empty environment, so variables of the test run do not leak in. Null leaves a
// variable unset, while an empty string that is not null sets it to nothing; the two are different
// cases for the rows below.
QProcessEnvironment environment(const QString& imModule, const QString& xModifiers) {
    QProcessEnvironment env;
    if (!imModule.isNull()) env.insert(QStringLiteral("QT_IM_MODULE"), imModule);
    if (!xModifiers.isNull()) env.insert(QStringLiteral("XMODIFIERS"), xModifiers);
    return env;
}

}  // namespace

// The input method the desktop names, and the program's word when Qt has no plugin for it.
class tst_InputMethodNotice : public QObject {
    Q_OBJECT

private slots:
    // What is adopted into QT_IM_MODULE and what the user is told, for the ways a desktop
    // names its input method, with and without the plugin.
    void namedInputMethod_data() {
        QTest::addColumn<QString>("imModule");  // null: unset
        QTest::addColumn<QString>("xModifiers");
        QTest::addColumn<QStringList>("plugins");
        QTest::addColumn<QString>("adopt");
        QTest::addColumn<QString>("missing");  // the name the notice is about; empty: none
        QTest::addColumn<QString>("package");  // the package it names, if any

        const QStringList withFcitx{"compose", "xim", "ibus", "fcitx", "fcitx5"};
        const QStringList withoutFcitx{"compose", "xim", "ibus"};
        // Default-constructed and therefore null, which environment() takes as unset. Writing ""
        // in a row gives an empty but non-null string instead.
        const QString unset;
        QTest::newRow("nothing named") << unset << unset << withoutFcitx << ""
                                       << ""
                                       << "";
        // The package column is empty here because no package is expected for an unknown name; the
        // notice still has to name the method.
        QTest::newRow("QT_IM_MODULE names no plugin") << "nosuchim" << unset << withFcitx << ""
                                                      << "nosuchim"
                                                      << "";
        QTest::newRow("fcitx without its plugin") << "fcitx"
                                                  << "@im=fcitx" << withoutFcitx << ""
                                                  << "fcitx"
                                                  << "fcitx5-frontend-qt6";
        QTest::newRow("fcitx with its plugin") << "fcitx"
                                               << "@im=fcitx" << withFcitx << ""
                                               << ""
                                               << "";
        // The name is compared in lower case and without what follows the colon: "FCITX5:x" counts
        // as fcitx5, which withFcitx contains, so there is no notice.
        QTest::newRow("case and parameters") << "FCITX5:x" << unset << withFcitx << ""
                                             << ""
                                             << "";
        QTest::newRow("ibus") << "ibus"
                              << "@im=ibus" << withoutFcitx << ""
                              << ""
                              << "";
        // A set QT_IM_MODULE settles the matter even as "none": the fcitx in XMODIFIERS has no
        // plugin here and still causes no notice.
        QTest::newRow("QT_IM_MODULE none") << "none"
                                           << "@im=fcitx" << withoutFcitx << ""
                                           << ""
                                           << "";
        QTest::newRow("QT_IM_MODULE before XMODIFIERS") << "ibus"
                                                        << "@im=fcitx" << withoutFcitx << ""
                                                        << ""
                                                        << "";
        QTest::newRow("XMODIFIERS alone, plugin there")
            << unset << "@im=fcitx" << withFcitx << "fcitx"
            << ""
            << "";
        // An empty QT_IM_MODULE names nothing, so XMODIFIERS decides as if the variable were
        // unset, and ibus is adopted.
        QTest::newRow("XMODIFIERS with an empty QT_IM_MODULE")
            << ""
            << "@im=ibus" << withoutFcitx << "ibus"
            << ""
            << "";
        QTest::newRow("XMODIFIERS alone, no plugin") << unset << "@im=fcitx" << withoutFcitx << ""
                                                     << "fcitx"
                                                     << "fcitx5-frontend-qt6";
        // The name ends at the next @ and is lowered: "@im=SCIM@other=x" gives scim. No plugin has
        // that name, so nothing is adopted and the notice is about scim.
        QTest::newRow("XMODIFIERS with more modifiers")
            << unset << "@im=SCIM@other=x" << withFcitx << ""
            << "scim"
            << "";
        QTest::newRow("XMODIFIERS none") << unset << "@im=none" << withoutFcitx << ""
                                         << ""
                                         << "";
        QTest::newRow("XMODIFIERS without @im") << unset << "@x=y" << withoutFcitx << ""
                                                << ""
                                                << "";
    }
    void namedInputMethod() {
        QFETCH(QString, imModule);
        QFETCH(QString, xModifiers);
        QFETCH(QStringList, plugins);
        QFETCH(QString, adopt);
        QFETCH(QString, missing);
        QFETCH(QString, package);
        const QProcessEnvironment env = environment(imModule, xModifiers);
        QCOMPARE(inputMethodToAdopt(env, plugins), adopt);
        const QString notice = missingInputMethodNotice(env, plugins);
        // Rows without a notice end here, since the checks below would look for a name in an empty
        // text.
        if (missing.isEmpty()) {
            QCOMPARE(notice, QString());
            return;
        }
        // The name is sought together with its quotation marks. A bare "fcitx" would also be found
        // inside "fcitx5-frontend-qt6" and prove nothing.
        QVERIFY2(notice.contains(QStringLiteral("“%1”").arg(missing)), qPrintable(notice));
        QVERIFY2(notice.contains(QStringLiteral("无法用它输入中文")), qPrintable(notice));
        if (!package.isEmpty()) QVERIFY2(notice.contains(package), qPrintable(notice));
    }

    // The plugins as installed: Qt's own compose and ibus plugins come with Qt itself.
    void pluginsAreReadFromQtsPluginFolders() {
        const QStringList plugins = inputMethodPlugins();
        QVERIFY2(plugins.contains(QStringLiteral("compose")), qPrintable(plugins.join(' ')));
        QVERIFY2(plugins.contains(QStringLiteral("ibus")), qPrintable(plugins.join(' ')));
        QVERIFY(!plugins.contains(QStringLiteral("nosuchim")));
    }

    // Named without a plugin, the user is told once, in an information box captioned with the
    // program's title; with the plugin there, nothing is said.
    void theUserIsToldThroughTheDesktop_data() {
        QTest::addColumn<QString>("imModule");
        QTest::addColumn<int>("boxes");
        QTest::newRow("no plugin") << "nosuchim" << 1;
        QTest::newRow("plugin there") << "compose" << 0;
    }
    void theUserIsToldThroughTheDesktop() {
        QFETCH(QString, imModule);
        QFETCH(int, boxes);
        // Must exist before the call below, so that the box is recorded in its lists.
        TestDesktop desktop;
        tellOfMissingInputMethod(environment(imModule, QString()), inputMethodPlugins());
        QCOMPARE(desktop.messages.size(), boxes);
        QVERIFY(desktop.errors.isEmpty());
        // Without a box there is no messages[0] to look at.
        if (boxes == 0) return;
        QCOMPARE(desktop.messages[0].caption, platform::kProductTitle);
        QCOMPARE(desktop.messages[0].text,
                 missingInputMethodNotice(environment(imModule, QString()), inputMethodPlugins()));
    }
};

// The class is declared in a source file, so its generated meta-object code has to be included
// here, after the class.
QTEST_MAIN(tst_InputMethodNotice)
#include "tst_InputMethodNotice.moc"
