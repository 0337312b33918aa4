/*
 * Chooses the window's opening corner by subtracting the screens from its title bar and centring
 * it if any part remains.
 */
#include "memo/WindowPlace.h"

#include <algorithm>

#include <QRegion>

#include "memo/SettingsRow.h"

QPoint centredOn(QSize size, const QRect& screen) {
    // A window wider than the screen would get a negative offset; 0 keeps its left edge on the
    // screen's.
    return {screen.left() + std::max(0, (screen.width() - size.width()) / 2),
            screen.top() + std::max(0, (screen.height() - size.height()) / 2)};
}

QRect titleBar(const QRect& window) {
    // The frame's height less its bottom edge, which is as thick as either side.
    return {window.topLeft(),
            QSize(window.width(), SettingsRow::kFrameHeight - SettingsRow::kFrameWidth / 2)};
}

QPoint openingPlace(const QRect& stored, const QList<QRect>& screens, const QRect& primary) {
    QRegion uncovered(titleBar(stored));
    for (const QRect& screen : screens) uncovered -= screen;
    // Without a primary area there is no middle to use, so the stored corner stands.
    if (uncovered.isEmpty() || primary.isEmpty()) return stored.topLeft();
    return centredOn(stored.size(), primary);
}
