#pragma once

#include <atomic>
#include <chrono>
#include <functional>

#include <QObject>
#include <QString>

#include <memory>
#include <thread>

class QWidget;

namespace desktop {

// How far long work has come: told by the thread doing it, read by the progress display on the
// windows' thread; both at any time.
class WorkProgress {
public:
    // `done` of `total` steps; a total of 0 or less says that how far cannot be known.
    void report(qint64 done, qint64 total);
    // 0 to 1, or a negative number while it cannot be known.
    double fraction() const;

private:
    std::atomic<qint64> m_done{0};
    std::atomic<qint64> m_total{0};
};

// Long work shows its progress display once it has taken this long.
inline constexpr std::chrono::milliseconds kProgressDelay{500};

// Runs `work` on a thread working for the caller (platform::startThreadFor) and returns when it
// has ended, rethrowing what it threw. Meanwhile the calling thread, the one that runs the
// windows, goes on serving its event loop for everything but input: every window keeps
// painting, and what the user gives meanwhile (keys, clicks, the wheel, input-method text,
// close requests) is carried out once the command that started the work has returned to the
// event loop, in the order given (see HeldInput.h). After `delay` a progress display over
// `owner` shows `text` and how far the work has come, and the pointer shows the busy cursor;
// both go when the work ends. The display takes neither the keyboard nor the focus: afterwards
// the focus, an open cell editor and its text are as they were.
//
// `work` must not change what the windows use while they paint (table cursors and their
// rows); it may read them, and it may use their connection, which painting does not. It may
// change what the caller owns otherwise, since the caller waits for it and changes nothing.
// Called on any other thread than the windows', it simply runs `work`.
void runLongWork(QWidget* owner, const QString& text, std::chrono::milliseconds delay,
                 const std::function<void(WorkProgress&)>& work);

namespace heldInput {
class Wait;
}
class DelayedProgress;

// Long work that the command starting it does not wait for: `work` runs on a thread of its own
// while the windows' thread goes back to its event loop. Until the work has ended, input is held
// as during runLongWork() (the user's keys and clicks are carried out afterwards, in the order
// given), and after `delay` the progress display shows over `owner`; then `done` runs on the
// windows' thread, and only after it the input held meanwhile. For what the user must not act
// on before it is ready, but that must not keep the window from showing or painting.
//
// `work` runs on its own thread and must not touch the windows or what they use; it hands its
// result over through what it captured. abandon() gives the work up: its result is not wanted,
// the held input goes on at once and `done` never runs; the thread still ends by itself.
// Destroying the object waits for the work to end.
class WorkBeside : public QObject {
    Q_OBJECT
public:
    WorkBeside(QWidget* owner, const QString& text, std::chrono::milliseconds delay,
               std::function<void(WorkProgress&)> work, std::function<void()> done);
    ~WorkBeside() override;

    void abandon();
    // Whether the work has ended (its thread is then over, or about to be).
    bool ended() const { return m_ended->load(); }

private:
    void finish();
    void stopShowing();

    std::function<void()> m_done;
    std::shared_ptr<WorkProgress> m_progress;
    std::shared_ptr<std::atomic<bool>> m_ended;
    std::unique_ptr<heldInput::Wait> m_wait;
    std::unique_ptr<DelayedProgress> m_showing;
    std::jthread m_thread;
};

// For tests that decide how long a wait lasts: runs on the working thread before each long
// work, with the work's text; the work starts once it returns. nullptr removes it.
void setLongWorkHook(std::function<void(const QString& text)> hook);

}  // namespace desktop
