// The base64 decoder on any text, under both policies. Decoding is strict, so every accepted text
// is the one canonical encoding of what it decodes to; and every byte string survives encoding and
// decoding.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/base64.hpp"
#include "fuzz_check.hpp"
#include "support/base64_encoding.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using tessan::base64::decode;
  using tessan::base64::STANDARD_PADDED;
  using tessan::base64::URL_SAFE_UNPADDED;
  namespace encode = tessan::test_support;
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  if (const auto bytes = decode(input, URL_SAFE_UNPADDED)) {
    FUZZ_CHECK(encode::base64url(*bytes) == input);
  }
  if (const auto bytes = decode(input, STANDARD_PADDED)) {
    FUZZ_CHECK(encode::standard_base64(*bytes) == input);
  }
  FUZZ_CHECK(decode(encode::base64url(input), URL_SAFE_UNPADDED) == input);
  FUZZ_CHECK(decode(encode::standard_base64(input), STANDARD_PADDED) == input);
  return 0;
}
