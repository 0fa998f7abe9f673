/*
 * Feeds raw terminal bytes to the Decoder and compares what comes out as short text lines. Bytes
 * go in through feed(), inputs come out through next(), and expire() settles an escape byte that
 * nothing followed. Most tests pass their own time points instead of sleeping, so the time-out can
 * be checked to the millisecond. They cover whole sequences, sequences cut between reads, long
 * pastes, the cursor report and overlong input.
 */
#include "vorn_interact/term_input.h"

#include <gtest/gtest.h>

#include <chrono>

#include "vorn_interact/event.h"

namespace vorn_interact::term_input {
namespace {

using namespace std::chrono_literals;
using namespace std::string_view_literals;
using Clock = Decoder::Clock;

// One line per decoded input: key names, "mouse KIND BUTTON col,row [mods]",
// "paste TEXT", "focus in|out", "report row,col", "drop" for what components
// do not use.
std::string describe(const Input& input) {
  if (const auto* m = std::get_if<MouseInput>(&input)) {
    static constexpr std::string_view ACTIONS[] = {"down", "up", "drag", "moved",
                                                   "scroll_up", "scroll_down", "scroll_left", "scroll_right"};
    static constexpr std::string_view BUTTONS[] = {"left", "right", "middle", "other"};
    // The enum values serve as indexes, so both name tables must keep the order in which the enums
    // are declared.
    std::string out = "mouse " + std::string(ACTIONS[static_cast<int>(m->action)]) + " " +
                      std::string(BUTTONS[static_cast<int>(m->button)]) + " " +
                      std::to_string(m->column) + "," + std::to_string(m->row);
    if (m->shift) out += " shift";
    if (m->alt) out += " alt";
    if (m->ctrl) out += " ctrl";
    return out;
  }
  if (const auto* p = std::get_if<PasteInput>(&input)) return "paste " + p->text;
  if (const auto* f = std::get_if<FocusInput>(&input)) return f->gained ? "focus in" : "focus out";
  if (const auto* r = std::get_if<CursorReport>(&input)) {
    return "report " + std::to_string(r->row) + "," + std::to_string(r->column);
  }
  // Mouse, paste, focus and report inputs have returned above, so what is left is expected to be a
  // key; std::get throws if the event turns out to be something else.
  const auto event = event::from_terminal(input);
  if (!event) return "drop";
  return std::get<event::Key>(*event).to_string();
}

// Takes out the finished inputs only. Bytes of an unfinished sequence stay in the decoder.
std::vector<std::string> drain(Decoder& d) {
  std::vector<std::string> out;
  while (auto input = d.next()) out.push_back(describe(*input));
  return out;
}

// Everything `bytes` decodes to once the escape time-out has passed.
std::vector<std::string> decoded(std::string_view bytes) {
  Decoder d(25ms);
  const Clock::time_point t0{};
  d.feed(bytes, t0);
  // One second is far beyond the 25 ms time-out, so a trailing escape byte comes out as "escape"
  // instead of being held.
  d.expire(t0 + 1s);
  return drain(d);
}

TEST(Decoder, Sequences) {
  using V = std::vector<std::string>;
  // In a key sequence the second number less one is a set of bits: 1 shift, 2 alt, 4 ctrl. So 1;5C
  // is ctrl+right (4) and 1;6D is ctrl+shift+left (5). Mouse positions count from 1 and are
  // reported from 0: 10;5 gives 9,4. In the mouse button number 4 is shift and 16 is ctrl, so 20
  // is the left button with both. The old mouse form adds 32 to each byte: a blank is button 0 and
  // "!" is position 1. The row with \x00 needs the sv suffix, or its view would end before that
  // byte.
  const std::vector<std::pair<std::string_view, V>> cases = {
      {"abc", {"a", "b", "c"}},
      {"\xc3\xa9\xe2\x82\xac", {"\xc3\xa9", "\xe2\x82\xac"}},
      {"\xff" "a", {"\xef\xbf\xbd", "a"}},
      {"\r\t\x7f\x01\x00"sv, {"enter", "tab", "backspace", "ctrl+a", "ctrl+space"}},
      {"\x1b", {"escape"}},
      {"\x1bx", {"alt+x"}},
      {"\x1b\x7f", {"alt+backspace"}},
      {"\x1b\x01", {"ctrl+alt+a"}},
      {"\x1b\xc3\xa9", {"alt+\xc3\xa9"}},
      {"\x1b\x1b", {"escape", "escape"}},
      {"\x1b\x1b[A", {"alt+up"}},
      {"\x1b[A\x1b[B\x1b[C\x1b[D", {"up", "down", "right", "left"}},
      {"\x1b[1;2A\x1b[1;3B\x1b[1;5C\x1b[1;6D", {"shift+up", "alt+down", "ctrl+right", "ctrl+shift+left"}},
      {"\x1bOA\x1bOP\x1bOS", {"up", "f1", "f4"}},
      // The keypad in application mode types its characters.
      {"\x1bOk\x1bOm\x1bOj\x1bOo\x1bOn\x1bOl\x1bOX\x1bOp\x1bOy", {"+", "-", "*", "/", ".", ",", "=", "0", "9"}},
      {"\x1b[H\x1b[F\x1b[1~\x1b[4~", {"home", "end", "home", "end"}},
      {"\x1b[2~\x1b[3~\x1b[5~\x1b[6~\x1b[3;5~", {"insert", "delete", "pageup", "pagedown", "ctrl+delete"}},
      {"\x1b[15~\x1b[24~\x1b[1;2P", {"f5", "f12", "shift+f1"}},
      // The Linux console's F1 to F5; none of their letters is typed.
      {"\x1b[[A\x1b[[C\x1b[[Ea", {"f1", "f3", "f5", "a"}},
      {"\x1b[R", {"f3"}},
      {"\x1b[1;5R", {"ctrl+f3"}},
      {"\x1b[Z", {"shift+tab"}},
      {"\x1b[97;5u\x1b[13u\x1b[97;1:3u", {"ctrl+a", "enter", "drop"}},
      {"\x1b[I\x1b[O", {"focus in", "focus out"}},
      {"\x1b[<0;10;5M\x1b[<0;10;5m", {"mouse down left 9,4", "mouse up left 9,4"}},
      {"\x1b[<2;1;1M\x1b[<32;3;4M\x1b[<35;3;4M", {"mouse down right 0,0", "mouse drag left 2,3", "mouse moved left 2,3"}},
      {"\x1b[<64;5;5M\x1b[<65;5;5M\x1b[<66;5;5M", {"mouse scroll_up left 4,4", "mouse scroll_down left 4,4", "mouse scroll_left left 4,4"}},
      {"\x1b[<20;2;2M", {"mouse down left 1,1 shift ctrl"}},
      {"\x1b[M !!\x1b[M#!!", {"mouse down left 0,0", "mouse up left 0,0"}},
      {"\x1b[32;7;8M", {"mouse down left 6,7"}},
      {"\x1b[200~hello\r\nworld\x1b[201~x", {"paste hello\r\nworld", "x"}},
      {"\x1b[200~\x1b[A\x03\x1b[201~", {"paste \x1b[A\x03"}},
      {"\x1b[200~\xff\x1b[201~", {"paste \xef\xbf\xbd"}},
      {"\x1b[?1;2c\x1b[>0;1;2c", {}},
      {"\x1b[1;2$x", {}},
      // rxvt's shifted, control and control-shifted keys; the key typed
      // right after one is kept.
      {"\x1b[7$a\x1b[3$\x1b[23$", {"shift+home", "a", "shift+delete", "shift+f11"}},
      {"\x1b[5^\x1b[8@\x1b[11^", {"ctrl+pageup", "ctrl+shift+end", "ctrl+f1"}},
      {"\x1b[12\x01", {"ctrl+a"}},
  };
  for (const auto& [bytes, expected] : cases) {
    // PrintToString writes control bytes as escapes, so a failure does not send them to the
    // terminal running the tests.
    EXPECT_EQ(decoded(bytes), expected) << ::testing::PrintToString(std::string(bytes));
  }
}

TEST(Decoder, EscapeWaitsForItsTimeOut) {
  Decoder d(25ms);
  const Clock::time_point t0{};
  d.feed("\x1b", t0);
  // A lone escape byte may still be the start of a sequence, so it is held and not yet an input.
  EXPECT_FALSE(d.ready());
  EXPECT_EQ(d.held(), 1u);
  // 25 ms less the 10 ms gone by leaves 15 ms. A caller can use this as the longest time to wait
  // for more bytes.
  EXPECT_EQ(d.time_left(t0 + 10ms), std::optional<Clock::duration>(15ms));
  d.expire(t0 + 10ms);
  EXPECT_FALSE(d.ready());
  // A byte inside the time-out makes Alt+key.
  d.feed("x", t0 + 20ms);
  EXPECT_EQ(drain(d), std::vector<std::string>{"alt+x"});
  EXPECT_FALSE(d.time_left(t0 + 20ms).has_value());
  // After it, the Escape stands alone and the next byte is its own key.
  d.feed("\x1b", t0 + 100ms);
  // Exactly 25 ms after the feed at 100 ms: the time-out counts as passed at its very end, not
  // just after it.
  d.expire(t0 + 125ms);
  d.feed("x", t0 + 130ms);
  EXPECT_EQ(drain(d), (std::vector<std::string>{"escape", "x"}));
}

TEST(Decoder, SequencesSplitAcrossReads) {
  const std::string_view whole = "\x1b[1;5A\xe2\x82\xac\x1b[<0;3;4M\x1b[200~p\x1b[201~\x1bOQ\x1b[[B";
  // The whole string decoded at once sets the expectation, so this test is about the cuts alone.
  // The string mixes a key, a three-byte character, a mouse press, a paste and two kinds of
  // function key.
  const std::vector<std::string> expected = decoded(whole);
  // Starts at 1 and stops before the size, so both parts have at least one byte. The cuts also
  // fall inside the multi-byte character and inside the paste markers.
  for (std::size_t cut = 1; cut < whole.size(); ++cut) {
    Decoder d(25ms);
    d.feed(whole.substr(0, cut));
    d.feed(whole.substr(cut));
    EXPECT_EQ(drain(d), expected) << cut;
    EXPECT_EQ(d.held(), 0u) << cut;
  }
}

TEST(Decoder, PasteIsHeldUntilItsEnd) {
  Decoder d(25ms);
  const Clock::time_point t0{};
  // The feed stops in the middle of the end marker. Inside a paste the escape time-out does not
  // apply: expire() gives nothing out, and there is no time left to report.
  d.feed("\x1b[200~abc\x1b[20", t0);
  d.expire(t0 + 1s);
  EXPECT_FALSE(d.ready());
  EXPECT_FALSE(d.time_left(t0 + 1s).has_value());
  // "1~" completes the marker, whose first bytes must not end up in the text; the q after it is an
  // ordinary key.
  d.feed("1~q", t0 + 2s);
  EXPECT_EQ(drain(d), (std::vector<std::string>{"paste abc", "q"}));
  // A large paste fed in small pieces stays linear and intact.
  std::string big(200000, 'z');
  Decoder large;
  large.feed("\x1b[200~");
  for (std::size_t i = 0; i < big.size(); i += 7) large.feed(std::string_view(big).substr(i, 7));
  large.feed("\x1b[201~");
  const auto paste = large.next();
  ASSERT_TRUE(paste.has_value());
  EXPECT_EQ(std::get<PasteInput>(*paste).text, big);
}

TEST(Decoder, CursorReportKeepsEarlierKeysInOrder) {
  Decoder d;
  // ESC [row;columnR can be a cursor report or F3 with modifiers. The decoder reads it as a report
  // only while one is expected, and the first report ends that.
  d.expect_cursor_report(true);
  d.feed("ab\x1b[A\x1b[12;40Rc");
  EXPECT_EQ(drain(d), (std::vector<std::string>{"a", "b", "up", "report 11,39", "c"}));
  EXPECT_FALSE(d.expecting_cursor_report());
  // Once answered, the same bytes are F3 with modifiers again.
  d.feed("\x1b[12;40R");
  // 40 less one is 39, or 32+4+2+1: the bits for ctrl, alt and shift are all set, and the 32 does
  // not show in the name.
  EXPECT_EQ(drain(d), std::vector<std::string>{"ctrl+alt+shift+f3"});
}

TEST(Decoder, OverlongSequenceIsDropped) {
  Decoder d;
  d.feed("\x1b[" + std::string(1000, '1'));
  // 1002 bytes went in, but an unfinished sequence must not make the buffer grow without bound.
  EXPECT_LT(d.held(), 300u);
  d.feed("~z");
  const auto out = drain(d);
  ASSERT_FALSE(out.empty());
  // Only the last input is checked: the key after the overlong sequence must come through,
  // whatever else is given out before it.
  EXPECT_EQ(out.back(), "z");
}

}  // namespace
}  // namespace vorn_interact::term_input
