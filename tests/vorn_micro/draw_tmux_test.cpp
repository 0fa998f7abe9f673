// Micro assets on a real terminal: the test starts a tmux server of its own
// that runs this executable in helper mode, which prints markup holding
// `:micro:` tokens through the drawer this process's terminal selects, and
// reads the screen back with its escapes (capture-pane -e).
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "tmux_support.h"
#include "vorn/console.h"
#include "vorn/text_render.h"
#include "vorn_micro/graphics.h"
#include "vorn_micro/markup.h"
#include "vorn_micro/registry.h"

namespace vorn_micro::draw_tmux_test {

// Its mere presence switches the executable into helper mode; the value isn't looked at.
constexpr const char* CHILD_VAR = "VORN_MICRO_TMUX_HELPER";
// Two built-in assets and one unknown name, so a single run covers both drawing and the
// diagnostic.
constexpr const char* MARKUP = "[bold]ok[/bold] :micro:dev/bug: :micro:status/success: :micro:nope/x: end";

// Runs inside the tmux pane. Detection reads the environment that screen_for sets, and the
// preference it selects goes into the markup step, so that placeholders and drawer agree.
void run_helper() {
  auto registry = std::make_shared<const registry::MicroRegistry>(registry::MicroRegistry::builtin());
  const graphics::MicroGraphics drawer = graphics::MicroGraphics::detect(registry);
  const vorn::Console console = vorn::ConsoleBuilder().build();
  auto [text, diagnostics] = markup::render_markup(console, MARKUP, *registry, drawer.selection().preference);
  std::printf("mode %s\n", std::string(graphics::mode_name(drawer.selection().mode)).c_str());
  // Flushed so that the mode line is out before console.print writes, whichever buffer that uses.
  std::fflush(stdout);
  const auto view = drawer.view(std::make_shared<vorn::TextRenderable>(std::move(text)));
  console.print(view);
  for (const auto& d : diagnostics) std::printf("%s\n", d.display().c_str());
  std::fputs(drawer.close().c_str(), stdout);
  // Needed because the caller leaves through _exit, which doesn't flush stdio; without it the
  // diagnostics could be lost.
  std::fflush(stdout);
}

// The initializer runs the helper before main, so the child never starts the test suite and can't
// launch tmux again. _exit also skips static destructors and exit handlers. In the ordinary test
// process it just yields false.
const bool helper_done = [] {
  if (std::getenv(CHILD_VAR) != nullptr) {
    run_helper();
    _exit(0);
  }
  return false;
}();

// The screen, with escapes, of the helper run under VORN_MICRO=mode.
std::string screen_for(const std::string& mode) {
  // Resolves the running binary itself, so the pane can start it whatever the working directory
  // is.
  const std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string cache = std::filesystem::temp_directory_path() / ("vorn-micro-tmux-" + std::to_string(::getpid()));
  vorn::testing::TmuxPane pane("micro-" + mode);
  // The marker tells the poller that the helper has finished. The sleep keeps the pane alive
  // afterwards; when its command ends, tmux closes the session and there is no screen left to
  // capture.
  const std::string inner = std::string("env ") + CHILD_VAR + "=1 TERM=xterm-256color COLORTERM=truecolor VORN_MICRO=" +
                            mode + " VORN_CACHE_DIR=" + cache + " '" + exe + "'; echo __END__; sleep 30";
  // EXPECT rather than ASSERT, since a fatal assertion can't be used in a function that returns a
  // value.
  EXPECT_EQ(pane.run("-f /dev/null new-session -d -x 100 -y 12 -s micro \"" + inner + "\""), 0);
  std::string screen;
  // Up to 100 tries 50 ms apart, so about five seconds of waiting. On a timeout the last capture
  // is returned, and the caller's check for __END__ reports it.
  for (int i = 0; i < 100; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The socket name has to match the one TmuxPane starts its server with, which includes the
    // mode and this process's id.
    screen = vorn::testing::command_output("tmux -L vorn-micro-" + mode + "-test-" + std::to_string(::getpid()) +
                                           " capture-pane -e -p -t micro");
    if (screen.find("__END__") != std::string::npos) break;
  }
  std::filesystem::remove_all(cache);
  return screen;
}

TEST(MicroTmux, BlocksShowColourCellsAndTextShowsFallbacks) {
  (void)helper_done;
  if (vorn::testing::tmux_missing()) GTEST_SKIP() << "tmux is not installed";
  const std::string blocks = screen_for("blocks");
  ASSERT_NE(blocks.find("__END__"), std::string::npos) << blocks;
  EXPECT_NE(blocks.find("mode blocks"), std::string::npos) << blocks;
  // Either half block will do, as which one is used depends on the picture's pixels. The escape
  // checked next sets an extended foreground colour, and the bug emoji must be missing because a
  // forced blocks mode draws instead of falling back.
  const bool half_blocks = blocks.find("\u2580") != std::string::npos || blocks.find("\u2584") != std::string::npos;
  EXPECT_TRUE(half_blocks) << blocks;
  EXPECT_NE(blocks.find("\x1b[38;"), std::string::npos) << blocks;
  EXPECT_EQ(blocks.find("\U0001f41b"), std::string::npos) << blocks;
  EXPECT_NE(blocks.find(":micro:nope/x:"), std::string::npos) << blocks;
  EXPECT_NE(blocks.find("unknown micro asset \"nope/x\" at byte"), std::string::npos) << blocks;

  // The same markup in text mode gives the reverse picture: both emoji fallbacks appear and no
  // half block does.
  const std::string text = screen_for("text");
  ASSERT_NE(text.find("__END__"), std::string::npos) << text;
  EXPECT_NE(text.find("mode text"), std::string::npos) << text;
  EXPECT_NE(text.find("\U0001f41b"), std::string::npos) << text;
  EXPECT_NE(text.find("\u2705"), std::string::npos) << text;
  EXPECT_EQ(text.find("\u2580"), std::string::npos) << text;
  EXPECT_EQ(text.find("\u2584"), std::string::npos) << text;
}

}  // namespace vorn_micro::draw_tmux_test
