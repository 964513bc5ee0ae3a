// WorkerPool: a fixed number of threads that run the requests `kelvo serve` has read
// whole, in the order they were handed over. The threads that read connections never run
// a page, so a slow upload holds a worker only once its body has arrived.
// Thread rules: Submit may be called from any thread; the destructor finishes the work
// already handed over, then joins.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kelvo::http {

class WorkerPool {
 public:
  explicit WorkerPool(int threads);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void Submit(std::function<void()> work);

 private:
  void Work();

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> queue_;
  bool closing_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace kelvo::http
