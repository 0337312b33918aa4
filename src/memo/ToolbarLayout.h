#pragma once

// The arithmetic of the main window's resize handler: from the client size and the widths of
// the labels and check boxes, where every control of the two toolbar rows, the note list and
// the note editor go. Only left edges, widths and the two heights change; tops stay.
struct ToolbarInput {
    int clientWidth = 0;
    int clientHeight = 0;
    int groupLabel = 26;     // "分组"
    int dayLabel = 24;       // "天数"
    int wrapCheck = 70;      // "自动换行"
    int topCheck = 59;       // "最前面"
    int moveLabel = 40;      // "转到->", fixed
    int searchLabel = 26;    // "搜索"
    int containsLabel = 26;  // "包含"
};

struct Span {
    int left = 0;
    int width = 0;
    int right() const { return left + width; }
    friend bool operator==(const Span&, const Span&) = default;
};

struct ToolbarLayout {
    // First row, left to right.
    Span groupLabel, groupSelector, add, remove, save, dayLabel, daySpin, wrapCheck, topCheck;
    Span groups, font, compact, user, password, about, exit;  // the seven right-hand buttons
    bool checksVisible = true;
    // Second row.
    Span moveLabel, moveSelector, searchLabel, searchField, containsLabel, searchBox;
    // Note list and note editor.
    Span list, editor;
    int listHeight = 0;
    int editorHeight = 0;
    int titleColumnWidth = 0;
};

ToolbarLayout layoutToolbar(const ToolbarInput& in);
