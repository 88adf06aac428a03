// Both base64 decoders on any text. Both are strict, so every accepted text is the one canonical
// encoding of what it decodes to; and every byte string survives encoding and decoding.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.hpp"
#include "recognition/base64url.hpp"
#include "recognition/pictures/standard_base64.hpp"
#include "support/base64_encoding.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tessan::recognition;
  namespace encode = tessan::test_support;
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  if (const auto bytes = decode_base64url(input)) FUZZ_CHECK(encode::base64url(*bytes) == input);
  if (const auto bytes = decode_standard_base64(input)) {
    FUZZ_CHECK(encode::standard_base64(*bytes) == input);
  }
  FUZZ_CHECK(decode_base64url(encode::base64url(input)) == input);
  FUZZ_CHECK(decode_standard_base64(encode::standard_base64(input)) == input);
  return 0;
}
