#pragma once

#include <memory>
#include <system_error>
#include <thread>

namespace platform {

// Destroys `owned` on a thread of its own, for what takes a while to free (many rows, the space
// of a large file); the returned thread's end waits for it. Where no thread can be started,
// `owned` is destroyed here, before the call returns.
template <class T>
std::jthread destroyBeside(std::unique_ptr<T> owned) {
    try {
        return std::jthread([doomed = std::move(owned)]() mutable { doomed.reset(); });
    } catch (const std::system_error&) {  // the lambda, and what it owned, went with the throw
        return {};
    }
}

}  // namespace platform
