// The containers as a user sees them: compose_driver runs in a tmux pane and
// keys and mouse reports go in with send-keys. The split's border moves with
// Alt+L and with a drag, "?" opens the help dialog over everything and Escape
// closes it, a click on a title shows its tab. Skipped without tmux.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "tmux_support.h"
#include "vorn/utf8.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The column (in characters) of the first "│" on line `row` of the pane.
long border_column(const std::string& pane, std::size_t row) {
  std::size_t start = 0;
  for (std::size_t r = 0; r < row; ++r) {
    start = pane.find('\n', start);
    if (start == std::string::npos) return -1;
    ++start;
  }
  const std::string line = pane.substr(start, pane.find('\n', start) - start);
  const std::size_t at = line.find("\u2502");
  if (at == std::string::npos) return -1;
  return static_cast<long>(vorn::utf8::char_count(std::string_view(line).substr(0, at)));
}

TEST(ComposeTmux, BorderTabsAndDialogInARealTerminal) {
  if (vorn::testing::tmux_missing()) GTEST_SKIP() << "tmux is not installed";
  const fs::path driver = vorn::testing::sibling_program("compose_driver");
  if (!fs::exists(driver)) GTEST_SKIP() << "compose_driver is not built";
  char dir_template[] = "/tmp/vorn-compose-XXXXXX";
  ASSERT_NE(::mkdtemp(dir_template), nullptr);
  const fs::path out = fs::path(dir_template) / "out";

  const vorn::testing::TmuxPane pane("compose");
  const std::string script = driver.string() + " " + out.string() + "; sleep 60";
  ASSERT_EQ(pane.run("new-session -d -x 60 -y 12 \"sh -c '" + script + "'\""), 0);
  ASSERT_TRUE(pane.shows("left pane")) << pane.text();
  EXPECT_EQ(pane.text().rfind(" Split   Notes\n", 0), 0u) << pane.text();
  EXPECT_EQ(border_column(pane.text(), 1), 30) << pane.text();

  pane.run("send-keys M-l");
  EXPECT_TRUE(pane.until([](const std::string& t) { return border_column(t, 1) == 32; })) << pane.text();
  pane.run("send-keys x");
  ASSERT_TRUE(pane.shows("\u2502x")) << pane.text();

  pane.run("send-keys '?'");
  ASSERT_TRUE(pane.shows("\u256d\u2500 Help ")) << pane.text();
  EXPECT_TRUE(pane.shows("escape closes")) << pane.text();
  pane.run("send-keys Escape");
  EXPECT_TRUE(pane.until([](const std::string& t) { return t.find("Help") == std::string::npos; })) << pane.text();

  // Press on the border (column 33, row 2, 1-based), drag to column 21, release.
  pane.run("send-keys -H 1b 5b 3c 30 3b 33 33 3b 32 4d 1b 5b 3c 33 32 3b 32 31 3b 32 4d 1b 5b 3c 30 3b 32 31 3b 32 6d");
  EXPECT_TRUE(pane.until([](const std::string& t) { return border_column(t, 1) == 20; })) << pane.text();

  // A click on the second title, then Alt+Left back.
  pane.run("send-keys -H 1b 5b 3c 30 3b 31 31 3b 31 4d 1b 5b 3c 30 3b 31 31 3b 31 6d");
  ASSERT_TRUE(pane.shows("a note")) << pane.text();
  pane.run("send-keys M-Left");
  ASSERT_TRUE(pane.shows("left pane")) << pane.text();
  pane.run("send-keys q");
  ASSERT_TRUE(pane.until([&](const std::string&) { return fs::exists(out) && fs::file_size(out) > 0; }));
  std::this_thread::sleep_for(100ms);
  const std::string printed = vorn::testing::command_output("cat " + out.string());
  EXPECT_EQ(printed, "done: x \n");
  fs::remove_all(dir_template);
}

}  // namespace
