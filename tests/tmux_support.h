// Helpers for the tests that watch a program in a real terminal: a tmux server
// of the test's own (its socket named after the test and the process), keys sent
// with send-keys and the pane read back with capture-pane. The tests skip when
// tmux is not installed or their driver program was not built beside them.
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace vorn::testing {

// What `command` writes on standard output ("" when it cannot start).
inline std::string command_output(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

// The rows of a captured pane, each without its trailing blanks.
inline std::vector<std::string> pane_rows(const std::string& text) {
  std::vector<std::string> rows;
  std::string row;
  for (char c : text) {
    if (c != '\n') {
      row += c;
      continue;
    }
    while (!row.empty() && row.back() == ' ') row.pop_back();
    rows.push_back(row);
    row.clear();
  }
  if (!row.empty()) {
    while (!row.empty() && row.back() == ' ') row.pop_back();
    rows.push_back(row);
  }
  return rows;
}

// The text with no blanks at the ends of its lines and no empty lines at its
// end; every line ends in a newline. A pane capture drops trailing blanks, so
// golden frames are compared in this form.
inline std::string trimmed_lines(const std::string& text) {
  std::string out;
  for (const std::string& row : pane_rows(text)) out += row + '\n';
  while (out.size() >= 2 && out[out.size() - 1] == '\n' && out[out.size() - 2] == '\n') out.pop_back();
  return out;
}

inline bool tmux_missing() { return std::system("tmux -V >/dev/null 2>&1") != 0; }

// A program built beside the running test executable.
inline std::filesystem::path sibling_program(const std::string& name) {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path() / name;
}

// A tmux server of its own, killed with everything in it at the end.
class TmuxPane {
 public:
  explicit TmuxPane(const std::string& name) : socket_("vorn-" + name + "-test-" + std::to_string(::getpid())) {}
  ~TmuxPane() { run("kill-server"); }
  TmuxPane(const TmuxPane&) = delete;
  TmuxPane& operator=(const TmuxPane&) = delete;

  // tmux with `args` on this server, its output dropped; its exit status.
  int run(const std::string& args) const {
    return std::system(("tmux -L " + socket_ + " " + args + " >/dev/null 2>&1").c_str());
  }
  void keys(const std::string& args) const { run("send-keys " + args); }
  // The pane's text as captured.
  std::string text() const { return command_output("tmux -L " + socket_ + " capture-pane -p"); }
  // Waits up to `limit` until `holds` is true of the pane's text.
  template <typename Check>
  bool until(Check holds, std::chrono::milliseconds limit = std::chrono::seconds(10)) const {
    for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
      if (holds(text())) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  // Waits until the pane shows `part` anywhere.
  bool shows(const std::string& part, std::chrono::milliseconds limit = std::chrono::seconds(10)) const {
    return until([&](const std::string& t) { return t.find(part) != std::string::npos; }, limit);
  }
  // Waits until the pane, trimmed, starts with `want`: `want` itself then,
  // else the last capture, trimmed, to show in the failure.
  std::string await_start(const std::string& want, std::chrono::milliseconds limit = std::chrono::seconds(10)) const {
    std::string seen;
    const bool found = until(
        [&](const std::string& t) {
          seen = trimmed_lines(t);
          return seen.rfind(want, 0) == 0;
        },
        limit);
    return found ? want : seen;
  }

 private:
  std::string socket_;
};

}  // namespace vorn::testing
