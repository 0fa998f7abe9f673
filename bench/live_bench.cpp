// The live-region coordinator repainting a 50-line region in which one cell
// changes per frame: bytes written per frame by the cell-span patches, against
// a full redraw of the same frames (the counters full_redraw_bytes and ratio).

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "vorn/segment.h"
#include "vorn/style.h"
#include "vorn_ext/live.h"

namespace {

using vorn_ext::live::LiveCoordinator;

struct CountingWriter final : vorn_ext::live::Writer {
  std::size_t* bytes;
  explicit CountingWriter(std::size_t* b) : bytes(b) {}
  vorn::Result<vorn::Unit, std::string> write_all(std::string_view b) override {
    *bytes += b.size();
    return vorn::Unit{};
  }
  vorn::Result<vorn::Unit, std::string> flush() override { return vorn::Unit{}; }
};

vorn_ext::target::RenderTarget terminal() {
  vorn_ext::target::RenderTarget t;
  t.kind = vorn_ext::target::TargetKind::Terminal;
  t.width = 100;
  t.height = 60;
  t.interactive = true;
  return t;
}

// 50 styled lines; frame `n` changes one digit in the middle line.
std::vector<vorn::Segment> region(std::size_t n) {
  static const vorn::Style label = vorn::Style::parse("bold cyan").value();
  static const vorn::Style body = vorn::Style::parse("green on grey11").value();
  std::vector<vorn::Segment> out;
  for (int i = 0; i < 50; ++i) {
    std::string row = "task " + std::to_string(100 + i) + "  ";
    std::string status(60, '.');
    if (i == 25) status[30] = static_cast<char>('0' + n % 10);
    out.emplace_back(row, label);
    out.emplace_back(status + (i + 1 < 50 ? "\n" : ""), body);
  }
  return out;
}

struct Run {
  std::size_t bytes = 0;
  std::unique_ptr<LiveCoordinator> live;
  vorn_ext::live::RegionId id;

  Run() {
    live = std::make_unique<LiveCoordinator>(terminal(), std::make_unique<CountingWriter>(&bytes));
    id = *live->add(region(0));
    (void)live->refresh();
    bytes = 0;
  }
};

// What a full redraw writes per frame: the region wiped and painted again.
double full_redraw_bytes_per_frame(std::size_t frames) {
  Run run;
  for (std::size_t n = 1; n <= frames; ++n) {
    (void)run.live->update(run.id, region(n));
    (void)run.live->resize(100, 60);
  }
  return static_cast<double>(run.bytes) / static_cast<double>(frames);
}

void BM_LiveOneCellPerFrame(benchmark::State& state) {
  Run run;
  std::size_t n = 0;
  for (auto _ : state) {
    (void)run.live->update(run.id, region(++n));
    (void)run.live->refresh();
  }
  const double patched = static_cast<double>(run.bytes) / static_cast<double>(n);
  const double full = full_redraw_bytes_per_frame(100);
  state.counters["bytes_per_frame"] = patched;
  state.counters["full_redraw_bytes"] = full;
  state.counters["ratio"] = full / patched;
}
BENCHMARK(BM_LiveOneCellPerFrame);

void BM_LiveFullRedraw(benchmark::State& state) {
  Run run;
  std::size_t n = 0;
  for (auto _ : state) {
    (void)run.live->update(run.id, region(++n));
    (void)run.live->resize(100, 60);
  }
  state.counters["bytes_per_frame"] = static_cast<double>(run.bytes) / static_cast<double>(n);
}
BENCHMARK(BM_LiveFullRedraw);

}  // namespace
