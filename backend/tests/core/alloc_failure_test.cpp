// Calls whose allocations fail, as they do under strict overcommit or a memory limit: an injected
// allocator refuses every allocation from a size on. Each call is answered with a refusal that
// says so, what it held is let go, and the next call is answered as usual.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <optional>
#include <sstream>
#include <string>
#include <variant>

#include "core/commands.hpp"
#include "core/page_call.hpp"
#include "core/request_line.hpp"
#include "support/call_helpers.hpp"
#include "support/posted_call_writer.hpp"

namespace {

// Allocations of this many bytes or more fail; none do at the start.
std::atomic<std::size_t> failing_from{SIZE_MAX};
// Allocations of a size in [counted_from, counted_below) are counted; none are at the start.
std::atomic<std::size_t> counted_from{SIZE_MAX};
std::atomic<std::size_t> counted_below{0};
std::atomic<std::size_t> counted{0};

void* allocate(std::size_t size) {
  if (size >= failing_from.load(std::memory_order_relaxed)) throw std::bad_alloc();
  if (size >= counted_from.load(std::memory_order_relaxed) &&
      size < counted_below.load(std::memory_order_relaxed)) {
    counted.fetch_add(1, std::memory_order_relaxed);
  }
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}

// Allocations fail from `size` on while it is in scope.
class FailingFrom {
 public:
  explicit FailingFrom(std::size_t size) { failing_from = size; }
  ~FailingFrom() { failing_from = SIZE_MAX; }
  FailingFrom(const FailingFrom&) = delete;
  FailingFrom& operator=(const FailingFrom&) = delete;
};

}  // namespace

// The program's own allocations (the strings, vectors and JSON values of calls) all come here.
void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }

namespace tessan::core {
namespace {

constexpr std::string_view TOKEN = "0123456789abcdef0123456789abcdef";
constexpr std::size_t MIB = std::size_t{1} << 20;
const std::string OUT_OF_MEMORY =
    std::to_string(HTTP_INSUFFICIENT_STORAGE) + " " + std::string(NOT_ENOUGH_MEMORY);

std::string part_header(std::uint64_t call, std::size_t offset, std::size_t units) {
  return std::to_string(call) + ":" + std::to_string(offset) + ":" + std::to_string(units);
}

std::string header_for(std::size_t units) {
  return "17:profile_from_text2:{}4:text" + std::to_string(std::to_string(units).size()) + ":" +
         std::to_string(units);
}

// Sends parts of PART_UNITS units of a `units`-unit call, each unit the one-unit `character`,
// until one is refused or the last is taken: "<status> <message>", "taken" or "202" when it
// stopped after `most_parts`.
std::string feed(PostedCalls& calls, std::size_t units, std::size_t most_parts = SIZE_MAX,
                 std::string_view character = "a") {
  const std::string header = header_for(units);
  std::string bytes;
  for (std::size_t i = 0; i < PART_UNITS; ++i) bytes += character;
  std::uint64_t id = 0;
  for (std::size_t offset = 0, parts = 0; offset < units; ++parts) {
    if (parts == most_parts) return "202";
    const std::size_t size = std::min(PART_UNITS, units - offset);
    std::string part = part_header(id, offset, size);
    std::string body(std::string_view(bytes).substr(0, size * character.size()));
    if (id == 0) {
      part.append(":").append(std::to_string(header.size()));
      body = header + body;
    }
    auto begun = calls.begin_part({"POST", true, TOKEN, part}, TOKEN, Clock::now());
    if (!begun) return std::to_string(begun.error().status) + " " + begun.message();
    id = begun.value().call;
    auto ended = calls.end_part(begun.value(), body, Clock::now());
    if (!ended) return std::to_string(ended.error().status) + " " + ended.message();
    if (std::holds_alternative<PageCall>(ended.value())) return "taken";
    offset += size;
  }
  return "no last part";
}

TEST(FailedAllocation, ACallInPartsIsRefusedWhenItsStringCannotGrow) {
  PostedCalls calls;
  {
    FailingFrom limit(40 * MIB);
    EXPECT_EQ(feed(calls, 150 * MIB), OUT_OF_MEMORY);
    EXPECT_EQ(calls.size(), 0u);  // dropped, and what it held let go
    // A call that fits is taken.
    EXPECT_EQ(feed(calls, 3 * MIB), "taken");
  }
  EXPECT_EQ(feed(calls, 50 * MIB), "taken");
}

TEST(FailedAllocation, WhatACallHoldsFollowsWhatHasCome) {
  // Four calls announcing the most a call may carry, each after its first part: none holds
  // anything near what it announced.
  FailingFrom limit(8 * MIB);
  PostedCalls calls;
  for (std::size_t i = 0; i < MAX_CALLS_IN_PARTS; ++i) {
    EXPECT_EQ(feed(calls, MAX_CALL_BODY_BYTES, 1), "202");
  }
  EXPECT_EQ(calls.size(), MAX_CALLS_IN_PARTS);
}

TEST(FailedAllocation, ALongStringStopsDoublingOnceEightMebibytesHaveCome) {
  // Each doubling copies what has come on the main loop, between parts: past 8 MiB the string
  // takes the room its whole length may need at once, so no other block above 16 MiB is made,
  // whether its characters take one byte or more (growing past a byte a code unit once copied
  // half of a string of two-byte characters at once).
  constexpr std::size_t UNITS = 100 * MIB;
  for (const std::string_view character : {"a", "\u0436"}) {
    PostedCalls calls;
    counted = 0;
    counted_from = 16 * MIB;
    counted_below = SIZE_MAX;
    const std::string fed = feed(calls, UNITS, SIZE_MAX, character);
    counted_from = SIZE_MAX;
    counted_below = 0;
    EXPECT_EQ(fed, "taken") << character;
    EXPECT_EQ(counted.load(), 1u) << character;
  }
}

TEST(FailedAllocation, ReadingACallsArgumentsIsRefused) {
  const std::string big = R"({"text":")" + std::string(2 * MIB, 'x') + R"("})";
  const auto posted = testing::write_posted_call("profile_from_text", big, {{"text", "ab"}});
  const auto parts = testing::cut_into_parts(posted.body, PART_UNITS);
  const std::string part = testing::part_header(0, parts[0], posted.header);
  const std::string body = posted.header + parts[0].bytes;
  PostedCalls calls;
  FailingFrom limit(MIB);
  // A script message.
  const auto message =
      read_message_call({TOKEN, std::string_view("profile_from_text"), big}, TOKEN);
  ASSERT_FALSE(message);
  EXPECT_EQ(message.message(), NOT_ENOUGH_MEMORY);
  // A posted call's arguments, as its part is taken.
  const auto begun = calls.begin_part({"POST", true, TOKEN, part}, TOKEN, Clock::now());
  ASSERT_TRUE(begun);
  const auto ended = calls.end_part(begun.value(), body, Clock::now());
  ASSERT_FALSE(ended);
  EXPECT_EQ(ended.error().status, HTTP_INSUFFICIENT_STORAGE);
  EXPECT_EQ(ended.message(), NOT_ENOUGH_MEMORY);
  EXPECT_EQ(calls.size(), 0u);
}

TEST(FailedAllocation, ACommandThatRunsOutOfMemoryIsRefused) {
  Backend backend;
  Dispatcher dispatcher(backend);
  // A profile of 100 KB: recognising it copies it.
  const std::string profile = R"({"k":")" + std::string(100000, 'x') + R"("})";
  Json arguments{{"text", profile}};
  std::optional<Result<Json>> answer;
  {
    FailingFrom limit(std::size_t{64} * 1024);
    handle_page_call(dispatcher, "profile_from_text", std::move(arguments),
                     [&answer](Result<Json> outcome) { answer = std::move(outcome); });
  }
  ASSERT_TRUE(answer);
  ASSERT_FALSE(*answer);
  EXPECT_EQ(answer->message(), NOT_ENOUGH_MEMORY);
  EXPECT_EQ(testing::call(dispatcher, "profile_from_text", Json{{"text", profile}}),
            testing::resolved(Json(profile)));
}

TEST(FailedAllocation, ARequestLineIsRefusedAndTheNextOneRead) {
  std::stringbuf stream(R"({"cmd":"profile_from_text","args":{"text":")" +
                        std::string(2 * MIB, 'x') + "\"}}\n" + R"({"cmd":"platform"})" + "\n");
  {
    FailingFrom limit(MIB);
    const auto refused = read_request_line(stream);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.message(), NOT_ENOUGH_MEMORY);
  }
  const auto next = read_request_line(stream);
  ASSERT_TRUE(next);
  EXPECT_EQ(next.value().name, "platform");
}

}  // namespace
}  // namespace tessan::core
