// The async runtime: a bounded pool for command tasks and a separate bounded pool for blocking
// work, so that a long picture decode never holds up a quick command.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace tessan::core {

// A fixed set of threads taking jobs from one queue. Stopping it (or destroying it) drops the
// queued jobs unrun, so that a program ends without working through what was asked of it: their
// callers' replies are destroyed unanswered.
class WorkerPool {
 public:
  // How long the destructor waits for the jobs still running. Past it their threads are left to
  // end on their own (the program is ending): a running job must own what it uses, or use only
  // what outlives the pool, such as the objects its own reply reaches.
  static constexpr std::chrono::milliseconds STOP_GRACE{200};

  explicit WorkerPool(std::size_t threads);
  ~WorkerPool();  // stop(), then waits for the running jobs, at most STOP_GRACE
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Queues a job; dropped at once once the pool is stopping.
  void post(std::function<void()> job);
  // Takes no more jobs and drops the queued ones; the running ones go on.
  void stop();
  // Returns once the queue is empty and no job is running.
  void wait_idle();
  std::size_t size() const { return threads_.size(); }
  // Jobs queued or running.
  std::size_t pending();

 private:
  // Shared with the threads, which may outlive the pool.
  struct State {
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable idle;
    std::deque<std::function<void()>> queue;
    std::size_t running = 0;
    std::size_t threads_left = 0;
    bool stopping = false;
  };
  static void run(const std::shared_ptr<State>& state);

  std::shared_ptr<State> state_ = std::make_shared<State>();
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
  // Runs jobs one at a time, in the order given: long recognition in text, whose answers keep
  // the order of their calls.
  void spawn_in_order(std::function<void()> job) { in_order_.post(std::move(job)); }
  // Jobs given to spawn_in_order and not finished.
  std::size_t in_order_pending() { return in_order_.pending(); }

  // The program is ending: every pool takes no more work and drops what is queued.
  void stop();

 private:
  // Destroyed in reverse order: tasks first, since a running one may still hand work to the
  // blocking pool.
  WorkerPool blocking_;
  WorkerPool in_order_{1};
  WorkerPool tasks_;
};

}  // namespace tessan::core
