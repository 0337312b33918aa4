#include "memo/NoteListMenu.h"

#include <algorithm>

#include <QAction>
#include <QContextMenuEvent>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenu>

#include "bound/BoundGrid.h"
#include "bound/BoundLookupCombo.h"
#include "desktop/Desktop.h"
#include "desktop/LongWork.h"
#include "memo/MainWindow.h"
#include "memo/SearchView.h"
#include "platform/Background.h"
#include "platform/Memory.h"
#include "storage/AllGroups.h"
#include "transfer/ExportFolder.h"
#include "transfer/ImportReader.h"
#include "transfer/NoteSources.h"

namespace {

QString nativePath(const QString& path) {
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

void NoteListMenu::exportShown() {
    // A note being typed is stored first, so that the export holds what the list shows.
    m_window->ADOTable_bwl.checkBrowseMode();
    const int count = m_window->ADOTable_bwl.recordCount();
    const QString folder = chooseExportFolder(count, QStringLiteral("导出本组到"));
    if (folder.isEmpty()) return;
    const ExportResult result =
        exportNotes([this] { return viewNotes(m_window->ADOTable_bwl, m_window->ADOTable_fz); },
                    shownScope(), folder);
    reportExport(count, result);
}

void NoteListMenu::exportAll() {
    m_window->ADOTable_bwl.checkBrowseMode();
    const int count =
        int(noteCount(m_window->ADOConnection_bwl, m_window->ADOTable_bwl.tableName()));
    const QString folder = chooseExportFolder(count, QStringLiteral("导出全部记录到"));
    if (folder.isEmpty()) return;
    const ExportResult result =
        exportNotes([this] { return allNotes(m_window->ADOTable_bwl, m_window->ADOTable_fz); },
                    kAllGroups, folder);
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
                .arg(nativePath(folder))))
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
                             // What the export made, freed on this thread, would stay held.
                             platform::releaseFreeMemory();
                         });
    return result;
}

void NoteListMenu::reportExport(int count, const ExportResult& result) const {
    desktop::showMessage(
        QStringLiteral("已导出 %1 条记录到:\n%2").arg(count).arg(nativePath(result.folder)));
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
