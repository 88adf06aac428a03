// The app's own origin, tessan://localhost: the page files from the embedded assets and the
// invoke endpoint for large page calls. Nothing else answers under the app's scheme.
#pragma once

#include <webkit/webkit.h>

#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "gtk/origin/assets.hpp"

namespace tessan::gtk {

class InvokeEndpoint;

// True for an address of the app's own origin: its scheme and host, and no port.
bool is_app_address(const char* uri);

// What the origin does with a request.
struct AssetRoute {
  enum Kind { NOT_FOUND, INVOKE, FILE };
  Kind kind = NOT_FOUND;
  const std::string* bytes = nullptr;  // FILE: the plain bytes, kept by the store
  std::string_view content_type;       // FILE: from the path's extension
};

// Routes a request by its address and its path (as the engine gives them). What is not addressed
// to the app's own origin is not found, whatever its path: the scheme is the app's alone, but a
// page may name any host under it.
AssetRoute route_asset_request(AssetStore& assets, const char* uri, const char* path);

// The view the origin answers for at this moment, or null once the window is gone.
using CurrentView = std::function<WebKitWebView*()>;

// Serves the origin to every view of a web context. Lives as long as the program.
class AssetScheme {
 public:
  AssetScheme(std::span<const PackedAsset> assets, InvokeEndpoint& invoke, CurrentView view)
      : assets_(assets), invoke_(invoke), view_(std::move(view)) {}
  AssetScheme(const AssetScheme&) = delete;
  AssetScheme& operator=(const AssetScheme&) = delete;

  // Registers the scheme on the context, as a secure one so that the page may use it as its
  // own origin.
  void register_on(WebKitWebContext* context);

 private:
  static void on_request(WebKitURISchemeRequest* request, gpointer self);
  void serve(WebKitURISchemeRequest* request);

  AssetStore assets_;
  InvokeEndpoint& invoke_;
  CurrentView view_;
};

}  // namespace tessan::gtk
