#include <functional>
#include <memory>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QHeaderView>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QtTest>

#include "DataFixture.h"
#include "TestDesktop.h"
#include "UserActions.h"
#include "bound/BoundGrid.h"
#include "bound/BoundLineEdit.h"
#include "bound/BoundMemo.h"
#include "credentials/ChangePasswordDialog.h"
#include "credentials/ChangeUserNameDialog.h"
#include "credentials/LoginDialog.h"
#include "credentials/PasswordDigest.h"
#include "groups/GroupManager.h"
#include "memo/MainWindow.h"
#include "memo/SpinEdit.h"

namespace {

// Stands in for the desktop's input method, which the offscreen platform lacks: sends to the
// object with the focus what ibus and fcitx5 send through Qt, a composition being typed
// (preedit) and its result (commit); and, as both do, commits a composition still open when
// the focus is about to move elsewhere (ibus the characters it shows, fcitx5 the letters).
class InputMethodStandIn : public QObject {
public:
    InputMethodStandIn() { qApp->installEventFilter(this); }
    ~InputMethodStandIn() override { qApp->removeEventFilter(this); }

    void compose(const QString& preedit) {
        m_preedit = preedit;
        QInputMethodEvent event(preedit,
                                {{QInputMethodEvent::Cursor, int(preedit.size()), 1, QVariant()}});
        send(event);
    }
    void commit(QString text) {  // by value: it may be the composition, cleared first
        m_preedit.clear();
        QInputMethodEvent event;
        event.setCommitString(text);
        send(event);
    }

    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::FocusAboutToChange && !m_preedit.isEmpty()) commit(m_preedit);
        // The program ended the composition itself (it committed it): so does the input method.
        if (event->type() == QEvent::InputMethod && !m_sending &&
            static_cast<QInputMethodEvent*>(event)->preeditString().isEmpty())
            m_preedit.clear();
        return false;
    }

private:
    void send(QInputMethodEvent& event) {
        m_sending = true;
        if (QObject* target = QGuiApplication::focusObject())
            QCoreApplication::sendEvent(target, &event);
        m_sending = false;
    }

    QString m_preedit;
    bool m_sending = false;
};

// The controls a user types text into, each with its way of saving and its stored field.
enum class Control { NewNoteTitle, NoteTitle, NoteBody, SearchText, GroupName, NewUserName };

const QString kOldTitle = QStringLiteral("旧标题");
const QString kOldBody = QStringLiteral("旧内容");

}  // namespace

Q_DECLARE_METATYPE(Control)

// Chinese typed through an input method into every text box that stores what it holds: the
// composition's result is stored; a composition still being typed is never stored half-done,
// and is neither cut off nor lost by Ctrl+S, by a click elsewhere or by a button that saves.
class tst_Composition : public QObject {
    Q_OBJECT

    std::unique_ptr<TestDesktop> m_desktop;
    std::unique_ptr<DataFixture> m_file;
    std::unique_ptr<TForm_bwl> m_window;
    std::unique_ptr<QDialog> m_dialog;
    qint64 m_note = 0;

    TForm_bwl& w() { return *m_window; }

    // The control's window on screen and active, the focus where the user starts typing.
    struct Scene {
        QWidget* window = nullptr;
        QWidget* start = nullptr;
        QWidget* elsewhere = nullptr;  // takes the focus on a click and saves nothing
        std::function<void()> save;    // Ctrl+S, or the dialog's button that stores
        std::function<QVariant()> stored;
        QVariant before;  // stored before the user typed
    };

    bool showActive(QWidget* window) {
        window->show();
        if (!QTest::qWaitForWindowExposed(window)) return false;
        window->activateWindow();
        return QTest::qWaitForWindowActive(window);
    }

    void ctrlS() { QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::ControlModifier); }

    Scene scene(Control control) {
        Scene s;
        s.window = m_window.get();
        s.save = [this] { ctrlS(); };
        s.elsewhere = w().SpinEdit_day;
        const qint64 note = m_note;
        switch (control) {
            case Control::NewNoteTitle:
                QTest::mouseClick(w().Button_zj, Qt::LeftButton);  // 增加: focus on its title
                s.start = w().DBGrid_bg;
                s.stored = [this] {
                    return m_file->scalar(
                        QStringLiteral("SELECT 标题 FROM 备忘录 ORDER BY rowid DESC LIMIT 1"));
                };
                break;
            case Control::NoteTitle:
                w().DBGrid_bg->setFocus();
                w().DBGrid_bg->setCurrentColumn(1);
                s.start = w().DBGrid_bg;
                s.stored = [this, note] {
                    return m_file->scalar(QStringLiteral("SELECT 标题 FROM 备忘录 WHERE rowid=?"),
                                          {note});
                };
                break;
            case Control::NoteBody:
                w().DBMemo_nr->setFocus();
                w().DBMemo_nr->selectAll();  // the composition replaces it, as in a title cell
                s.start = w().DBMemo_nr;
                s.stored = [this, note] {
                    return m_file->scalar(QStringLiteral("SELECT 内容 FROM 备忘录 WHERE rowid=?"),
                                          {note});
                };
                break;
            case Control::SearchText:
                w().DBEdit_ssnr->setFocus();
                s.start = w().DBEdit_ssnr;
                s.save = [this] { w().close(); };  // the search is stored with the window
                s.stored = [this] {
                    return m_file->scalar(QStringLiteral("SELECT 搜索内容 FROM 初始化"));
                };
                break;
            case Control::GroupName: {
                auto* groups = new TForm_fz(w().ADOTable_fz, w().ADOTable_zhdfz, m_window.get());
                m_dialog.reset(groups);
                s.window = groups;
                groups->DBGrid_fz->setCurrentIndex(groups->DBGrid_fz->model()->index(1, 0));
                s.start = groups->DBGrid_fz;
                s.elsewhere = groups->Button_bc;  // 保存: the only other place to click
                s.save = [groups] { QTest::mouseClick(groups->Button_bc, Qt::LeftButton); };
                s.stored = [this] {
                    return m_file->scalar(QStringLiteral("SELECT 分组 FROM 分组 WHERE fz=1"));
                };
                break;
            }
            case Control::NewUserName: {
                auto* rename = new TForm_xgyhm(w().ADOTable_yhb, m_window.get());
                m_dialog.reset(rename);
                s.window = rename;
                s.start = rename->Edit_xyhm;
                s.elsewhere = rename->Edit_jmm;
                s.save = [rename] { QTest::mouseClick(rename->Button_dl, Qt::LeftButton); };
                s.stored = [this] {
                    return m_file->scalar(QStringLiteral("SELECT 用户 FROM 用户表"));
                };
                break;
            }
        }
        if (s.window != m_window.get() && !showActive(s.window)) return {};
        s.start->setFocus();
        s.before = s.stored();
        return s;
    }

    static void addControls() {
        QTest::addColumn<Control>("control");
        QTest::newRow("new note's title") << Control::NewNoteTitle;
        QTest::newRow("note title") << Control::NoteTitle;
        QTest::newRow("note body") << Control::NoteBody;
        QTest::newRow("search text") << Control::SearchText;
        QTest::newRow("group name") << Control::GroupName;
        QTest::newRow("new user name") << Control::NewUserName;
    }

private slots:
    void init() {
        m_desktop = std::make_unique<TestDesktop>();
        m_file = std::make_unique<DataFixture>();
        m_note = m_file->addNote(kOldTitle, kOldBody, 1);
        m_window = m_file->openWindow();
        QVERIFY(w().isConnected());
        QVERIFY(showActive(m_window.get()));
    }
    void cleanup() {
        m_dialog.reset();
        m_window.reset();
        m_file.reset();
        m_desktop.reset();
    }

    // The composition's result goes where the composition was, and the save stores it.
    void committedTextIsStored_data() { addControls(); }
    void committedTextIsStored() {
        QFETCH(Control, control);
        InputMethodStandIn im;
        const Scene s = scene(control);
        QVERIFY(s.start);
        im.compose(QStringLiteral("ni hao"));
        im.commit(QStringLiteral("你好"));
        s.save();
        QCOMPARE(s.stored(), QVariant(QStringLiteral("你好")));
        QVERIFY2(m_desktop->errors.isEmpty(), qPrintable(m_desktop->errors.join('\n')));
    }

    // A click that moves the focus (to another box, or to the dialog's button that stores)
    // first has the input method commit what it composed, which is then stored.
    void compositionIsCommittedWhenTheFocusMoves_data() {
        QTest::addColumn<Control>("control");
        QTest::addColumn<bool>("onSave");  // the click is on the button that stores
        QTest::newRow("new note's title, click elsewhere") << Control::NewNoteTitle << false;
        QTest::newRow("note title, click elsewhere") << Control::NoteTitle << false;
        QTest::newRow("note body, click elsewhere") << Control::NoteBody << false;
        QTest::newRow("search text, click elsewhere") << Control::SearchText << false;
        QTest::newRow("group name, click 保存") << Control::GroupName << true;
        QTest::newRow("new user name, click elsewhere") << Control::NewUserName << false;
        QTest::newRow("new user name, click 确定") << Control::NewUserName << true;
    }
    void compositionIsCommittedWhenTheFocusMoves() {
        QFETCH(Control, control);
        QFETCH(bool, onSave);
        InputMethodStandIn im;
        const Scene s = scene(control);
        QVERIFY(s.start);
        im.compose(QStringLiteral("你好"));
        if (onSave) {
            s.save();
        } else {
            QTest::mouseClick(s.elsewhere, Qt::LeftButton);
            QVERIFY(s.start->window()->isAncestorOf(QApplication::focusWidget()));
            QVERIFY(!s.start->isAncestorOf(QApplication::focusWidget()));
            s.save();
        }
        QCOMPARE(s.stored(), QVariant(QStringLiteral("你好")));
        QVERIFY2(m_desktop->errors.isEmpty(), qPrintable(m_desktop->errors.join('\n')));
    }

    // A click that changes the note under a composition without moving the focus (another
    // row of the list, a column title, the 天数 label) first commits the composition into the
    // note it was typed into; none of it reaches another note.
    void compositionStaysWithItsNoteWhenAClickChangesTheNote_data() {
        QTest::addColumn<Control>("control");
        QTest::addColumn<QString>("click");
        QTest::newRow("new note's title, another row") << Control::NewNoteTitle << "row";
        QTest::newRow("new note's title, another row's indicator")
            << Control::NewNoteTitle << "row indicator";
        QTest::newRow("note title, the 日期 title") << Control::NoteTitle << "column title";
        QTest::newRow("note body, 天数") << Control::NoteBody << "天数";
        QTest::newRow("note title, 天数") << Control::NoteTitle << "天数";
    }
    void compositionStaysWithItsNoteWhenAClickChangesTheNote() {
        QFETCH(Control, control);
        QFETCH(QString, click);
        InputMethodStandIn im;
        const Scene s = scene(control);
        QVERIFY(s.start);
        im.compose(QStringLiteral("你好"));
        BoundGrid* grid = w().DBGrid_bg;
        if (click.startsWith("row")) {
            const int row = viewColumn(w().ADOTable_bwl, QStringLiteral("标题")).indexOf(kOldTitle);
            QVERIFY(row >= 0);
            const QRect cell = grid->visualRect(grid->model()->index(row, 1));
            if (click == "row")
                QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
            else
                QTest::mouseClick(grid->verticalHeader()->viewport(), Qt::LeftButton, {},
                                  QPoint(grid->verticalHeader()->width() / 2, cell.center().y()));
        } else if (click == "column title") {
            clickTitle(grid, 0);
        } else {
            QTest::mouseClick(w().Label_day, Qt::LeftButton);
        }
        ctrlS();
        QCOMPARE(s.stored(), QVariant(QStringLiteral("你好")));
        QCOMPARE(m_file->scalar(QStringLiteral("SELECT count(*) FROM 备忘录 WHERE instr(标题, "
                                               "'你好') OR instr(ifnull(内容, ''), '你好')")),
                 QVariant(1));
        QVERIFY2(m_desktop->errors.isEmpty(), qPrintable(m_desktop->errors.join('\n')));
    }

    // Ctrl+S while a composition is being typed stores the rest of the note but none of the
    // composition, and leaves it where it is: its result, committed afterwards, lands in the
    // same place and the next Ctrl+S stores it.
    void ctrlSLeavesACompositionAlone_data() {
        QTest::addColumn<Control>("control");
        QTest::newRow("new note's title") << Control::NewNoteTitle;
        QTest::newRow("note title") << Control::NoteTitle;
        QTest::newRow("note body") << Control::NoteBody;
    }
    void ctrlSLeavesACompositionAlone() {
        QFETCH(Control, control);
        InputMethodStandIn im;
        const Scene s = scene(control);
        QVERIFY(s.start);
        im.compose(QStringLiteral("ni hao"));
        const QPointer<QObject> composing = QGuiApplication::focusObject();
        s.save();
        QCOMPARE(s.stored(), s.before);
        QCOMPARE(QGuiApplication::focusObject(), composing.data());
        QVERIFY(composing);

        im.commit(QStringLiteral("你好"));
        s.save();
        QCOMPARE(s.stored(), QVariant(QStringLiteral("你好")));
        QVERIFY2(m_desktop->errors.isEmpty(), qPrintable(m_desktop->errors.join('\n')));
    }

    // Without an input method to commit it (the offscreen platform has none), a box drops a
    // composition by itself when clicked beside it; the keys typed then make the text, and
    // the text on the screen is what is stored.
    void aCompositionDroppedByTheBoxLeavesNoTrace_data() {
        QTest::addColumn<Control>("control");
        QTest::newRow("note body") << Control::NoteBody;
        QTest::newRow("search text") << Control::SearchText;
    }
    void aCompositionDroppedByTheBoxLeavesNoTrace() {
        QFETCH(Control, control);
        InputMethodStandIn im;
        const Scene s = scene(control);
        QVERIFY(s.start);
        im.compose(QStringLiteral("ni hao"));
        auto* area = qobject_cast<QAbstractScrollArea*>(s.start);
        QWidget* clicked = area ? area->viewport() : s.start;
        QTest::mouseClick(clicked, Qt::LeftButton, {},
                          clicked->rect().bottomRight() - QPoint(3, 3));
        QCOMPARE(QApplication::focusWidget(), s.start);
        typeText(s.start, QStringLiteral("ab"));
        s.save();
        QCOMPARE(s.stored(), QVariant(QStringLiteral("ab")));
    }

    // A search typed through the input method, then Enter, finds the note: the combined
    // search within the group marks it in the file at once.
    void searchTypedThroughAnInputMethodFindsTheNote() {
        m_window.reset();
        const qint64 found = m_file->addNote(QStringLiteral("你好世界"), QString(), 1);
        m_window = m_file->openWindow();
        QVERIFY(showActive(m_window.get()));
        InputMethodStandIn im;
        w().DBEdit_ssnr->setFocus();
        im.compose(QStringLiteral("ni hao"));
        im.commit(QStringLiteral("你好"));
        QTest::keyClick(w().DBEdit_ssnr, Qt::Key_Return);
        QCOMPARE(viewColumn(w().ADOTable_bwl, QStringLiteral("标题")), QStringList{"你好世界"});
        QCOMPARE(m_file->column(QStringLiteral("SELECT rowid FROM 备忘录 WHERE 筛选")),
                 QVariantList{found});
    }

    // Every box for text takes the input method; a password box asks it to stay off (hidden,
    // sensitive text, no prediction), which ibus and fcitx5 honour: its keys arrive as typed.
    void passwordBoxesAskTheInputMethodToStayOff_data() {
        QTest::addColumn<QString>("box");
        QTest::addColumn<bool>("password");
        for (const char* box :
             {"note title", "note body", "search text", "group name", "new user name"})
            QTest::newRow(box) << box << false;
        for (const char* box : {"login password", "user name dialog password", "old password",
                                "new password", "repeated new password"})
            QTest::newRow(box) << box << true;
    }
    void passwordBoxesAskTheInputMethodToStayOff() {
        QFETCH(QString, box);
        QFETCH(bool, password);
        QWidget* widget = nullptr;
        if (box == "note title") {
            w().DBGrid_bg->setFocus();
            w().DBGrid_bg->setCurrentColumn(1);
            w().DBGrid_bg->edit(w().DBGrid_bg->currentIndex());
            widget = QApplication::focusWidget();
            QVERIFY(qobject_cast<QLineEdit*>(widget));
        } else if (box == "note body") {
            widget = w().DBMemo_nr;
        } else if (box == "search text") {
            widget = w().DBEdit_ssnr;
        } else if (box == "group name") {
            auto* groups = new TForm_fz(w().ADOTable_fz, w().ADOTable_zhdfz, m_window.get());
            m_dialog.reset(groups);
            widget = groups->DBGrid_fz;  // typing into it opens the cell editor
        } else if (box == "new user name" || box == "user name dialog password") {
            auto* rename = new TForm_xgyhm(w().ADOTable_yhb, m_window.get());
            m_dialog.reset(rename);
            widget = box == "new user name" ? rename->Edit_xyhm : rename->Edit_jmm;
        } else if (box == "login password") {
            m_file->execute(QStringLiteral("UPDATE 用户表 SET 密码=?"), {PasswordDigest("x")});
            m_window.reset();
            m_window = m_file->openWindow();
            auto* login = new TForm_dl(w().ADOTable_yhb, m_window.get());
            login->setAttribute(Qt::WA_DeleteOnClose, false);
            m_dialog.reset(login);
            widget = login->Edit_mm;
        } else {
            auto* change = new TForm_xgmm(w().ADOTable_yhb, m_window.get());
            m_dialog.reset(change);
            widget = box == "old password"   ? change->Edit_jmm
                     : box == "new password" ? change->Edit_xmm
                                             : change->Edit_qrxmm;
        }
        QInputMethodQueryEvent query(Qt::ImEnabled | Qt::ImHints);
        QCoreApplication::sendEvent(widget, &query);
        QVERIFY(query.value(Qt::ImEnabled).toBool());
        const auto hints = Qt::InputMethodHints(query.value(Qt::ImHints).toInt());
        const Qt::InputMethodHints off =
            Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText;
        QCOMPARE(hints & off, password ? off : Qt::InputMethodHints());
    }

    // Ctrl+S leaves a cell editor open; keys typed into it afterwards put the row back into
    // edit state without the editor being filled again, so the first key stays and the next
    // Ctrl+S stores them all.
    void keysAfterCtrlSInACellEditorAreStored() {
        const Scene s = scene(Control::NoteTitle);
        QVERIFY(s.start);
        typeText(s.start, QStringLiteral("ab"));
        ctrlS();
        QCOMPARE(s.stored(), QVariant(QStringLiteral("ab")));
        typeText(s.start, QStringLiteral("cd"));
        ctrlS();
        QCOMPARE(s.stored(), QVariant(QStringLiteral("abcd")));
    }
};

QTEST_MAIN(tst_Composition)
#include "tst_Composition.moc"
