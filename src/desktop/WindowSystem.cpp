#include "desktop/WindowSystem.h"

#include <QGuiApplication>

namespace desktop {

QString platformToRequest(const QProcessEnvironment& environment) {
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN) && !defined(Q_OS_ANDROID)
    // An empty QT_QPA_PLATFORM is no choice: Qt ignores it too.
    if (!environment.value(QStringLiteral("QT_QPA_PLATFORM")).isEmpty()) return {};
    if (environment.value(QStringLiteral("DISPLAY")).isEmpty()) return {};
    // Qt tries the platforms in turn: one whose display does not answer gives way to the next.
    return QStringLiteral("xcb;wayland");
#else
    // Elsewhere the platform's own window system is the only one (a DISPLAY on macOS names an
    // X server that this build has no plugin for).
    Q_UNUSED(environment);
    return {};
#endif
}

bool platformReportsWindowPlace(const QString& platformName) {
    // "wayland", "wayland-egl", "wayland-xcomposite-glx", ...
    return !platformName.startsWith(QStringLiteral("wayland"), Qt::CaseInsensitive);
}

bool windowPlaceKnown() {
    return platformReportsWindowPlace(QGuiApplication::platformName());
}

}  // namespace desktop
