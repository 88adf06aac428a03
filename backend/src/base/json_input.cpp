// Bounded JSON input, built by our own SAX handler: nlohmann's own builders copy every string out
// of the lexer's buffer, which for a 100 MB argument means one more 100 MB copy at the peak; this
// one moves them. A line read from a stream hands its long plain strings (a picture's base64 text)
// past the lexer, which would otherwise take them a character at a time into two buffers.
#include "base/json_input.hpp"

#include <algorithm>
#include <climits>
#include <deque>
#include <iterator>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

#include "base/text.hpp"

namespace tessan {
namespace {

// Strings read past the lexer, by their number among the text's strings (keys included, counted
// from 1 in text order); the lexer saw each as an empty string.
using TakenStrings = std::deque<std::pair<std::size_t, std::string>>;

class MovingBuilder {
 public:
  // `arguments_member`: see read_json_line.
  MovingBuilder(std::optional<std::string_view> arguments_member, TakenStrings* taken)
      : arguments_member_(arguments_member), frame_(arguments_member ? 1 : 0), taken_(taken) {}

  bool null() { return put(nullptr); }
  // Every value and key counts, containers too.
  bool boolean(bool value) { return put(value); }
  bool number_integer(Json::number_integer_t value) { return put(value); }
  bool number_unsigned(Json::number_unsigned_t value) { return put(value); }
  bool number_float(Json::number_float_t value, const Json::string_t&) { return put(value); }
  bool string(Json::string_t& value) {
    restore(value);
    return put(std::move(value));
  }
  bool binary(Json::binary_t& value) { return put(Json::binary(std::move(value))); }
  bool start_object(std::size_t) { return open(Json::object()); }
  bool key(Json::string_t& name) {
    if (!count()) return false;
    restore(name);
    key_ = std::move(name);
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(Json::array()); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
    message_ = std::string("not valid JSON: ") + error.what();
    return false;
  }

  Json take() { return std::move(root_); }
  const std::string& message() const { return message_; }

 private:
  // Gives a string read past the lexer its text back; the lexer hands over strings in text order.
  void restore(Json::string_t& value) {
    ++strings_;
    if (taken_ != nullptr && !taken_->empty() && taken_->front().first == strings_) {
      value = std::move(taken_->front().second);
      taken_->pop_front();
    }
  }

  // Places a value in the innermost open container (the root when none is open).
  Json* place(Json&& value) {
    if (open_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Json& container = *open_.back();
    if (container.is_array()) {
      container.push_back(std::move(value));
      return &container.back();
    }
    Json& slot = container[key_];  // a repeated key keeps its last value
    slot = std::move(value);
    return &slot;
  }
  bool count() {
    if (++values_ <= MAX_JSON_VALUES) return true;
    message_ = TOO_MANY_VALUES;
    return false;
  }
  bool put(Json&& value) {
    if (!count()) return false;
    place(std::move(value));
    return true;
  }
  // Containers on the open path never move: only the innermost one gains elements.
  bool open(Json&& container) {
    if (!count()) return false;
    const std::size_t level = open_.size() + 1;  // of the new container; the top value is 1
    if (level == frame_ + 1) {
      in_arguments_ = frame_ == 0 || (open_.back()->is_object() && key_ == *arguments_member_);
    }
    if (in_arguments_ && level - frame_ > MAX_JSON_NESTING) {
      message_ = ARGUMENTS_TOO_DEEP;
      return false;
    }
    if (level > MAX_JSON_NESTING + frame_) {
      message_ =
          "request nested deeper than " + std::to_string(MAX_JSON_NESTING + frame_) + " levels";
      return false;
    }
    open_.push_back(place(std::move(container)));
    return true;
  }
  bool close() {
    open_.pop_back();
    return true;
  }

  std::optional<std::string_view> arguments_member_;
  std::size_t frame_;          // levels of the text above the arguments' top value: 0 or 1
  bool in_arguments_ = false;  // whether the open path runs through the arguments
  Json root_;
  std::vector<Json*> open_;
  std::string key_;
  std::string message_;
  TakenStrings* taken_;
  std::size_t strings_ = 0;
  std::size_t values_ = 0;
};

// std::streambuf shows its get area only to derived classes; a derived class may name the members
// for any stream buffer, which lets a long string be copied out of the buffer in one piece.
struct GetArea : std::streambuf {
  static const char* next(std::streambuf& buffer) { return (buffer.*&GetArea::gptr)(); }
  static const char* end(std::streambuf& buffer) { return (buffer.*&GetArea::egptr)(); }
  static void skip(std::streambuf& buffer, int count) { (buffer.*&GetArea::gbump)(count); }
};

// Strings at least this long that need no decoding go past the lexer. Shorter ones are left to it,
// so that ordinary requests read exactly as before.
constexpr std::size_t LONG_STRING = 4096;

// One line of a stream as the lexer reads it, straight from the stream's buffer, up to the line
// feed (left unread) or the end of the stream. It follows the strings of the text; right after the
// opening quote of one, it copies what follows from the buffer in pieces up to the first
// character that is a quote, a backslash or a control character. When that is the closing quote,
// the string is long and valid UTF-8, the text goes to `taken` and the lexer reads an empty string
// in its place. Otherwise the lexer reads the copied characters as it would have from the stream.
// For a text that is not valid JSON the lexer fails where it would have; only the position in its
// message then counts a string taken before that point as empty.
class LineReader {
 public:
  // `most_bytes`: the line ends once that many bytes of it are read, and then counts as too long.
  LineReader(std::streambuf& input, std::size_t most_bytes) : input_(input), left_(most_bytes) {}

  bool at_end() {
    if (pending_at_ < pending_.size()) return false;
    const auto c = input_.sgetc();
    if (c == std::streambuf::traits_type::eof() || c == '\n') return true;
    if (left_ > 0) return false;
    exceeded_ = true;
    return true;
  }
  // Whether the line went on past its budget.
  bool exceeded() const { return exceeded_; }
  // Whether the lexer read a NUL byte outside a string, where it takes one as the end of the text.
  bool read_nul() const { return nul_; }
  char current() const {
    if (pending_at_ < pending_.size()) return pending_[pending_at_];
    return std::streambuf::traits_type::to_char_type(input_.sgetc());
  }
  void advance() {
    char c = 0;
    if (pending_at_ < pending_.size()) {
      c = pending_[pending_at_++];
    } else {
      c = std::streambuf::traits_type::to_char_type(input_.sbumpc());
      --left_;
    }
    if (c == '\0' && !in_string_) nul_ = true;
    if (in_string_) {
      if (escaped_) {
        escaped_ = false;
      } else if (c == '\\') {
        escaped_ = true;
      } else if (c == '"') {
        in_string_ = false;
      }
    } else if (c == '"') {
      in_string_ = true;
      ++strings_;
      if (pending_at_ == pending_.size()) take_plain_string();
    }
  }
  TakenStrings& taken() { return taken_; }

 private:
  void take_plain_string() {
    std::string text;
    for (;;) {
      // Still nothing in the get area once it has been refilled: the stream's end, or a stream
      // without a buffer, which the lexer reads a character at a time as before.
      if (GetArea::next(input_) == GetArea::end(input_) &&
          (input_.sgetc() == std::streambuf::traits_type::eof() ||
           GetArea::next(input_) == GetArea::end(input_))) {
        break;
      }
      if (left_ == 0) break;  // the lexer reads what was copied, then the line ends as too long
      const char* first = GetArea::next(input_);
      const char* last =
          first + std::min<std::size_t>({static_cast<std::size_t>(GetArea::end(input_) - first),
                                         static_cast<std::size_t>(INT_MAX), left_});
      const char* stop = std::find_if(first, last, [](char c) {
        return c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20;
      });
      text.append(first, stop);
      GetArea::skip(input_, static_cast<int>(stop - first));
      left_ -= static_cast<std::size_t>(stop - first);
      if (stop == last) continue;
      if (*stop == '"' && text.size() >= LONG_STRING && text::is_valid_utf8(text)) {
        taken_.emplace_back(strings_, std::move(text));
        return;
      }
      break;
    }
    pending_ = std::move(text);
    pending_at_ = 0;
  }

  std::streambuf& input_;
  std::string pending_;  // characters taken from the stream that the lexer is still to read
  std::size_t pending_at_ = 0;
  bool in_string_ = false;
  bool escaped_ = false;
  std::size_t strings_ = 0;  // strings begun so far
  TakenStrings taken_;
  std::size_t left_;  // bytes of the line that may still be read from the stream
  bool exceeded_ = false;
  bool nul_ = false;
};

// The characters of a LineReader's line: the iterator equals the end one at the line's end.
class LineIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = char;

  LineIterator() = default;
  explicit LineIterator(LineReader* line) : line_(line) {}

  char operator*() const { return line_->current(); }
  LineIterator& operator++() {
    line_->advance();
    return *this;
  }
  bool operator==(const LineIterator& other) const { return at_end() == other.at_end(); }

 private:
  bool at_end() const { return line_ == nullptr || line_->at_end(); }
  LineReader* line_ = nullptr;
};

template <class Iterator>
Result<Json> parse_range(Iterator first, Iterator last,
                         std::optional<std::string_view> arguments_member,
                         TakenStrings* taken = nullptr) {
  MovingBuilder builder(arguments_member, taken);
  try {
    if (!Json::sax_parse(first, last, &builder)) {
      return fail(builder.message().empty() ? std::string("not valid JSON") : builder.message());
    }
  } catch (const Json::exception& e) {
    return fail(std::string("not valid JSON: ") + e.what());
  }
  return builder.take();
}

}  // namespace

Result<Json> parse_json_input(std::string_view text) {
  auto parsed = parse_range(text.begin(), text.end(), std::nullopt);
  // A NUL inside a string fails the parse; one that it passes ended the text early.
  if (parsed && text.find('\0') != std::string_view::npos) return fail(std::string(NUL_IN_JSON));
  return parsed;
}

std::string line_too_long(std::size_t most_bytes) {
  return "a line is at most " + std::to_string(most_bytes >> 20) + " MiB";
}

Result<Json> read_json_line(std::streambuf& input, std::optional<std::string_view> arguments_member,
                            std::size_t most_bytes) {
  // Whatever the parser left of the line (all of it after an error) goes with the line feed.
  const auto skip_line = [&input] {
    for (auto c = input.sbumpc(); c != std::streambuf::traits_type::eof() && c != '\n';
         c = input.sbumpc()) {
    }
  };
  LineReader line(input, most_bytes);
  Result<Json> parsed = fail("");
  try {
    parsed = parse_range(LineIterator(&line), LineIterator(), arguments_member, &line.taken());
  } catch (...) {
    skip_line();  // the next line is read whatever became of this one
    throw;
  }
  if (parsed && line.read_nul()) parsed = fail(std::string(NUL_IN_JSON));
  if (line.exceeded()) parsed = fail(line_too_long(most_bytes));
  skip_line();
  return parsed;
}

}  // namespace tessan
