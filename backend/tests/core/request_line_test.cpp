// Request lines read from a stream: each line on its own whatever the one before it held, values
// built exactly as a plain JSON parse builds them, the arguments' nesting bounded.
#include "core/request_line.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "base/json_input.hpp"
#include "core/commands.hpp"

namespace tessan::core {
namespace {

// "ok <name> <args>" or "err" for every line of `input`, as the runner reads them.
std::vector<std::string> read_all(const std::string& input) {
  std::stringbuf stream(input);
  std::vector<std::string> out;
  while (stream.sgetc() != std::stringbuf::traits_type::eof()) {
    auto request = read_request_line(stream);
    out.push_back(request ? "ok " + request.value().name + " " + request.value().args.dump()
                          : "err");
  }
  return out;
}

TEST(RequestLine, EachLineStandsAlone) {
  EXPECT_EQ(read_all("{\"cmd\":\"a\"}\n"
                     "{\"cmd\":\"b\",\"args\":{\"text\":\"x\\ny\"}\n"  // cut short: the next line
                                                                       // is not its rest
                     "{\"cmd\":\"c\",\"args\":[1]}\r\n"
                     "\n"
                     "{\"cmd\":\"d\"} {\"cmd\":\"e\"}\n"
                     "{\"cmd\":\"f\"}"),
            (std::vector<std::string>{"ok a {}", "err", "ok c [1]", "err", "err", "ok f {}"}));
}

TEST(RequestLine, ValuesAreThoseOfAPlainParse) {
  for (
      const std::string text : {
          R"({"cmd":"x","args":{"k":1,"k":2,"s":"\u00e9\ud83d\ude00\"\\","n":[-0.5e3,18446744073709551615,-9223372036854775808,true,null]}})",
          R"({"args":{"deep":[[[{"a":{}}]]],"e":[]},"cmd":"y"})",
      }) {
    const auto parsed = parse_json_input(text);
    ASSERT_TRUE(parsed) << parsed.message();
    EXPECT_EQ(parsed.value(), nlohmann::json::parse(text)) << text;
    std::stringbuf stream(text + "\n");
    const auto read = read_json_line(stream);
    ASSERT_TRUE(read);
    EXPECT_EQ(read.value(), parsed.value());
  }
}

// ARGS is level 1 of the arguments although it sits at level 2 of the line.
TEST(RequestLine, ArgumentsAreHeldToTheReadersNesting) {
  for (const char* open : {"[", "{\"k\":"}) {
    const auto args = [open](std::size_t levels) {
      std::string text;
      for (std::size_t i = 0; i < levels; ++i) text += open;
      text += "0";
      for (std::size_t i = 0; i < levels; ++i) text += open[0] == '[' ? ']' : '}';
      return text;
    };
    const auto line = [&](std::size_t levels) {
      return "{\"cmd\":\"x\",\"args\":" + args(levels) + "}\n";
    };
    EXPECT_EQ(read_all(line(MAX_JSON_NESTING)),
              (std::vector<std::string>{"ok x " + args(MAX_JSON_NESTING)}));
    std::stringbuf deeper(line(MAX_JSON_NESTING + 1) + line(1));
    const auto refused = read_request_line(deeper);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.message(), ARGUMENTS_TOO_DEEP);
    EXPECT_TRUE(read_request_line(deeper)) << "the next line is read on its own";
  }
}

TEST(RequestLine, NamesLongerThan64BytesAreNotFoundUncopied) {
  const std::string name(MAX_COMMAND_NAME_BYTES + 1, 'n');
  std::stringbuf stream("{\"cmd\":\"" + name + "\"}\n{\"cmd\":\"" + name.substr(1) + "\"}\n");
  const auto refused = read_request_line(stream);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.message(), "Command " + name.substr(1) + "\u2026 not found");
  const auto taken = read_request_line(stream);
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken.value().name, name.substr(1));
}

TEST(RequestLine, ValuesAreCountedWhileReading) {
  // Every value and key counts; past MAX_JSON_VALUES the line is refused and the next one read.
  const auto many = [](std::size_t count, const std::string& value) {
    std::string line = R"({"cmd":"native","args":{"method":"state","x":[)";
    for (std::size_t i = 0; i < count; ++i) line += (i ? "," : "") + value;
    return line + "]}}\n";
  };
  // The request object, "cmd" and its value, "args" and its object, "method" and its value, "x"
  // and its array: 9 values and keys besides the array's elements.
  const std::size_t around = 9;
  for (const std::string element : {"0", "[]", "{}"}) {
    std::stringbuf fits(many(MAX_JSON_VALUES - around, element) + R"({"cmd":"platform"})" + "\n");
    EXPECT_TRUE(read_request_line(fits)) << element;
    std::stringbuf over(many(MAX_JSON_VALUES - around + 1, element) + R"({"cmd":"platform"})" +
                        "\n");
    const auto refused = read_request_line(over);
    ASSERT_FALSE(refused) << element;
    EXPECT_EQ(refused.message(), TOO_MANY_VALUES);
    const auto next = read_request_line(over);
    ASSERT_TRUE(next) << element;
    EXPECT_EQ(next.value().name, "platform");
  }
  // Keys count too: an object of many keys.
  std::string keys = R"({"cmd":"native","args":{)";
  for (std::size_t i = 0; i < MAX_JSON_VALUES; ++i)
    keys += (i ? ",\"" : "\"") + std::to_string(i) + "\":0";
  std::stringbuf object(keys + "}}\n");
  const auto refused = read_request_line(object);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.message(), TOO_MANY_VALUES);
}

TEST(JsonLine, ALineLongerThanItsCapIsRefusedAndSkipped) {
  const std::string value = R"({"cmd":"platform","pad":")" + std::string(100, 'x') + R"("})";
  for (std::size_t cap : {value.size() - 1, value.size() - 30, std::size_t{1}}) {
    std::stringbuf stream(value + "\n" + value + "\n");
    const auto refused = read_json_line(stream, "args", cap);
    ASSERT_FALSE(refused) << cap;
    EXPECT_EQ(refused.message(), line_too_long(cap));
    // The rest of the long line is skipped; the next line stands alone.
    EXPECT_TRUE(read_json_line(stream, "args", value.size())) << cap;
    EXPECT_EQ(stream.sgetc(), std::stringbuf::traits_type::eof());
  }
  // A line that stops at its cap is whole.
  std::stringbuf whole(value + " \n");
  EXPECT_FALSE(read_json_line(whole, "args", value.size()));
  std::stringbuf exact(value + "\n");
  EXPECT_TRUE(read_json_line(exact, "args", value.size()));
}

}  // namespace
}  // namespace tessan::core
