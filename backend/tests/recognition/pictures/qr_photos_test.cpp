// Reading real pictures: photos, screenshots and prints of QR codes, and pictures with no code,
// counted per sample folder against a table of what the reader achieves.
#include <gtest/gtest.h>
#include <iconv.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "recognition/pictures/image_profile.hpp"
#include "recognition/pictures/messages.hpp"
#include "recognition/pictures/picture_decoding.hpp"
#include "recognition/pictures/qr_reading.hpp"
#include "support/pictures/picture_test_support.hpp"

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
  // NOLINTNEXTLINE(performance-no-int-to-ptr): (iconv_t)-1 is how iconv_open says it failed.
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

// Per sample folder: how many pictures it holds and how many of them the reader reads with the
// expected text, and how many of those the user sees answered as a code without a profile (fewer
// when a code's bytes match only in a legacy character set, which is not UTF-8 and so no text).
// The counts are floors: a change that reads fewer fails, one that reads more is printed so that
// the table can be raised. A folder without text files holds no code, and nothing may be read
// there.
struct FolderCounts {
  std::string_view folder;
  int pictures;
  int read;
  int answered_text;
};

constexpr std::array<FolderCounts, 7> EXPECTED = {{
    {"falsepositives-1", 27, 0, 0},
    {"qrcode-1", 8, 8, 8},
    {"qrcode-2", 27, 27, 27},
    {"qrcode-3", 28, 28, 28},
    {"qrcode-4", 12, 8, 8},  // 06, 13, 30, 33: printed on creased fabric, bent
    {"qrcode-5", 16, 16, 16},
    {"qrcode-6", 15, 15, 15},
}};

FolderCounts counts_for(std::string_view folder_name) {
  const fs::path folder = photos() / folder_name;
  FolderCounts counts{folder_name, 0, 0, 0};
  for (const fs::path& picture_path : pictures_in(folder)) {
    ++counts.pictures;
    const std::string bytes = testing::read_file(picture_path);
    const std::string name = std::string(folder_name) + "/" + picture_path.filename().string();
    fs::path text_path = picture_path;
    text_path.replace_extension(".txt");
    const auto answer = profile_from_image_bytes(bytes);
    EXPECT_FALSE(answer.ok()) << name << " holds no profile";
    if (answer.ok()) continue;
    if (!fs::exists(text_path)) {
      EXPECT_EQ(answer.message(), messages::NO_QR_CODE) << name << " holds no code";
      continue;
    }
    if (answer.message() == messages::NO_PROFILE_IN_QR_CODE) ++counts.answered_text;
    const std::string expected = testing::read_file(text_path);
    const auto picture = has_png_signature(bytes) ? decode_png(bytes) : decode_jpeg(bytes);
    if (!picture.ok()) {
      ADD_FAILURE() << name << ": " << picture.message();
      continue;
    }
    bool found = false;
    read_qr_contents(picture.value(), [&](std::string_view content) {
      return found = same_text(content, expected);
    });
    if (found) {
      ++counts.read;
    } else {
      std::cout << "  missed " << name << '\n';
    }
  }
  return counts;
}

TEST(QrPhotos, EachFolderReadsAtLeastItsCountAndNothingIsInvented) {
  if (!fs::is_directory(photos())) GTEST_SKIP() << "QR photos not found at " << photos();
  for (const auto& entry : fs::directory_iterator(photos())) {
    if (!entry.is_directory()) continue;
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(std::any_of(EXPECTED.begin(), EXPECTED.end(),
                            [&](const FolderCounts& row) { return row.folder == name; }))
        << name << " is not in the table";
  }
  for (const FolderCounts& expected : EXPECTED) {
    SCOPED_TRACE(std::string(expected.folder));
    const FolderCounts got = counts_for(expected.folder);
    std::cout << "QR photos " << expected.folder << ": " << got.read << " of " << got.pictures
              << " read with the expected text (table: " << expected.read << "), "
              << got.answered_text
              << " answered as a code without a profile (table: " << expected.answered_text
              << ")\n";
    EXPECT_EQ(got.pictures, expected.pictures) << "the test data has changed";
    EXPECT_GE(got.read, expected.read);
    EXPECT_GE(got.answered_text, expected.answered_text);
    if (got.read > expected.read || got.answered_text > expected.answered_text) {
      std::cout << "  reads more than the table says: raise it\n";
    }
  }
}

}  // namespace
}  // namespace tessan::recognition
