// Hosts of non-special URLs, after the URL Standard: an IPv6 address in brackets, or an opaque
// host.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tessan::core {

// The host as the URL serialises it (an IPv6 address compressed and in brackets, an opaque host
// percent-encoded), or nothing when `in` is no host.
std::optional<std::string> parse_host(std::string_view in);

}  // namespace tessan::core
