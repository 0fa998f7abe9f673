/*
 * Checks the table of named spinners and the choice of a frame from a time in seconds. Intervals
 * are in milliseconds, and a time is turned into a frame number that wraps around the frame list.
 * A spinner keeps state between calls to render() and update(), which is why the order of calls
 * within a test matters.
 */
#include "vorn/spinner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vorn/spinner_data.h"

namespace vorn {
namespace {

TEST(SpinnerData, TableHoldsTheNamedSpinnersInOrder) {
  const auto table = spinner_data::table();
  ASSERT_EQ(table.size(), 73u);
  EXPECT_EQ(table.front().name, "dots");
  EXPECT_EQ(table.back().name, "aesthetic");
  struct Case {
    const char* name;
    double interval;
    std::size_t frames;
    const char* first;
  };
  const Case cases[] = {
      {"dots", 80, 10, "⠋"},   {"line", 130, 4, "-"}, {"simpleDots", 400, 4, ".  "},
      {"arc", 100, 6, "◜"},    {"star2", 80, 3, "+"}, {"smiley", 200, 2, "😄 "},
      {"dots8Bit", 80, 256, "⠀"}, {"material", 17, 92, "█▁▁▁▁▁▁▁▁▁▁▁▁▁▁▁▁▁▁▁"},
  };
  for (const Case& c : cases) {
    auto entry = spinner_data::spinner_frames(c.name);
    // Stops the test here, since the lines below dereference the entry.
    ASSERT_TRUE(entry) << c.name;
    EXPECT_EQ(entry->interval, c.interval) << c.name;
    EXPECT_EQ(entry->frames.size(), c.frames) << c.name;
    EXPECT_EQ(entry->frames.front(), c.first) << c.name;
  }
  auto line = spinner_data::spinner_frames("line");
  EXPECT_EQ(line->frames[1], "\\");
  EXPECT_FALSE(spinner_data::spinner_frames("Dots"));
  EXPECT_FALSE(spinner_data::spinner_frames("nosuch"));
}

TEST(Spinner, FramesFollowTheClock) {
  Spinner s = Spinner::create("dots");
  struct Case {
    double time;
    const char* frame;
  };
  // With 10 frames of 80 ms a cycle lasts 0.8 s. At 0.79 s the index is 9, at 0.8 s it wraps to 0,
  // and at -0.08 s the index -1 wraps to 9, the last frame.
  const Case cases[] = {{0.0, "⠋"}, {0.08, "⠙"}, {0.79, "⠏"}, {0.8, "⠋"}, {-0.08, "⠏"}};
  for (const Case& c : cases) EXPECT_EQ(s.render(c.time).plain(), c.frame) << c.time;
}

TEST(Spinner, UnknownNameGivesDots) {
  Spinner s = Spinner::create("nosuch");
  EXPECT_EQ(s.interval, 80.0);
  ASSERT_EQ(s.frames.size(), 10u);
  EXPECT_EQ(s.frames[0], "⠋");
}

TEST(Spinner, SpeedChangesContinueFromTheReachedFrame) {
  Spinner fast = Spinner::create("dots");
  fast.speed = 2.0;
  fast.render(0.0);
  // 40 ms at double speed count as 80 ms, which is one frame.
  EXPECT_EQ(fast.render(0.04).plain(), "⠙");

  Spinner s = Spinner::create("dots");
  s.render(0.0);
  s.update(std::nullopt, std::nullopt, 0.5);
  // The render that applies the speed still shows the old speed's frame 2.
  EXPECT_EQ(s.render(0.16).plain(), "⠹");
  // 0.16 s later at half speed: one more frame.
  EXPECT_EQ(s.render(0.32).plain(), "⠸");
  EXPECT_EQ(s.speed, 0.5);
  // Zero stands for no waiting change, which is why update() with speed 0 below requests nothing.
  EXPECT_EQ(s.update_speed, 0.0);

  s.update(std::nullopt, std::nullopt, 0.0);
  EXPECT_EQ(s.update_speed, 0.0);
}

TEST(Spinner, TextAndStyle) {
  Spinner s = Spinner::create("dots").text("[bold]Working");
  s.style = StyleType("cyan");
  Text t = s.render(0.0);
  EXPECT_EQ(t.plain(), "⠋ Working");
  EXPECT_TRUE(t.style().is_null_style());
  ASSERT_EQ(t.spans().size(), 2u);
  // Spans count bytes and exclude their end: the frame glyph takes bytes 0 to 2, the space byte 3,
  // and "Working" bytes 4 to 10.
  EXPECT_EQ(t.spans()[0], (Span{0, 3, StyleType("cyan")}));
  EXPECT_EQ(t.spans()[1], (Span{4, 11, StyleType("bold")}));

  // A closing tag without an opening one is shown as text, not reported.
  Spinner bad = Spinner::create("dots").text("[/bold]x");
  EXPECT_EQ(bad.render(0.0).plain(), "⠋ [/bold]x");

  Spinner bare = Spinner::create("dots");
  bare.style = StyleType("red");
  Text alone = bare.render(0.0);
  EXPECT_EQ(alone.plain(), "⠋");
  EXPECT_EQ(alone.style(), StyleType("red"));
  bare.update(std::string_view(""), std::nullopt, std::nullopt);
  EXPECT_FALSE(bare.text_value);

  Spinner kept = Spinner::create("dots").text("old");
  kept.update(std::string_view(""), StyleType("blue"), std::nullopt);
  EXPECT_EQ(kept.render(0.0).plain(), "⠋ old");
  kept.update(std::string_view("new"), std::nullopt, std::nullopt);
  EXPECT_EQ(kept.render(0.0).plain(), "⠋ new");
}

TEST(Spinner, NonFiniteTimesDoNotBreakTheFrameIndex) {
  Spinner s = Spinner::create("dots");
  s.render(0.0);
  EXPECT_EQ(s.render(std::numeric_limits<double>::quiet_NaN()).plain(), "⠋");
  const std::string inf = s.render(std::numeric_limits<double>::infinity()).plain();
  // Which frame appears is left open; 3 bytes just mean one whole glyph.
  EXPECT_EQ(inf.size(), 3u);
}

}  // namespace
}  // namespace vorn
