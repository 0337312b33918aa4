#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>

// Where the main window opens. The settings row keeps the window's outer rectangle: the
// top-left corner of its frame and its size with the frame (SettingsRow::kFrameWidth and
// kFrameHeight more than the window's own).

// The top-left corner that puts a window of outer `size` in the middle of `screen`, never left
// of or above it: where a new notebook's window opens.
QPoint centredOn(QSize size, const QRect& screen);

// The title bar of a window of outer rectangle `window`: the frame above its client area.
QRect titleBar(const QRect& window);

// The top-left corner to open a window of outer rectangle `stored` at: the stored one, when its
// whole title bar lies on the available areas of `screens` (on one, or across several side by
// side), so that the user can reach it to move the window; otherwise the middle of `primary`,
// as a new notebook's window opens. The size stays as stored.
QPoint openingPlace(const QRect& stored, const QList<QRect>& screens, const QRect& primary);
