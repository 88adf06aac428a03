// Opened links: which command lines carry a link, the link-scheme plugin that keeps them, and the
// intake that turns an import link into a pending profile.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_handle.hpp"
#include "core/pending_profile.hpp"

namespace tessan::core {

inline constexpr std::string_view LINK_SCHEME = "tessan5";
inline constexpr std::string_view PROFILE_OPENED_EVENT = "profile-opened";

// The link of a command line (the arguments after the program path): exactly one argument that
// parses as a URL of the link scheme. Its text is the URL as serialised.
std::optional<std::vector<std::string>> links_from_command_line(
    const std::vector<std::string>& arguments);

// The link-scheme plugin: holds the links the program was started with and delivers links opened
// later to its listeners. On the desktop a later link starts a new process, so nothing is ever
// delivered after start; the delivery path is kept for platforms that have one.
class LinkSchemePlugin {
 public:
  using Listener = std::function<void(const Json& links)>;

  explicit LinkSchemePlugin(const std::vector<std::string>& arguments)
      : current_(links_from_command_line(arguments)) {}

  std::optional<std::vector<std::string>> current() const { return current_; }
  void listen(Listener listener);
  // Hands newly opened links (a JSON payload) to every listener.
  void deliver(const Json& payload);

 private:
  std::optional<std::vector<std::string>> current_;
  std::mutex mutex_;
  std::vector<Listener> listeners_;
};

// Stores the profile of the first import link that holds one, brings the main window forward and
// announces "profile-opened". Does nothing when no link yields a profile.
void take_in_links(AppHandle& app, PendingProfileSlot& slot, const std::vector<std::string>& links);

// The setup hook: the start-up intake, then the listener for later links.
void run_setup_hook(AppHandle& app, PendingProfileSlot& slot, LinkSchemePlugin& links);

}  // namespace tessan::core
