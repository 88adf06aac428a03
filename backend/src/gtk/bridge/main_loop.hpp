// Handing work to GTK's main loop, where every GTK and WebKit object of the program lives: replies
// and events may be raised on any thread. Once the program's loop has ended, the window's objects
// are being torn down: what is still on its way to the loop is dropped, never run.
#pragma once

#include <gio/gio.h>

#include <atomic>
#include <utility>

namespace tessan::gtk {

// Whether jobs handed to the main loop still run: true until close_main_loop().
inline std::atomic<bool>& main_loop_open_flag() {
  static std::atomic<bool> open{true};
  return open;
}

inline bool main_loop_open() { return main_loop_open_flag().load(std::memory_order_acquire); }

// Called once the application's loop has returned, before the objects jobs reach are destroyed:
// from then on jobs are destroyed without running, wherever they are.
inline void close_main_loop() { main_loop_open_flag().store(false, std::memory_order_release); }

// Queues `job` to the main loop, from any thread, the main one included: it never runs inside the
// caller, and never on another thread. Jobs queued from one thread run in the order queued. A job
// queued or reached after close_main_loop() is destroyed without running (on whichever thread
// lets go of it last), so a job may hold objects that need the loop only as raw references.
template <class Job>
void run_on_main(Job job) {
  if (!main_loop_open()) return;
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(
      source,
      [](gpointer data) -> gboolean {
        if (main_loop_open()) (*static_cast<Job*>(data))();
        return G_SOURCE_REMOVE;
      },
      new Job(std::move(job)), [](gpointer data) { delete static_cast<Job*>(data); });
  g_source_attach(source, nullptr);
  g_source_unref(source);
}

}  // namespace tessan::gtk
