/*
 * Checks the exact bytes a Live display writes from start through refresh to stop. Fixture gives
 * Live a StringWriter, so a test can read the output so far, clear it and look at one step alone.
 * On a terminal the cursor is hidden at start and shown again at stop, and frames are redrawn over
 * each other; elsewhere output waits for stop.
 */
#include "vorn/live.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "vorn/text_render.h"

#include "test_support.h"

namespace vorn {
namespace live_test {

Console make_console(bool terminal, std::size_t height = 25) {
  ConsoleBuilder b;
  b.width = 20;
  b.height = height;
  b.is_terminal = terminal;
  return testing::detached_console(std::move(b));
}

std::unique_ptr<Renderable> text(std::string_view s) {
  return std::make_unique<TextRenderable>(Text(s));
}

struct Fixture {
  explicit Fixture(bool terminal, bool transient = false, std::size_t height = 25)
      : live(make_console(terminal, height), LiveRender(text("a\nb\nc")),
             std::make_unique<StringWriter>(), transient) {}
  // The cast holds because the constructor installs a StringWriter and the tests leave it in
  // place.
  std::string& out() { return static_cast<StringWriter&>(*live.writer).data; }
  Live live;
};

constexpr const char* HIDE = "\x1b[?25l";
constexpr const char* SHOW = "\x1b[?25h";
// Erases a three-line frame upwards from its last line, ready for the next one to be drawn in its
// place.
constexpr const char* BACK3 = "\r\x1b[2K\x1b[1A\x1b[2K\x1b[1A\x1b[2K";

TEST(Live, TerminalSequence) {
  Fixture f(true);
  f.live.start();
  // Starting twice must not hide the cursor or draw the frame again.
  f.live.start();
  EXPECT_EQ(f.out(), std::string(HIDE) + "a\nb\nc");
  f.live.live_render.set_renderable(text("d\ne\nf"));
  f.live.refresh();
  EXPECT_EQ(f.out(), std::string(HIDE) + "a\nb\nc" + BACK3 + "d\ne\nf");
  f.out().clear();
  f.live.stop();
  // Stopping redraws the frame once more, then ends the line so that later output begins below it.
  EXPECT_EQ(f.out(), std::string(BACK3) + "d\ne\nf\n" + SHOW);
  EXPECT_FALSE(f.live.is_started());
  f.out().clear();
  f.live.stop();
  EXPECT_EQ(f.out(), "");
}

TEST(Live, StopWithoutStartWritesNothing) {
  Fixture f(true);
  f.live.stop();
  EXPECT_EQ(f.out(), "");
}

TEST(Live, StopDrawsTheFullFrame) {
  Fixture f(true, false, 3);
  f.live.live_render.set_renderable(text("1\n2\n3\n4\n5"));
  f.live.start();
  EXPECT_EQ(f.out(), std::string(HIDE) + "1\n2\n        ...         ");
  f.out().clear();
  f.live.stop();
  // Only the three rows that were on screen are erased, though five are then drawn: the way back
  // follows the previous frame, not the new one.
  EXPECT_EQ(f.out(), std::string(BACK3) + "1\n2\n3\n4\n5\n" + SHOW);
  EXPECT_EQ(f.live.live_render.vertical_overflow, VerticalOverflow::Visible);
}

TEST(Live, TransientTerminalErasesTheFrame) {
  Fixture f(true, true);
  f.live.start();
  f.out().clear();
  f.live.stop();
  // The final frame is drawn first and then erased from the line below it, so three moves up are
  // needed instead of two.
  EXPECT_EQ(f.out(), std::string(BACK3) + "a\nb\nc\n" + SHOW +
                         "\r\x1b[1A\x1b[2K\x1b[1A\x1b[2K\x1b[1A\x1b[2K");
}

TEST(Live, NonTerminalGetsOnlyTheFinalFrame) {
  Fixture f(false);
  f.live.start();
  f.live.refresh();
  EXPECT_EQ(f.out(), "");
  f.live.stop();
  // No control codes and no closing newline here; a transient display off a terminal writes
  // nothing whatsoever.
  EXPECT_EQ(f.out(), "a\nb\nc");

  Fixture t(false, true);
  t.live.start();
  t.live.stop();
  EXPECT_EQ(t.out(), "");
}

TEST(Live, EmptyFrameStopsWithoutNewline) {
  Live live(make_console(true), LiveRender(nullptr), std::make_unique<StringWriter>());
  live.start();
  live.stop();
  // Without rows there is no line to end, so the newline before the cursor is shown is left out.
  EXPECT_EQ(static_cast<StringWriter&>(*live.writer).data,
            std::string(HIDE) + "\r\x1b[2K" + SHOW);
}

class FailingWriter final : public LiveWriter {
 public:
  bool write_text(std::string_view) override {
    ++calls;
    return false;
  }
  int calls = 0;
};

TEST(Live, FailedWritesAreIgnored) {
  auto writer = std::make_unique<FailingWriter>();
  // Taken before the move, since Live owns the writer afterwards. It stays valid because live
  // outlasts the checks.
  FailingWriter* w = writer.get();
  Live live(make_console(true), LiveRender(text("x")), std::move(writer));
  live.start();
  live.refresh();
  live.stop();
  // A false return does not cut the sequence short: later steps still try to write and stop still
  // ends the display.
  EXPECT_EQ(w->calls, 4);
  EXPECT_FALSE(live.is_started());
}

}  // namespace live_test
}  // namespace vorn
