#include <QtTest>

#include <atomic>
#include <stdexcept>
#include <thread>

#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "DuringLongWork.h"
#include "TestDesktop.h"
#include "desktop/Desktop.h"
#include "desktop/LongWork.h"
#include "desktop/ProgressDisplay.h"
#include "platform/Background.h"

using namespace std::chrono_literals;

namespace {

// Holds the work back until the test has done what it does meanwhile on the window thread.
class Gate {
public:
    void open() { m_open = true; }
    // On the working thread: false when nobody opened it within a minute.
    bool wait() {
        for (int i = 0; i < 60000 && !m_open; ++i) std::this_thread::sleep_for(1ms);
        return m_open;
    }

private:
    std::atomic<bool> m_open{false};
};

// A window with a button and an edit, which counts how often it is painted.
class Window : public QWidget {
public:
    Window() {
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(button = new QPushButton(QStringLiteral("删除"), this));
        layout->addWidget(edit = new QLineEdit(this));
        connect(button, &QPushButton::clicked, this, [this] { ++clicks; });
    }
    QPushButton* button;
    QLineEdit* edit;
    int clicks = 0;
    std::atomic<int> paints{0};

protected:
    void paintEvent(QPaintEvent* event) override {
        ++paints;
        QWidget::paintEvent(event);
    }
};

desktop::ProgressDisplay* visibleDisplay(QWidget* owner) {
    auto* display = owner->findChild<desktop::ProgressDisplay*>();
    return display && display->isVisible() ? display : nullptr;
}

}  // namespace

// Long work runs on a thread of its own while the windows keep painting; input given meanwhile
// is carried out after it, in order; a progress display shows when it takes long.
class tst_LongWork : public QObject {
    Q_OBJECT

    std::unique_ptr<Window> m_window;

private slots:
    void init() {
        m_window = std::make_unique<Window>();
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        m_window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    }
    void cleanup() { m_window.reset(); }

    void theWorkRunsOnAnotherThreadForTheCaller() {
        const std::thread::id caller = std::this_thread::get_id();
        std::thread::id ranOn, actedFor;
        desktop::runLongWork(m_window.get(), QStringLiteral("正在工作"), 60s,
                             [&](desktop::WorkProgress&) {
                                 ranOn = std::this_thread::get_id();
                                 actedFor = platform::workingFor();
                             });
        QVERIFY(ranOn != std::thread::id() && ranOn != caller);
        QVERIFY(actedFor == caller);
        QVERIFY(platform::workingFor() == caller);
    }

    // Asked on a thread that is not the windows', as when work already on its way writes,
    // the work runs right there: that thread has no event loop to serve.
    void onAnotherThreadTheWorkRunsInPlace() {
        std::thread::id asker, ranOn;
        std::thread other([&] {
            asker = std::this_thread::get_id();
            desktop::runLongWork(
                m_window.get(), QStringLiteral("正在工作"), 0ms,
                [&](desktop::WorkProgress&) { ranOn = std::this_thread::get_id(); });
        });
        other.join();
        QVERIFY(ranOn == asker);
        QVERIFY(!m_window->findChild<desktop::ProgressDisplay*>());
    }

    void aFailureOfTheWorkComesBackToTheCaller() {
        try {
            desktop::runLongWork(
                m_window.get(), QStringLiteral("正在工作"), 60s,
                [](desktop::WorkProgress&) { throw std::runtime_error("磁盘已满"); });
            QFAIL("the failure was lost");
        } catch (const std::runtime_error& error) {
            QCOMPARE(QString::fromUtf8(error.what()), QStringLiteral("磁盘已满"));
        }
        // Input reaches the window again.
        QTest::mouseClick(m_window->button, Qt::LeftButton);
        QCOMPARE(m_window->clicks, 1);
    }

    void theWindowPaintsAndInputGivenMeanwhileIsCarriedOutAfter() {
        std::atomic<bool> inputSent{false};
        std::atomic<int> paintsBefore{0};
        QTimer::singleShot(0, this, [&] {
            QTest::mouseClick(m_window->button, Qt::LeftButton);
            m_window->edit->setFocus();
            QTest::keyClicks(m_window->edit, QStringLiteral("abc"));
            QTest::keyClick(m_window->button, Qt::Key_Space);
            paintsBefore = m_window->paints.load();
            inputSent = true;
            m_window->update();
        });
        bool painted = false;
        desktop::runLongWork(m_window.get(), QStringLiteral("正在工作"), 60s,
                             [&](desktop::WorkProgress&) {
                                 // The work ends once the window has painted after the input.
                                 for (int i = 0; i < 60000 && !painted; ++i) {
                                     std::this_thread::sleep_for(1ms);
                                     painted = inputSent && m_window->paints > paintsBefore;
                                 }
                             });
        QVERIFY(inputSent);
        QVERIFY(painted);
        // Nothing yet while the command that started the work goes on ...
        QCOMPARE(m_window->clicks, 0);
        QCOMPARE(m_window->edit->text(), QString());
        // ... and all of it, in order, once it has returned to the event loop. Input given
        // after the work but before then comes after it.
        QTest::keyClicks(m_window->edit, QStringLiteral("d"));
        QCOMPARE(m_window->edit->text(), QString());
        QTRY_COMPARE(m_window->edit->text(), QStringLiteral("abcd"));
        QCOMPARE(m_window->clicks, 2);
        // Then input reaches the window at once again.
        QTest::keyClicks(m_window->edit, QStringLiteral("e"));
        QCOMPARE(m_window->edit->text(), QStringLiteral("abcde"));
    }

    // A box that other work raises during a wait (a backup that failed, say) would take no
    // answer there: it shows once the wait has ended, in turn with the input given meanwhile.
    void aBoxRaisedDuringAWaitShowsAfterIt() {
        TestDesktop desktop;
        QStringList order;
        connect(m_window->button, &QPushButton::clicked, this,
                [&] { order << QStringLiteral("click"); });
        desktop.onError = [&](const QString& text) { order << text; };
        QTimer::singleShot(0, this, [&] {
            QTest::mouseClick(m_window->button, Qt::LeftButton);
            desktop::showError(QStringLiteral("备份没有做成"));
            QTest::mouseClick(m_window->button, Qt::LeftButton);
        });
        desktop::runLongWork(
            m_window.get(), QStringLiteral("正在工作"), 60s, [&](desktop::WorkProgress&) {
                for (int i = 0; i < 60000 && m_window->clicks == 0 && order.isEmpty(); ++i)
                    std::this_thread::sleep_for(1ms);
            });
        QVERIFY(order.isEmpty());
        QTRY_COMPARE(order, (QStringList{"click", "备份没有做成.", "click"}));
        QCOMPARE(desktop.errors, QStringList{"备份没有做成."});
    }

    // Work started by input carried out after a wait is a wait of its own: input given
    // during it waits behind it too, and everything still comes in the order given.
    void inputHeldAcrossWaitsKeepsItsOrder() {
        QStringList order;
        Gate second;
        bool secondRan = false;
        connect(m_window->button, &QPushButton::clicked, this, [&] {
            order << QStringLiteral("click");
            if (std::exchange(secondRan, true)) return;
            QTimer::singleShot(0, this, [&] {
                QTest::keyClicks(m_window->edit, QStringLiteral("y"));
                second.open();
            });
            desktop::runLongWork(m_window.get(), QStringLiteral("正在工作"), 60s,
                                 [&](desktop::WorkProgress&) { second.wait(); });
            order << QStringLiteral("second wait over");
        });
        connect(m_window->edit, &QLineEdit::textEdited, this,
                [&](const QString& text) { order << text; });
        Gate first;
        QTimer::singleShot(0, this, [&] {
            QTest::mouseClick(m_window->button, Qt::LeftButton);
            QTest::keyClicks(m_window->edit, QStringLiteral("x"));
            first.open();
        });
        desktop::runLongWork(m_window.get(), QStringLiteral("正在工作"), 60s,
                             [&](desktop::WorkProgress&) { first.wait(); });
        QTRY_COMPARE(order, (QStringList{"click", "second wait over", "x", "xy"}));
    }

    // Clicks reaching the window during a wait, as the platform gives them: each is carried
    // out where it was given, though the pointer was elsewhere by then.
    void clicksHeldOnTheWindowLandWhereTheyWereGiven() {
        QWindow* const window = m_window->windowHandle();
        const auto centreOf = [&](QWidget* widget) {
            return widget->mapTo(m_window.get(), widget->rect().center());
        };
        Gate gate;
        QTimer::singleShot(0, this, [&] {
            QTest::mouseClick(window, Qt::LeftButton, {}, centreOf(m_window->button));
            QTest::mouseClick(window, Qt::LeftButton, {}, centreOf(m_window->edit));
            QTest::mouseClick(window, Qt::LeftButton, {}, centreOf(m_window->button));
            QTest::mouseClick(window, Qt::LeftButton, {}, centreOf(m_window->edit));
            gate.open();
        });
        bool waited = false;
        desktop::runLongWork(m_window.get(), QStringLiteral("正在工作"), 60s,
                             [&](desktop::WorkProgress&) { waited = gate.wait(); });
        QVERIFY(waited);
        QCOMPARE(m_window->clicks, 0);
        QTRY_COMPARE(m_window->clicks, 2);
        QTRY_VERIFY(m_window->edit->hasFocus());
    }

    void aCloseRequestIsCarriedOutOnceTheWorkHasEnded() {
        Gate gate;
        bool waited = false;
        const DuringLongWork during = closeDuringLongWork(
            *m_window,
            [&] {
                desktop::runLongWork(m_window.get(), QStringLiteral("正在工作"), 60s,
                                     [&](desktop::WorkProgress&) { waited = gate.wait(); });
            },
            {}, [&] { gate.open(); }, DuringLongWork::When::WaitBegins);
        QVERIFY(waited);
        QVERIFY(!during.closedAtOnce);
        // Still open while the command that started the work finishes; closed after it.
        QVERIFY(m_window->isVisible());
        QTRY_VERIFY(!m_window->isVisible());
    }

    void theProgressDisplayShowsAfterTheDelayAndGoes_data() {
        QTest::addColumn<qint64>("done");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<double>("fraction");
        QTest::newRow("known") << qint64(1) << qint64(4) << 0.25;
        QTest::newRow("cannot be known") << qint64(0) << qint64(0) << -1.0;
    }
    void theProgressDisplayShowsAfterTheDelayAndGoes() {
        QFETCH(qint64, done);
        QFETCH(qint64, total);
        QFETCH(double, fraction);
        Gate gate;
        QString shownText;
        double shownFraction = -2;
        QTimer watch;
        connect(&watch, &QTimer::timeout, this, [&] {
            if (desktop::ProgressDisplay* display = visibleDisplay(m_window.get())) {
                shownText = display->text();
                shownFraction = display->fraction();
                if (shownFraction == fraction) gate.open();
            }
        });
        watch.start(10);
        bool waited = false;
        desktop::runLongWork(m_window.get(), QStringLiteral("正在压缩数据文件……"), 100ms,
                             [&](desktop::WorkProgress& progress) {
                                 progress.report(done, total);
                                 waited = gate.wait();
                             });
        watch.stop();
        QVERIFY(waited);
        QCOMPARE(shownText, QStringLiteral("正在压缩数据文件……"));
        QCOMPARE(shownFraction, fraction);
        QVERIFY(!m_window->findChild<desktop::ProgressDisplay*>());
    }

    void shortWorkShowsNoDisplay() {
        bool shown = false;
        QTimer watch;
        connect(&watch, &QTimer::timeout, this,
                [&] { shown = shown || visibleDisplay(m_window.get()); });
        watch.start(1);
        // Far shorter than the delay, however busy the machine.
        desktop::runLongWork(m_window.get(), QStringLiteral("正在工作"), 60s,
                             [](desktop::WorkProgress& progress) { progress.report(1, 1); });
        watch.stop();
        QVERIFY(!shown);
        QVERIFY(!m_window->findChild<desktop::ProgressDisplay*>());
    }
};

QTEST_MAIN(tst_LongWork)
#include "tst_LongWork.moc"
