// Routing at the app's origin: its page files and the invoke endpoint under the app's own host,
// and not found for any other host, a port, another scheme, or an unknown path.
#include "gtk/origin/asset_scheme.hpp"

#include <gtest/gtest.h>

namespace tessan::gtk {
namespace {

TEST(AssetOrigin, RoutesByOriginThenPath) {
  const struct {
    const char* uri;
    const char* path;
    AssetRoute::Kind kind;
  } cases[] = {
      {"tessan://localhost/index.html", "/index.html", AssetRoute::FILE},
      {"tessan://localhost/main.js?v=1#top", "/main.js", AssetRoute::FILE},
      {"tessan://localhost/.tessan/invoke", "/.tessan/invoke", AssetRoute::INVOKE},
      {"tessan://localhost/missing.html", "/missing.html", AssetRoute::NOT_FOUND},
      // Another host names another origin: nothing of the app's is served there.
      {"tessan://evil/index.html", "/index.html", AssetRoute::NOT_FOUND},
      {"tessan://evil/.tessan/invoke", "/.tessan/invoke", AssetRoute::NOT_FOUND},
      {"tessan://localhost.evil/index.html", "/index.html", AssetRoute::NOT_FOUND},
      {"tessan://LOCALHOST/index.html", "/index.html", AssetRoute::NOT_FOUND},
      {"tessan://127.0.0.1/index.html", "/index.html", AssetRoute::NOT_FOUND},
      {"tessan://localhost:80/index.html", "/index.html", AssetRoute::NOT_FOUND},
      {"tessan:///index.html", "/index.html", AssetRoute::NOT_FOUND},
      {"tessan:index.html", "index.html", AssetRoute::NOT_FOUND},
      {"http://localhost/index.html", "/index.html", AssetRoute::NOT_FOUND},
      {nullptr, "/index.html", AssetRoute::NOT_FOUND},
      {"tessan://localhost/index.html", nullptr, AssetRoute::NOT_FOUND},
  };
  AssetStore store(packed_assets());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uri ? c.uri : "(no address)");
    const AssetRoute route = route_asset_request(store, c.uri, c.path);
    EXPECT_EQ(route.kind, c.kind);
    if (route.kind == AssetRoute::FILE) {
      EXPECT_EQ(route.bytes, store.find(c.path));
      EXPECT_EQ(route.content_type, content_type_for(c.path));
    } else {
      EXPECT_EQ(route.bytes, nullptr);
    }
  }
}

}  // namespace
}  // namespace tessan::gtk
