// tessan-invoke: the backend without a window. Runs the start-up link intake on its arguments,
// then answers one JSON request per input line, in request order, on standard output.
#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/commands.hpp"
#include "core/opened_links.hpp"
#include "core/page_call.hpp"
#include "core/request_line.hpp"

namespace {

using tessan::Json;

// Writes answers in request order as they arrive, and events the moment they are emitted.
class Output {
 public:
  void event(std::string_view name, const Json& payload) {
    std::lock_guard lock(mutex_);
    // Invalid UTF-8 in a string is written as U+FFFD rather than failing the line.
    write_line(Json{{"event", name}, {"payload", payload}}.dump(-1, ' ', false,
                                                                Json::error_handler_t::replace));
  }

  std::size_t open_request() {
    std::lock_guard lock(mutex_);
    return opened_++;
  }

  // `line` is an answer envelope, as the window's bridge answers the page.
  void answer(std::size_t index, std::string line) {
    std::lock_guard lock(mutex_);
    ready_.emplace(index, std::move(line));
    while (!ready_.empty() && ready_.begin()->first == written_) {
      write_line(ready_.begin()->second);
      ready_.erase(ready_.begin());
      ++written_;
    }
    if (written_ == opened_) all_written_.notify_all();
  }

  void wait_all_written() {
    std::unique_lock lock(mutex_);
    all_written_.wait(lock, [this] { return written_ == opened_; });
  }

 private:
  void write_line(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  }

  std::mutex mutex_;
  std::condition_variable all_written_;
  std::map<std::size_t, std::string> ready_;
  std::size_t opened_ = 0;
  std::size_t written_ = 0;
};

// The runner's stand-in for the application: no window, events go to standard output.
class RunnerApp final : public tessan::core::AppHandle {
 public:
  explicit RunnerApp(Output& out) : out_(out) {}
  tessan::core::Window* find_window(std::string_view) override { return nullptr; }
  bool emit(std::string_view event, const Json& payload) override {
    out_.event(event, payload);
    return true;
  }

 private:
  Output& out_;
};

}  // namespace

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  Output out;
  {
    tessan::core::Backend backend;
    tessan::core::Dispatcher dispatcher(backend);
    RunnerApp app(out);
    tessan::core::LinkSchemePlugin links(std::vector<std::string>(argv + 1, argv + argc));
    tessan::core::run_setup_hook(app, backend.pending_profile, links);

    std::streambuf& input = *std::cin.rdbuf();
    while (input.sgetc() != std::streambuf::traits_type::eof()) {
      const std::size_t index = out.open_request();
      auto request = tessan::core::read_request_line(input);
      if (!request) {
        out.answer(index, tessan::core::answer_text(tessan::fail(request.message())));
        continue;
      }
      auto& [name, args] = request.value();
      tessan::core::handle_page_call(dispatcher, name, std::move(args),
                                     [&out, index](const tessan::Result<Json>& outcome) {
                                       out.answer(index, tessan::core::answer_text(outcome));
                                     });
    }
    out.wait_all_written();
  }
  return 0;
}
