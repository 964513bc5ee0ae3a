/*
 * Runs the task on one thread that sleeps on a condition variable between runs, so destruction
 * cuts a wait short but sits out a run already under way.
 */
#include "kelvo/periodic_task.h"

#include <exception>

namespace kelvo::tool {

PeriodicTask::PeriodicTask(std::chrono::milliseconds interval, std::function<void()> task,
                           std::function<void(const char*)> on_error)
    : interval_(interval), task_(std::move(task)), on_error_(std::move(on_error)) {
  thread_ = std::thread([this] { Loop(); });
}

PeriodicTask::~PeriodicTask() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void PeriodicTask::Loop() {
  std::unique_lock lock(mutex_);
  while (!wake_.wait_for(lock, interval_, [this] { return stop_; })) {
    // Unlocked for the run so the destructor can set stop_ meanwhile; the next wait_for then sees
    // it at once and the loop ends.
    lock.unlock();
    try {
      task_();
    } catch (const std::exception& e) {
      on_error_(e.what());
    }
    lock.lock();
  }
}

}  // namespace kelvo::tool
