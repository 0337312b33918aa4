// TForm_bwl, the main window: the notes of a group or search, the note being edited, the toolbar.
#pragma once

#include <memory>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QWidget>

#include "memo/FontEncoding.h"
#include "memo/SettingsRow.h"
#include "storage/ChangeQuery.h"
#include "storage/Connection.h"
#include "storage/DataFile.h"
#include "storage/Table.h"

class QAction;
class QCheckBox;
class QLabel;
class QPushButton;
class QTimer;
class BoundComboBox;
class BoundGrid;
class BoundLineEdit;
class BoundLookupCombo;
class BoundMemo;
class DailyBackup;
class SpinEdit;

// Where the main window finds its data file and how it opens it.
struct MemoSetup {
    QString executablePath;       // the data file is this path with "dat" for its last 3 characters
    QByteArray databaseKey;       // key of the data file
    QList<SeedRow> firstRunRows;  // what a new data file starts with
    int backupCount = 0;          // daily backups kept beside the program; 0 makes none
    // From this many notes on, choosing the notes a search or a group shows, and reading the
    // marked notes again, run beside the window: below, they take less time than painting the
    // window once more, which a wait beside it costs (100,000 notes are chosen in 0.01-0.03 s,
    // a million hold the window 0.2-0.4 s). A list in the order of 标题 chooses beside the
    // window from a tenth of this on (100,000 notes in that order: 0.17 s).
    int longList = 250000;
};

// The main window: the note list and note editor over the notes, the group and search bar,
// and the toolbar. It owns the connection and every table cursor for the whole run; dialogs
// work on its cursors.
class TForm_bwl : public QWidget {
    Q_OBJECT
public:
    explicit TForm_bwl(MemoSetup setup, QWidget* parent = nullptr);
    ~TForm_bwl() override;

    // True once the opening routine connected and opened every table.
    bool isConnected() const { return m_connected; }
    bool groupView() const { return GroupView; }
    // The day's backup that the first opening began, or nullptr when none was due.
    const DailyBackup* dailyBackup() const { return m_dailyBackup.get(); }

    // The opening routine: connect, open the tables, restore the window from the settings row.
    void FormCreate();

    // Outer size of the window in its design; the settings row stores outer sizes.
    static constexpr int kDesignWidth = SettingsRow::kDesignWidth;
    static constexpr int kDesignHeight = SettingsRow::kDesignHeight;
    static constexpr int kFrameWidth = SettingsRow::kFrameWidth;
    static constexpr int kFrameHeight = SettingsRow::kFrameHeight;

    Connection ADOConnection_bwl;
    Table ADOTable_yhb;    // 用户表
    Table ADOTable_chshh;  // 初始化
    Table ADOTable_bwl;    // 备忘录
    Table ADOTable_fz;     // 分组
    Table ADOTable_zhdfz;  // 分组 without "全部"
    ChangeQuery ADOQuery;

    QLabel* Label_fz;
    BoundLookupCombo* DBLookupComboBox_fz;
    QPushButton* Button_zj;
    QPushButton* Button_shch;
    QPushButton* Button_bc;
    QLabel* Label_day;
    SpinEdit* SpinEdit_day;
    QCheckBox* CheckBox_hh;
    QCheckBox* CheckBox_qm;
    QPushButton* Button_fz;
    QPushButton* Button_zt;
    QPushButton* Button_ys;
    QPushButton* Button_yh;
    QPushButton* Button_mm;
    QPushButton* Button_gy;
    QPushButton* Button_tch;
    QLabel* Label_zd;
    BoundLookupCombo* DBLookupComboBox_zhdfz;
    QLabel* Label_ss;
    BoundComboBox* DBComboBox_sszd;
    QLabel* Label_bh;
    BoundLineEdit* DBEdit_ssnr;
    BoundGrid* DBGrid_bg;
    BoundMemo* DBMemo_nr;
    QAction* menu_bc;
    QAction* menu_qx;

    // The font of the font dialog: the last font restored or chosen. The note editor shows a
    // copy of it.
    FontSpec FontDialog_zt;

    // Handlers, public so that the program's other parts and tests can run them as the
    // controls do.
    void DBLookupComboBox_fzClick();
    void DBEdit_ssnrClick();
    void DBEdit_ssnrDblClick();
    void DBGrid_bgTitleClick(int column);
    void DBGrid_bgExit();
    void Button_zjClick();
    void Label_dayClick();
    void Button_shchClick();
    void Button_bcClick();
    void menu_bcClick();
    void menu_qxClick();
    void DBMemo_nrDblClick();
    void DBLookupComboBox_zhdfzClick();
    void Button_ztClick();
    void CheckBox_hhClick();
    void CheckBox_qmClick();
    void Button_ysClick();
    void Button_tchClick();
    void Button_fzClick();
    void Button_yhClick();
    void Button_mmClick();
    void Button_gyClick();

    void ADOTable_bwlAfterPost();
    void Label_dayMouseMove();
    // Marks exactly the group's notes whose title or body holds the search text; reloads the
    // list, which then shows the marked notes.
    void shaixuan();
    // Retitles the date and title columns to show the sort.
    void shuaxin();
    // Saves the window's state: sort, current row, place, size and days, into the settings row.
    void baocun();

    // Applies the resize arithmetic to the controls.
    void FormResize();

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void createControls();
    void bindControls();
    void connectHandlers();
    void openRoutine();
    void restoreState();
    void keepOnScreen();
    bool allGroupsShown() const;
    qint64 currentGroupKey() const;
    void addNote(int daysAhead);
    // Returns once every note's body has been read, which a search of the bodies needs.
    void waitForBodies();
    // Shows the notes that meet `filter`.
    void showNotes(const Filter& filter);
    // Whether choosing the notes a filter shows takes long enough to be done beside the window.
    bool choosingTakesAWhile() const;
    // After a compaction, on the thread that compacted: opens the connection and reads the
    // notes for the opening routine.
    void reopenAfterCompaction();
    void FormPaint();
    void scheduleMidnight();
    void applyWordWrap();
    void applyEditorFont();
    void storeOption(const QString& field, bool value);
    QString dataFilePath() const;
    void beginDailyBackup();

    // Keeps Ctrl+S and Ctrl+A for the hidden menu wherever the focus is in the window.
    class MenuShortcuts;
    MenuShortcuts* m_menuShortcuts = nullptr;
    MemoSetup m_setup;
    bool m_connected = false;
    std::unique_ptr<DailyBackup> m_dailyBackup;
    bool GroupView = false;
    bool m_dayPressed = false;  // the left button went down on 天数 and is not yet released
    QTimer* m_midnight = nullptr;
    bool m_bodiesHurried = false;  // since the notes were last opened
};
