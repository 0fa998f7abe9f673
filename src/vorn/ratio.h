// vorn::ratio: dividing lengths in proportion to weights.
//
// ratio_resolve splits a total among edges that ask for a fixed size or a
// weighted share with a minimum (layouts). ratio_reduce and ratio_distribute
// take away from or hand out a total in proportion to ratios (table column
// widths). All three are pure functions; no intermediate product or sum wraps.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vorn {
namespace ratio {

// One slot of ratio_resolve.
struct Edge {
  // A fixed size; unset or 0 makes the edge flexible.
  std::optional<std::uint64_t> size;
  // Weight of a flexible edge (0 counts as 1 in the total weight, as 0 in the
  // share).
  std::uint64_t ratio = 1;
  // The least a flexible edge may get.
  std::uint64_t minimum_size = 1;
};

// One size per edge, in edge order: fixed edges keep their size; flexible ones
// share what is left by weight, each at least its minimum (an edge at or below
// its minimum is fixed there and the rest re-divided); with no room left every
// flexible edge gets its minimum, or 1. The sum may exceed the total.
std::vector<std::uint64_t> ratio_resolve(std::uint64_t total, std::span<const Edge> edges);

// `values` with `total` taken away in proportion to `ratios`, each entry losing
// at most its maximum. Only the first min(ratios, maximums) entries take part
// (a ratio whose maximum is 0 counts as 0); shares are rounded half to even
// (within 1e-9). All ratios 0: a copy of `values`.
std::vector<std::int64_t> ratio_reduce(std::int64_t total, std::span<const std::int64_t> ratios,
                                       std::span<const std::int64_t> maximums,
                                       std::span<const std::int64_t> values);

// `total` divided in proportion to `ratios`, each share rounded up and at least
// its minimum; the last entries absorb the rounding. With minimums only the
// first min(ratios, minimums) entries take part and a ratio whose minimum is 0
// counts as 0.
std::vector<std::int64_t> ratio_distribute(
    std::int64_t total, std::span<const std::int64_t> ratios,
    std::optional<std::span<const std::int64_t>> minimums = std::nullopt);

}  // namespace ratio
}  // namespace vorn
