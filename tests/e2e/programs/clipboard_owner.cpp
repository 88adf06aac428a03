// tessan-clipboard-owner: another program on the X display for the end-to-end tests, which owns
// the CLIPBOARD selection, offers text and answers each request for it as told. Commands come on
// standard input, one a line, each answered with a line on standard output:
//   stall          from now on, each request starts a large (INCR) transfer that never sends data
//   hold           from now on, each request waits for `release`
//   release        answers every waiting request, the n-th with the text "paste-n"
//   answer TEXT    from now on, each request is answered at once with TEXT
//   count          answers how many requests for text have come (one a read: see TARGETS below)
// It prints "ready" once it owns the selection.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

enum class Mode { stall, hold, answer };

struct Request {
  Window requestor;
  Atom property;
  Atom target;
  Time time;
  std::size_t number;
};

Display* display = nullptr;
Atom clipboard, targets, utf8, incr;

void notify(const Request& request, bool done) {
  XEvent event{};
  event.xselection.type = SelectionNotify;
  event.xselection.display = display;
  event.xselection.requestor = request.requestor;
  event.xselection.selection = clipboard;
  event.xselection.target = request.target;
  event.xselection.property = done ? request.property : None;
  event.xselection.time = request.time;
  XSendEvent(display, request.requestor, False, 0, &event);
}

void answer(const Request& request, const std::string& text) {
  XChangeProperty(display, request.requestor, request.property, utf8, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(text.data()),
                  static_cast<int>(text.size()));
  notify(request, true);
}

}  // namespace

int main() {
  display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "tessan-clipboard-owner: no display\n");
    return 1;
  }
  clipboard = XInternAtom(display, "CLIPBOARD", False);
  targets = XInternAtom(display, "TARGETS", False);
  utf8 = XInternAtom(display, "UTF8_STRING", False);
  incr = XInternAtom(display, "INCR", False);
  const Window window =
      XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
  XSetSelectionOwner(display, clipboard, window, CurrentTime);
  XSync(display, False);
  if (XGetSelectionOwner(display, clipboard) != window) {
    std::fprintf(stderr, "tessan-clipboard-owner: could not own the clipboard\n");
    return 1;
  }
  std::cout << "ready" << std::endl;

  Mode mode = Mode::hold;
  std::string text;
  std::vector<Request> held;
  std::size_t count = 0;
  std::string input;
  pollfd watched[] = {{ConnectionNumber(display), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
  for (;;) {
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type != SelectionRequest) continue;
      const XSelectionRequestEvent& asked = event.xselectionrequest;
      Request request{asked.requestor, asked.property != None ? asked.property : asked.target,
                      asked.target, asked.time, 0};
      if (asked.target == targets) {
        // One text format only: when a read is cancelled before its answer, GDK asks for the next
        // format offered, and the count would run ahead of the presses that asked.
        const Atom offered[] = {targets, utf8};
        XChangeProperty(display, request.requestor, request.property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(offered), 2);
        notify(request, true);
      } else if (asked.target == utf8) {
        request.number = ++count;
        if (mode == Mode::stall) {
          const long size = 100L << 20;
          XChangeProperty(display, request.requestor, request.property, incr, 32, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(&size), 1);
          notify(request, true);
        } else if (mode == Mode::hold) {
          held.push_back(request);
        } else {
          answer(request, text);
        }
      } else {
        notify(request, false);
      }
    }
    XFlush(display);
    if (poll(watched, 2, -1) < 0) return 1;
    if ((watched[1].revents & (POLLIN | POLLHUP)) == 0) continue;
    char chunk[4096];
    const ssize_t got = read(STDIN_FILENO, chunk, sizeof chunk);
    if (got <= 0) return 0;
    input.append(chunk, static_cast<std::size_t>(got));
    for (std::size_t end = 0; (end = input.find('\n')) != std::string::npos;
         input.erase(0, end + 1)) {
      std::istringstream words(input.substr(0, end));
      std::string command;
      words >> command;
      if (command == "stall") {
        mode = Mode::stall;
        std::cout << "done" << std::endl;
      } else if (command == "hold") {
        mode = Mode::hold;
        std::cout << "done" << std::endl;
      } else if (command == "release") {
        for (const Request& request : held)
          answer(request, "paste-" + std::to_string(request.number));
        held.clear();
        XSync(display, False);
        std::cout << "done" << std::endl;
      } else if (command == "answer") {
        mode = Mode::answer;
        std::getline(words >> std::ws, text);
        std::cout << "done" << std::endl;
      } else if (command == "count") {
        std::cout << count << std::endl;
      } else {
        std::cout << "failed" << std::endl;
      }
    }
  }
}
