/*
 * Times one renderable by rendering it repeatedly and reduces the times to summary statistics. A
 * `Bench` carries the limits: `from_seconds` converts and checks the times, and `samples` returns
 * a copy with other count limits. `bench_renderable_with` then runs two phases in a fixed order,
 * since the warm-up supplies the cost per render from which the batch size is derived. The
 * per-render averages of the batches go to `Measurement::from_samples`, which filters and sorts
 * them before it computes anything.
 */
#include "vorn_ext/qa/bench/measurement.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <vector>

#include "vorn/console.h"
#include "vorn/interrupt.h"
#include "vorn/json.h"
#include "vorn_ext/qa/common_text.h"
#include "vorn_ext/target.h"
#include "vorn_ext/theme.h"

namespace vorn_ext::qa::bench {
namespace {

using Clock = std::chrono::steady_clock;
using vorn::json::Node;

std::uint64_t elapsed_nanos(Clock::time_point start) {
  const auto d = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start);
  return d.count() < 0 ? 0 : static_cast<std::uint64_t>(d.count());
}

// Ascending, with -0.0 before +0.0 (the values are finite).
bool total_less(double a, double b) {
  // Plain `<` treats the two zeros as equal, so a sort could leave them in either order; the sign
  // bit settles it and keeps min and max independent of the input order.
  if (a < b) return true;
  if (a > b) return false;
  return std::signbit(a) && !std::signbit(b);
}

vorn::Result<std::uint64_t, std::string> seconds_to_nanos(std::string_view what, double seconds) {
  if (!std::isfinite(seconds)) {
    const char* shown = std::isnan(seconds) ? "nan" : seconds > 0 ? "inf" : "-inf";
    return vorn::err(std::string(what) + " must be a finite number of seconds, got " + shown);
  }
  if (!(seconds > 0)) return std::uint64_t{0};
  // As a double the int64 maximum rounds up to 2^63, so the test below must be `>=`: a value equal
  // to LIMIT would not fit the signed range. Below it the cast drops fractions, so 1.5e-9 seconds
  // becomes 1 ns.
  constexpr auto LIMIT = static_cast<double>(std::numeric_limits<std::int64_t>::max());
  const double nanos = seconds * 1e9;
  if (nanos >= LIMIT) return static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  return static_cast<std::uint64_t>(nanos);
}

}  // namespace

Measurement Measurement::from_samples(std::string name, std::span<const double> samples) {
  std::vector<double> values;
  values.reserve(samples.size());
  for (const double v : samples) {
    if (std::isfinite(v)) values.push_back(v);
  }
  // The median, p95, min and max below are read by position and rely on this order. Summing sorted
  // values also gives the same rounding for any input order.
  std::sort(values.begin(), values.end(), total_less);
  Measurement m;
  m.name = std::move(name);
  const std::size_t n = values.size();
  if (n == 0) return m;
  m.samples = n;
  double sum = 0;
  for (const double v : values) sum += v;
  m.mean = sum / static_cast<double>(n);
  // For 1, 2, 3, 10 the two middle values give (2 + 3) / 2 = 2.5.
  m.median = n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
  if (n > 1) {
    double squares = 0;
    for (const double v : values) squares += (v - m.mean) * (v - m.mean);
    m.stddev = std::sqrt(squares / static_cast<double>(n - 1));
  }
  // The rank counts from 1: 30 values give ceil(28.5) = 29, hence values[28], and 10 values give
  // rank 10, the largest.
  const double k = std::min(std::ceil(static_cast<double>(n) * 0.95), static_cast<double>(n));
  const auto rank = static_cast<std::size_t>(k);
  m.p95 = values[rank == 0 ? 0 : rank - 1];
  m.min = values.front();
  m.max = values.back();
  return m;
}

Node Measurement::to_json() const {
  Node::Object o;
  o.emplace_back("name", Node::string(name));
  o.emplace_back("samples", Node::number(std::to_string(samples)));
  o.emplace_back("mean", float_json(mean));
  o.emplace_back("median", float_json(median));
  o.emplace_back("stddev", float_json(stddev));
  o.emplace_back("p95", float_json(p95));
  o.emplace_back("min", float_json(min));
  o.emplace_back("max", float_json(max));
  o.emplace_back("unit", Node::string(unit));
  return Node::object(std::move(o));
}

std::string Measurement::summary() const {
  return fmt::format("{}: mean {:.0f} ns, median {:.0f} ns, p95 {:.0f} ns ({} samples)", name,
                     mean, median, p95, samples);
}

vorn::Result<Bench, std::string> Bench::from_seconds(std::string name, double warmup,
                                                     double target_time) {
  auto warm = seconds_to_nanos("warmup", warmup);
  if (!warm) return vorn::err(std::move(warm.error()));
  auto target = seconds_to_nanos("target_time", target_time);
  if (!target) return vorn::err(std::move(target.error()));
  Bench bench;
  bench.name = std::move(name);
  bench.warmup_nanos = *warm;
  bench.target_nanos = *target;
  return bench;
}

Bench Bench::samples(std::size_t min, std::size_t max) const {
  Bench out = *this;
  // The minimum is settled first because the maximum is raised to it: (0, 0) gives 1 and 1, (20,
  // 5) gives 20 and 20.
  out.min_samples = std::max<std::size_t>(min, 1);
  out.max_samples = std::max(max, out.min_samples);
  return out;
}

Measurement bench_renderable_with(const Bench& bench, const vorn::Renderable& renderable,
                                  std::size_t width) {
  target::RenderTarget t;
  t.kind = target::TargetKind::Capture;
  t.width = width;
  t.height = 10'000;
  t.color_system = vorn::ColorSystem::Truecolor;
  t.interactive = false;
  t.unicode = true;
  t.hyperlinks = true;
  t.code_highlighting = std::nullopt;
  t.theme = theme::extended_theme();
  const vorn::Console console = t.console();
  const vorn::ConsoleOptions options = console.options().update_width(width);
  const auto render_once = [&] {
    const std::vector<vorn::Segment> segments = renderable.vorn_render(console, options);
    const std::string text = console.segments_to_string(segments);
    (void)text;
  };

  const auto warm_start = Clock::now();
  std::uint64_t warm_renders = 0;
  std::uint64_t warm_elapsed = 0;
  // The body runs before the test, so even a warm-up of 0 leaves warm_renders at 1 or more for the
  // division below.
  do {
    vorn::interrupt::poll();
    render_once();
    ++warm_renders;
    warm_elapsed = elapsed_nanos(warm_start);
  } while (warm_elapsed < bench.warmup_nanos);

  const std::uint64_t per_render = warm_elapsed / warm_renders;
  std::uint32_t batch = 1000;
  // At 3000 ns per render a batch is 20000 / 3000 = 6 renders; at 50000 ns the quotient 0 is
  // raised to 1. An average that truncates to 0 ns keeps the 1000 set above, which also avoids
  // dividing by zero.
  if (per_render > 0) {
    batch = static_cast<std::uint32_t>(std::max<std::uint64_t>(20'000 / per_render, 1));
  }

  std::vector<double> samples;
  // The cap keeps a huge max_samples from reserving its full size up front; the vector still grows
  // past 65536 when needed.
  samples.reserve(std::min<std::size_t>(bench.max_samples, 1 << 16));
  const auto sample_start = Clock::now();
  while (samples.size() < bench.max_samples) {
    // The time limit counts only once min_samples are in, so slow renders can run well past
    // target_nanos.
    if (samples.size() >= bench.min_samples && elapsed_nanos(sample_start) >= bench.target_nanos) {
      break;
    }
    const auto start = Clock::now();
    for (std::uint32_t i = 0; i < batch; ++i) render_once();
    // Each sample is the mean of one batch, so p95, min and max describe batch averages, not
    // single renders.
    samples.push_back(static_cast<double>(elapsed_nanos(start)) / static_cast<double>(batch));
    // Polled after the elapsed time is taken, so its cost stays out of the sample.
    vorn::interrupt::poll();
  }
  return Measurement::from_samples(bench.name, samples);
}

}  // namespace vorn_ext::qa::bench
