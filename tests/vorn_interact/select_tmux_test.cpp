// The selection list as a user sees it: select_driver runs in a tmux pane,
// keys go in with send-keys, and the captured pane must match the golden
// frames of tests/fixtures/interact (trailing blanks aside, since the pane
// capture drops them). Skipped when tmux is not installed.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "test_support.h"
#include "tmux_support.h"

namespace vorn_interact::select_tmux {
namespace {

namespace fs = std::filesystem;

// The golden frame, trimmed as a pane capture is.
std::string golden(const std::string& name) {
  return vorn::testing::trimmed_lines(vorn::testing::read_file(vorn::testing::fixture_path("interact/" + name)));
}

TEST(SelectTmux, MovesFiltersAndPicks) {
  if (vorn::testing::tmux_missing()) GTEST_SKIP() << "tmux is not installed";
  const fs::path driver = vorn::testing::sibling_program("select_driver");
  if (!fs::exists(driver)) GTEST_SKIP() << "select_driver is not built";
  const vorn::testing::TmuxPane pane("select");
  ASSERT_EQ(pane.run("new-session -d -x 80 -y 24 \"sh -c '" + driver.string() + "; sleep 60'\""), 0);
  const auto expect_frame = [&](const std::string& name) {
    const std::string want = golden(name);
    EXPECT_EQ(pane.await_start(want), want) << name;
  };
  expect_frame("select_start.txt");
  pane.keys("Down Down");
  expect_frame("select_moved.txt");
  pane.keys("-l an");
  expect_frame("select_filtered.txt");
  pane.keys("Enter");
  expect_frame("select_picked.txt");
}

}  // namespace
}  // namespace vorn_interact::select_tmux
