/*
 * Settles the widths first, then places controls from left to right, each from the right edge of
 * one before it, so the order of the assignments matters. The seven right-hand buttons are instead
 * counted back from the client's right edge.
 */
#include "memo/ToolbarLayout.h"

ToolbarLayout layoutToolbar(const ToolbarInput& in) {
    ToolbarLayout out;
    const int cw = in.clientWidth;
    const int labels = in.groupLabel + in.dayLabel;
    const int checks = in.wrapCheck + in.topCheck;

    // 615: a group selector of 92, a spin box of 49, ten buttons of 46 and 14 pixels of gaps.
    const bool roomy = cw - labels - checks - 615 > 0;
    out.groupSelector.width = roomy ? 92 : 47;
    out.daySpin.width = roomy ? 49 : 40;
    const int fixed = labels + out.groupSelector.width + out.daySpin.width + 14;
    // At client width 870 with the default labels: 870 - 205 - 129 = 536, so w is 53; the left
    // buttons get 46 and the right ones start at 496.
    int w = (cw - fixed - checks) / 10;  // integer division truncates toward zero
    // Hidden check boxes give their room to the buttons: with the default labels w is 33 at width
    // 618 but 46 at 617.
    out.checksVisible = cw >= 618;
    if (!out.checksVisible) w = (cw - fixed) / 10;

    const int leftWidth = w > 46 ? 46 : w;
    if (w > 64) w = 64;
    out.add.width = out.remove.width = out.save.width = leftWidth;
    Span* right[] = {&out.groups,   &out.font,  &out.compact, &out.user,
                     &out.password, &out.about, &out.exit};
    for (int i = 0; i < 7; ++i) *right[i] = {cw - (7 - i) * w - 3, w};

    out.listHeight = in.clientHeight - 30;

    out.groupLabel = {3, in.groupLabel};
    out.groupSelector.left = out.groupLabel.right() + 1;
    out.add.left = out.groupSelector.right() + 2;
    out.remove.left = out.add.right();
    out.save.left = out.remove.right();
    out.dayLabel = {out.save.right() + 3, in.dayLabel};
    out.daySpin.left = out.dayLabel.right() + 1;

    // The list starts at 1, so this width ends it level with the day box.
    out.list = {1, out.daySpin.right() - 1};
    out.titleColumnWidth = out.list.width - 96;

    out.wrapCheck = {out.daySpin.right() + 3, in.wrapCheck};
    out.topCheck = {out.wrapCheck.right(), in.topCheck};

    out.moveLabel = {out.wrapCheck.left + 3, in.moveLabel};
    out.moveSelector = {out.moveLabel.right(), out.groupSelector.width};
    out.searchLabel = {out.moveSelector.right() + 3, in.searchLabel};
    out.searchField = {out.searchLabel.right() + 3, 49};
    out.containsLabel = {out.searchField.right() + 3, in.containsLabel};
    out.searchBox.left = out.containsLabel.right() + 3;
    out.searchBox.width = cw - out.searchBox.left - 4;

    out.editor.left = out.wrapCheck.left;
    out.editorHeight = in.clientHeight - 51;
    out.editor.width = cw - out.editor.left - 2;

    // Compared before the shift: a gap over 20 still leaves more than 10 after moving by 10.
    if (out.groups.left - out.topCheck.right() > 20) out.topCheck.left = out.wrapCheck.right() + 10;
    return out;
}
