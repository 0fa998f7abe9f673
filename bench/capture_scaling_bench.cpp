// Scaling of the capture record over hostile command output: each shape is
// 10 KB, 100 KB and 1 MB of output in 8192-byte pieces (as the reader thread
// delivers it; cut at 20000 lines as the capture keeps it), sanitised, written as an asciicast recording and drawn as the
// capture panel at 80 columns, and the growth per 10x is printed (near 10x is
// linear; near 100x would be quadratic). Also the numeric option grammar at
// 1x, 10x and 100x word lengths.
//
//   cmake -B build -G Ninja -DVORN_BUILD_BENCH=ON && ninja -C build capture_scaling_bench
//   build/capture_scaling_bench [shape...]
//
// Own main, no Google Benchmark loop: the best of three runs per size, in
// process CPU time so a busy machine does not bend the figures; wall time of
// the best run beside it.
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "bench_timing.h"
#include "test_support.h"
#include "vorn/console.h"
#include "vorn_cli/capture.h"
#include "vorn_cli/viewers.h"

namespace {

std::string repeat(std::string_view unit, std::size_t bytes) {
  std::string out;
  out.reserve(bytes + unit.size());
  while (out.size() < bytes) out += unit;
  out.resize(bytes);
  return out;
}

// Lines of coloured log output; one line without any line feed; escape
// strings closed and never closed; multi-byte characters cut by every piece; lone ESC
// and C1 bytes; carriage returns before every line feed.
std::string shape_text(std::string_view name, std::size_t bytes) {
  if (name == "one-line") return repeat("no line end here ", bytes);
  if (name == "osc") return repeat("\x1b]8;;http://x\x07" "a\x1b]0;", bytes);
  if (name == "open-osc") return repeat("\x1b]0;x", bytes);
  if (name == "cut-utf8") return repeat("\xe2\x82\xac\xf0\x9f\x98\x80", bytes);
  if (name == "lone-escapes") return repeat("\x1b\x9b\x1b[\x1b[1;", bytes);
  if (name == "crlf") return repeat("a\r\n\r\n", bytes);
  return repeat("\x1b[32mINFO\x1b[0m request served in 12ms\n", bytes);
}

const std::vector<std::string_view> SHAPES = {"log", "one-line", "osc", "open-osc", "cut-utf8", "lone-escapes", "crlf"};

using vorn_bench::best_of;
using vorn_bench::clock_of;
using vorn_bench::Timing;

// The record of the output as the capture keeps it: at most 20000 lines.
vorn_cli::viewers::Captured record_of(std::string output) {
  const vorn_cli::viewers::LineEnd end = vorn_cli::viewers::line_end(output, 20000);
  output.resize(end.end);
  vorn_cli::viewers::Captured r;
  r.command = {"sh", "-c", "make"};
  r.code = 0;
  for (std::size_t at = 0; at < output.size(); at += 8192)
    r.chunks.emplace_back(std::chrono::milliseconds(at / 8192), output.substr(at, 8192));
  return r;
}

void row(std::string_view name, const std::function<std::size_t(std::size_t)>& run) {
  std::printf("%-16s", std::string(name).c_str());
  double previous = 0;
  for (std::size_t bytes : {10'000u, 100'000u, 1'000'000u}) {
    const Timing t = best_of(3, [&] { return run(bytes); });
    std::printf("  %8.2f ms cpu %8.2f ms wall", t.cpu * 1e3, t.wall * 1e3);
    if (previous > 0) std::printf(" (x%.1f)", t.cpu / previous);
    previous = t.cpu;
  }
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> shapes(argv + 1, argv + argc);
  if (shapes.empty()) shapes = SHAPES;
  const vorn::Console console = vorn::testing::detached_console(80);
  std::printf("capture record: sanitise, asciicast and panel at 10 KB, 100 KB, 1 MB\n");
  for (std::string_view shape : shapes) {
    row(shape, [&](std::size_t bytes) {
      vorn_cli::viewers::Captured r = record_of(shape_text(shape, bytes));
      const std::string raw = vorn_cli::viewers::asciicast(r, 76, 24);
      r.sanitize();
      const std::string cast = vorn_cli::viewers::asciicast(r, 76, 24);
      const auto panel = vorn_cli::viewers::capture_view(r);
      return raw.size() + cast.size() + panel->vorn_render(console, console.options()).size();
    });
  }
  std::printf("steps at 1 MB: sanitise, asciicast, panel (cpu ms)\n");
  for (std::string_view shape : shapes) {
    vorn_cli::viewers::Captured r = record_of(shape_text(shape, 1'000'000));
    double c = clock_of(CLOCK_PROCESS_CPUTIME_ID);
    r.sanitize();
    const double sanitise = clock_of(CLOCK_PROCESS_CPUTIME_ID) - c;
    c = clock_of(CLOCK_PROCESS_CPUTIME_ID);
    const std::size_t cast = vorn_cli::viewers::asciicast(r, 76, 24).size();
    const double recording = clock_of(CLOCK_PROCESS_CPUTIME_ID) - c;
    c = clock_of(CLOCK_PROCESS_CPUTIME_ID);
    const std::size_t panel = vorn_cli::viewers::capture_view(r)->vorn_render(console, console.options()).size();
    const double drawing = clock_of(CLOCK_PROCESS_CPUTIME_ID) - c;
    std::printf("%-16s %10.2f %10.2f %10.2f  (%zu %zu)\n", std::string(shape).c_str(), sanitise * 1e3, recording * 1e3,
                drawing * 1e3, cast, panel);
  }
  std::printf("number: words of 10, 100 and 1000 times 1000 underscores and digits\n");
  row("underscores", [](std::size_t bytes) {
    const std::string word = "0x" + repeat("_", bytes / 10) + "ff";
    return static_cast<std::size_t>(vorn_cli::viewers::number("--offset", &word).value_or(0));
  });
  return 0;
}
