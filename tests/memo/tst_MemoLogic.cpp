/*
 * Calls the window's pure functions with fixed inputs and compares the results with numbers and
 * strings worked out beforehand. Apart from the two fixed layouts, the tests come in pairs: a slot
 * ending in _data fills a table, and Qt Test runs the slot of the same name once per row, where
 * QFETCH reads the columns by name. Column names and types must therefore agree between the two.
 * The tests share no state, so rows can be added or moved freely.
 */
#include <QtTest>

#include "memo/ColumnCaptions.h"
#include "memo/SearchView.h"
#include "memo/SettingsRow.h"
#include "memo/ToolbarLayout.h"
#include "memo/WindowCaption.h"
#include "memo/WindowPlace.h"

// Lets a Filter travel in a QVariant, which is how Qt Test holds table cells; the filter column of
// searchViews_data needs it.
Q_DECLARE_METATYPE(Filter)

// The main window's pure logic: layout arithmetic, caption, column titles and search views.
class tst_MemoLogic : public QObject {
    Q_OBJECT
private slots:
    // A Span is written as left edge and width, so neighbours can be checked by adding: add covers
    // 124 to 170, remove goes on to 216 and save to 262, 3 before the day label at 265.
    void layoutAtTheDesignSize() {
        const ToolbarLayout l = layoutToolbar({870, 580});
        QCOMPARE(l.groupSelector, (Span{30, 92}));
        QCOMPARE(l.daySpin, (Span{290, 49}));
        QCOMPARE(l.add, (Span{124, 46}));
        QCOMPARE(l.remove, (Span{170, 46}));
        QCOMPARE(l.save, (Span{216, 46}));
        QCOMPARE(l.dayLabel.left, 265);
        // The array is in screen order from left to right. The last button starts at 496 + 53 * 6
        // = 814 and ends at 867, 3 short of the client width. The loop's 7 must follow the array's
        // length.
        const Span right[] = {l.groups, l.font, l.compact, l.user, l.password, l.about, l.exit};
        for (int i = 0; i < 7; ++i) QCOMPARE(right[i], (Span{496 + 53 * i, 53}));
        // The list ends at 1 + 338 = 339 and the editor starts 3 further on, ending at 342 + 526 =
        // 868. The heights are the client height less 30 for the list and less 51 for the editor.
        QCOMPARE(l.list, (Span{1, 338}));
        QCOMPARE(l.listHeight, 550);
        QCOMPARE(l.titleColumnWidth, 242);
        QCOMPARE(l.wrapCheck.left, 342);
        QCOMPARE(l.topCheck.left, 422);  // 496 - 412 - 59 = 25 > 20: moved from 412
        QVERIFY(l.checksVisible);
        QCOMPARE(l.moveLabel.left, 345);
        QCOMPARE(l.moveSelector, (Span{385, 92}));
        QCOMPARE(l.searchLabel.left, 480);
        QCOMPARE(l.searchField, (Span{509, 49}));
        QCOMPARE(l.containsLabel.left, 561);
        QCOMPARE(l.searchBox, (Span{590, 276}));
        QCOMPARE(l.editor, (Span{342, 526}));
        QCOMPARE(l.editorHeight, 529);
    }

    // Against the design size 270 pixels of width are lost: the list gives up 60 (338 to 278) and
    // the editor 210 (526 to 316).
    void layoutAtASmallSize() {
        const ToolbarLayout l = layoutToolbar({600, 400});
        QCOMPARE(l.groupSelector.width, 47);
        QCOMPARE(l.daySpin.width, 40);
        QVERIFY(!l.checksVisible);
        for (const Span& b : {l.add, l.remove, l.save, l.groups, l.font, l.compact, l.user,
                              l.password, l.about, l.exit})
            QCOMPARE(b.width, 44);
        // The right-hand group is placed from the right edge: 600 - 3 - 7 * 44 = 289.
        QCOMPARE(l.groups.left, 289);
        QCOMPARE(l.list.width, 278);
        // The title column is 96 narrower than the list at both sizes: 278 - 96 here, 338 - 96 =
        // 242 at the design size.
        QCOMPARE(l.titleColumnWidth, 182);
        QCOMPARE(l.editor, (Span{282, 316}));
        QCOMPARE(l.editorHeight, 349);
        // The box has a position even while checksVisible is false. Unmoved, it stands 70 right of
        // the editor's left edge: 282 + 70 here, 342 + 70 = 412 before the move at the design
        // size.
        QCOMPARE(l.topCheck.left, 352);  // the gap test fails: 289 - 352 - 59 < 20
    }

    void buttonWidthsByClientWidth_data() {
        QTest::addColumn<int>("clientWidth");
        QTest::addColumn<int>("leftButtons");
        QTest::addColumn<int>("rightButtons");
        QTest::addColumn<bool>("checksVisible");
        QTest::newRow("870") << 870 << 46 << 53 << true;
        QTest::newRow("600") << 600 << 44 << 44 << false;
        // This row and the next sit on either side of the switch. One more pixel shows the boxes,
        // and the buttons drop from 46 to 33 to make room: the right-hand group starts at 617 - 3
        // - 7 * 46 = 292, then at 618 - 3 - 7 * 33 = 384.
        QTest::newRow("617: boxes hidden") << 617 << 46 << 46 << false;
        QTest::newRow("618: boxes shown") << 618 << 33 << 33 << true;
        QTest::newRow("1000: capped at 64") << 1000 << 46 << 64 << true;
        QTest::newRow("minimum client width") << 492 << 34 << 34 << false;
    }
    void buttonWidthsByClientWidth() {
        QFETCH(int, clientWidth);
        QFETCH(int, leftButtons);
        QFETCH(int, rightButtons);
        QFETCH(bool, checksVisible);
        const ToolbarLayout l = layoutToolbar({clientWidth, 400});
        QCOMPARE(l.add.width, leftButtons);
        QCOMPARE(l.exit.width, rightButtons);
        // Holds at each width in the table, so any pixels left over from dividing the room among
        // the buttons must fall to the left of the group, not after the last button.
        QCOMPARE(l.exit.right(), clientWidth - 3);
        QCOMPARE(l.checksVisible, checksVisible);
    }

    // Seven dates in a row cover a whole week, so a list of day names that is shifted by one, or
    // that wraps wrongly at Sunday, fails here. QDate numbers Monday 1 and Sunday 7.
    void captionNamesTheWeekday_data() {
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QString>("caption");
        QTest::newRow("Sunday") << QDate(2024, 5, 12) << "Tarvik备忘录 2.0 2024-05-12 星期日";
        QTest::newRow("Monday") << QDate(2024, 5, 13) << "Tarvik备忘录 2.0 2024-05-13 星期一";
        QTest::newRow("Tuesday") << QDate(2024, 5, 14) << "Tarvik备忘录 2.0 2024-05-14 星期二";
        QTest::newRow("Wednesday") << QDate(2024, 5, 15) << "Tarvik备忘录 2.0 2024-05-15 星期三";
        QTest::newRow("Thursday") << QDate(2024, 5, 16) << "Tarvik备忘录 2.0 2024-05-16 星期四";
        QTest::newRow("Friday") << QDate(2024, 5, 17) << "Tarvik备忘录 2.0 2024-05-17 星期五";
        QTest::newRow("Saturday") << QDate(2024, 5, 18) << "Tarvik备忘录 2.0 2024-05-18 星期六";
        QTest::newRow("padded month and day")
            << QDate(2026, 1, 2) << "Tarvik备忘录 2.0 2026-01-02 星期五";
    }
    void captionNamesTheWeekday() {
        QFETCH(QDate, date);
        QFETCH(QString, caption);
        QCOMPARE(windowCaption(date), caption);
    }

    // The arrow appears when the sort text is exactly one column, one space and an upper-case
    // direction. Two keys, lower case or a second space give plain captions, so code that builds
    // the sort text must keep to that spelling.
    void columnCaptionsFollowTheSort_data() {
        QTest::addColumn<QString>("sort");
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("title");
        QTest::newRow("date ascending") << "日期 ASC"
                                        << "日期 ▲"
                                        << "标题";
        QTest::newRow("date descending") << "日期 DESC"
                                         << "日期 ▼"
                                         << "标题";
        QTest::newRow("title ascending") << "标题 ASC"
                                         << "日期"
                                         << "标题 ▲";
        QTest::newRow("title descending") << "标题 DESC"
                                          << "日期"
                                          << "标题 ▼";
        QTest::newRow("none") << ""
                              << "日期"
                              << "标题";
        QTest::newRow("two keys") << "标题 ASC,日期 DESC"
                                  << "日期"
                                  << "标题";
        QTest::newRow("lower-case direction") << "标题 asc"
                                              << "日期"
                                              << "标题";
        QTest::newRow("other spacing") << "标题  ASC"
                                       << "日期"
                                       << "标题";
    }
    void columnCaptionsFollowTheSort() {
        QFETCH(QString, sort);
        QFETCH(QString, date);
        QFETCH(QString, title);
        QCOMPARE(columnCaptions(sort), (ColumnCaptions{date, title}));
    }

    // Within a group, a title or body search joins the group condition to the text match; over all
    // groups the group condition drops out. The combined search matches title or body directly
    // over all groups, but in a group it sets marks and uses markFilter(), which is given neither
    // the group nor the text.
    void searchViews_data() {
        QTest::addColumn<bool>("allGroups");
        QTest::addColumn<QString>("field");
        QTest::addColumn<bool>("marks");
        QTest::addColumn<Filter>("filter");
        const Condition group = Filter::equals("分组", qint64(7));
        QTest::newRow("title in a group")
            << false << "标题" << false
            << Filter::where(group).and_(Filter::contains({"标题"}, "t"));
        QTest::newRow("body in a group")
            << false << "内容" << false
            << Filter::where(group).and_(Filter::contains({"内容"}, "t"));
        QTest::newRow("combined in a group: marks") << false << "综合" << true << markFilter();
        QTest::newRow("title over all")
            << true << "标题" << false << Filter::where(Filter::contains({"标题"}, "t"));
        QTest::newRow("combined over all")
            << true << "综合" << false << Filter::where(Filter::contains({"标题", "内容"}, "t"));
        // An empty field goes into the filter as it stands; it is neither refused nor replaced by
        // a default column.
        QTest::newRow("no field names an empty field")
            << true << "" << false << Filter::where(Filter::contains({""}, "t"));
    }
    void searchViews() {
        QFETCH(bool, allGroups);
        QFETCH(QString, field);
        QFETCH(bool, marks);
        QFETCH(Filter, filter);
        const SearchView view = chooseSearchView(allGroups, field, 7, "t");
        QCOMPARE(view.marks, marks);
        QVERIFY(view.filter == filter);
    }

    // A new notebook's window: the design size in the middle of the screen, and never left of
    // or above the screen when the screen is the smaller.
    void newNotebookWindowIsCentred_data() {
        QTest::addColumn<QRect>("screen");
        QTest::addColumn<QPoint>("place");
        // The place is the screen's corner plus half the spare room: (1024 - 878) / 2 = 73 and
        // (768 - 612) / 2 = 78.
        QTest::newRow("1024 x 768") << QRect(0, 0, 1024, 768) << QPoint(73, 78);
        // The screen's own origin has to be added: 1920 + (1920 - 878) / 2 = 2441. The next row
        // does the same downwards, 30 + (770 - 612) / 2 = 109.
        QTest::newRow("second screen") << QRect(1920, 0, 1920, 1080) << QPoint(2441, 234);
        QTest::newRow("below a top panel") << QRect(0, 30, 1280, 770) << QPoint(201, 109);
        QTest::newRow("the design size") << QRect(100, 50, 878, 612) << QPoint(100, 50);
        // Half the spare width would be (800 - 878) / 2 = -39, which would push the window left of
        // the screen; the result stops at the screen's corner instead.
        QTest::newRow("smaller than the design") << QRect(10, 20, 800, 600) << QPoint(10, 20);
    }
    void newNotebookWindowIsCentred() {
        QFETCH(QRect, screen);
        QFETCH(QPoint, place);
        const QVariantMap row = SettingsRow::forNewFile(screen).fieldValues();
        QCOMPARE(QPoint(row.value("Left").toInt(), row.value("Top").toInt()), place);
        QCOMPARE(row.value("W").toInt(), 878);
        QCOMPARE(row.value("H").toInt(), 612);
    }
    // A stored place is kept only when the whole title bar lies on the screens' available
    // areas; otherwise the window opens where a new notebook's does, at the size it had.
    void storedPlaceNeedsTheWholeTitleBarOnAScreen_data() {
        QTest::addColumn<QList<QRect>>("screens");  // available areas, the primary first
        QTest::addColumn<QRect>("stored");
        QTest::addColumn<QPoint>("opened");

        const QList<QRect> one{QRect(0, 0, 1280, 1000)};  // a panel below
        const QSize design(878, 612);
        const QPoint centred(201, 194);
        QTest::newRow("fully on") << one << QRect(QPoint(40, 30), design) << QPoint(40, 30);
        QTest::newRow("top-left corner") << one << QRect(QPoint(0, 0), design) << QPoint(0, 0);
        // The last position that fits: 402 + 878 = 1280. One more pixel, in the row for 403, and
        // the window is centred.
        QTest::newRow("right edge on the screen's")
            << one << QRect(QPoint(402, 100), design) << QPoint(402, 100);
        // This row and the one for 973 fix the title bar's height at 28: 972 + 28 = 1000 just
        // fits, while the rest of the window may hang below the screen.
        QTest::newRow("body below the screen, title bar on")
            << one << QRect(QPoint(100, 972), design) << QPoint(100, 972);
        QTest::newRow("one pixel past the right edge")
            << one << QRect(QPoint(403, 100), design) << centred;
        QTest::newRow("two pixels on") << one << QRect(QPoint(1278, 100), design) << centred;
        QTest::newRow("partly left") << one << QRect(QPoint(-5, 100), design) << centred;
        QTest::newRow("partly above (-3, -30)") << one << QRect(QPoint(-3, -30), design) << centred;
        QTest::newRow("partly below") << one << QRect(QPoint(100, 973), design) << centred;
        QTest::newRow("off every screen") << one << QRect(QPoint(-30000, 40000), design) << centred;
        // Centring uses the stored size, not the design size: (1280 - 400) / 2 = 440 and (1000 -
        // 300) / 2 = 350.
        QTest::newRow("smaller window, off")
            << one << QRect(-500, 300, 400, 300) << QPoint(440, 350);
        QTest::newRow("wider than the screen, off")
            << one << QRect(-3, -30, 1600, 1200) << QPoint(0, 0);

        // The primary 1920 x 1080, a smaller one to its right.
        const QList<QRect> two{QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)};
        const QPoint centredOnPrimary(521, 234);
        QTest::newRow("two screens: on the second")
            << two << QRect(QPoint(2000, 100), design) << QPoint(2000, 100);
        // The bar runs from x = 1500 to 2378 and crosses the border at 1920, so neither screen
        // holds it alone; the areas must be taken together.
        QTest::newRow("two screens: across both")
            << two << QRect(QPoint(1500, 100), design) << QPoint(1500, 100);
        // The bar reaches y = 1028, inside the primary's 1080 but past the second screen's 1024,
        // so its right part lies on no screen.
        QTest::newRow("two screens: across both, below the smaller")
            << two << QRect(QPoint(1500, 1000), design) << centredOnPrimary;
        QTest::newRow("two screens: past the second")
            << two << QRect(QPoint(2500, 100), design) << centredOnPrimary;
        QTest::newRow("two screens: the second left of the primary")
            << QList<QRect>{QRect(0, 0, 1920, 1080), QRect(-1280, 0, 1280, 1024)}
            << QRect(QPoint(-1000, 50), design) << QPoint(-1000, 50);
    }
    void storedPlaceNeedsTheWholeTitleBarOnAScreen() {
        QFETCH(QList<QRect>, screens);
        QFETCH(QRect, stored);
        QFETCH(QPoint, opened);
        // The first area in the list serves as the primary, on which a rejected place is centred.
        QCOMPARE(openingPlace(stored, screens, screens.first()), opened);
    }
};

// Runs the tests without creating an application object, so the functions tested here must not
// come to need one. The moc include below supplies the meta-object code for a Q_OBJECT class
// defined in a .cpp file.
QTEST_APPLESS_MAIN(tst_MemoLogic)
#include "tst_MemoLogic.moc"
