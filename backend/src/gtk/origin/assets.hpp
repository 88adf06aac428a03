// The page files carried inside the program: looked up by path, unpacked on first use, and
// answered with their content type and the page's security policy.
#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tessan::gtk {

// One file as the build packed it (Brotli).
struct PackedAsset {
  std::string_view path;  // starts with "/"
  std::span<const unsigned char> packed;
  std::size_t plain_size;
};

// The build's asset table; each program links the generated table of its own page.
std::span<const PackedAsset> packed_assets();

// Sent with every response: the page may run and style only from its own files, show images from
// them or data: URLs, and open no connection but the one to the endpoint for large calls (small
// calls go through a script message handler, which no policy governs).
inline constexpr std::string_view PAGE_SECURITY_POLICY =
    "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
    "connect-src tessan://localhost/.tessan/invoke";

// The content type for a path, from its extension.
std::string_view content_type_for(std::string_view path);

// Unpacks one packed file; nothing when the data is damaged or not of the recorded size.
std::optional<std::string> unpack(const PackedAsset& asset);

// Serves the table to the web view: each file is unpacked once, when first asked for, and kept.
class AssetStore {
 public:
  explicit AssetStore(std::span<const PackedAsset> assets) : assets_(assets) {}
  // The plain bytes of a path, or null when the table has no such file.
  const std::string* find(std::string_view path);

 private:
  struct Unpacked {
    std::string_view path;
    std::string bytes;
  };
  std::span<const PackedAsset> assets_;
  std::deque<Unpacked> unpacked_;  // stable addresses: callers keep pointers
};

}  // namespace tessan::gtk
