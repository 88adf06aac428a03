// Handing work to GTK's main loop, where every GTK and WebKit object of the program lives: replies
// and events may be raised on any thread.
#pragma once

#include <gio/gio.h>

#include <utility>

namespace tessan::gtk {

// Runs `job` on the main loop: at once when called there, otherwise as soon as the loop gets to
// it. A job still waiting when the loop is gone is destroyed without running.
template <class Job>
void run_on_main(Job job) {
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<Job*>(data))();
        return G_SOURCE_REMOVE;
      },
      new Job(std::move(job)), [](gpointer data) { delete static_cast<Job*>(data); });
}

// Runs `job` on a thread of GLib's pool, for work too long for the main loop.
template <class Job>
void run_off_main(Job job) {
  GTask* task = g_task_new(nullptr, nullptr, nullptr, nullptr);
  g_task_set_task_data(task, new Job(std::move(job)),
                       [](gpointer data) { delete static_cast<Job*>(data); });
  g_task_run_in_thread(task, [](GTask* self, gpointer, gpointer data, GCancellable*) {
    (*static_cast<Job*>(data))();
    g_task_return_boolean(self, TRUE);
  });
  g_object_unref(task);
}

}  // namespace tessan::gtk
