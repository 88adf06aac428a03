// The checks of the `native` command, in their order, before anything reaches the tunnel service.
#include "service/native_service.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tessan::service {
namespace {

// Records what reaches the service, so the tests see which calls passed the checks.
class RecordingService final : public NativeService {
 public:
  // Succeeds whatever it is given, so an error seen by a test must come from the checks in front
  // of it. The name is copied because a string_view does not own its text.
  Result<Json> call(std::string_view method, const Json& args) override {
    last_method = std::string(method);
    last_args = args;
    return Json("handed off");
  }
  // Empty until a call arrives, which is how the tests tell that a request was stopped earlier.
  std::string last_method;
  Json last_args;
};

struct Case {
  const char* name;
  std::string method;
  Json args;
  std::string message;  // empty: reaches the service
};

class NativeChecks : public ::testing::TestWithParam<Case> {};

// Runs one table row on a fresh service, so nothing recorded by another row can be mistaken for
// this one's call.
TEST_P(NativeChecks, FirstFailingStepAnswers) {
  const Case& c = GetParam();
  RecordingService service;
  const auto result = call_native(service, c.method, c.args);
  if (c.message.empty()) {
    ASSERT_TRUE(result.ok()) << result.message();
    EXPECT_EQ(service.last_method, c.method);
  } else {
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.message(), c.message);
    // An error alone is not enough: the refused call must also not have reached the service.
    EXPECT_TRUE(service.last_method.empty());
  }
}

// 32 + 16 + 16 = 64 hex digits in mixed case, so the rows for 63 and 65 are one off by removing or
// adding a character.
const std::string HEX64 = std::string(32, 'a') + std::string(16, 'F') + "0123456789abcDEF";
const std::string INVALID_PROFILE = "Invalid Tessan v5 device profile.";
const std::string INVALID_KEY = "Invalid operator signing key.";

std::string cyrillic(std::size_t letters) {
  // Each letter takes two bytes in UTF-8. 66,560 letters are 133,120 bytes, exactly the limit, so
  // the rows built from this show that bytes are counted, not characters.
  std::string s;
  for (std::size_t i = 0; i < letters; ++i) s += "ж";
  return s;
}

// The name is checked before the arguments: "saveprofile" with a bad profile is reported as an
// unknown method. An empty signer is accepted but a missing one is not, while an empty profile is
// refused like a missing one. The row with "g" swaps the first digit and keeps the length at 64,
// so only the character can be at fault. Row names become test names and must be unique, of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, NativeChecks,
    ::testing::Values(
        Case{"state_null_args", "state", nullptr, ""},
        Case{"state_object", "state", Json::object(), ""},
        Case{"test_log", "testLog", Json::object(), ""},
        Case{"other_method_string_args", "connect", Json("x"), ""},
        Case{"capitalised", "State", Json::object(), "unknown method State"},
        Case{"trailing_blank", "state ", Json::object(), "unknown method state "},
        Case{"empty_name", "", Json::object(), "unknown method "},
        Case{"unknown_with_bad_profile", "saveprofile", Json{{"profile", 5}},
             "unknown method saveprofile"},
        Case{"profile_at_limit", "saveProfile", Json{{"profile", std::string(133120, 'x')}}, ""},
        Case{"profile_over_limit", "saveProfile", Json{{"profile", std::string(133121, 'x')}},
             INVALID_PROFILE},
        Case{"profile_cyrillic_at_limit", "saveProfile", Json{{"profile", cyrillic(66560)}}, ""},
        Case{"profile_cyrillic_over", "saveProfile", Json{{"profile", cyrillic(66561)}},
             INVALID_PROFILE},
        Case{"profile_empty", "saveProfile", Json{{"profile", ""}}, INVALID_PROFILE},
        Case{"profile_number", "saveProfile", Json{{"profile", 1}}, INVALID_PROFILE},
        Case{"profile_object", "saveProfile", Json{{"profile", Json::object()}}, INVALID_PROFILE},
        Case{"profile_missing", "saveProfile", Json::object(), INVALID_PROFILE},
        Case{"profile_args_null", "saveProfile", nullptr, INVALID_PROFILE},
        Case{"profile_args_string", "saveProfile", Json("{}"), INVALID_PROFILE},
        Case{"signer_empty", "beginEnrollment", Json{{"signer", ""}}, ""},
        Case{"signer_mixed_case", "beginEnrollment", Json{{"signer", HEX64}}, ""},
        Case{"signer_63", "beginEnrollment", Json{{"signer", HEX64.substr(1)}}, INVALID_KEY},
        Case{"signer_65", "beginEnrollment", Json{{"signer", HEX64 + "a"}}, INVALID_KEY},
        Case{"signer_with_g", "beginEnrollment",
             Json{{"signer", std::string("g").append(HEX64, 1)}}, INVALID_KEY},
        Case{"signer_number", "beginEnrollment", Json{{"signer", 7}}, INVALID_KEY},
        Case{"signer_missing", "beginEnrollment", Json::object(), INVALID_KEY}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NativeHandOff, MissingArgsArriveAsAnEmptyObject) {
  RecordingService service;
  ASSERT_TRUE(call_native(service, "state", nullptr).ok());
  // Null arguments are turned into {} on the way, so a service can look up keys without a null
  // check.
  EXPECT_EQ(service.last_args, Json::object());
}

TEST(NativeHandOff, DesktopAnswersEveryAcceptedCallWithTheTunnelMessage) {
  DesktopNativeService desktop;
  for (const auto method : NATIVE_METHODS) {
    // Two methods check their arguments, so they get the smallest ones that pass; with {} they
    // would fail with their own messages and not reach the desktop service. A new method with a
    // check needs a line here too.
    Json args = Json::object();
    if (method == "saveProfile") args = Json{{"profile", "{}"}};
    if (method == "beginEnrollment") args = Json{{"signer", ""}};
    const auto result = call_native(desktop, method, args);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.message(), "the tunnel runs only on Android and macOS") << method;
  }
}

}  // namespace
}  // namespace tessan::service
