// The headless runner end to end: start-up intake, one answer line per request line, in order.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "support/base64_encoding.hpp"

namespace {

using tessan::Json;

struct Run {
  // Stays -1 if the shell could not be started or was ended by a signal.
  int status = -1;
  std::vector<Json> lines;
};

// Quoting keeps the shell from splitting or expanding links and paths, so the runner receives each
// argument as the test wrote it.
std::string quote(const std::string& arg) {
  std::string out = "'";
  for (char c : arg) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Runs tessan-invoke with `args`, feeding it `input`, and parses every output line.
Run run_invoke(const std::vector<std::string>& args, const std::string& input) {
  const auto dir = std::filesystem::temp_directory_path();
  // A pipe from popen carries one direction only, so the input goes through a file and the pipe is
  // left for the answers. The process id keeps parallel test processes apart.
  const auto in_path = dir / ("tessan-invoke-in-" + std::to_string(::getpid()));
  {
    // The inner block closes the stream, which flushes the file before the command reads it.
    std::ofstream in(in_path, std::ios::binary);
    in << input;
  }
  std::string command = quote(TESSAN_INVOKE);
  for (const auto& a : args) command.append(" ").append(quote(a));
  command += " < " + quote(in_path.string());
  Run run;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  std::string output;
  char buffer[65536];
  // Output is read to its end before pclose. Otherwise the runner could block on a full pipe while
  // the test waits for it to exit.
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  // Waits for the command and returns a wait status, which the next line decodes.
  const int status = ::pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::filesystem::remove(in_path);
  std::istringstream lines(output);
  // Parsing here throws on a line that is not JSON, so stray output fails the test at once.
  std::string line;
  while (std::getline(lines, line)) run.lines.push_back(Json::parse(line));
  return run;
}

const std::string PROFILE = R"({"name":"office","v":5})";

TEST(Runner, StartupLinkIsAnnouncedBeforeTheFirstAnswerAndTakenOnce) {
  // The link is a command-line argument, not a request, so the event line comes without any
  // request asking for it. The first take gets the profile text, the second null, with "args" left
  // out or empty.
  const auto run = run_invoke({"tessan5://import/" + tessan::test_support::base64url(PROFILE)},
                              "{\"cmd\":\"take_pending_profile\"}\n"
                              "{\"cmd\":\"take_pending_profile\",\"args\":{}}\n");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.lines, (std::vector<Json>{Json{{"event", "profile-opened"}, {"payload", nullptr}},
                                          Json{{"ok", PROFILE}}, Json{{"ok", nullptr}}}));
}

TEST(Runner, TwoArgumentsRecordNothing) {
  const std::string link = "tessan5://import/" + tessan::test_support::base64url(PROFILE);
  const auto run = run_invoke({link, link}, "{\"cmd\":\"take_pending_profile\"}\n");
  // There is no event line either: the single answer is the whole output.
  EXPECT_EQ(run.lines, (std::vector<Json>{Json{{"ok", nullptr}}}));
}

TEST(Runner, AnswersInRequestOrderWhateverFinishesFirst) {
  // The requests mix picture decoding with plain lookups, and answers carry no id, so position is
  // the one thing that ties them to requests. "Platform" shows that names are case-sensitive, and
  // "event:listen" that a refused name gets another message than an unknown one.
  const auto run = run_invoke({}, R"({"cmd":"native","args":{"method":"state"}}
{"cmd":"profile_from_image","args":{"data":"iVBORw0KGgo="}}
{"cmd":"platform"}
{"cmd":"app_version"}
{"cmd":"profile_from_clipboard"}
{"cmd":"Platform"}
{"cmd":"event:listen","args":{"event":"profile-opened"}}
)");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(
      run.lines,
      (std::vector<Json>{Json{{"err", "the tunnel runs only on Android and macOS"}},
                         Json{{"err", "This is not an image the app can read (use PNG or JPEG)."}},
                         Json{{"ok", "other"}}, Json{{"ok", "0.1.0 (build 61247066)"}},
                         Json{{"err", "Use Scan QR code on this device."}},
                         Json{{"err", "Command Platform not found"}},
                         Json{{"err", "Command event:listen not allowed by ACL"}}}));
}

TEST(Runner, EveryBadLineGetsAnErrorAndTheRestGoesOn) {
  // Brackets that are never closed, so this line is both too deep and cut short.
  const std::string deep(100000, '[');
  // The empty second line counts as a request and gets its own error, which makes seven answers:
  // six errors and the platform.
  const auto run = run_invoke(
      {}, "not json\n\n[1]\n{\"cmd\":5}\n{\"args\":{}}\n{\"cmd\":\"native\",\"args\":" + deep +
              "\n{\"cmd\":\"platform\"}\n");
  EXPECT_EQ(run.status, 0);
  ASSERT_EQ(run.lines.size(), 7u);
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_TRUE(run.lines[i].contains("err") && run.lines[i]["err"].is_string()) << run.lines[i];
  }
  EXPECT_EQ(run.lines[6], (Json{{"ok", "other"}}));
}

// A NUL byte outside a string fails its line, however well the line starts; an escaped one stays
// in its string, so a command name with one is a name of its own, not found, and a string argument
// keeps it.
TEST(Runner, NulBytesAreRefusedOrKeptAsJsonSays) {
  using namespace std::string_literals;
  // The s suffix matters wherever a text holds a NUL: as a plain literal it would be cut there,
  // and the case would test or expect less than it shows.
  const struct {
    std::string line;
    std::string outcome;  // "ok" or "err"
    std::string text;     // the answer, or the start of the error message
  } cases[] = {
      {R"({"cmd":"platform"})"s + '\0' + " junk {{{", "err",
       "not valid JSON: a NUL byte outside a string"},
      {R"({"cmd":"platform","args":{})"s + '\0' + "}", "err", "not valid JSON"},
      {R"({"cmd":"platform\u0000junk"})", "err", "Command platform\0junk not found"s},
      {R"({"cmd":"native","args":{"method":"state\u0000x"}})", "err", "unknown method state\0x"s},
      {R"({"cmd":"platform"})", "ok", "other"},
  };
  std::string input;
  for (const auto& c : cases) input += c.line + "\n";
  const auto run = run_invoke({}, input);
  EXPECT_EQ(run.status, 0);
  ASSERT_EQ(run.lines.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Json& answer = run.lines[i];
    // The key test comes first because reading a missing key from a const object is not allowed.
    ASSERT_TRUE(answer.contains(cases[i].outcome) && answer[cases[i].outcome].is_string())
        << answer;
    // A parse error's message goes on with the lexer's description.
    const auto& text = answer[cases[i].outcome].get_ref<const std::string&>();
    // Compares only as much as the case gives, so "not valid JSON" accepts any description after
    // it.
    EXPECT_EQ(text.substr(0, cases[i].text.size()), cases[i].text) << answer;
    // Texts with a NUL must match to the end as well; the prefix check alone would let extra
    // characters follow.
    if (cases[i].text.find('\0') != std::string::npos) {
      EXPECT_EQ(text, cases[i].text);
    }
  }
}

// The arguments object is level 1; the JSON reader fails at the 128th level, so 127 is the deepest
// that reaches the command and one more is refused before it runs.
TEST(Runner, DeepButBoundedArgumentsReachTheCommand) {
  // The loops add levels - 1 containers below the arguments object: 3 levels of objects give
  // {"k":{"k":0}} as the value of x.
  const auto request = [](std::size_t levels, bool objects) {
    std::string deep;
    for (std::size_t i = 1; i < levels; ++i) deep += objects ? "{\"k\":" : "[";
    deep += "0";
    for (std::size_t i = 1; i < levels; ++i) deep += objects ? "}" : "]";
    return R"({"cmd":"native","args":{"method":"state","x":)" + deep + "}}\n";
  };
  for (const bool objects : {true, false}) {
    // Both sides of the limit go through one process, the accepted request first, so the refusal
    // cannot come from the runner having stopped. Objects and arrays are tried apart, as each must
    // count as a level.
    const auto run = run_invoke({}, request(127, objects) + request(128, objects));
    EXPECT_EQ(run.lines,
              (std::vector<Json>{Json{{"err", "the tunnel runs only on Android and macOS"}},
                                 Json{{"err", "arguments nested deeper than 127 levels"}}}))
        << (objects ? "objects" : "arrays");
  }
}

TEST(Runner, HundredMegabyteTextIsAnsweredWithTheMessage) {
  std::string input = "{\"cmd\":\"profile_from_text\",\"args\":{\"text\":\"";
  // The letter needs no escaping, so the 104,857,600 bytes are appended directly to a hand-written
  // line.
  input.append(100u << 20, 'a');
  input += "\"}}\n";
  const auto run = run_invoke({}, input);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.lines, (std::vector<Json>{Json{{"err", "No Tessan profile was found."}}}));
}

}  // namespace
