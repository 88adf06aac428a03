// Unpacking and typing of the embedded page files.
#include "gtk/origin/assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

namespace tessan::gtk {

std::string_view content_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 5> TYPES{{
      {".html", "text/html; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
  }};
  // Suffixes are compared case-sensitively: "/app.js" gets the JavaScript type, while "/APP.JS"
  // falls through to the generic one below.
  for (const auto& [extension, type] : TYPES) {
    if (path.ends_with(extension)) return type;
  }
  return "application/octet-stream";
}

std::optional<std::string> unpack(const PackedAsset& asset) {
  std::string plain(asset.plain_size, '\0');
  std::size_t size = plain.size();
  // `size` goes in as the room in `plain` and comes back as the bytes written, so longer data
  // fails to decode and shorter data is caught by the size comparison.
  const BrotliDecoderResult result =
      BrotliDecoderDecompress(asset.packed.size(), asset.packed.data(), &size,
                              reinterpret_cast<std::uint8_t*>(plain.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || size != asset.plain_size) return std::nullopt;
  return plain;
}

const std::string* AssetStore::find(std::string_view path) {
  for (const Unpacked& done : unpacked_) {
    if (done.path == path) return &done.bytes;
  }
  const auto packed = std::find_if(assets_.begin(), assets_.end(),
                                   [path](const PackedAsset& asset) { return asset.path == path; });
  if (packed == assets_.end()) return nullptr;
  auto plain = unpack(*packed);
  // A failed unpack is not remembered, so the next request for that path tries again.
  if (!plain) return nullptr;
  // Keeps the table's own path view, not the caller's `path`, whose text may be gone after this
  // call.
  unpacked_.push_back({packed->path, std::move(*plain)});
  return &unpacked_.back().bytes;
}

}  // namespace tessan::gtk
