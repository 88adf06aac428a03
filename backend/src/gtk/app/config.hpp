// The program's fixed identity and window, carried in the binary.
#pragma once

#include <string_view>

namespace tessan::gtk {

inline constexpr std::string_view PRODUCT_NAME = "Tessan";
// Also names the per-user data and cache folders that hold the page's local storage.
inline constexpr const char* APP_ID = "app.tessan.Client";

inline constexpr const char* WINDOW_TITLE = "Tessan";
// The window's X11 class, which desktops match with the menu entry's StartupWMClass.
inline constexpr const char* X11_WINDOW_CLASS = "tessan";
// The 16x16 window icon in the program's compiled resource.
inline constexpr const char* WINDOW_ICON_RESOURCE =
    "/app/tessan/Client/icons/16x16/apps/app.tessan.Client.png";
// The page's size in logical pixels, at start and at the smallest: the window adds its own title
// bar, when it draws one, around them.
inline constexpr int WINDOW_WIDTH = 460;
inline constexpr int WINDOW_HEIGHT = 800;
inline constexpr int WINDOW_MIN_WIDTH = 380;
inline constexpr int WINDOW_MIN_HEIGHT = 560;

// The page's own origin: served from the embedded assets, never from the network.
inline constexpr const char* ASSET_SCHEME = "tessan";
inline constexpr const char* ASSET_HOST = "localhost";
inline constexpr const char* START_URL = "tessan://localhost/index.html";
// Where the page posts calls too large for a script message. The leading dot keeps it apart from
// every page file, and the asset origin answers it before looking at the page's files.
inline constexpr const char* INVOKE_PATH = "/.tessan/invoke";
inline constexpr const char* INVOKE_URL = "tessan://localhost/.tessan/invoke";

}  // namespace tessan::gtk
