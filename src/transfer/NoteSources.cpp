#include "transfer/NoteSources.h"

#include <algorithm>
#include <limits>
#include <numeric>

#include <QHash>

#include "storage/DateText.h"
#include "storage/QuotedIdentifier.h"
#include "storage/RowSelection.h"
#include "storage/RowSnapshot.h"
#include "storage/SortOrder.h"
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

// Every note of a table, in the order of `sort`, without holding their bodies: the other fields
// of every note are read at once and sorted as a cursor sorts them, and each body is read when
// its note is, by one pass over the table while they are asked for in stored order.
class AllNotes : public ExportSource {
public:
    AllNotes(const Connection& connection, const QString& table, const QString& sort,
             const Table& groups)
        : m_groups(groups)
        , m_rows(connection, fieldsFor(connection, table, sort))
        , m_bodyQuery(connection, QStringLiteral("SELECT %1 FROM %2 WHERE rowid=?")
                                      .arg(quotedIdentifier(kBody), quotedIdentifier(table)))
        , m_bodyScan(connection, QStringLiteral("SELECT rowid, %1 FROM %2 ORDER BY rowid")
                                     .arg(quotedIdentifier(kBody), quotedIdentifier(table))) {
        m_view = selectRows(m_rows, {});
        sortRows(m_rows, m_view, compileSort(sort, m_rows.fields()));
        m_date = m_rows.fields().require(QStringLiteral("日期"));
        m_title = m_rows.fields().require(QStringLiteral("标题"));
        m_group = m_rows.fields().require(QStringLiteral("分组"));
        m_body = m_rows.fields().indexOf(kBody);
    }

    QStringList groups() const override { return m_groups.names; }
    qsizetype size() const override { return qsizetype(m_view.size()); }
    int groupOf(qsizetype index) const override { return m_groups.of(value(index, m_group)); }
    ExportNote note(qsizetype index) const override {
        ExportNote note = brief(index);
        note.body = body(index);
        return note;
    }
    ExportNote brief(qsizetype index) const override {
        ExportNote note;
        note.date = noteDate(value(index, m_date));
        note.title = value(index, m_title).toString();
        note.group = groupOf(index);
        return note;
    }
    // In stored order the bodies are read page by page, instead of a page for each.
    std::vector<qsizetype> readingOrder() const override {
        std::vector<qsizetype> order(m_view.size());
        std::iota(order.begin(), order.end(), 0);
        std::sort(order.begin(), order.end(),
                  [&](qsizetype a, qsizetype b) { return m_view[size_t(a)] < m_view[size_t(b)]; });
        return order;
    }

private:
    static inline const QString kBody = QStringLiteral("内容");

    // Every field but the body, unless the sort reads it.
    static TableFields fieldsFor(const Connection& connection, const QString& table,
                                 const QString& sort) {
        TableFields all = TableFields::read(connection, table, QString());
        for (const SortKey& key : parseSortOrder(sort))
            if (key.field == kBody) return all;
        TableFields fields;
        fields.table = all.table;
        for (int f = 0; f < all.names.size(); ++f) {
            if (all.names[f] == kBody) continue;
            fields.names.append(all.names[f]);
            fields.types.push_back(all.types[size_t(f)]);
        }
        return fields;
    }
    QVariant value(qsizetype index, int field) const {
        return stored::toPublic(m_rows.fields().types[size_t(field)],
                                m_rows.cell(m_view[size_t(index)], field));
    }
    QByteArray body(qsizetype index) const {
        QVariant stored;
        const qint64 rowid = m_rows.row(m_view[size_t(index)]).rowid;
        if (m_body >= 0) {
            stored = m_rows.cell(m_view[size_t(index)], m_body);
        } else if (scanTo(rowid)) {
            stored = m_bodyScan.columnRaw(1);
        } else {
            m_bodyQuery.reset();
            m_bodyQuery.bind(1, rowid);
            if (m_bodyQuery.step()) stored = m_bodyQuery.columnRaw(0);
        }
        // Text comes as its UTF-8 bytes.
        if (stored.typeId() == QMetaType::QByteArray) return stored.toByteArray();
        return stored.toString().toUtf8();
    }

    // Whether the pass over the table stands on `rowid`, moving it on as far as that; false
    // for a row it has passed already.
    bool scanTo(qint64 rowid) const {
        while (m_scanRowid < rowid) {
            if (m_scanDone || !m_bodyScan.step()) {
                m_scanDone = true;
                return false;
            }
            m_scanRowid = m_bodyScan.columnInt(0);
        }
        return m_scanRowid == rowid && !m_scanDone;
    }

    const GroupNames m_groups;
    RowSnapshot m_rows;
    mutable Statement m_bodyQuery;
    mutable Statement m_bodyScan;
    mutable qint64 m_scanRowid = std::numeric_limits<qint64>::min();
    mutable bool m_scanDone = false;
    std::vector<int> m_view;
    int m_date = -1, m_title = -1, m_group = -1, m_body = -1;
};

}  // namespace

std::unique_ptr<ExportSource> viewNotes(const Table& notes, const Table& groups) {
    return std::make_unique<ViewNotes>(notes, groups);
}

std::unique_ptr<ExportSource> allNotes(const Connection& connection, const QString& table,
                                       const QString& sort, const Table& groups) {
    return std::make_unique<AllNotes>(connection, table, sort, groups);
}

qint64 noteCount(const Connection& connection, const QString& table) {
    Statement all(connection,
                  QStringLiteral("SELECT count(*) FROM %1").arg(quotedIdentifier(table)));
    all.step();
    return all.columnInt(0);
}
