// The text entry components as a user sees them: entry_driver runs one in a
// tmux pane, keys go in with send-keys, and the captured pane must show the
// expected screens (trailing blanks aside, since the pane capture drops them).
// Skipped when tmux is not installed.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tmux_support.h"

namespace vorn_interact::entry_tmux {
namespace {

namespace fs = std::filesystem;

// entry_driver showing the entry named `which` in a tmux pane of its own.
class Pane : public vorn::testing::TmuxPane {
 public:
  // The driver is looked for first, so tmux is not started without it. The sleep keeps the shell,
  // and with it the pane, alive for 60 seconds after the driver ends; otherwise the final screen
  // would vanish before it could be captured.
  explicit Pane(const std::string& which) : TmuxPane("entry-" + which) {
    const fs::path driver = vorn::testing::sibling_program("entry_driver");
    ok_ = fs::exists(driver) &&
          run("new-session -d -x 70 -y 12 \"sh -c '" + driver.string() + " " + which + "; sleep 60'\"") == 0;
  }
  bool ok() const { return ok_; }

 private:
  // Stays false when the driver is absent or tmux could not start the session.
  bool ok_ = false;
};

TEST(EntryTmux, TextAreaTypesLinesAndSubmits) {
  if (vorn::testing::tmux_missing()) GTEST_SKIP() << "tmux is not installed";
  Pane pane("textarea");
  if (!pane.ok()) GTEST_SKIP() << "entry_driver is not built";
  const std::string start =
      "? Notes \u203a\n1 \u2502 write here\n  ~\n  ~\n  enter new line \u00b7 ctrl+d submit \u00b7 esc cancel\n";
  // The first screen is awaited before any key is sent, so that the driver is already running when
  // the keys arrive.
  EXPECT_EQ(pane.await_start(start), start);
  // With -l tmux sends the text as it is; without it, words such as Enter are looked up as key
  // names.
  pane.keys("-l 'hello'");
  pane.keys("Enter");
  pane.keys("-l 'w\u00f6rld'");
  // The area is three rows high, so two lines of text leave a single "~" row where the first
  // screen had two.
  const std::string typed =
      "? Notes \u203a\n1 \u2502 hello\n2 \u2502 w\u00f6rld\n  ~\n  enter new line \u00b7 ctrl+d submit \u00b7 esc cancel\n";
  EXPECT_EQ(pane.await_start(typed), typed);
  pane.keys("C-d");
  // The component's summary shows the first line and counts the one after it. The driver's report
  // below has the line break written out as a backslash and an n.
  const std::string done = "? Notes \u203a hello \u2026 (+1 lines)\ndone: hello\\nw\u00f6rld\n";
  EXPECT_EQ(pane.await_start(done), done);
}

TEST(EntryTmux, InputSuggestsAndPicks) {
  if (vorn::testing::tmux_missing()) GTEST_SKIP() << "tmux is not installed";
  Pane pane("input");
  if (!pane.ok()) GTEST_SKIP() << "entry_driver is not built";
  EXPECT_EQ(pane.await_start("? Fruit \u203a\n"), "? Fruit \u203a\n");
  pane.keys("-l ap");
  const std::string shown = "? Fruit \u203a ap\n    apple\n    apricot  stone fruit\n";
  EXPECT_EQ(pane.await_start(shown), shown);
  // Nothing is marked yet, so Up enters the list from the bottom and marks apricot. Enter then
  // takes the marked suggestion in place of the typed "ap".
  pane.keys("Up");
  const std::string chosen = "? Fruit \u203a ap\n    apple\n  \u276f apricot  stone fruit\n";
  EXPECT_EQ(pane.await_start(chosen), chosen);
  pane.keys("Enter");
  const std::string done = "? Fruit \u203a apricot\ndone: apricot\n";
  EXPECT_EQ(pane.await_start(done), done);
}

TEST(EntryTmux, ConfirmFormAndColour) {
  if (vorn::testing::tmux_missing()) GTEST_SKIP() << "tmux is not installed";
  {
    // The braces end each pane's life before the next one is created.
    Pane pane("confirm");
    if (!pane.ok()) GTEST_SKIP() << "entry_driver is not built";
    const std::string start = "? Delete the file?\n  \u26a0 this cannot be undone\n   Yes   No\n"
                              "  y/n \u00b7 \u2190\u2192 move \u00b7 enter choose \u00b7 esc cancel\n";
    EXPECT_EQ(pane.await_start(start), start);
    // Right moves the focus from Yes to No, so Enter answers "no".
    pane.keys("Right Enter");
    const std::string done = "? Delete the file? \u203a No\ndone: no\n";
    EXPECT_EQ(pane.await_start(done), done);
  }
  {
    Pane pane("form");
    const std::string start = "? Sign up\n\u276f Name\n  Plan        free\n  Newsletter  \u25cb no\n"
                              "  tab/\u2191\u2193 move \u00b7 enter next \u00b7 ctrl+s submit \u00b7 esc cancel\n";
    EXPECT_EQ(pane.await_start(start), start);
    pane.keys("-l Ann");
    // Tab leaves Name for Plan, Right changes free to team, the next Tab goes to Newsletter, and y
    // turns it on.
    pane.keys("Tab Right Tab y");
    // The hint row is left out, as only the start of the screen is compared.
    const std::string filled = "? Sign up\n  Name        Ann\n  Plan        team\n\u276f Newsletter  \u25c9 yes\n";
    EXPECT_EQ(pane.await_start(filled), filled);
    // Newsletter is the last field, so Enter submits the form instead of moving on.
    pane.keys("Enter");
    const std::string done = "? Sign up\n  Name        Ann\n  Plan        team\n  Newsletter  yes\n"
                             "done: name=Ann plan=team news=true\n";
    EXPECT_EQ(pane.await_start(done), done);
  }
  {
    Pane pane("color");
    EXPECT_EQ(pane.await_start("? Colour \u203a\n"), "? Colour \u203a\n");
    pane.keys("-l '#FF8800'");
    // The typed text keeps its capitals while the colour is shown in lower case. Its pairs FF, 88
    // and 00 are 255, 136 and 0 in the rgb form.
    const std::string typed = "? Colour \u203a #FF8800\n            #ff8800  rgb(255,136,0)\n\u276f      #FF8800  #ff8800\n";
    EXPECT_EQ(pane.await_start(typed), typed);
    pane.keys("Enter");
    // The answer is the lower-case form, not the text as typed.
    const std::string done = "? Colour \u203a    #ff8800\ndone: #ff8800\n";
    EXPECT_EQ(pane.await_start(done), done);
  }
}

}  // namespace
}  // namespace vorn_interact::entry_tmux
