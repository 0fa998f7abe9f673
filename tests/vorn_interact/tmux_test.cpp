// The session as a user sees it: interact_driver runs in a tmux pane, keys are
// sent with send-keys, and the pane shows their names. Afterwards the terminal
// settings are what they were before. Skipped when tmux is not installed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "tmux_support.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(Tmux, DriverShowsKeyNamesAndRestoresTheTerminal) {
  if (vorn::testing::tmux_missing()) GTEST_SKIP() << "tmux is not installed";
  const fs::path driver = vorn::testing::sibling_program("interact_driver");
  if (!fs::exists(driver)) GTEST_SKIP() << "interact_driver is not built";
  char dir_template[] = "/tmp/vorn-tmux-XXXXXX";
  ASSERT_NE(::mkdtemp(dir_template), nullptr);
  const fs::path dir(dir_template);

  const vorn::testing::TmuxPane tmux("interact");
  const std::string script = "stty -a > " + (dir / "before").string() + "; " + driver.string() + "; stty -a > " +
                             (dir / "after").string() + "; touch " + (dir / "done").string() + "; sleep 60";
  ASSERT_EQ(tmux.run("new-session -d -x 100 -y 20 \"sh -c '" + script + "'\""), 0);
  ASSERT_TRUE(tmux.shows("received (q quits):")) << tmux.text();

  tmux.run("send-keys S-Up");
  tmux.run("send-keys C-Left");
  tmux.run("send-keys M-S-Right");
  tmux.run("send-keys M-x");
  ASSERT_TRUE(tmux.shows("alt+x")) << tmux.text();
  tmux.run("send-keys Escape");
  ASSERT_TRUE(tmux.shows("escape")) << tmux.text();
  tmux.run("set-buffer 'hello, world'");
  tmux.run("paste-buffer -p");
  // A left click at column 5, row 2 (SGR encoding, 1-based), press and release.
  tmux.run("send-keys -H 1b 5b 3c 30 3b 35 3b 32 4d 1b 5b 3c 30 3b 35 3b 32 6d");
  ASSERT_TRUE(tmux.shows("click@4,1")) << tmux.text();
  const std::string pane = tmux.text();
  const std::string expected =
      "received (q quits):\n  shift+up\n  ctrl+left\n  alt+shift+right\n  alt+x\n  escape\n"
      "  paste:hello, world\n  click@4,1\n";
  EXPECT_NE(pane.find(expected), std::string::npos) << pane;

  tmux.run("send-keys q");
  ASSERT_TRUE(tmux.shows("done: shift+up")) << tmux.text();
  for (int i = 0; i < 100 && !fs::exists(dir / "done"); ++i) std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(fs::exists(dir / "done"));
  const std::string before = read_file(dir / "before");
  EXPECT_NE(before.find("icanon"), std::string::npos);
  EXPECT_EQ(read_file(dir / "after"), before);
  fs::remove_all(dir);
}

}  // namespace
