// What the picture path costs, against baselines measured in the same run: one plain ZXing pass
// over the same grey pixels, and for the 12-megapixel camera photos also one default ZXing read
// (all formats, default options: what ZXing's own example reader does once the file is decoded).
// The photos are JPEG files made at run time, one with a printed code and one without, the case
// where every pass runs; a megapixel photo without a code, the most a picture of that size costs;
// and each photo's request line read as the command runner reads standard input, beside copying
// it. Ratios of medians (CPU time) are printed at the end; with TESSAN_BENCH_PHOTOS=<folder> the
// two photos are also written there as .jpg files.
//
// Beyond the timed rows:
// - before them, the generated stress set (stress_set.hpp) in full, with the counts per kind of the
//   passes before the sharpening ones and of the whole series (TESSAN_BENCH_STRESS=0 leaves it
//   out);
// - after them, the two photos end to end: `tessan-invoke` answering one request line with the
//   photo, beside `ZXingReader` (Debian package zxing-cpp-tools) reading the same file, each run
//   nine times as its own process, in turns, medians of the processes' CPU time. Without
//   ZXingReader on the PATH that comparison is left out with a note.
#include <ZXing/ReadBarcode.h>
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/json_input.hpp"
#include "recognition/pictures/image_profile.hpp"
#include "recognition/pictures/picture_decoding.hpp"
#include "recognition/pictures/picture_reduction.hpp"
#include "recognition/pictures/qr_reading.hpp"
#include "support/base64_encoding.hpp"
#include "support/pictures/photo_scene.hpp"
#include "support/pictures/picture_test_support.hpp"
#include "support/pictures/stress_set.hpp"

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

ZXing::ImageView view_of(const GreyPicture& picture) {
  return {picture.pixels.data(), static_cast<int>(picture.width), static_cast<int>(picture.height),
          ZXing::ImageFormat::Lum};
}

// One QR-only pass with ZXing's default options.
void single_zxing_pass(benchmark::State& state, const GreyPicture& picture) {
  ZXing::DecodeHints hints;
  hints.setFormats(ZXing::BarcodeFormat::QRCode);
  const ZXing::ImageView view = view_of(picture);
  for (auto _ : state) benchmark::DoNotOptimize(ZXing::ReadBarcodes(view, hints));
}

void BM_SingleZxingPass(benchmark::State& state) { single_zxing_pass(state, screenshot()); }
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

// A megapixel photo without a code (1024 by 1024, the largest picture that every pass reads):
// the most a picture of that size costs.
void BM_NoCodeInMegapixelPhoto(benchmark::State& state) {
  const std::string jpeg = testing::encode_jpeg(testing::photo_scene(1024, 1024, nullptr, 3), false,
                                                testing::JpegKind::rgb, 92);
  for (auto _ : state) {
    auto answer = profile_from_image_bytes(jpeg);
    if (answer.ok()) state.SkipWithError("a profile in a photo without a code");
    benchmark::DoNotOptimize(answer);
  }
}
BENCHMARK(BM_NoCodeInMegapixelPhoto)->Unit(benchmark::kMillisecond);

// 12-megapixel camera photos, as a colour JPEG of camera quality.
constexpr std::uint32_t PHOTO_WIDTH = 4000, PHOTO_HEIGHT = 3000;

// A profile of the size operators hand out: the link fills a version 13 or so code, printed about
// 700 pixels wide in the frame, as when a phone photographs a sheet on a desk from half a metre.
const std::string& photo_profile() {
  static const std::string profile =
      R"({"version":5,"name":"Office Berlin","server":"gw-eu-central-3.vpn.example.org:443",)"
      R"("device":{"id":"f3a1c9e2-55b0-4d61-9e4a-2b7d0c8e1f44","key":"Q2hhbmdlIG1lIHRvIGEgcmVh)"
      R"(bCBrZXkgYmVmb3JlIHVzZQ=="},"dns":["10.8.0.1","10.8.0.2"],"mtu":1380})";
  return profile;
}

struct Photo {
  std::string jpeg;
  GreyPicture decoded;  // the grey pixels the reader gets, for the baselines
};

Photo make_photo(bool with_code) {
  testing::PrintedCode code{"tessan5://import/" + testing::base64url_unpadded(photo_profile()),
                            1700, 1100, 9};
  const GreyPicture scene =
      testing::photo_scene(PHOTO_WIDTH, PHOTO_HEIGHT, with_code ? &code : nullptr);
  Photo photo;
  photo.jpeg = testing::encode_jpeg(scene, false, testing::JpegKind::rgb, 92);
  photo.decoded = decode_jpeg(photo.jpeg).value();
  return photo;
}

const Photo& photo(bool with_code) {
  static const Photo without = make_photo(false);
  static const Photo with = make_photo(true);
  return with_code ? with : without;
}

const char* photo_name(bool with_code) { return with_code ? "with_code" : "no_code"; }

void photo_decode_jpeg(benchmark::State& state, bool with_code) {
  for (auto _ : state) benchmark::DoNotOptimize(decode_jpeg(photo(with_code).jpeg));
}

// What the passes after the first pay before they start.
void photo_reduce_for_later_passes(benchmark::State& state, bool with_code) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(reduced_to(photo(with_code).decoded, MAX_FALLBACK_PIXELS));
  }
}

void photo_single_zxing_pass(benchmark::State& state, bool with_code) {
  single_zxing_pass(state, photo(with_code).decoded);
}

void photo_zxing_default_read(benchmark::State& state, bool with_code) {
  const ZXing::ImageView view = view_of(photo(with_code).decoded);
  for (auto _ : state) benchmark::DoNotOptimize(ZXing::ReadBarcodes(view, {}));
}

void photo_profile_from_jpeg(benchmark::State& state, bool with_code) {
  const std::string& jpeg = photo(with_code).jpeg;
  for (auto _ : state) {
    auto answer = profile_from_image_bytes(jpeg);
    if (answer.ok() != with_code) {
      state.SkipWithError(answer.ok() ? "a profile in a photo without a code"
                                      : answer.message().c_str());
    }
    benchmark::DoNotOptimize(answer);
  }
}

// The photo's request line as the command runner reads it from standard input: from a file
// buffer of the usual size, as standard input's is. Beside it, copying the same line.
std::string photo_request_line(bool with_code) {
  return R"({"cmd":"profile_from_image","args":{"data":")" +
         tessan::test_support::standard_base64(photo(with_code).jpeg) + "\"}}\n";
}

void photo_read_request_line(benchmark::State& state, bool with_code) {
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("tessan-bench-line-" + std::to_string(getpid()));
  std::ofstream(path, std::ios::binary) << photo_request_line(with_code);
  for (auto _ : state) {
    std::filebuf input;
    input.open(path, std::ios::in | std::ios::binary);
    auto request = tessan::read_json_line(input, "args");
    if (!request.ok()) state.SkipWithError(request.message().c_str());
    benchmark::DoNotOptimize(request);
  }
  std::filesystem::remove(path);
}

void photo_copy_request_line(benchmark::State& state, bool with_code) {
  const std::string line = photo_request_line(with_code);
  for (auto _ : state) {
    std::string copy = line;
    benchmark::DoNotOptimize(copy);
  }
}

void register_photo_benchmarks() {
  using Row = void (*)(benchmark::State&, bool);
  const std::pair<const char*, Row> rows[] = {
      {"BM_PhotoDecodeJpeg", photo_decode_jpeg},
      {"BM_PhotoReduceForLaterPasses", photo_reduce_for_later_passes},
      {"BM_PhotoSingleZxingPass", photo_single_zxing_pass},
      {"BM_PhotoZxingDefaultRead", photo_zxing_default_read},
      {"BM_PhotoProfileFromJpeg", photo_profile_from_jpeg},
      {"BM_PhotoReadRequestLine", photo_read_request_line},
      {"BM_PhotoCopyRequestLine", photo_copy_request_line},
  };
  for (const bool with_code : {false, true}) {
    for (const auto& [name, row] : rows) {
      const std::string full_name = std::string(name) + "/" + photo_name(with_code);
      benchmark::RegisterBenchmark(full_name.c_str(), row, with_code)
          ->Unit(benchmark::kMillisecond);
    }
  }
}

void write_photos(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  for (const bool with_code : {false, true}) {
    std::ofstream(folder / (std::string("photo-") + photo_name(with_code) + ".jpg"),
                  std::ios::binary)
        << photo(with_code).jpeg;
  }
}

// The console output, and at the end each measured row over its baselines.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (median || (run.run_type == Run::RT_Iteration && run.repetitions <= 1)) {
        cpu_[run.run_name.str()] = run.GetAdjustedCPUTime();
      }
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    const std::pair<std::string, std::string> pairs[] = {
        {"BM_ProfileFromPng", "BM_SingleZxingPass"},
        {"BM_NoCodeInPng", "BM_SingleZxingPass"},
        {"BM_PhotoProfileFromJpeg/no_code", "BM_PhotoZxingDefaultRead/no_code"},
        {"BM_PhotoProfileFromJpeg/no_code", "BM_PhotoSingleZxingPass/no_code"},
        {"BM_PhotoProfileFromJpeg/with_code", "BM_PhotoZxingDefaultRead/with_code"},
        {"BM_PhotoProfileFromJpeg/with_code", "BM_PhotoSingleZxingPass/with_code"},
        {"BM_PhotoDecodeJpeg/no_code", "BM_PhotoZxingDefaultRead/no_code"},
        {"BM_PhotoReduceForLaterPasses/no_code", "BM_PhotoSingleZxingPass/no_code"},
        {"BM_PhotoReadRequestLine/with_code", "BM_PhotoCopyRequestLine/with_code"},
        {"BM_PhotoReadRequestLine/with_code", "BM_PhotoDecodeJpeg/with_code"},
    };
    if (const auto megapixel = cpu_.find("BM_NoCodeInMegapixelPhoto"); megapixel != cpu_.end()) {
      std::printf("\nMegapixel photo without a code: %.3f s of CPU (bound 0.5 s)\n",
                  megapixel->second / 1000.0);
    }
    std::cout << "\nRatios of CPU time (medians where repeated):\n";
    for (const auto& [row, baseline] : pairs) {
      const auto measured = cpu_.find(row), base = cpu_.find(baseline);
      if (measured == cpu_.end() || base == cpu_.end() || base->second <= 0) continue;
      std::printf("  %-36s / %-36s %6.2f\n", row.c_str(), baseline.c_str(),
                  measured->second / base->second);
    }
  }

 private:
  std::map<std::string, double> cpu_;
};

// The full stress set: the kinds with a code 11 pictures each, those without 12, the 12-megapixel
// scenes 4.
void print_stress_table() {
  constexpr std::size_t PASSES_BEFORE_SHARPENING = 7;
  std::printf("Stress set (read with the code's text / false reads), passes 1-%zu and all %zu:\n",
              PASSES_BEFORE_SHARPENING, qr_pass_count());
  std::printf("  %-14s %8s %14s %14s\n", "kind", "pictures", "before", "after");
  testing::StressCounts total;
  for (const auto& info : testing::STRESS_KINDS) {
    const int pictures = info.has_code                                   ? 11
                         : info.kind == testing::StressKind::plain_large ? 4
                                                                         : 12;
    const testing::StressCounts got =
        testing::count_stress_reads(info.kind, 0, pictures, PASSES_BEFORE_SHARPENING);
    std::printf("  %-14s %8d %9d / %-3d %9d / %-3d\n", std::string(info.name).c_str(), got.pictures,
                got.read_before, got.false_before, got.read, got.false_reads);
    total.pictures += got.pictures;
    total.read_before += got.read_before;
    total.false_before += got.false_before;
    total.read += got.read;
    total.false_reads += got.false_reads;
  }
  std::printf("  %-14s %8d %9d / %-3d %9d / %-3d\n\n", "all", total.pictures, total.read_before,
              total.false_before, total.read, total.false_reads);
  std::fflush(stdout);
}

// CPU time (user and system) of the children waited for so far, in seconds.
double children_cpu() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The times of one command's runs.
struct ProcessTimes {
  std::vector<double> cpu;   // seconds
  std::vector<double> wall;  // seconds
  bool failed = false;

  static double median(std::vector<double> values) {
    if (values.empty()) return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
  }
  double median_cpu() const { return failed ? -1 : median(cpu); }
  double median_wall() const { return failed ? -1 : median(wall); }
};

// Runs `command` through the shell once more.
void time_command(const std::string& command, ProcessTimes& times) {
  const double cpu_before = children_cpu();
  const auto start = std::chrono::steady_clock::now();
  if (std::system(command.c_str()) != 0) times.failed = true;
  times.wall.push_back(
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  times.cpu.push_back(children_cpu() - cpu_before);
}

std::string quoted(const std::filesystem::path& path) {
  std::string text = "'";
  text += path.string();
  text += '\'';
  return text;
}

void print_times(const std::string& name, const ProcessTimes& times) {
  std::printf("  %-34s %6.3f / %6.3f\n", name.c_str(), times.median_cpu(), times.median_wall());
}

// Each photo end to end through the command runner, and through ZXing's own command-line reader,
// their runs taking turns so that both see the same load on the machine. The runner's answer is
// checked: the profile for the photo with a code, the no-code message for the other.
void print_end_to_end(int runs) {
  namespace fs = std::filesystem;
  const fs::path folder = fs::temp_directory_path() / ("tessan-bench-" + std::to_string(getpid()));
  fs::create_directories(folder);
  const bool have_zxing_reader = std::system("command -v ZXingReader >/dev/null 2>&1") == 0;
  std::printf(
      "\nEnd to end, each a process of its own, in turns (medians of %d runs, CPU / wall "
      "seconds):\n",
      runs);
  for (const bool with_code : {false, true}) {
    const std::string name = photo_name(with_code);
    const fs::path jpeg = folder / ("photo-" + name + ".jpg");
    const fs::path request = folder / ("request-" + name + ".txt");
    const fs::path answer = folder / ("answer-" + name + ".txt");
    std::ofstream(jpeg, std::ios::binary) << photo(with_code).jpeg;
    std::ofstream(request, std::ios::binary)
        << R"({"cmd":"profile_from_image","args":{"data":")"
        << tessan::test_support::standard_base64(photo(with_code).jpeg) << "\"}}\n";
    ProcessTimes invoke, reader;
    for (int run = 0; run < runs; ++run) {
      time_command(quoted(TESSAN_INVOKE_PATH) + " < " + quoted(request) + " > " + quoted(answer),
                   invoke);
      if (have_zxing_reader) time_command("ZXingReader " + quoted(jpeg) + " > /dev/null", reader);
    }
    const std::string answered = testing::read_file(answer);
    const bool right = with_code ? answered.rfind(R"({"ok":)", 0) == 0
                                 : answered.find("No QR code was found") != std::string::npos;
    if (!right)
      std::printf("  tessan-invoke answered wrongly for %s: %s\n", name.c_str(), answered.c_str());
    print_times("tessan-invoke " + name, invoke);
    if (!have_zxing_reader) continue;
    print_times("ZXingReader " + name, reader);
    if (invoke.median_cpu() > 0 && reader.median_cpu() > 0) {
      std::printf("  %-34s %6.2f (CPU) %6.2f (wall)\n", ("ratio " + name).c_str(),
                  invoke.median_cpu() / reader.median_cpu(),
                  invoke.median_wall() / reader.median_wall());
    }
  }
  if (!have_zxing_reader) {
    std::printf(
        "  ZXingReader not found: the comparison with ZXing's own reader is left out (install "
        "the Debian package zxing-cpp-tools)\n");
  }
  fs::remove_all(folder);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  photo(false), photo(true);  // made before timing starts
  if (const char* folder = std::getenv("TESSAN_BENCH_PHOTOS")) write_photos(folder);
  const char* stress = std::getenv("TESSAN_BENCH_STRESS");
  if (stress == nullptr || std::string(stress) != "0") print_stress_table();
  register_photo_benchmarks();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  print_end_to_end(9);
  return 0;
}
