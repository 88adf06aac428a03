// tessan-invoke: the backend without a window. Runs the start-up link intake on its arguments,
// then answers one JSON request per input line, in request order, on standard output.
#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "base/json_input.hpp"
#include "shell/commands.hpp"
#include "shell/opened_links.hpp"

namespace {

using tessan::shell::Json;

// Writes answers in request order as they arrive, and events the moment they are emitted.
class Output {
 public:
  void event(std::string_view name, const Json& payload) {
    std::lock_guard lock(mutex_);
    write_line(Json{{"event", name}, {"payload", payload}});
  }

  std::size_t open_request() {
    std::lock_guard lock(mutex_);
    return opened_++;
  }

  void answer(std::size_t index, Json line) {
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
  void write_line(const Json& line) {
    // Invalid UTF-8 in a string is written as U+FFFD rather than failing the line.
    const std::string text = line.dump(-1, ' ', false, Json::error_handler_t::replace);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  }

  std::mutex mutex_;
  std::condition_variable all_written_;
  std::map<std::size_t, Json> ready_;
  std::size_t opened_ = 0;
  std::size_t written_ = 0;
};

// The runner's stand-in for the application: no window, events go to standard output.
class RunnerApp final : public tessan::shell::AppHandle {
 public:
  explicit RunnerApp(Output& out) : out_(out) {}
  tessan::shell::Window* find_window(std::string_view) override { return nullptr; }
  bool emit(std::string_view event, const Json& payload) override {
    out_.event(event, payload);
    return true;
  }

 private:
  Output& out_;
};

tessan::Result<std::pair<std::string, Json>> read_request(const std::string& line) {
  auto parsed = tessan::parse_json_input(line);
  if (!parsed) return tessan::fail(parsed.message());
  Json& request = parsed.value();
  if (!request.is_object()) return tessan::fail("a request must be a JSON object");
  const auto cmd = request.find("cmd");
  if (cmd == request.end() || !cmd->is_string()) {
    return tessan::fail("a request needs \"cmd\" as a string");
  }
  const auto args = request.find("args");
  Json call_args = args == request.end() ? Json::object() : std::move(*args);
  return std::make_pair(cmd->get<std::string>(), std::move(call_args));
}

}  // namespace

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  Output out;
  {
    tessan::shell::Backend backend;
    tessan::shell::Dispatcher dispatcher(backend);
    RunnerApp app(out);
    tessan::shell::LinkSchemePlugin links(std::vector<std::string>(argv + 1, argv + argc));
    tessan::shell::run_setup_hook(app, backend.pending_profile, links);

    std::string line;
    while (std::getline(std::cin, line)) {
      const std::size_t index = out.open_request();
      auto request = read_request(line);
      if (!request) {
        out.answer(index, Json{{"err", request.message()}});
        continue;
      }
      auto& [name, args] = request.value();
      tessan::shell::handle_page_call(
          dispatcher, name, args, [&out, index](tessan::Result<Json> outcome) {
            if (outcome) {
              out.answer(index, Json{{"ok", std::move(outcome).value()}});
            } else {
              out.answer(index, Json{{"err", outcome.message()}});
            }
          });
    }
    out.wait_all_written();
  }
  return 0;
}
