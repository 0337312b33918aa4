#include "desktop/LongWork.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <vector>

#include <QApplication>
#include <QEventLoop>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include "desktop/ProgressDisplay.h"

namespace desktop {

namespace {

thread_local std::thread::id t_workingFor;  // set on a thread that runs long work

// How often the display reads the work's progress, in milliseconds.
constexpr int kDisplayInterval = 100;

bool isInput(QEvent::Type type) {
    switch (type) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::NonClientAreaMouseButtonPress:
        case QEvent::NonClientAreaMouseButtonRelease:
        case QEvent::NonClientAreaMouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::InputMethod:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TouchCancel:
        case QEvent::TabletPress:
        case QEvent::TabletMove:
        case QEvent::TabletRelease:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
            return true;
        default:
            return false;
    }
}

// While it lives, no input reaches any object of the program, and a window asked to close
// stays open and is remembered.
class InputHold : public QObject {
public:
    InputHold() { QCoreApplication::instance()->installEventFilter(this); }
    ~InputHold() override { QCoreApplication::instance()->removeEventFilter(this); }

    const std::vector<QPointer<QWidget>>& closeRequests() const { return m_closeRequests; }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (isInput(event->type())) return true;
        if (event->type() != QEvent::Close || !watched->isWidgetType()) return false;
        auto* widget = static_cast<QWidget*>(watched);
        if (!widget->isWindow()) return false;
        event->ignore();  // an event left accepted would close the window all the same
        if (!qobject_cast<ProgressDisplay*>(widget) &&
            std::find(m_closeRequests.begin(), m_closeRequests.end(), widget) ==
                m_closeRequests.end())
            m_closeRequests.emplace_back(widget);
        return true;
    }

private:
    std::vector<QPointer<QWidget>> m_closeRequests;
};

}  // namespace

void WorkProgress::report(qint64 done, qint64 total) {
    m_total.store(total, std::memory_order_relaxed);
    m_done.store(done, std::memory_order_relaxed);
}

double WorkProgress::fraction() const {
    const qint64 total = m_total.load(std::memory_order_relaxed);
    if (total <= 0) return -1;
    return std::clamp(double(m_done.load(std::memory_order_relaxed)) / double(total), 0.0, 1.0);
}

std::thread::id workingFor() {
    return t_workingFor == std::thread::id() ? std::this_thread::get_id() : t_workingFor;
}

void runLongWork(QWidget* owner, const QString& text, std::chrono::milliseconds delay,
                 const std::function<void(WorkProgress&)>& work) {
    WorkProgress progress;
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()) ||
        QThread::currentThread() != QCoreApplication::instance()->thread()) {
        work(progress);  // no windows to keep alive, or another thread keeps them
        return;
    }
    InputHold hold;
    QEventLoop loop;
    std::exception_ptr failure;
    const std::thread::id caller = workingFor();
    std::thread worker([&] {
        t_workingFor = caller;
        try {
            work(progress);
        } catch (...) {
            failure = std::current_exception();
        }
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });

    std::unique_ptr<ProgressDisplay> display;
    QTimer appear;
    QTimer update;
    appear.setSingleShot(true);
    QObject::connect(&appear, &QTimer::timeout, [&] {
        display = std::make_unique<ProgressDisplay>(text, owner);
        display->setFraction(progress.fraction());
        display->show();
        QGuiApplication::setOverrideCursor(Qt::BusyCursor);
        update.start(kDisplayInterval);
    });
    QObject::connect(&update, &QTimer::timeout, [&] { display->setFraction(progress.fraction()); });
    appear.start(delay);
    loop.exec();
    worker.join();
    appear.stop();
    update.stop();
    if (display) {
        QGuiApplication::restoreOverrideCursor();
        display.reset();
    }
    // Carried out from the event loop, once the command that started the work has ended.
    for (const QPointer<QWidget>& window : hold.closeRequests())
        if (window) QTimer::singleShot(0, window, [w = window.data()] { w->close(); });
    if (failure) std::rethrow_exception(failure);
}

}  // namespace desktop
