// The hop to the main loop: a job is always queued, from the main thread too, runs only on the
// thread that runs the loop, in the order a thread queued it, and once the loop is closed is
// dropped unrun, whether it was queued before or after.
#include "gtk/bridge/main_loop.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

namespace tessan::gtk {
namespace {

// Runs the default context until `done` holds.
template <class Done>
void iterate_until(Done done) {
  while (!done()) g_main_context_iteration(nullptr, TRUE);
}

TEST(RunOnMain, QueuesRunsOnTheLoopsThreadInOrderAndDropsOnceClosed) {
  // On the loop's own thread: queued, not run inside the call.
  bool ran = false;
  run_on_main([&ran] { ran = true; });
  EXPECT_FALSE(ran);
  iterate_until([&ran] { return ran; });

  // From a worker: never run there, and in the order queued.
  constexpr int JOBS = 200;
  const auto loop_thread = std::this_thread::get_id();
  std::vector<int> order;
  std::vector<std::thread::id> threads;
  std::thread worker([&] {
    for (int i = 0; i < JOBS; ++i) {
      run_on_main([&, i] {
        order.push_back(i);
        threads.push_back(std::this_thread::get_id());
      });
    }
  });
  worker.join();
  iterate_until([&order] { return order.size() == JOBS; });
  for (int i = 0; i < JOBS; ++i) {
    EXPECT_EQ(order[i], i);
    EXPECT_EQ(threads[i], loop_thread);
  }

  // Closed (as the program does once its loop has returned; for good, so this comes last): a job
  // queued before is dropped when reached, one queued after at once, neither run.
  auto held = std::make_shared<int>(0);  // each job holds it: its count shows the jobs alive
  bool ran_after = false;
  run_on_main([held, &ran_after] { ran_after = true; });
  close_main_loop();
  EXPECT_FALSE(main_loop_open());
  run_on_main([held, &ran_after] { ran_after = true; });
  EXPECT_EQ(held.use_count(), 2);  // the first one still queued
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  EXPECT_EQ(held.use_count(), 1);
  EXPECT_FALSE(ran_after);
}

}  // namespace
}  // namespace tessan::gtk
