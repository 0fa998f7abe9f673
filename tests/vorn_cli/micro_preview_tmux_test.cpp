// `vorn micro preview status/loading` on a real terminal: the test starts a
// tmux server of its own that runs this executable in helper mode, which runs
// the preview, and reads the screen back with its escapes (capture-pane -e).
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "run_support.h"
#include "tmux_support.h"

namespace vorn_cli::micro {
namespace micro_preview_tmux_test {

constexpr const char* CHILD_VAR = "VORN_MICRO_PREVIEW_TMUX_HELPER";

const bool helper_done = [] {
  if (const char* asset = std::getenv(CHILD_VAR)) {
    const std::vector<std::string> program = {"vorn"};
    const std::vector<std::string> words = {"micro", "preview", asset};
    const std::uint8_t status = run_embedded(program, words);
    std::printf("__END__ %d\n", int(status));
    std::fflush(stdout);
    _exit(0);
  }
  return false;
}();

// The screen, with escapes, of the preview of `asset` under VORN_MICRO=mode.
std::string screen_for(const std::string& mode, const std::string& asset) {
  const std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string scratch =
      std::filesystem::temp_directory_path() / ("vorn-micro-preview-tmux-" + std::to_string(::getpid()));
  std::filesystem::create_directories(scratch + "/home");
  const std::string name = "micro-preview-" + mode;
  vorn::testing::TmuxPane pane(name);
  const std::string inner = std::string("cd ") + scratch + " && env " + CHILD_VAR + "=" + asset +
                            " HOME=" + scratch + "/home TERM=xterm-256color COLORTERM=truecolor VORN_MICRO=" + mode +
                            " VORN_CACHE_DIR=" + scratch + "/cache '" + exe + "'; sleep 30";
  EXPECT_EQ(pane.run("-f /dev/null new-session -d -x 100 -y 40 -s preview \"" + inner + "\""), 0);
  std::string screen;
  for (int i = 0; i < 200; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    screen = vorn::testing::command_output("tmux -L vorn-" + name + "-test-" + std::to_string(::getpid()) +
                                           " capture-pane -e -p -t preview");
    if (screen.find("__END__") != std::string::npos) break;
  }
  std::filesystem::remove_all(scratch);
  return screen;
}

// The screen without its CSI sequences.
std::string plain(const std::string& screen) {
  std::string out;
  for (std::size_t i = 0; i < screen.size(); ++i) {
    if (screen[i] == '\x1b' && i + 1 < screen.size() && screen[i + 1] == '[') {
      i += 2;
      while (i < screen.size() && !(screen[i] >= '@' && screen[i] <= '~')) ++i;
      continue;
    }
    out += screen[i];
  }
  return out;
}

TEST(MicroPreviewTmux, BlocksDrawTheAssetInlineAndItsFilmStrip) {
  (void)helper_done;
  if (vorn::testing::tmux_missing()) GTEST_SKIP() << "tmux is not installed";
  const std::string screen = screen_for("blocks", "status/loading");
  ASSERT_NE(screen.find("__END__ 0"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Inline:"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Deploying"), std::string::npos) << screen;
  EXPECT_NE(plain(screen).find("Drawn as  blocks ("), std::string::npos) << screen;
  EXPECT_NE(screen.find("Magnified"), std::string::npos) << screen;
  EXPECT_NE(screen.find(" ms"), std::string::npos) << screen;
  // Colour cells of half blocks: the inline picture and the magnified frames.
  const bool half_blocks = screen.find("\u2580") != std::string::npos || screen.find("\u2584") != std::string::npos;
  EXPECT_TRUE(half_blocks) << screen;
  EXPECT_NE(screen.find("\x1b[38;"), std::string::npos) << screen;
  // The inline line holds the picture, not the emoji fallback.
  EXPECT_EQ(screen.find("Deploying \u23f3"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("\u23f3 done"), std::string::npos) << screen;
  // Several frames side by side in the 100 columns, each with its delay
  // below: how many fit depends on the cell size the terminal reports (16x32
  // pixels from tmux when its answer comes in time, else 8x16 assumed).
  const std::size_t delays = screen.rfind(" ms");
  ASSERT_NE(delays, std::string::npos);
  const std::size_t row_start = screen.rfind('\n', delays) + 1;
  const std::string row = screen.substr(row_start, screen.find('\n', delays) - row_start);
  std::size_t count = 0;
  for (std::size_t at = row.find(" ms"); at != std::string::npos; at = row.find(" ms", at + 1)) ++count;
  EXPECT_GE(count, 2u) << row;
  EXPECT_LE(count, 8u) << row;
}

TEST(MicroPreviewTmux, BlocksDrawAStillAssetInColour) {
  if (vorn::testing::tmux_missing()) GTEST_SKIP() << "tmux is not installed";
  const std::string screen = screen_for("blocks", "status/success");
  ASSERT_NE(screen.find("__END__ 0"), std::string::npos) << screen;
  const std::size_t inline_at = screen.find("Deploying");
  const std::size_t done_at = screen.find("done", inline_at);
  ASSERT_NE(done_at, std::string::npos) << screen;
  const std::string between = screen.substr(inline_at, done_at - inline_at);
  EXPECT_NE(between.find("\x1b[38;"), std::string::npos) << between;
  EXPECT_EQ(between.find("\u2705"), std::string::npos) << between;
  // A still asset has one frame and no delay row.
  EXPECT_NE(screen.find("Magnified"), std::string::npos) << screen;
  EXPECT_EQ(screen.find(" ms"), std::string::npos) << screen;
}

TEST(MicroPreviewTmux, TextModeShowsTheFallbackInline) {
  if (vorn::testing::tmux_missing()) GTEST_SKIP() << "tmux is not installed";
  const std::string screen = screen_for("text", "status/success");
  ASSERT_NE(screen.find("__END__ 0"), std::string::npos) << screen;
  EXPECT_NE(plain(screen).find("Inline: Deploying \u2705 done"), std::string::npos) << screen;
  EXPECT_NE(plain(screen).find("Drawn as  text ("), std::string::npos) << screen;
}

}  // namespace micro_preview_tmux_test
}  // namespace vorn_cli::micro
