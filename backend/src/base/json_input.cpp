// Bounded JSON input, built by our own SAX handler: nlohmann's own builders copy every string out
// of the lexer's buffer, which for a 100 MB argument means one more 100 MB copy at the peak; this
// one moves them.
#include "base/json_input.hpp"

#include <iterator>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

namespace tessan {
namespace {

class MovingBuilder {
 public:
  // `arguments_member`: see read_json_line.
  explicit MovingBuilder(std::optional<std::string_view> arguments_member)
      : arguments_member_(arguments_member), frame_(arguments_member ? 1 : 0) {}

  bool null() { return put(nullptr); }
  // Every value and key counts, containers too.
  bool boolean(bool value) { return put(value); }
  bool number_integer(Json::number_integer_t value) { return put(value); }
  bool number_unsigned(Json::number_unsigned_t value) { return put(value); }
  bool number_float(Json::number_float_t value, const Json::string_t&) { return put(value); }
  bool string(Json::string_t& value) { return put(std::move(value)); }
  bool binary(Json::binary_t& value) { return put(Json::binary(std::move(value))); }
  bool start_object(std::size_t) { return open(Json::object()); }
  bool key(Json::string_t& name) {
    if (!count()) return false;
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
  std::size_t values_ = 0;
};

// The bytes of a line still to be read, shared by the copies of a LineIterator.
struct LineBudget {
  std::size_t left;
  bool exceeded = false;  // the line went on past its budget
};

// The characters of one line of a stream, read straight from its buffer: the iterator equals the
// end one at the line feed (which it leaves unread), at the end of the stream, or once the line's
// budget is spent.
class LineIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = char;

  LineIterator() = default;
  LineIterator(std::streambuf* input, LineBudget* budget) : input_(input), budget_(budget) {}

  char operator*() const { return std::streambuf::traits_type::to_char_type(input_->sgetc()); }
  LineIterator& operator++() {
    input_->sbumpc();
    --budget_->left;
    return *this;
  }
  bool operator==(const LineIterator& other) const { return at_end() == other.at_end(); }

 private:
  bool at_end() const {
    if (input_ == nullptr) return true;
    const auto c = input_->sgetc();
    if (c == std::streambuf::traits_type::eof() || c == '\n') return true;
    if (budget_->left > 0) return false;
    budget_->exceeded = true;
    return true;
  }
  std::streambuf* input_ = nullptr;
  LineBudget* budget_ = nullptr;
};

template <class Iterator>
Result<Json> parse_range(Iterator first, Iterator last,
                         std::optional<std::string_view> arguments_member) {
  MovingBuilder builder(arguments_member);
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
  return parse_range(text.begin(), text.end(), std::nullopt);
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
  LineBudget budget{most_bytes};
  Result<Json> parsed = fail("");
  try {
    parsed = parse_range(LineIterator(&input, &budget), LineIterator(), arguments_member);
  } catch (...) {
    skip_line();  // the next line is read whatever became of this one
    throw;
  }
  if (budget.exceeded) parsed = fail(line_too_long(most_bytes));
  skip_line();
  return parsed;
}

}  // namespace tessan
