#include "transfer/NoteSources.h"

#include <optional>

#include <QHash>

#include "storage/DataError.h"
#include "storage/DateText.h"
#include "storage/QuotedIdentifier.h"
#include "storage/RowSelection.h"
#include "storage/RowSnapshot.h"
#include "storage/Statement.h"
#include "storage/StoredValue.h"
#include "storage/Table.h"

namespace {

// The names of the groups of a cursor's view, in its order, and where each group key first
// shows.
struct GroupNames {
    QStringList names;
    QHash<qint64, int> index;

    explicit GroupNames(const Table& groups) {
        const int keyField = groups.requireField(QStringLiteral("fz"));
        const int nameField = groups.requireField(QStringLiteral("分组"));
        for (int p = 0; p < groups.viewSize(); ++p) {
            names.append(groups.viewValue(p, nameField).toString());
            const QVariant key = groups.viewValue(p, keyField);
            if (!key.isNull() && !index.contains(key.toLongLong()))
                index.insert(key.toLongLong(), p);
        }
    }
    int of(const QVariant& key) const {
        return key.isNull() ? -1 : index.value(key.toLongLong(), -1);
    }
};

QDateTime noteDate(const QVariant& stored) {
    return stored.isNull() ? QDateTime() : dateTimeFromStored(stored.toString());
}

// The notes of a cursor's view, in its order, read from the cursor as they are asked for.
// Reads values only: neither cursor moves.
class ViewNotes : public ExportSource {
public:
    ViewNotes(const Table& notes, const Table& groups)
        : m_notes(notes)
        , m_groups(groups)
        , m_date(notes.requireField(QStringLiteral("日期")))
        , m_title(notes.requireField(QStringLiteral("标题")))
        , m_body(notes.requireField(QStringLiteral("内容")))
        , m_group(notes.requireField(QStringLiteral("分组"))) {}

    QStringList groups() const override { return m_groups.names; }
    qsizetype size() const override { return m_notes.viewSize(); }
    int groupOf(qsizetype index) const override {
        return m_groups.of(m_notes.viewValue(int(index), m_group));
    }
    ExportNote note(qsizetype index) const override {
        const int p = int(index);
        ExportNote note;
        note.date = noteDate(m_notes.viewValue(p, m_date));
        note.title = m_notes.viewValue(p, m_title).toString();
        note.body = m_notes.viewValue(p, m_body).toString().toUtf8();
        note.group = groupOf(index);
        return note;
    }

private:
    const Table& m_notes;
    const GroupNames m_groups;
    const int m_date, m_title, m_body, m_group;
};

// Every note that a cursor holds, whatever its view shows, in the order of its sort: read from
// the rows the cursor holds, which hold every body once the cursor has read them, so that the
// export reads nothing twice and holds no second copy of the notes. A body the cursor does not
// hold (its reading failed) is read from the file when its note is.
class AllNotes : public ExportSource {
public:
    AllNotes(const Table& notes, const Table& groups)
        : m_groups(groups), m_rows(heldRows(notes)), m_connection(notes.connection()) {
        m_view = selectRows(m_rows, {});
        sortRows(m_rows, m_view, compileSort(notes.sort(), m_rows.fields()));
        m_date = m_rows.fields().require(QStringLiteral("日期"));
        m_title = m_rows.fields().require(QStringLiteral("标题"));
        m_group = m_rows.fields().require(QStringLiteral("分组"));
        m_body = m_rows.fields().require(QStringLiteral("内容"));
    }

    QStringList groups() const override { return m_groups.names; }
    qsizetype size() const override { return qsizetype(m_view.size()); }
    int groupOf(qsizetype index) const override { return m_groups.of(value(index, m_group)); }
    ExportNote note(qsizetype index) const override {
        ExportNote note;
        note.date = noteDate(value(index, m_date));
        note.title = value(index, m_title).toString();
        note.body = body(index);
        note.group = groupOf(index);
        return note;
    }

private:
    static const RowSnapshot& heldRows(const Table& notes) {
        if (!notes.isOpen() || !notes.rows())
            throw DataError(QStringLiteral("Cannot perform this operation on a closed dataset"));
        return *notes.rows();
    }
    QVariant value(qsizetype index, int field) const {
        return stored::toPublic(m_rows.fields().types[size_t(field)],
                                m_rows.cell(m_view[size_t(index)], field));
    }
    QByteArray body(qsizetype index) const {
        const int row = m_view[size_t(index)];
        std::optional<QVariant> stored = m_rows.atHand(row, m_body);
        if (!stored) {
            // Read here rather than through the rows, which would show a failed read as an
            // empty body: the export fails instead.
            if (!m_bodyQuery)
                m_bodyQuery.emplace(m_connection,
                                    QStringLiteral("SELECT %1 FROM %2 WHERE rowid=?")
                                        .arg(quotedIdentifier(m_rows.fields().names[m_body]),
                                             quotedIdentifier(m_rows.fields().table)));
            m_bodyQuery->reset();
            m_bodyQuery->bind(1, m_rows.row(row).rowid);
            stored = m_bodyQuery->step() ? m_bodyQuery->columnRaw(0) : QVariant();
        }
        // Text comes as its UTF-8 bytes, shared with the rows, not copied.
        if (stored->typeId() == QMetaType::QByteArray) return stored->toByteArray();
        return stored->toString().toUtf8();
    }

    const GroupNames m_groups;
    const RowSnapshot& m_rows;
    const Connection& m_connection;
    mutable std::optional<Statement> m_bodyQuery;
    std::vector<int> m_view;
    int m_date = -1, m_title = -1, m_group = -1, m_body = -1;
};

}  // namespace

std::unique_ptr<ExportSource> viewNotes(const Table& notes, const Table& groups) {
    return std::make_unique<ViewNotes>(notes, groups);
}

std::unique_ptr<ExportSource> allNotes(const Table& notes, const Table& groups) {
    return std::make_unique<AllNotes>(notes, groups);
}

qint64 noteCount(const Connection& connection, const QString& table) {
    Statement all(connection,
                  QStringLiteral("SELECT count(*) FROM %1").arg(quotedIdentifier(table)));
    all.step();
    return all.columnInt(0);
}
