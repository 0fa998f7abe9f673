#pragma once
// vorn_ext::qa::profile: what one renderable costs to draw.
//
// `profile` times `measure` and `vorn_render` over a number of iterations
// (after untimed warm-up renders), counts the output of the last render
// (segments, lines, cells, bytes of terminal text), optionally times one full
// terminal frame of a given size, and reads the process's allocation
// counters when a counting allocator maintains them (none does here, so a
// profile carries no allocation statistics). `ProfileReport` draws a profile
// as a table of timings and one summary line. A failure of the renderable
// passes through `profile` untouched.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "vorn/protocol/renderable.h"

namespace vorn {
class Console;
struct ConsoleOptions;
}  // namespace vorn

namespace vorn::json {
class Node;
}  // namespace vorn::json

namespace vorn_ext::qa::profile {

// The process-wide allocation counters a counting allocator would keep. The
// profiler only reads them; nothing in this system installs such an
// allocator, so INSTALLED stays false.
extern std::atomic<bool> INSTALLED;
extern std::atomic<std::uint64_t> ALLOCATIONS;
extern std::atomic<std::uint64_t> DEALLOCATIONS;
extern std::atomic<std::uint64_t> BYTES;
extern std::atomic<std::int64_t> LIVE;

struct ProfileSettings {
  // Absent: the console's width. 0 counts as 1.
  std::optional<std::size_t> width;
  // Frame width and height (0 counts as 1 for the width).
  std::optional<std::pair<std::size_t, std::size_t>> frame;
  // 0 counts as 1.
  std::size_t iterations = 20;
  std::size_t warmup = 2;
};

// Statistics of a list of durations, each a whole number of nanoseconds.
struct Timing {
  std::size_t samples = 0;
  std::uint64_t mean = 0;    // sum / count, truncated
  std::uint64_t median = 0;  // middle value; for an even count the two middle ones halved, truncated
  std::uint64_t p95 = 0;     // nearest rank: element min(ceil(0.95 n), n) - 1 of the sorted list
  std::uint64_t min = 0;
  std::uint64_t max = 0;

  // All zeros for an empty list.
  static Timing from_samples(std::span<const std::uint64_t> nanos);
  // {"samples", "mean", "median", "p95", "min", "max"}, each duration as
  // {"secs", "nanos"}.
  vorn::json::Node to_json() const;
  bool operator==(const Timing&) const = default;
};

struct AllocStats {
  std::uint64_t allocations = 0;
  std::uint64_t deallocations = 0;
  std::uint64_t bytes = 0;
  std::int64_t live_bytes = 0;
  bool operator==(const AllocStats&) const = default;
};

struct FrameCost {
  std::size_t width = 0;
  std::size_t height = 0;
  Timing time;
  // Byte length of the last frame's text.
  std::size_t bytes = 0;
};

struct Profile {
  std::optional<AllocStats> allocations;
  Timing measure_time;
  Timing render_time;
  std::optional<FrameCost> frame;
  std::size_t width = 0;
  std::size_t iterations = 0;
  // Of the last timed render: non-control segments, plain lines, cells of the
  // plain lines, bytes of its terminal text.
  std::size_t segments = 0;
  std::size_t lines = 0;
  std::size_t cells = 0;
  std::size_t bytes = 0;

  // {"width", "iterations", "measure_time", "render_time", "segments",
  // "lines", "cells", "bytes", "frame", "allocations"}; absent values null.
  vorn::json::Node to_json() const;
};

// Profiles `renderable` on `console`. Only the calls themselves are timed.
Profile profile(const vorn::Renderable& renderable, const vorn::Console& console,
                const ProfileSettings& settings);

// Nanoseconds as text: "1.50 s", "1.50 ms", "2.50 µs" ("us" with `ascii`),
// two decimals from 1000 ns up; below that the shortest form, "999.5 ns",
// "42 ns" (NaN as "NaN ns").
std::string format_nanos(double nanos, bool ascii);

// A table "Phase", "Mean", "Median", "p95", "Min", "Max" with the rows
// "measure", "render" and "frame {w}x{h}", then the line "width {}, {}
// iterations: {} segments, {} lines, {} cells, {} bytes" with the frame's
// bytes and the allocation cost (or "allocations not counted") after it. The
// profile is borrowed.
class ProfileReport final : public vorn::Renderable {
 public:
  explicit ProfileReport(const Profile& profile) : profile_(&profile) {}
  std::vector<vorn::Segment> vorn_render(const vorn::Console& console,
                                         const vorn::ConsoleOptions& options) const override;

 private:
  const Profile* profile_;
};

}  // namespace vorn_ext::qa::profile
