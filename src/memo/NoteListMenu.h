#pragma once

#include <functional>
#include <memory>

#include <QObject>
#include <QPoint>

class QAction;
class QMenu;
class BoundGrid;
class TForm_bwl;
struct ExportResult;
class ExportSource;

// The note list's right-click menu: export the notes the list shows or every note, and import
// files as notes of the shown group. It opens on a right click in the list, with the keyboard's
// menu key and with Shift+F10, and changes nothing else of the window. It holds the menu, its
// dialogs and the long work; what is read and written lives in transfer/.
class NoteListMenu : public QObject {
    Q_OBJECT
public:
    explicit NoteListMenu(TForm_bwl* window);

    QMenu* menu() const { return m_menu; }
    QAction* exportShownAction() const { return m_exportShown; }
    QAction* exportAllAction() const { return m_exportAll; }
    QAction* importAction() const { return m_import; }

    // "导出本组…": the notes the list shows, in its order.
    void exportShown();
    // "导出全部…": every note, in the list's sort order.
    void exportAll();
    // "导入…": files as notes of the shown group; refused without a word, as adding is, while
    // "全部" or a search is shown.
    void importFiles();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void popupAt(const QPoint& globalPos);
    QPoint keyboardPosition() const;
    // Nothing to export, a cancelled folder dialog or a refused confirmation give no folder.
    QString chooseExportFolder(int count, const QString& caption) const;
    // Writes the notes of the source that `notes` makes as long work, with its progress
    // display.
    ExportResult exportNotes(const std::function<std::unique_ptr<ExportSource>()>& notes,
                             const QString& scope, const QString& folder) const;
    void reportExport(int count, const ExportResult& result) const;
    QString shownScope() const;

    TForm_bwl* m_window;
    BoundGrid* m_grid;    // the note list
    QObject* m_viewport;  // its cells' area, where the mouse's requests arrive
    QMenu* m_menu;
    QAction* m_exportShown;
    QAction* m_exportAll;
    QAction* m_import;
};
