/*
 * Measures what a renderable costs by clocking repeated measure, vorn_render and optional
 * full-frame calls one at a time and reducing each list of samples to a Timing. profile runs these
 * phases in that order and takes its output counts from the last render of the second phase.
 * Profile::to_json and ProfileReport only read the finished result. The allocation counters are
 * shared by the whole process and read around the render loop, so they are not tied to one
 * renderable or thread.
 */
#include "vorn_ext/qa/profile.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "vorn/cells.h"
#include "vorn/console.h"
#include "vorn/interrupt.h"
#include "vorn/json.h"
#include "vorn/segment.h"
#include "vorn/table.h"
#include "vorn/text.h"
#include "vorn_ext/qa/common_text.h"
#include "vorn_ext/qa/probe.h"

namespace vorn_ext::qa::profile {

// Gates the other counters: while this is false, profile does not read them and leaves its
// allocations empty.
std::atomic<bool> INSTALLED{false};
std::atomic<std::uint64_t> ALLOCATIONS{0};
std::atomic<std::uint64_t> DEALLOCATIONS{0};
std::atomic<std::uint64_t> BYTES{0};
// Signed, because the difference across a loop is negative when more is freed than allocated.
std::atomic<std::int64_t> LIVE{0};

namespace {

using Clock = std::chrono::steady_clock;
using vorn::json::Node;

std::uint64_t elapsed_nanos(Clock::time_point start) {
  const auto d = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start);
  // A negative count cast to unsigned would become an enormous duration, so it is clamped to 0.
  return d.count() < 0 ? 0 : static_cast<std::uint64_t>(d.count());
}

Node count_json(std::uint64_t n) { return Node::number(std::to_string(n)); }

// Splits into whole seconds and the remainder: 1'500'000'000 gives secs 1 and nanos 500'000'000.
Node duration_json(std::uint64_t nanos) {
  Node::Object m;
  m.emplace_back("secs", count_json(nanos / 1'000'000'000));
  m.emplace_back("nanos", count_json(nanos % 1'000'000'000));
  return Node::object(std::move(m));
}

struct Counters {
  std::uint64_t allocations;
  std::uint64_t deallocations;
  std::uint64_t bytes;
  std::int64_t live;
};

// Four separate loads, not one snapshot; another thread may change a counter between them.
Counters read_counters() {
  return {ALLOCATIONS.load(), DEALLOCATIONS.load(), BYTES.load(), LIVE.load()};
}

// Average growth per iteration, truncated: 100 to 170 over 20 iterations gives 3. A counter that
// did not rise gives 0 instead of wrapping below zero. n must not be 0, which profile ensures.
std::uint64_t growth(std::uint64_t before, std::uint64_t after, std::uint64_t n) {
  return after > before ? (after - before) / n : 0;
}

}  // namespace

Timing Timing::from_samples(std::span<const std::uint64_t> nanos) {
  Timing t;
  if (nanos.empty()) return t;
  // Sorts a copy, since the median, p95, min and max are all read by position and the caller's
  // samples are const.
  std::vector<std::uint64_t> sorted(nanos.begin(), nanos.end());
  std::sort(sorted.begin(), sorted.end());
  const std::size_t n = sorted.size();
  // The sum as a 128-bit value: durations near the 64-bit limit cannot wrap.
  unsigned __int128 sum = 0;
  for (const std::uint64_t v : sorted) sum += v;
  t.samples = n;
  // The mean cannot exceed the largest sample, so narrowing it back to 64 bits loses nothing but
  // the fraction.
  t.mean = static_cast<std::uint64_t>(sum / n);
  if (n % 2 == 1) {
    t.median = sorted[n / 2];
  } else {
    // Adds in 128 bits as well; 10 and 13 give 23, halved to 11.
    const unsigned __int128 pair =
        static_cast<unsigned __int128>(sorted[n / 2 - 1]) + sorted[n / 2];
    t.median = static_cast<std::uint64_t>(pair / 2);
  }
  // Ranks count from 1, hence the step down when indexing. Ten samples give 9.5, rounded up to
  // rank 10, the largest; thirty give 28.5, so rank 29 at index 28.
  const auto rank = static_cast<std::size_t>(
      std::min(std::ceil(0.95 * static_cast<double>(n)), static_cast<double>(n)));
  t.p95 = sorted[rank == 0 ? 0 : rank - 1];
  t.min = sorted.front();
  t.max = sorted.back();
  return t;
}

Node Timing::to_json() const {
  Node::Object m;
  m.emplace_back("samples", count_json(samples));
  m.emplace_back("mean", duration_json(mean));
  m.emplace_back("median", duration_json(median));
  m.emplace_back("p95", duration_json(p95));
  m.emplace_back("min", duration_json(min));
  m.emplace_back("max", duration_json(max));
  return Node::object(std::move(m));
}

Node Profile::to_json() const {
  Node::Object m;
  m.emplace_back("width", count_json(width));
  m.emplace_back("iterations", count_json(iterations));
  m.emplace_back("measure_time", measure_time.to_json());
  m.emplace_back("render_time", render_time.to_json());
  m.emplace_back("segments", count_json(segments));
  m.emplace_back("lines", count_json(lines));
  m.emplace_back("cells", count_json(cells));
  m.emplace_back("bytes", count_json(bytes));
  if (frame) {
    Node::Object f;
    f.emplace_back("width", count_json(frame->width));
    f.emplace_back("height", count_json(frame->height));
    f.emplace_back("time", frame->time.to_json());
    f.emplace_back("bytes", count_json(frame->bytes));
    m.emplace_back("frame", Node::object(std::move(f)));
  } else {
    // Writes null instead of leaving the key out, so readers find the same keys in every profile.
    m.emplace_back("frame", Node::null());
  }
  if (allocations) {
    Node::Object a;
    a.emplace_back("allocations", count_json(allocations->allocations));
    a.emplace_back("deallocations", count_json(allocations->deallocations));
    a.emplace_back("bytes", count_json(allocations->bytes));
    // Skips count_json, whose unsigned parameter would turn a negative value into a huge one.
    a.emplace_back("live_bytes", Node::number(std::to_string(allocations->live_bytes)));
    m.emplace_back("allocations", Node::object(std::move(a)));
  } else {
    m.emplace_back("allocations", Node::null());
  }
  return Node::object(std::move(m));
}

Profile profile(const vorn::Renderable& renderable, const vorn::Console& console,
                const ProfileSettings& settings) {
  Profile out;
  const std::size_t width = std::max<std::size_t>(settings.width.value_or(console.width()), 1);
  const vorn::ConsoleOptions options = console.options().update_width(width);

  // Warm-up output is thrown away, keeping first-call costs such as cold caches out of the
  // samples.
  for (std::size_t i = 0; i < settings.warmup; ++i) {
    vorn::interrupt::poll();
    (void)renderable.vorn_render(console, options);
  }
  const std::size_t n = std::max<std::size_t>(settings.iterations, 1);

  std::vector<std::uint64_t> samples;
  samples.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    // Polls before the clock is read, so its cost lands in no sample.
    vorn::interrupt::poll();
    const auto start = Clock::now();
    (void)renderable.measure(console, options);
    samples.push_back(elapsed_nanos(start));
  }
  out.measure_time = Timing::from_samples(samples);

  // Read after the measure loop, so allocations made by measure stay out of the per-render
  // figures.
  const bool counted_before = INSTALLED.load();
  const Counters before = counted_before ? read_counters() : Counters{};

  // Clearing keeps the capacity reserved above, so storing a sample does not allocate while
  // renders are being counted.
  samples.clear();
  std::vector<vorn::Segment> last;
  for (std::size_t i = 0; i < n; ++i) {
    vorn::interrupt::poll();
    const auto start = Clock::now();
    std::vector<vorn::Segment> rendered = renderable.vorn_render(console, options);
    // Taken before the move into last, so freeing the previous iteration's segments is not timed.
    samples.push_back(elapsed_nanos(start));
    last = std::move(rendered);
  }
  out.render_time = Timing::from_samples(samples);

  // Needs the flag at both ends, because a difference means nothing if counting began or stopped
  // in between.
  if (counted_before && INSTALLED.load()) {
    const Counters after = read_counters();
    AllocStats stats;
    stats.allocations = growth(before.allocations, after.allocations, n);
    stats.deallocations = growth(before.deallocations, after.deallocations, n);
    stats.bytes = growth(before.bytes, after.bytes, n);
    // The cast keeps the division signed; dividing by an unsigned n would ruin a negative
    // difference. The segments in last are still alive here, so 2000 bytes held by them add 100
    // per render when n is 20.
    stats.live_bytes = (after.live - before.live) / static_cast<std::int64_t>(n);
    out.allocations = stats;
  }

  const std::vector<std::string> plain = plain_lines(last);

  if (settings.frame) {
    const auto [frame_width, frame_height] = *settings.frame;
    const std::size_t fw = std::max<std::size_t>(frame_width, 1);
    // Changes both dimensions, whereas the plain renders above only had their width set.
    const vorn::ConsoleOptions frame_options = console.options().update_dimensions(fw, frame_height);
    samples.clear();
    std::size_t frame_bytes = 0;
    for (std::size_t i = 0; i < n; ++i) {
      vorn::interrupt::poll();
      const auto start = Clock::now();
      const std::vector<vorn::Segment> rendered = renderable.vorn_render(console, frame_options);
      // Unlike the render phase, a frame sample also covers splitting, shaping to the frame size
      // and conversion to terminal text.
      const vorn::Lines shaped =
          vorn::Segment::set_shape(vorn::Segment::split_lines(rendered), fw, frame_height);
      std::string text;
      for (std::size_t row = 0; row < shaped.size(); ++row) {
        // Feeds go between rows only, so three rows contain two.
        if (row > 0) text.push_back('\n');
        text += console.segments_to_string(shaped[row]);
      }
      samples.push_back(elapsed_nanos(start));
      frame_bytes = text.size();
    }
    out.frame = FrameCost{frame_width, frame_height, Timing::from_samples(samples), frame_bytes};
  }

  for (const vorn::Segment& s : last) {
    if (!s.control) ++out.segments;
  }
  out.lines = plain.size();
  // Adds up display cells, not bytes, and line feeds are already gone from the plain lines.
  for (const std::string& line : plain) out.cells += vorn::cells::cell_len(line);
  out.bytes = console.segments_to_string(last).size();
  out.width = width;
  out.iterations = n;
  return out;
}

std::string format_nanos(double x, bool ascii) {
  if (x >= 1e9) return fmt::format("{:.2f} s", x / 1e9);
  if (x >= 1e6) return fmt::format("{:.2f} ms", x / 1e6);
  if (x >= 1e3) return fmt::format("{:.2f} {}", x / 1e3, ascii ? "us" : "µs");
  return float_plain(x) + " ns";
}

std::vector<vorn::Segment> ProfileReport::vorn_render(const vorn::Console& console,
                                                      const vorn::ConsoleOptions& options) const {
  // The profile is borrowed through a pointer, so it must outlive the report.
  const Profile& p = *profile_;
  const bool ascii = console.ascii_only();
  vorn::Table table;
  for (const char* header : {"Phase", "Mean", "Median", "p95", "Min", "Max"}) {
    table.add_column_justify(header, vorn::Justify::Left);
  }
  const auto add = [&](std::string phase, const Timing& t) {
    std::vector<vorn::Text> cells;
    cells.emplace_back(std::move(phase));
    // The order must match the headers above, since cells are assigned to columns by position.
    for (const std::uint64_t v : {t.mean, t.median, t.p95, t.min, t.max}) {
      cells.emplace_back(format_nanos(static_cast<double>(v), ascii));
    }
    table.add_row_text(std::move(cells));
  };
  add("measure", p.measure_time);
  add("render", p.render_time);
  if (p.frame) add(fmt::format("frame {}x{}", p.frame->width, p.frame->height), p.frame->time);
  std::string line = fmt::format("width {}, {} iterations: {} segments, {} lines, {} cells, {} bytes",
                                 p.width, p.iterations, p.segments, p.lines, p.cells, p.bytes);
  if (p.frame) line += fmt::format("; {} bytes per frame", p.frame->bytes);
  if (p.allocations) {
    line += fmt::format("; {} allocations ({} bytes) per render", p.allocations->allocations,
                        p.allocations->bytes);
  } else {
    // Says so openly, so missing counts are not mistaken for zero allocations.
    line += "; allocations not counted (no CountingAllocator)";
  }
  return table_then_line(&table, line, console, options);
}

}  // namespace vorn_ext::qa::profile
