#pragma once
// vorn_ext::layout::constraints: splitting a number of cells along one axis
// between slots by constraint: minimums first, preferred sizes next, then the
// spare cells shared by flex weight up to each maximum. Exact integer
// arithmetic with fixed tie-breaks (position, never fractional parts), so the
// same input always gives the same sizes.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/result.h"

namespace vorn_ext::layout::constraints {

struct Constraint {
  std::size_t min = 0;
  // Absent: unbounded.
  std::optional<std::size_t> max;
  // A slot with a preferred size is rigid (its flex must be 0).
  std::optional<std::size_t> preferred;
  // Growth weight; must be above 0 when there is no preferred size.
  std::size_t flex = 1;

  // A fixed size: preferred `size`, flex 0.
  static Constraint fixed(std::size_t size) { return Constraint{0, std::nullopt, size, 0}; }

  // "Constraint { min: 0, max: None, preferred: Some(3), flex: 0 }".
  std::string debug_string() const;

  bool operator==(const Constraint&) const = default;
};

enum class ConstraintError { InvalidBounds, InvalidPreference, InvalidWeight, ArithmeticOverflow };

// "InvalidBounds", "InvalidPreference", "InvalidWeight", "ArithmeticOverflow".
std::string_view error_name(ConstraintError error);
// "invalid layout constraint: {name}".
std::string error_message(ConstraintError error);

// The first rule the constraint breaks (max below min; preferred outside
// min..max; preferred with flex, or no preferred without flex), or nothing.
std::optional<ConstraintError> check(const Constraint& constraint);

struct Allocation {
  std::vector<std::size_t> sizes;    // one per slot, in slot order
  std::size_t padding = 0;           // total minus the sum of the sizes
  std::vector<std::size_t> relaxed;  // ascending indexes of slots below their target
  bool operator==(const Allocation&) const = default;
};

// The sizes of the slots in `total` cells. Fails with the first invalid
// constraint, or ArithmeticOverflow when a sum overflows 128 bits.
vorn::Result<Allocation, ConstraintError> allocate(std::size_t total,
                                                   std::span<const Constraint> constraints);

// One share of `total` per weight: floor(total * weight / sum), the remainder
// handed out one cell each to the weighted slots from the first. All zero when
// the weights sum to 0.
vorn::Result<std::vector<std::size_t>, ConstraintError> proportional(
    std::size_t total, std::span<const std::size_t> weights);

}  // namespace vorn_ext::layout::constraints
