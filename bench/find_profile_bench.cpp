// find_profile throughput on three inputs, each beside a plain memchr scan of the same bytes
// (counting the prefix's first byte 't', and its anchor byte ':'), so the ratio shows what
// recognition costs over merely reading the text.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>

#include "recognition/find_profile.hpp"
#include "support/base64_encoding.hpp"

namespace {

using tessan::recognition::find_profile;
using tessan::recognition::IMPORT_LINK_PREFIX;
using tessan::recognition::MAX_PROFILE_BYTES;

constexpr char B64STD[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

using tessan::test_support::base64url;

std::string random_b64(std::mt19937& rng, std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += B64STD[rng() % 64];
  return s;
}

// A pretty-printed device-profile-like object of exactly `size` bytes: keys, numbers, booleans,
// nested objects and arrays, base64 key material, and one long certificate chain string that
// fills up to the size.
std::string make_profile(std::size_t size) {
  std::mt19937 rng(1);
  std::string s =
      "{\n  \"version\": 5,\n  \"name\": \"Office \\u2014 "
      "\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0\",\n";
  s += "  \"device\": {\"id\": \"" + random_b64(rng, 22) +
       "\", \"created\": 1718000000, \"mtu\": 1420},\n";
  s += "  \"servers\": [\n";
  const std::size_t servers = std::min<std::size_t>(200, size / 700);
  for (std::size_t i = 0; i < servers; ++i) {
    s += "    {\"host\": \"edge" + std::to_string(i) +
         ".example.net\", \"port\": " + std::to_string(443 + i) + ", \"weight\": 0." +
         std::to_string(i % 10) + ", \"udp\": " + (i % 2 ? "true" : "false") + ", \"key\": \"" +
         random_b64(rng, 44) + "\"},\n";
  }
  s += "    {\"host\": \"last.example.net\", \"port\": 443, \"backup\": null}\n  ],\n";
  s += "  \"routes\": [[\"10.0.0.0\", 8], [\"192.168.0.0\", 16], [\"::\", 0]],\n";
  s += "  \"chain\": \"";
  const std::string tail = "\"\n}\n";
  if (s.size() + tail.size() > size) throw std::logic_error("profile head too big");
  while (s.size() + tail.size() < size) {
    const std::size_t room = size - tail.size() - s.size();
    s += room >= 66 ? random_b64(rng, 64) + "\\n" : random_b64(rng, room);
  }
  s += tail;
  return s;
}

// English-looking prose with punctuation, line breaks, a few URLs and times (':' and 't').
std::string make_prose(std::size_t size) {
  static const char* const words[] = {"the",
                                      "tunnel",
                                      "is",
                                      "ready",
                                      "to",
                                      "start",
                                      "at",
                                      "10:30",
                                      "please",
                                      "tap",
                                      "that",
                                      "link",
                                      "on",
                                      "your",
                                      "phone",
                                      "and",
                                      "then",
                                      "confirm",
                                      "it",
                                      "thanks",
                                      "team",
                                      "Note:",
                                      "https://example.net/help",
                                      "settings",
                                      "account",
                                      "traffic",
                                      "counter",
                                      "status",
                                      "today"};
  std::mt19937 rng(2);
  std::string s;
  s.reserve(size + 64);
  int n = 0;
  while (s.size() < size) {
    s += words[rng() % std::size(words)];
    s += (++n % 13 == 0) ? ".\n" : " ";
  }
  s.resize(size);
  return s;
}

const std::string& profile_130k() {
  static const std::string s = make_profile(MAX_PROFILE_BYTES);
  return s;
}

const std::string& message_with_link() {
  static const std::string s = [] {
    const std::string link = std::string(IMPORT_LINK_PREFIX) + base64url(make_profile(2048));
    std::string text = make_prose((1u << 20) - link.size() - 8);
    text += "\nLink: " + link + ".";
    return text;
  }();
  return s;
}

// 10,000 prefixes whose payloads are all broken, in turn: empty, 1 mod 4 long, non-zero
// leftover bits, '=' inside, decoding to non-UTF-8, to a non-object, and to an object that is
// cut short (the full JSON check runs before it fails).
const std::string& broken_links() {
  static const std::string s = [] {
    const std::string prefix(IMPORT_LINK_PREFIX);
    const std::string cut_object =
        base64url(R"({"version":5,"name":"Office","servers":[{"host":"a.example.net","port":443})");
    const std::string array =
        base64url(R"(["not","a","profile",1,2,3,4,5,6,7,8,9,10,11,12,13,14,15])");
    const std::string non_utf8 =
        base64url("{\"a\":\"\xFF\xFE\xFD\xFC\xFB\xFA\xF9\xF8\xF7\xF6\xF5\xF4\xF3\xF2\xF1\"}");
    const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    const std::string one_mod_four = base64url(letters) + "Q";           // 49 characters
    std::string leftover_bits = base64url(letters.substr(1));            // 47 characters
    leftover_bits.back() = static_cast<char>(leftover_bits.back() + 1);  // low bits now set
    const std::string whole = base64url(letters);
    const std::string padding_inside = whole.substr(0, 8) + '=' + whole.substr(8);
    std::string text;
    text.reserve(1u << 20);
    for (int i = 0; i < 10000; ++i) {
      text += "Link ";
      text += std::to_string(i);
      text += ": ";
      text += prefix;
      switch (i % 7) {
        case 0:
          text += " (none)";
          break;
        case 1:
          text += one_mod_four;
          break;
        case 2:
          text += leftover_bits;
          break;
        case 3:
          text += padding_inside;
          break;
        case 4:
          text += non_utf8;
          break;
        case 5:
          text += array;
          break;
        default:
          text += cut_object;
          break;
      }
      text += ". ";
      while (text.size() < static_cast<std::size_t>(i + 1) * 104) text += '~';
    }
    text.resize(std::max<std::size_t>(text.size(), 1u << 20), ' ');
    return text;
  }();
  return s;
}

// The text cap of a page call, filled with the worst texts for a prefix search.
constexpr std::size_t CAP_BYTES = std::size_t{512} << 20;

// (d) ':' repeated up to the cap: every byte is the prefix's rarest one.
const std::string& colons_512MiB() {
  static const std::string s(CAP_BYTES, ':');
  return s;
}

// (e) links filling the cap, each decoding to a 133120-byte object that lacks only its closing
// brace: every link costs a full decode and a full JSON check before it fails.
const std::string& nearly_valid_links_512MiB() {
  static const std::string s = [] {
    std::string nearly = make_profile(MAX_PROFILE_BYTES);
    const std::size_t brace = nearly.rfind('}');
    nearly[brace] = ' ';
    const std::string link = std::string(IMPORT_LINK_PREFIX) + base64url(nearly) + " ";
    std::string text;
    text.reserve(CAP_BYTES);
    while (text.size() + link.size() <= CAP_BYTES) text += link;
    return text;
  }();
  return s;
}

void check_inputs() {
  if (!find_profile(profile_130k())) throw std::logic_error("(a) must be a profile");
  if (!find_profile(message_with_link())) throw std::logic_error("(b) must hold a profile");
  if (find_profile(broken_links())) throw std::logic_error("(c) must hold no profile");
}

void BM_FindProfile(benchmark::State& state, const std::string& (*input)()) {
  check_inputs();
  const std::string& text = input();
  for (auto _ : state) {
    auto r = find_profile(text);
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["bytes"] = static_cast<double>(text.size());
}

// Baseline: count the occurrences of one byte with memchr, as a prefix search must at least do.
void BM_MemchrCount(benchmark::State& state, const std::string& (*input)(), char byte) {
  const std::string& text = input();
  for (auto _ : state) {
    std::size_t count = 0;
    const char* p = text.data();
    const char* const end = p + text.size();
    while (const void* hit = std::memchr(p, byte, static_cast<std::size_t>(end - p))) {
      ++count;
      p = static_cast<const char*>(hit) + 1;
    }
    benchmark::DoNotOptimize(count);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

BENCHMARK_CAPTURE(BM_FindProfile, a_profile_130KiB, profile_130k);
BENCHMARK_CAPTURE(BM_MemchrCount, a_profile_130KiB_t, profile_130k, 't');
BENCHMARK_CAPTURE(BM_MemchrCount, a_profile_130KiB_colon, profile_130k, ':');
BENCHMARK_CAPTURE(BM_FindProfile, b_message_1MiB_link_at_end, message_with_link);
BENCHMARK_CAPTURE(BM_MemchrCount, b_message_1MiB_link_at_end_t, message_with_link, 't');
BENCHMARK_CAPTURE(BM_MemchrCount, b_message_1MiB_link_at_end_colon, message_with_link, ':');
BENCHMARK_CAPTURE(BM_FindProfile, c_1MiB_10000_broken_links, broken_links);
BENCHMARK_CAPTURE(BM_MemchrCount, c_1MiB_10000_broken_links_t, broken_links, 't');
BENCHMARK_CAPTURE(BM_MemchrCount, c_1MiB_10000_broken_links_colon, broken_links, ':');
// The worst cases at the cap: each iteration takes long, so a few are enough.
BENCHMARK_CAPTURE(BM_FindProfile, d_512MiB_colons, colons_512MiB)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_MemchrCount, d_512MiB_colons_t, colons_512MiB, 't')
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_FindProfile, e_512MiB_3000_nearly_valid_links, nearly_valid_links_512MiB)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_MemchrCount, e_512MiB_3000_nearly_valid_links_colon, nearly_valid_links_512MiB,
                  ':')
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
