// The asset origin's answers: a page file with its type and the page's policy, the bridge's answer
// at the invoke endpoint, or not found.
#include "gtk/origin/asset_scheme.hpp"

#include "gtk/app/config.hpp"
#include "gtk/bridge/invoke_endpoint.hpp"
#include "gtk/origin/scheme_response.hpp"

namespace tessan::gtk {
namespace {

constexpr unsigned HTTP_FOUND = 200;
constexpr unsigned HTTP_NOT_FOUND = 404;
constexpr std::string_view NOT_FOUND_TYPE = "text/plain; charset=utf-8";

}  // namespace

// The page may connect to the invoke endpoint and nowhere else.
static_assert(PAGE_SECURITY_POLICY.substr(PAGE_SECURITY_POLICY.rfind(' ') + 1) ==
              std::string_view(INVOKE_URL));

bool is_app_address(const char* uri) {
  if (uri == nullptr) return false;
  g_autoptr(GUri) parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
  if (parsed == nullptr) return false;
  const char* host = g_uri_get_host(parsed);
  return g_str_equal(g_uri_get_scheme(parsed), ASSET_SCHEME) && host != nullptr &&
         g_str_equal(host, ASSET_HOST) && g_uri_get_port(parsed) == -1;
}

AssetRoute route_asset_request(AssetStore& assets, const char* uri, const char* path) {
  if (path == nullptr || !is_app_address(uri)) return {};
  if (std::string_view(path) == INVOKE_PATH)
    return {.kind = AssetRoute::INVOKE, .bytes = nullptr, .content_type = {}};
  const std::string* bytes = assets.find(path);
  if (bytes == nullptr) return {};
  return {.kind = AssetRoute::FILE, .bytes = bytes, .content_type = content_type_for(path)};
}

void AssetScheme::register_on(WebKitWebContext* context) {
  webkit_web_context_register_uri_scheme(context, ASSET_SCHEME, on_request, this, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(
      webkit_web_context_get_security_manager(context), ASSET_SCHEME);
}

void AssetScheme::on_request(WebKitURISchemeRequest* request, gpointer self) {
  static_cast<AssetScheme*>(self)->serve(request);
}

void AssetScheme::serve(WebKitURISchemeRequest* request) {
  const AssetRoute route = route_asset_request(assets_, webkit_uri_scheme_request_get_uri(request),
                                               webkit_uri_scheme_request_get_path(request));
  if (route.kind == AssetRoute::INVOKE) {
    invoke_.take(request, view_());
    return;
  }

  // The store keeps the bytes for the program's life, so the response need not copy them.
  if (route.kind == AssetRoute::FILE) {
    g_autoptr(GBytes) body = g_bytes_new_static(route.bytes->data(), route.bytes->size());
    respond(request, HTTP_FOUND, body, route.content_type);
  } else {
    g_autoptr(GBytes) body = g_bytes_new_static("", 0);
    respond(request, HTTP_NOT_FOUND, body, NOT_FOUND_TYPE);
  }
}

}  // namespace tessan::gtk
