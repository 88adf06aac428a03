// Page calls in both forms: who may call, what a well-formed call carries, how a posted call's
// parts are taken and what each malformed, misplaced or oversized one is answered, the answer
// envelope, and the bridge token.
#include "core/page_call.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <variant>
#include <vector>

#include "base/json_input.hpp"
#include "core/bridge_token.hpp"
#include "core/commands.hpp"
#include "support/posted_call_writer.hpp"

namespace tessan::core {
namespace {

using testing::write_posted_call;

// Checks how a page call is read in both forms, as one script message or as a posted header with a
// body that may come in parts. The helpers reduce every result to one line of text, so the tables
// can compare a call, a refusal with its status and a part's receipt in the same way. A whole
// posted call goes through read_posted_request and then read_posted_call; one in parts goes
// through begin_part and end_part for each part, with PostedCalls keeping the state between them.
// Times are passed in, so expiry is tested without waiting.
constexpr std::string_view TOKEN = "0123456789abcdef0123456789abcdef";

// "ok <command> <arguments>" or "err <message>".
std::string outcome(const Result<PageCall>& call) {
  return call ? "ok " + call.value().command + " " + call.value().arguments.dump()
              : "err " + call.message();
}

// The same for a posted call's steps, with the status of a refusal: "<status> <message>".
std::string outcome(const Refusal& refusal) {
  return std::to_string(refusal.status) + " " + refusal.message;
}
std::string outcome(const Result<CallHeader, Refusal>& read) {
  return read ? "ok" : outcome(read.error());
}

const std::string FOREIGN = "err " + std::string(FOREIGN_CALL_REFUSED);
const Clock::time_point NOW{};

// One part's outcome: "202 <call>" while more are to come, the call after the last ("ok …"), or
// "<status> <message>" when the part or the call is refused.
std::string outcome(const Result<PartEnd, Refusal>& ended) {
  if (!ended) return outcome(ended.error());
  if (const auto* taken = std::get_if<PartTaken>(&ended.value())) {
    return "202 " + std::to_string(taken->call);
  }
  const auto& call = std::get<PageCall>(ended.value());
  return "ok " + call.command + " " + call.arguments.dump();
}

// Sends one part as the bridge takes it: checked, then its body read whole and taken. With a call
// header, as the script sends a first part: its length ends PART_HEADER and its text starts the
// body.
std::string send_part(PostedCalls& calls, std::optional<std::string_view> call,
                      std::optional<std::string_view> part, std::string_view bytes,
                      Clock::time_point now = NOW, std::string_view token = TOKEN) {
  std::optional<std::string> part_text(part);
  std::string body(bytes);
  if (call) {
    if (part_text) *part_text += ":" + std::to_string(testing::utf16_units(*call));
    body = std::string(*call) + body;
  }
  auto begun = calls.begin_part({"POST", true, token, part_text}, TOKEN, now);
  if (!begun) return outcome(begun.error());
  return outcome(calls.end_part(begun.value(), body, now));
}

// Sends a whole call in parts of at most `part_units` code units, as the script does, and gives
// back what its last part (or the first refused) ended with.
Result<PartEnd, Refusal> read_posted(PostedCalls& calls, const testing::PostedCallText& text,
                                     std::size_t part_units = PART_UNITS) {
  std::uint64_t id = 0;
  for (const auto& part : testing::cut_into_parts(text.body, part_units)) {
    const std::string body = id == 0 ? text.header + part.bytes : part.bytes;
    auto begun = calls.begin_part(
        {"POST", true, TOKEN, testing::part_header(id, part, text.header)}, TOKEN, NOW);
    if (!begun) return begun.error();
    id = begun.value().call;
    auto ended = calls.end_part(begun.value(), body, NOW);
    if (!ended || std::holds_alternative<PageCall>(ended.value())) return ended;
  }
  return refuse(0, "no last part");
}

std::string send_in_parts(PostedCalls& calls, const testing::PostedCallText& text,
                          std::size_t part_units) {
  return outcome(read_posted(calls, text, part_units));
}

TEST(MessageCall, OnlyTheTokenHolderIsHeardAndOnlyWellFormedCallsRun) {
  const std::string token(TOKEN);
  const std::string big_string = "\"" + std::string(MAX_ARGUMENTS_BYTES - 2, 'x') + "\"";
  const std::string too_big = big_string + " ";
  const std::string shorter = token.substr(0, 31);
  const std::string longer = token + "0";
  const std::string token_nul = token + '\0', shorter_nul = shorter + '\0';
  const std::string name_nul("platform\0junk", 13), arguments_nul("{}\0", 3);
  const struct {
    CallMessage message;
    std::string expected;
  } cases[] = {
      {{token, "platform", "{}"}, "ok platform {}"},
      {{token, "profile_from_text", R"({"text":"é ✓","n":[1,null]})"},
       R"(ok profile_from_text {"n":[1,null],"text":"é ✓"})"},
      {{token, "", "null"}, "ok  null"},
      {{std::nullopt, "platform", "{}"}, FOREIGN},
      {{"", "platform", "{}"}, FOREIGN},
      {{shorter, "platform", "{}"}, FOREIGN},
      {{longer, "platform", "{}"}, FOREIGN},
      {{"0123456789abcdef0123456789abcdeF", "platform", "{}"}, FOREIGN},
      {{token, std::nullopt, "{}"}, "err " + std::string(MALFORMED_CALL)},
      {{token, "platform", std::nullopt}, "err " + std::string(MALFORMED_CALL)},
      {{token, "platform", too_big}, "err " + std::string(ARGUMENTS_TOO_LARGE)},
      // Strings are taken with their length: a NUL is a byte like any other.
      {{token_nul, "platform", "{}"}, FOREIGN},
      {{shorter_nul, "platform", "{}"}, FOREIGN},
      {{token, name_nul, "{}"}, "ok " + name_nul + " {}"},
      {{token, "x", R"({"t":"a\u0000b"})"}, R"(ok x {"t":"a\u0000b"})"},
      {{token, "x", arguments_nul}, "err " + std::string(NUL_IN_JSON)},
  };
  for (const auto& [message, expected] : cases) {
    EXPECT_EQ(outcome(read_message_call(message, TOKEN)), expected)
        << message.command.value_or("(none)");
  }
  // A foreign message is refused whatever it carries, before anything is read.
  EXPECT_EQ(outcome(read_message_call({"guess", "platform", too_big}, TOKEN)), FOREIGN);
  // Arguments up to the limit are read.
  const auto largest = read_message_call({token, "x", big_string}, TOKEN);
  ASSERT_TRUE(largest) << largest.message();
  EXPECT_EQ(largest.value().arguments.get_ref<const std::string&>().size(),
            MAX_ARGUMENTS_BYTES - 2);
  // Arguments that are not JSON are answered with the reader's message.
  const auto broken = read_message_call({token, "platform", "{\"a\":"}, TOKEN);
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.message().starts_with("not valid JSON")) << broken.message();
}

TEST(PostedCall, CarriesLongStringsIntoTheArgumentsUnchanged) {
  const std::string ascii(70000, 'a');
  const std::string mixed = "é ✓ \xF0\x9F\x94\x90 \xEF\xBF\xBD" + std::string(66000, 'b');
  const struct {
    std::string command;
    std::string arguments;
    std::vector<std::pair<std::string, std::string>> long_strings;
    Json expected;
  } cases[] = {
      {"profile_from_text", "{}", {{"text", ascii}}, {{"text", ascii}}},
      {"profile_from_text",
       R"({"extra":[1,"x"]})",
       {{"text", mixed}, {"clé ✓", ascii}},
       {{"text", mixed}, {"clé ✓", ascii}, {"extra", {1, "x"}}}},
      // A long string named twice: the later one stands, as in an object literal.
      {"x", "{}", {{"k", ascii}, {"k", mixed}}, {{"k", mixed}}},
      {"x", R"({"k":1})", {{"k", ""}}, {{"k", ""}}},
      // Arguments that are not an object take no long strings.
      {"x", "[1]", {{"k", ascii}}, {1}},
      {"x", "null", {}, nullptr},
  };
  for (const auto& [command, arguments, long_strings, expected] : cases) {
    const auto text = write_posted_call(command, arguments, long_strings);
    PostedCalls one;
    const auto read = read_posted(one, text);
    ASSERT_TRUE(read && std::holds_alternative<PageCall>(read.value())) << outcome(read);
    EXPECT_EQ(std::get<PageCall>(read.value()).command, command);
    EXPECT_EQ(std::get<PageCall>(read.value()).arguments, expected) << arguments;
    // In smaller parts, cut anywhere but inside a code point: the parts join into the same call.
    const std::string whole = "ok " + command + " " + expected.dump();
    for (std::size_t part_units : {std::size_t{2}, std::size_t{3}, std::size_t{4099}, PART_UNITS}) {
      PostedCalls calls;
      EXPECT_EQ(send_in_parts(calls, text, part_units), whole) << arguments << " " << part_units;
      EXPECT_EQ(calls.size(), 0u);
    }
  }
}

TEST(PostedCall, TheJoinedPartsAreTheArgumentNotACopy) {
  const auto text =
      write_posted_call("profile_from_text", "{}", {{"text", std::string(PART_UNITS + 5, 'a')}});
  PostedCalls calls;
  const auto parts = testing::cut_into_parts(text.body, PART_UNITS);
  ASSERT_EQ(parts.size(), 2u);
  auto first = calls.begin_part(
      {"POST", true, TOKEN, testing::part_header(0, parts[0], text.header)}, TOKEN, NOW);
  ASSERT_TRUE(first);
  ASSERT_EQ(outcome(calls.end_part(first.value(), text.header + parts[0].bytes, NOW)), "202 1");
  auto last =
      calls.begin_part({"POST", true, TOKEN, testing::part_header(1, parts[1])}, TOKEN, NOW);
  ASSERT_TRUE(last);
  auto ended = calls.end_part(last.value(), parts[1].bytes, NOW);
  ASSERT_TRUE(ended && std::holds_alternative<PageCall>(ended.value())) << outcome(ended);
  const auto& argument =
      std::get<PageCall>(ended.value()).arguments["text"].get_ref<const std::string&>();
  EXPECT_EQ(argument.size(), PART_UNITS + 5);
  // Grown as the parts came, and then in one step to the most its length may need: the string
  // the parts were carved into, moved in (a copy would take only its size).
  EXPECT_EQ(argument.capacity(), 3 * (PART_UNITS + 5));
}

TEST(PostedCall, SeveralLongStringsArriveEachInItsOwnStringNeverCopied) {
  // Parts that straddle the strings' ends, in one- to three-byte characters.
  const std::string a = std::string(PART_UNITS - 3, 'a') + "\u00e9\u00e9\u00e9\u00e9";
  const std::string b = std::string(PART_UNITS / 2, 'b') + "\u2713";
  const std::string c(5, 'c');
  const auto text = write_posted_call("profile_from_text", R"({"n":1})",
                                      {{"text", a}, {"empty", ""}, {"b", b}, {"c", c}});
  PostedCalls calls;
  const auto read = read_posted(calls, text);
  ASSERT_TRUE(read && std::holds_alternative<PageCall>(read.value())) << outcome(read);
  const Json& arguments = std::get<PageCall>(read.value()).arguments;
  EXPECT_EQ(arguments["n"], 1);
  EXPECT_EQ(arguments["text"], a);
  EXPECT_EQ(arguments["b"], b);
  EXPECT_EQ(arguments["c"], c);
  EXPECT_EQ(arguments["empty"], "");
  // The first string, which straddles two parts, is the one its parts were carved into (grown
  // then to the most its length may need), moved in, not a copy.
  EXPECT_EQ(arguments["text"].get_ref<const std::string&>().capacity(), 3 * (PART_UNITS + 1));
  EXPECT_EQ(calls.size(), 0u);
}

TEST(LongCommandNames, AreNotFoundBeforeTheyAreCopied) {
  const std::string longest(MAX_COMMAND_NAME_BYTES, 'n');
  // One byte over the limit, so the quote in the message is the whole of the longest permitted
  // name with an ellipsis.
  const std::string too_long = longest + "n";
  const std::string not_found = "Command " + longest + "\u2026 not found";
  // A script message.
  const auto message = read_message_call({TOKEN, too_long, std::string_view("{}")}, TOKEN);
  ASSERT_FALSE(message);
  EXPECT_EQ(message.message(), not_found);
  // A name of exactly the limit is still read; whether such a command exists is not asked here.
  EXPECT_TRUE(read_message_call({TOKEN, longest, std::string_view("{}")}, TOKEN));
  // A posted call: its own answer, before any of its long strings are read.
  const auto text = write_posted_call(too_long, "{}", {{"text", "x"}});
  PostedCalls calls;
  // Status 200 marks this as the call's own answer, like arguments that are not JSON, and not as a
  // fault in the way it was sent. No place is kept for the call, as the size below shows.
  EXPECT_EQ(send_part(calls, text.header, "0:0:1", "x"), "200 " + not_found);
  EXPECT_EQ(calls.size(), 0u);
}

TEST(PostedCall, PartsAreTakenInOrderAndAnyOtherPartEndsItsCall) {
  const std::string header = write_posted_call("x", "{}", {{"k", "abcdefghij"}}).header;
  const std::string mixed = write_posted_call("x", "{}", {{"k", "é✓\xF0\x9F\x94\x90"}}).header;
  const std::string two = write_posted_call("x", "{}", {{"a", "b"}, {"c", "d"}}).header;
  const std::string malformed = "400 " + std::string(MALFORMED_PART);
  const std::string out_of_order = "400 " + std::string(PART_OUT_OF_ORDER);
  const std::string mismatch = "400 " + std::string(LONG_STRINGS_MISMATCH);
  const std::string part_mismatch = "400 " + std::string(PART_MISMATCH);
  const std::string dropped = "410 " + std::string(CALL_DROPPED);
  const std::string done = R"(ok x {"k":"abcdefghij"})";
  const std::string digits16(16, '1');
  struct Step {
    std::optional<std::string> call;  // the call header, which starts the first part's body
    std::optional<std::string> part;  // PART_HEADER
    std::string bytes;
    std::string expected;
    std::string_view token = TOKEN;
  };
  const std::optional<std::string> none;
  const struct {
    const char* what;
    std::vector<Step> steps;
  } cases[] = {
      {"in order",
       {{header, "0:0:4", "abcd", "202 1"},
        {none, "1:4:4", "efgh", "202 1"},
        {none, "1:8:2", "ij", done}}},
      {"one part", {{header, "0:0:10", "abcdefghij", done}}},
      {"code points of every size",
       {{mixed, "0:0:2", "é✓", "202 1"},
        {none, "1:2:2", "\xF0\x9F\x94\x90", "ok x {\"k\":\"é✓\xF0\x9F\x94\x90\"}"}}},
      {"no part header", {{header, none, "abcd", malformed}}},
      {"part header: empty", {{header, "", "abcd", malformed}}},
      {"part header: two numbers", {{header, "0:0", "abcd", malformed}}},
      {"part header: four numbers", {{header, "0:0:4:4", "abcd", malformed}}},
      {"part header: no length", {{header, "0:0:", "abcd", malformed}}},
      {"part header: signed", {{header, "0:0:+4", "abcd", malformed}}},
      {"part header: trailing space", {{header, "0:0:4 ", "abcd", malformed}}},
      {"part header: too many digits", {{header, "0:0:" + digits16, "abcd", malformed}}},
      // Numbers are written without leading zeros: "00" starts no call.
      {"part header: a call id with a leading zero", {{header, "00:0:4", "abcd", malformed}}},
      {"part header: a later part's numbers with a leading zero",
       {{header, "0:0:4", "abcd", "202 1"},
        {none, "01:4:4", "efgh", malformed},
        {none, "1:04:4", "efgh", malformed},
        {none, "1:4:04", "efgh", malformed},
        {none, "1:4:4", "efgh", "202 1"}}},
      {"first part without its header's length", {{none, "0:0:4", "abcd", malformed}}},
      {"first part without the call",
       {{none, "0:0:4:0", "abcd", "400 " + std::string(MALFORMED_CALL)}}},
      {"first part not at the start", {{header, "0:4:4", "efgh", out_of_order}}},
      {"first part longer than the call", {{header, "0:0:11", "abcdefghijk", mismatch}}},
      {"empty first part", {{header, "0:0:0", "", mismatch}}},
      {"a call nobody started", {{none, "1:0:4", "abcd", dropped}}},
      {"repeated",
       {{header, "0:0:4", "abcd", "202 1"},
        {none, "1:0:4", "abcd", out_of_order},
        {none, "1:4:4", "efgh", dropped}}},
      {"skipping a part",
       {{header, "0:0:4", "abcd", "202 1"},
        {none, "1:8:2", "ij", out_of_order},
        {none, "1:4:4", "efgh", dropped}}},
      {"the call header again",
       {{header, "0:0:4", "abcd", "202 1"},
        {header, "1:4:4", "efgh", malformed},
        {none, "1:4:4", "efgh", dropped}}},
      {"past the call's end",
       {{header, "0:0:4", "abcd", "202 1"}, {none, "1:4:7", "efghijk", mismatch}}},
      {"an empty later part", {{header, "0:0:4", "abcd", "202 1"}, {none, "1:4:0", "", mismatch}}},
      {"more bytes than units", {{header, "0:0:4", "abcde", part_mismatch}}},
      {"more bytes than three a unit", {{header, "0:0:1", "abcd", part_mismatch}}},
      {"fewer bytes than units", {{header, "0:0:4", "abc", part_mismatch}}},
      {"not UTF-8: overlong", {{header, "0:0:4", "abc\xC0\x80", part_mismatch}}},
      {"not UTF-8: a surrogate", {{header, "0:0:1", "\xED\xA0\x80", part_mismatch}}},
      {"not UTF-8: overlong in three bytes", {{header, "0:0:2", "a\xE0\x80\x80", part_mismatch}}},
      {"not UTF-8: beyond U+10FFFF", {{header, "0:0:4", "ab\xF4\x90\x80\x80", part_mismatch}}},
      {"not UTF-8: a lead byte never used",
       {{header, "0:0:3", "a\xF8\x80\x80\x80", part_mismatch}}},
      {"not UTF-8: a continuation missing", {{header, "0:0:2", "a\xE2(\xA1", part_mismatch}}},
      {"a pair cut in two", {{mixed, "0:0:3", "é✓\xF0\x9F", part_mismatch}}},
      {"a pair across two long strings", {{two, "0:0:2", "\xF0\x9F\x94\x90", mismatch}}},
      {"another call's part",
       {{header, "0:0:4", "abcd", "202 1"},
        {header, "0:0:4", "abcd", "202 2"},
        {none, "2:4:4", "efgh", "202 2"},
        {none, "1:4:6", "efghij", done}}},
      {"a foreign part leaves the call be",
       {{header, "0:0:4", "abcd", "202 1"},
        {none, "1:4:4", "efgh", "403 " + std::string(FOREIGN_CALL_REFUSED), "guess"},
        {none, "1:4:6", "efghij", done}}},
  };
  for (const auto& [what, steps] : cases) {
    PostedCalls calls;
    for (std::size_t i = 0; i < steps.size(); ++i) {
      const Step& step = steps[i];
      EXPECT_EQ(send_part(calls, step.call, step.part, step.bytes, NOW, step.token), step.expected)
          << what << ", step " << i + 1;
    }
  }
}

TEST(PostedCall, PartsAreBoundedBeforeAndAfterTheyAreRead) {
  // A call's length as announced: just under, at and over the limit of a part and of a call.
  const auto announce = [](std::size_t units) {
    const std::string length = std::to_string(units);
    return "1:x2:{}1:k" + std::to_string(length.size()) + ":" + length;
  };
  const std::string part_too_large = "413 " + PART_TOO_LARGE;
  const std::string call_too_large = "413 " + LONG_STRINGS_TOO_LARGE;
  const struct {
    std::size_t call_units;
    std::size_t part_units;
    std::string expected;
  } cases[] = {
      {PART_UNITS + 1, PART_UNITS - 1, "202 1"},
      {PART_UNITS + 1, PART_UNITS, "202 1"},
      {PART_UNITS + 1, PART_UNITS + 1, part_too_large},
      {MAX_CALL_BODY_BYTES - 1, PART_UNITS, "202 1"},
      {MAX_CALL_BODY_BYTES, PART_UNITS, "202 1"},
      {MAX_CALL_BODY_BYTES + 1, PART_UNITS, call_too_large},
      // A part above the limit is refused before its body, and the header in it, are read.
      {MAX_CALL_BODY_BYTES + 1, PART_UNITS + 1, part_too_large},
  };
  for (const auto& [call_units, part_units, expected] : cases) {
    PostedCalls calls;
    EXPECT_EQ(send_part(calls, announce(call_units), "0:0:" + std::to_string(part_units),
                        std::string(part_units, 'a')),
              expected)
        << call_units << " " << part_units;
    EXPECT_EQ(calls.size(), expected == "202 1" ? 1u : 0u);
  }

  // A later part above the limit is refused before it is read, and ends its call.
  PostedCalls calls;
  const std::string call = announce(3 * PART_UNITS);
  const std::string part(PART_UNITS, 'a');
  EXPECT_EQ(send_part(calls, call, "0:0:" + std::to_string(PART_UNITS), part), "202 1");
  const std::string second = std::to_string(PART_UNITS);
  EXPECT_EQ(send_part(calls, std::nullopt, "1:" + second + ":" + std::to_string(PART_UNITS + 1),
                      part + "a"),
            part_too_large);
  EXPECT_EQ(calls.size(), 0u);

  // A body is taken up to three bytes a code unit, its header's and its long strings'; one more is
  // refused.
  const std::string header = announce(PART_UNITS);
  auto ticket =
      calls.begin_part({"POST", true, TOKEN, "0:0:2:" + std::to_string(header.size())}, TOKEN, NOW);
  ASSERT_TRUE(ticket);
  EXPECT_EQ(ticket.value().most_bytes, 3 * (header.size() + 2));
  EXPECT_EQ(outcome(calls.end_part(ticket.value(), header + "✓✓", NOW)), "202 2");
  ticket = calls.begin_part({"POST", true, TOKEN, "2:2:2"}, TOKEN, NOW);
  ASSERT_TRUE(ticket);
  EXPECT_EQ(ticket.value().most_bytes, 6u);
  EXPECT_EQ(outcome(calls.end_part(ticket.value(), "✓✓a", NOW)),
            "400 " + std::string(PART_MISMATCH));
  EXPECT_EQ(calls.size(), 0u);
}

TEST(PostedCall, CallsInPartsAreBoundedAndDroppedWhenAbandoned) {
  const std::string header = write_posted_call("x", "{}", {{"k", "abcdefghij"}}).header;
  const std::string dropped = "410 " + std::string(CALL_DROPPED);
  PostedCalls calls;
  // At most MAX_CALLS_IN_PARTS at once; an id is never given twice.
  for (std::size_t i = 1; i <= MAX_CALLS_IN_PARTS; ++i) {
    EXPECT_EQ(send_part(calls, header, "0:0:4", "abcd"), "202 " + std::to_string(i));
  }
  EXPECT_EQ(send_part(calls, header, "0:0:4", "abcd"), "429 " + TOO_MANY_CALLS);
  // A call of one part counts too while it is read.
  EXPECT_EQ(send_part(calls, header, "0:0:10", "abcdefghij"), "429 " + TOO_MANY_CALLS);
  EXPECT_EQ(send_part(calls, std::nullopt, "1:4:6", "efghij"), R"(ok x {"k":"abcdefghij"})");
  const std::string next = std::to_string(MAX_CALLS_IN_PARTS + 1);
  EXPECT_EQ(send_part(calls, header, "0:0:4", "abcd"), "202 " + next);

  // A page that is gone sends no more parts: its calls are dropped.
  calls.drop_all();
  EXPECT_EQ(calls.size(), 0u);
  EXPECT_EQ(send_part(calls, std::nullopt, "2:4:6", "efghij"), dropped);

  // A call whose next part does not begin within the limit is dropped; each part restarts it.
  const Clock::time_point later = NOW + PART_WAIT_LIMIT;
  const std::string first = std::to_string(MAX_CALLS_IN_PARTS + 2);
  const std::string second = std::to_string(MAX_CALLS_IN_PARTS + 3);
  EXPECT_EQ(send_part(calls, header, "0:0:4", "abcd"), "202 " + first);
  EXPECT_EQ(send_part(calls, header, "0:0:4", "abcd", later), "202 " + second);
  EXPECT_EQ(calls.drop_waiting(later), 2u);
  EXPECT_EQ(calls.drop_waiting(later + std::chrono::nanoseconds(1)), 1u);
  EXPECT_EQ(send_part(calls, std::nullopt, first + ":4:6", "efghij", later), dropped);
  EXPECT_EQ(send_part(calls, std::nullopt, second + ":4:6", "efghij", later),
            R"(ok x {"k":"abcdefghij"})");

  // A part begun while the one before is still being read is out of order; a part whose call is
  // dropped while it is read is answered so.
  const std::string first_part = "0:0:4:" + std::to_string(header.size());
  auto reading = calls.begin_part({"POST", true, TOKEN, first_part}, TOKEN, NOW);
  ASSERT_TRUE(reading);
  const std::string id = std::to_string(reading.value().call);
  EXPECT_EQ(send_part(calls, std::nullopt, id + ":0:4", "abcd"),
            "400 " + std::string(PART_OUT_OF_ORDER));
  EXPECT_EQ(outcome(calls.end_part(reading.value(), header + "abcd", NOW)), dropped);
  reading = calls.begin_part({"POST", true, TOKEN, first_part}, TOKEN, NOW);
  ASSERT_TRUE(reading);
  calls.drop(reading.value().call);
  EXPECT_EQ(outcome(calls.end_part(reading.value(), header + "abcd", NOW)), dropped);
  EXPECT_EQ(calls.size(), 0u);
}

TEST(PostedCall, IsRefusedUnreadWhenNotAPostOfTheAppsPageWithItsToken) {
  const std::string header = write_posted_call("platform", "{}", {}).header;
  const std::string part = "0:0:0:" + std::to_string(header.size());
  const std::string forbidden = "403 " + std::string(FOREIGN_CALL_REFUSED);
  const struct {
    PostedRequest request;
    std::string expected;
  } cases[] = {
      {{"GET", true, TOKEN, part}, "405 " + std::string(POST_ONLY)},
      {{"", true, TOKEN, part}, "405 " + std::string(POST_ONLY)},
      {{"post", true, TOKEN, part}, "405 " + std::string(POST_ONLY)},
      {{"POST", false, TOKEN, part}, forbidden},
      {{"POST", true, std::nullopt, part}, forbidden},
      {{"POST", true, "", part}, forbidden},
      {{"POST", true, "0123456789abcdef0123456789abcdee", part}, forbidden},
      {{"POST", true, TOKEN, part}, "ok"},
  };
  for (const auto& [request, expected] : cases) {
    const auto refused = refuse_sender(request, TOKEN);
    EXPECT_EQ(refused ? std::to_string(refused->status) + " " + refused->message : "ok", expected)
        << request.method << " " << request.token.value_or("(none)");
    // And so is the part: nothing of it is read.
    PostedCalls calls;
    const auto begun = calls.begin_part(request, TOKEN, NOW);
    EXPECT_EQ(!begun, expected != "ok");
    EXPECT_EQ(calls.size(), expected == "ok" ? 1u : 0u);
  }
}

TEST(PostedCall, AMalformedHeaderIsRefused) {
  const std::string malformed = "400 " + std::string(MALFORMED_CALL);
  const std::string mismatch = "400 " + std::string(LONG_STRINGS_MISMATCH);
  const std::string digits16(16, '1');
  const struct {
    std::string header;
    std::string expected;
  } cases[] = {
      {"", malformed},
      {"8:platform", malformed},         // one field
      {"8:platform2:{}1:k", malformed},  // three
      {"9:platform2:{}", malformed},     // a field longer than the text
      {"8:platform:{}", malformed},      // no length
      {"+8:platform2:{}", malformed},    // not a length
      {"8:platform2:{}", "ok"},
      {"2:é2:{}", malformed},  // é is one code unit
      {"1:🔐2:{}", malformed},  // a pair is two
      {"2:🔐2:{}", "ok"},
      {std::string("1:\xFF") + "2:{}", malformed},  // not UTF-8
      {"1:\xC3", malformed},
      {digits16 + ":x2:{}", malformed},
      {"8:platform2:{}1:k1:x", mismatch},  // a length that is no number
      {"8:platform2:{}1:k0:", mismatch},
      {"8:platform2:{}1:k16:" + digits16, mismatch},
      {"8:platform2:{}1:k15:" + digits16.substr(1), "413 " + std::string(LONG_STRINGS_TOO_LARGE)},
  };
  for (const auto& [header, expected] : cases) {
    EXPECT_EQ(outcome(read_call_header(header)), expected) << header;
  }
  // Within a first part: the same answers, and the call ends.
  for (const auto& [header, expected] : cases) {
    PostedCalls calls;
    const std::string sent = send_part(calls, header, "0:0:0", "");
    EXPECT_EQ(expected == "ok" ? sent.substr(0, 3) : sent, expected == "ok" ? "ok " : expected)
        << header;
    EXPECT_EQ(calls.size(), 0u);
  }
}

TEST(PostedCall, SizesAreBoundedBeforeAndWhileTheBodyIsRead) {
  // The header: its length as announced, refused unread above the limit, and its arguments.
  const std::string at_limit(MAX_CALL_HEADER_UNITS, 'x');
  PostedCalls calls;
  EXPECT_EQ(send_part(calls, at_limit + "x", "0:0:0", ""),
            "413 " + std::string(ARGUMENTS_TOO_LARGE));
  EXPECT_EQ(send_part(calls, at_limit, "0:0:0", ""), "400 " + std::string(MALFORMED_CALL));
  EXPECT_EQ(calls.size(), 0u);
  const std::string arguments = "\"" + std::string(MAX_ARGUMENTS_BYTES - 1, 'x') + "\"";
  EXPECT_EQ(outcome(read_call_header(write_posted_call("x", arguments, {}).header)),
            "413 " + std::string(ARGUMENTS_TOO_LARGE));
  EXPECT_EQ(outcome(read_call_header(write_posted_call("x", arguments.substr(1), {}).header)),
            "ok");

  // The body the header announces: a code unit takes one to three bytes, never above the limit.
  const auto header_of = [](const std::vector<std::size_t>& lengths) {
    std::string header = "1:x2:{}";
    for (std::size_t length : lengths) {
      const std::string units = std::to_string(length);
      header += "1:k" + std::to_string(units.size()) + ":" + units;
    }
    return header;
  };
  const auto announced = [&](const std::vector<std::size_t>& lengths) {
    return read_call_header(header_of(lengths));
  };
  const auto header = announced({10, 5});
  ASSERT_TRUE(header);
  EXPECT_EQ(header.value().body_units, 15u);
  EXPECT_EQ(header.value().most_body_bytes, 45u);
  // A body of that many bytes is taken; one more is refused.
  std::string most;
  for (int i = 0; i < 15; ++i) most += "✓";
  EXPECT_EQ(send_part(calls, header_of({10, 5}), "0:0:15", most).substr(0, 3), "ok ");
  EXPECT_EQ(send_part(calls, header_of({10, 5}), "0:0:15", most + "a"),
            "400 " + std::string(PART_MISMATCH));

  const std::size_t half = MAX_CALL_BODY_BYTES / 2;
  const auto near_limit = announced({half, half});
  ASSERT_TRUE(near_limit);
  EXPECT_EQ(near_limit.value().most_body_bytes, MAX_CALL_BODY_BYTES);
  EXPECT_EQ(outcome(announced({half, half + 1})), "413 " + std::string(LONG_STRINGS_TOO_LARGE));
  // Lengths whose sum would wrap around are refused the same way.
  EXPECT_EQ(outcome(announced({999999999999999, 999999999999999})),
            "413 " + std::string(LONG_STRINGS_TOO_LARGE));
}

TEST(PostedCall, ABodyThatDoesNotMatchItsHeaderIsRefused) {
  // The body in one part of the length the header announces, as the script sends it.
  const std::string mismatch = "400 " + std::string(PART_MISMATCH);
  const auto with_body = [](const std::string& header_of, const std::string& body) {
    const auto text = write_posted_call("x", "{}", {{"k", header_of}});
    PostedCalls calls;
    const std::string part = "0:0:" + std::to_string(testing::utf16_units(header_of));
    return send_part(calls, text.header, part, body);
  };
  const std::string pair = "\xF0\x9F\x94\x90";  // two code units
  EXPECT_EQ(with_body("abc", "abc"), R"(ok x {"k":"abc"})");
  EXPECT_EQ(with_body("abc", "ab"), mismatch);
  EXPECT_EQ(with_body("abc", "abcd"), mismatch);
  EXPECT_EQ(with_body("abc",
                      "a\xFF"
                      "c"),
            mismatch);
  EXPECT_EQ(with_body("abc", "a\xC3\xA9"), mismatch);  // é is one unit: one short
  EXPECT_EQ(with_body("abc", "a" + pair), R"(ok x {"k":"a)" + pair + "\"}");
  EXPECT_EQ(with_body("ab", "a" + pair), mismatch);  // the pair does not fit in one unit
  EXPECT_EQ(with_body("abcdefghi",
                      "abc\xED\xA0\x80"
                      "defgh"),
            mismatch);  // a surrogate
  EXPECT_EQ(with_body("", ""), R"(ok x {"k":""})");
  EXPECT_EQ(with_body("", "a"), mismatch);

  // The arguments' JSON is read once the body matches; its failure is the call's own answer.
  PostedCalls calls;
  const auto read = read_posted(calls, write_posted_call("x", "{\"a\":", {{"k", "abc"}}));
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().status, HTTP_OK);
  EXPECT_TRUE(read.error().message.starts_with("not valid JSON"));
  EXPECT_EQ(calls.size(), 0u);
}

TEST(AnswerEnvelope, HoldsTheValueOrTheMessage) {
  // A byte that is not valid UTF-8, in a value or in a message, becomes the replacement character,
  // so an answer can still be written as JSON. Quotes in a message are escaped. An empty Json is
  // null and counts as a result, not as a failure.
  const struct {
    Result<Json> outcome;
    std::string expected;
  } cases[] = {
      {Json("other"), R"({"ok":"other"})"},
      {Json(), R"({"ok":null})"},
      {Json{{"updateConfigured", false}}, R"({"ok":{"updateConfigured":false}})"},
      {Json("a\xFFz"), "{\"ok\":\"a\xEF\xBF\xBDz\"}"},
      {fail("Command \"x\" not found"), R"({"err":"Command \"x\" not found"})"},
      {fail("bad \xC3"), "{\"err\":\"bad \xEF\xBF\xBD\"}"},
  };
  for (const auto& [result, expected] : cases) EXPECT_EQ(answer_text(result), expected);
}

TEST(BridgeToken, IsSixteenRandomBytesInHex) {
  const auto first = make_bridge_token();
  const auto second = make_bridge_token();
  ASSERT_TRUE(first && second);
  // Two hex digits for each byte.
  EXPECT_EQ(first.value().size(), 2 * TOKEN_BYTES);
  EXPECT_EQ(first.value().find_first_not_of("0123456789abcdef"), std::string::npos);
  // Two equal tokens by chance are practically impossible with this many random bytes, so equality
  // would mean a source that repeats itself.
  EXPECT_NE(first.value(), second.value());
}

TEST(BridgeToken, RetriesAFailingSourceABoundedNumberOfTimes) {
  // Interrupted twice, then a few bytes at a time: the token is made of them in order.
  int calls = 0;
  unsigned char next = 0;
  // Follows the contract of the real source: the number of bytes written, which may be fewer than
  // asked for, or -1 with the reason in errno.
  const auto flaky = [&](unsigned char* into, std::size_t size) -> long {
    if (++calls <= 2) {
      errno = EINTR;
      return -1;
    }
    const std::size_t give = size < 5 ? size : 5;
    // Numbers the bytes from 0 across all calls, so a gap, a repetition or a wrong place in the
    // buffer would show in the token.
    for (std::size_t i = 0; i < give; ++i) into[i] = next++;
    return static_cast<long>(give);
  };
  const auto token = make_bridge_token(flaky);
  ASSERT_TRUE(token) << token.message();
  EXPECT_EQ(token.value(), "000102030405060708090a0b0c0d0e0f");
  // Two interrupted calls, then 5, 5, 5 and 1 bytes make the 16 of the token in four more.
  EXPECT_EQ(calls, 6);

  // A source that never gives is given up on, with its reason.
  calls = 0;
  const auto broken = make_bridge_token([&](unsigned char*, std::size_t) -> long {
    ++calls;
    errno = ENOSYS;
    return -1;
  });
  ASSERT_FALSE(broken);
  // A lasting error is tried again just like an interruption, but the number of tries is bounded,
  // so start-up cannot hang on it. The message below carries the reason from errno.
  EXPECT_EQ(calls, MAX_RANDOM_TRIES);
  EXPECT_EQ(broken.message(),
            "no random bytes for the page bridge: " + std::string(std::strerror(ENOSYS)));
  calls = 0;
  // Gives nothing and reports no error. Such a call has to count as a try as well, or the loop
  // would have no end; the message is not compared, as this source sets no errno.
  const auto silent = make_bridge_token([&](unsigned char*, std::size_t) -> long {
    ++calls;
    return 0;
  });
  ASSERT_FALSE(silent);
  EXPECT_EQ(calls, MAX_RANDOM_TRIES);
}

TEST(BridgeToken, MatchesOnlyItselfWhole) {
  // An empty token matches nothing, not even an empty guess, so a token that was not set lets
  // nobody in. A beginning, an extension, a repetition and another letter case of the token are
  // all refused.
  const struct {
    std::string_view given;
    std::string_view token;
    bool same;
  } cases[] = {
      {"abc", "abc", true},  {"", "", false},          {"abc", "", false},
      {"", "abc", false},    {"ab", "abc", false},     {"abcd", "abc", false},
      {"abd", "abc", false}, {"abcabc", "abc", false}, {"ABC", "abc", false},
  };
  for (const auto& [given, token, same] : cases) {
    EXPECT_EQ(same_token(given, token), same) << given << " / " << token;
  }
}

}  // namespace
}  // namespace tessan::core
