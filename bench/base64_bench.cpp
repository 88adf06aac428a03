// Base64 decoding of the two texts the program decodes: an import link payload at its largest
// (URL-safe, unpadded) and the image data of a 3 MiB picture (standard, padded), each beside a
// plain copy of the same text into a fresh string, the floor any decoder pays to produce its bytes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>

#include "base/base64.hpp"
#include "recognition/find_profile.hpp"
#include "support/base64_encoding.hpp"

namespace {

std::string random_bytes(std::size_t size) {
  std::mt19937 rng(7);
  std::string bytes(size, '\0');
  for (char& b : bytes) b = static_cast<char>(rng());
  return bytes;
}

// The longest payload a link may have, whose last group is a partial one.
const std::string& link_payload() {
  static const std::string text = [] {
    const std::string bytes = random_bytes(tessan::recognition::MAX_PROFILE_BYTES - 1);
    return tessan::test_support::base64url(bytes);
  }();
  return text;
}

// A picture file's base64 text, ending in padding.
const std::string& image_data() {
  static const std::string text = tessan::test_support::standard_base64(random_bytes(3u << 20 | 1));
  return text;
}

std::optional<std::string> decode_link(const std::string& text) {
  return tessan::base64::decode(text, tessan::base64::URL_SAFE_UNPADDED);
}

std::optional<std::string> decode_image(const std::string& text) {
  return tessan::base64::decode(text, tessan::base64::STANDARD_PADDED);
}

void BM_Decode(benchmark::State& state, const std::string& (*input)(),
               std::optional<std::string> (*decode)(const std::string&)) {
  const std::string& text = input();
  if (!decode(text)) throw std::logic_error("the input must decode");
  for (auto _ : state) {
    auto bytes = decode(text);
    benchmark::DoNotOptimize(bytes);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// Baseline: the text copied as it is.
void BM_Copy(benchmark::State& state, const std::string& (*input)()) {
  const std::string& text = input();
  for (auto _ : state) {
    std::string copy(text);
    benchmark::DoNotOptimize(copy);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

BENCHMARK_CAPTURE(BM_Decode, link_payload_url_safe, link_payload, decode_link);
BENCHMARK_CAPTURE(BM_Copy, link_payload_copy, link_payload);
BENCHMARK_CAPTURE(BM_Decode, image_data_standard, image_data, decode_image);
BENCHMARK_CAPTURE(BM_Copy, image_data_copy, image_data);

}  // namespace

BENCHMARK_MAIN();
