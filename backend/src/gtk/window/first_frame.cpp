// Once after the first frame: the frame clock's first after-paint, or a low-priority idle where no
// frame comes (GTK paints at a higher priority, so the idle waits for a frame that is due).
#include "gtk/window/first_frame.hpp"

#include <memory>
#include <utility>

#include "gtk/owned.hpp"

namespace tessan::gtk {
namespace {

struct Waiting {
  std::function<void()> then;
  Owned<GdkFrameClock> clock;  // held, so that its handler can be taken off
  gulong painted = 0;
  guint idle = 0;
};

void finish(Waiting* waiting) {
  if (waiting->painted != 0) g_signal_handler_disconnect(waiting->clock.get(), waiting->painted);
  if (waiting->idle != 0) g_source_remove(waiting->idle);
  auto then = std::move(waiting->then);
  delete waiting;
  then();
}

}  // namespace

void after_first_frame(GtkWindow* window, std::function<void()> then) {
  auto waiting = std::make_unique<Waiting>();
  waiting->then = std::move(then);
  if (GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(window))) {
    waiting->clock.reset(GDK_FRAME_CLOCK(g_object_ref(clock)));
    waiting->painted = g_signal_connect_swapped(
        clock, "after-paint", G_CALLBACK(+[](Waiting* w) { finish(w); }), waiting.get());
  }
  waiting->idle = g_idle_add_full(
      G_PRIORITY_LOW,
      +[](gpointer w) {
        static_cast<Waiting*>(w)->idle = 0;  // removed as it returns
        finish(static_cast<Waiting*>(w));
        return G_SOURCE_REMOVE;
      },
      waiting.get(), nullptr);
  // From here the callbacks hold it; finish() deletes it.
  static_cast<void>(waiting.release());
}

}  // namespace tessan::gtk
