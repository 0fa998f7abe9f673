#include "vorn/ratio.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vorn::ratio {
namespace {

using i128 = __int128;
using u128 = unsigned __int128;

constexpr std::int64_t I64_MAX = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t I64_MIN = std::numeric_limits<std::int64_t>::min();

std::int64_t clamp_i64(i128 v) {
  if (v > I64_MAX) return I64_MAX;
  if (v < I64_MIN) return I64_MIN;
  return static_cast<std::int64_t>(v);
}

// Round to nearest; a fraction within 1e-9 of one half goes to the even
// neighbour.
double round_half_even(double q) {
  const double floor_q = std::floor(q);
  const double frac = q - floor_q;
  if (std::fabs(frac - 0.5) <= 1e-9) {
    return std::fmod(floor_q, 2.0) == 0.0 ? floor_q : floor_q + 1.0;
  }
  return std::round(q);
}

}  // namespace

std::vector<std::uint64_t> ratio_resolve(std::uint64_t total, std::span<const Edge> edges) {
  constexpr std::uint64_t U64_MAX = std::numeric_limits<std::uint64_t>::max();
  constexpr std::size_t NONE = std::numeric_limits<std::size_t>::max();
  const std::size_t n = edges.size();
  std::vector<std::uint64_t> out(n, 0);
  i128 resolved_sum = 0;
  u128 weight = 0;
  std::size_t flexible = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (edges[i].size && *edges[i].size != 0) {
      out[i] = *edges[i].size;
      resolved_sum += *edges[i].size;
    } else {
      ++flexible;
      weight += edges[i].ratio == 0 ? 1 : edges[i].ratio;
    }
  }
  if (flexible == 0) return out;

  // An edge is below its minimum when remaining * ratio <= minimum * weight,
  // that is when minimum / ratio >= remaining / weight (a ratio of 0 always
  // is). So whenever any flexible edge is below, the one with the largest
  // minimum / ratio is too, and a tree holding that edge for every range of
  // indices finds the first edge below in logarithmic time. One edge is fixed
  // per pass; looking at every edge on every pass made that quadratic.
  auto below = [&](std::size_t i, u128 remaining) {
    u128 floor_value = 0;
    if (__builtin_mul_overflow(static_cast<u128>(edges[i].minimum_size), weight, &floor_value)) {
      return true;
    }
    return remaining * edges[i].ratio <= floor_value;  // both factors below 2^64
  };
  // The edge of a and b with the larger minimum / ratio (a when equal).
  auto larger = [&](std::size_t a, std::size_t b) {
    if (a == NONE) return b;
    if (b == NONE) return a;
    const std::uint64_t ra = edges[a].ratio;
    const std::uint64_t rb = edges[b].ratio;
    if (ra == 0 || rb == 0) return ra == 0 ? a : b;
    return static_cast<u128>(edges[b].minimum_size) * ra >
                   static_cast<u128>(edges[a].minimum_size) * rb
               ? b
               : a;
  };
  // Leaf `leaves + i` holds i while edge i is flexible and not yet fixed.
  std::size_t leaves = 1;
  while (leaves < n) leaves *= 2;
  std::vector<std::size_t> tree(2 * leaves, NONE);
  for (std::size_t i = 0; i < n; ++i) {
    if (!(edges[i].size && *edges[i].size != 0)) tree[leaves + i] = i;
  }
  for (std::size_t k = leaves - 1; k >= 1; --k) tree[k] = larger(tree[2 * k], tree[2 * k + 1]);

  while (true) {
    if (flexible == 0) return out;
    const i128 remaining_signed = static_cast<i128>(total) - resolved_sum;
    if (remaining_signed <= 0) {
      for (std::size_t i = 0; i < n; ++i) {
        if (tree[leaves + i] != NONE) out[i] = edges[i].minimum_size == 0 ? 1 : edges[i].minimum_size;
      }
      return out;
    }
    const u128 remaining = static_cast<u128>(remaining_signed);
    if (!below(tree[1], remaining)) break;
    std::size_t k = 1;
    while (k < leaves) {
      const std::size_t left = tree[2 * k];
      k = left != NONE && below(left, remaining) ? 2 * k : 2 * k + 1;
    }
    const std::size_t i = k - leaves;
    out[i] = edges[i].minimum_size;
    resolved_sum += edges[i].minimum_size;
    weight -= edges[i].ratio == 0 ? 1 : edges[i].ratio;
    --flexible;
    tree[k] = NONE;
    for (k /= 2; k >= 1; k /= 2) tree[k] = larger(tree[2 * k], tree[2 * k + 1]);
  }

  const u128 remaining = static_cast<u128>(static_cast<i128>(total) - resolved_sum);
  u128 carry = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (tree[leaves + i] == NONE) continue;
    u128 amount = 0;
    if (__builtin_add_overflow(remaining * edges[i].ratio, carry, &amount)) {
      out[i] = U64_MAX;
      carry = 0;
      continue;
    }
    const u128 q = amount / weight;
    carry = amount % weight;
    out[i] = q > U64_MAX ? U64_MAX : static_cast<std::uint64_t>(q);
  }
  return out;
}

std::vector<std::int64_t> ratio_reduce(std::int64_t total, std::span<const std::int64_t> ratios,
                                       std::span<const std::int64_t> maximums,
                                       std::span<const std::int64_t> values) {
  const std::size_t n = std::min(ratios.size(), maximums.size());
  auto effective = [&](std::size_t i) -> std::int64_t {
    return maximums[i] == 0 ? 0 : ratios[i];
  };
  i128 total_ratio = 0;
  for (std::size_t i = 0; i < n; ++i) total_ratio += effective(i);
  if (total_ratio == 0) return std::vector<std::int64_t>(values.begin(), values.end());

  const std::size_t count = std::min(values.size(), n);
  std::vector<std::int64_t> out;
  out.reserve(count);
  i128 remaining = total;
  for (std::size_t i = 0; i < count; ++i) {
    const std::int64_t r = effective(i);
    if (r != 0 && total_ratio > 0) {
      const double q = static_cast<double>(remaining) * static_cast<double>(r) /
                       static_cast<double>(total_ratio);
      const double rounded = round_half_even(q);
      i128 d;
      if (!(rounded == rounded)) {
        d = 0;
      } else if (rounded >= 9.2e18) {
        d = I64_MAX;
      } else if (rounded <= -9.2e18) {
        d = I64_MIN;
      } else {
        d = static_cast<i128>(static_cast<std::int64_t>(rounded));
      }
      d = std::min<i128>(d, maximums[i]);
      out.push_back(clamp_i64(static_cast<i128>(values[i]) - d));
      remaining -= d;
      total_ratio -= r;
    } else {
      out.push_back(values[i]);
    }
  }
  return out;
}

std::vector<std::int64_t> ratio_distribute(std::int64_t total,
                                           std::span<const std::int64_t> ratios,
                                           std::optional<std::span<const std::int64_t>> minimums) {
  const std::size_t n = minimums ? std::min(ratios.size(), minimums->size()) : ratios.size();
  std::vector<std::int64_t> out;
  out.reserve(n);
  auto ratio_at = [&](std::size_t i) -> std::int64_t {
    if (minimums && (*minimums)[i] == 0) return 0;
    return ratios[i];
  };
  i128 total_ratio = 0;
  for (std::size_t i = 0; i < n; ++i) total_ratio += ratio_at(i);
  i128 remaining = total;
  for (std::size_t i = 0; i < n; ++i) {
    const std::int64_t r = ratio_at(i);
    const std::int64_t minimum = minimums ? (*minimums)[i] : 0;
    i128 share;
    if (total_ratio > 0) {
      // remaining and r are within 64 bits, so the product fits 128 bits.
      const i128 c = (remaining * r + total_ratio - 1) / total_ratio;
      share = std::max<i128>(minimum, c);
    } else {
      share = remaining;
    }
    const std::int64_t limited = clamp_i64(share);
    out.push_back(limited);
    remaining -= limited;
    total_ratio -= r;
  }
  return out;
}

}  // namespace vorn::ratio
