// The packed page: every listed file is carried, unpacks to the file's exact bytes, and is typed
// so that the engine accepts it.
#include "gtk/origin/assets.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace tessan::gtk {
namespace {

std::string read_page_file(std::string_view path) {
  std::ifstream file(std::string(TESSAN_PAGE_DIR) + std::string(path), std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

TEST(PageAssets, EachUnpacksToTheFileOnDisk) {
  ASSERT_FALSE(packed_assets().empty());
  AssetStore store(packed_assets());
  for (const PackedAsset& asset : packed_assets()) {
    SCOPED_TRACE(std::string(asset.path));
    const std::string* served = store.find(asset.path);
    ASSERT_NE(served, nullptr);
    EXPECT_EQ(*served, read_page_file(asset.path));
    EXPECT_LT(asset.packed.size(), asset.plain_size);
    // The second request is answered from the kept copy.
    EXPECT_EQ(store.find(asset.path), served);
  }
}

TEST(PageAssets, UnknownPathsAreNotFound) {
  AssetStore store(packed_assets());
  for (const char* path :
       {"/", "", "index.html", "/INDEX.HTML", "/index.html/", "/../page/index.html"}) {
    EXPECT_EQ(store.find(path), nullptr) << path;
  }
}

TEST(PageAssets, DamagedDataIsRefused) {
  const PackedAsset& first = packed_assets().front();
  // Cut short, as damage the decoder must see: the packed form has no checksum, so a flipped byte
  // can decode to another text of the same size (which one does depends on the page's contents).
  std::string damaged(first.packed.begin(), first.packed.end());
  damaged.resize(damaged.size() / 2);
  const auto* bytes = reinterpret_cast<const unsigned char*>(damaged.data());
  EXPECT_FALSE(unpack({first.path, {bytes, damaged.size()}, first.plain_size}));
  EXPECT_FALSE(unpack({first.path, first.packed, first.plain_size + 1}));
}

TEST(PageAssets, ContentTypes) {
  const struct {
    const char* path;
    const char* type;
  } cases[] = {
      {"/index.html", "text/html; charset=utf-8"},    {"/style.css", "text/css; charset=utf-8"},
      {"/main.js", "text/javascript; charset=utf-8"}, {"/tessan.svg", "image/svg+xml"},
      {"/notes", "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(content_type_for(c.path), c.type) << c.path;
}

}  // namespace
}  // namespace tessan::gtk
