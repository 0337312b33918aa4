#pragma once

#include <QRect>
#include <QString>
#include <QVariantMap>

#include "memo/FontEncoding.h"

class Table;

// The settings row: the one row of the table 初始化, where the main window keeps its state
// between runs. It names the row's fields and maps them to and from the window's state; the
// window restores from it when it opens and stores into it when it closes, a new data file
// starts with it, and the font and the two options are stored the moment they change.
struct SettingsRow {
    static inline const QString kTable = QStringLiteral("初始化");
    static inline const QString kLeft = QStringLiteral("Left");
    static inline const QString kTop = QStringLiteral("Top");
    static inline const QString kWidth = QStringLiteral("W");
    static inline const QString kHeight = QStringLiteral("H");
    static inline const QString kDays = QStringLiteral("day");
    static inline const QString kWordWrap = QStringLiteral("自动换行");
    static inline const QString kOnTop = QStringLiteral("最前面");
    static inline const QString kSort = QStringLiteral("索引");
    static inline const QString kPosition = QStringLiteral("指针");
    static inline const QString kGroup = QStringLiteral("分组");
    static inline const QString kSearchField = QStringLiteral("搜索字段");
    static inline const QString kSearchText = QStringLiteral("搜索内容");
    // The font's fields are those of FontFields, by the same names.

    // The main window's outer size in its design. The row stores outer sizes: the window's
    // own size plus its frame, as designed.
    static constexpr int kDesignWidth = 878;
    static constexpr int kDesignHeight = 612;
    static constexpr int kFrameWidth = 8;    // outer width less client width
    static constexpr int kFrameHeight = 32;  // outer height less client height

    int left = 0;  // the window's outer place and size
    int top = 0;
    // False when the window system would not tell where the window is: saving then leaves Left
    // and Top as they are, so that the next start opens the window at its last known place.
    bool placeKnown = true;
    int width = kDesignWidth;
    int height = kDesignHeight;
    int days = 31;  // how many days ahead a click on 天数 dates a new note
    bool wordWrap = true;
    bool onTop = false;
    FontFields font;   // the note editor's font
    QString sort;      // the note list's sort, as index field names
    int position = 0;  // the current note's place in the note list, from 0
    // Bound to the window's group selector, search field selector and search box, which read
    // and write them themselves.
    qint64 group = 1;
    QString searchField = QStringLiteral("综合");
    QString searchText;

    // A new data file's row: a window of the design size in the middle of `screen`, the
    // design font, the first ordinary group, a combined search for nothing.
    static SettingsRow forNewFile(const QRect& screen);
    // Every field by name, as a new data file stores them.
    QVariantMap fieldValues() const;

    // What the window restores from the current row of `settings`: its place and size, the
    // day count, the two options, the font, the note list's sort and position. Null numbers
    // read as 0, null options as off, a null sort as none. Throws DataError when the table is
    // closed or lacks a field.
    static SettingsRow read(const Table& settings);
    // Stores what closing the window saves: the note list's sort and position, the window's
    // place (when known) and size, the day count. Posts the row.
    void saveWindow(Table& settings) const;
    // Stores the note editor's font, as the font dialog left it. Posts the row.
    static void saveFont(Table& settings, const FontFields& font);
};
