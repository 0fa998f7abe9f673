/*
 * Checks that a status puts its spinner before the message, with the spinner style on the three
 * bytes of the frame glyph and a default speed of 1.
 */
#include "vorn/status.h"

#include <gtest/gtest.h>

namespace vorn {
namespace {

TEST(Status, SpinnerInFrontOfTheMessage) {
  Status s = Status::create("Loading…");
  EXPECT_EQ(s.status, "Loading…");
  EXPECT_EQ(s.speed, 1.0);
  EXPECT_EQ(s.spinner_style, StyleType("status.spinner"));
  Text t = s.spinner.render(0.0);
  EXPECT_EQ(t.plain(), "⠋ Loading…");
  ASSERT_FALSE(t.spans().empty());
  EXPECT_EQ(t.spans()[0], (Span{0, 3, StyleType("status.spinner")}));
  EXPECT_EQ(s.spinner.interval, 80.0);
}

}  // namespace
}  // namespace vorn
