#pragma once
// vorn_ext::qa::bench: timing a renderable.
//
// `bench_renderable_with` renders a renderable over and over on a capture
// console (each render turned into terminal text as well) and summarises the
// time per render as a `Measurement` in nanoseconds. Renders are timed in
// batches of about 20 microseconds, the batch size fixed once from the
// warm-up, so that the clock's resolution does not dominate quick renders.
// A failure of the renderable passes through untouched.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "vorn/result.h"

namespace vorn {
class Renderable;
}  // namespace vorn

namespace vorn::json {
class Node;
}  // namespace vorn::json

namespace vorn_ext::qa::bench {

// The summary of one benchmark (not the engine's cell-width Measurement).
// Every statistic is in nanoseconds per render.
struct Measurement {
  std::string name;
  std::uint64_t samples = 0;
  double mean = 0;
  double median = 0;
  double stddev = 0;  // divisor n - 1; 0 for one sample
  double p95 = 0;     // nearest rank
  double min = 0;
  double max = 0;
  std::string unit = "ns";

  // Statistics of the finite samples (NaN and the infinities are dropped);
  // no sample left gives 0 samples and every statistic 0.
  static Measurement from_samples(std::string name, std::span<const double> samples);

  // {"name", "samples", "mean", "median", "stddev", "p95", "min", "max",
  // "unit"}; a statistic that is not finite is written as null.
  vorn::json::Node to_json() const;
  // "{name}: mean {} ns, median {} ns, p95 {} ns ({samples} samples)", the
  // statistics without decimals.
  std::string summary() const;

  bool operator==(const Measurement&) const = default;
};

// The settings of one benchmark. Times are whole nanoseconds.
struct Bench {
  std::string name;
  std::uint64_t warmup_nanos = 0;
  std::uint64_t target_nanos = 0;
  std::size_t min_samples = 10;
  std::size_t max_samples = 10000;

  // A bench from times in seconds: a time that is not above 0 counts as 0, one
  // too large for the clock is capped (at about 292 years); a time that is
  // not finite is refused with "{what} must be a finite number of seconds,
  // got {inf|-inf|nan}", `what` being "warmup" or "target_time".
  static vorn::Result<Bench, std::string> from_seconds(std::string name, double warmup,
                                                       double target_time);

  // min_samples becomes max(min, 1), max_samples max(max, that minimum).
  Bench samples(std::size_t min, std::size_t max) const;
};

// Times `renderable` at `width` on a capture console (10000 rows, truecolor,
// not interactive, Unicode and hyperlinks on, the extended theme). One timed
// render is vorn_render and the ANSI encoding of its segments. At least one
// warm-up render and min_samples samples are taken, at most max_samples.
Measurement bench_renderable_with(const Bench& bench, const vorn::Renderable& renderable,
                                  std::size_t width);

}  // namespace vorn_ext::qa::bench
