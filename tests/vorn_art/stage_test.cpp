/*
 * Tests a player that shows several animated arts side by side. A Track advances one art using
 * time points handed to it, a Stage composes the tracks' current frames into a Row, and play sends
 * the drawings to a writer. The Track and Row tests use invented times and never wait, while the
 * timing test runs on the real clock.
 */
#include "vorn_art/stage.h"

#include <gtest/gtest.h>

#include "vorn_art_support.h"

namespace vorn_art::stage_test {
using namespace vorn_art::stage;
using std::chrono::milliseconds;

// An art of `count` solid frames of `w` x `h` pixels, each shown `delay`.
gif::AnimatedArt frames_art(int count, milliseconds delay, std::uint32_t w = 4, std::uint32_t h = 4) {
  gif::AnimatedArt art;
  for (int i = 0; i < count; ++i) {
    // Each frame gets its own grey: 60, 120, 180. The cast would wrap from the fifth frame on,
    // where 300 becomes 44.
    const std::uint8_t v = static_cast<std::uint8_t>(60 * (i + 1));
    art.frames.push_back({std::make_shared<const DecodedImage>(test::solid(w, h, {v, v, v, 255})), delay});
  }
  art.width = w;
  // The ramp letters take one byte each, so string sizes in the Row test equal columns, and none
  // of them can be mistaken for the blanks used as padding.
  art.ramp = "abcdef";
  return art;
}

// Collects the output and can fail on demand. Only accepted writes are counted, so a fail_after of
// 3 lets three through and refuses the fourth, 0 refuses the first, and the default -1 never
// refuses. The text placed in error is what play must return.
class Recorder final : public gif::PlaybackWriter {
 public:
  explicit Recorder(int fail_after = -1) : fail_after_(fail_after) {}
  bool write(std::string_view text) override {
    if (fail_after_ >= 0 && writes >= fail_after_) {
      error = "Broken pipe (os error 32)";
      return false;
    }
    ++writes;
    data += text;
    return true;
  }
  bool flush() override {
    ++flushes;
    return true;
  }
  std::string data;
  int writes = 0, flushes = 0;

 private:
  int fail_after_;
};

TEST(Track, TicksOnItsOwnClock) {
  const Clock::time_point t0{};
  Track once(frames_art(3, milliseconds(100)), t0);
  EXPECT_EQ(once.deadline, t0 + milliseconds(100));
  EXPECT_FALSE(once.tick(t0 + milliseconds(99)));
  EXPECT_TRUE(once.tick(t0 + milliseconds(130)));
  EXPECT_EQ(once.position, 1u);
  // The next deadline counts from the tick, not from the missed deadline.
  EXPECT_EQ(once.deadline, t0 + milliseconds(230));
  EXPECT_TRUE(once.tick(t0 + milliseconds(230)));
  // The last frame also gets its full delay, from 230 to 330 ms. The tick that ends it returns
  // false, because nothing new has to be drawn.
  EXPECT_FALSE(once.tick(t0 + milliseconds(330)));
  EXPECT_TRUE(once.done);
  EXPECT_EQ(once.position, 2u);  // the last frame stays
  EXPECT_FALSE(once.tick(t0 + milliseconds(1000)));

  gif::AnimatedArt twice = frames_art(2, milliseconds(10));
  twice.repeat = {gif::Repeat::Kind::Times, 2};
  Track t(twice, t0);
  int changes = 0;
  // Each true adds 1. Ticks at 10, 20 and 30 ms change the frame and the one at 40 ms ends the
  // track; the range up to 100 ms leaves room for a surplus pass to show up as extra changes.
  for (int ms = 10; ms <= 100 && !t.done; ms += 10) changes += t.tick(t0 + milliseconds(ms));
  EXPECT_EQ(changes, 3);  // frames 1, 0, 1; the end of pass two changes nothing
  EXPECT_EQ(t.passes, 2u);

  Track empty(gif::AnimatedArt{}, t0);
  // An art without frames still gets a deadline, and its first tick there finishes the track, so
  // it cannot keep a stage running.
  EXPECT_EQ(empty.deadline, t0 + MISSING_FRAME_DELAY);
  EXPECT_FALSE(empty.current());
  EXPECT_FALSE(empty.tick(t0 + MISSING_FRAME_DELAY));
  EXPECT_TRUE(empty.done);
}

TEST(Row, FramesSideBySideWithTheirOwnWidths) {
  const auto file = test::console(std::nullopt, false, 40);
  Stage stage;
  stage.with(frames_art(1, milliseconds(10), 4, 8)).with(gif::AnimatedArt{}).with(frames_art(1, milliseconds(10), 6, 2));
  std::vector<Track> tracks;
  for (const auto& art : stage.arts) tracks.emplace_back(art, Clock::time_point{});
  Row row = stage.compose(tracks);
  ASSERT_EQ(row.frames.size(), 2u);  // the art without frames takes no column
  const std::string text = file.render_to_string(row);
  std::vector<std::string> lines;
  for (std::size_t start = 0;;) {
    const std::size_t nl = text.find('\n', start);
    // On the last piece nl is npos and substr cuts the oversized count to the end of the text. A
    // trailing line break would add an empty piece and fail the width check below.
    lines.push_back(text.substr(start, nl - start));
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  ASSERT_GE(lines.size(), 2u);
  const std::size_t right_rows = 1;  // a 6 x 2 image is one row of ramp art
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].size(), 4u + 2u + 6u) << i;
    EXPECT_EQ(lines[i].substr(4, 2), "  ");
    // Below its last row the shorter art is filled with blanks, which keeps each line at 12
    // columns.
    if (i >= right_rows) {
      EXPECT_EQ(lines[i].substr(6), "      ") << i;
    }
  }
  stage.gap = 0;
  row = stage.compose(tracks);
  // Without a gap the first line is 4 + 6 columns long.
  EXPECT_EQ(file.render_to_string(row).find('\n'), 10u);
  EXPECT_EQ(file.render_to_string(Row{}), "");
  // A gap as wide as the line or wider leaves the left art alone on it; one
  // of 2^64 - 1 columns is drawn so too rather than failing to be made.
  stage.gap = 40;
  const std::string alone = file.render_to_string(stage.compose(tracks));
  EXPECT_EQ(alone.substr(0, alone.find('\n')), lines[0].substr(0, 4) + std::string(36, ' '));
  // Adding the left art's 4 columns to SIZE_MAX would wrap round to 3, so a plain sum of widths
  // would wrongly seem to fit the line.
  stage.gap = SIZE_MAX;
  EXPECT_EQ(file.render_to_string(stage.compose(tracks)), alone);
}

TEST(Stage, OffATerminalTheFirstFramesOnce) {
  Stage stage;
  stage.with(frames_art(3, milliseconds(500))).with(frames_art(2, milliseconds(500)));
  const auto file = test::console(std::nullopt, false, 40);
  Recorder out;
  ASSERT_TRUE(stage.play(file, out).ok());
  std::vector<Track> tracks;
  for (const auto& art : stage.arts) tracks.emplace_back(art, Clock::time_point{});
  // Fresh tracks stand at their first frames, and since they are never ticked their start time
  // does not matter.
  EXPECT_EQ(out.data, file.render_to_string(stage.compose(tracks)) + "\n");
  EXPECT_EQ(out.flushes, 1);
  Recorder none;
  ASSERT_TRUE(Stage{}.play(file, none).ok());
  EXPECT_EQ(none.writes, 0);
}

TEST(Stage, TimingOnATerminal) {
  const auto terminal = test::console(std::nullopt, true, 40);
  auto timed = [&](const Stage& s) {
    Recorder out;
    const auto start = Clock::now();
    EXPECT_TRUE(s.play(terminal, out).ok());
    EXPECT_EQ(out.data.rfind("\x1b[?25l", 0), 0u);
    // The hide-cursor sequence is 6 characters long, so index 6 is where the first drawing begins.
    EXPECT_NE(out.data.substr(6, 1), "\r");  // the first drawing erases nothing above it
    EXPECT_NE(out.data.find(gif::show_cursor_sequence()), std::string::npos);
    return std::chrono::duration_cast<milliseconds>(Clock::now() - start);
  };
  Stage one;
  one.with(frames_art(3, milliseconds(100)));
  const milliseconds once = timed(one);
  // Three frames of 100 ms take 300 ms; the 5 ms of slack absorbs rounding, and the wide upper
  // bound tolerates a slow machine.
  EXPECT_GE(once, milliseconds(295));
  EXPECT_LT(once, milliseconds(5000));
  Stage limited = one;
  // Zero is a real limit, not a way of saying there is none, which would take the full 300 ms.
  limited.until = milliseconds(0);
  EXPECT_LT(timed(limited), milliseconds(290));  // short of the frames' 300 ms
  limited.until = milliseconds(600);
  const milliseconds held = timed(limited);  // the last frames stay until the limit
  EXPECT_GE(held, milliseconds(595));
  EXPECT_LT(held, milliseconds(5000));
}

TEST(Stage, StopsAtTheFirstFailedWrite) {
  gif::AnimatedArt forever = frames_art(2, milliseconds(1));
  // Playback without an end means that only the refused write can make play return.
  forever.repeat = {gif::Repeat::Kind::Forever, 0};
  Stage stage;
  stage.with(forever);
  Recorder broken(3);
  auto failed = stage.play(test::console(std::nullopt, true, 40), broken);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "Broken pipe (os error 32)");
  EXPECT_EQ(broken.writes, 3);
  Recorder at_once(0);
  EXPECT_FALSE(stage.play(test::console(std::nullopt, false, 40), at_once).ok());
}

}  // namespace vorn_art::stage_test
