/*
 * Checks how a length is divided among slots that carry a minimum, an optional maximum and either
 * a preferred size or a flex weight. The helpers build slots of one kind, and the tables pair a
 * total and its slots with the exact allocation, or a bad slot with its error. The proportional
 * split, which also decides who gets the rounding remainder, is tested alone.
 */
#include "vorn_ext/layout/constraints.h"

#include <gtest/gtest.h>

#include <limits>

namespace vorn_ext::layout::constraints {
namespace {

// The braces fill min, max, preferred and flex, in that order.
Constraint flex(std::size_t f) { return Constraint{0, std::nullopt, std::nullopt, f}; }
Constraint pref(std::size_t p, std::size_t min = 0) { return Constraint{min, std::nullopt, p, 0}; }
Constraint capped(std::size_t max, std::size_t f = 1) { return Constraint{0, max, std::nullopt, f}; }
Constraint at_least(std::size_t min, std::size_t f = 1) {
  return Constraint{min, std::nullopt, std::nullopt, f};
}

TEST(Allocate, SizesPaddingAndRelaxedSlots) {
  struct Case {
    std::size_t total;
    std::vector<Constraint> slots;
    Allocation want;
  };
  // An allocation holds the sizes, the space left untaken, and the indexes of slots that got less
  // than they asked for. Minimums are set aside before weights count: with a minimum of 3 and
  // weights 1 and 3 in 10, the other 7 split into 2 and 5, giving 5 and 5. A capped slot passes on
  // what it cannot use, so a cap of 2 in 10 gives 2 and 8.
  const std::vector<Case> cases = {
      {10, {flex(1), flex(1), flex(1)}, {{4, 3, 3}, 0, {}}},
      {10, {pref(4), flex(1), flex(2)}, {{4, 2, 4}, 0, {}}},
      {10, {capped(2), flex(1)}, {{2, 8}, 0, {}}},
      {5, {at_least(4), at_least(6)}, {{2, 3}, 0, {0, 1}}},
      {10, {pref(8, 2), pref(6, 2)}, {{6, 4}, 0, {0, 1}}},
      {10, {pref(3), pref(3)}, {{3, 3}, 4, {}}},
      {7, {flex(1), pref(0), flex(1)}, {{4, 0, 3}, 0, {}}},
      {10, {at_least(3, 1), flex(3)}, {{5, 5}, 0, {}}},
      {5, {capped(1), capped(1), capped(1)}, {{1, 1, 1}, 2, {}}},
      {10, {}, {{}, 10, {}}},
      {0, {at_least(1)}, {{0}, 0, {0}}},
      {std::numeric_limits<std::size_t>::max(), {flex(1), flex(1)},
       {{std::numeric_limits<std::size_t>::max() / 2 + 1, std::numeric_limits<std::size_t>::max() / 2},
        0, {}}},
  };
  for (const Case& c : cases) {
    auto got = allocate(c.total, c.slots);
    ASSERT_TRUE(got.ok()) << c.total;
    EXPECT_EQ(got.value(), c.want) << c.total << " " << c.slots.size();
  }
}

TEST(Allocate, InvalidConstraintsAreRefusedBeforeAnything) {
  // A slot needs a preference or a weight, not both, and a preference must lie between min and
  // max.
  const std::vector<std::pair<Constraint, ConstraintError>> cases = {
      {Constraint{5, 3, std::nullopt, 1}, ConstraintError::InvalidBounds},
      {Constraint{0, 3, 5, 0}, ConstraintError::InvalidPreference},
      {Constraint{4, std::nullopt, 2, 0}, ConstraintError::InvalidPreference},
      {Constraint{0, std::nullopt, 2, 1}, ConstraintError::InvalidWeight},
      {Constraint{0, std::nullopt, std::nullopt, 0}, ConstraintError::InvalidWeight},
  };
  for (const auto& [bad, error] : cases) {
    auto got = allocate(10, std::vector<Constraint>{flex(1), bad});
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error(), error);
  }
  EXPECT_EQ(error_message(ConstraintError::InvalidWeight),
            "invalid layout constraint: InvalidWeight");
  EXPECT_EQ(Constraint::fixed(3).debug_string(),
            "Constraint { min: 0, max: None, preferred: Some(3), flex: 0 }");
  EXPECT_EQ((Constraint{1, 4, std::nullopt, 2}).debug_string(),
            "Constraint { min: 1, max: Some(4), preferred: None, flex: 2 }");
}

TEST(Proportional, RemainderGoesToWeightedSlotsByPosition) {
  EXPECT_EQ(proportional(10, std::vector<std::size_t>{1, 1, 1}).value(),
            (std::vector<std::size_t>{4, 3, 3}));
  // A zero weight gets no share of the remainder either; when all weights are zero, nothing is
  // handed out.
  EXPECT_EQ(proportional(7, std::vector<std::size_t>{1, 0, 1}).value(),
            (std::vector<std::size_t>{4, 0, 3}));
  EXPECT_EQ(proportional(5, std::vector<std::size_t>{0, 0}).value(),
            (std::vector<std::size_t>{0, 0}));
  // The sum of these weights and the product of total and weight both exceed size_t, so the
  // arithmetic must not wrap. The maximum is odd, and the odd unit goes to the first slot.
  const std::size_t big = std::numeric_limits<std::size_t>::max();
  EXPECT_EQ(proportional(big, std::vector<std::size_t>{big, big}).value(),
            (std::vector<std::size_t>{big / 2 + 1, big / 2}));
}

}  // namespace
}  // namespace vorn_ext::layout::constraints
