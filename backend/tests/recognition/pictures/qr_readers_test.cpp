// Each reader on its own: every code it finds goes to the sink until the sink ends the reading,
// contents as their stored bytes, and nothing from a picture without a code.
#include "recognition/pictures/qr_readers.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/pictures/picture_test_support.hpp"

namespace tessan::recognition {
namespace {

struct Reader {
  const char* name;
  bool (*read)(const GreyPicture&, const ContentSink&);
};
constexpr Reader READERS[] = {{"zxing", read_with_zxing}, {"zbar", read_with_zbar}};

// What `read` hands over from `picture` while the sink answers `stop_at` (when given) as the end.
std::vector<std::string> contents(const Reader& reader, const GreyPicture& picture,
                                  bool* ended = nullptr, const std::string& stop_at = {}) {
  std::vector<std::string> seen;
  const bool done = reader.read(picture, [&](std::string_view content) {
    seen.emplace_back(content);
    return !stop_at.empty() && content == stop_at;
  });
  if (ended != nullptr) *ended = done;
  return seen;
}

TEST(QrReaders, EachHandsOverEveryCodeUntilTheSinkEndsTheReading) {
  GreyPicture two = testing::blank(640, 320);
  testing::draw_qr(two, "first code", 20, 20, 6);
  testing::draw_qr(two, "second code", 360, 40, 6);
  for (const Reader& reader : READERS) {
    SCOPED_TRACE(reader.name);
    bool ended = true;
    std::vector<std::string> all = contents(reader, two, &ended);
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all, (std::vector<std::string>{"first code", "second code"}));
    EXPECT_FALSE(ended);
    // Told to stop at the first content it gives, it gives no other.
    const std::string first = all.empty() ? "" : contents(reader, two).front();
    EXPECT_EQ(contents(reader, two, &ended, first), std::vector<std::string>{first});
    EXPECT_TRUE(ended);
  }
}

TEST(QrReaders, ContentIsTheStoredBytesAndABlankGivesNothing) {
  // Latin-1 bytes that declare no character set: neither reader may turn them into UTF-8.
  GreyPicture latin1 = testing::blank(300, 300);
  testing::draw_qr(latin1, "Caf\xe9 au lait", 20, 20, 4, /*latin1=*/true);
  for (const Reader& reader : READERS) {
    SCOPED_TRACE(reader.name);
    EXPECT_EQ(contents(reader, latin1), std::vector<std::string>{"Caf\xe9 au lait"});
    EXPECT_EQ(contents(reader, testing::qr_picture("Caf\u00e9 \u2713")),
              std::vector<std::string>{"Caf\u00e9 \u2713"});
    bool ended = true;
    EXPECT_TRUE(contents(reader, testing::blank(200, 120), &ended).empty());
    EXPECT_FALSE(ended);
  }
}

}  // namespace
}  // namespace tessan::recognition
