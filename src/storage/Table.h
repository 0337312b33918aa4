#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "platform/Progress.h"
#include "storage/Connection.h"
#include "storage/Filter.h"
#include "storage/LongText.h"
#include "storage/PreparedView.h"
#include "storage/RowSelection.h"
#include "storage/RowSnapshot.h"
#include "storage/StoredValue.h"

// A cursor over one table of the data file: a static snapshot of all its rows in stored
// (rowid) order, narrowed by a filter and ordered by a sort, with one current row.
//
// States and their transitions:
//
//   Inactive --open()--------------------> Browse   first row current
//   Browse   --edit()--------------------> Edit     (Insert when the view is empty)
//   Browse   --insert() / append()-------> Insert   a blank row before the current / at the end
//   Edit, Insert --post()----------------> Browse   row written, after-post handler runs
//   Edit, Insert --cancel()--------------> Browse   change dropped
//   any      --close()-------------------> Inactive pending change dropped
//
// Every move, insert(), append(), setFilter() with another filter and setSort() first ends a
// pending change: bound controls are asked to hand in their text (updateRecord), then a
// changed row is posted and an unchanged one cancelled.
//
// Posting writes through at once; other cursors over the same table see the change only after
// they are reopened. A posted row that no longer meets the filter leaves the view. Posted
// rows keep their place in the view until the next sort, filter change or reopen.
//
// Closing keeps the rows: reopening on the same connection reads again only the rows that
// were changed through that connection meanwhile, or the whole table when another program
// changed the file. Either way a reopened cursor sees every change.
//
// Failing engine calls throw DataError and leave the cursor as it was before the call.
//
// Threads: the thread that creates a cursor owns it. Only the owner, or a thread working for it
// (platform::startThreadFor) while the owner waits, calls the methods that change it; debug
// builds assert so. Another thread may call readAhead() on a closed cursor, or prepareSort()
// and the reading methods on an open one, while the owner only paints from it. The rows' own
// threads (the deferred field's reader) are the snapshot's business (see RowSnapshot).
class Table : public QObject {
    Q_OBJECT
public:
    enum class State { Inactive, Browse, Edit, Insert };
    using FieldType = ::FieldType;

    Table(Connection& connection, QString tableName, QObject* parent = nullptr);
    ~Table() override;

    const QString& tableName() const { return m_tableName; }
    // Names a long field whose values are read after the table opens, on a thread of their
    // own, so that opening does not wait for them. Reading such a value before it arrives reads
    // it at once; a filter or sort on the field waits for all of them. Set before open().
    void setDeferredField(const QString& field) { m_deferredName = field; }
    // Whether values of the deferred field are still being read.
    bool deferredPending() const;
    // How many of them have been read so far, of how many (0 of 0 when none are read later).
    std::pair<qint64, qint64> deferredReadOfTotal() const;
    // Blocks until they have all been read, so that a filter or sort on the field then waits
    // no more, telling `progress` now and then how many are. May be called from another
    // thread, as long as this one only reads the table meanwhile.
    void waitForDeferred(const platform::Progress& progress = {}) const;
    // Has the values still to come read on every core from now on, which a wait for them does
    // by itself.
    void hurryDeferred() const;
    Connection& connection() const { return m_connection; }

    void open();
    // Opens with `sort` applied instead of the remembered sort, which stays remembered: as
    // open() followed by setSort(sort), in one step.
    void open(const QString& sort);
    void close();
    // Reads the rows of a closed table now (as opening does: only what changed, when it kept
    // them), with what showing them will take (the collation keys of the remembered sort and of
    // the sort last applied; every deferred value when the filter or either sort reads the
    // field; the rows of the view under the filter and the sort last applied), so that the next
    // open(sort()), or open() and a setSort() back to the sort it had, only show them. May run
    // on another thread while this one leaves the table alone.
    void readAhead();
    // Makes the view that setSort(sort) shows, which setSort() then only shows while the rows
    // and the filter are still those. Changes nothing that reading the table shows: may run on
    // another thread while this one paints from the table, but not while it changes it.
    void prepareSort(const QString& sort);
    // Makes the view that setFilter(filter) shows, which setFilter() then only shows while the
    // rows and the sort are still those; a filter that setFilter() refuses makes nothing. May
    // run on another thread as prepareSort() may.
    void prepareFilter(const Filter& filter);
    // The keys of the rows kept that meet `filter`, in ascending order, chosen as a view is;
    // with `among`, ascending keys, only among those rows, which must hold every row that meets
    // it. Nothing when the rows kept may not be the file's (changed otherwise than through this
    // cursor since it read them), when values still to come from the file would have to be
    // read, or when a key of `among` is not kept. Throws as setFilter() does. May run on
    // another thread as prepareSort() may, and on a closed table that keeps its rows.
    std::optional<std::vector<qint64>> keysWhere(
        const Filter& filter, const std::optional<std::vector<qint64>>& among = {}) const;
    // Closes the table and hands over the rows it keeps, their reading stopped: freeing the
    // rows of a large table takes a while, which the caller may spend on another thread. The
    // next open() reads the rows again.
    std::unique_ptr<RowSnapshot> releaseRows();
    bool isOpen() const { return m_state != State::Inactive; }
    State state() const { return m_state; }
    bool isEditing() const { return m_state == State::Edit || m_state == State::Insert; }
    // True once a field of the row being edited or inserted has been assigned.
    bool isModified() const { return m_modified; }

    // --- Fields of the current row. A name the table lacks throws "Field '%s' not found".
    QStringList fieldNames() const { return m_fields.names; }
    int fieldIndex(const QString& field) const { return m_fields.indexOf(field); }  // -1: absent
    int requireField(const QString& field) const { return m_fields.require(field); }
    FieldType fieldType(int index) const { return m_fields.types[size_t(index)]; }

    QVariant value(const QString& field) const;        // null when the view is empty
    qint64 asInteger(const QString& field) const;      // null reads as 0
    QString asString(const QString& field) const;      // null reads as ""
    bool asBoolean(const QString& field) const;        // null reads as false
    QDateTime asDateTime(const QString& field) const;  // null reads as an invalid date-time
    // REQUIRES: isEditing(), else throws "Dataset not in edit or insert mode".
    void setValue(const QString& field, const QVariant& value);

    // --- Editing.
    void edit();
    void insert();
    void append();
    void post();
    void cancel();
    void remove();  // "Delete": discards a row being inserted; throws on an empty view
    // Ends a pending change the way a move does: posts a changed row, cancels an unchanged one.
    void checkBrowseMode();

    // --- Moves. Each ends a pending change first.
    void first();
    void last();
    void next();
    void prior();
    int moveBy(int distance);   // stops at the ends; returns the distance moved
    void moveTo(int position);  // 0-based position in the view, clamped
    // Makes the first row whose `field` equals `value` current; false (and no move) if none.
    bool locate(const QString& field, const QVariant& value);
    bool eof() const { return m_eof; }
    bool bof() const { return m_bof; }

    // 1-based position of the current row in the view; -1 when the view is empty or a row is
    // being inserted.
    int recordNumber() const;
    // Stored rows in the view (a row being inserted is not counted).
    int recordCount() const;
    // Rows kept, in the view or not: what choosing a view goes through.
    int rowsKept() const { return m_rows ? m_rows->size() : 0; }
    // Whether the sort compares texts, by their collation keys: ten times as long as comparing
    // numbers or dates takes.
    bool sortsByText() const;

    // --- Filter and sort.
    // Applies `filter` and makes the first row current, unless it equals the current one, in
    // which case nothing at all happens. Throws "Field '%s' not found" for an unknown field
    // before anything changes.
    void setFilter(const Filter& filter);
    const Filter& filter() const { return m_filter; }
    // Applies a sort string (see parseSortOrder) and makes the first row current.
    void setSort(const QString& sort);
    QString sort() const { return m_sort; }
    // The sort as index field names: the sort string with "," turned into ";". Reading
    // remembers the value; assigning applies it as the sort and remembers it. Reopening the
    // table re-applies only the remembered value.
    QString indexFieldNames();
    void setIndexFieldNames(const QString& names);

    // --- Long texts, which the window's thread hands to other threads so that it goes on.
    // A text of kLongText characters or more (or UTF-8 bytes, as stored) is long.
    static constexpr qint64 kLongText = stored::kLongText;
    // When making the current row's value of text field `field` as value() gives it would take
    // a while (a long text, still to be read from the file or decoded), a job that makes it on
    // any thread (see LongText); nothing when value() gives it at once.
    std::shared_ptr<LongText> longText(const QString& field) const;
    // Keeps what a job of longText() made, once it has run, so that reading the value takes no
    // time from now on; nothing when the rows changed since the job was made.
    void keepText(const LongText& text);
    // How the owning thread has a write of a long text run: given the write, it returns once
    // that has run, rethrowing what it threw; the write may run on a thread working for the
    // owner meanwhile (platform::startThreadFor), as long as the owner changes nothing of the
    // table then. The windows' thread sets one that keeps the windows painting. Without one,
    // a write runs where it is made.
    using LongWriting = std::function<void(const std::function<void()>& write)>;
    void setLongWriting(LongWriting writing) { m_longWriting = std::move(writing); }

    // Runs before a row is written, after bound controls handed in their text; it may still
    // set fields, or throw to refuse the post (the row then stays in edit or insert state).
    void setBeforePost(std::function<void()> handler) { m_beforePost = std::move(handler); }
    // Runs after every successful post.
    void setAfterPost(std::function<void()> handler) { m_afterPost = std::move(handler); }

    // The rows the cursor holds: every row of the table, whatever the view shows, for reading
    // them as a view does (see RowSnapshot); nullptr when it holds none.
    const RowSnapshot* rows() const { return m_rows.get(); }

    // --- For views over the cursor (grid model): rows of the view, including a row being
    // inserted, and the current position.
    int viewSize() const { return int(m_view.size()); }
    int position() const { return m_position; }
    QVariant viewValue(int position, int fieldIndex) const;
    // A text of the view as viewValue() gives it, cut to its first `limit` characters: decodes
    // no more of a long text than that takes.
    QString viewText(int position, int fieldIndex, qsizetype limit) const;

signals:
    void aboutToReset();
    void reset();  // the view was rebuilt: opened, closed, filtered, sorted
    void rowAboutToBeInserted(int position);
    void rowInserted(int position);
    void rowAboutToBeRemoved(int position);
    void rowRemoved(int position);
    void rowChanged(int position);
    void currentChanged();
    void stateChanged();
    // Bound controls hand in the text they hold for the current row.
    void updateRecord();

private:
    static constexpr int kInsertSlot = -1;

    void requireOpen() const;
    // Asserts, in debug builds, that the calling thread may change the cursor.
    void requireOwner() const;
    // The sort that opening applies: the index field names as a sort string.
    QString rememberedSort() const;
    // A stored value of row `rowIndex` (an index into the snapshot).
    const QVariant& cell(int rowIndex, int field) const { return m_rows->cell(rowIndex, field); }
    void openSorted(const QString& sort);
    void readRows();
    bool reopenKept();
    void setPosition(int position);
    // The rows that meet `filter`, in the order of `sort`.
    std::vector<int> viewOf(const CompiledFilter& filter, const QString& sort) const;
    // Shows the view under the filter and sort at hand: `ready` when given, made beforehand.
    void rebuildView(std::optional<std::vector<int>> ready = std::nullopt);
    void resetView(const std::function<void()>& change);
    // Runs a write of the buffer's `fields` (beside the window when one of them is a long
    // text); returns the rows it changed and the key of the row it inserted.
    std::pair<int, qint64> runWrite(const QString& sql, const std::vector<int>& fields,
                                    std::optional<qint64> rowid);
    void writeInsert();
    void writeUpdate();
    void addNewRow(int at);
    void removeFromView(int at);
    void leaveEditing();
    // Puts the cursor in state `next` and forgets the row being edited or inserted: its values
    // and which fields were assigned.
    void resetEditState(State next);

    Connection& m_connection;
    const std::thread::id m_owner;
    QString m_tableName;
    QString m_deferredName;
    TableFields m_fields;  // as last read
    // The rows. A closed cursor keeps them: reopening reads again only what changed meanwhile.
    std::unique_ptr<RowSnapshot> m_rows;
    // A view that readAhead(), prepareSort() or prepareFilter() made; open(), setSort() and
    // setFilter() show it while the rows, the filter and the sort are still those.
    PreparedView m_prepared;
    // The prepared view's rows, taken, when it was made under the rows at hand, `filter` and
    // `sort`.
    std::optional<std::vector<int>> takePreparedView(const Filter& filter, const QString& sort);
    // The collation keys that sorting the rows by `sort` takes, made once.
    void makeSortKeys(const QString& sort) const;

    State m_state = State::Inactive;
    std::vector<int> m_view;  // indexes into m_rows, kInsertSlot for a row being inserted
    int m_position = -1;
    bool m_eof = true;
    bool m_bof = true;

    std::vector<QVariant> m_buffer;  // the row being edited or inserted
    std::vector<bool> m_assigned;    // fields of m_buffer assigned since edit()/insert()
    bool m_modified = false;

    Filter m_filter;
    CompiledFilter m_compiledFilter;
    QString m_sort;
    QString m_indexFieldNames;
    std::function<void()> m_beforePost;
    std::function<void()> m_afterPost;
    LongWriting m_longWriting;
};
