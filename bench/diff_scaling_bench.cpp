// Scaling of the diff engine and the patch reader: a source file of 10,000,
// 100,000 and 1,000,000 lines with the same 40 scattered edits, diffed with
// TextDiff::unified beside GNU `diff -u` on the same pair of files, and the
// unified text read back with parse_unified; the growth per 10x is printed
// (near 10x is linear at a fixed number of edits). Also the 40 edits in the
// middle hundred lines (ends alike over nearly all the file, as two
// versions of a file with one change are), and two hostile shapes (many
// small changes, a reversed file) at 1x and 10x.
//
//   cmake -B build -G Ninja -DVORN_BUILD_BENCH=ON && ninja -C build diff_scaling_bench
//   build/diff_scaling_bench
//
// Own main, no Google Benchmark loop: the best of three runs in process CPU
// time beside wall time; diff -u is timed by its child CPU time.
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bench_timing.h"
#include "vorn_ext/diff/engine.h"
#include "vorn_ext/diff/git.h"

namespace {

namespace df = vorn_ext::diff;

using vorn_bench::best_of;
using vorn_bench::clock_of;
using vorn_bench::Timing;

double child_cpu() {
  rusage u{};
  getrusage(RUSAGE_CHILDREN, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

std::vector<std::string> source(std::size_t lines) {
  std::mt19937 rng(1);
  const char* words[] = {"value", "count", "index", "name", "items", "result", "total", "self", "data", "key"};
  std::vector<std::string> out;
  out.reserve(lines);
  for (std::size_t i = 0; i < lines; ++i) {
    out.push_back(std::string(4 * (i % 4), ' ') + words[rng() % 10] + "_" + std::to_string(i) + " = " +
                  words[rng() % 10] + "(" + std::to_string(rng() % 1000) + ")\n");
  }
  return out;
}

std::vector<std::string> edited(std::vector<std::string> lines, std::size_t edits) {
  std::mt19937 rng(2);
  for (std::size_t k = 0; k < edits; ++k) {
    const std::size_t at = rng() % lines.size();
    if (k % 3 == 0) lines[at].insert(0, "# ");
    else if (k % 3 == 1) lines.insert(lines.begin() + long(at), "// inserted " + std::to_string(k) + "\n");
    else lines.erase(lines.begin() + long(at));
  }
  return lines;
}

// `lines` with `edits` edits among the hundred lines in their middle.
std::vector<std::string> edited_middle(const std::vector<std::string>& lines, std::size_t edits) {
  const std::size_t from = lines.size() / 2 - 50;
  std::vector<std::string> middle(lines.begin() + long(from), lines.begin() + long(from + 100));
  middle = edited(std::move(middle), edits);
  std::vector<std::string> out(lines.begin(), lines.begin() + long(from));
  out.insert(out.end(), middle.begin(), middle.end());
  out.insert(out.end(), lines.begin() + long(from + 100), lines.end());
  return out;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l;
  return s;
}

void write(const std::string& path, const std::string& data) { std::ofstream(path, std::ios::binary) << data; }

struct Row {
  Timing ours, parse;
  double gnu_cpu = 0, gnu_wall = 0;
};

Row measure(const std::string& label, const std::string& a, const std::string& b, int runs) {
  Row r;
  std::string unified;
  r.ours = best_of(runs, [&] { unified = df::TextDiff::make(a, b).unified("a", "b"); });
  r.parse = best_of(runs, [&] {
    auto p = df::parse_unified(unified);
    if (!p.ok()) std::fprintf(stderr, "reading back failed: %s\n", p.error().message.c_str());
  });
  write("/tmp/vorn_diff_bench_old", a);
  write("/tmp/vorn_diff_bench_new", b);
  r.gnu_cpu = r.gnu_wall = 1e30;
  std::string gnu;
  for (int i = 0; i < runs; ++i) {
    const double c = child_cpu(), w = clock_of(CLOCK_MONOTONIC);
    const int rc = std::system(
        "diff -u --label a --label b /tmp/vorn_diff_bench_old /tmp/vorn_diff_bench_new > /tmp/vorn_diff_bench_out");
    (void)rc;
    r.gnu_cpu = std::min(r.gnu_cpu, child_cpu() - c);
    r.gnu_wall = std::min(r.gnu_wall, clock_of(CLOCK_MONOTONIC) - w);
  }
  std::ifstream in("/tmp/vorn_diff_bench_out", std::ios::binary);
  gnu.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  std::printf("%-26s %9zu B  unified cpu %8.2f ms wall %8.2f ms | diff -u cpu %8.2f ms wall %8.2f ms | ratio %5.2f | "
              "read back cpu %7.2f ms | %s\n",
              label.c_str(), a.size(), r.ours.cpu * 1e3, r.ours.wall * 1e3, r.gnu_cpu * 1e3, r.gnu_wall * 1e3,
              r.ours.cpu / std::max(r.gnu_cpu, 1e-9), r.parse.cpu * 1e3,
              gnu == unified ? "same text" : "other script");
  return r;
}

void growth(const std::vector<Row>& rows) {
  for (std::size_t i = 1; i < rows.size(); ++i) {
    std::printf("  growth x10: unified %.1fx, diff -u %.1fx, read back %.1fx\n",
                rows[i].ours.cpu / std::max(rows[i - 1].ours.cpu, 1e-9),
                rows[i].gnu_cpu / std::max(rows[i - 1].gnu_cpu, 1e-9),
                rows[i].parse.cpu / std::max(rows[i - 1].parse.cpu, 1e-9));
  }
}

}  // namespace

int main() {
  std::vector<Row> rows;
  for (std::size_t lines : {10'000u, 100'000u, 1'000'000u}) {
    const std::vector<std::string> a = source(lines);
    rows.push_back(measure(std::to_string(lines) + " lines, 40 edits", joined(a), joined(edited(a, 40)),
                           lines >= 1'000'000 ? 2 : 3));
  }
  growth(rows);
  // The same edits in the middle: ends alike over all the rest.
  rows.clear();
  for (std::size_t lines : {10'000u, 100'000u, 1'000'000u}) {
    const std::vector<std::string> a = source(lines);
    rows.push_back(measure(std::to_string(lines) + " lines, 40 in middle", joined(a), joined(edited_middle(a, 40)),
                           lines >= 1'000'000 ? 2 : 3));
  }
  growth(rows);
  // Many small changes: one edit every 10 lines.
  rows.clear();
  for (std::size_t lines : {10'000u, 100'000u}) {
    const std::vector<std::string> a = source(lines);
    rows.push_back(measure(std::to_string(lines) + " lines, edit per 10", joined(a), joined(edited(a, lines / 10)), 2));
  }
  growth(rows);
  // A file against its reverse: every search reaches the cost limit.
  rows.clear();
  for (std::size_t lines : {5'000u, 50'000u}) {
    std::vector<std::string> a = source(lines), b(a.rbegin(), a.rend());
    rows.push_back(measure(std::to_string(lines) + " lines reversed", joined(a), joined(b), 1));
  }
  growth(rows);
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  std::printf("peak RSS of this process: %.0f MiB\n", double(u.ru_maxrss) / 1024.0);
  return 0;
}
