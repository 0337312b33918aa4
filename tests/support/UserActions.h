#pragma once

#include <QString>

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
