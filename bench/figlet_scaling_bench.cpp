// Scaling of the FIGlet paths that take untrusted input: laying out texts of
// 1x, 10x and 100x characters in the standard font (prose, one long word,
// runs of spaces, line feeds), and reading fonts of 1x, 10x and 100x bytes
// (the standard font with more code-tagged glyphs, and hostile headers and
// bodies). The growth per 10x is printed (near 10x is linear). Then the
// prose is laid out here and by Debian's `figlet` side by side, CPU time
// beside wall time for both.
//
//   cmake -B build -G Ninja -DVORN_BUILD_BENCH=ON && ninja -C build figlet_scaling_bench
//   build/figlet_scaling_bench
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "bench_timing.h"
#include "vorn_art/figlet/font.h"
#include "vorn_art/figlet/layout.h"

extern char** environ;

namespace {

namespace fg = vorn_art::figlet;

using vorn_bench::best_of;
using vorn_bench::clock_of;
using vorn_bench::Timing;

std::string repeat(const std::string& unit, std::size_t bytes) {
  std::string out;
  while (out.size() < bytes) out += unit;
  out.resize(bytes);
  return out;
}

// One row of the series: the times at 1x, 10x and 100x and the growth.
void series(const char* name, std::size_t base, const std::function<std::string(std::size_t)>& make,
            const std::function<void(const std::string&)>& work) {
  std::printf("%-34s", name);
  double previous = 0;
  for (std::size_t scale : {1, 10, 100}) {
    const std::string input = make(base * scale);
    const Timing t = best_of(scale == 100 ? 2 : 4, [&] { work(input); });
    std::printf("  %7zu B %8.2f ms cpu %8.2f ms wall", input.size(), t.cpu * 1e3, t.wall * 1e3);
    if (previous > 0) std::printf(" (x%.1f)", t.cpu / previous);
    previous = t.cpu;
  }
  std::printf("\n");
}

// A font: the standard font followed by code-tagged copies of its "W".
std::string bigger_font(std::size_t bytes) {
  std::string font(fg::standard_font_text());
  const fg::FigletFont standard = fg::FigletFont::standard();
  const fg::Glyph* w = standard.glyph('W');
  std::string glyph;
  for (std::size_t r = 0; r < w->rows.size(); ++r) glyph += w->row_text(r) + (r + 1 == w->rows.size() ? "@@\n" : "@\n");
  for (std::uint32_t code = 0x10000; font.size() < bytes; ++code) font += std::to_string(code) + "\n" + glyph;
  return font;
}

// Runs `figlet -f standard -w 80` on `path`; the child's CPU and wall time.
Timing figlet_peer(const std::string& path) {
  Timing t;
  for (int run = 0; run < 2; ++run) {
    rusage before{}, after{};
    getrusage(RUSAGE_CHILDREN, &before);
    const double w = clock_of(CLOCK_MONOTONIC);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, path.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const char* argv[] = {"figlet", "-f", "standard", "-w", "80", nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "figlet", &actions, nullptr, const_cast<char**>(argv), environ) != 0) {
      posix_spawn_file_actions_destroy(&actions);
      return Timing{-1, -1};
    }
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    waitpid(pid, &status, 0);
    const double wall = clock_of(CLOCK_MONOTONIC) - w;
    getrusage(RUSAGE_CHILDREN, &after);
    auto secs = [](const timeval& tv) { return double(tv.tv_sec) + double(tv.tv_usec) / 1e6; };
    const double cpu = secs(after.ru_utime) + secs(after.ru_stime) - secs(before.ru_utime) - secs(before.ru_stime);
    t.cpu = std::min(t.cpu, cpu);
    t.wall = std::min(t.wall, wall);
  }
  return t;
}

}  // namespace

int main() {
  const fg::FigletFont standard = fg::FigletFont::standard();
  std::size_t sink = 0;
  auto lay_out = [&](const std::string& text) { sink += fg::render(text, standard, 80, fg::Justification::Left).size(); };
  const std::string prose = "The quick brown fox jumps over the lazy dog. ";

  std::printf("layout at width 80, standard font\n");
  series("prose", 1000, [&](std::size_t n) { return repeat(prose, n); }, lay_out);
  series("one long word", 1000, [&](std::size_t n) { return repeat("Wx", n); }, lay_out);
  series("spaces only", 1000, [&](std::size_t n) { return repeat(" ", n); }, lay_out);
  series("line feeds only", 1000, [&](std::size_t n) { return repeat("\n", n); }, lay_out);
  series("centred prose", 1000, [&](std::size_t n) { return repeat(prose, n); },
         [&](const std::string& text) { sink += fg::render(text, standard, 80, fg::Justification::Center).size(); });
  {
    // A font whose space glyph is empty: spaces never move the line on.
    auto font = fg::FigletFont::parse("flf2a$ 6 5 1 -1 0\n@\n@\n@\n@\n@\n@@\n");
    series("spaces of an empty glyph", 1000, [&](std::size_t n) { return repeat(" ", n); },
           [&](const std::string& text) { sink += fg::render(text, *font, 80, fg::Justification::Left).size(); });
  }

  std::printf("reading fonts\n");
  auto parse = [&](const std::string& text) {
    auto font = fg::FigletFont::parse(text);
    sink += font ? font->glyph_count() : 1;
  };
  series("standard font + tagged glyphs", 28335, bigger_font, parse);
  series("tall glyph, one long row", 10000, [](std::size_t n) {
    std::string f = "flf2a$ " + std::to_string(n / 2) + " 1 1 1 0\n" + std::string(n / 2, 'x') + "@\n";
    return f + repeat("@\n", n);
  }, parse);
  series("huge height, short body", 10000, [](std::size_t n) {
    return "flf2a$ 9000000000000000000 1 1 1 0\n" + repeat("x@\n", n);
  }, parse);
  series("code tags only", 10000, [](std::size_t n) {
    return "flf2a$ 1 1 1 1 0\n" + repeat(" @\n", 102 * 3) + repeat("0x41\nA@\n", n);
  }, parse);

  std::printf("beside figlet (prose at width 80; figlet: child CPU and wall)\n");
  for (std::size_t bytes : {10000, 100000, 1000000}) {
    const std::string text = repeat(prose, bytes);
    char path[] = "/tmp/figlet_benchXXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return 1;
    if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return 1;
    close(fd);
    const Timing ours = best_of(2, [&] { lay_out(text); });
    const Timing peer = figlet_peer(path);
    unlink(path);
    if (peer.cpu < 0) {
      std::printf("  %8zu B  vorn %8.2f ms cpu %8.2f ms wall   figlet not found\n", bytes, ours.cpu * 1e3, ours.wall * 1e3);
      continue;
    }
    std::printf("  %8zu B  vorn %8.2f ms cpu %8.2f ms wall   figlet %8.2f ms cpu %8.2f ms wall   ratio %.2f (cpu)\n",
                bytes, ours.cpu * 1e3, ours.wall * 1e3, peer.cpu * 1e3, peer.wall * 1e3, ours.cpu / peer.cpu);
  }
  return sink == 42 ? 1 : 0;
}
