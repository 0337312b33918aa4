/*
 * Shows the about dialog, drives it with simulated mouse and key events, and checks its texts,
 * what each click does, the hover look, the icon and its opening from the main window. Each test
 * gets a new TestDesktop from init(), whose list of URLs tells what the dialog asked the desktop
 * to open. Most tests then call showDialog() and find a label through line(), using the names that
 * the data rows carry. cleanup() takes both objects down and fails the test if the desktop noted
 * errors.
 */
#include <memory>

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QtTest>

#include "DataFixture.h"
#include "Deployment.h"
#include "TestDesktop.h"
#include "about/AboutBox.h"
#include "memo/MainWindow.h"

namespace {

// The text colours expected of a link line: blue under the mouse, black otherwise.
const QColor kBlue(0, 0, 255);
const QColor kBlack(0, 0, 0);
// A place on the dialog's own background, under none of its controls.
const QPoint kBackground(160, 55);

// Expected texts and URLs are built from the deployment constants, so they follow a change of
// these values.
QString host() {
    return QString::fromUtf8(deployment::kHomePageHost);
}
QString email() {
    return QString::fromUtf8(deployment::kEmailAddress);
}

}  // namespace

// The about box: its lines, which clicks close it, the addresses handed to the desktop and
// the hover look of its two link lines.
class tst_AboutBox : public QObject {
    Q_OBJECT

    std::unique_ptr<TestDesktop> m_desktop;
    // Made by showDialog() and dropped by cleanup(); stays null in the test that opens the box
    // through the main window.
    std::unique_ptr<TForm_gy> m_dialog;

    // False when the window does not appear in time, so callers wrap it in QVERIFY and send no
    // events to a window that is not there.
    bool showDialog() {
        m_dialog = std::make_unique<TForm_gy>();
        m_dialog->show();
        return QTest::qWaitForWindowExposed(m_dialog.get());
    }
    // Null for an unknown name. "background" is no label, so clicks() handles that row itself.
    QLabel* line(const QString& name) const {
        if (name == "product line") return m_dialog->Label_tools;
        if (name == "home page") return m_dialog->Label_zhy;
        if (name == "e-mail") return m_dialog->Label_email;
        if (name == "phone line") return m_dialog->Label_tel;
        if (name == "icon") return m_dialog->Image;
        return nullptr;
    }

private slots:
    void init() { m_desktop = std::make_unique<TestDesktop>(); }
    void cleanup() {
        // Copied first because the desktop is gone by the time of the comparison. The comparison
        // comes last because a failing QCOMPARE returns at once and would skip the teardown,
        // leaving this test's dialog or icon to the next one.
        const QStringList errors = m_desktop->errors;
        m_dialog.reset();
        m_desktop.reset();
        // The window icon belongs to the whole application, so one set by a test would otherwise
        // last into later tests.
        QApplication::setWindowIcon(QIcon());
        QCOMPARE(errors, QStringList());
    }

    void showsTheProductAndTheMakersLines() {
        QVERIFY(showDialog());
        QCOMPARE(m_dialog->windowTitle(), QStringLiteral("关于"));
        QCOMPARE(m_dialog->Label_tools->text(), QStringLiteral("Tarvik备忘录 2.0"));
        QCOMPARE(m_dialog->Label_zhy->text(), QStringLiteral("主页：") + host());
        QCOMPARE(m_dialog->Label_email->text(), QStringLiteral("电邮：") + email());
        QCOMPARE(m_dialog->Label_tel->text(), QStringLiteral("手机：") +
                                                  QString::fromUtf8(deployment::kPhoneNumber) +
                                                  QStringLiteral(" 微信同 支持定制"));
        QCOMPARE(m_dialog->Label_zhy->toolTip(), QStringLiteral("访问主页"));
        QCOMPARE(m_dialog->Label_email->toolTip(), QStringLiteral("给作者发邮件"));
    }

    // The two link rows expect one URL and an open dialog; the other rows expect the dialog to
    // close and no URL. The mail subject is compared in its percent-encoded form.
    void clicks_data() {
        QTest::addColumn<QString>("where");
        QTest::addColumn<bool>("closes");
        QTest::addColumn<QStringList>("urls");
        QTest::newRow("product line") << "product line" << true << QStringList();
        QTest::newRow("phone line") << "phone line" << true << QStringList();
        QTest::newRow("icon") << "icon" << true << QStringList();
        QTest::newRow("background") << "background" << true << QStringList();
        QTest::newRow("home page")
            << "home page" << false << QStringList{QStringLiteral("http://") + host()};
        QTest::newRow("e-mail") << "e-mail" << false
                                << QStringList{QStringLiteral("mailto:") + email() +
                                               QStringLiteral("?subject=%E7%BD%91%E5%8F%8B%E6%9D%A5"
                                                              "%E4%BF%A1")};
    }
    void clicks() {
        QFETCH(QString, where);
        QFETCH(bool, closes);
        QFETCH(QStringList, urls);
        QVERIFY(showDialog());

        if (where == "background")
            QTest::mouseClick(m_dialog.get(), Qt::LeftButton, {}, kBackground);
        else
            QTest::mouseClick(line(where), Qt::LeftButton);

        // No waiting is needed: mouseClick() returns after the dialog has handled the events.
        QCOMPARE(m_dialog->isVisible(), !closes);
        QCOMPARE(m_desktop->urls, urls);
    }

    void aPressThatEndsElsewhereIsNoClick() {
        QVERIFY(showDialog());
        QTest::mousePress(m_dialog->Label_email, Qt::LeftButton);
        // The point is relative to the label, so (-5, -5) lies just outside its top left corner,
        // while the release still goes to the label that was pressed. One link and one closing
        // line are tried, so both a stray URL and a stray close would show.
        QTest::mouseRelease(m_dialog->Label_email, Qt::LeftButton, {}, QPoint(-5, -5));
        QTest::mousePress(m_dialog->Label_tools, Qt::LeftButton);
        QTest::mouseRelease(m_dialog->Label_tools, Qt::LeftButton, {}, QPoint(-5, -5));

        QVERIFY(m_dialog->isVisible());
        QCOMPARE(m_desktop->urls, QStringList());
    }

    // A QDialog closes on Escape by default; this box has to stay open.
    void escapeClosesNothing() {
        QVERIFY(showDialog());
        QTest::keyClick(m_dialog.get(), Qt::Key_Escape);
        QVERIFY(m_dialog->isVisible());
    }

    void hover_data() {
        QTest::addColumn<QString>("hovered");
        QTest::addColumn<QString>("other");
        QTest::newRow("home page") << "home page"
                                   << "e-mail";
        QTest::newRow("e-mail") << "e-mail"
                                << "home page";
    }
    void hover() {
        QFETCH(QString, hovered);
        QFETCH(QString, other);
        QVERIFY(showDialog());
        QLabel* link = line(hovered);
        // Made bold beforehand to show that hovering changes the underline alone: code that put
        // back a stock font on leaving would lose the bold, and the check further down would fail.
        QFont bold = link->font();
        bold.setBold(true);
        link->setFont(bold);

        QTest::mouseMove(link);
        QCOMPARE(link->palette().color(QPalette::WindowText), kBlue);
        QVERIFY(link->font().underline());
        // The other link must stay black and without underline, which shows that the hover look is
        // kept per label.
        QCOMPARE(line(other)->palette().color(QPalette::WindowText), kBlack);
        QVERIFY(!line(other)->font().underline());

        // Moving to the bare background makes the mouse leave the link, which must undo both the
        // colour and the underline.
        QTest::mouseMove(m_dialog.get(), kBackground);
        QCOMPARE(link->palette().color(QPalette::WindowText), kBlack);
        QVERIFY(!link->font().underline());
        QVERIFY(link->font().bold());  // the other styles stay
        // A line that is no link keeps the text colour of the dialog's own palette.
        QCOMPARE(m_dialog->Label_tools->palette().color(QPalette::WindowText),
                 m_dialog->palette().color(QPalette::WindowText));
    }

    void iconIsTheApplicationsWindowIcon_data() {
        QTest::addColumn<bool>("withIcon");
        QTest::newRow("application icon") << true;
        QTest::newRow("no icon") << false;
    }
    void iconIsTheApplicationsWindowIcon() {
        QFETCH(bool, withIcon);
        if (withIcon) {
            // Larger than the label on purpose: the 48 by 48 picture must be shown at 32 by 32. It
            // is set before showDialog(), so that the dialog finds it when it is made.
            QPixmap picture(48, 48);
            picture.fill(Qt::red);
            QApplication::setWindowIcon(QIcon(picture));
        }
        QVERIFY(showDialog());
        const QPixmap shown = m_dialog->Image->pixmap();
        QCOMPARE(shown.isNull(), !withIcon);
        if (withIcon) QCOMPARE(shown.size(), QSize(32, 32));
        // Holds in both rows: without an icon the label is empty but keeps its place and size, and
        // a click on it still closes the dialog.
        QCOMPARE(m_dialog->Image->geometry(), QRect(188, 15, 32, 32));

        QTest::mouseClick(m_dialog->Image, Qt::LeftButton);
        QVERIFY(!m_dialog->isVisible());
    }

    void mainWindowOpensItModally() {
        DataFixture file;
        auto window = file.openWindow();
        QVERIFY(window->isConnected());
        window->show();
        QPointer<TForm_gy> shown;
        bool seen = false;
        bool closedByClick = false;
        // The click on the button below returns only once the modal dialog has closed, so the
        // steps inside the dialog are queued beforehand. The timer fires in the dialog's own event
        // loop.
        QTimer::singleShot(0, this, [&] {
            shown = qobject_cast<TForm_gy*>(QApplication::activeModalWidget());
            seen = !shown.isNull();
            if (shown) {
                QTest::mouseClick(shown->Label_zhy, Qt::LeftButton);  // stays open
                QTest::mouseClick(shown->Label_tools, Qt::LeftButton);
                closedByClick = !shown->isVisible();
            }
            // Should the click on the product line fail to close the dialog, this ends its loop,
            // and the test fails at the checks below instead of blocking.
            if (QWidget* left = QApplication::activeModalWidget()) left->close();  // never hang
        });

        QTest::mouseClick(window->Button_gy, Qt::LeftButton);

        QVERIFY(seen);
        QVERIFY(closedByClick);
        // The QPointer turns null when its object is deleted, so this tells a destroyed dialog
        // from one that is merely hidden.
        QVERIFY(shown.isNull());  // destroyed once closed
        // Exactly one URL, from the click on the home page line; the click that closed the dialog
        // added none.
        QCOMPARE(m_desktop->urls, QStringList{QStringLiteral("http://") + host()});
    }
};

QTEST_MAIN(tst_AboutBox)
#include "tst_AboutBox.moc"
