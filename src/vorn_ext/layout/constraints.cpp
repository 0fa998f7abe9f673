/*
 * Divides a total number of cells between slots in exact integer arithmetic. allocate() checks
 * each constraint, then compares the total with the sum of the minimums and the sum of the targets
 * to choose one of three cases: shrink below the minimums, grow from minimums towards targets, or
 * share out what is left by flex. All three turn their situation into weights and leave the
 * division to proportional(), except that reaching the targets exactly needs no division.
 */
#include "vorn_ext/layout/constraints.h"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

namespace vorn_ext::layout::constraints {
namespace {

using u128 = unsigned __int128;

std::string optional_text(const std::optional<std::size_t>& v) {
  return v ? fmt::format("Some({})", *v) : std::string("None");
}

// The exact sum, or nothing when it does not fit 128 bits.
template <typename F>
std::optional<u128> exact_sum(std::size_t count, F&& value) {
  u128 sum = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const u128 v = value(i);
    // Compared before adding, because an unsigned sum would wrap silently.
    if (sum > std::numeric_limits<u128>::max() - v) return std::nullopt;
    sum += v;
  }
  return sum;
}

// A slot without a preferred size aims for its minimum and grows from there only by flex.
std::size_t target_of(const Constraint& c) { return c.preferred ? *c.preferred : c.min; }

}  // namespace

std::string Constraint::debug_string() const {
  return fmt::format("Constraint {{ min: {}, max: {}, preferred: {}, flex: {} }}", min,
                     optional_text(max), optional_text(preferred), flex);
}

std::string_view error_name(ConstraintError error) {
  switch (error) {
    case ConstraintError::InvalidBounds: return "InvalidBounds";
    case ConstraintError::InvalidPreference: return "InvalidPreference";
    case ConstraintError::InvalidWeight: return "InvalidWeight";
    case ConstraintError::ArithmeticOverflow: return "ArithmeticOverflow";
  }
  return "ArithmeticOverflow";
}

std::string error_message(ConstraintError error) {
  return fmt::format("invalid layout constraint: {}", error_name(error));
}

std::optional<ConstraintError> check(const Constraint& c) {
  if (c.max && *c.max < c.min) return ConstraintError::InvalidBounds;
  if (c.preferred && (*c.preferred < c.min || (c.max && *c.preferred > *c.max))) {
    return ConstraintError::InvalidPreference;
  }
  if (c.preferred ? c.flex != 0 : c.flex == 0) return ConstraintError::InvalidWeight;
  return std::nullopt;
}

vorn::Result<std::vector<std::size_t>, ConstraintError> proportional(
    std::size_t total, std::span<const std::size_t> weights) {
  const auto sum = exact_sum(weights.size(), [&](std::size_t i) { return u128(weights[i]); });
  if (!sum) return vorn::err(ConstraintError::ArithmeticOverflow);
  std::vector<std::size_t> shares(weights.size(), 0);
  // Returns before the division below, which would otherwise divide by zero; empty weights end
  // here too.
  if (*sum == 0) return shares;
  u128 given = 0;
  for (std::size_t i = 0; i < weights.size(); ++i) {
    // The product is formed in 128 bits, and as no weight exceeds the sum, the quotient never
    // exceeds total and the cast loses nothing.
    shares[i] = static_cast<std::size_t>(u128(total) * weights[i] / *sum);
    given += shares[i];
  }
  u128 remainder = u128(total) - given;
  // Each floor drops less than one cell, so the remainder is smaller than the number of nonzero
  // weights and one pass places it all. For example, 10 over weights 1, 1, 1 gives 3, 3, 3 and
  // then 4, 3, 3.
  for (std::size_t i = 0; i < weights.size() && remainder > 0; ++i) {
    if (weights[i] == 0) continue;
    ++shares[i];
    --remainder;
  }
  return shares;
}

vorn::Result<Allocation, ConstraintError> allocate(std::size_t total,
                                                   std::span<const Constraint> constraints) {
  for (const Constraint& c : constraints) {
    if (auto error = check(c)) return vorn::err(*error);
  }
  const std::size_t n = constraints.size();
  const auto min_sum = exact_sum(n, [&](std::size_t i) { return u128(constraints[i].min); });
  const auto target_sum = exact_sum(n, [&](std::size_t i) { return u128(target_of(constraints[i])); });
  if (!min_sum || !target_sum) return vorn::err(ConstraintError::ArithmeticOverflow);

  Allocation out;
  std::vector<std::size_t> weights(n);
  if (u128(total) < *min_sum) {
    for (std::size_t i = 0; i < n; ++i) weights[i] = constraints[i].min;
    auto shares = proportional(total, weights);
    if (!shares) return vorn::err(shares.error());
    out.sizes = std::move(shares.value());
  } else if (u128(total) < *target_sum) {
    // Weights are the gaps between minimum and target. Fewer cells are shared than the gaps add up
    // to, so no slot passes its target: minimums 2 and 1 with targets 6 and 3 in 6 cells share 3
    // by weights 4 and 2, giving 4 and 2.
    for (std::size_t i = 0; i < n; ++i) weights[i] = target_of(constraints[i]) - constraints[i].min;
    auto shares = proportional(total - static_cast<std::size_t>(*min_sum), weights);
    if (!shares) return vorn::err(shares.error());
    out.sizes = std::move(shares.value());
    for (std::size_t i = 0; i < n; ++i) out.sizes[i] += constraints[i].min;
  } else {
    out.sizes.resize(n);
    for (std::size_t i = 0; i < n; ++i) out.sizes[i] = target_of(constraints[i]);
    std::size_t spare = total - static_cast<std::size_t>(*target_sum);
    const auto cap = [&](std::size_t i) {
      return constraints[i].max ? *constraints[i].max : std::numeric_limits<std::size_t>::max();
    };
    // Cells refused by a slot at its maximum go back into spare for the next round. With 10 cells
    // and two flex 1 slots of minimum 0, the first capped at 2, round one offers 5 and 5 but
    // places 2 and 5; round two gives the other 3 to the second slot, ending at 2 and 8.
    while (spare > 0) {
      bool any = false;
      for (std::size_t i = 0; i < n; ++i) {
        weights[i] = out.sizes[i] < cap(i) ? constraints[i].flex : 0;
        any = any || weights[i] != 0;
      }
      // No slot can grow further, so the rest of spare ends up as padding.
      if (!any) break;
      auto shares = proportional(spare, weights);
      if (!shares) return vorn::err(shares.error());
      std::size_t taken = 0;
      for (std::size_t i = 0; i < n; ++i) {
        const std::size_t take = std::min(shares.value()[i], cap(i) - out.sizes[i]);
        out.sizes[i] += take;
        taken += take;
      }
      if (taken == 0) break;
      spare -= taken;
    }
  }
  std::size_t used = 0;
  for (std::size_t i = 0; i < n; ++i) {
    used += out.sizes[i];
    if (out.sizes[i] < target_of(constraints[i])) out.relaxed.push_back(i);
  }
  out.padding = total - used;
  return out;
}

}  // namespace vorn_ext::layout::constraints
