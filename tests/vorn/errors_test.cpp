/*
 * Checks the displayed form of each error kind, the arithmetic on width measurements, and the
 * result type that holds either a value or an error.
 */
#include "vorn/errors.h"
#include "vorn/measure.h"

#include <gtest/gtest.h>

namespace vorn {
namespace {

TEST(VornError, DisplaysWithVariantPrefix) {
  struct Case { VornError error; const char* shown; };
  // The kind of error decides the prefix; no_alt_screen has none and shows its message alone.
  const Case cases[] = {
      {VornError::color_parse("x"), "color parse error: x"},
      {VornError::style_syntax("color expected after 'on'"),
       "style syntax error: color expected after 'on'"},
      {VornError::markup("x"), "markup error: x"},
      {VornError::json("x"), "json parse error: x"},
      {VornError::regex("x"), "regex error: x"},
      {VornError::theme_stack("x"), "theme stack error: x"},
      {VornError::theme_config("x"), "theme config error: x"},
      {VornError::no_alt_screen("M"), "M"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.to_string(), c.shown);
}

TEST(Measurement, ClampWithMaximumNormalize) {
  const Measurement m{3, 8};
  EXPECT_EQ(m.clamp(5, std::nullopt), (Measurement{5, 8}));
  EXPECT_EQ(m.clamp(std::nullopt, 6), (Measurement{3, 6}));
  // The lower bound is applied first and the upper one last, so the upper wins when they conflict:
  // 3 to 8 becomes 10 to 10, then 6 to 6.
  EXPECT_EQ(m.clamp(10, 6), (Measurement{6, 6}));
  EXPECT_EQ(m.with_maximum(5), (Measurement{3, 5}));
  EXPECT_EQ((Measurement{7, 8}).with_maximum(5), (Measurement{5, 5}));
  // An inverted range is mended by lowering the minimum to the maximum, not by swapping the two.
  EXPECT_EQ((Measurement{9, 4}).normalize(), (Measurement{4, 4}));
  EXPECT_EQ((Measurement{2, 4}).normalize(), (Measurement{2, 4}));
}

TEST(Result, HoldsValueOrError) {
  VornResult<int> good = 3;
  VornResult<int> bad = err(VornError::json("x"));
  ASSERT_TRUE(good.ok());
  EXPECT_EQ(*good, 3);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().kind(), VornError::Kind::Json);
  EXPECT_EQ(bad.value_or(7), 7);
}

}  // namespace
}  // namespace vorn
