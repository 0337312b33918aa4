#pragma once

#include <QString>

#include <QPoint>

class QComboBox;
class QTableView;
class QWidget;

// What a user does with the keyboard and mouse, for widget tests.

// Types text, Chinese included, key by key; each key goes to the widget that has the focus at
// that moment (a grid's first key opens a cell editor, which takes the next ones), or to
// `start` when no widget has it.
void typeText(QWidget* start, const QString& text);

// Chooses an entry of a drop-down: opens its list, goes to the entry, presses Enter. The
// window gets the focus back afterwards, as it does on a desktop.
void chooseEntry(QComboBox* box, const QString& text);

// Clicks the title of a grid column.
void clickTitle(QTableView* grid, int column);

// A double click of the left button at `at` (the widget's centre when null), as a desktop
// delivers it: press, release, then the second press as a double click, and its release.
void doubleClick(QWidget* widget, QPoint at = QPoint());

// One notch of the mouse wheel over the widget's centre: away from the user, or towards.
void turnWheel(QWidget* widget, bool away);
