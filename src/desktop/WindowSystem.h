#pragma once

#include <QProcessEnvironment>
#include <QString>

// Which window system the program talks to, and what it may expect of it.
//
// On a Wayland desktop, X programs run through the desktop's X server (XWayland). Qt takes its
// own Wayland plugin instead whenever WAYLAND_DISPLAY is set and that plugin happens to be
// installed; natively on Wayland no program may place its windows or keep one above the others,
// and Qt draws the title bars itself. Through X the window opens where the user left it, stays
// on top when asked and has the desktop's own title bar. So the program goes through X whenever
// the desktop names an X display, unless the user chose a platform.

namespace desktop {

// What to ask Qt for (as QT_QPA_PLATFORM) before the application object is made:
// "xcb;wayland" when `environment` names an X display (DISPLAY not empty) and no platform
// (QT_QPA_PLATFORM unset or empty): X, and Wayland should that display not answer. Empty when
// the choice is the user's or there is no X display to prefer: Qt's own choice stands.
QString platformToRequest(const QProcessEnvironment& environment);

// Whether windows on the platform Qt names `platformName` are where Qt says they are. False
// natively on Wayland, where the compositor keeps each window's place to itself.
bool platformReportsWindowPlace(const QString& platformName);

// The same for the platform this program runs on.
bool windowPlaceKnown();

}  // namespace desktop
