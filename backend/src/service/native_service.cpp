// The `native` command: only listed methods, and only well-formed outside material, reach the
// tunnel service.
#include "service/native_service.hpp"

#include <algorithm>
#include <string>

#include "base/ascii.hpp"
#include "base/device_profile.hpp"

namespace tessan::service {
namespace {

// The match is exact and case-sensitive, so "Connect" is refused although "connect" is listed.
bool is_listed(std::string_view method) {
  return std::find(NATIVE_METHODS.begin(), NATIVE_METHODS.end(), method) != NATIVE_METHODS.end();
}

// Gives null both for a missing key and for `args` that is no object. The pointer reaches into
// `args`, so it must not outlive it.
const Json* member(const Json& args, const char* key) {
  if (!args.is_object()) return nullptr;
  const auto it = args.find(key);
  return it == args.end() ? nullptr : &*it;
}

bool is_valid_profile_argument(const Json& args) {
  const Json* profile = member(args, "profile");
  if (profile == nullptr || !profile->is_string()) return false;
  // Counts bytes, not characters; the string check above must come first, since `get_ref` throws
  // on another type.
  const auto size = profile->get_ref<const std::string&>().size();
  return size >= 1 && size <= MAX_PROFILE_BYTES;
}

bool is_valid_signer_argument(const Json& args) {
  const Json* signer = member(args, "signer");
  if (signer == nullptr || !signer->is_string()) return false;
  const auto& text = signer->get_ref<const std::string&>();
  // An empty signer passes, whereas a missing or non-string one was already refused above.
  if (text.empty()) return true;
  return text.size() == SIGNING_KEY_HEX_DIGITS &&
         std::all_of(text.begin(), text.end(), ascii::is_hex_digit);
}

}  // namespace

Result<Json> DesktopNativeService::call(std::string_view, const Json&) {
  return fail(std::string(NO_TUNNEL_HERE));
}

Result<Json> call_native(NativeService& service, std::string_view method, const Json& args) {
  if (!is_listed(method)) return fail(std::string(UNKNOWN_METHOD_PREFIX) + std::string(method));
  // Only null is replaced; an array or number goes on as it is. A `saveProfile` without arguments
  // thus still fails, as the empty object has no profile.
  const Json effective = args.is_null() ? Json::object() : args;
  if (method == "saveProfile" && !is_valid_profile_argument(effective)) {
    return fail(std::string(INVALID_PROFILE));
  }
  if (method == "beginEnrollment" && !is_valid_signer_argument(effective)) {
    return fail(std::string(INVALID_SIGNING_KEY));
  }
  return service.call(method, effective);
}

}  // namespace tessan::service
