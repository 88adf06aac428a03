// The text helpers against a plain reference: UTF-8 decoded one code point at a time by the rules
// of RFC 3629, without the helpers' eight-byte runs and copying of whole runs. The input's first
// two bytes pick the number of UTF-16 code units prefix_in_units may take; the rest is the text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/text.hpp"
#include "fuzz_check.hpp"

namespace {

namespace text = tessan::text;

// The length of the well-formed sequence at the start of `bytes`, or 0: the code point it encodes
// must need exactly that many bytes, and be no surrogate and no more than U+10FFFF.
std::size_t reference_sequence(std::string_view bytes) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned lead = byte(0);
  std::size_t size = 0;
  std::uint32_t point = 0;
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) {
    size = 2;
    point = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    size = 3;
    point = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    size = 4;
    point = lead & 0x07;
  } else {
    return 0;
  }
  if (bytes.size() < size) return 0;
  for (std::size_t i = 1; i < size; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    point = (point << 6) | (byte(i) & 0x3F);
  }
  const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (point < least[size] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return 0;
  return size;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t most_units = data[0] | (std::size_t{data[1]} << 8);
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 2, size - 2);

  std::string expected;
  bool valid = true;
  std::size_t units = 0;
  std::size_t at = 0;
  while (at < bytes.size()) {
    const std::size_t sequence = reference_sequence(bytes.substr(at));
    const std::size_t width = sequence == 4 ? 2 : 1;
    valid = valid && sequence > 0;
    if (units + width > most_units) break;
    units += width;
    expected += sequence > 0 ? bytes.substr(at, sequence) : "\xEF\xBF\xBD";
    at += sequence > 0 ? sequence : 1;
  }
  const bool cut = at < bytes.size();
  for (std::size_t rest = at; valid && rest < bytes.size();) {
    const std::size_t sequence = reference_sequence(bytes.substr(rest));
    valid = sequence > 0;
    rest += sequence;
  }

  const auto prefix = text::prefix_in_units(bytes, most_units);
  FUZZ_CHECK(prefix.text == expected);
  FUZZ_CHECK(prefix.cut == cut);
  FUZZ_CHECK(text::is_valid_utf8(bytes) == valid);
  FUZZ_CHECK(text::is_valid_utf8(prefix.text));
  return 0;
}
