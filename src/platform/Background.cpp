#include "platform/Background.h"

namespace platform {

namespace {

thread_local std::thread::id t_workingFor;  // set on a thread started for another

std::jthread start(std::function<void()> job, std::thread::id actingFor) {
    return std::jthread([job = std::move(job), actingFor] {
        t_workingFor = actingFor;
        job();
    });
}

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

HoldCount::Hold::Hold(HoldCount& count) : m_count(count) {
    const std::lock_guard lock(m_count.m_mutex);
    ++m_count.m_holds;
}

HoldCount::Hold::~Hold() {
    {
        const std::lock_guard lock(m_count.m_mutex);
        --m_count.m_holds;
    }
    m_count.m_none.notify_all();
}

bool HoldCount::any() const {
    const std::lock_guard lock(m_mutex);
    return m_holds > 0;
}

void HoldCount::waitUntilNone() const {
    std::unique_lock lock(m_mutex);
    m_none.wait(lock, [this] { return m_holds == 0; });
}

}  // namespace platform
