// PeriodicTask: runs a piece of housekeeping every `interval` on a thread of its own until
// the object goes. A run that throws is reported to `on_error` and the next one is tried
// at its time.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace kelvo::tool {

class PeriodicTask {
 public:
  PeriodicTask(std::chrono::milliseconds interval, std::function<void()> task,
               std::function<void(const char*)> on_error);
  ~PeriodicTask();
  PeriodicTask(const PeriodicTask&) = delete;
  PeriodicTask& operator=(const PeriodicTask&) = delete;

 private:
  void Loop();

  std::chrono::milliseconds interval_;
  std::function<void()> task_;
  std::function<void(const char*)> on_error_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace kelvo::tool
