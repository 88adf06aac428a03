// What a picture holding one clear code costs through the whole picture path, against the floor of
// one plain ZXing pass over the same grey pixels, measured in the same run.
#include <ZXing/ReadBarcode.h>
#include <benchmark/benchmark.h>

#include "recognition/pictures/image_profile.hpp"
#include "recognition/pictures/picture_test_support.hpp"

namespace {

using namespace tessan::recognition;

const std::string& profile_link() {
  static const std::string link =
      "tessan5://import/" + testing::base64url_unpadded(
                                R"({"version":5,"name":"Office","server":"vpn.example.org:443"})");
  return link;
}

// A screenshot-sized picture with one code in it.
const GreyPicture& screenshot() {
  static const GreyPicture picture = [] {
    GreyPicture p = testing::blank(1280, 800);
    testing::draw_qr(p, profile_link(), 480, 200, 6);
    return p;
  }();
  return picture;
}

void BM_SingleZxingPass(benchmark::State& state) {
  const GreyPicture& picture = screenshot();
  ZXing::DecodeHints hints;
  hints.setFormats(ZXing::BarcodeFormat::QRCode);
  const ZXing::ImageView view(picture.pixels.data(), static_cast<int>(picture.width),
                              static_cast<int>(picture.height), ZXing::ImageFormat::Lum);
  for (auto _ : state) benchmark::DoNotOptimize(ZXing::ReadBarcodes(view, hints));
}
BENCHMARK(BM_SingleZxingPass)->Unit(benchmark::kMillisecond);

void BM_ProfileFromPng(benchmark::State& state) {
  const std::string png = testing::grey_png(screenshot());
  for (auto _ : state) {
    auto answer = profile_from_image_bytes(png);
    if (!answer.ok()) state.SkipWithError(answer.message().c_str());
    benchmark::DoNotOptimize(answer);
  }
}
BENCHMARK(BM_ProfileFromPng)->Unit(benchmark::kMillisecond);

// The worst case for the same size: no code, so every pass runs.
void BM_NoCodeInPng(benchmark::State& state) {
  const std::string png = testing::grey_png(testing::blank(1280, 800));
  for (auto _ : state) benchmark::DoNotOptimize(profile_from_image_bytes(png));
}
BENCHMARK(BM_NoCodeInPng)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
