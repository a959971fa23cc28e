#pragma once

// DisplayHandle: the simulation's display, which may be replaced while other threads print
// through it (the version check and the script server start at construction, a run or a command
// may be going on).
//
// It reads as a pointer to the current display (->, *, get). A replaced display is not freed:
// a thread that took it just before the replacement finishes its print into it. Its own jobs
// are stopped at the replacement, and it goes with the handle, when the simulation ends.

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "ui/TavikDisplay.h"

class DisplayHandle {
public:
    DisplayHandle() = default;
    DisplayHandle(const DisplayHandle&) = delete;
    DisplayHandle& operator=(const DisplayHandle&) = delete;

    TavikDisplay* get() const { return current.load(std::memory_order_acquire); }
    TavikDisplay* operator->() const { return get(); }
    TavikDisplay& operator*() const { return *get(); }
    explicit operator bool() const { return get() != nullptr; }

    // Makes the display the current one (nothing happens for none); the one before stops its
    // jobs and is kept.
    void replace(std::unique_ptr<TavikDisplay> display)
    {
        if (!display) return;
        std::lock_guard<std::mutex> lock(mutex);
        TavikDisplay* before = get();
        held.push_back(std::move(display));
        current.store(held.back().get(), std::memory_order_release);
        if (before) before->stop_all_threads();
    }

    // Stops the jobs of every display held (the replaced ones may have had a job launched on
    // them by a print that was under way at their replacement).
    void stop_all_threads()
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (auto& display : held) display->stop_all_threads();
    }

private:
    std::atomic<TavikDisplay*> current{nullptr};
    // every display set, the current one last
    std::vector<std::unique_ptr<TavikDisplay>> held;
    std::mutex mutex;
};
