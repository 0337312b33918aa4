#include "memo/NoteListMenu.h"

#include <algorithm>
#include <limits>
#include <numeric>

#include <QAction>
#include <QContextMenuEvent>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QKeyEvent>
#include <QMenu>
#include <QMetaObject>

#include "bound/BoundGrid.h"
#include "bound/BoundLookupCombo.h"
#include "desktop/Desktop.h"
#include "desktop/LongWork.h"
#include "memo/MainWindow.h"
#include "transfer/ExportFolder.h"
#include "transfer/ImportReader.h"
#include "memo/SearchView.h"
#include "platform/Background.h"
#include "storage/DataError.h"
#include "storage/DateText.h"
#include "storage/QuotedIdentifier.h"
#include "storage/RowSelection.h"
#include "storage/RowSnapshot.h"
#include "storage/SortOrder.h"
#include "storage/Statement.h"
#include "storage/StoredValue.h"

namespace {

const QString kAllGroups = QStringLiteral("全部");

int requireField(const Table& table, const QString& field) {
    const int index = table.fieldIndex(field);
    if (index < 0) throw DataError(QStringLiteral("Field '%1' not found").arg(field));
    return index;
}

// The names of the groups of a cursor's view, in its order, and where each group key first
// shows.
struct GroupNames {
    QStringList names;
    QHash<qint64, int> index;

    explicit GroupNames(const Table& groups) {
        const int keyField = requireField(groups, QStringLiteral("fz"));
        const int nameField = requireField(groups, QStringLiteral("分组"));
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
        , m_date(requireField(notes, QStringLiteral("日期")))
        , m_title(requireField(notes, QStringLiteral("标题")))
        , m_body(requireField(notes, QStringLiteral("内容")))
        , m_group(requireField(notes, QStringLiteral("分组"))) {}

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

QString shown(const QString& path) {
    return QDir::toNativeSeparators(path);
}

QString refusalText(const QList<RefusedFile>& refused) {
    constexpr int kListed = 20;
    QString text = QStringLiteral("没有导入任何记录,以下文件无法导入:");
    for (int i = 0; i < refused.size() && i < kListed; ++i)
        text += QStringLiteral("\n%1: %2")
                    .arg(QFileInfo(refused[i].path).fileName(), refused[i].reason);
    if (refused.size() > kListed) text += QStringLiteral("\n……共 %1 个文件").arg(refused.size());
    return text;
}

}  // namespace

NoteListMenu::NoteListMenu(TForm_bwl* window)
    : QObject(window)
    , m_window(window)
    , m_grid(window->DBGrid_bg)
    , m_viewport(window->DBGrid_bg->viewport()) {
    m_menu = new QMenu(window);
    m_exportShown = m_menu->addAction(QStringLiteral("导出本组…"));
    m_exportAll = m_menu->addAction(QStringLiteral("导出全部…"));
    m_menu->addSeparator();
    m_import = m_menu->addAction(QStringLiteral("导入…"));
    const auto on = [this](QAction* action, void (NoteListMenu::*handler)()) {
        connect(action, &QAction::triggered, this,
                [this, handler] { desktop::guard([&] { (this->*handler)(); }); });
    };
    on(m_exportShown, &NoteListMenu::exportShown);
    on(m_exportAll, &NoteListMenu::exportAll);
    on(m_import, &NoteListMenu::importFiles);

    m_grid->setContextMenuPolicy(Qt::DefaultContextMenu);
    m_grid->installEventFilter(this);
    m_viewport->installEventFilter(this);
}

bool NoteListMenu::eventFilter(QObject* watched, QEvent* event) {
    // Only compares pointers until it knows the event: the filter also sees the events of the
    // window's own destruction, when the window is no longer whole.
    if (watched != m_grid && watched != m_viewport) return false;
    if (event->type() == QEvent::ContextMenu) {
        const auto* request = static_cast<QContextMenuEvent*>(event);
        popupAt(request->reason() == QContextMenuEvent::Keyboard ? keyboardPosition()
                                                                 : request->globalPos());
        return true;
    }
    if (event->type() == QEvent::KeyPress && watched == m_grid) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Shift+F10 is the menu key of keyboards without one.
        if (key->key() == Qt::Key_F10 &&
            (key->modifiers() & ~Qt::KeypadModifier) == Qt::ShiftModifier) {
            popupAt(keyboardPosition());
            return true;
        }
    }
    return false;
}

QPoint NoteListMenu::keyboardPosition() const {
    // Below the current cell, where the eye is; the list's corner when no cell is current.
    const QRect area = m_grid->viewport()->rect();
    const QRect cell = m_grid->visualRect(m_grid->currentIndex());
    QPoint at = area.topLeft();
    if (cell.isValid() && area.intersects(cell))
        at = QPoint(std::clamp(cell.left(), area.left(), area.right()),
                    std::clamp(cell.bottom(), area.top(), area.bottom()));
    return m_grid->viewport()->mapToGlobal(at);
}

void NoteListMenu::popupAt(const QPoint& globalPos) {
    if (m_menu->isVisible()) return;  // one request, one menu, however it came
    m_menu->popup(globalPos);
}

QString NoteListMenu::shownScope() const {
    const Filter& filter = m_window->ADOTable_bwl.filter();
    if (filter == Filter()) return kAllGroups;
    if (m_window->groupView() && m_window->DBLookupComboBox_fz->currentText() != kAllGroups &&
        filter == groupFilter(m_window->ADOTable_fz.asInteger(QStringLiteral("fz"))))
        return m_window->DBLookupComboBox_fz->currentText();
    return QStringLiteral("搜索结果");
}

std::unique_ptr<ExportSource> NoteListMenu::shownNotes() const {
    return std::make_unique<ViewNotes>(m_window->ADOTable_bwl, m_window->ADOTable_fz);
}

std::unique_ptr<ExportSource> NoteListMenu::allNotes() const {
    return std::make_unique<AllNotes>(m_window->ADOConnection_bwl,
                                      m_window->ADOTable_bwl.tableName(),
                                      m_window->ADOTable_bwl.sort(), m_window->ADOTable_fz);
}

void NoteListMenu::exportShown() {
    // A note being typed is stored first, so that the export holds what the list shows.
    m_window->ADOTable_bwl.checkBrowseMode();
    const int count = m_window->ADOTable_bwl.recordCount();
    const QString folder = chooseExportFolder(count, QStringLiteral("导出本组到"));
    if (folder.isEmpty()) return;
    const ExportResult result = exportNotes([this] { return shownNotes(); }, shownScope(), folder);
    reportExport(count, result);
}

void NoteListMenu::exportAll() {
    m_window->ADOTable_bwl.checkBrowseMode();
    int count = 0;
    {
        Statement all(m_window->ADOConnection_bwl,
                      QStringLiteral("SELECT count(*) FROM %1")
                          .arg(quotedIdentifier(m_window->ADOTable_bwl.tableName())));
        all.step();
        count = int(all.columnInt(0));
    }
    const QString folder = chooseExportFolder(count, QStringLiteral("导出全部记录到"));
    if (folder.isEmpty()) return;
    const ExportResult result = exportNotes([this] { return allNotes(); }, kAllGroups, folder);
    reportExport(count, result);
}

QString NoteListMenu::chooseExportFolder(int count, const QString& caption) const {
    if (count == 0) {
        desktop::showMessage(QStringLiteral("没有可导出的记录!"));
        return {};
    }
    const QString folder = desktop::chooseFolder(caption);
    if (folder.isEmpty()) return {};
    if (!desktop::confirm(
            QStringLiteral("注意: 导出的文件不加密,任何拿到这些文件的人都能读到其中的记录!\n\n"
                           "将把 %1 条记录导出到:\n%2\n\n继续吗?")
                .arg(count)
                .arg(shown(folder))))
        return {};
    return folder;
}

ExportResult NoteListMenu::exportNotes(const std::function<std::unique_ptr<ExportSource>()>& notes,
                                       const QString& scope, const QString& folder) const {
    const QDateTime now = QDateTime::currentDateTime();
    ExportResult result;
    // The notes are read and written on a thread of their own, one at a time, the window
    // painting meanwhile: reading only reads the cursors, once every body is there to read.
    desktop::runLongWork(m_window, QStringLiteral("正在导出记录……"), desktop::kProgressDelay,
                         [&](desktop::WorkProgress& progress) {
                             m_window->ADOTable_bwl.waitForDeferred();
                             result = writeNoteExport(
                                 folder,
                                 QStringLiteral("备忘录导出 %1 %2")
                                     .arg(scope, now.toString(QStringLiteral("yyyy-MM-dd"))),
                                 *notes(), QStringLiteral("Tarvik备忘录 · %1").arg(scope), now,
                                 [&](qint64 done, qint64 total) { progress.report(done, total); });
                         });
    return result;
}

void NoteListMenu::reportExport(int count, const ExportResult& result) const {
    desktop::showMessage(
        QStringLiteral("已导出 %1 条记录到:\n%2").arg(count).arg(shown(result.folder)));
}

void NoteListMenu::importFiles() {
    if (m_window->DBLookupComboBox_fz->currentText() == kAllGroups || !m_window->groupView())
        return;
    Table& notes = m_window->ADOTable_bwl;
    notes.checkBrowseMode();
    const qint64 group = m_window->ADOTable_fz.asInteger(QStringLiteral("fz"));
    const QStringList paths =
        desktop::chooseFiles(QStringLiteral("导入记录"),
                             QStringLiteral("文本文件 (*.md *.markdown *.txt);;所有文件 (*)"));
    if (paths.isEmpty()) return;
    int imported = 0;
    QString refused;
    const QString sort = notes.sort();
    bool closed = false;
    // Files are read and stored one by one on a thread of their own, the window painting
    // meanwhile. The list then reads the new notes there too, with its view in the order it
    // had, and only shows them here.
    const auto work = [&](desktop::WorkProgress& progress) {
        const ImportResult result =
            importNoteFiles(m_window->ADOConnection_bwl, paths, group,
                            [&](qint64 done, qint64 total) { progress.report(done, total); });
        if (!result.refused.isEmpty()) {
            refused = refusalText(result.refused);
            return;
        }
        imported = int(result.stored);
        platform::runOn(m_window, [&] { notes.close(); });
        closed = true;
        try {
            notes.readAhead();
        } catch (const std::exception&) {
            // Opening reads them again and reports what fails.
        }
    };
    try {
        desktop::runLongWork(m_window, QStringLiteral("正在导入记录……"), desktop::kProgressDelay,
                             work);
    } catch (...) {
        if (closed) notes.open(sort);
        throw;
    }
    if (!refused.isEmpty()) {
        desktop::showMessage(refused);
        return;
    }
    notes.open(sort);
    desktop::showMessage(QStringLiteral("已导入 %1 条记录!").arg(imported));
}
