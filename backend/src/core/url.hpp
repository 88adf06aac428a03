// The part of the WHATWG URL Standard that opened links need: parsing a URL without a base and
// writing it back, for URLs of non-special schemes such as "tessan5".
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tessan::core {

struct ParsedUrl {
  std::string scheme;  // lower case
  std::string href;    // the serialised URL
};

// Parses `input` as the URL Standard's basic URL parser does with no base URL. Returns nothing when
// the input is no URL. Special schemes (http, https, ws, wss, ftp, file) have host and path rules
// of their own that links never need, so their URLs are reported with the scheme only and an
// empty href.
std::optional<ParsedUrl> parse_url(std::string_view raw);

}  // namespace tessan::core
