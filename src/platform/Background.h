#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

class QObject;

// The one home of the program's threads: every thread the program starts is started here, so
// that what runs beside the window is found, joined and accounted for in one place.
//
// Who owns what: an object that two threads touch says so in its header. The rule throughout
// is that one thread (the windows' thread, or a thread working for it) changes an object, and
// others only read it while the owner leaves it alone or hand back their results when they end.
namespace platform {

// The thread on whose behalf the calling thread works: for a thread started with
// startThreadFor(), the thread that started it (and so on up); otherwise the calling thread.
std::thread::id workingFor();

// Starts `job` on a thread of its own, working for itself; the returned thread joins when it is
// destroyed. Throws std::system_error when no thread can be had.
std::jthread startThread(std::function<void()> job);

// As startThread(), but the new thread works for the caller (see workingFor()): the caller waits
// for it and changes nothing that it hands over meanwhile, so the job may use what the caller
// owns as the caller would.
std::jthread startThreadFor(std::function<void()> job);

// Destroys `owned` on a thread of its own, for what takes a while to free (many rows, the space
// of a large file); the returned thread's end waits for it. Where no thread can be started,
// `owned` is destroyed here, before the call returns.
template <class T>
std::jthread destroyBeside(std::unique_ptr<T> owned) {
    auto doomed = std::make_shared<std::unique_ptr<T>>(std::move(owned));
    try {
        return startThread([doomed] { doomed->reset(); });
    } catch (const std::system_error&) {
        doomed->reset();
        return {};
    }
}

// Runs `job` on a thread of its own and returns at once, for work whose end nobody waits for
// (freeing what takes a while); the application waits for every such job as it ends, while Qt
// is still there. Where no thread can be had, `job` runs here, before the call returns.
void runToTheEnd(std::function<void()> job);

// Runs `first` on the calling thread and `second` on another at the same time, and returns
// both results once both have ended. Where no thread can be had, both run here, one after the
// other. The two must not change anything that the other reads.
template <class Result>
std::pair<Result, Result> inTwoHalves(const std::function<Result()>& first,
                                      const std::function<Result()>& second) {
    std::optional<Result> other;
    std::jthread beside;
    try {
        beside = startThreadFor([&] { other = second(); });
    } catch (const std::system_error&) {
        Result here = first();
        return {std::move(here), second()};
    }
    Result here = first();
    beside.join();
    return {std::move(here), std::move(*other)};
}

// Runs `job` on the thread of `context` from its event loop, soon; returns at once. Dropped
// when `context` is gone by then. For a thread that hands its result to the thread that owns
// what it worked on.
void postTo(QObject* context, std::function<void()> job);

// Runs `job` on the thread of `context` from its event loop and returns once it has run,
// rethrowing what it threw. The calling thread must not be that thread, and `context` must
// outlive the call.
void runOn(QObject* context, const std::function<void()>& job);

}  // namespace platform
