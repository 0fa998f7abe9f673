// The selection list as a user sees it: select_driver runs in a tmux pane,
// keys go in with send-keys, and the captured pane must match the golden
// frames of tests/fixtures/interact (trailing blanks aside, since the pane
// capture drops them). Skipped when tmux is not installed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "test_support.h"

namespace vorn_interact::select_tmux {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::string command_output(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

// The text without blanks at the ends of its lines and without empty lines
// at its end.
std::string trimmed_lines(const std::string& text) {
  std::string out, line;
  auto flush = [&] {
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out += line;
    out += '\n';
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
  Pane() : socket_("vorn-select-test-" + std::to_string(::getpid())) {}
  ~Pane() { run("kill-server"); }
  int run(const std::string& args) const {
    return std::system(("tmux -L " + socket_ + " " + args + " >/dev/null 2>&1").c_str());
  }
  std::string capture() const { return trimmed_lines(command_output("tmux -L " + socket_ + " capture-pane -p")); }
  // Waits until the pane starts with the golden frame; the last capture.
  std::string await(const std::string& golden, std::chrono::milliseconds limit = 10s) const {
    const std::string want = trimmed_lines(vorn::testing::read_file(vorn::testing::fixture_path(golden)));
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
};

TEST(SelectTmux, MovesFiltersAndPicks) {
  if (std::system("tmux -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
  const fs::path driver = fs::read_symlink("/proc/self/exe").parent_path() / "select_driver";
  if (!fs::exists(driver)) GTEST_SKIP() << "select_driver is not built";
  Pane pane;
  ASSERT_EQ(pane.run("new-session -d -x 80 -y 24 \"sh -c '" + driver.string() + "; sleep 60'\""), 0);
  auto golden = [](const char* name) {
    return trimmed_lines(vorn::testing::read_file(vorn::testing::fixture_path(std::string("interact/") + name)));
  };
  EXPECT_EQ(pane.await("interact/select_start.txt"), golden("select_start.txt"));
  pane.run("send-keys Down Down");
  EXPECT_EQ(pane.await("interact/select_moved.txt"), golden("select_moved.txt"));
  pane.run("send-keys -l an");
  EXPECT_EQ(pane.await("interact/select_filtered.txt"), golden("select_filtered.txt"));
  pane.run("send-keys Enter");
  EXPECT_EQ(pane.await("interact/select_picked.txt"), golden("select_picked.txt"));
}

}  // namespace
}  // namespace vorn_interact::select_tmux
