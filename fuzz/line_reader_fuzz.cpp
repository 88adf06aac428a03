// The line reader's two ways through a stream: long plain strings copied straight out of a stream
// buffer's get area (the fast way), and a character at a time where the stream has no buffer (the
// slow way, as the lexer reads anything else). The input's first byte picks the size of the pieces
// a buffered stream hands out and a line's byte budget; the rest is read line by line, each line
// once through each kind of stream. Every line must read alike through all three: the same value,
// or a refusal, with the same refusal where it is the line's length; and each must leave its stream
// at the start of the same next line.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "base/json_input.hpp"
#include "fuzz_check.hpp"
#include "support/chunked_buffer.hpp"

namespace {

using tessan::Json;
using tessan::Result;
using tessan::test_support::ChunkedBuffer;

// Line budgets, picked by the input: none, or a few bytes either side of a long string.
constexpr std::size_t BUDGETS[] = {std::string::npos, 4096, 5000, 64};

// Read as the runner reads requests, or as bare arguments.
constexpr std::string_view MEMBER = "args";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t choice = data[0];
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::size_t chunk = 1 + (choice & 0x0F) * 97;
  const std::size_t budget = BUDGETS[(choice >> 4) & 0x03];
  const auto member = (choice & 0x40) != 0 ? std::optional(MEMBER) : std::nullopt;

  std::stringbuf whole(text);
  ChunkedBuffer pieces(text, chunk);
  ChunkedBuffer unbuffered(text, 0);
  std::streambuf* const streams[] = {&whole, &pieces, &unbuffered};
  while (whole.sgetc() != std::stringbuf::traits_type::eof()) {
    std::optional<Result<Json>> first;
    for (std::streambuf* stream : streams) {
      auto read = tessan::read_json_line(*stream, member, budget);
      if (!first) {
        first = std::move(read);
        continue;
      }
      FUZZ_CHECK(read.ok() == first->ok());
      if (read) {
        FUZZ_CHECK(read.value() == first->value());
      } else if (read.message() == tessan::line_too_long(budget) ||
                 first->message() == tessan::line_too_long(budget)) {
        FUZZ_CHECK(read.message() == first->message());
      }
    }
    // Each stream is at the same next line.
    const auto next = whole.sgetc();
    FUZZ_CHECK(pieces.sgetc() == next && unbuffered.sgetc() == next);
  }
  FUZZ_CHECK(pieces.sgetc() == std::streambuf::traits_type::eof() &&
             unbuffered.sgetc() == std::streambuf::traits_type::eof());
  return 0;
}
