// The pager as a user sees it: pager_driver pages a 100-line file in a tmux
// pane, keys go in with send-keys, and the captured pane must show the rows
// and the status line each step leads to. Skipped when tmux is not installed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tmux_support.h"

namespace vorn_interact::pager_tmux {
namespace {

namespace fs = std::filesystem;

class PagerPane : public vorn::testing::TmuxPane {
 public:
  PagerPane() : TmuxPane("pager") {}
  // Waits until row `row` reads `want`; the rows last seen.
  std::vector<std::string> await(std::size_t row, const std::string& want) const {
    std::vector<std::string> seen;
    until([&](const std::string& text) {
      seen = vorn::testing::pane_rows(text);
      return row < seen.size() && seen[row] == want;
    });
    return seen;
  }
};

std::string row_at(const std::vector<std::string>& rows, std::size_t i) { return i < rows.size() ? rows[i] : "<none>"; }

TEST(PagerTmux, ScrollsAndSearches) {
  if (vorn::testing::tmux_missing()) GTEST_SKIP() << "tmux is not installed";
  const fs::path driver = vorn::testing::sibling_program("pager_driver");
  if (!fs::exists(driver)) GTEST_SKIP() << "pager_driver is not built";
  const fs::path file = fs::temp_directory_path() / ("vorn-pager-" + std::to_string(::getpid()) + ".txt");
  {
    std::ofstream out(file);
    for (int i = 1; i <= 100; ++i) out << "line " << i << "\n";
  }
  PagerPane pane;
  ASSERT_EQ(pane.run("new-session -d -x 60 -y 24 \"sh -c '" + driver.string() + " " + file.string() +
                     "; sleep 60'\""),
            0);
  const std::string dot = " \u00b7 ";
  auto rows = pane.await(23, "lines 1\u201323 of 100" + dot + "/ search" + dot + "q quit");
  EXPECT_EQ(row_at(rows, 0), "line 1");
  EXPECT_EQ(row_at(rows, 23), "lines 1\u201323 of 100" + dot + "/ search" + dot + "q quit");

  pane.run("send-keys Down Down PageDown");
  rows = pane.await(23, "lines 26\u201348 of 100" + dot + "/ search" + dot + "q quit");
  EXPECT_EQ(row_at(rows, 0), "line 26");
  EXPECT_EQ(row_at(rows, 23), "lines 26\u201348 of 100" + dot + "/ search" + dot + "q quit");

  // "line 5" is in lines 5 and 50 to 59; the first at or below the top row
  // (line 50) becomes current and is scrolled to the bottom row.
  pane.run("send-keys /");
  pane.run("send-keys -l 'line 5'");
  rows = pane.await(23, "/line 5");
  EXPECT_EQ(row_at(rows, 23), "/line 5");
  pane.run("send-keys Enter");
  const std::string found = "lines 28\u201350 of 100" + dot + "match 2/11" + dot + "n/N" + dot + "/ search" + dot + "q quit";
  rows = pane.await(23, found);
  EXPECT_EQ(row_at(rows, 22), "line 50");
  EXPECT_EQ(row_at(rows, 23), found);

  pane.run("send-keys N N");
  const std::string wrapped =
      "lines 37\u201359 of 100" + dot + "match 11/11" + dot + "n/N" + dot + "/ search" + dot + "q quit";
  rows = pane.await(23, wrapped);
  EXPECT_EQ(row_at(rows, 22), "line 59");
  EXPECT_EQ(row_at(rows, 23), wrapped);

  pane.run("send-keys q");
  const bool ended = pane.until([](const std::string& text) {
    for (const std::string& row : vorn::testing::pane_rows(text))
      if (row == "done") return true;
    return false;
  });
  EXPECT_TRUE(ended);
  fs::remove(file);
}

}  // namespace
}  // namespace vorn_interact::pager_tmux
