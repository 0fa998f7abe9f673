// Scaling of the command line's text diff (vorn diff) over 1x, 10x and 100x
// inputs: two plain texts (the source diff with its summary), two coloured
// texts (the ANSI line diff), two texts with nothing in common, and one patch,
// each built and drawn at 100 columns with sanitising on, as the driver does.
// The growth per 10x is printed (near 10x is linear).
//
//   cmake -B build -G Ninja -DVORN_BUILD_BENCH=ON && ninja -C build text_diff_scaling_bench
//   build/text_diff_scaling_bench [shape...]
//
// Own main: the best of three runs per size in process CPU time, the wall
// time of that run beside it.
#include <time.h>

#include <cstdio>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "test_support.h"
#include "vorn/console.h"
#include "vorn_cli/text_diff.h"
#include "vorn_cli/tools.h"

namespace {

double cpu_seconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double wall_seconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

struct Timing {
  double cpu = 1e30, wall = 0;
};

Timing timed(const std::function<std::size_t()>& run) {
  Timing best;
  for (int i = 0; i < 3; ++i) {
    const double w = wall_seconds(), c = cpu_seconds();
    volatile std::size_t sink = run();
    (void)sink;
    const double cpu = cpu_seconds() - c;
    if (cpu < best.cpu) best = {cpu, wall_seconds() - w};
  }
  return best;
}

// `lines` lines of code-like text; every `every`th one differs on the new
// side (every line when `every` is 1, with another stem).
std::string text(std::size_t lines, std::size_t every, bool changed, bool colour) {
  std::string out;
  for (std::size_t i = 0; i < lines; ++i) {
    const bool differs = changed && every && i % every == 0;
    if (colour) out += differs ? "\x1b[32m" : "\x1b[31m";
    out += differs ? "value_" : "entry_";
    out += std::to_string(i);
    out += " = compute(" + std::to_string(i * 7) + ")";
    if (colour) out += "\x1b[0m";
    out += '\n';
  }
  return out;
}

std::string patch(std::size_t files) {
  std::string out;
  for (std::size_t i = 0; i < files; ++i) {
    const std::string name = "src/file" + std::to_string(i) + ".py";
    out += "diff --git a/" + name + " b/" + name + "\n--- a/" + name + "\n+++ b/" + name + "\n";
    out += "@@ -1,3 +1,3 @@\n a = 1\n-b = 2\n+b = 3\n c = 4\n";
  }
  return out;
}

// Counts what a streamed render hands over, as the console's printing takes it.
class Counter final : public vorn::SegmentSink {
 public:
  void write(std::span<vorn::Segment> segments) override { count += segments.size(); }
  std::size_t count = 0;
};

std::size_t drawn(const vorn::Console& console, const std::vector<std::string>& names,
                  const std::vector<std::string>& texts) {
  auto diff = vorn_cli::tools::text_diff(vorn_cli::tools::ToolOptions(), names, texts, 5.0f, true);
  if (!diff) return 0;
  Counter counter;
  diff->renderable->vorn_render_stream(console, console.options(), counter);
  return counter.count;
}

const std::vector<std::string_view> SHAPES = {"source", "ansi", "disjoint", "patch"};

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> shapes(argv + 1, argv + argc);
  if (shapes.empty()) shapes = SHAPES;
  const vorn::Console console = vorn::testing::detached_console(100);
  std::printf("text diff: build and draw at 1x, 10x, 100x (2k, 20k, 200k lines; 200, 2k, 20k patch files)\n");
  for (std::string_view shape : shapes) {
    std::printf("%-10s", std::string(shape).c_str());
    double previous = 0;
    for (std::size_t scale : {1u, 10u, 100u}) {
      const std::size_t lines = 2000 * scale;
      std::vector<std::string> names = {"old.py", "new.py"}, texts;
      if (shape == "patch") {
        names = {"x.patch"};
        texts = {patch(200 * scale)};
      } else if (shape == "disjoint") {
        texts = {text(lines, 1, false, false), text(lines, 1, true, false)};
      } else {
        const bool colour = shape == "ansi";
        texts = {text(lines, 50, false, colour), text(lines, 50, true, colour)};
      }
      const Timing t = timed([&] { return drawn(console, names, texts); });
      std::printf("  %9.1f ms cpu %9.1f ms wall", t.cpu * 1e3, t.wall * 1e3);
      if (previous > 0) std::printf(" (x%.1f)", t.cpu / previous);
      previous = t.cpu;
    }
    std::printf("\n");
  }
  return 0;
}
