// TForm_fz, the group manager (分组): adds, deletes, renames and reorders groups.
#pragma once

#include <QDialog>

class QPushButton;
class BoundGrid;
class Table;

// The group manager: adds, deletes, renames and reorders groups. It keeps no data of its own:
// its grid edits the main window's cursor over the group table, the same cursor that the
// main window's group selector lists, and every command writes the data file at once.
// Closing it reopens both of the main window's cursors over the group table, so that the
// group selector and the move-to selector show the new state; a name typed into the grid and
// not yet stored is dropped then.
//
// While the dialog lives, every group row posted without a key (a row begun in the grid
// itself) receives the smallest free key, so that no two group rows ever share one.
class TForm_fz : public QDialog {
    Q_OBJECT
public:
    // `groups` is the main window's cursor over the group table; `moveTargets` its second
    // cursor over it (every group but "全部"), which the move-to selector lists. Both are open.
    TForm_fz(Table& groups, Table& moveTargets, QWidget* parent = nullptr);

    BoundGrid* DBGrid_fz;
    QPushButton* Button_zj;
    QPushButton* Button_shch;
    QPushButton* Button_sy;
    QPushButton* Button_xy;
    QPushButton* Button_bc;
    QPushButton* Button_fh;

    // Walks the group cursor from the first row to the end and sets NextKey to the smallest
    // key that no row holds. False, and NextKey unchanged, when all 256 keys are in use.
    bool num();
    int nextKey() const { return NextKey; }

    void Button_zjClick();
    void Button_shchClick();
    void Button_syClick();
    void Button_xyClick();
    void DataSetPostExecute();  // 保存
    void Button_fhClick();
    void FormClose();

    // Shown when a group is to be added while every key is in use.
    static QString noFreeKeyMessage();

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void DataSetPostUpdate();
    void giveKeyIfMissing();

    Table& ADOTable_fz;
    Table& ADOTable_zhdfz;
    int NextKey = 0;
};
