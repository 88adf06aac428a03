// The `native` command's checks and the hand-off to the platform's tunnel service.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"

namespace tessan::service {

inline constexpr std::array<std::string_view, 22> NATIVE_METHODS = {
    "state",           "connect",           "disconnect",    "hasSetup",          "listProfiles",
    "selectProfile",   "renameProfile",     "removeProfile", "saveProfile",       "forgetSetup",
    "beginEnrollment", "retiredLinkNotice", "helperStatus",  "installHelper",     "removeHelper",
    "setSettings",     "openVpnSettings",   "connectionLog", "copyConnectionLog", "exportTestLog",
    "clearTestLog",    "testLog",
};

inline constexpr std::size_t SIGNING_KEY_HEX_DIGITS = 64;

inline constexpr std::string_view UNKNOWN_METHOD_PREFIX = "unknown method ";
inline constexpr std::string_view INVALID_PROFILE = "Invalid Tessan v5 device profile.";
inline constexpr std::string_view INVALID_SIGNING_KEY = "Invalid operator signing key.";
inline constexpr std::string_view NO_TUNNEL_HERE = "the tunnel runs only on Android and macOS";

// The platform's tunnel service. A platform that has one plugs it in here.
class NativeService {
 public:
  virtual ~NativeService() = default;
  // Called only with a listed method and an argument value that passed the checks.
  virtual Result<Json> call(std::string_view method, const Json& args) = 0;
};

// The desktop build has no tunnel service: every call fails with the same message.
class DesktopNativeService final : public NativeService {
 public:
  Result<Json> call(std::string_view method, const Json& args) override;
};

// The whole `native` command: name check, default arguments, argument checks, hand-off.
// `args` is null when the caller sent none.
Result<Json> call_native(NativeService& service, std::string_view method, const Json& args);

}  // namespace tessan::service
