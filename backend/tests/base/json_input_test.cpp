// Command arguments from outside text are held to the JSON reader's nesting limit: a page call's
// argument text, and the "args" of a request line, which sit one level below the line's top.
#include "base/json_input.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/chunked_buffer.hpp"

namespace tessan {
namespace {

using test_support::ChunkedBuffer;

enum class Kind { objects, arrays };

// `levels` containers of one kind, one inside the next.
std::string nested(std::size_t levels, Kind kind) {
  std::string open, close;
  for (std::size_t i = 0; i < levels; ++i) {
    open += kind == Kind::objects ? "{\"k\":" : "[";
    close += kind == Kind::objects ? "}" : "]";
  }
  return open + "0" + close;
}

// Arguments `levels` deep as the page sends them: an object (level 1) with the deep part beside
// an ordinary member.
std::string arguments(std::size_t levels, Kind kind) {
  return R"({"method":"state","x":)" + nested(levels - 1, kind) + "}";
}

std::string request_line(const std::string& args) {
  return R"({"cmd":"native","args":)" + args + "}";
}

// What reading the text as a page call's arguments, and the line as a request, answer.
std::string as_page_call(const std::string& text) {
  const auto parsed = parse_json_input(text);
  return parsed ? "ok" : parsed.message();
}
std::string as_request_line(const std::string& line) {
  std::stringbuf input(line + "\n");
  const auto parsed = read_json_line(input, "args");
  return parsed ? "ok" : parsed.message();
}

TEST(JsonInput, ArgumentsNestedDeeperThanTheReadersLimitAreRefused) {
  EXPECT_EQ(ARGUMENTS_TOO_DEEP, "arguments nested deeper than 127 levels");
  const struct {
    std::size_t levels;
    std::string answer;
  } cases[] = {{1, "ok"},
               {126, "ok"},
               {127, "ok"},
               {128, ARGUMENTS_TOO_DEEP},
               {129, ARGUMENTS_TOO_DEEP},
               {100000, ARGUMENTS_TOO_DEEP}};
  for (const Kind kind : {Kind::objects, Kind::arrays}) {
    for (const auto& c : cases) {
      const std::string args = arguments(c.levels, kind);
      const std::string name =
          (kind == Kind::objects ? "objects " : "arrays ") + std::to_string(c.levels);
      EXPECT_EQ(as_page_call(args), c.answer) << name;
      EXPECT_EQ(as_request_line(request_line(args)), c.answer) << name;
      // The top value of a page call's argument text is level 1 whatever it is.
      EXPECT_EQ(as_page_call(nested(c.levels, kind)), c.answer) << name;
    }
  }
}

// Outside "args", a request line is held to the same depth as a whole: the arguments' limit and
// the one level of the line above them. Only the arguments' own overflow is named as theirs.
TEST(JsonInput, TheRestOfARequestLineKeepsItsOwnBound) {
  const std::string too_deep_line = "request nested deeper than 128 levels";
  const struct {
    const char* name;
    std::string line;
    std::string answer;
  } cases[] = {
      {"another member as deep as the arguments may be",
       R"({"cmd":"native","x":)" + nested(127, Kind::arrays) + "}", "ok"},
      {"another member one level deeper",
       R"({"cmd":"native","x":)" + nested(128, Kind::arrays) + "}", too_deep_line},
      {"another member after the arguments",
       R"({"args":{},"x":)" + nested(128, Kind::objects) + "}", too_deep_line},
      {"\"args\" below the top is not the arguments",
       R"({"x":{"args":)" + nested(127, Kind::arrays) + "}}", too_deep_line},
      {"a line that is not an object", nested(128, Kind::arrays), "ok"},
      {"a line that is not an object, one level deeper", nested(129, Kind::arrays), too_deep_line},
      {"arguments after a deep member",
       R"({"x":)" + nested(127, Kind::arrays) + R"(,"args":)" + arguments(128, Kind::objects) + "}",
       ARGUMENTS_TOO_DEEP},
  };
  for (const auto& c : cases) EXPECT_EQ(as_request_line(c.line), c.answer) << c.name;
}

// JSON has no NUL byte outside a string, and one inside must be escaped; the lexer would take a
// bare one as the end of the text, so a text that goes on after one would read as its start. Both
// readers refuse it wherever it is, and keep an escaped one in its string.
TEST(JsonInput, ANulByteOutsideAStringIsRefused) {
  using namespace std::string_literals;
  const std::string nul = std::string(NUL_IN_JSON);
  const struct {
    std::string text;
    std::string answer;  // or its start
  } cases[] = {
      {R"({"cmd":"platform"})"s + '\0' + " junk {{{", nul},
      {R"({"cmd":"platform"})"s + '\0', nul},
      {R"({"cmd":"platform"} )"s + '\0' + "}", nul},
      {'\0' + R"({"cmd":"platform"})"s, "not valid JSON"},
      {R"({"cmd":)"s + '\0' + R"("platform"})", "not valid JSON"},
      {R"({"cmd":"plat)"s + '\0' + R"(form"})", "not valid JSON"},
      {R"({"cmd":"plat\u0000form"})", "ok"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(as_page_call(c.text).substr(0, c.answer.size()), c.answer) << c.text;
    EXPECT_EQ(as_request_line(c.text).substr(0, c.answer.size()), c.answer) << c.text;
    // Inside a request, the NUL ends the text before the request's end.
    const std::string refused = c.answer == "ok" ? "ok" : "not valid JSON";
    const std::string request = as_request_line(R"({"args":{},"x":)" + c.text + "}");
    EXPECT_EQ(request.substr(0, refused.size()), refused) << c.text;
  }
  // An escaped NUL stays in its string.
  std::stringbuf input(R"({"args":{"text":"a\u0000b"}})"
                       "\n");
  const auto read = read_json_line(input, "args");
  ASSERT_TRUE(read);
  EXPECT_EQ(read.value()["args"]["text"], "a\0b"s);
}

TEST(JsonInput, ALineWithoutArgumentsMemberIsReadAsArguments) {
  for (const std::size_t levels : {127u, 128u}) {
    std::stringbuf input(nested(levels, Kind::arrays) + "\n");
    const auto read = read_json_line(input);
    EXPECT_EQ(read ? "ok" : read.message(), as_page_call(nested(levels, Kind::arrays))) << levels;
  }
}

// Long strings, which a line hands past the lexer, read as a plain parse of the same text reads
// them, over any kind of stream buffer; a line that is not valid JSON is refused all the same, and
// the line after it is read whole.
TEST(JsonInput, LongStringsInALineReadAsInAPlainParse) {
  const std::string long_text(5000, 'a');
  const std::string just_short(4095, 'b'), just_long(4096, 'c');
  std::string accented;
  for (int i = 0; i < 2000; ++i) accented += "\xC3\xA9";
  const struct {
    const char* name;
    std::string line;
  } cases[] = {
      {"a long value", R"({"cmd":"x","args":{"data":")" + long_text + R"("}})"},
      {"a long key", R"({")" + long_text + R"(":1})"},
      {"the line a long string", "\"" + long_text + "\""},
      {"either side of the length", R"([")" + just_short + R"(",")" + just_long + R"("])"},
      {"several, between short ones", R"({"a":")" + long_text + R"(","b":"x","c":[")" + just_long +
                                          R"(",""],"d":")" + long_text + R"("})"},
      {"multi-byte characters", R"({"a":")" + accented + R"("})"},
      {"an escape far in", R"({"a":")" + long_text + R"(\n\u00e9\"q"})"},
      {"an escape at the start", R"({"a":"\u00e9)" + long_text + R"("})"},
      {"invalid UTF-8", R"({"a":")" + long_text + "\xFF" + R"("})"},
      {"an overlong form", R"({"a":")" + long_text + "\xC0\xAF" + R"("})"},
      {"a surrogate", R"({"a":")" + long_text + "\xED\xA0\x80" + R"("})"},
      {"a character cut by the quote", R"({"a":")" + long_text + "\xC3" + R"("})"},
      {"a control character far in", R"({"a":")" + long_text + "\x01" + R"("})"},
      {"not closed before the line ends", R"({"a":")" + long_text},
      {"a syntax error after one", R"({"a":")" + long_text + R"(",})"},
      {"a string where a key belongs", R"([")" + long_text + R"(":1])"},
  };
  const std::string next = R"({"after":"the next line"})";
  for (const std::size_t chunk :
       {std::size_t{0}, std::size_t{7}, std::size_t{1000}, std::size_t{1} << 20}) {
    for (const auto& c : cases) {
      const std::string name = std::string(c.name) + ", chunk " + std::to_string(chunk);
      ChunkedBuffer input(c.line + "\n" + next + "\n", chunk);
      const auto read = read_json_line(input);
      const auto plain = parse_json_input(c.line);
      ASSERT_EQ(read.ok(), plain.ok()) << name << ": " << (read ? plain.message() : read.message());
      if (plain) {
        EXPECT_EQ(read.value(), plain.value()) << name;
      }
      const auto after = read_json_line(input);
      ASSERT_TRUE(after.ok()) << name;
      EXPECT_EQ(after.value(), parse_json_input(next).value()) << name;
    }
  }
}

}  // namespace
}  // namespace tessan
