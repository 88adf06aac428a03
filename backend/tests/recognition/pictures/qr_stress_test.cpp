// Reading generated stress pictures: codes holding import links in the kinds of trouble real photos
// bring, and busy pictures without a code, counted per kind against a table of floors. The set here
// is a few pictures of each kind, so that the sanitizer builds stay quick, chosen to hold codes
// that only the sharpening passes read; bench/image_profile_bench runs the full set and prints what
// each part of the pass series adds.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <iostream>
#include <string>

#include "recognition/find_profile.hpp"
#include "support/pictures/stress_set.hpp"

namespace tessan::recognition {
namespace {

using testing::StressKind;

// Per kind: which pictures are read (`pictures` of them from the `first`) and how many of them the
// reader reads with the code's text. The counts are floors: a change that reads fewer fails, one
// that reads more is printed so that the table can be raised. Nothing but the code's own text may
// ever be read.
struct KindCounts {
  StressKind kind;
  int first;
  int pictures;
  int read;
};

constexpr std::array<KindCounts, 11> EXPECTED = {{
    {StressKind::far, 0, 1, 1},
    {StressKind::defocus, 6, 5, 5},  // 7 and 10 by the sharpening passes only
    {StressKind::dim, 0, 4, 4},      // all by the sharpening passes only
    {StressKind::tiny, 0, 4, 4},     // all by the sharpening passes only
    {StressKind::no_quiet_zone, 0, 3, 3},
    {StressKind::inverted, 0, 3, 3},
    {StressKind::jpeg_noise, 0, 3, 3},
    {StressKind::perspective, 0, 3, 3},  // 0 by the sharpening passes only
    {StressKind::textured, 0, 3, 0},
    {StressKind::blocks, 0, 3, 0},
    {StressKind::plain_large, 0, 1, 0},
}};

// The passes that came before the sharpening ones; the counts they reach alone are printed beside.
constexpr std::size_t PASSES_BEFORE_SHARPENING = 7;

// The sanitizer builds run our own code (the generator and the picture transforms; the readers are
// system libraries) ten to twenty times slower: there the count reads one picture of each kind that
// fits in a megapixel, and holds it to no floor, only to reading nothing false.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool SANITIZED = true;
#else
constexpr bool SANITIZED = false;
#endif

TEST(QrStress, CodesHoldImportLinksToProfiles) {
  for (std::uint64_t seed = 0; seed < 200; ++seed) {
    testing::SceneRandom random(seed);
    const std::string link = testing::stress::import_link(random);
    EXPECT_TRUE(find_profile(link).has_value()) << link;
  }
}

// Painting, the block patterns and the JPEG round trip, each from its seed alone.
TEST(QrStress, ThePicturesAreTheSameOnEveryRun) {
  for (const StressKind kind : {StressKind::tiny, StressKind::jpeg_noise, StressKind::blocks}) {
    const auto& info = testing::STRESS_KINDS[static_cast<std::size_t>(kind)];
    const testing::StressPicture first = testing::stress_picture(kind, 0);
    const testing::StressPicture again = testing::stress_picture(kind, 0);
    EXPECT_EQ(first.picture.pixels, again.picture.pixels) << info.name;
    EXPECT_EQ(first.content, again.content) << info.name;
    EXPECT_EQ(first.content.empty(), !info.has_code) << info.name;
    EXPECT_NE(testing::stress_picture(kind, 1).picture.pixels, first.picture.pixels) << info.name;
  }
}

TEST(QrStress, EachKindReadsAtLeastItsCountAndNothingIsInvented) {
  for (const KindCounts& expected : EXPECTED) {
    const auto& info = testing::STRESS_KINDS[static_cast<std::size_t>(expected.kind)];
    SCOPED_TRACE(std::string(info.name));
    const bool large = expected.kind == StressKind::far || expected.kind == StressKind::plain_large;
    if (SANITIZED && large) continue;
    const testing::StressCounts got = testing::count_stress_reads(
        expected.kind, expected.first, SANITIZED ? 1 : expected.pictures, PASSES_BEFORE_SHARPENING);
    std::cout << "QR stress " << info.name << ": " << got.read << " of " << got.pictures
              << " read (table: " << expected.read << "; " << got.read_before
              << " by the passes before sharpening), " << got.false_reads << " false\n";
    EXPECT_EQ(got.false_reads, 0);
    if (SANITIZED) continue;
    EXPECT_GE(got.read, expected.read);
    if (got.read > expected.read) std::cout << "  reads more than the table says: raise it\n";
  }
}

}  // namespace
}  // namespace tessan::recognition
