#pragma once

#include <atomic>
#include <chrono>
#include <functional>

#include <QString>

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

// For tests that decide how long a wait lasts: runs on the working thread before each long
// work, with the work's text; the work starts once it returns. nullptr removes it.
void setLongWorkHook(std::function<void(const QString& text)> hook);

}  // namespace desktop
