#include "platform/Background.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <future>
#include <iterator>
#include <memory>
#include <mutex>
#include <system_error>
#include <vector>

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>

namespace platform {

namespace {

thread_local std::thread::id t_workingFor;  // set on a thread started for another

std::jthread start(std::function<void()> job, std::thread::id actingFor) {
    return std::jthread([job = std::move(job), actingFor] {
        t_workingFor = actingFor;
        job();
    });
}

// The event loop hands a posted job over under a lock of its own, which ThreadSanitizer does
// not see; telling it so keeps it from taking the hand-over for a race. What the poster writes
// before posting is handed over through the token; what the posting itself writes (the event
// and the copy of the job inside it, made in Qt's templates) only the unseen lock orders, so
// those writes go unrecorded.
#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
extern "C" void AnnotateIgnoreWritesBegin(const char* file, int line);
extern "C" void AnnotateIgnoreWritesEnd(const char* file, int line);
void handOver(void* token) {
    __tsan_release(token);
}
void takeOver(void* token) {
    __tsan_acquire(token);
}
void postingBegins() {
    AnnotateIgnoreWritesBegin(__FILE__, __LINE__);
}
void postingEnds() {
    AnnotateIgnoreWritesEnd(__FILE__, __LINE__);
}
#else
void handOver(void*) {}
void takeOver(void*) {}
void postingBegins() {}
void postingEnds() {}
#endif

}  // namespace

std::thread::id workingFor() {
    return t_workingFor == std::thread::id() ? std::this_thread::get_id() : t_workingFor;
}

std::jthread startThread(std::function<void()> job) {
    return start(std::move(job), std::thread::id());
}

std::jthread startThreadFor(std::function<void()> job) {
    return start(std::move(job), workingFor());
}

namespace {

// The threads of runToTheEnd(), each with whether its job is done.
struct Unawaited {
    std::jthread thread;
    std::shared_ptr<std::atomic<bool>> done;
};
std::mutex g_unawaitedMutex;
std::vector<Unawaited> g_unawaited;

void waitForUnawaited() {
    std::vector<Unawaited> unawaited;
    {
        const std::lock_guard lock(g_unawaitedMutex);
        unawaited.swap(g_unawaited);
    }
}  // each thread joins here

}  // namespace

void runToTheEnd(std::function<void()> job) {
    static const bool waitedFor = (qAddPostRoutine(waitForUnawaited), true);
    Q_UNUSED(waitedFor);
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::jthread thread;
    try {
        thread = startThread([job, done] {
            job();
            *done = true;
        });
    } catch (const std::system_error&) {
        job();
        return;
    }
    std::vector<Unawaited> ended;  // joined once the lock is let go
    const std::lock_guard lock(g_unawaitedMutex);
    const auto running = std::partition(g_unawaited.begin(), g_unawaited.end(),
                                        [](const Unawaited& u) { return !*u.done; });
    std::move(running, g_unawaited.end(), std::back_inserter(ended));
    g_unawaited.erase(running, g_unawaited.end());
    g_unawaited.push_back({std::move(thread), std::move(done)});
}

void postTo(QObject* context, std::function<void()> job) {
    // The job has one owner at a time: the poster until the event holds it, then the thread
    // that runs or drops it.
    auto posted = std::make_unique<std::function<void()>>(std::move(job));
    handOver(posted.get());
    postingBegins();
    QMetaObject::invokeMethod(
        context,
        [posted = std::move(posted)] {
            takeOver(posted.get());
            (*posted)();
        },
        Qt::QueuedConnection);
    postingEnds();
}

void runOn(QObject* context, const std::function<void()>& job) {
    std::promise<void> done;
    std::future<void> ran = done.get_future();
    postTo(context, [&job, &done] {
        try {
            job();
            done.set_value();
        } catch (...) {
            done.set_exception(std::current_exception());
        }
    });
    ran.get();
}

}  // namespace platform
