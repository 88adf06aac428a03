// The command table fed raw text the two ways it arrives: as runner request lines, and as the page
// bridge's call (a command name, then the argument text after the first line feed). Every
// call is answered exactly once, and every answer can be written back as JSON.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>

#include "base/json_input.hpp"
#include "core/commands.hpp"
#include "core/request_line.hpp"
#include "fuzz_check.hpp"

namespace {

using namespace tessan::core;

// Waits for the one answer of a call; a second answer breaks the property.
class AnswerWait {
 public:
  Reply reply() {
    return [this](tessan::Result<Json> outcome) {
      // Written back as the runner and the bridge write it; a throw here would be a lost answer.
      if (outcome) (void)outcome.value().dump(-1, ' ', false, Json::error_handler_t::replace);
      std::lock_guard lock(mutex_);
      ++answers_;
      FUZZ_CHECK(answers_ == 1);
      answered_.notify_all();
    };
  }
  void wait() {
    std::unique_lock lock(mutex_);
    answered_.wait(lock, [this] { return answers_ > 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable answered_;
  int answers_ = 0;
};

void call(Dispatcher& dispatcher, std::string_view name, Json args) {
  AnswerWait wait;
  handle_page_call(dispatcher, name, std::move(args), wait.reply());
  wait.wait();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // One backend for the whole run, as one program serves every call; its pools outlive the calls.
  static Backend* backend = new Backend;
  static Dispatcher* dispatcher = new Dispatcher(*backend);
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  // A line read from a stream is the line read from its text.
  {
    std::stringbuf stream{std::string(text)};
    const auto from_stream = tessan::read_json_line(stream);
    const auto from_text = tessan::parse_json_input(text.substr(0, text.find('\n')));
    FUZZ_CHECK(from_stream.ok() == from_text.ok());
    if (from_text) FUZZ_CHECK(from_stream.value() == from_text.value());
  }

  // Every line of the input, as the runner reads them.
  std::stringbuf lines{std::string(text)};
  while (lines.sgetc() != std::stringbuf::traits_type::eof()) {
    if (auto request = read_request_line(lines)) {
      auto& [name, args] = request.value();
      call(*dispatcher, name, std::move(args));
    }
  }

  if (const std::size_t feed = text.find('\n'); feed != std::string_view::npos) {
    const std::string_view args_text = text.substr(feed + 1);
    auto args = tessan::parse_json_input(args_text);
    // The bounded reader builds what nlohmann's own parser builds, or refuses what it refuses.
    const Json reference = Json::parse(args_text, nullptr, false);
    if (args) {
      FUZZ_CHECK(!reference.is_discarded() && reference == args.value());
    } else if (args.message().starts_with("not valid JSON")) {
      FUZZ_CHECK(reference.is_discarded());
    }
    if (args) {
      call(*dispatcher, text.substr(0, feed), std::move(args).value());
    }
  }
  return 0;
}
