/*
 * Works out which input method the environment names and compares it with the keys of the Qt
 * plugins found on disk. Names are lower-cased on both sides, so the comparison ignores case. A
 * name with a plugin may be adopted and a name without one gives a notice, so the two results
 * never occur together for the same arguments.
 */
#include "app/InputMethod.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QPluginLoader>

#include "app/Application.h"
#include "desktop/Desktop.h"
#include "platform/ProductTitle.h"

namespace {

const QString kNone = QStringLiteral("none");

// XMODIFIERS holds "@name=value" modifiers; the input method is the value of "@im".
QString xModifiersInputMethod(const QString& modifiers) {
    // In "@im=fcitx@x=y" the value starts at 4 and the next "@" is at 9, giving "fcitx". With no
    // later "@" the length -1 takes the rest.
    const QString key = QStringLiteral("@im=");
    const qsizetype at = modifiers.indexOf(key);
    if (at < 0) return {};
    const qsizetype start = at + key.size();
    const qsizetype end = modifiers.indexOf(QLatin1Char('@'), start);
    return modifiers.mid(start, end < 0 ? -1 : end - start).trimmed();
}

// The Debian package with the Qt 6 plugin of an input method, where it is known.
QString pluginPackage(const QString& name) {
    // An unknown name gives a null string, and the notice then asks for the plugin in general
    // words.
    if (name == QStringLiteral("fcitx") || name == QStringLiteral("fcitx5"))
        return QStringLiteral("fcitx5-frontend-qt6");
    if (name == QStringLiteral("ibus")) return QStringLiteral("libqt6gui6");
    return {};
}

}  // namespace

NamedInputMethod namedInputMethod(const QProcessEnvironment& environment) {
    NamedInputMethod named;
    const QString module = environment.value(QStringLiteral("QT_IM_MODULE")).trimmed();
    if (!module.isEmpty()) {
        // Only the first entry of a colon-separated list counts: "Fcitx5:ibus" gives "fcitx5".
        named.name = module.section(QLatin1Char(':'), 0, 0).trimmed().toLower();
    } else {
        named.name =
            xModifiersInputMethod(environment.value(QStringLiteral("XMODIFIERS"))).toLower();
        named.byXModifiers = !named.name.isEmpty();
    }
    // "none" clears byXModifiers too. In QT_IM_MODULE it also ends the search, since XMODIFIERS is
    // read only when that variable is blank.
    if (named.name == kNone) named = {};
    return named;
}

QStringList inputMethodPlugins() {
    QStringList names;
    for (const QString& folder : QCoreApplication::libraryPaths()) {
        const QDir plugins(folder + QStringLiteral("/platforminputcontexts"));
        for (const QString& file : plugins.entryList(QDir::Files)) {
            // Only the plugin's metadata is read; the library itself is not loaded.
            const QJsonObject meta = QPluginLoader(plugins.filePath(file)).metaData();
            // A file that is no Qt plugin has empty metadata and adds no keys; a key found in
            // several folders is listed once.
            for (const QJsonValue& key : meta.value(QStringLiteral("MetaData"))
                                             .toObject()
                                             .value(QStringLiteral("Keys"))
                                             .toArray()) {
                const QString name = key.toString().toLower();
                if (!name.isEmpty() && !names.contains(name)) names.append(name);
            }
        }
    }
    return names;
}

// Qt reads QT_IM_MODULE by itself, so only a name taken from XMODIFIERS is returned for adoption.
QString inputMethodToAdopt(const QProcessEnvironment& environment, const QStringList& plugins) {
    const NamedInputMethod named = namedInputMethod(environment);
    return named.byXModifiers && plugins.contains(named.name) ? named.name : QString();
}

QString missingInputMethodNotice(const QProcessEnvironment& environment,
                                 const QStringList& plugins) {
    const NamedInputMethod named = namedInputMethod(environment);
    if (named.name.isEmpty() || plugins.contains(named.name)) return {};
    const QString package = pluginPackage(named.name);
    // Passing both values in one arg() call fills the places in a single pass, so a "%2" inside
    // the name from the environment stays plain text.
    return QStringLiteral(
               "桌面设定的输入法“%1”缺少 Qt 6 插件，在本程序中无法用它输入中文，"
               "按键将作为字母输入。\n请安装%2，然后重新启动本程序。")
        .arg(named.name, package.isEmpty() ? QStringLiteral("该输入法的 Qt 6 插件")
                                           : QStringLiteral("软件包 %1").arg(package));
}

void tellOfMissingInputMethod(const QProcessEnvironment& environment, const QStringList& plugins) {
    const QString notice = missingInputMethodNotice(environment, plugins);
    if (!notice.isEmpty()) desktop::showMessage(notice, platform::kProductTitle);
}
