// The command table fed raw text the ways it arrives: as runner request lines, as the page
// bridge's script message (a command name, then the argument text after the first line feed), and
// as a posted call in parts (the call header, then each part's header and body, all separated by
// NULs; the call header goes at the start of the first part's body). Every call is answered exactly
// once, every answer can be written back as JSON, parts are taken only in order and as announced,
// and what the posted-call reader accepts is exactly what the page's script writes, however it is
// cut into parts.
#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/json_input.hpp"
#include "base/text.hpp"
#include "core/bridge_token.hpp"
#include "core/commands.hpp"
#include "core/page_call.hpp"
#include "core/request_line.hpp"
#include "fuzz_check.hpp"
#include "support/posted_call_writer.hpp"

namespace {

using namespace tessan::core;
using tessan::Json;
using tessan::parse_json_input;
namespace text = tessan::text;

// Waits for the one answer of a call; a second answer breaks the property.
class AnswerWait {
 public:
  Reply reply() {
    return [this](tessan::Result<Json> outcome) {
      // Written back as the runner and the bridge write it; a throw here would be a lost answer.
      if (outcome) (void)outcome.value().dump(-1, ' ', false, Json::error_handler_t::replace);
      std::lock_guard lock(mutex_);
      ++answers_;
      FUZZ_CHECK(answers_ == 1);
      answered_.notify_all();
    };
  }
  void wait() {
    std::unique_lock lock(mutex_);
    answered_.wait(lock, [this] { return answers_ > 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable answered_;
  int answers_ = 0;
};

void call(Dispatcher& dispatcher, std::string_view name, Json args) {
  AnswerWait wait;
  handle_page_call(dispatcher, name, std::move(args), wait.reply());
  wait.wait();
}

constexpr std::string_view TOKEN = "00112233445566778899aabbccddeeff";

// The answer envelope of any value reads back as that value.
void check_envelope(const Json& value) {
  const Json answer = Json::parse(answer_text(value));
  FUZZ_CHECK(answer.size() == 1 && answer.at("ok") == value);
}

// The input's call header, checked as the bridge checks the first part's.
void check_call_header(std::string_view sent) {
  auto checked = read_call_header(sent);
  if (!checked) {
    const Refusal& refusal = checked.error();
    // HTTP_OK: a command name too long, answered as not found.
    FUZZ_CHECK(refusal.status == HTTP_BAD_REQUEST || refusal.status == HTTP_PAYLOAD_TOO_LARGE ||
               (refusal.status == HTTP_OK && refusal.message.starts_with("Command ")));
    return;
  }
  const CallHeader header = std::move(checked).value();
  std::size_t units = 0;
  for (const LongString& long_string : header.long_strings) units += long_string.units;
  FUZZ_CHECK(header.body_units == units && units <= MAX_CALL_BODY_BYTES);
  FUZZ_CHECK(header.most_body_bytes == std::min(3 * units, MAX_CALL_BODY_BYTES));
  // A header the reader takes is one the script could have written, and reads back the same.
  if (units <= (std::size_t{1} << 16)) {
    std::vector<std::pair<std::string, std::string>> named;
    for (const LongString& long_string : header.long_strings) {
      named.emplace_back(long_string.name, std::string(long_string.units, 'x'));
    }
    const auto rewritten = testing::write_posted_call(header.command, header.arguments, named);
    auto reread = read_call_header(rewritten.header);
    FUZZ_CHECK(reread.ok());
    FUZZ_CHECK(reread.value().command == header.command);
    FUZZ_CHECK(reread.value().arguments == header.arguments);
    FUZZ_CHECK(reread.value().body_units == units);
  }
}

// A call whose parts were all taken, `body` its parts' long strings as they were sent.
void check_posted_call(const PageCall& call, const CallHeader& header, const std::string& body) {
  // Every part was UTF-8 of its length, so the body is UTF-8 of the call's.
  FUZZ_CHECK(text::is_valid_utf8(body) && testing::utf16_units(body) == header.body_units);
  FUZZ_CHECK(body.size() <= header.most_body_bytes);
  FUZZ_CHECK(call.command == header.command);
  // Taken: the body is exactly the long strings of the lengths announced, in order.
  std::string joined;
  bool distinct = true;
  for (std::size_t i = 0; i < header.long_strings.size(); ++i) {
    for (std::size_t j = i + 1; j < header.long_strings.size(); ++j) {
      distinct = distinct && header.long_strings[i].name != header.long_strings[j].name;
    }
  }
  if (call.arguments.is_object() && distinct) {
    for (const LongString& long_string : header.long_strings) {
      const std::string& value = call.arguments.at(long_string.name).get_ref<const std::string&>();
      FUZZ_CHECK(testing::utf16_units(value) == long_string.units);
      joined += value;
    }
    FUZZ_CHECK(joined == body);
  }
  check_envelope(call.arguments);
}

// The input as a posted call in parts: the call header up to the first NUL, then each part's
// header and body, NUL-separated; a part whose header starts a call ("0:…") carries the call
// header, its length at the end of the part's header and its text at the start of its body.
// Answers each call whose last part is taken and which the reader takes.
std::vector<PageCall> check_posted(std::string_view text) {
  std::vector<std::string_view> fields;
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find('\0', start);
    fields.push_back(text.substr(start, end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  check_call_header(fields[0]);
  const auto header = read_call_header(fields[0]);
  const bool header_read = header.ok();
  const std::string header_units = std::to_string(testing::utf16_units(fields[0]));
  std::vector<PageCall> answered;
  PostedCalls calls;
  std::map<std::uint64_t, std::string> taken;  // the parts taken so far, by call
  Clock::time_point now{};
  for (std::size_t i = 1; i < fields.size(); i += 2) {
    const bool first = fields[i].starts_with("0:");
    const std::string part =
        first ? std::string(fields[i]) + ":" + header_units : std::string(fields[i]);
    const std::string_view sent = i + 1 < fields.size() ? fields[i + 1] : std::string_view();
    const std::string body = first ? std::string(fields[0]) + std::string(sent) : std::string(sent);
    const std::size_t before = calls.size();
    auto begun = calls.begin_part({"POST", true, TOKEN, part}, TOKEN, now);
    FUZZ_CHECK(calls.size() <= MAX_CALLS_IN_PARTS);
    if (!begun) {
      const unsigned status = begun.error().status;
      FUZZ_CHECK(status == HTTP_BAD_REQUEST || status == HTTP_GONE ||
                 status == HTTP_PAYLOAD_TOO_LARGE || status == HTTP_TOO_MANY_REQUESTS);
      FUZZ_CHECK(calls.size() <= before);
      continue;
    }
    const PartTicket ticket = begun.value();
    FUZZ_CHECK(ticket.units <= PART_UNITS &&
               ticket.most_bytes <= 3 * (ticket.header_units + ticket.units));
    // Read as the bridge reads it: never more than one byte above what the part may have.
    const std::string_view bytes = std::string_view(body).substr(0, ticket.most_bytes + 1);
    // The long strings' share of it, after the call header on a first part.
    const std::string_view strings =
        first ? bytes.substr(std::min(bytes.size(), fields[0].size())) : bytes;
    const bool fits = (!first || header_read) && text::is_valid_utf8(strings) &&
                      testing::utf16_units(strings) == ticket.units &&
                      strings.size() <= 3 * ticket.units;
    const std::size_t reading = calls.size();
    auto ended = calls.end_part(ticket, bytes, now);
    if (!ended) {
      const Refusal& refusal = ended.error();
      if (refusal.status == HTTP_OK) {
        // The call's own answer: a command name too long, answered as not found on the first
        // part, or arguments that are not JSON, once the last part has come whole. The strings
        // were split as they came, so nothing else can still fail then.
        const bool not_found = first && !header_read && refusal.message == header.message();
        FUZZ_CHECK(not_found ||
                   (fits && header_read && !parse_json_input(header.value().arguments) &&
                    testing::utf16_units(taken[ticket.call] + std::string(strings)) ==
                        header.value().body_units));
      } else {
        // A part that fits is refused only when it cannot be split between the long strings (it
        // ends one inside a code point, or carries more than its call).
        FUZZ_CHECK(!fits || refusal.message == LONG_STRINGS_MISMATCH);
        FUZZ_CHECK(refusal.status == HTTP_BAD_REQUEST || refusal.status == HTTP_PAYLOAD_TOO_LARGE);
      }
      FUZZ_CHECK(calls.size() == reading - 1);
      taken.erase(ticket.call);
      continue;
    }
    FUZZ_CHECK(fits);
    taken[ticket.call] += strings;
    if (auto* call = std::get_if<PageCall>(&ended.value())) {
      check_posted_call(*call, header.value(), taken[ticket.call]);
      taken.erase(ticket.call);
      answered.push_back(std::move(*call));
    }
    now += std::chrono::seconds(1);
  }
  // Calls left waiting are dropped once they have waited too long.
  FUZZ_CHECK(calls.drop_waiting(now + PART_WAIT_LIMIT + std::chrono::seconds(1)) == 0);
  return answered;
}

// The lines of the input as the command and long strings of a call the page's script posts: it
// reads back whole.
void check_written_call(std::string_view text) {
  std::vector<std::string_view> lines;
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  std::vector<std::pair<std::string, std::string>> long_strings;
  Json expected = {{"small", 1}};
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string name = "k" + std::to_string(i);
    long_strings.emplace_back(name, std::string(lines[i]));
    expected[name] = std::string(lines[i]);
  }
  for (std::string_view line : lines) {
    if (!tessan::text::is_valid_utf8(line)) return;
  }
  const auto written = testing::write_posted_call(lines[0], R"({"small":1})", long_strings);
  // Cut into parts of a length the input picks, as the script cuts a body into parts.
  const std::size_t part_units = 2 + text.size() % 7;
  PostedCalls calls;
  std::uint64_t id = 0;
  for (const auto& part : testing::cut_into_parts(written.body, part_units)) {
    const std::string part_text = testing::part_header(id, part, written.header);
    const std::string body = id == 0 ? written.header + part.bytes : part.bytes;
    auto begun = calls.begin_part({"POST", true, TOKEN, part_text}, TOKEN, {});
    FUZZ_CHECK(begun.ok());
    auto ended = calls.end_part(begun.value(), body, {});
    // A name too long is not found, before any of the call's long strings is read.
    if (lines[0].size() > MAX_COMMAND_NAME_BYTES) {
      FUZZ_CHECK(!ended && ended.error().status == HTTP_OK &&
                 ended.message() == not_found_message(lines[0]));
      FUZZ_CHECK(calls.size() == 0);
      return;
    }
    FUZZ_CHECK(ended.ok());
    if (const auto* more = std::get_if<PartTaken>(&ended.value())) {
      id = more->call;
      continue;
    }
    const auto& read = std::get<PageCall>(ended.value());
    FUZZ_CHECK(read.command == lines[0]);
    FUZZ_CHECK(read.arguments == expected);
    FUZZ_CHECK(calls.size() == 0);
    return;
  }
  FUZZ_CHECK(false);  // the last part ends the call
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // One backend for the whole run, as one program serves every call; its pools outlive the calls.
  static Backend* backend = new Backend;
  static Dispatcher* dispatcher = new Dispatcher(*backend);
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  // A line read from a stream is the line read from its text.
  {
    std::stringbuf stream{std::string(text)};
    const auto from_stream = tessan::read_json_line(stream);
    const auto from_text = tessan::parse_json_input(text.substr(0, text.find('\n')));
    FUZZ_CHECK(from_stream.ok() == from_text.ok());
    if (from_text) FUZZ_CHECK(from_stream.value() == from_text.value());
  }

  // Every line of the input, as the runner reads them.
  std::stringbuf lines{std::string(text)};
  while (lines.sgetc() != std::stringbuf::traits_type::eof()) {
    if (auto request = read_request_line(lines)) {
      auto& [name, args] = request.value();
      call(*dispatcher, name, std::move(args));
    }
  }

  if (const std::size_t feed = text.find('\n'); feed != std::string_view::npos) {
    const std::string_view args_text = text.substr(feed + 1);
    auto args = tessan::parse_json_input(args_text);
    // The bounded reader builds what nlohmann's own parser builds, or refuses what it refuses;
    // nlohmann's takes a NUL as the text's end, where JSON allows none outside a string.
    const Json reference = args_text.find('\0') != std::string_view::npos
                               ? Json(Json::value_t::discarded)
                               : Json::parse(args_text, nullptr, false);
    if (args) {
      FUZZ_CHECK(!reference.is_discarded() && reference == args.value());
    } else if (args.message().starts_with("not valid JSON")) {
      FUZZ_CHECK(reference.is_discarded());
    }
    // The same text as a script message: read as the bridge reads it, from the token holder only.
    const std::string_view name = text.substr(0, feed);
    const auto message = read_message_call({TOKEN, name, args_text}, TOKEN);
    // A name too long is not found before anything else is read.
    const bool long_name = name.size() > MAX_COMMAND_NAME_BYTES;
    FUZZ_CHECK(message.ok() ==
               (!long_name && args.ok() && args_text.size() <= MAX_ARGUMENTS_BYTES));
    if (long_name) FUZZ_CHECK(message.message() == not_found_message(name));
    if (message) FUZZ_CHECK(message.value().arguments == args.value());
    const std::string guess = std::string(name) + "!";
    const auto foreign = read_message_call({guess, name, args_text}, TOKEN);
    FUZZ_CHECK(!foreign && foreign.message() == FOREIGN_CALL_REFUSED);
    FUZZ_CHECK(same_token(name, TOKEN) == (name == TOKEN));
    if (args) {
      check_envelope(args.value());
      call(*dispatcher, name, std::move(args).value());
    }
  }

  for (auto& posted : check_posted(text)) {
    call(*dispatcher, posted.command, std::move(posted.arguments));
  }
  check_written_call(text);
  return 0;
}
