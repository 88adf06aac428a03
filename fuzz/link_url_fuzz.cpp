// The link intake on any command-line argument: URL parsing and serialising, then the intake that
// may fill the pending profile. Serialising is idempotent (a serialised URL parses back to
// itself) and its output is printable ASCII, as the URL Standard makes it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/opened_links.hpp"
#include "core/url.hpp"
#include "fuzz_check.hpp"

namespace {

using namespace tessan::core;
using tessan::Json;

class SilentApp final : public AppHandle {
 public:
  Window* find_window(std::string_view) override { return nullptr; }
  bool emit(std::string_view, const Json&) override { return true; }
};

bool printable_ascii(std::string_view text) {
  for (const char c : text) {
    if (c < 0x20 || c >= 0x7F) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);

  if (const auto url = parse_url(input); url && !url->href.empty()) {
    FUZZ_CHECK(printable_ascii(url->href));
    const auto again = parse_url(url->href);
    FUZZ_CHECK(again && again->href == url->href && again->scheme == url->scheme);
  }

  const std::vector<std::string> arguments{input};
  if (const auto links = links_from_command_line(arguments)) {
    FUZZ_CHECK(links->size() == 1);
    SilentApp app;
    PendingProfileSlot slot;
    take_in_links(app, slot, *links);
    (void)slot.take();
  }
  return 0;
}
