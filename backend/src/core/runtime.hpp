// The async runtime: a bounded pool for command tasks and a separate bounded pool for blocking
// work, so that a long picture decode never holds up a quick command.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tessan::core {

// A fixed set of threads taking jobs from one queue.
class WorkerPool {
 public:
  explicit WorkerPool(std::size_t threads);
  ~WorkerPool();  // runs every queued job, then joins
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void post(std::function<void()> job);
  // Returns once the queue is empty and no job is running.
  void wait_idle();
  std::size_t size() const { return threads_.size(); }

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<std::function<void()>> queue_;
  std::size_t running_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

class Runtime {
 public:
  static constexpr std::size_t TASK_THREADS = 2;
  static constexpr std::size_t BLOCKING_THREADS = 4;

  Runtime(std::size_t task_threads = TASK_THREADS, std::size_t blocking_threads = BLOCKING_THREADS);

  // Runs a command task. Tasks must not block; blocking work goes to spawn_blocking.
  void spawn(std::function<void()> task) { tasks_.post(std::move(task)); }
  // Runs work that may block (decoding, opening).
  void spawn_blocking(std::function<void()> job) { blocking_.post(std::move(job)); }

 private:
  // Destroyed in reverse order: remaining tasks run first and may still hand work to the
  // blocking pool, which is drained last.
  WorkerPool blocking_;
  WorkerPool tasks_;
};

}  // namespace tessan::core
