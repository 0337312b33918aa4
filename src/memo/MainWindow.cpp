#include "memo/MainWindow.h"

#include <memory>
#include <utility>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDateTime>
#include <QFile>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include "about/AboutBox.h"
#include "bound/BoundComboBox.h"
#include "bound/BoundGrid.h"
#include "bound/BoundLineEdit.h"
#include "bound/BoundLookupCombo.h"
#include "bound/BoundMemo.h"
#include "bound/Composition.h"
#include "credentials/ChangePasswordDialog.h"
#include "credentials/ChangeUserNameDialog.h"
#include "desktop/Desktop.h"
#include "desktop/Fonts.h"
#include "desktop/LongWork.h"
#include "desktop/WindowSystem.h"
#include "groups/GroupManager.h"
#include "memo/ColumnCaptions.h"
#include "memo/NoteListMenu.h"
#include "memo/SearchView.h"
#include "memo/SpinEdit.h"
#include "memo/ToolbarLayout.h"
#include "memo/WindowCaption.h"
#include "memo/WindowPlace.h"
#include "platform/Background.h"
#include "platform/ProductTitle.h"
#include "storage/AllGroups.h"
#include "storage/Compaction.h"
#include "storage/DailyBackup.h"
#include "storage/DataFilePath.h"

namespace {

// A search, which the user waits for with more attention, shows its progress sooner than other
// long work.
constexpr std::chrono::milliseconds kReadingDelay{300};

template <typename Widget>
Widget* place(Widget* widget, int left, int top, int width, int height) {
    widget->setGeometry(left, top, width, height);
    return widget;
}

QLabel* barLabel(QWidget* parent, const QString& caption, int left, int top) {
    auto* label = new QLabel(caption, parent);
    label->setFont(desktop::songti(13));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::black);
    label->setPalette(palette);
    label->adjustSize();  // takes the width of its caption
    label->move(left, top);
    return label;
}

QPushButton* button(QWidget* parent, const QString& caption, const QString& hint, int left,
                    int width) {
    auto* b = new QPushButton(caption, parent);
    b->setFont(desktop::songti(12));
    b->setToolTip(hint);
    b->setAutoDefault(true);  // a button with the focus takes Enter, as in the dialogs
    b->setGeometry(left, 3, width, 23);
    return b;
}

}  // namespace

// Sees every event of the application before it is delivered; a focused edit asks to keep
// Ctrl+S and Ctrl+A for itself (select all, for instance), and this refuses it, so that the
// window's shortcuts run instead.
class TForm_bwl::MenuShortcuts : public QObject {
public:
    explicit MenuShortcuts(TForm_bwl* window) : QObject(window), m_window(window) {
        qApp->installEventFilter(this);
    }
    ~MenuShortcuts() override { qApp->removeEventFilter(this); }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::ShortcutOverride) return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        const auto* key = static_cast<QKeyEvent*>(event);
        return widget && widget->window() == m_window && key->modifiers() == Qt::ControlModifier &&
               (key->key() == Qt::Key_S || key->key() == Qt::Key_A);
    }

private:
    TForm_bwl* m_window;
};

TForm_bwl::TForm_bwl(MemoSetup setup, QWidget* parent)
    : QWidget(parent)
    , ADOTable_yhb(ADOConnection_bwl, QStringLiteral("用户表"))
    , ADOTable_chshh(ADOConnection_bwl, SettingsRow::kTable)
    , ADOTable_bwl(ADOConnection_bwl, QStringLiteral("备忘录"))
    , ADOTable_fz(ADOConnection_bwl, QStringLiteral("分组"))
    , ADOTable_zhdfz(ADOConnection_bwl, QStringLiteral("分组"))
    , ADOQuery(ADOConnection_bwl)
    , m_setup(std::move(setup)) {
    setWindowTitle(platform::kProductTitle);
    setFont(desktop::msSansSerif(11));
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Button);
    resize(kDesignWidth - kFrameWidth, kDesignHeight - kFrameHeight);
    setMinimumSize(500 - kFrameWidth, 231 - kFrameHeight);

    ADOTable_zhdfz.setFilter(Filter::where(Filter::notEquals(QStringLiteral("分组"), kAllGroups)));
    ADOTable_bwl.setAfterPost([this] { ADOTable_bwlAfterPost(); });
    // A long note is written beside the window, which goes on painting meanwhile.
    ADOTable_bwl.setLongWriting([this](const std::function<void()>& write) {
        desktop::runLongWork(this, QStringLiteral("正在保存……"), desktop::kProgressDelay,
                             [&](desktop::WorkProgress&) { write(); });
    });
    // The notes' bodies arrive after the window opens; only the current note's is needed at once.
    ADOTable_bwl.setDeferredField(QStringLiteral("内容"));

    createControls();
    bindControls();
    connectHandlers();
    new NoteListMenu(this);  // export and import, from the note list's right-click menu
    m_menuShortcuts = new MenuShortcuts(this);
    scheduleMidnight();

    FormCreate();
    // The day's backup copies the file as the window is restored, before the user's first
    // change, on the second processor while the window shows; the user's saves meanwhile go
    // on at once.
    if (m_connected) beginDailyBackup();
}

TForm_bwl::~TForm_bwl() {
    m_dailyBackup.reset();  // a copy on its way stops and leaves nothing behind
    // Cursors and bound controls go before the connection they work on.
    ADOConnection_bwl.close();
}

QString TForm_bwl::dataFilePath() const {
    return ::dataFilePath(m_setup.executablePath);
}

// ---------------------------------------------------------------------------------------------
// Controls

void TForm_bwl::createControls() {
    Label_fz = barLabel(this, QStringLiteral("分组"), 7, 8);
    DBLookupComboBox_fz = place(new BoundLookupCombo(this), 34, 5, 92, 20);
    DBLookupComboBox_fz->setAccessibleName(QStringLiteral("分组"));
    Button_zj = button(this, QStringLiteral("增加"), QString(), 130, 46);
    Button_shch = button(this, QStringLiteral("删除"), QString(), 177, 46);
    Button_bc = button(this, QStringLiteral("保存"), QString(), 224, 46);

    Label_day = new QLabel(QStringLiteral("天数"), this);
    Label_day->setFont(desktop::songti(12));
    Label_day->adjustSize();
    Label_day->move(275, 9);
    Label_day->setCursor(Qt::PointingHandCursor);
    Label_day->setMouseTracking(true);
    Label_day->installEventFilter(this);

    SpinEdit_day = place(new SpinEdit(this), 302, 4, 49, 21);
    SpinEdit_day->setFont(desktop::songti(12));
    SpinEdit_day->setTextValue(31);
    SpinEdit_day->setAccessibleName(QStringLiteral("天数"));

    CheckBox_hh = place(new QCheckBox(QStringLiteral("自动换行"), this), 422, 7, 70, 13);
    CheckBox_hh->setToolTip(QStringLiteral("自动换行"));
    CheckBox_hh->setChecked(true);
    CheckBox_qm = place(new QCheckBox(QStringLiteral("最前面"), this), 489, 7, 59, 13);
    CheckBox_qm->setToolTip(QStringLiteral("窗口保持最前面"));
    for (QCheckBox* box : {CheckBox_hh, CheckBox_qm}) box->setFont(desktop::songti(12));

    Button_fz = button(this, QStringLiteral("分组"), QStringLiteral("设置分组"), 554, 43);
    Button_zt = button(this, QStringLiteral("字体"), QStringLiteral("设置字体"), 598, 43);
    Button_ys = button(this, QStringLiteral("压缩"), QStringLiteral("压缩数据文件"), 642, 43);
    Button_yh = button(this, QStringLiteral("用户"), QStringLiteral("修改用户名"), 686, 43);
    Button_mm = button(this, QStringLiteral("密码"), QStringLiteral("修改密码"), 730, 43);
    Button_gy = button(this, QStringLiteral("关于"), QStringLiteral("关于备忘录"), 774, 43);
    Button_tch = button(this, QStringLiteral("退出"), QStringLiteral("退出系统"), 818, 43);

    Label_zd = barLabel(this, QStringLiteral("转到->"), 362, 31);
    Label_zd->setFixedWidth(40);
    Label_zd->setToolTip(QStringLiteral("移动当前记录到"));
    DBLookupComboBox_zhdfz = place(new BoundLookupCombo(this), 526, 28, 92, 20);
    DBLookupComboBox_zhdfz->setAccessibleName(QStringLiteral("转到"));
    Label_ss = barLabel(this, QStringLiteral("搜索"), 627, 32);
    DBComboBox_sszd = place(new BoundComboBox(this), 657, 27, 49, 20);
    DBComboBox_sszd->setMaxVisibleItems(32);
    DBComboBox_sszd->setAccessibleName(QStringLiteral("搜索"));
    Label_bh = barLabel(this, QStringLiteral("包含"), 737, 32);
    DBEdit_ssnr = place(new BoundLineEdit(this), 766, 28, 96, 21);
    DBEdit_ssnr->setAccessibleName(QStringLiteral("包含"));
    DBEdit_ssnr->installEventFilter(this);
    for (QWidget* w :
         {static_cast<QWidget*>(DBLookupComboBox_fz), static_cast<QWidget*>(DBLookupComboBox_zhdfz),
          static_cast<QWidget*>(DBComboBox_sszd)})
        w->setFont(desktop::songti(12));

    DBGrid_bg = place(new BoundGrid(this), 1, 29, 350, 550);
    DBGrid_bg->setFont(desktop::songti(12));
    DBGrid_bg->horizontalHeader()->setFont(desktop::msSansSerif(11));
    DBGrid_bg->setAccessibleName(QStringLiteral("记录"));
    DBMemo_nr = place(new BoundMemo(this), 357, 50, 507, 529);
    DBMemo_nr->setAccessibleName(QStringLiteral("内容"));
    applyWordWrap();

    // The hidden menu: its shortcuts work from every control of the window.
    menu_bc = new QAction(QStringLiteral("保存"), this);
    menu_bc->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    menu_qx = new QAction(QStringLiteral("全选"), this);
    menu_qx->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
    for (QAction* action : {menu_bc, menu_qx}) {
        action->setShortcutContext(Qt::WindowShortcut);
        addAction(action);
    }

    QWidget* order[] = {DBLookupComboBox_fz, Button_zj,   Button_shch, Button_bc,
                        SpinEdit_day,        CheckBox_hh, CheckBox_qm, Button_fz,
                        Button_zt,           Button_ys,   Button_yh,   Button_mm,
                        Button_gy,           Button_tch,  DBGrid_bg,   DBLookupComboBox_zhdfz,
                        DBComboBox_sszd,     DBEdit_ssnr, DBMemo_nr};
    for (size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);
}

void TForm_bwl::bindControls() {
    DBGrid_bg->bind(&ADOTable_bwl, {{QStringLiteral("日期"), QStringLiteral("日期"), 63},
                                    {QStringLiteral("标题"), QStringLiteral("标题"), 251}});
    DBMemo_nr->bind(&ADOTable_bwl, QStringLiteral("内容"));
    DBLookupComboBox_fz->bind(&ADOTable_chshh, SettingsRow::kGroup, &ADOTable_fz,
                              QStringLiteral("fz"), QStringLiteral("分组"));
    DBLookupComboBox_zhdfz->bind(&ADOTable_bwl, QStringLiteral("分组"), &ADOTable_zhdfz,
                                 QStringLiteral("fz"), QStringLiteral("分组"));
    DBComboBox_sszd->bind(&ADOTable_chshh, SettingsRow::kSearchField,
                          {QStringLiteral("标题"), QStringLiteral("内容"), QStringLiteral("综合")});
    DBEdit_ssnr->bind(&ADOTable_chshh, SettingsRow::kSearchText);
}

void TForm_bwl::connectHandlers() {
    // Every handler runs through the guard: an error shows in the error box and ends only it.
    const auto on = [this](auto* sender, auto signal, void (TForm_bwl::*handler)()) {
        connect(sender, signal, this,
                [this, handler] { desktop::guard([&] { (this->*handler)(); }); });
    };
    on(DBLookupComboBox_fz, &BoundLookupCombo::clicked, &TForm_bwl::DBLookupComboBox_fzClick);
    on(DBLookupComboBox_zhdfz, &BoundLookupCombo::clicked, &TForm_bwl::DBLookupComboBox_zhdfzClick);
    on(DBEdit_ssnr, &BoundLineEdit::clicked, &TForm_bwl::DBEdit_ssnrClick);
    on(DBEdit_ssnr, &BoundLineEdit::doubleClicked, &TForm_bwl::DBEdit_ssnrDblClick);
    on(DBGrid_bg, &BoundGrid::exited, &TForm_bwl::DBGrid_bgExit);
    on(DBMemo_nr, &BoundMemo::doubleClicked, &TForm_bwl::DBMemo_nrDblClick);
    on(Button_zj, &QPushButton::clicked, &TForm_bwl::Button_zjClick);
    on(Button_shch, &QPushButton::clicked, &TForm_bwl::Button_shchClick);
    on(Button_bc, &QPushButton::clicked, &TForm_bwl::Button_bcClick);
    on(Button_fz, &QPushButton::clicked, &TForm_bwl::Button_fzClick);
    on(Button_zt, &QPushButton::clicked, &TForm_bwl::Button_ztClick);
    on(Button_ys, &QPushButton::clicked, &TForm_bwl::Button_ysClick);
    on(Button_yh, &QPushButton::clicked, &TForm_bwl::Button_yhClick);
    on(Button_mm, &QPushButton::clicked, &TForm_bwl::Button_mmClick);
    on(Button_gy, &QPushButton::clicked, &TForm_bwl::Button_gyClick);
    on(Button_tch, &QPushButton::clicked, &TForm_bwl::Button_tchClick);
    // A box's handler runs whenever its state changes, by the user or by the program.
    on(CheckBox_hh, &QCheckBox::toggled, &TForm_bwl::CheckBox_hhClick);
    on(CheckBox_qm, &QCheckBox::toggled, &TForm_bwl::CheckBox_qmClick);
    on(menu_bc, &QAction::triggered, &TForm_bwl::menu_bcClick);
    on(menu_qx, &QAction::triggered, &TForm_bwl::menu_qxClick);
    connect(DBGrid_bg, &BoundGrid::titleClicked, this,
            [this](int column) { desktop::guard([&] { DBGrid_bgTitleClick(column); }); });
}

bool TForm_bwl::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Label_day) {
        if (event->type() == QEvent::MouseMove) {
            Label_dayMouseMove();
        } else if (event->type() == QEvent::MouseButtonPress ||
                   event->type() == QEvent::MouseButtonDblClick ||
                   event->type() == QEvent::MouseButtonRelease) {
            // A click is a press and a release inside the label; the second press of a double
            // click is no click of its own.
            const auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::LeftButton) {
                if (event->type() != QEvent::MouseButtonRelease) {
                    m_dayPressed = event->type() == QEvent::MouseButtonPress;
                } else if (std::exchange(m_dayPressed, false) &&
                           Label_day->rect().contains(mouse->position().toPoint())) {
                    // The label takes no focus: a composition in the note is committed there
                    // before the new note takes its place.
                    Composition::commitPending();
                    desktop::guard([&] { Label_dayClick(); });
                }
            }
        }
    } else if (watched == DBEdit_ssnr && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter)
            desktop::guard([&] { DBEdit_ssnrClick(); });
    }
    return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------------
// Opening and closing

void TForm_bwl::FormCreate() {
    desktop::guard([&] {
        openRoutine();
        restoreState();
    });
}

void TForm_bwl::openRoutine() {
    m_connected = false;
    m_bodiesHurried = false;
    // Open already when compaction has opened it ahead.
    if (!ADOConnection_bwl.isOpen())
        openDataFile(ADOConnection_bwl, dataFilePath(), m_setup.databaseKey, m_setup.firstRunRows);
    for (Table* table :
         {&ADOTable_yhb, &ADOTable_chshh, &ADOTable_bwl, &ADOTable_fz, &ADOTable_zhdfz})
        table->open();
    m_connected = true;
}

void TForm_bwl::beginDailyBackup() {
    // The file as it stands before the user's first change.
    m_dailyBackup = DailyBackup::startIfDue(ADOConnection_bwl, m_setup.executablePath,
                                            m_setup.databaseKey, m_setup.backupCount);
    if (!m_dailyBackup) return;
    connect(m_dailyBackup.get(), &DailyBackup::finished, this, [](const QString& error) {
        if (!error.isEmpty())
            desktop::showError(
                QStringLiteral("今天的备份没有做成，下次启动时再试 (%1)").arg(error));
    });
}

void TForm_bwl::restoreState() {
    const SettingsRow s = SettingsRow::read(ADOTable_chshh);
    move(s.left, s.top);
    resize(s.width - kFrameWidth, height());
    resize(width(), s.height - kFrameHeight);
    keepOnScreen();
    SpinEdit_day->setTextValue(s.days);
    CheckBox_hh->setChecked(s.wordWrap);
    CheckBox_qm->setChecked(s.onTop);

    FontDialog_zt = restoreFont(FontDialog_zt, s.font, logicalDpiY());
    applyEditorFont();

    if (s.sort != ADOTable_bwl.indexFieldNames()) ADOTable_bwl.setIndexFieldNames(s.sort);
    shuaxin();
    DBLookupComboBox_fzClick();
    ADOTable_bwl.moveBy(s.position);
}

void TForm_bwl::keepOnScreen() {
    // A window whose title bar would not lie wholly on a screen (a monitor gone, a smaller
    // desktop, a place that no window system reported) opens as a new notebook's does, so that
    // its title bar can be reached. A window already shown (opened again after a compaction)
    // stays where the user has it.
    const QScreen* primary = QGuiApplication::primaryScreen();
    if (isVisible() || !primary) return;
    QList<QRect> screens;
    for (const QScreen* screen : QGuiApplication::screens())
        screens.append(screen->availableGeometry());
    const QRect stored(pos(), size() + QSize(kFrameWidth, kFrameHeight));
    move(openingPlace(stored, screens, primary->availableGeometry()));
}

void TForm_bwl::baocun() {
    SettingsRow s;
    s.sort = ADOTable_bwl.indexFieldNames();
    s.position = ADOTable_bwl.recordNumber() - 1;
    s.left = x();
    s.top = y();
    // Natively on Wayland Qt reports a place the window is not at (the corner of its own title
    // bar): the place last known is kept.
    s.placeKnown = desktop::windowPlaceKnown();
    s.width = width() + kFrameWidth;
    s.height = height() + kFrameHeight;
    s.days = SpinEdit_day->textValue();
    s.saveWindow(ADOTable_chshh);
}

void TForm_bwl::closeEvent(QCloseEvent* event) {
    bool saved = false;
    desktop::guard([&] {
        if (m_connected) {
            // What the user typed into the note is kept, not dropped with the window.
            ADOTable_bwl.checkBrowseMode();
            baocun();
        }
        saved = true;
    });
    if (!saved) {
        event->ignore();
        return;
    }
    event->accept();
    QCoreApplication::quit();
}

void TForm_bwl::Button_tchClick() {
    close();
}

// ---------------------------------------------------------------------------------------------
// Layout and caption

void TForm_bwl::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    FormResize();
}

void TForm_bwl::FormResize() {
    ToolbarInput in;
    in.clientWidth = width();
    in.clientHeight = height();
    in.groupLabel = Label_fz->width();
    in.dayLabel = Label_day->width();
    in.wrapCheck = CheckBox_hh->width();
    in.topCheck = CheckBox_qm->width();
    in.moveLabel = Label_zd->width();
    in.searchLabel = Label_ss->width();
    in.containsLabel = Label_bh->width();
    const ToolbarLayout out = layoutToolbar(in);

    const auto span = [](QWidget* widget, const Span& s) {
        widget->setGeometry(s.left, widget->y(), s.width, widget->height());
    };
    span(Label_fz, out.groupLabel);
    span(DBLookupComboBox_fz, out.groupSelector);
    span(Button_zj, out.add);
    span(Button_shch, out.remove);
    span(Button_bc, out.save);
    span(Label_day, out.dayLabel);
    span(SpinEdit_day, out.daySpin);
    span(CheckBox_hh, out.wrapCheck);
    span(CheckBox_qm, out.topCheck);
    CheckBox_hh->setVisible(out.checksVisible);
    CheckBox_qm->setVisible(out.checksVisible);
    span(Button_fz, out.groups);
    span(Button_zt, out.font);
    span(Button_ys, out.compact);
    span(Button_yh, out.user);
    span(Button_mm, out.password);
    span(Button_gy, out.about);
    span(Button_tch, out.exit);
    span(Label_zd, out.moveLabel);
    span(DBLookupComboBox_zhdfz, out.moveSelector);
    span(Label_ss, out.searchLabel);
    span(DBComboBox_sszd, out.searchField);
    span(Label_bh, out.containsLabel);
    span(DBEdit_ssnr, out.searchBox);
    DBGrid_bg->setGeometry(out.list.left, DBGrid_bg->y(), out.list.width, out.listHeight);
    DBGrid_bg->setColumnWidth(1, out.titleColumnWidth);
    DBMemo_nr->setGeometry(out.editor.left, DBMemo_nr->y(), out.editor.width, out.editorHeight);
}

void TForm_bwl::paintEvent(QPaintEvent* event) {
    FormPaint();
    QWidget::paintEvent(event);
    if (!m_bodiesHurried) {
        // The window is up: the notes' bodies may now have both cores.
        m_bodiesHurried = true;
        QTimer::singleShot(0, this, [this] { ADOTable_bwl.hurryDeferred(); });
    }
}

void TForm_bwl::FormPaint() {
    const QString caption = windowCaption(QDate::currentDate());
    if (windowTitle() != caption) setWindowTitle(caption);
}

void TForm_bwl::scheduleMidnight() {
    // A window left open over midnight may not be painted for hours: ask for a paint then.
    if (!m_midnight) {
        m_midnight = new QTimer(this);
        m_midnight->setSingleShot(true);
        connect(m_midnight, &QTimer::timeout, this, [this] {
            update();
            scheduleMidnight();
        });
    }
    const QDateTime now = QDateTime::currentDateTime();
    const qint64 ms = now.msecsTo(QDateTime(now.date().addDays(1), QTime(0, 0, 1)));
    m_midnight->start(int(std::clamp<qint64>(ms, 1000, 24LL * 3600 * 1000)));
}

// ---------------------------------------------------------------------------------------------
// Group filter and search

bool TForm_bwl::allGroupsShown() const {
    return DBLookupComboBox_fz->currentText() == kAllGroups;
}

qint64 TForm_bwl::currentGroupKey() const {
    return ADOTable_fz.asInteger(QStringLiteral("fz"));
}

void TForm_bwl::DBLookupComboBox_fzClick() {
    if (allGroupsShown()) {
        showNotes(Filter());
        return;
    }
    GroupView = true;
    showNotes(groupFilter(currentGroupKey()));
}

void TForm_bwl::showNotes(const Filter& filter) {
    if (isVisible() && ADOTable_bwl.isOpen() && choosingTakesAWhile() &&
        filter != ADOTable_bwl.filter()) {
        // Choosing among a long list's notes takes a while: they are chosen beside the shown
        // window, after a pending change is stored, which would change them.
        ADOTable_bwl.checkBrowseMode();
        desktop::runLongWork(this, QStringLiteral("正在搜索……"), desktop::kProgressDelay,
                             [&](desktop::WorkProgress&) { ADOTable_bwl.prepareFilter(filter); });
    }
    ADOTable_bwl.setFilter(filter);
}

bool TForm_bwl::choosingTakesAWhile() const {
    // A list in the order of a text (标题) compares pinyin keys, ten times as long as dates.
    const int rows = ADOTable_bwl.rowsKept();
    return rows >= m_setup.longList ||
           (ADOTable_bwl.sortsByText() && rows >= m_setup.longList / 10);
}

void TForm_bwl::DBEdit_ssnrClick() {
    const QString text = DBEdit_ssnr->text();
    if (text.isEmpty()) {
        DBLookupComboBox_fzClick();
        return;
    }
    GroupView = false;
    const SearchView view =
        chooseSearchView(allGroupsShown(), DBComboBox_sszd->currentText(), currentGroupKey(), text);
    if (view.marks) shaixuan();
    if (view.filter.reads(QStringLiteral("内容"))) waitForBodies();
    showNotes(view.filter);
}

void TForm_bwl::waitForBodies() {
    if (!ADOTable_bwl.deferredPending()) return;
    // Bodies still being read after the start: the window keeps painting while they come.
    desktop::runLongWork(this, QStringLiteral("正在读取笔记内容……"), kReadingDelay,
                         [this](desktop::WorkProgress& progress) {
                             ADOTable_bwl.waitForDeferred(
                                 [&](qint64 read, qint64 total) { progress.report(read, total); });
                         });
}

void TForm_bwl::DBEdit_ssnrDblClick() {
    DBEdit_ssnr->selectAll();
}

void TForm_bwl::shaixuan() {
    // A note edit still pending is stored first: the reload below would drop it.
    ADOTable_bwl.checkBrowseMode();
    // The marks are chosen and written beside the window: reading the group's notes from the
    // file, when the list cannot tell them, takes a while.
    const qint64 group = currentGroupKey();
    const QString text = DBEdit_ssnr->text();
    const QString sort = ADOTable_bwl.sort();
    const Filter shown = ADOTable_bwl.filter();
    // On a long list, reading the marked notes again and choosing them takes a while too: the
    // list is closed meanwhile.
    const bool longList = ADOTable_bwl.rowsKept() >= m_setup.longList;
    if (longList) {
        ADOTable_bwl.close();
        ADOTable_bwl.setFilter(markFilter());
    }
    try {
        desktop::runLongWork(this, QStringLiteral("正在搜索……"), desktop::kProgressDelay,
                             [&](desktop::WorkProgress&) {
                                 ADOQuery.executeAll(markStatements(ADOTable_bwl, group, text));
                                 if (longList) ADOTable_bwl.readAhead();
                             });
    } catch (...) {
        if (longList) {
            ADOTable_bwl.setFilter(shown);
            ADOTable_bwl.open(sort);
        }
        throw;
    }
    ADOTable_bwl.close();
    ADOTable_bwl.setFilter(markFilter());
    ADOTable_bwl.open(sort);
}

void TForm_bwl::ADOTable_bwlAfterPost() {
    if (ADOTable_bwl.filter() != markFilter()) return;
    const int n = ADOTable_bwl.recordNumber();
    shaixuan();
    shuaxin();
    ADOTable_bwl.moveBy(n - 1);
}

// ---------------------------------------------------------------------------------------------
// Sort

void TForm_bwl::DBGrid_bgTitleClick(int /*column*/) {
    // The column where the button went down, not the one under the pointer at release.
    const QString field = DBGrid_bg->tableModel()->column(DBGrid_bg->currentColumn()).field;
    const QString sort = ADOTable_bwl.sort();
    const QString next = field + (sort == field + QStringLiteral(" ASC") ? QStringLiteral(" DESC")
                                                                         : QStringLiteral(" ASC"));
    // Sorting a long list takes a while, the first sort by title (which makes its keys) most.
    ADOTable_bwl.checkBrowseMode();  // a pending change is stored before the rows are sorted
    desktop::runLongWork(this, QStringLiteral("正在排序……"), desktop::kProgressDelay,
                         [&](desktop::WorkProgress&) { ADOTable_bwl.prepareSort(next); });
    ADOTable_bwl.setSort(next);
    shuaxin();
}

void TForm_bwl::shuaxin() {
    const ColumnCaptions captions = columnCaptions(ADOTable_bwl.sort());
    DBGrid_bg->setColumnTitle(0, captions.date);
    DBGrid_bg->setColumnTitle(1, captions.title);
}

// ---------------------------------------------------------------------------------------------
// Editing commands

void TForm_bwl::addNote(int daysAhead) {
    if (allGroupsShown() || !GroupView) return;
    ADOTable_bwl.insert();
    ADOTable_bwl.setValue(QStringLiteral("日期"),
                          QDate::currentDate().addDays(daysAhead).startOfDay());
    ADOTable_bwl.setValue(QStringLiteral("分组"), currentGroupKey());
    ADOTable_bwl.setValue(QStringLiteral("标题"), QStringLiteral("标题"));
    ADOTable_bwl.post();
    DBGrid_bg->setFocus();
    DBGrid_bg->setCurrentColumn(1);
    ADOTable_bwl.edit();
}

void TForm_bwl::Button_zjClick() {
    addNote(0);
}

void TForm_bwl::Label_dayClick() {
    addNote(SpinEdit_day->textValue());
}

void TForm_bwl::Label_dayMouseMove() {
    Label_day->setToolTip(QStringLiteral("增加") + QString::number(SpinEdit_day->textValue()) +
                          QStringLiteral("天后的记录"));
}

void TForm_bwl::Button_shchClick() {
    if (ADOTable_bwl.state() == Table::State::Insert || ADOTable_bwl.recordCount() > 0)
        ADOTable_bwl.remove();
}

void TForm_bwl::Button_bcClick() {
    if (ADOTable_bwl.isEditing()) ADOTable_bwl.post();
}

void TForm_bwl::menu_bcClick() {
    Button_bcClick();
}

void TForm_bwl::menu_qxClick() {
    DBMemo_nr->selectAll();
}

void TForm_bwl::DBMemo_nrDblClick() {
    DBMemo_nr->selectAll();
}

void TForm_bwl::DBLookupComboBox_zhdfzClick() {
    ADOTable_bwl.post();
}

void TForm_bwl::DBGrid_bgExit() {
    if (DBGrid_bg->hasFocus()) return;
    if (ADOTable_bwl.isEditing()) ADOTable_bwl.post();
}

// ---------------------------------------------------------------------------------------------
// Display options

void TForm_bwl::applyEditorFont() {
    DBMemo_nr->setFont(toQFont(FontDialog_zt));
    QPalette palette = DBMemo_nr->palette();
    palette.setColor(QPalette::Text, toQColor(FontDialog_zt.color));
    DBMemo_nr->setPalette(palette);
}

void TForm_bwl::applyWordWrap() {
    const bool wrap = CheckBox_hh->isChecked();
    DBMemo_nr->setLineWrapMode(wrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
    DBMemo_nr->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    DBMemo_nr->setHorizontalScrollBarPolicy(wrap ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAlwaysOn);
}

void TForm_bwl::Button_ztClick() {
    const auto chosen =
        desktop::chooseFont({toQFont(FontDialog_zt), toQColor(FontDialog_zt.color)}, this);
    if (!chosen) return;
    FontDialog_zt = fromQFont(chosen->font, chosen->color, FontDialog_zt, logicalDpiY());
    applyEditorFont();
    SettingsRow::saveFont(ADOTable_chshh, encodeFont(FontDialog_zt, logicalDpiY()));
}

void TForm_bwl::storeOption(const QString& field, bool value) {
    ADOTable_chshh.edit();
    ADOTable_chshh.setValue(field, value);
    ADOTable_chshh.post();
}

void TForm_bwl::CheckBox_hhClick() {
    applyWordWrap();
    storeOption(SettingsRow::kWordWrap, CheckBox_hh->isChecked());
}

void TForm_bwl::CheckBox_qmClick() {
    desktop::setStayOnTop(this, CheckBox_qm->isChecked());
    storeOption(SettingsRow::kOnTop, CheckBox_qm->isChecked());
}

// ---------------------------------------------------------------------------------------------
// Compaction

void TForm_bwl::Button_ysClick() {
    ADOTable_bwl.checkBrowseMode();
    baocun();
    // Freeing the notes of a large notebook takes a while: it runs beside the copy.
    std::unique_ptr<RowSnapshot> notes = ADOTable_bwl.releaseRows();
    ADOConnection_bwl.close();
    m_connected = false;
    try {
        const QString path = dataFilePath();
        const QString temporary = ::compactionFilePath(m_setup.executablePath);
        const QByteArray key = m_setup.databaseKey;
        // The window keeps painting meanwhile, and shows how far the copy has come.
        desktop::runLongWork(
            this, QStringLiteral("正在压缩数据文件……"), desktop::kProgressDelay,
            [&](desktop::WorkProgress& progress) {
                const std::jthread freeing = platform::destroyBeside(std::move(notes));
                compactDataFile(
                    path, temporary, key,
                    [&](qint64 done, qint64 total) { progress.report(done, total); },
                    [&] { reopenAfterCompaction(); });
            });
    } catch (...) {
        // The original file is still in place: go back to it, then report the failure.
        FormCreate();
        throw;
    }
    FormCreate();
}

void TForm_bwl::reopenAfterCompaction() {
    // A head start for the opening routine, off the window's thread: the connection and the
    // notes. When it fails, the opening routine tries again and reports what fails.
    try {
        openDataFile(ADOConnection_bwl, dataFilePath(), m_setup.databaseKey, m_setup.firstRunRows);
        ADOTable_bwl.readAhead();
    } catch (const std::exception&) {
    }
}

// ---------------------------------------------------------------------------------------------
// Dialogs

void TForm_bwl::Button_fzClick() {
    TForm_fz Form_fz(ADOTable_fz, ADOTable_zhdfz, this);
    Form_fz.exec();
}

void TForm_bwl::Button_yhClick() {
    TForm_xgyhm Form_xgyhm(ADOTable_yhb, this);
    Form_xgyhm.exec();
}

void TForm_bwl::Button_mmClick() {
    TForm_xgmm Form_xgmm(ADOTable_yhb, this);
    Form_xgmm.exec();
}

void TForm_bwl::Button_gyClick() {
    TForm_gy Form_gy(this);
    Form_gy.exec();
}
