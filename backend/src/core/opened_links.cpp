// Opened-link intake.
#include "core/opened_links.hpp"

#include "core/url.hpp"
#include "recognition/find_profile.hpp"

namespace tessan::core {

// Turns opened links into a pending profile. The command line gives at most one start-up link; the
// setup hook takes that in first, then listens for later payloads, and both routes end in the same
// intake.
std::optional<std::vector<std::string>> links_from_command_line(
    const std::vector<std::string>& arguments) {
  if (arguments.size() != 1) return std::nullopt;
  auto url = parse_url(arguments.front());
  if (!url || url->scheme != LINK_SCHEME) return std::nullopt;
  return std::vector<std::string>{std::move(url->href)};
}

void LinkSchemePlugin::listen(Listener listener) {
  std::lock_guard lock(mutex_);
  listeners_.push_back(std::move(listener));
}

void LinkSchemePlugin::deliver(const Json& payload) {
  // The listeners run on a copy with the mutex released, so one that calls listen() does not
  // deadlock; its addition is heard from the next delivery on.
  std::vector<Listener> listeners;
  {
    std::lock_guard lock(mutex_);
    listeners = listeners_;
  }
  for (const auto& listener : listeners) listener(payload);
}

void take_in_links(AppHandle& app, PendingProfileSlot& slot,
                   const std::vector<std::string>& links) {
  std::optional<std::string> profile;
  for (const auto& link : links) {
    if (!link.starts_with(recognition::IMPORT_LINK_PREFIX)) continue;
    // A prefixed link without a profile does not end the search; the next link is tried.
    profile = recognition::find_profile(link);
    if (profile) break;
  }
  if (!profile) return;
  // Stored before the event goes out, so whoever reacts to it by taking the profile finds it
  // there; the event itself carries only null.
  slot.put(std::move(*profile));
  if (Window* window = app.find_window(MAIN_WINDOW_LABEL)) {
    // Each step is asked even when an earlier one failed.
    window->show();
    window->unminimize();
    window->focus();
  }
  app.emit(PROFILE_OPENED_EVENT, nullptr);
}

namespace {

// A later delivery counts only as a JSON array of URL strings.
std::optional<std::vector<std::string>> links_of_payload(const Json& payload) {
  if (!payload.is_array()) return std::nullopt;
  std::vector<std::string> links;
  for (const auto& item : payload) {
    // One bad item rejects the whole payload, even when the links before it were good.
    if (!item.is_string()) return std::nullopt;
    auto url = parse_url(item.get_ref<const std::string&>());
    if (!url) return std::nullopt;
    links.push_back(std::move(url->href));
  }
  return links;
}

}  // namespace

void run_setup_hook(AppHandle& app, PendingProfileSlot& slot, LinkSchemePlugin& links) {
  if (auto startup = links.current()) take_in_links(app, slot, *startup);
  // The listener keeps references, so `app` and `slot` must outlive every delivery.
  links.listen([&app, &slot](const Json& payload) {
    if (auto delivered = links_of_payload(payload)) take_in_links(app, slot, *delivered);
  });
}

}  // namespace tessan::core
