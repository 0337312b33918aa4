/*
 * Exercises Table, the cursor over the notes, against a real data file that is made anew for each
 * test. A test acts through the cursor, through the connection it shares, or through the fixture,
 * which stands for another connection, and then compares what the cursor shows with what the file
 * holds. The cursor works on rows read when it was opened, so changes made elsewhere call for a
 * close and an open before they show. Tests of bodies read in the background set a batch hook
 * first and then open a cursor of their own, because the hook is called on the reading threads.
 */
#include <QtTest>

#include <QCollator>

#include <atomic>
#include <chrono>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "DataFixture.h"
#include "platform/Background.h"
#include "storage/ChangeQuery.h"
#include "storage/Connection.h"
#include "storage/DataError.h"
#include "storage/DeferredReader.h"
#include "storage/LongText.h"
#include "storage/Statement.h"
#include "storage/Table.h"

namespace {

const QString kTitle = QStringLiteral("标题");
const QString kGroup = QStringLiteral("分组");

// Expects `call` to throw a DataError whose message is `message`.
template <typename Call>
void expectError(Call call, const QString& message) {
    // A failed QCOMPARE or QFAIL returns from this helper and not from the test that called it,
    // which goes on, already marked as failed. An exception of another type is not caught here and
    // leaves through the caller.
    try {
        call();
    } catch (const DataError& error) {
        QCOMPARE(error.message(), message);
        return;
    }
    QFAIL(qPrintable(QStringLiteral("no error; expected: ") + message));
}

// The titles come in the order of the view, with its filter and sort applied. A note without a
// title gives an empty string.
QStringList titles(const Table& table) {
    return viewColumn(table, kTitle);
}

// A text long enough to be made beside the cursor: lines of Chinese and ASCII, with a
// character outside the basic plane among them.
QString longText(qsizetype characters) {
    // The length is a lower bound in UTF-16 units: whole lines are added until it is reached, so
    // the last one may run past it, which the 40 spare units are for. One arg() call fills both %1
    // marks, and the character outside the basic plane takes two units.
    QString text;
    text.reserve(characters + 40);
    for (int i = 0; text.size() < characters; ++i)
        text += QStringLiteral("%1 第%1行 text \U0001F600\n").arg(i);
    return text;
}

}  // namespace

// The table cursor: snapshot, states, moves, filter and sort, as the windows rely on them.
class tst_Table : public QObject {
    Q_OBJECT

    std::unique_ptr<DataFixture> m_file;
    // Declared between the file and the cursor: members are destroyed in reverse order, so the
    // cursor goes before the connection it refers to, and the connection before its file.
    // cleanup() follows the same order.
    std::unique_ptr<Connection> m_connection;
    std::unique_ptr<Table> m_notes;

private slots:
    // Every test begins with these three notes under rowids 1, 2 and 3, and the expected values
    // below rest on them. Their dates run in another order than their rowids (二, 三, 一), their
    // titles in yet another by pinyin (er, san, yi), groups 1 and 2 hold two notes and one, and
    // the third has no body.
    void init() {
        m_file = std::make_unique<DataFixture>();
        m_file->addNote(QStringLiteral("一"), QStringLiteral("body one"), 1, "2024-05-03T00:00:00");
        m_file->addNote(QStringLiteral("二"), QStringLiteral("body two"), 2, "2024-05-01T00:00:00");
        m_file->addNote(QStringLiteral("三"), QString(), 1, "2024-05-02T00:00:00");
        m_connection = m_file->connect();
        m_notes = std::make_unique<Table>(*m_connection, QStringLiteral("备忘录"));
        m_notes->open();
    }
    void cleanup() {
        // The hook is set for the class and not for one reader, and several tests let it refer to
        // their own local variables. It is taken away before anything else, so that no reader
        // started by a later test calls into a test that has ended.
        DeferredReader::setBatchHook(nullptr);
        m_notes.reset();
        m_connection.reset();
        m_file.reset();
    }

    void opensInStoredOrderOnFirstRow() {
        QCOMPARE(titles(*m_notes), (QStringList{"一", "二", "三"}));
        // Record numbers count from 1, while moveTo() and the row argument of viewText() count
        // from 0.
        QCOMPARE(m_notes->recordNumber(), 1);
        QCOMPARE(m_notes->recordCount(), 3);
        QCOMPARE(m_notes->state(), Table::State::Browse);
        QCOMPARE(m_notes->asString(QStringLiteral("内容")), QStringLiteral("body one"));
    }

    void typedAccessReadsNullAsEmpty() {
        // The third note has neither a body nor a value in 筛选. value() keeps null apart as an
        // invalid QVariant; the typed accessors turn it into an empty string or false.
        m_notes->moveTo(2);
        QCOMPARE(m_notes->value(QStringLiteral("内容")), QVariant());
        QCOMPARE(m_notes->asString(QStringLiteral("内容")), QString());
        QCOMPARE(m_notes->asBoolean(QStringLiteral("筛选")), false);
        QCOMPARE(m_notes->asInteger(kGroup), 1);
        QCOMPARE(m_notes->asDateTime(QStringLiteral("日期")),
                 QDateTime(QDate(2024, 5, 2), QTime(0, 0)));
    }

    void moveWritesAChangedRowThrough() {
        m_notes->edit();
        m_notes->setValue(kTitle, QStringLiteral("改"));
        // The new title is still held by the cursor alone: the fixture reads the file and finds
        // the old one until next() posts the row.
        QCOMPARE(m_file->scalar("SELECT 标题 FROM 备忘录 WHERE rowid=1").toString(),
                 QStringLiteral("一"));
        m_notes->next();
        QCOMPARE(m_notes->state(), Table::State::Browse);
        QCOMPARE(m_file->scalar("SELECT 标题 FROM 备忘录 WHERE rowid=1").toString(),
                 QStringLiteral("改"));
        QCOMPARE(m_notes->recordNumber(), 2);
    }

    void unchangedInsertIsDroppedChangedInsertIsStored() {
        // The new row goes in front of the current one. While it is being inserted it counts in
        // viewSize(), which is 4, but has no record number. Moving off it untouched drops it, and
        // both the view and the file are back at three rows.
        m_notes->moveTo(1);
        m_notes->insert();
        QCOMPARE(m_notes->recordNumber(), -1);
        QCOMPARE(m_notes->viewSize(), 4);
        m_notes->next();
        QCOMPARE(m_notes->recordCount(), 3);
        QCOMPARE(m_file->scalar("SELECT count(*) FROM 备忘录").toInt(), 3);

        m_notes->moveTo(1);
        m_notes->insert();
        m_notes->setValue(kTitle, QStringLiteral("新"));
        // A single changed field is enough for the move to store the new row instead of dropping
        // it.
        m_notes->first();
        QCOMPARE(titles(*m_notes), (QStringList{"一", "新", "二", "三"}));  // inserted before row 2
        QCOMPARE(m_file->scalar("SELECT count(*) FROM 备忘录 WHERE 标题='新'").toInt(), 1);
    }

    void recordNumberIsMinusOneWhenEmptyOrInserting() {
        m_notes->insert();
        QCOMPARE(m_notes->recordNumber(), -1);
        // Cancelling returns to the row that was current before the insert.
        m_notes->cancel();
        QCOMPARE(m_notes->recordNumber(), 1);
        // No note is in group 99. On an empty view the record number is -1, as during an insert,
        // and eof() is true from the start.
        m_notes->setFilter(Filter::where(Filter::equals(kGroup, 99)));
        QCOMPARE(m_notes->recordNumber(), -1);
        QCOMPARE(m_notes->recordCount(), 0);
        QVERIFY(m_notes->eof());
    }

    // `from` counts from 0 and recordNumber from 1; `moved` is the signed number of rows really
    // passed. Going forward 10 from the first of three rows passes 2, stops on record 3 and sets
    // eof(); going back 10 from the last gives -2 and record 1, with eof() false.
    void moveByStopsAtTheEnds_data() {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("distance");
        QTest::addColumn<int>("moved");
        QTest::addColumn<int>("recordNumber");
        QTest::addColumn<bool>("eof");
        QTest::newRow("forward within") << 0 << 1 << 1 << 2 << false;
        QTest::newRow("forward past the end") << 0 << 10 << 2 << 3 << true;
        QTest::newRow("back past the start") << 2 << -10 << -2 << 1 << false;
        QTest::newRow("negative from the first row") << 0 << -2 << 0 << 1 << false;
        QTest::newRow("zero") << 1 << 0 << 0 << 2 << false;
    }
    void moveByStopsAtTheEnds() {
        QFETCH(int, from);
        QFETCH(int, distance);
        QFETCH(int, moved);
        QFETCH(int, recordNumber);
        QFETCH(bool, eof);
        m_notes->moveTo(from);
        QCOMPARE(m_notes->moveBy(distance), moved);
        QCOMPARE(m_notes->recordNumber(), recordNumber);
        QCOMPARE(m_notes->eof(), eof);
    }

    void walkingToTheEndLeavesTheLastRowCurrent() {
        int seen = 0;
        // Reaching the last row does not set eof() yet; the next() made from there does, and it
        // leaves the cursor on that row. The loop body therefore runs for the last row too, and
        // the count is 3.
        for (m_notes->first(); !m_notes->eof(); m_notes->next()) ++seen;
        QCOMPARE(seen, 3);
        QCOMPARE(m_notes->recordNumber(), 3);
    }

    void sameFilterChangesNothing() {
        const Filter group1 = Filter::where(Filter::equals(kGroup, 1));
        m_notes->setFilter(group1);
        // The cursor is put on the second row of the filtered view with an edit pending, so that a
        // filter applied anew would show twice: by a move to the first row and by a post.
        m_notes->last();
        m_notes->edit();
        m_notes->setValue(kTitle, QStringLiteral("待存"));
        // This filter is built separately and holds a qint64 where the first holds an int. The two
        // count as the same filter, so the comparison goes by value and not by object or integer
        // type.
        m_notes->setFilter(Filter::where(Filter::equals(kGroup, qint64(1))));
        QCOMPARE(m_notes->recordNumber(), 2);
        QCOMPARE(m_notes->state(), Table::State::Edit);  // not even posted

        m_notes->setFilter(Filter());  // another filter: posts, then the first row
        QCOMPARE(m_notes->state(), Table::State::Browse);
        QCOMPARE(m_notes->recordNumber(), 1);
        QCOMPARE(m_file->scalar("SELECT 标题 FROM 备忘录 WHERE rowid=3").toString(),
                 QStringLiteral("待存"));
    }

    // The expected titles are in stored order. The titles differ in the characters that matter:
    // "%" has to find "50%" and nothing else, where a wildcard would find every title, and " x "
    // has to find "a x b" but not "axb".
    void filtersMatchLiteralText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("found");
        QTest::newRow("quote") << "it's" << QStringList{"it's"};
        QTest::newRow("percent") << "50%" << QStringList{"50%"};
        QTest::newRow("underscore") << "a_b" << QStringList{"a_b"};
        QTest::newRow("brackets") << "[x]" << QStringList{"[x]"};
        QTest::newRow("backslash") << "c:\\" << QStringList{"c:\\"};
        QTest::newRow("letter case ignored") << "IT'S" << QStringList{"it's"};
        QTest::newRow("blanks kept") << " x " << QStringList{"a x b"};
        QTest::newRow("no wildcard meaning") << "%" << QStringList{"50%"};
        QTest::newRow("empty text is in every non-null value")
            << ""
            << QStringList{"一", "二", "三", "it's", "50%", "a_b", "[x]", "c:\\", "a x b", "axb"};
    }
    void filtersMatchLiteralText() {
        QFETCH(QString, text);
        QFETCH(QStringList, found);
        for (const char* title : {"it's", "50%", "a_b", "[x]", "c:\\", "a x b", "axb"})
            m_file->addNote(QString::fromUtf8(title), QString(), 3);
        // The notes were added through the fixture, so the open cursor does not have them until it
        // reads the rows again.
        m_notes->close();
        m_notes->open();
        m_notes->setFilter(Filter::where(Filter::contains({kTitle}, text)));
        QCOMPARE(titles(*m_notes), found);
    }

    void filterOnEitherFieldAndOnTruth() {
        // One text is sought in two fields, and a match in either is enough: no title holds it,
        // but the body "body two" does, letter case ignored.
        m_notes->setFilter(
            Filter::where(Filter::contains({kTitle, QStringLiteral("内容")}, "TWO")));
        QCOMPARE(titles(*m_notes), QStringList{"二"});
        m_file->execute("UPDATE 备忘录 SET 筛选=1 WHERE rowid=3");
        m_notes->close();
        m_notes->open();
        m_notes->setFilter(Filter::where(Filter::isTrue(QStringLiteral("筛选"))));
        QCOMPARE(titles(*m_notes), QStringList{"三"});
    }

    void postedRowLeavingTheFilterLeavesTheView() {
        m_notes->setFilter(Filter::where(Filter::equals(kGroup, 1)));
        QCOMPARE(titles(*m_notes), (QStringList{"一", "三"}));
        // setFilter() has made 一 the current row. Moved to group 2 it no longer passes the filter,
        // so the post takes it out of the view, and 三, now the first row, becomes current.
        m_notes->edit();
        m_notes->setValue(kGroup, 2);
        m_notes->post();
        QCOMPARE(titles(*m_notes), QStringList{"三"});
        QCOMPARE(m_notes->recordNumber(), 1);
    }

    void sortOrdersChineseByPinyinAndKeepsNullsFirst() {
        m_file->addNote(QStringLiteral("安"), QString(), 1, "2024-04-01T00:00:00");  // an
        m_file->addNote(QStringLiteral("中"), QString(), 1, "2024-06-01T00:00:00");  // zhong
        m_file->execute("INSERT INTO 备忘录 (分组) VALUES (1)");                     // no title
        m_notes->close();
        m_notes->open();
        // By code point the order would be 一, 三, 中, 二, 安, so this result shows that the titles are
        // compared by their pronunciation. The note without a title comes first and reads as an
        // empty string.
        m_notes->setSort(QStringLiteral("标题 ASC"));
        // an, er, san, yi, zhong
        QCOMPARE(titles(*m_notes), (QStringList{"", "安", "二", "三", "一", "中"}));
        m_notes->setSort(QStringLiteral("日期 DESC"));
        QCOMPARE(titles(*m_notes).first(), QStringLiteral("中"));
        QCOMPARE(m_notes->sort(), QStringLiteral("日期 DESC"));
        QCOMPARE(m_notes->recordNumber(), 1);
    }

    // A long list makes its titles' keys on both cores: it sorts as the keys made one by one
    // sort, equal titles in stored order, also for titles changed after the first sort.
    void aLongListSortsByTitleAsAShortOneDoes() {
        // Three characters drawn from a small set can make no more than a few thousand different
        // titles, so among 42000 notes many are equal. That is what puts the order of equal titles
        // to the test. For i = 1 the positions are 6, 1 and 1, which gives 月中中.
        const QString syllables = QStringLiteral("安中二三一日月Abc b a 山水");
        QStringList stored{"一", "二", "三"};
        // One transaction for all the rows; without it every insert would be a transaction of its
        // own.
        m_connection->transaction([&] {
            for (int i = 0; i < 42000; ++i) {
                QString title;
                for (int n = i; title.size() < 3; n /= 7) title += syllables[(n * 5 + i) % 13];
                stored << title;
                m_connection->execute(QStringLiteral("INSERT INTO 备忘录 (标题) VALUES (?)"),
                                      {title});
            }
        });
        // Takes `stored` by reference, so that the second call sorts the titles as changed by
        // then. The stable sort keeps equal titles in stored order, which is the order asked of
        // the cursor as well.
        const auto expected = [&] {
            const QCollator pinyin(QLocale(QLocale::Chinese, QLocale::China));
            QStringList sorted = stored;
            std::stable_sort(sorted.begin(), sorted.end(), [&](const QString& a, const QString& b) {
                return pinyin.compare(a, b) < 0;
            });
            return sorted;
        };
        // As the window has it: the bodies read beside, and giving way while the keys are made.
        Table notes(*m_connection, QStringLiteral("备忘录"));
        // The body has to be named as deferred before open(), as everywhere in these tests, so
        // that it is left out when the rows are read and follows in batches.
        notes.setDeferredField(QStringLiteral("内容"));
        notes.open();
        notes.setSort(QStringLiteral("标题 ASC"));
        QCOMPARE(titles(notes), expected());
        // A tenth of the titles changed: those keys are made again, the others kept.
        notes.setSort(QStringLiteral("日期 ASC"));
        m_connection->transaction([&] {
            for (int i = 0; i < stored.size(); i += 10) {
                // `stored` begins with the three notes of init() and holds the titles in the order
                // of insertion, so the title at position i belongs to rowid i + 1. A prefix
                // changes the sort key, and the rows chosen (0, 10, 20 and so on) are spread over
                // the whole list.
                stored[i] = QStringLiteral("改") + stored[i];
                m_connection->execute(QStringLiteral("UPDATE 备忘录 SET 标题=? WHERE rowid=?"),
                                      {stored[i], i + 1});
            }
        });
        notes.close();
        notes.open();
        notes.setSort(QStringLiteral("标题 ASC"));
        QCOMPARE(titles(notes), expected());
    }

    void aSortSeesTitlesChangedSinceTheLastSort() {
        m_notes->setSort(QStringLiteral("标题 ASC"));
        QCOMPARE(titles(*m_notes), (QStringList{"二", "三", "一"}));  // er, san, yi
        // The sort has made 二 the current row, so that is the note that becomes 阿. It stays first,
        // now as "a" before "san" and "yi".
        m_notes->edit();
        m_notes->setValue(kTitle, QStringLiteral("阿"));  // a
        m_notes->post();
        m_notes->setSort(QStringLiteral("标题 ASC"));
        QCOMPARE(titles(*m_notes), (QStringList{"阿", "三", "一"}));
        m_notes->close();
        // Written by a statement while the cursor is closed, so no post tells the cursor that the
        // title has changed. A sort key kept for 阿 would leave the note first instead of moving it
        // behind 一.
        m_connection->execute(
            QStringLiteral("UPDATE 备忘录 SET 标题='做' WHERE 标题='阿'"));  // zuo
        m_notes->open();
        m_notes->setSort(QStringLiteral("标题 ASC"));
        QCOMPARE(titles(*m_notes), (QStringList{"三", "一", "做"}));
    }

    // A sort made beside the window is shown only while the rows and the filter it was made
    // under still hold; otherwise setSort() sorts anew.
    void aPreparedSortIsShownOnlyWhileItsRowsHold_data() {
        QTest::addColumn<QString>("between");  // what happens between prepareSort and setSort
        QTest::addColumn<QString>("sort");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("nothing") << ""
                                 << "标题 DESC" << QStringList{"一", "三", "二"};
        // The prepared order is er, san, yi. If it were still shown after the post, 阿 would stand
        // last, in the place of 一.
        QTest::newRow("a post") << "post"
                                << "标题 ASC" << QStringList{"阿", "二", "三"};
        QTest::newRow("another filter") << "filter"
                                        << "标题 ASC" << QStringList{"二", "三"};
        QTest::newRow("another sort asked") << ""
                                            << "日期 ASC" << QStringList{"二", "三", "一"};
    }
    void aPreparedSortIsShownOnlyWhileItsRowsHold() {
        QFETCH(QString, between);
        QFETCH(QString, sort);
        QFETCH(QStringList, shown);
        // The sort asked for later is prepared just in the row named "nothing". The other rows
        // prepare by title, ascending: two of them then change the rows or the filter, and the
        // last asks for a sort by date.
        m_notes->prepareSort(between.isEmpty() && sort.startsWith(kTitle) ? sort : "标题 ASC");
        if (between == "post") {  // the first row, 一 (yi), becomes 阿 (a)
            m_notes->edit();
            m_notes->setValue(kTitle, QStringLiteral("阿"));
            m_notes->post();
        } else if (between == "filter") {
            m_notes->setFilter(Filter::where(Filter::notEquals(kTitle, QStringLiteral("一"))));
        }
        m_notes->setSort(sort);
        QCOMPARE(titles(*m_notes), shown);
        QCOMPARE(m_notes->recordNumber(), 1);
    }

    // A filter's view made beside the window is shown only while the rows and the sort it was
    // made under still hold, and only for that filter; otherwise setFilter() chooses anew.
    void aPreparedFilterIsShownOnlyWhileItsRowsHold_data() {
        QTest::addColumn<QString>("between");  // what happens between prepareFilter and setFilter
        QTest::addColumn<qint64>("group");     // of the filter set
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("nothing") << "" << qint64(1) << QStringList{"一", "三"};
        QTest::newRow("a post") << "post" << qint64(1) << QStringList{"三"};
        // The view was prepared in stored order, 一 then 三. By date 三 (2 May) comes before 一 (3
        // May), so the prepared view must not be shown.
        QTest::newRow("another sort") << "sort" << qint64(1) << QStringList{"三", "一"};
        QTest::newRow("another filter asked") << "" << qint64(2) << QStringList{"二"};
    }
    void aPreparedFilterIsShownOnlyWhileItsRowsHold() {
        QFETCH(QString, between);
        QFETCH(qint64, group);
        QFETCH(QStringList, shown);
        // Group 1 is prepared in every row, also where group 2 is then set, so a view kept without
        // regard to its filter would show 一 and 三 instead of 二.
        m_notes->prepareFilter(Filter::where(Filter::equals(kGroup, 1)));
        if (between == "post") {  // the first row, 一, leaves the group
            m_notes->edit();
            m_notes->setValue(kGroup, 2);
            m_notes->post();
        } else if (between == "sort") {
            m_notes->setSort(QStringLiteral("日期 ASC"));
        }
        m_notes->setFilter(Filter::where(Filter::equals(kGroup, group)));
        QCOMPARE(titles(*m_notes), shown);
        QCOMPARE(m_notes->recordNumber(), 1);
        // A filter that setFilter() refuses is prepared as nothing, and refused as before.
        const Filter unknown = Filter::where(Filter::contains({QStringLiteral("无此字段")}, "x"));
        // Preparing with an unknown field does not throw; the error comes from setFilter(), which
        // leaves the earlier filter and its view in place.
        m_notes->prepareFilter(unknown);
        QVERIFY_THROWS_EXCEPTION(DataError, m_notes->setFilter(unknown));
        QCOMPARE(titles(*m_notes), shown);
    }

    // The keys a filter chooses among the rows kept, given only while those are the file's:
    // what the cursor posted itself counts as read; any other change, even through the same
    // connection, and bodies still to come give nothing (the caller then asks the engine).
    void keysWhereGivesTheRowsOnlyWhileTheyAreTheFiles_data() {
        // The filter asked below looks for "body" in the bodies. At first that gives rowids 1 and
        // 2, as the third note has no body. An own post gives the third one a body, an own insert
        // adds rowid 4, and an own delete takes away the current row, which is the first.
        QTest::addColumn<QString>("change");
        QTest::addColumn<QList<qint64>>("keys");  // empty: none given
        const QList<qint64> none;
        QTest::newRow("nothing") << "" << QList<qint64>{1, 2};
        QTest::newRow("own post") << "post" << QList<qint64>{1, 2, 3};
        QTest::newRow("own insert") << "insert" << QList<qint64>{1, 2, 4};
        QTest::newRow("own delete") << "delete" << QList<qint64>{2};
        QTest::newRow("a statement on the same connection") << "statement" << none;
        QTest::newRow("own post, then a statement on that row") << "post, statement" << none;
        QTest::newRow("another cursor's post") << "other cursor" << none;
        QTest::newRow("another connection") << "other connection" << none;
        QTest::newRow("a statement, then reopened")
            << "statement, reopen" << QList<qint64>{1, 2, 3};
        QTest::newRow("bodies still to come") << "bodies pending" << none;
    }
    void keysWhereGivesTheRowsOnlyWhileTheyAreTheFiles() {
        QFETCH(QString, change);
        QFETCH(QList<qint64>, keys);
        // Declared before the cursor, so that it still exists when the cursor is destroyed. The
        // hook waits for it in steps of a millisecond and gives up after 60000 of them, so a test
        // that fails to set it does not hang for good.
        std::atomic<bool> go{false};
        if (change == "bodies pending")
            DeferredReader::setBatchHook([&go] {
                for (int i = 0; i < 60000 && !go; ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            });
        Table notes(*m_connection, QStringLiteral("备忘录"));
        notes.setDeferredField(QStringLiteral("内容"));
        notes.open();
        // In the other rows every body has arrived by now, so a missing answer there can come only
        // from the change made below.
        if (change != "bodies pending") notes.waitForDeferred();
        const QString body = QStringLiteral("内容");
        const QString third = QStringLiteral("UPDATE 备忘录 SET 内容='body three' WHERE rowid=3");
        if (change.startsWith("post")) {
            notes.moveTo(2);
            notes.edit();
            notes.setValue(body, QStringLiteral("body 3"));
            notes.post();
        } else if (change == "insert") {
            notes.append();
            notes.setValue(body, QStringLiteral("body four"));
            notes.post();
        } else if (change == "delete") {
            notes.remove();
        } else if (change == "other cursor") {
            Table other(*m_connection, QStringLiteral("备忘录"));
            other.open();
            other.moveTo(2);
            other.edit();
            other.setValue(body, QStringLiteral("body 3"));
            other.post();
        } else if (change == "other connection") {
            m_file->execute(third);
        }
        // Stands outside the chain above, because "post, statement" needs both: the cursor's own
        // post, and then a statement on the same row that the cursor is not told of.
        if (change.contains("statement")) m_connection->execute(third);
        if (change.endsWith("reopen")) {
            notes.close();
            notes.open();
        }
        const auto given = notes.keysWhere(Filter::where(Filter::contains({body}, "body")));
        // The reader is let go before the first check, as a failed check returns from the test at
        // once.
        go = true;
        if (keys.isEmpty()) {
            // No answer is different from an answer without keys. Here the cursor cannot vouch for
            // its rows; further down, an empty vector means that it can and that none of them
            // matched.
            QVERIFY(!given);
            return;
        }
        QVERIFY(given);
        QCOMPARE(QList<qint64>(given->begin(), given->end()), keys);
        // Among some rows only; a key not kept gives nothing.
        const Filter titled = Filter::where(Filter::contains({kTitle}, QStringLiteral("二")));
        // The second argument limits the search to the keys in it. Notes 2 and 3 are still there
        // in each case that gets this far, and of the two just 二 has the title. Key 99 is not
        // among the rows kept, so that call gives no answer at all, although key 2 would match.
        QCOMPARE(notes.keysWhere(titled, std::vector<qint64>{2, 3}), std::vector<qint64>{2});
        QCOMPARE(notes.keysWhere(titled, std::vector<qint64>{3}), std::vector<qint64>{});
        QVERIFY(!notes.keysWhere(titled, std::vector<qint64>{2, 99}));
    }

    // Dates sort as their stored text, whatever its form, with no date first.
    void datesSortAsTheirStoredText_data() {
        QTest::addColumn<QStringList>("dates");  // of the notes 四, 五, 六
        QTest::addColumn<QString>("sort");
        QTest::addColumn<QStringList>("order");
        const QStringList apart{"2024-05-02T10:00:01", "2024-05-02T10:00:00",
                                "2024-05-02T09:59:59"};
        QTest::newRow("a second apart")
            << apart << "日期 ASC" << QStringList{"空", "六", "五", "四"};
        QTest::newRow("descending") << apart << "日期 DESC" << QStringList{"四", "五", "六", "空"};
        // Compared as text, "2024-0" comes before "2024-5". So 六 (2024-05-02 08:00) and 五
        // (2024-05-03) precede 四 (2024-5-2), although 四 names an earlier day than 五.
        QTest::newRow("other forms among them")
            << QStringList{"2024-5-2", "2024-05-03T00:00:00", "2024-05-02 08:00"} << "日期 ASC"
            << QStringList{"空", "六", "五", "四"};
    }
    void datesSortAsTheirStoredText() {
        QFETCH(QStringList, dates);
        QFETCH(QString, sort);
        QFETCH(QStringList, order);
        for (int i = 0; i < 3; ++i)
            m_file->addNote(QStringList{"四", "五", "六"}[i], QString(), 7, dates[i]);
        // This note has no date and is put in group 7 with the three dated ones. The filter on
        // that group keeps the notes of init() out of the expected order.
        m_file->execute(QStringLiteral("INSERT INTO 备忘录 (标题, 分组) VALUES ('空', 7)"));
        m_notes->close();
        m_notes->open();
        m_notes->setFilter(Filter::where(Filter::equals(QStringLiteral("分组"), 7)));
        m_notes->setSort(sort);
        QCOMPARE(viewColumn(*m_notes, kTitle), order);
    }

    void sortStringsAreReadLeniently() {
        m_file->addNote(QStringLiteral("一"), QString(), 9, "2024-01-01T00:00:00");
        m_notes->close();
        m_notes->open();
        // Surplus blanks are skipped, "desc" may be in lower case, and a field without a direction
        // sorts upwards. The second field decides between the two notes titled 一: the one of
        // January comes before the one of May, and the last check tells them apart by date.
        m_notes->setSort(QStringLiteral("  标题   desc ,日期"));
        QCOMPARE(titles(*m_notes), (QStringList{"一", "一", "三", "二"}));
        QCOMPARE(m_notes->asString(QStringLiteral("日期")), QStringLiteral("2024-01-01T00:00:00"));
    }

    void indexFieldNamesAreRememberedAcrossReopen() {
        m_notes->setIndexFieldNames(QStringLiteral("日期 ASC"));
        QCOMPARE(titles(*m_notes), (QStringList{"二", "三", "一"}));
        m_notes->setSort(QStringLiteral("标题 DESC"));  // applied directly: not remembered
        m_notes->close();
        m_notes->open();
        QCOMPARE(m_notes->sort(), QStringLiteral("日期 ASC"));
        QCOMPARE(titles(*m_notes), (QStringList{"二", "三", "一"}));

        // Unlike the sort by one field above, a sort naming two fields is remembered. It reads
        // back with ";" between the fields as indexFieldNames() and with "," as sort().
        m_notes->setSort(QStringLiteral("标题 DESC,日期 ASC"));
        QCOMPARE(m_notes->indexFieldNames(),
                 QStringLiteral("标题 DESC;日期 ASC"));  // and remembers it
        m_notes->close();
        m_notes->open();
        QCOMPARE(m_notes->sort(), QStringLiteral("标题 DESC,日期 ASC"));
    }

    void reopenKeepsTheFilter() {
        m_notes->setFilter(Filter::where(Filter::equals(kGroup, 2)));
        m_notes->close();
        m_notes->open();
        QCOMPARE(titles(*m_notes), QStringList{"二"});
    }

    void statementsAreSeenOnlyAfterReopen() {
        ChangeQuery query(*m_connection);
        // The statement goes through the connection the cursor uses, and still the open cursor
        // keeps showing what it read. Notes 1 and 3 are in group 1, so both are 甲 after the
        // reopen.
        query.execute(QStringLiteral("UPDATE 备忘录 SET 标题=? WHERE 分组=?"),
                      {QStringLiteral("甲"), 1});
        QCOMPARE(titles(*m_notes), (QStringList{"一", "二", "三"}));
        m_notes->close();
        m_notes->open();
        QCOMPARE(titles(*m_notes), (QStringList{"甲", "二", "甲"}));
    }

    void twoCursorsSeeEachOthersPostsOnlyAfterReopen() {
        // Both cursors share one connection but hold their own rows, so a post through one does
        // not reach the other until that one is opened again.
        Table other(*m_connection, QStringLiteral("备忘录"));
        other.open();
        m_notes->edit();
        m_notes->setValue(kTitle, QStringLiteral("改"));
        m_notes->post();
        QCOMPARE(other.asString(kTitle), QStringLiteral("一"));
        other.close();
        other.open();
        QCOMPARE(other.asString(kTitle), QStringLiteral("改"));
    }

    void misuseRaisesTheLayersErrors() {
        expectError([&] { m_notes->value(QStringLiteral("无此")); }, "Field '无此' not found");
        expectError([&] { m_notes->setFilter(Filter::where(Filter::contains({""}, "x"))); },
                    "Field '' not found");
        expectError([&] { m_notes->setSort(QStringLiteral("无此 ASC")); },
                    "Field '无此' not found");
        // This call and the next need the cursor in the Browse state, so they come before the edit
        // that is begun below and left open.
        expectError([&] { m_notes->post(); }, "Dataset not in edit or insert mode");
        expectError([&] { m_notes->setValue(kTitle, "x"); }, "Dataset not in edit or insert mode");
        expectError(
            [&] {
                m_notes->edit();
                m_notes->setValue(QStringLiteral("日期"), "not a date");
            },
            "'not a date' is not a valid date and time");
        QCOMPARE(m_notes->recordCount(), 3);  // a refused filter left the view as it was
    }

    void editOnAnEmptyViewBeginsANewRow() {
        m_notes->setFilter(Filter::where(Filter::equals(kGroup, 99)));
        m_notes->edit();
        QCOMPARE(m_notes->state(), Table::State::Insert);
        // Without this value the new row would not pass the filter, and the post would take it out
        // of the view, leaving a record count of 0.
        m_notes->setValue(kGroup, 99);
        m_notes->post();
        QCOMPARE(m_notes->recordCount(), 1);
        QCOMPARE(m_file->scalar("SELECT count(*) FROM 备忘录 WHERE 分组=99").toInt(), 1);
    }

    void removeDeletesDiscardsOrRefuses() {
        m_notes->last();
        m_notes->remove();  // the last row: the new last row becomes current
        QCOMPARE(titles(*m_notes), (QStringList{"一", "二"}));
        QCOMPARE(m_notes->recordNumber(), 2);
        m_notes->first();
        m_notes->remove();  // the next row becomes current
        QCOMPARE(m_notes->asString(kTitle), QStringLiteral("二"));

        // One stored note, 二, is left at this point. Removing the row being inserted leaves it in
        // the file; the remove() after that deletes it, and the last one finds an empty view and
        // is refused.
        m_notes->insert();
        m_notes->setValue(kTitle, QStringLiteral("丢"));
        m_notes->remove();  // a row being inserted is only discarded
        QCOMPARE(m_file->scalar("SELECT count(*) FROM 备忘录").toInt(), 1);

        m_notes->remove();
        expectError([&] { m_notes->remove(); },
                    "Cannot perform this operation on an empty dataset");
    }

    // The count of 2 is made up of the post by next() and the explicit post of the blank row. The
    // cancelled edit adds nothing.
    void afterPostRunsOnEveryPostOnly() {
        int posts = 0;
        m_notes->setAfterPost([&] { ++posts; });
        m_notes->edit();
        m_notes->cancel();
        m_notes->edit();
        m_notes->setValue(kTitle, "x");
        m_notes->next();  // posted by the move
        m_notes->insert();
        m_notes->post();  // an explicit post of a blank row stores it
        QCOMPARE(posts, 2);
    }

    void failedPostKeepsTheEdit() {
        m_notes->edit();
        m_notes->setValue(kTitle, QStringLiteral("改"));
        // Deletes the note behind the cursor's back, so that the update made by the post finds no
        // row. The cursor stays in the Edit state and keeps the typed title, so the caller still
        // has it after the error.
        m_file->execute("DELETE FROM 备忘录 WHERE rowid=1");
        expectError([&] { m_notes->post(); },
                    "Row cannot be located for updating. Some values may have been changed since "
                    "it was last read");
        QCOMPARE(m_notes->state(), Table::State::Edit);
        QCOMPARE(m_notes->asString(kTitle), QStringLiteral("改"));
    }

    void aDeferredFieldReadsLikeAnyOther_data() {
        QTest::addColumn<int>("rows");
        // `threads` is the number of different threads expected to have called the hook. A reader
        // that is not hurried does all its batches on one thread; a hurried one has enough rows
        // here to split them between two.
        QTest::addColumn<bool>("hurried");
        QTest::addColumn<int>("threads");
        QTest::newRow("several batches") << 1500 << false << 1;
        QTest::newRow("hurried: two halves at once") << 5000 << true << 2;
    }
    void aDeferredFieldReadsLikeAnyOther() {
        QFETCH(int, rows);
        QFETCH(bool, hurried);
        QFETCH(int, threads);
        m_connection->execute(QStringLiteral("BEGIN"));
        for (int i = 0; i < rows; ++i)
            m_connection->execute(
                QStringLiteral("INSERT INTO 备忘录 (标题, 内容, 分组) VALUES (?, ?, 4)"),
                {QStringLiteral("n%1").arg(i), QStringLiteral("body %1").arg(i)});
        m_connection->execute(QStringLiteral("COMMIT"));
        // The reading threads, and the first batch held until the reader has been hurried.
        std::mutex mutex;
        // Filled by the hook, which may run on two threads at once, hence the mutex. The hook
        // waits for `go` before it takes the lock, so a thread that is being held does not keep
        // the other from entering.
        std::set<std::thread::id> readers;
        // True from the start when nothing is to be hurried, so the hook then holds no batch back.
        std::atomic<bool> go{!hurried};
        DeferredReader::setBatchHook([&] {
            for (int i = 0; i < 60000 && !go; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            std::lock_guard lock(mutex);
            readers.insert(std::this_thread::get_id());
        });
        Table notes(*m_connection, QStringLiteral("备忘录"));
        notes.setDeferredField(QStringLiteral("内容"));
        notes.open();
        // The reader is hurried while its first batch is still held, so that it cannot have read
        // everything on one thread before the rest is split.
        if (hurried) notes.hurryDeferred();
        go = true;
        QCOMPARE(notes.asString(QStringLiteral("内容")), QStringLiteral("body one"));
        notes.last();
        QCOMPARE(notes.asString(QStringLiteral("内容")), QStringLiteral("body %1").arg(rows - 1));
        notes.moveTo(2);
        QCOMPARE(notes.value(QStringLiteral("内容")), QVariant());  // null stays null
        // A filter on the field sees every value.
        notes.setFilter(Filter::where(Filter::contains({QStringLiteral("内容")}, "BODY 14")));
        // 111 in both rows of the table: of the numbers from 1500 to 4999, which only the longer
        // list has, none begins with 14. The capitals in the filter do not matter.
        QCOMPARE(notes.recordCount(), 1 + 100 + 10);  // 14, 140..149, 1400..1499
        notes.setFilter(Filter());
        QCOMPARE(viewColumn(notes, QStringLiteral("内容")).mid(0, 2),
                 (QStringList{"body one", "body two"}));
        std::lock_guard lock(mutex);
        QCOMPARE(int(readers.size()), threads);
    }

    // While the bodies' reader gives way it begins no other batch; hurried, stopped or let go,
    // it goes on, and a wait for every body never hangs on it.
    void theBodiesReaderGivesWay_data() {
        QTest::addColumn<QString>("then");
        QTest::newRow("let go") << "let go";
        QTest::newRow("hurried while held") << "hurried";
        QTest::newRow("stopped while held") << "stopped";
    }
    void theBodiesReaderGivesWay() {
        QFETCH(QString, then);
        const int rows = 3000;  // several batches
        m_connection->transaction([&] {
            for (int i = 0; i < rows; ++i)
                m_connection->execute(QStringLiteral("INSERT INTO 备忘录 (内容) VALUES (?)"),
                                      {QStringLiteral("body %1").arg(i)});
        });
        std::vector<qint64> rowids;
        // The reader is given the keys in this order, and its value() takes a position in the list
        // and not a rowid.
        Statement all(*m_connection, QStringLiteral("SELECT rowid FROM 备忘录 ORDER BY rowid"));
        while (all.step()) rowids.push_back(all.columnInt(0));
        // The first batch held until the reader gives way.
        std::atomic<int> batches{0};
        std::atomic<bool> go{false};
        // Counts the batches as they begin and holds up just the first. Any later one passes
        // straight through, so if the reader failed to give way, the count would show it.
        DeferredReader::setBatchHook([&] {
            if (batches++ == 0)
                for (int i = 0; i < 60000 && !go; ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
        DeferredReader reader(*m_connection, QStringLiteral("备忘录"), QStringLiteral("内容"),
                              rowids);
        // The first batch has to be under way before the reader is made to give way; otherwise it
        // might not begin at all, and the wait for its rows below would run out.
        QTRY_VERIFY_WITH_TIMEOUT(batches.load() == 1, 60000);
        // Giving way lasts as long as this object does. The optional lets a case end it early with
        // reset(), and as it is declared after the reader it is destroyed before it.
        std::optional<DeferredReader::GivingWay> way(&reader);
        go = true;  // the first batch, begun before, ends; no other begins
        QTRY_VERIFY_WITH_TIMEOUT(reader.readCount() > 0, 60000);
        // Nothing signals that a batch was not begun, so the test allows time for one to appear
        // before it looks at the count.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        QCOMPARE(batches.load(), 1);
        QVERIFY(reader.readCount() < rowids.size());
        QVERIFY(!reader.finished());
        if (then == "stopped") {
            // stop() ends the reading although most rows are still unread and the reader is being
            // held back: finished() is true at once. Ending the giving way afterwards is allowed
            // too.
            reader.stop();
            QVERIFY(reader.finished());
            way.reset();
            return;
        }
        if (then == "let go") way.reset();
        // In the "hurried" case the reader is still giving way at this point, so waitForAll() has
        // to set it going again itself, or it would wait for batches that do not begin.
        QVERIFY(reader.waitForAll());
        QCOMPARE(reader.readCount(), rowids.size());
        // The three notes of init() come first in the list, so its last position holds the last
        // body inserted here, number 2999.
        QCOMPARE(reader.value(rowids.size() - 1).toString(),
                 QStringLiteral("body %1").arg(rows - 1));
    }

    // A search through a long list takes both cores, each half of the rows: it finds exactly
    // what a look at each row finds, in stored order, with rows removed and posted meanwhile.
    void aSearchThroughALongListFindsWhatEachRowHolds() {
        const int rows = 45000;
        // Matches are spread thinly over the list, at 5, 1002, 1999 and so on, with a dense run
        // from 22491 to 22509 around the middle. A row lost, doubled or misplaced where the two
        // halves meet would show in that run.
        const auto holdsTarget = [](int i) { return i % 997 == 5 || (i > 22490 && i < 22510); };
        m_connection->execute(QStringLiteral("BEGIN"));
        for (int i = 0; i < rows; ++i)
            m_connection->execute(
                QStringLiteral("INSERT INTO 备忘录 (标题, 内容, 分组) VALUES (?, ?, 4)"),
                {QStringLiteral("n%1").arg(i),
                 QString::fromUtf8(holdsTarget(i) ? "有目标 %1" : "正文 %1").arg(i)});
        m_connection->execute(QStringLiteral("COMMIT"));
        Table notes(*m_connection, QStringLiteral("备忘录"));
        notes.setDeferredField(QStringLiteral("内容"));
        notes.open();
        // Every body is in memory before the search begins, so the search is not mixed with the
        // reading of bodies.
        notes.waitForDeferred();
        // The three notes of init() stand in front, so note n22500 is at view position 22503.
        notes.moveTo(3 + 22500);  // n22500, a match beside the middle
        notes.remove();
        notes.append();
        notes.setValue(kTitle, QStringLiteral("新"));
        notes.setValue(QStringLiteral("内容"), QStringLiteral("新的目标"));
        notes.post();

        QStringList expected;
        // The list is built from the same rule that made the bodies, less the removed note. The
        // posted one was appended, so it comes last.
        for (int i = 0; i < rows; ++i)
            if (holdsTarget(i) && i != 22500) expected << QStringLiteral("n%1").arg(i);
        expected << QStringLiteral("新");
        // No title holds the text, so searching both fields must find the same notes as searching
        // the bodies alone.
        for (const QStringList& fields :
             {QStringList{QStringLiteral("内容")}, QStringList{kTitle, QStringLiteral("内容")}}) {
            notes.setFilter(Filter::where(Filter::contains(fields, QStringLiteral("目标"))));
            QCOMPARE(titles(notes), expected);
            notes.setFilter(Filter());
        }
    }

    void aPostedDeferredValueIsKeptAndStored() {
        Table notes(*m_connection, QStringLiteral("备忘录"));
        notes.setDeferredField(QStringLiteral("内容"));
        notes.open();
        notes.edit();
        notes.setValue(QStringLiteral("内容"), QStringLiteral("新的正文"));
        notes.next();
        notes.first();
        QCOMPARE(notes.asString(QStringLiteral("内容")), QStringLiteral("新的正文"));
        // The cursor is on the first row, so the new row is inserted in front of it in the view.
        // The file stores it after the others, and the reopen below shows it last.
        notes.insert();
        notes.setValue(QStringLiteral("内容"), QStringLiteral("插入的"));
        notes.post();
        QCOMPARE(notes.asString(QStringLiteral("内容")), QStringLiteral("插入的"));
        notes.close();
        notes.open();
        QCOMPARE(viewColumn(notes, QStringLiteral("内容")),
                 (QStringList{"新的正文", "body two", "", "插入的"}));
        QCOMPARE(m_file->scalar("SELECT 内容 FROM 备忘录 WHERE rowid=1").toString(),
                 QStringLiteral("新的正文"));
    }

    // Reopening reads again only what changed through its connection, or everything when
    // another connection changed the file: either way it sees every change.
    void reopenSeesEveryChange_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("sameConnection");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("title by a statement") << "UPDATE 备忘录 SET 标题='改' WHERE rowid=2" << true
                                              << QStringList{"一|body one", "改|body two", "三|"};
        QTest::newRow("body by a statement") << "UPDATE 备忘录 SET 内容='新' WHERE rowid=1" << true
                                             << QStringList{"一|新", "二|body two", "三|"};
        QTest::newRow("row deleted")
            << "DELETE FROM 备忘录 WHERE rowid=2" << true << QStringList{"一|body one", "三|"};
        // Names no single row, so the reopen must notice that all of them are gone.
        QTest::newRow("table emptied at once") << "DELETE FROM 备忘录" << true << QStringList{};
        QTest::newRow("row inserted")
            << "INSERT INTO 备忘录 (标题, 内容) VALUES ('四', 'b4')" << true
            << QStringList{"一|body one", "二|body two", "三|", "四|b4"};
        // Rowid 3 is the highest, so the new note takes it again once it is free. A reopen that
        // went by rowids alone would take the note for unchanged and go on showing 三.
        QTest::newRow("last row's id used again")
            << "DELETE FROM 备忘录 WHERE rowid=3; INSERT INTO 备忘录 (标题, 内容) VALUES ('五', "
               "'b5')"
            << true << QStringList{"一|body one", "二|body two", "五|b5"};
        QTest::newRow("another connection")
            << "UPDATE 备忘录 SET 标题='外', 内容='外文' WHERE rowid=1" << false
            << QStringList{"外|外文", "二|body two", "三|"};
    }
    void reopenSeesEveryChange() {
        QFETCH(QString, change);
        QFETCH(bool, sameConnection);
        QFETCH(QStringList, rows);
        Table notes(*m_connection, QStringLiteral("备忘录"));
        notes.setDeferredField(QStringLiteral("内容"));
        // Opened and closed once before the change, so that the second open() has rows from an
        // earlier reading that it could wrongly use again.
        notes.open();
        notes.close();
        // Statements are run one at a time, so a change made of two is split at "; ". No text
        // inside the statements holds that pair of characters.
        for (const QString& statement : change.split(QStringLiteral("; "))) {
            if (sameConnection)
                m_connection->execute(statement);
            else
                m_file->execute(statement);
        }
        notes.open();
        QStringList seen;
        const QStringList titles = viewColumn(notes, kTitle);
        const QStringList bodies = viewColumn(notes, QStringLiteral("内容"));
        for (int i = 0; i < titles.size(); ++i) seen << titles[i] + "|" + bodies[i];
        QCOMPARE(seen, rows);
    }

    // Long bodies are read a few at a time, each batch a read of its own: a save of this
    // program waits for one batch at most, never for a read of hundreds of megabytes.
    void longBodiesAreReadInShortReads() {
        m_connection->transaction([&] {
            for (int i = 0; i < 12; ++i)
                m_connection->execute(
                    QStringLiteral("INSERT INTO 备忘录 (标题, 内容, 分组) VALUES (?, ?, 4)"),
                    {QStringLiteral("长%1").arg(i), QString(1024 * 1024, QChar(u'a' + i))});
        });
        // Atomic because the hook adds to it on the reading threads while this thread reads it.
        std::atomic<int> batches{0};
        DeferredReader::setBatchHook([&] { ++batches; });
        Table notes(*m_connection, QStringLiteral("备忘录"));
        notes.setDeferredField(QStringLiteral("内容"));
        notes.open();
        notes.waitForDeferred();
        // A lower bound and not an exact number: the test asks that twelve bodies of a million
        // characters are not read in one or two goes, and leaves the size of a batch open.
        QVERIFY2(batches >= 3, qPrintable(QString::number(batches)));
        notes.last();
        // Each body repeats a letter of its own, from "a" to "l", so a body given to the wrong
        // note shows. Position 3 below is the first long note, after the three of init().
        QCOMPARE(notes.asString(QStringLiteral("内容")), QString(1024 * 1024, QChar(u'a' + 11)));
        notes.moveTo(3);
        QCOMPARE(notes.asString(QStringLiteral("内容")), QString(1024 * 1024, QChar(u'a')));
    }

    // The engine gives a new row the key of the highest row deleted just before: the cursor's
    // own add, delete and add leave one row under that key, which reopening shows once, and
    // which can be edited.
    void aKeyGivenAgainAfterADeleteShowsOnce() {
        Table notes(*m_connection, QStringLiteral("备忘录"));
        notes.setDeferredField(QStringLiteral("内容"));
        notes.open();
        for (const QString& title : {QStringLiteral("新"), QStringLiteral("再")}) {
            notes.append();
            notes.setValue(kTitle, title);
            notes.post();
            // The first note added is deleted again while it holds the highest key, so the second
            // one, 再, is given the same key.
            if (title == QStringLiteral("新")) notes.remove();
        }
        QCOMPARE(titles(notes), (QStringList{"一", "二", "三", "再"}));
        notes.close();
        notes.open();
        QCOMPARE(titles(notes), (QStringList{"一", "二", "三", "再"}));
        notes.last();
        notes.edit();
        notes.setValue(kTitle, QStringLiteral("改"));
        notes.post();
        // Read through the fixture, so this is what the file holds: the edit changed the one row
        // under the reused key and no other.
        QCOMPARE(m_file->column("SELECT 标题 FROM 备忘录 ORDER BY rowid"),
                 (QVariantList{"一", "二", "三", "改"}));
    }

    // The rows handed over are closed to the table and no longer read; they may be freed on
    // another thread while the table reads its rows again.
    void releasedRowsGoWhileTheTableReadsAgain() {
        constexpr int kRows = 5000;  // several batches of bodies to read
        m_connection->transaction([&] {
            for (int i = 0; i < kRows; ++i)
                m_connection->execute(
                    QStringLiteral("INSERT INTO 备忘录 (标题, 内容, 分组) VALUES (?, ?, 4)"),
                    {QStringLiteral("n%1").arg(i), QStringLiteral("body %1").arg(i)});
        });
        Table notes(*m_connection, QStringLiteral("备忘录"));
        notes.setDeferredField(QStringLiteral("内容"));
        notes.open();
        // Ownership of the rows passes to the caller, and the table is closed by it. Nothing is
        // pending in them any more, so no reader is working for rows that are about to be freed.
        std::unique_ptr<RowSnapshot> rows = notes.releaseRows();
        QVERIFY(!notes.isOpen());
        QVERIFY(rows);
        QCOMPARE(rows->size(), kRows + 3);
        QVERIFY(!rows->deferredPending());
        // Made through another connection, so the open() below has to read the rows again while
        // the old ones are being freed.
        m_file->execute(QStringLiteral("UPDATE 备忘录 SET 标题 = '改' WHERE 标题 = '二'"));

        std::thread freeing([&rows] { rows.reset(); });
        notes.open();
        // Joined before the checks: a failed check returns, and destroying a std::thread that was
        // not joined ends the program.
        freeing.join();
        QCOMPARE(notes.recordCount(), kRows + 3);
        QCOMPARE(titles(notes).mid(0, 3), (QStringList{"一", "改", "三"}));
        notes.last();
        QCOMPARE(notes.asString(QStringLiteral("内容")), QStringLiteral("body %1").arg(kRows - 1));
    }

    // Opening with a sort shows the rows in it at once, and a view made by readAhead() is
    // shown only while it still holds: a change to the rows, another filter or another sort
    // makes the view again.
    void openingWithASortAfterReadingAhead_data() {
        QTest::addColumn<bool>("readAhead");
        QTest::addColumn<QString>("change");  // "filter", a statement, "other:" a statement
        QTest::addColumn<QString>("sort");
        QTest::addColumn<QStringList>("rows");
        for (const bool ahead : {false, true}) {
            // Names the row and fills its first column; the caller streams the other columns into
            // what it returns. The state of `ahead` is part of the name, so each case appears once
            // with reading ahead and once without, under different names and with the same
            // expected rows.
            const auto row = [&](const char* name) -> QTestData& {
                return QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(
                           QLatin1String(name), ahead ? QStringLiteral("read ahead")
                                                      : QStringLiteral("not read ahead"))))
                       << ahead;
            };
            row("as it was") << ""
                             << "日期 ASC" << QStringList{"二", "三", "一"};
            row("another sort") << ""
                                << "标题 DESC" << QStringList{"一", "三", "二"};
            row("a date changed") << "UPDATE 备忘录 SET 日期='2024-04-01T00:00:00' WHERE rowid=1"
                                  << "日期 ASC" << QStringList{"一", "二", "三"};
            row("a row added")
                << "INSERT INTO 备忘录 (标题, 分组, 日期) VALUES ('四', 1, '2024-01-01T00:00:00')"
                << "日期 ASC" << QStringList{"四", "二", "三", "一"};
            row("a row deleted") << "DELETE FROM 备忘录 WHERE rowid=3"
                                 << "日期 ASC" << QStringList{"二", "一"};
            // Group 1 holds 一 and 三, and by date 三 comes first.
            row("another filter") << "filter"
                                  << "日期 ASC" << QStringList{"三", "一"};
            row("another connection")
                << "other:UPDATE 备忘录 SET 日期='2024-04-01T00:00:00' WHERE rowid=1"
                << "日期 ASC" << QStringList{"一", "二", "三"};
        }
    }
    void openingWithASortAfterReadingAhead() {
        QFETCH(bool, readAhead);
        QFETCH(QString, change);
        QFETCH(QString, sort);
        QFETCH(QStringList, rows);
        Table notes(*m_connection, QStringLiteral("备忘录"));
        notes.setDeferredField(QStringLiteral("内容"));
        notes.open();
        notes.setSort(QStringLiteral("日期 ASC"));  // not remembered
        notes.close();
        if (readAhead) notes.readAhead();
        // The change falls between the reading ahead and the opening, while the cursor is closed.
        // A filter can be set in that state and takes effect with open(). The prefix "other:" is
        // six characters long and is cut off before the statement is run.
        if (change == QLatin1String("filter"))
            notes.setFilter(Filter::where(Filter::equals(kGroup, 1)));
        else if (change.startsWith(QLatin1String("other:")))
            m_file->execute(change.mid(6));
        else if (!change.isEmpty())
            m_connection->execute(change);
        notes.open(sort);
        QCOMPARE(notes.sort(), sort);
        QCOMPARE(titles(notes), rows);
        QCOMPARE(notes.recordNumber(), 1);
        QVERIFY(notes.bof());
        // The view is the cursor's own: posting and moving work on it as on any other.
        notes.last();
        // The row reached depends on the case, and the last expected title names it. The post must
        // then reach exactly one row of the file.
        QCOMPARE(notes.asString(kTitle), rows.last());
        notes.edit();
        notes.setValue(kTitle, QStringLiteral("改"));
        notes.post();
        QCOMPARE(m_file->scalar("SELECT count(*) FROM 备忘录 WHERE 标题='改'").toInt(), 1);
        // A plain reopen goes back to the remembered sort: none.
        notes.close();
        notes.open();
        QCOMPARE(notes.sort(), QString());
    }

    // A long text is read (when the cursor has not read it yet) and decoded on another thread,
    // then kept: reading it again takes nothing. Kept only while the rows are as they were.
    void aLongTextIsMadeBesideTheCursorAndKept_data() {
        QTest::addColumn<bool>("deferred");
        QTest::newRow("read with the row") << false;
        QTest::newRow("not read yet") << true;
    }
    void aLongTextIsMadeBesideTheCursorAndKept() {
        QFETCH(bool, deferred);
        const QString body = longText(Table::kLongText + 7);
        const QString later = longText(Table::kLongText * 2);
        m_connection->execute(QStringLiteral("UPDATE 备忘录 SET 内容=? WHERE rowid=2"), {body});
        // The reader of the bodies is held until the end, so that the value is not read yet.
        const auto go = std::make_shared<std::atomic<bool>>(!deferred);
        // The hook holds its own share of the flag, so the flag lives as long as the hook does.
        // Where the bodies are read with the rows it is true from the start, and nothing is held
        // up.
        DeferredReader::setBatchHook([go] {
            for (int i = 0; i < 60000 && !*go; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
        Table notes(*m_connection, QStringLiteral("备忘录"));
        if (deferred) notes.setDeferredField(QStringLiteral("内容"));
        notes.open();
        // A short text shows at once.
        QVERIFY(!notes.longText(QStringLiteral("内容")));
        QVERIFY(!notes.longText(kTitle));
        // The first note's texts are short and give no job. The second note is the one that was
        // given the long body.
        notes.next();
        const std::shared_ptr<LongText> job = notes.longText(QStringLiteral("内容"));
        QVERIFY(job);
        // The size is counted in UTF-8 bytes, which for this text are more than its characters.
        QCOMPARE(job->bytes(), body.toUtf8().size());
        std::thread([job] { job->run(); }).join();
        QVERIFY(!job->failed());
        QCOMPARE(job->text(), body);
        // The job does not change the cursor by itself: its text is handed over here, on the
        // cursor's own thread. After that longText() has nothing left to make and returns null.
        notes.keepText(*job);
        QCOMPARE(notes.asString(QStringLiteral("内容")), body);
        QVERIFY(!notes.longText(QStringLiteral("内容")));

        // A job made before the row changed keeps nothing.
        Table other(*m_connection, QStringLiteral("备忘录"));
        if (deferred) other.setDeferredField(QStringLiteral("内容"));
        other.open();
        other.next();
        // A second cursor has to make the text anew; what the first one kept is its own.
        const std::shared_ptr<LongText> stale = other.longText(QStringLiteral("内容"));
        QVERIFY(stale);
        stale->run();
        QCOMPARE(stale->text(), body);
        // The readers go on now: a write waits for the program's own readers to end.
        *go = true;
        other.edit();
        other.setValue(QStringLiteral("内容"), later);
        other.post();
        // The job still holds the earlier body. The row was posted in the meantime, so keepText()
        // must ignore it, or the old text would hide the new one.
        other.keepText(*stale);
        QCOMPARE(other.asString(QStringLiteral("内容")), later);

        // Nor one made before the rows were read again, whatever they are now.
        Table third(*m_connection, QStringLiteral("备忘录"));
        if (deferred) third.setDeferredField(QStringLiteral("内容"));
        third.open();
        third.next();
        const std::shared_ptr<LongText> old = third.longText(QStringLiteral("内容"));
        QVERIFY(old);
        old->run();
        QCOMPARE(old->text(), later);
        // Puts the first body back through another connection, while the finished job holds the
        // later one. If the reopened cursor accepted that job, it would show a text the file no
        // longer has.
        m_file->execute(QStringLiteral("UPDATE 备忘录 SET 内容=? WHERE rowid=2"), {body});
        third.close();
        third.open();
        third.next();
        third.keepText(*old);
        QCOMPARE(third.asString(QStringLiteral("内容")), body);
        QCOMPARE(m_file->scalar("SELECT 内容 FROM 备忘录 WHERE rowid=2").toString(), body);
        DeferredReader::setBatchHook(nullptr);
    }

    // A long text is written through the owner's runner, which may run the write on a thread
    // working for it; the row keeps it, and the file holds it, character for character.
    void aLongTextIsWrittenThroughTheOwnersRunner() {
        int runs = 0;
        // An exception that left the thread's function would end the program. It is caught there,
        // carried over and thrown again on the calling thread, where post() can see a write that
        // failed. The join makes the local variables captured by reference outlast the thread.
        m_notes->setLongWriting([&](const std::function<void()>& write) {
            ++runs;
            std::exception_ptr failure;
            platform::startThreadFor([&] {
                try {
                    write();
                } catch (...) {
                    failure = std::current_exception();
                }
            }).join();
            if (failure) std::rethrow_exception(failure);
        });
        const QString body = longText(Table::kLongText + 1);
        m_notes->edit();
        m_notes->setValue(QStringLiteral("内容"), body);
        m_notes->post();
        QCOMPARE(runs, 1);
        m_notes->append();
        m_notes->setValue(kTitle, QStringLiteral("新"));
        m_notes->setValue(QStringLiteral("内容"), QString(body).prepend(u'新'));
        m_notes->post();
        QCOMPARE(runs, 2);
        // A short one is written where it is made.
        m_notes->edit();
        // The current row still holds the long body, but the title alone has changed. The count
        // stays at 2, so the runner is chosen by what is written and not by what the row holds.
        m_notes->setValue(kTitle, QStringLiteral("短"));
        m_notes->post();
        QCOMPARE(runs, 2);
        QCOMPARE(m_notes->asString(QStringLiteral("内容")), QString(body).prepend(u'新'));
        m_notes->first();
        QCOMPARE(m_notes->asString(QStringLiteral("内容")), body);
        QCOMPARE(m_file->scalar("SELECT 内容 FROM 备忘录 WHERE rowid=1").toString(), body);
        QCOMPARE(m_file->scalar("SELECT 内容 FROM 备忘录 WHERE 标题='短'").toString(),
                 QString(body).prepend(u'新'));
    }

    // A cell shows a text cut to a limit, never half a character; the row being edited shows
    // what it holds.
    void viewTextIsCutToWholeCharacters_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("editing");
        QTest::addColumn<QString>("shown");
        const QString face = QStringLiteral("\U0001F600");
        QTest::newRow("short") << QStringLiteral("一二") << false << QStringLiteral("一二");
        QTest::newRow("cut") << QStringLiteral("一二三四五") << false << QStringLiteral("一二三四");
        // The limit used below is 4 UTF-16 units, and a face takes two. After three characters it
        // would fill units 4 and 5, so it is left out whole and three units remain. After two
        // characters it fits exactly, and the 三 behind it is dropped.
        QTest::newRow("a pair across the limit")
            << (QStringLiteral("一二三") + face) << false << QStringLiteral("一二三");
        QTest::newRow("a pair within") << (QStringLiteral("一二") + face + QStringLiteral("三"))
                                       << false << (QStringLiteral("一二") + face);
        QTest::newRow("being edited")
            << QStringLiteral("一二三四五") << true << QStringLiteral("一二三四");
        QTest::newRow("empty") << QString() << false << QString();
    }
    void viewTextIsCutToWholeCharacters() {
        QFETCH(QString, title);
        QFETCH(bool, editing);
        QFETCH(QString, shown);
        const int field = m_notes->fieldIndex(kTitle);
        if (editing) {
            m_notes->edit();
            m_notes->setValue(kTitle, title);
        } else {
            // A null title is stored as null and not as empty text; the cell shows an empty string
            // for it.
            m_connection->execute(QStringLiteral("UPDATE 备忘录 SET 标题=? WHERE rowid=1"),
                                  {title.isNull() ? QVariant() : QVariant(title)});
            m_notes->close();
            m_notes->open();
        }
        QCOMPARE(m_notes->viewText(0, field, 4), shown);
        QCOMPARE(m_notes->viewText(1, field, 4), QStringLiteral("二"));
        // A row number just past the last row gives an empty text instead of an error.
        QCOMPARE(m_notes->viewText(m_notes->viewSize(), field, 4), QString());
    }

    void closingTheConnectionClosesTheCursor() {
        // The cursor is open and learns of the close through its connection; the test does not
        // close it. It then reports no current row, as on an empty view.
        m_connection->close();
        QVERIFY(!m_notes->isOpen());
        QCOMPARE(m_notes->recordNumber(), -1);
    }
};

QTEST_MAIN(tst_Table)
#include "tst_Table.moc"
