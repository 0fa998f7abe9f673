// Scaling of stack-trace parsing and of the source view over log texts: each
// shape is a text of 10 KB, 100 KB and 1 MB, and the growth per 10x is
// printed (near 10x is linear; near 100x would be quadratic).
//
//   cmake -B build -G Ninja -DVORN_BUILD_BENCH=ON && ninja -C build stacktrace_scaling_bench
//   build/stacktrace_scaling_bench [shape...]
//
// Own main, no Google Benchmark loop: the best of five runs per size (three at
// 1 MB), in process CPU time, with the wall time of the best run beside it.
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "bench_timing.h"
#include "test_support.h"
#include "vorn/console.h"
#include "vorn_ext/diagnostic/source_view.h"
#include "vorn_ext/diagnostic/stacktrace.h"

namespace {

namespace dg = vorn_ext::diagnostic;

std::string repeat(std::string_view unit, std::size_t bytes) {
  std::string out;
  out.reserve(bytes + unit.size());
  while (out.size() < bytes) out += unit;
  return out;
}

constexpr std::string_view PYTHON =
    "Traceback (most recent call last):\n"
    "  File \"/srv/app/main.py\", line 12, in main\n"
    "    read_config(\"/etc/app.json\")\n"
    "             ^^^^^^^^^^^^^^^^^^^\n"
    "  File \"/usr/lib/python3.11/json/__init__.py\", line 293, in load\n"
    "    return loads(fp.read())\n"
    "ValueError: bad value\n"
    "\nDuring handling of the above exception, another exception occurred:\n\n";
constexpr std::string_view JAVA =
    "\tat com.example.app.Service.start(Service.java:42)\n"
    "\tat java.base/java.lang.Thread.run(Thread.java:833)\n"
    "Caused by: java.io.IOException: disk full\n"
    "\t... 3 more\n";
constexpr std::string_view RUST =
    "   3: app::config::load::h0123456789abcdef\n"
    "             at ./src/config.rs:27:14\n";
constexpr std::string_view JAVASCRIPT =
    "    at fetchUser (/srv/app/src/api.js:14:11)\n"
    "    at async handler (/srv/app/node_modules/x/server.js:30:18)\n"
    "  [cause]: TypeError: Cannot read properties of undefined {\n";

// Real traces repeated, and hostile shapes: a message of many lines, a group
// of many members, groups nested past the depth read as boxes, a JVM message
// continued over many lines, many panics, built-in frames without a position,
// one long line of blanks inside a backtrace frame, a run of blank lines before
// a frame line, a long "File" line that never closes its quote, and a
// JavaScript frame line of colons.
std::string shape_text(std::string_view name, std::size_t bytes) {
  if (name == "python") return repeat(PYTHON, bytes);
  if (name == "java") return "java.lang.Error: top\n" + repeat(JAVA, bytes);
  if (name == "rust") return "thread 'main' panicked at src/main.rs:2:5:\nboom\nstack backtrace:\n" + repeat(RUST, bytes);
  if (name == "javascript") return "Error: top\n" + repeat(JAVASCRIPT, bytes);
  if (name == "python-message")
    return "Traceback (most recent call last):\n  File \"a.py\", line 1, in f\nAssertionError: first\n" +
           repeat("  a further line of the message\n", bytes);
  if (name == "python-group")
    return "  + Exception Group Traceback (most recent call last):\n  |   File \"a.py\", line 1, in f\n"
           "  | ExceptionGroup: g (many sub-exceptions)\n  +-+---------------- 1 ----------------\n" +
           repeat("    | ValueError: 1\n    | a note\n    +---------------- 2 ----------------\n", bytes);
  if (name == "python-deep-group") {
    std::string deep = "  + Exception Group Traceback (most recent call last):\n";
    for (std::size_t margin = 2; margin < 2 + 2 * 100; margin += 2)
      deep += std::string(margin, ' ') + "| ExceptionGroup: g (1 sub-exception)\n" + std::string(margin, ' ') +
              "+-+---------------- 1 ----------------\n";
    return deep + repeat(std::string(202, ' ') + "| ValueError: 1\n", bytes);
  }
  if (name == "java-message")
    return "java.lang.Error: top\n\tat a.B.c(B.java:1)\nCaused by: java.lang.Error: m\n" +
           repeat("a further line of the message\n", bytes) + "\tat a.B.d(B.java:2)\n";
  if (name == "panics") return repeat("thread 'main' panicked at src/main.rs:2:5:\nboom\n   0: app::main\n", bytes);
  if (name == "javascript-builtins") return "Error: top\n" + repeat("    at JSON.parse (<anonymous>)\n    at f (/a.js:1:2)\n", bytes);
  if (name == "frame-blanks") return "0: a" + repeat(" ", bytes) + "b\n";
  if (name == "blank-lines") return repeat("\n", bytes) + "  at x:1:1\n";
  if (name == "open-quote") return "Traceback (most recent call last):\n  File \"" + repeat("\", line 1x", bytes) + "\n";
  if (name == "colons") return "  at " + repeat(":1", bytes) + "x\n";
  return repeat("plain words of a log line that holds no trace at all\n", bytes);
}

const std::vector<std::string_view> SHAPES = {"python",         "java",         "rust",          "javascript",
                                              "python-message", "python-group", "python-deep-group",
                                              "java-message",   "panics",       "javascript-builtins",
                                              "frame-blanks",   "blank-lines",  "open-quote",    "colons",
                                              "plain"};

using vorn_bench::best_of;
using vorn_bench::clock_of;
using vorn_bench::Timing;

// Fewer runs of the largest inputs.
int runs_for(std::size_t bytes) { return bytes < 1000000 ? 5 : 3; }

void row(const std::string& label, const Timing (&t)[3]) {
  std::printf("%-28s %8.4fs %8.4fs %8.4fs %8.4fs %8.4fs %8.4fs %7.1fx %7.1fx\n", label.c_str(), t[0].cpu, t[0].wall,
              t[1].cpu, t[1].wall, t[2].cpu, t[2].wall, t[1].cpu / t[0].cpu, t[2].cpu / t[1].cpu);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> wanted(argv + 1, argv + argc);
  const std::size_t sizes[3] = {10000, 100000, 1000000};
  (void)dg::parse("Traceback (most recent call last):\nE: warm up\n");
  std::printf("%-28s %19s %19s %19s %8s %8s\n", "", "10 KB (cpu, wall)", "100 KB", "1 MB", "100K/10K", "1M/100K");
  for (std::string_view shape : SHAPES) {
    if (!wanted.empty() && std::find(wanted.begin(), wanted.end(), shape) == wanted.end()) continue;
    Timing t[3];
    for (int k = 0; k < 3; ++k) {
      const std::string text = shape_text(shape, sizes[k]);
      t[k] = best_of(runs_for(sizes[k]), [&] {
        std::optional<dg::StackTrace> head = dg::parse(text);
        return head ? head->frames.size() + head->chain_length() : 0;
      });
    }
    row(std::string(shape) + " parse", t);
  }
  // The source view of a log file with a search, drawn at 100 cells.
  if (wanted.empty() || std::find(wanted.begin(), wanted.end(), "source") != wanted.end()) {
    const vorn::Console console = vorn::testing::detached_console(100);
    for (std::string_view language : {"", "python"}) {
      Timing t[3];
      for (int k = 0; k < 3; ++k) {
        dg::SourceView view(shape_text("python", sizes[k]), std::string(language));
        view.set_search("line");
        t[k] = best_of(runs_for(sizes[k]),
                       [&] { return view.vorn_render(console, console.options()).size() + view.matches().size(); });
      }
      row(language.empty() ? "source view plain" : "source view python", t);
    }
  }
  return 0;
}
