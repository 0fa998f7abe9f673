// Scaling of the patch view: a git patch of 100, 1,000 and 10,000 Python
// files (two hunks each, with renames, mode changes and binary files mixed
// in) read with parse_unified and drawn by PatchView at width 100 with the
// tree, highlighting and word emphasis on; and the same patch with escape
// sequences and other controls in every path, hunk header and line, which the
// view draws inert, and the ordinary patch with one file of a very long name
// (rows are padded to the widest name only as far as the width shows). The
// growth per 10x is printed (near 10x is linear).
//
//   cmake -B build -G Ninja -DVORN_BUILD_BENCH=ON && ninja -C build patch_view_bench
//   build/patch_view_bench
//
// Own main: the best of three runs in process CPU time beside wall time.
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "bench_timing.h"
#include "vorn/console.h"
#include "vorn_ext/diff/git.h"
#include "vorn_ext/diff/patch_view.h"

namespace {

namespace df = vorn_ext::diff;

using vorn_bench::best_of;
using vorn_bench::clock_of;
using vorn_bench::Timing;

std::string make_patch(std::size_t files, bool hostile) {
  const std::string c = hostile ? "\x1b]8;;x\x07\x1b[2J\x9b" : "";
  std::string out;
  for (std::size_t i = 0; i < files; ++i) {
    const std::string dir = "pkg" + std::to_string(i % 37) + "/sub" + std::to_string(i % 5) + c;
    const std::string path = dir + "/mod" + std::to_string(i) + ".py";
    if (i % 50 == 7) {
      out += "diff --git a/" + path + " b/" + path + "\nindex 1..2 100644\nBinary files a/" + path + " and b/" + path +
             " differ\n";
      continue;
    }
    const std::string old_path = i % 20 == 3 ? dir + "/old" + std::to_string(i) + ".py" : path;
    out += "diff --git a/" + old_path + " b/" + path + "\n";
    if (old_path != path) out += "similarity index 88%\nrename from " + old_path + "\nrename to " + path + "\n";
    if (i % 30 == 11) out += "old mode 100644\nnew mode 100755\n";
    out += "--- a/" + old_path + "\n+++ b/" + path + "\n";
    for (int h = 0; h < 2; ++h) {
      const int start = 10 + h * 40;
      out += "@@ -" + std::to_string(start) + ",6 +" + std::to_string(start) + ",7 @@ def f" + std::to_string(h) +
             "():" + c + "\n";
      out += " def helper(value):\n     total = value * 2\n";
      out += "-    return total + " + std::to_string(i) + c + "\n";
      out += "+    result = total + " + std::to_string(i + 1) + c + "\n+    return result\n";
      out += "     # end of helper\n \n     pass\n";
    }
  }
  return out;
}

}  // namespace

int main() {
  vorn::ConsoleBuilder b;
  b.width = 100;
  b.color_system = std::optional<vorn::ColorSystem>(vorn::ColorSystem::Truecolor);
  b.is_terminal = false;
  const vorn::Console console = b.build();
  const vorn::ConsoleOptions options = console.options();
  for (int shape : {0, 1, 2}) {
    const bool hostile = shape == 1;
    std::printf("%s\n", shape == 1   ? "controls in every path, header and line:"
                        : shape == 2 ? "ordinary patch and one file of a 100 KB name:"
                                     : "ordinary patch:");
    double last_cpu = 0;
    for (std::size_t files : {100, 1000, 10000}) {
      std::string text = make_patch(files, hostile);
      if (shape == 2) {
        const std::string name(100000, 'n');
        text += "diff --git a/" + name + " b/" + name + "\n--- a/" + name + "\n+++ b/" + name + "\n@@ -1 +1 @@\n-a\n+b\n";
      }
      auto parsed = df::parse_unified(text);
      if (!parsed) {
        std::printf("parse failed at line %zu: %s\n", parsed.error().line, parsed.error().message.c_str());
        return 1;
      }
      const df::PatchView view(std::move(*parsed));
      std::size_t bytes = 0;
      const Timing t = best_of(3, [&] {
        const std::string out = console.segments_to_string(view.vorn_render(console, options));
        bytes = out.size();
      });
      std::printf("  %6zu files %9zu B in %10zu B out  cpu %9.2f ms  wall %9.2f ms", files, text.size(), bytes,
                  t.cpu * 1e3, t.wall * 1e3);
      if (last_cpu > 0) std::printf("  growth x%.2f", t.cpu / last_cpu);
      std::printf("\n");
      last_cpu = t.cpu;
    }
  }
  return 0;
}
