#include "desktop/LongWork.h"

#include <algorithm>
#include <exception>
#include <memory>

#include <QApplication>
#include <QEventLoop>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include "desktop/HeldInput.h"
#include "desktop/ProgressDisplay.h"
#include "platform/Background.h"

namespace desktop {

namespace {

std::function<void(const QString&)>& longWorkHook() {
    static std::function<void(const QString&)> hook;
    return hook;
}

// How often the display reads the work's progress, in milliseconds.
constexpr int kDisplayInterval = 100;

}  // namespace

// What the user sees of one piece of long work: after `delay`, the progress display over
// `owner` (unless it is gone by then) and the busy cursor, following `progress`; both go with
// the object.
class DelayedProgress {
public:
    DelayedProgress(QWidget* owner, const QString& text, std::chrono::milliseconds delay,
                    const WorkProgress& progress)
        : m_owner(owner), m_text(text), m_progress(progress) {
        m_appear.setSingleShot(true);
        QObject::connect(&m_appear, &QTimer::timeout, [this] { appear(); });
        QObject::connect(&m_update, &QTimer::timeout, [this] {
            if (m_display) m_display->setFraction(m_progress.fraction());
        });
        m_appear.start(delay);
    }
    ~DelayedProgress() {
        m_appear.stop();
        m_update.stop();
        m_display.reset();
        if (m_busyCursor) QGuiApplication::restoreOverrideCursor();
    }
    DelayedProgress(const DelayedProgress&) = delete;
    DelayedProgress& operator=(const DelayedProgress&) = delete;

private:
    void appear() {
        if (m_owner) {
            m_display = std::make_unique<ProgressDisplay>(m_text, m_owner);
            m_display->setFraction(m_progress.fraction());
            m_display->show();
        }
        QGuiApplication::setOverrideCursor(Qt::BusyCursor);
        m_busyCursor = true;
        m_update.start(kDisplayInterval);
    }

    QPointer<QWidget> m_owner;
    QString m_text;
    const WorkProgress& m_progress;
    std::unique_ptr<ProgressDisplay> m_display;
    QTimer m_appear;
    QTimer m_update;
    bool m_busyCursor = false;
};

void WorkProgress::report(qint64 done, qint64 total) {
    m_total.store(total, std::memory_order_relaxed);
    m_done.store(done, std::memory_order_relaxed);
}

double WorkProgress::fraction() const {
    const qint64 total = m_total.load(std::memory_order_relaxed);
    if (total <= 0) return -1;
    return std::clamp(double(m_done.load(std::memory_order_relaxed)) / double(total), 0.0, 1.0);
}

void runLongWork(QWidget* owner, const QString& text, std::chrono::milliseconds delay,
                 const std::function<void(WorkProgress&)>& work) {
    WorkProgress progress;
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()) ||
        QThread::currentThread() != QCoreApplication::instance()->thread()) {
        work(progress);  // no windows to keep alive, or another thread keeps them
        return;
    }
    const heldInput::Wait wait;
    QEventLoop loop;
    std::exception_ptr failure;
    std::jthread worker = platform::startThreadFor([&] {
        try {
            if (longWorkHook()) longWorkHook()(text);
            work(progress);
        } catch (...) {
            failure = std::current_exception();
        }
        platform::postTo(&loop, [&loop] { loop.quit(); });
    });

    {
        const DelayedProgress showing(owner, text, delay, progress);
        // Everything but input: the windows paint, and what the user gives meanwhile waits its
        // turn.
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        worker.join();
    }
    if (failure) std::rethrow_exception(failure);
}

WorkBeside::WorkBeside(QWidget* owner, const QString& text, std::chrono::milliseconds delay,
                       std::function<void(WorkProgress&)> work, std::function<void()> done)
    : m_done(std::move(done))
    , m_progress(std::make_shared<WorkProgress>())
    , m_ended(std::make_shared<std::atomic<bool>>(false))
    , m_wait(std::make_unique<heldInput::Wait>())
    , m_showing(std::make_unique<DelayedProgress>(owner, text, delay, *m_progress)) {
    // The thread reaches this object only through the event loop, which drops the call once
    // the object is gone.
    m_thread = platform::startThread(
        [this, work = std::move(work), progress = m_progress, ended = m_ended, text] {
            if (longWorkHook()) longWorkHook()(text);
            work(*progress);
            ended->store(true);
            platform::postTo(this, [this] { finish(); });
        });
}

WorkBeside::~WorkBeside() {
    stopShowing();
    if (m_thread.joinable()) m_thread.join();
}

void WorkBeside::stopShowing() {
    m_showing.reset();
}

void WorkBeside::abandon() {
    m_done = nullptr;
    stopShowing();
    m_wait.reset();
}

void WorkBeside::finish() {
    if (m_thread.joinable()) m_thread.join();
    stopShowing();
    if (const auto done = std::exchange(m_done, nullptr)) done();
    // Last: the input held meanwhile is carried out once the result is in place.
    m_wait.reset();
}

void setLongWorkHook(std::function<void(const QString& text)> hook) {
    longWorkHook() = std::move(hook);
}

}  // namespace desktop
