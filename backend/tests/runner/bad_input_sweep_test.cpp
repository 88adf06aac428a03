// Hostile input through tessan-invoke, the way the page's messages reach the commands: every case
// gets its answer, the request after it still gets its own (nothing lost), and the process peaks
// under MAX_PEAK_MIB, read from /usr/bin/time. Prints the table of peaks.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "base/json_input.hpp"
#include "recognition/pictures/messages.hpp"
#include "support/pictures/picture_test_support.hpp"

namespace {

using tessan::Json;
namespace fs = std::filesystem;
namespace pictures = tessan::recognition::testing;
namespace messages = tessan::recognition::messages;

// Compared with the peak of the whole process, so it covers the runner's own baseline as well as
// what one request adds.
constexpr long MAX_PEAK_MIB = 300;
constexpr const char* TIME = "/usr/bin/time";
const std::string PROFILE = R"({"name":"sweep","v":5})";
// Built from PROFILE during start-up. Globals of one source file are initialised in order of
// definition, so this must stay below PROFILE.
const std::string LINK = "tessan5://import/" + tessan::test_support::base64url(PROFILE);
// Sent after every case: its answer shows the runner went on.
const std::string FOLLOW_UP = R"({"cmd":"platform"})";

struct Outcome {
  // Stays -1 for a run that did not exit normally, which no expected status matches.
  int status = -1;
  std::vector<Json> lines;
  // Stays -1 when the report has no peak line; the test checks for a value above zero to notice
  // that.
  long peak_kib = -1;
};

// Makes one shell word in single quotes. A quote inside closes the word, adds an escaped quote and
// opens it again: a'b becomes 'a'\''b'.
std::string quote(const std::string& arg) {
  std::string out = "'";
  for (char c : arg) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs tessan-invoke under /usr/bin/time -v on `input`.
Outcome run_measured(const std::string& input) {
  // The process id keeps test processes running side by side apart. Runs within one process follow
  // each other and reuse the name, since each removes the directory at its end.
  const fs::path dir = fs::temp_directory_path() / ("tessan-sweep-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  { std::ofstream(dir / "in", std::ios::binary) << input; }
  // The input stream was a temporary, closed at the end of its statement, so the file is complete
  // before the shell opens it. The -o option sends the report to its own file, which keeps it out
  // of the answers.
  const std::string command = std::string(TIME) + " -v -o " + quote(dir / "time") + " " +
                              quote(TESSAN_INVOKE) + " < " + quote(dir / "in") + " > " +
                              quote(dir / "out");
  Outcome outcome;
  const int status = std::system(command.c_str());
  // std::system returns a wait status, not an exit code, so it has to be decoded first.
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::istringstream out(read_all(dir / "out"));
  for (std::string line; std::getline(out, line);) {
    // With exceptions off, a line that is not JSON becomes a discarded value. It then fails the
    // comparison for its case instead of throwing out of the whole sweep.
    outcome.lines.push_back(Json::parse(line, nullptr, false));
  }
  std::istringstream report(read_all(dir / "time"));
  for (std::string line; std::getline(report, line);) {
    // The report indents its lines, so the label is searched for anywhere in the line and the
    // number is read from just behind it.
    const std::string key = "Maximum resident set size (kbytes): ";
    if (const auto at = line.find(key); at != std::string::npos) {
      outcome.peak_kib = std::stol(line.substr(at + key.size()));
    }
  }
  fs::remove_all(dir);
  return outcome;
}

std::string text_request(const std::string& text) {
  // Building through Json escapes quotes and control characters. dump() throws on invalid UTF-8,
  // so the cases with broken bytes or escapes write their lines by hand.
  return Json{{"cmd", "profile_from_text"}, {"args", {{"text", text}}}}.dump();
}

std::string picture_request(const std::string& file) {
  return Json{{"cmd", "profile_from_image"}, {"args", {{"data", pictures::standard_base64(file)}}}}
      .dump();
}

// --- Hand-made PNG files, for what an encoder would never write.

std::string be32(std::uint32_t value) {
  // Most significant byte first, as PNG stores its integers: 16 becomes 00 00 00 10.
  return {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
}

std::string png_chunk(const std::string& type, const std::string& data) {
  std::string body = type + data;
  // The checksum covers the type and the data but not the length. It has to be right, or a decoder
  // could refuse the chunk for that and not for what the case is about.
  const auto crc =
      crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
  // The length counts the data alone, without the four type bytes, so the empty IEND chunk has
  // length 0.
  return be32(static_cast<std::uint32_t>(data.size())) + body +
         be32(static_cast<std::uint32_t>(crc));
}

// zlib data that inflates to `size` zero bytes.
std::string deflated_zeros(std::size_t size) {
  // Zeroed fields make zlib use its default allocators.
  z_stream stream{};
  deflateInit(&stream, 9);
  // One block of 1 MiB is fed again and again, so 256 MiB of zeros can be compressed without being
  // held in memory.
  const std::string zeros(1 << 20, '\0');
  std::string out;
  char buffer[1 << 16];
  std::size_t left = size;
  int flush = Z_NO_FLUSH;
  do {
    // New input is given only once zlib has used up the last block; resetting next_in earlier
    // would drop bytes.
    if (stream.avail_in == 0 && left > 0) {
      const std::size_t n = std::min(left, zeros.size());
      // The field may be a pointer to non-const, but deflate only reads from it.
      stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
      stream.avail_in = static_cast<uInt>(n);
      left -= n;
    }
    // Finishing starts with the step that hands over the last block and must then stay on. The
    // loop ends when a finishing step leaves room in the buffer, because a full buffer may mean
    // that more output is waiting.
    flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof buffer;
    deflate(&stream, flush);
    out.append(buffer, sizeof buffer - stream.avail_out);
  } while (!(flush == Z_FINISH && stream.avail_out != 0));
  deflateEnd(&stream);
  return out;
}

// A grey 8-bit PNG with the given header size, image data and extra chunks before it.
std::string hand_png(std::uint32_t width, std::uint32_t height, const std::string& image_data,
                     const std::string& before_data = "", std::uint8_t colour = 0,
                     std::uint8_t depth = 8) {
  // The 13 header bytes: width, height, depth, colour type (0 grey, 6 RGBA), then zeros for
  // compression, filter and no interlacing. The sizes are written as given, whether or not the
  // image data matches them.
  const std::string header =
      be32(width) + be32(height) + std::string{char(depth), char(colour), 0, 0, 0};
  return std::string("\x89PNG\r\n\x1a\n", 8) + png_chunk("IHDR", header) + before_data +
         png_chunk("IDAT", image_data) + png_chunk("IEND", "");
}

// A case builds its request only when it runs, so the large ones are never held together.
struct Case {
  std::string name;
  std::function<std::string()> request;
  Json answer;  // {"ok": …} or {"err": …}; an "err" of null means any message
};

Json err(std::string_view message) { return Json{{"err", message}}; }
const Json ANY_ERROR = Json{{"err", nullptr}};

// Apart from ANY_ERROR the whole line must be equal, so an extra key fails too. The key is looked
// up before it is read, as the const operator[] needs it to exist.
bool matches(const Json& line, const Json& expected) {
  if (expected == ANY_ERROR) return line.contains("err") && line["err"].is_string();
  return line == expected;
}

using Request = std::function<std::string()>;

Request line(std::string text) {
  // The text is moved into the closure and copied out on each call, so the request can be built
  // more than once.
  return [text = std::move(text)] { return text; };
}

std::string prose_with_link(bool link) {
  std::string prose(100u << 20, 'a');
  // Overwrites the tail with a space and the link, which keeps the length at 104,857,600 bytes.
  // The space separates the link from the letters before it.
  if (link) prose.replace(prose.size() - LINK.size() - 1, LINK.size() + 1, " " + LINK);
  return text_request(prose);
}

// Exactly the data of a 16 x 16 grey picture: 16 rows of one filter byte and 16 pixels, 272 bytes.
std::string small_idat() { return deflated_zeros(std::size_t{17} * 16); }

// A native state call whose arguments object (level 1) holds containers down to level `levels`.
std::string native_state_nested(std::size_t levels, const std::string& open,
                                const std::string& close) {
  // Counting starts at 1 because the arguments object is already level 1. With levels = 3 and "["
  // the value of x is [[0]], two more levels.
  std::string deep;
  for (std::size_t i = 1; i < levels; ++i) deep += open;
  deep += "0";
  for (std::size_t i = 1; i < levels; ++i) deep += close;
  return R"({"cmd":"native","args":{"method":"state","x":)" + deep + "}}";
}

// A native call whose arguments hold an array of `element` repeated to fill a line of `bytes`.
std::string line_of_many(std::size_t bytes, const std::string& element) {
  std::string line = R"({"cmd":"native","args":{"method":"state","x":[)";
  const std::string end = "]}}";
  line.reserve(bytes);
  // The first element has no comma before it. Further ones are added while a comma, the element
  // and the closing brackets still fit, so the line does not pass the asked size; 100,000,000
  // bytes of "0" hold nearly 50 million values.
  line += element;
  while (line.size() + 1 + element.size() + end.size() <= bytes) (line += ',') += element;
  return line + end;
}

std::string long_name_request(std::size_t bytes) {
  // The size is that of the name alone; the JSON around it comes on top.
  return R"({"cmd":")" + std::string(bytes, 'x') + R"("})";
}

// Several cases are near pairs that differ in one property: 127 levels reach the command and get
// its tunnel message while 128 are refused, and the same 8192 x 8192 header leads to different
// answers with short and with complete image data. Keep both halves when changing a limit.
std::vector<Case> sweep_cases() {
  using pictures::blank;
  using pictures::encode_jpeg;
  using pictures::with_jpeg_size;
  return {
      {"line not JSON", line("this is not JSON"), ANY_ERROR},
      {"line not an object", line("[1,2,3]"), err("a request must be a JSON object")},
      {"line truncated", line(R"({"cmd":"profile_from_text","args":{"text":"tessan5://imp)"),
       ANY_ERROR},
      {"100 MB text", [] { return prose_with_link(false); }, err("No Tessan profile was found.")},
      {"100 MB text, link at its end", [] { return prose_with_link(true); }, Json{{"ok", PROFILE}}},
      {"args nested 100,000 deep",
       line(R"({"cmd":"native","args":)" + std::string(100000, '[') + std::string(100000, ']') +
            "}"),
       err(tessan::ARGUMENTS_TOO_DEEP)},
      {"args nested 128 deep, arrays", line(native_state_nested(128, "[", "]")),
       err(tessan::ARGUMENTS_TOO_DEEP)},
      {"args nested 128 deep, objects", line(native_state_nested(128, R"({"k":)", "}")),
       err(tessan::ARGUMENTS_TOO_DEEP)},
      {"args nested 127 deep, arrays", line(native_state_nested(127, "[", "]")),
       err("the tunnel runs only on Android and macOS")},
      {"args nested 127 deep, objects", line(native_state_nested(127, R"({"k":)", "}")),
       err("the tunnel runs only on Android and macOS")},
      {"args object holding 100,000 levels", line(native_state_nested(100000, "[", "]")),
       err(tessan::ARGUMENTS_TOO_DEEP)},
      // Containers take many times their text: without a count of the values read, these took
      // two to three gigabytes.
      {"100 MB line of small objects", [] { return line_of_many(100'000'000, "{}"); },
       err(tessan::TOO_MANY_VALUES)},
      {"100 MB line of arrays", [] { return line_of_many(100'000'000, "[]"); },
       err(tessan::TOO_MANY_VALUES)},
      {"100 MB line of numbers", [] { return line_of_many(100'000'000, "0"); },
       err(tessan::TOO_MANY_VALUES)},
      {"100 MB command name", [] { return long_name_request(100'000'000); },
       err("Command " + std::string(64, 'x') + "\u2026 not found")},
      {"lone surrogate escape", line(R"({"cmd":"profile_from_text","args":{"text":"\ud800 x"}})"),
       ANY_ERROR},
      {"surrogate escapes in the wrong order",
       line(R"({"cmd":"profile_from_text","args":{"text":"\udc00\ud800"}})"), ANY_ERROR},
      {"escape cut short", line(R"({"cmd":"profile_from_text","args":{"text":"\u12G4"}})"),
       ANY_ERROR},
      {"invalid UTF-8 bytes",
       line("{\"cmd\":\"profile_from_text\",\"args\":{\"text\":\"\xff\xfe\"}}"), ANY_ERROR},
      {"overlong UTF-8 encoding",
       line("{\"cmd\":\"profile_from_text\",\"args\":{\"text\":\"\xc0\xaf\"}}"), ANY_ERROR},
      {"PNG claiming 100000 x 100000",
       [] { return picture_request(hand_png(100000, 100000, small_idat())); },
       err(messages::IMAGE_TOO_LARGE)},
      {"PNG claiming 8192 x 8192 RGBA 16-bit",
       [] { return picture_request(hand_png(8192, 8192, small_idat(), "", 6, 16)); },
       err(messages::IMAGE_TOO_LARGE)},
      {"PNG claiming 8192 x 8192, 16 x 16 of data",
       [] { return picture_request(hand_png(8192, 8192, small_idat())); },
       err(messages::NOT_AN_IMAGE)},
      {"PNG zlib bomb: 64 MiB of pixels from 64 KiB",
       [] {
         // Complete data for the claimed size: 8192 rows of a filter byte and 8192 pixels,
         // 67,117,056 bytes. The picture therefore decodes, and the answer is that it has no QR
         // code, not that it is unreadable.
         return picture_request(hand_png(8192, 8192, deflated_zeros(std::size_t{8193} * 8192)));
       },
       err(messages::NO_QR_CODE)},
      {"PNG 16 x 16 whose data inflates to 256 MiB",
       [] { return picture_request(hand_png(16, 16, deflated_zeros(256u << 20))); }, ANY_ERROR},
      {"PNG with a 20 MiB text chunk",
       [] {
         // A tEXt chunk is a keyword, a NUL and the text. The NUL is added by count, since a
         // string made from a plain literal would stop at it.
         const std::string text = "Comment" + std::string(1, '\0') + std::string(20u << 20, 'x');
         return picture_request(hand_png(16, 16, small_idat(), png_chunk("tEXt", text)));
       },
       ANY_ERROR},
      {"PNG with an ICC chunk inflating to 256 MiB",
       [] {
         // The profile name, its NUL and a zero byte for the compression method come before the
         // zlib data. The explicit length 5 keeps both NULs.
         const std::string icc = std::string("icc\0\0", 5) + deflated_zeros(256u << 20);
         return picture_request(hand_png(16, 16, small_idat(), png_chunk("iCCP", icc)));
       },
       ANY_ERROR},
      {"PNG with ten 8 MiB private chunks",
       [] {
         std::string chunks;
         // Together 80 MiB in the file and about 107 MiB once in base64. The lower-case first
         // letter marks the chunk as one a decoder may ignore.
         for (int i = 0; i < 10; ++i) chunks += png_chunk("prVt", std::string(8u << 20, char(i)));
         return picture_request(hand_png(16, 16, small_idat(), chunks));
       },
       ANY_ERROR},
      {"JPEG claiming 8192 x 8192, 16 x 16 of data",
       [] {
         return picture_request(with_jpeg_size(encode_jpeg(blank(16, 16), false), 8192, 8192));
       },
       err(messages::NOT_AN_IMAGE)},
      {"progressive JPEG with 1896 scans",
       [] {
         int scans = 0;
         const std::string jpeg =
             pictures::jpeg_with_many_scans(pictures::qr_picture(LINK), &scans, true);
         // Pins the count the case is named after, so a change in the picture or the encoder shows
         // up. It runs inside the test body, when the request is built.
         EXPECT_EQ(scans, 1896);
         return picture_request(jpeg);
       },
       err(messages::NOT_AN_IMAGE)},
      {"JPEG cut short",
       [] {
         return picture_request(encode_jpeg(pictures::qr_picture(LINK), false).substr(0, 400));
       },
       err(messages::NOT_AN_IMAGE)},
  };
}

TEST(BadInputSweep, EveryCaseIsAnsweredAndNothingIsLost) {
  // Without the tool no case can run at all, as the runner is started through it, so the answers
  // go unchecked too.
  if (!fs::exists(TIME)) GTEST_SKIP() << TIME << " is missing (Debian package time)";
  std::printf("%-48s %10s  %s\n", "case", "peak MiB", "answer");
  for (const Case& c : sweep_cases()) {
    // Each case gets a fresh process, so its peak owes nothing to the cases before it.
    const Outcome outcome = run_measured(c.request() + "\n" + FOLLOW_UP + "\n");
    const double peak_mib = static_cast<double>(outcome.peak_kib) / 1024.0;
    // The row is printed before the checks, so a failing case still shows in the table; that is
    // why a run without answers is handled here.
    const std::string answer =
        outcome.lines.empty() ? "(none)" : outcome.lines[0].dump().substr(0, 90);
    std::printf("%-48s %10.1f  %s\n", c.name.c_str(), peak_mib, answer.c_str());
    EXPECT_EQ(outcome.status, 0) << c.name;
    // Fatal, because the checks below index both lines. A wrong count therefore ends the sweep at
    // this case.
    ASSERT_EQ(outcome.lines.size(), 2u) << c.name;
    EXPECT_TRUE(matches(outcome.lines[0], c.answer)) << c.name << ": " << outcome.lines[0];
    EXPECT_EQ(outcome.lines[1], (Json{{"ok", "other"}})) << c.name;
#ifndef TESSAN_SANITIZED
    // Catches a peak of -1 from a missing report, which would pass the upper limit. Sanitizers add
    // memory of their own, so their builds skip both checks.
    EXPECT_GT(outcome.peak_kib, 0) << c.name;
    EXPECT_LT(peak_mib, MAX_PEAK_MIB) << c.name;
#endif
  }
}

}  // namespace
