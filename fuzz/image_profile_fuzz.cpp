// The picture path on any file: decoding under its limits, QR reading, the profile check. Every
// answer is a profile or one of the fixed picture messages.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.hpp"
#include "recognition/find_profile.hpp"
#include "recognition/pictures/image_profile.hpp"
#include "recognition/pictures/messages.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tessan::recognition;
  namespace m = messages;
  static const std::array<std::string_view, 5> answers = {m::IMAGE_UNREADABLE, m::NOT_AN_IMAGE,
                                                          m::IMAGE_TOO_LARGE, m::NO_QR_CODE,
                                                          m::NO_PROFILE_IN_QR_CODE};

  const auto outcome = profile_from_image_bytes({reinterpret_cast<const char*>(data), size});
  if (outcome) {
    FUZZ_CHECK(json_profile(outcome.value()) == outcome.value());
  } else {
    bool known = false;
    for (const auto answer : answers) known = known || outcome.message() == answer;
    FUZZ_CHECK(known);
  }
  return 0;
}
