// Profile recognition on any text. Besides memory safety: whatever is found is itself a profile
// within the size limit, and the JSON check agrees with an independent parser (nlohmann's) on
// every text, up to the differences the check documents.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string_view>

#include "fuzz_check.hpp"
#include "recognition/find_profile.hpp"
#include "recognition/json_check.hpp"

namespace {

using namespace tessan::recognition;

// The check accepts escapes of lone UTF-16 surrogates, which nlohmann refuses.
bool has_surrogate_escape(std::string_view text) {
  for (std::size_t i = 0; i + 3 < text.size(); ++i) {
    if (text[i] == '\\' && text[i + 1] == 'u' && (text[i + 2] == 'd' || text[i + 2] == 'D')) {
      const char c = text[i + 3];
      if ((c >= '8' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')) return true;
    }
  }
  return false;
}

// It also refuses numbers beyond the range of a double, which the grammar allows: an exponent of
// three digits or more, or a run of hundreds of digits.
bool may_hold_huge_number(std::string_view text) {
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    run = digit ? run + 1 : 0;
    if (run >= 300) return true;
    if ((text[i] == 'e' || text[i] == 'E') && i + 1 < text.size()) {
      std::size_t j = i + 1;
      if (text[j] == '+' || text[j] == '-') ++j;
      std::size_t digits = 0;
      while (j + digits < text.size() && text[j + digits] >= '0' && text[j + digits] <= '9')
        ++digits;
      if (digits >= 3) return true;
    }
  }
  return false;
}

bool starts_with_bom(std::string_view text) { return text.starts_with("\xEF\xBB\xBF"); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  if (const auto found = find_profile(text)) {
    FUZZ_CHECK(found->size() <= MAX_PROFILE_BYTES);
    FUZZ_CHECK(json_profile(*found) == found);
  }

  // nlohmann skips a leading byte order mark, which JSON texts exchanged between systems must not
  // carry, and stops reading at a NUL byte; it nests without limit, so the check runs here with
  // room for any depth.
  if (!starts_with_bom(text) && text.find('\0') == std::string_view::npos) {
    const bool ours = json_check(text, size + 1).valid;
    const bool theirs = nlohmann::json::accept(text);
    FUZZ_CHECK(ours == theirs ||
               (ours && (has_surrogate_escape(text) || may_hold_huge_number(text))));
  }
  return 0;
}
