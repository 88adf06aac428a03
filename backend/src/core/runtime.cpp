// Worker pools of the async runtime.
#include "core/runtime.hpp"

#include <utility>

namespace tessan::core {

WorkerPool::WorkerPool(std::size_t threads) {
  if (threads == 0) threads = 1;
  state_->threads_left = threads;
  threads_.reserve(threads);
  for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([state = state_] { run(state); });
}

WorkerPool::~WorkerPool() {
  stop();
  bool ended = false;
  {
    std::unique_lock lock(state_->mutex);
    ended = state_->idle.wait_for(lock, STOP_GRACE, [this] { return state_->threads_left == 0; });
  }
  for (auto& thread : threads_) {
    if (ended) {
      thread.join();
    } else {
      thread.detach();  // it holds the shared state, and ends once its job does
    }
  }
}

void WorkerPool::post(std::function<void()> job) {
  {
    std::lock_guard lock(state_->mutex);
    if (state_->stopping) return;  // the job is destroyed unrun, outside the lock
    state_->queue.push_back(std::move(job));
  }
  state_->wake.notify_one();
}

void WorkerPool::stop() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
    dropped.swap(state_->queue);
  }
  state_->wake.notify_all();
  state_->idle.notify_all();
  // Destroyed here, outside the lock: a job's captures may take locks of their own.
}

void WorkerPool::wait_idle() {
  std::unique_lock lock(state_->mutex);
  state_->idle.wait(lock, [this] { return state_->queue.empty() && state_->running == 0; });
}

std::size_t WorkerPool::pending() {
  std::lock_guard lock(state_->mutex);
  return state_->queue.size() + state_->running;
}

void WorkerPool::run(const std::shared_ptr<State>& state) {
  std::unique_lock lock(state->mutex);
  for (;;) {
    state->wake.wait(lock, [&] { return state->stopping || !state->queue.empty(); });
    if (state->stopping) break;
    auto job = std::move(state->queue.front());
    state->queue.pop_front();
    ++state->running;
    lock.unlock();
    // Jobs report their own failures; one that escapes must not take the process down.
    try {
      job();
    } catch (...) {
    }
    job = nullptr;
    lock.lock();
    --state->running;
    if (state->queue.empty() && state->running == 0) state->idle.notify_all();
  }
  --state->threads_left;
  state->idle.notify_all();
}

Runtime::Runtime(std::size_t task_threads, std::size_t blocking_threads)
    : blocking_(blocking_threads), tasks_(task_threads) {}

void Runtime::stop() {
  tasks_.stop();
  in_order_.stop();
  blocking_.stop();
}

}  // namespace tessan::core
