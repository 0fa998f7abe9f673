// Drives a live display on a real terminal: the test starts a tmux session
// (own server socket) that runs this executable in helper mode, then reads the
// screen back with capture-pane.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>

#include "vorn/console.h"
#include "vorn/live.h"
#include "vorn/text_render.h"

namespace {

// Its mere presence in the environment selects helper mode; the value is not looked at.
constexpr const char* CHILD_VAR = "VORN_LIVE_TMUX_HELPER";

std::unique_ptr<vorn::Renderable> text(std::string_view s) {
  return std::make_unique<vorn::TextRenderable>(vorn::Text(s));
}

// Helper mode: draw frames of changing height in place, then stop.
void run_helper() {
  std::fputs("before the display\n", stdout);
  // stdio buffers this text while the display writes through its own writer on descriptor 1, so it
  // must be flushed first to appear above the frames.
  std::fflush(stdout);
  vorn::Live live(vorn::ConsoleBuilder().build(), vorn::LiveRender(text("")),
                  std::make_unique<vorn::FdWriter>(1));
  // Frame heights run 5, 3, 4, 2, which covers both shrinking and growing. A shrinking frame is
  // the case that could leave old lines below.
  live.live_render.set_renderable(text("frame one a\nframe one b\nframe one c\nframe one d\nframe one e"));
  live.start();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  live.live_render.set_renderable(text("frame two a\nframe two b\nframe two c"));
  live.refresh();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  live.live_render.set_renderable(text("frame three a\nframe three b\nframe three c\nframe three d"));
  live.refresh();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // There is no refresh after this change: stop itself has to draw the final frame.
  live.live_render.set_renderable(text("final frame 1\nfinal frame 2"));
  live.stop();
  std::fputs("after the display\n", stdout);
  std::fflush(stdout);
}

// The initialiser runs during static initialisation, before main, so the child process never
// reaches the test runner.
const bool helper_done = [] {
  if (std::getenv(CHILD_VAR) != nullptr) {
    run_helper();
    // _exit does not flush stdio buffers or run static destructors, so output must be flushed by
    // hand.
    std::fflush(stdout);
    _exit(0);
  }
  return false;
}();

// Collects standard output until end of file. A failed popen gives an empty string, and the exit
// status is dropped.
std::string run(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

bool have_tmux() { return std::system("command -v tmux >/dev/null 2>&1") == 0; }

TEST(LiveTmux, FinalFrameWithoutLeftovers) {
  (void)helper_done;
  if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
  char exe[4096];
  // readlink does not add a terminator, so one byte is held back for it.
  const ssize_t len = readlink("/proc/self/exe", exe, sizeof exe - 1);
  ASSERT_GT(len, 0);
  exe[len] = '\0';
  // The process id keeps simultaneous runs on separate servers, and the empty configuration keeps
  // personal tmux settings out.
  const std::string socket = "vorn-live-test-" + std::to_string(getpid());
  const std::string tmux = "tmux -L " + socket + " -f /dev/null ";
  // The marker is printed once the helper has exited. The sleep keeps the pane open, as the
  // session would otherwise end before it could be captured.
  const std::string inner = std::string("env ") + CHILD_VAR + "=1 TERM=xterm-256color '" + exe +
                            "'; echo __END__; sleep 30";
  ASSERT_EQ(std::system((tmux + "new-session -d -x 80 -y 24 -s live \"" + inner + "\"").c_str()),
            0);
  std::string screen;
  // Polls for about five seconds at most. On a timeout the last capture goes on to the comparison,
  // which fails and prints it.
  for (int i = 0; i < 100; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    screen = run(tmux + "capture-pane -p -t live");
    if (screen.find("__END__") != std::string::npos) break;
  }
  // Done before the screen checks, so a failed assertion there does not leave the server running.
  std::system((tmux + "kill-server >/dev/null 2>&1").c_str());

  const std::string want =
      "before the display\n"
      "final frame 1\n"
      "final frame 2\n"
      "after the display\n"
      "__END__\n";
  // A shorter screen stops the test here, before the tail is taken with substr.
  ASSERT_GE(screen.size(), want.size()) << screen;
  EXPECT_EQ(screen.substr(0, want.size()), want) << screen;
  // Everything below is blank: no line of an earlier frame is left behind.
  for (char c : screen.substr(want.size())) EXPECT_TRUE(c == '\n' || c == ' ') << screen;
  EXPECT_EQ(screen.find("frame one"), std::string::npos);
  EXPECT_EQ(screen.find("frame two"), std::string::npos);
  EXPECT_EQ(screen.find("frame three"), std::string::npos);
}

}  // namespace
