// The text entry components as a user sees them: entry_driver runs one in a
// tmux pane, keys go in with send-keys, and the captured pane must show the
// expected screens (trailing blanks aside, since the pane capture drops them).
// Skipped when tmux is not installed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

namespace vorn_interact::entry_tmux {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::string output_of(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

// Lines without trailing blanks, empty lines at the end dropped.
std::string without_blanks(const std::string& text) {
  std::string out, line;
  auto flush = [&] {
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out += line + '\n';
    line.clear();
  };
  for (char c : text) {
    if (c == '\n') {
      flush();
    } else {
      line += c;
    }
  }
  if (!line.empty()) flush();
  while (out.size() >= 2 && out[out.size() - 1] == '\n' && out[out.size() - 2] == '\n') out.pop_back();
  return out;
}

class Pane {
 public:
  explicit Pane(const std::string& which) : socket_("vorn-entry-test-" + std::to_string(::getpid()) + "-" + which) {
    const fs::path driver = fs::read_symlink("/proc/self/exe").parent_path() / "entry_driver";
    ok_ = fs::exists(driver) &&
          run("new-session -d -x 70 -y 12 \"sh -c '" + driver.string() + " " + which + "; sleep 60'\"") == 0;
  }
  ~Pane() { run("kill-server"); }
  bool ok() const { return ok_; }
  int run(const std::string& args) const {
    return std::system(("tmux -L " + socket_ + " " + args + " >/dev/null 2>&1").c_str());
  }
  void keys(const std::string& args) const { run("send-keys " + args); }
  std::string capture() const { return without_blanks(output_of("tmux -L " + socket_ + " capture-pane -p")); }
  // Waits until the pane starts with `want`; the last capture.
  std::string await(const std::string& want, std::chrono::milliseconds limit = 10s) const {
    std::string seen;
    for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
      seen = capture();
      if (seen.rfind(want, 0) == 0) return want;
      std::this_thread::sleep_for(50ms);
    }
    return seen;
  }

 private:
  std::string socket_;
  bool ok_ = false;
};

bool have_tmux() { return std::system("tmux -V >/dev/null 2>&1") == 0; }

TEST(EntryTmux, TextAreaTypesLinesAndSubmits) {
  if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
  Pane pane("textarea");
  if (!pane.ok()) GTEST_SKIP() << "entry_driver is not built";
  const std::string start =
      "? Notes \u203a\n1 \u2502 write here\n  ~\n  ~\n  enter new line \u00b7 ctrl+d submit \u00b7 esc cancel\n";
  EXPECT_EQ(pane.await(start), start);
  pane.keys("-l 'hello'");
  pane.keys("Enter");
  pane.keys("-l 'w\u00f6rld'");
  const std::string typed =
      "? Notes \u203a\n1 \u2502 hello\n2 \u2502 w\u00f6rld\n  ~\n  enter new line \u00b7 ctrl+d submit \u00b7 esc cancel\n";
  EXPECT_EQ(pane.await(typed), typed);
  pane.keys("C-d");
  const std::string done = "? Notes \u203a hello \u2026 (+1 lines)\ndone: hello\\nw\u00f6rld\n";
  EXPECT_EQ(pane.await(done), done);
}

TEST(EntryTmux, InputSuggestsAndPicks) {
  if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
  Pane pane("input");
  if (!pane.ok()) GTEST_SKIP() << "entry_driver is not built";
  EXPECT_EQ(pane.await("? Fruit \u203a\n"), "? Fruit \u203a\n");
  pane.keys("-l ap");
  const std::string shown = "? Fruit \u203a ap\n    apple\n    apricot  stone fruit\n";
  EXPECT_EQ(pane.await(shown), shown);
  pane.keys("Up");
  const std::string chosen = "? Fruit \u203a ap\n    apple\n  \u276f apricot  stone fruit\n";
  EXPECT_EQ(pane.await(chosen), chosen);
  pane.keys("Enter");
  const std::string done = "? Fruit \u203a apricot\ndone: apricot\n";
  EXPECT_EQ(pane.await(done), done);
}

TEST(EntryTmux, ConfirmFormAndColour) {
  if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
  {
    Pane pane("confirm");
    if (!pane.ok()) GTEST_SKIP() << "entry_driver is not built";
    const std::string start = "? Delete the file?\n  \u26a0 this cannot be undone\n   Yes   No\n"
                              "  y/n \u00b7 \u2190\u2192 move \u00b7 enter choose \u00b7 esc cancel\n";
    EXPECT_EQ(pane.await(start), start);
    pane.keys("Right Enter");
    const std::string done = "? Delete the file? \u203a No\ndone: no\n";
    EXPECT_EQ(pane.await(done), done);
  }
  {
    Pane pane("form");
    const std::string start = "? Sign up\n\u276f Name\n  Plan        free\n  Newsletter  \u25cb no\n"
                              "  tab/\u2191\u2193 move \u00b7 enter next \u00b7 ctrl+s submit \u00b7 esc cancel\n";
    EXPECT_EQ(pane.await(start), start);
    pane.keys("-l Ann");
    pane.keys("Tab Right Tab y");
    const std::string filled = "? Sign up\n  Name        Ann\n  Plan        team\n\u276f Newsletter  \u25c9 yes\n";
    EXPECT_EQ(pane.await(filled), filled);
    pane.keys("Enter");
    const std::string done = "? Sign up\n  Name        Ann\n  Plan        team\n  Newsletter  yes\n"
                             "done: name=Ann plan=team news=true\n";
    EXPECT_EQ(pane.await(done), done);
  }
  {
    Pane pane("color");
    EXPECT_EQ(pane.await("? Colour \u203a\n"), "? Colour \u203a\n");
    pane.keys("-l '#FF8800'");
    const std::string typed = "? Colour \u203a #FF8800\n            #ff8800  rgb(255,136,0)\n\u276f      #FF8800  #ff8800\n";
    EXPECT_EQ(pane.await(typed), typed);
    pane.keys("Enter");
    const std::string done = "? Colour \u203a    #ff8800\ndone: #ff8800\n";
    EXPECT_EQ(pane.await(done), done);
  }
}

}  // namespace
}  // namespace vorn_interact::entry_tmux
