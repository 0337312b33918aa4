#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include <QString>

class QWidget;

namespace desktop {

// How far long work has come: told by the thread doing it, read by the progress display.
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

// Runs `work` on a thread of its own and returns when it has ended, rethrowing what it threw.
// Meanwhile the calling thread, the one that runs the windows, goes on serving its event loop:
// every window keeps painting, but no input reaches any of them, so no second command starts
// inside this one. After `delay` a progress display over `owner` shows `text` and how far the
// work has come; it goes when the work ends. A window that is asked to close meanwhile closes
// once the work has ended and the command that started it has returned to the event loop.
//
// `work` must not change what the windows use while they paint (table cursors and their
// rows); it may read them, and it may use their connection, which painting does not.
// Called on any other thread than the windows', it simply runs `work`.
void runLongWork(QWidget* owner, const QString& text, std::chrono::milliseconds delay,
                 const std::function<void(WorkProgress&)>& work);

// The thread on whose behalf the calling thread works: for a thread running long work, the
// thread that started it; otherwise the calling thread itself.
std::thread::id workingFor();

}  // namespace desktop
