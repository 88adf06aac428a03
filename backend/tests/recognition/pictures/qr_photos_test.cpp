// Reading real pictures: photos, screenshots and prints of QR codes, and pictures with no code.
// Prints how many were read; the floor is what Debian's two best readers manage together.
#include <gtest/gtest.h>
#include <iconv.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "recognition/pictures/image_profile.hpp"
#include "recognition/pictures/messages.hpp"
#include "recognition/pictures/picture_decoding.hpp"
#include "recognition/pictures/picture_test_support.hpp"
#include "recognition/pictures/qr_reading.hpp"

namespace tessan::recognition {
namespace {

namespace fs = std::filesystem;

fs::path photos() { return fs::path(TESSAN_SHARED_TESTDATA) / "qr-photos"; }

std::vector<fs::path> pictures_in(const fs::path& folder) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const auto extension = entry.path().extension();
    if (extension == ".png" || extension == ".jpg") found.push_back(entry.path());
  }
  std::sort(found.begin(), found.end());
  return found;
}

std::optional<std::string> converted(const std::string& utf8, const char* charset) {
  iconv_t converter = iconv_open(charset, "UTF-8");
  if (converter == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string in = utf8, out(utf8.size() * 4 + 16, '\0');
  char* in_at = in.data();
  char* out_at = out.data();
  std::size_t in_left = in.size(), out_left = out.size();
  const std::size_t result = iconv(converter, &in_at, &in_left, &out_at, &out_left);
  iconv_close(converter);
  if (result == static_cast<std::size_t>(-1)) return std::nullopt;
  out.resize(out.size() - out_left);
  return out;
}

// The reader got the code right when its content is the expected text, or that text in a legacy
// character set that the reader could not tell apart from another (GB18030 read as Shift_JIS).
bool same_text(std::string_view content, const std::string& expected) {
  if (content == expected) return true;
  for (const char* charset : {"SHIFT_JIS", "GB18030"}) {
    if (const auto legacy = converted(expected, charset); legacy && content == *legacy) return true;
  }
  return false;
}

TEST(QrPhotos, ReadsMoreThanEitherReaderAloneAndInventsNothing) {
  if (!fs::is_directory(photos())) GTEST_SKIP() << "QR photos not found at " << photos();
  int with_text = 0, read = 0, answered_text = 0, false_codes = 0, without_code = 0;
  std::vector<std::string> missed;
  for (const auto& folder : fs::directory_iterator(photos())) {
    if (!folder.is_directory()) continue;
    for (const fs::path& picture_path : pictures_in(folder.path())) {
      const std::string bytes = testing::read_file(picture_path);
      const std::string name =
          folder.path().filename().string() + "/" + picture_path.filename().string();
      fs::path text_path = picture_path;
      text_path.replace_extension(".txt");
      const auto answer = profile_from_image_bytes(bytes);
      ASSERT_FALSE(answer.ok()) << name << " holds no profile";
      if (!fs::exists(text_path)) {
        ++without_code;
        if (answer.message() != messages::NO_QR_CODE) {
          ++false_codes;
          ADD_FAILURE() << name << ": " << answer.message();
        }
        continue;
      }
      ++with_text;
      if (answer.message() == messages::NO_PROFILE_IN_QR_CODE) ++answered_text;
      const std::string expected = testing::read_file(text_path);
      const auto picture = has_png_signature(bytes) ? decode_png(bytes) : decode_jpeg(bytes);
      ASSERT_TRUE(picture.ok()) << name << ": " << picture.message();
      bool found = false;
      read_qr_contents(picture.value(), [&](std::string_view content) {
        return found = same_text(content, expected);
      });
      if (found) {
        ++read;
      } else {
        missed.push_back(name);
      }
    }
  }
  std::cout << "QR photos: " << read << " of " << with_text << " read with the expected text, "
            << answered_text << " answered as a code without a profile; " << false_codes
            << " codes reported in " << without_code << " pictures without one\n";
  for (const std::string& name : missed) std::cout << "  missed " << name << '\n';
  EXPECT_GE(with_text, 100) << "the test data looks incomplete";
  EXPECT_GE(read, 96);
  // What the user meets: a code read as text, answered as holding no profile.
  EXPECT_GE(answered_text, 96);
  EXPECT_EQ(false_codes, 0);
}

}  // namespace
}  // namespace tessan::recognition
