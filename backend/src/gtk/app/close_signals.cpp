// Ending signals through GLib's signal sources, which run their callbacks on the main loop rather
// than in a signal handler.
#define G_LOG_DOMAIN "Tessan"

#include "gtk/app/close_signals.hpp"

#include <glib-unix.h>

#include <csignal>
#include <cstring>

namespace tessan::gtk {

CloseSignals::CloseSignals(std::function<void()> close, std::function<void()> force)
    : close_(std::move(close)),
      force_(std::move(force)),
      watches_{{{this, SIGTERM, 0}, {this, SIGINT, 0}, {this, SIGHUP, 0}}} {
  for (Watch& watch : watches_) watch.source = g_unix_signal_add(watch.signal, on_signal, &watch);
}

CloseSignals::~CloseSignals() {
  for (const Watch& watch : watches_) g_source_remove(watch.source);
}

int CloseSignals::on_signal(void* data) {
  const auto* watch = static_cast<const Watch*>(data);
  CloseSignals* self = watch->owner;
  if (!self->closing_) {
    g_message("SIG%s: closing the window", sigabbrev_np(watch->signal));
    self->closing_ = true;
    self->close_();
  } else {
    g_message("SIG%s again: ending now", sigabbrev_np(watch->signal));
    self->force_();
  }
  return G_SOURCE_CONTINUE;
}

}  // namespace tessan::gtk
