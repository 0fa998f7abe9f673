/*
 * Checks the drawing half of the kit: routines that lay styled segments over each other, and the
 * small state objects that turn keys and mouse events into offsets, positions and menu results.
 * Positions are measured in terminal cells, so wide characters and cut edges get cases of their
 * own. The state objects are driven by a sequence of events, each starting from the state the
 * previous one left, so the order of the statements matters. Return values say whether an event
 * was used or what the menu wants done.
 */
#include <gtest/gtest.h>

#include "vorn/segment.h"
#include "vorn/style.h"
#include "vorn/text.h"
#include "vorn_interact/event.h"
#include "vorn_interact/components/theme.h"
#include "vorn_interact/kit.h"

namespace vorn_interact::kit {
namespace {

using event::Key;
using event::KeyCode;
using event::Mouse;
using event::MouseButton;
using event::MouseKind;
using vorn::Line;
using vorn::Segment;

// Styles are lost here, so tests that care about them look at the segments directly.
std::string text_of(const Line& line) {
  std::string out;
  for (const Segment& s : line) out += s.text;
  return out;
}

vorn::Style style(std::string_view s) { return vorn::Style::parse(s).value(); }

TEST(LineRoutines, OverlayAndPlace) {
  const Line base = {Segment("abcd")};
  // Four cells of text, six of padding up to column 10, then the overlay. A base longer than the
  // overlay keeps its tail, as in the next check.
  EXPECT_EQ(text_of(overlay(base, 10, Line{Segment("XY")})), "abcd      XY");
  EXPECT_EQ(text_of(overlay(Line{Segment("abcdefgh")}, 2, Line{Segment("XY")})), "abXYefgh");
  // Column 1 is the right half of the first two-cell character. Half a character cannot be drawn,
  // so its left cell becomes a space and the line stays six cells wide.
  EXPECT_EQ(text_of(overlay(Line{Segment("\u6f22\u6f22\u6f22")}, 1, Line{Segment("X")})), " X\u6f22\u6f22");

  vorn::Lines block = {{Segment("one")}, {Segment("two", style("red"))}};
  // The block has two lines and the target row is 5, so it grows to six. The last argument is
  // merged into what was already there: red becomes red and dim, an unstyled segment just dim.
  place(block, 1, 5, {{Segment("T")}}, style("dim"));
  ASSERT_EQ(block.size(), 6u);
  EXPECT_EQ(text_of(block[5]), " T");
  ASSERT_EQ(block[1].size(), 1u);
  EXPECT_EQ(block[1][0].style, style("red dim"));
  EXPECT_EQ(block[0][0].style, style("dim"));
}

TEST(LineRoutines, PastedFrameHighlight) {
  // Carriage return and line feed are replaced one by one, hence two spaces for one line break.
  EXPECT_EQ(pasted("a\r\nb", " "), "a  b");
  EXPECT_EQ(pasted("a\r\nb", ""), "ab");
  // The tab becomes the replacement, while escape, delete and U+0085 vanish. What followed the
  // escape stays behind as harmless visible text.
  EXPECT_EQ(pasted("x\ty\x1b[2J\x7f\u0085z", " "), "x y[2Jz");

  // The width counts the inside: 3 cells plus two borders. The title does not fit and is left out,
  // and the content is padded to the border.
  const auto narrow = frame({{Segment("hi")}}, 3, "Actions", std::nullopt);
  ASSERT_EQ(narrow.size(), 3u);
  EXPECT_EQ(text_of(narrow[0]), "\u256d\u2500\u2500\u2500\u256e");
  EXPECT_EQ(text_of(narrow[1]), "\u2502hi \u2502");
  EXPECT_EQ(text_of(narrow[2]), "\u2570\u2500\u2500\u2500\u256f");
  // A title needs its own width, a blank on either side and one leading dash: 7 + 2 + 1 = 10 just
  // fits.
  EXPECT_EQ(text_of(frame({}, 10, "Actions", std::nullopt)[0]), "\u256d\u2500 Actions \u256e");
  EXPECT_EQ(text_of(frame({}, 8, "ab", std::nullopt)[0]), "\u256d\u2500 ab \u2500\u2500\u2500\u256e");
  // a title cannot start an escape sequence in the border
  EXPECT_EQ(text_of(frame({}, 8, "\x1b]x", std::nullopt)[0]), "\u256d\u2500 \u241b]x \u2500\u2500\u256e");

  const auto base = style("italic"), lit = style("bold");
  const std::vector<std::size_t> positions = {0, 2};
  const Line lined = highlight("abc", positions, base, lit);
  ASSERT_EQ(lined.size(), 3u);
  // The lit style is laid over the base rather than replacing it, so italic survives.
  EXPECT_EQ(lined[0], Segment("a", style("italic bold")));
  EXPECT_EQ(lined[1], Segment("b", base));
  EXPECT_EQ(lined[2], Segment("c", style("italic bold")));
  const std::vector<std::size_t> second = {1};
  // Positions count characters, not bytes: 1 is the "a", although the letter before it takes two
  // bytes.
  const Line plain = highlight("\u00e9ab", second, std::nullopt, lit);
  ASSERT_EQ(plain.size(), 3u);
  EXPECT_EQ(plain[0], Segment("\u00e9"));
  EXPECT_EQ(plain[1], Segment("a", lit));
  // Positions past the end of the text are ignored.
  EXPECT_TRUE(highlight("", positions, base, lit).empty());
}

TEST(ScrollState, ActionsKeysWheel) {
  // Ten lines in a height of 4 give a largest offset of 10 - 4 = 6. Paging down from 5 stops
  // there, and paging up from 6 moves a full height, to 2.
  ScrollState s{10, 0};
  EXPECT_TRUE(s.act("bottom", 4));
  EXPECT_EQ(s.offset, 6u);
  s.offset = 5;
  s.act("page-down", 4);
  EXPECT_EQ(s.offset, 6u);
  s.act("page-up", 4);
  EXPECT_EQ(s.offset, 2u);
  s.act("page-up", 0);  // height 0 pages by one line
  EXPECT_EQ(s.offset, 1u);
  EXPECT_FALSE(s.act("sideways", 4));
  // With fewer lines than the height the largest offset is 0; subtracting unsigned numbers without
  // a check would wrap around to a huge one.
  ScrollState small{3, 0};
  for (const char* name : {"bottom", "page-down", "scroll-down", "top", "scroll-up", "page-up"}) {
    small.act(name, 4);
    EXPECT_EQ(small.offset, 0u) << name;
  }

  ScrollState k{10, 0};
  EXPECT_TRUE(k.handle_key(Key::chr('j'), 4));
  EXPECT_EQ(k.offset, 1u);
  // With ctrl held, j is another key and is left for the caller, as the false result tells.
  EXPECT_FALSE(k.handle_key(Key::chr('j', false, true), 4));
  EXPECT_TRUE(k.handle_key(Key::chr('G'), 4));
  EXPECT_EQ(k.offset, 6u);
  EXPECT_TRUE(k.handle_key(Key::of(KeyCode::Home), 4));
  EXPECT_EQ(k.offset, 0u);
  EXPECT_FALSE(k.handle_key(Key::chr('x'), 4));

  ScrollState w{10, 1};
  Mouse wheel;
  wheel.kind = MouseKind::WheelUp;
  // From offset 1 the wheel stops at 0 instead of passing below it.
  EXPECT_TRUE(w.handle_mouse(wheel, 4));
  EXPECT_EQ(w.offset, 0u);
  wheel.kind = MouseKind::WheelDown;
  w.handle_mouse(wheel, 4);
  w.handle_mouse(wheel, 4);
  w.handle_mouse(wheel, 4);
  EXPECT_EQ(w.offset, 6u);
  wheel.kind = MouseKind::Press;
  EXPECT_FALSE(w.handle_mouse(wheel, 4));
}

TEST(Divider, ClampDragNudge) {
  Divider d{std::nullopt, 12, 12, 3, false};
  // The minimum is 12 on both sides and the divider takes 3, so at a total of 40 the largest
  // position is 40 - 12 - 3 = 25. At 20 that would be 5, below the left minimum, and the left side
  // wins with 12. At 8 even that does not fit, so the position is the total.
  const std::vector<std::tuple<std::size_t, std::size_t, std::size_t>> clamps = {
      {0, 40, 12}, {30, 40, 25}, {20, 40, 20}, {0, 20, 12}, {19, 20, 12}, {30, 8, 8}, {0, 8, 8}};
  for (const auto& [value, total, expected] : clamps) EXPECT_EQ(d.clamp(value, total), expected) << value << " " << total;

  // With no position set, the given default is used; after a nudge the stored position takes over,
  // as the later call shows.
  EXPECT_EQ(d.resolve(40, 17), 17u);
  d.nudge(-100, 20, 40);
  EXPECT_EQ(d.position, 12u);
  // The extreme steps must saturate, as adding them to the current 20 plainly could overflow.
  d.nudge(std::numeric_limits<long long>::max(), 20, 40);
  EXPECT_EQ(d.position, 25u);
  d.nudge(std::numeric_limits<long long>::min(), 20, 40);
  EXPECT_EQ(d.position, 12u);
  EXPECT_EQ(d.resolve(30, 17), 12u);

  Divider m{std::nullopt, 2, 2, 1, false};
  Mouse press{MouseKind::Press, MouseButton::Right, 5, 0};
  // A right press does not grab the divider, and a release with no drag going on is not used.
  EXPECT_EQ(m.handle_mouse(press, 5, 5, 20), (Divider::Used{false, 5}));
  Mouse release{MouseKind::Release, MouseButton::Left, 5, 0};
  EXPECT_EQ(m.handle_mouse(release, 5, 5, 20), (Divider::Used{false, 5}));
  press.button = MouseButton::Left;
  EXPECT_EQ(m.handle_mouse(press, 5, 5, 20), (Divider::Used{true, 5}));
  Mouse drag{MouseKind::Drag, MouseButton::Left, 30, 0};
  // Dragging to 30 is held at 20 - 2 - 1 = 17.
  EXPECT_EQ(m.handle_mouse(drag, 30, 5, 20), (Divider::Used{true, 17}));
  // The release ends the drag without moving anything: it returns the 30 it was given, while the
  // stored position stays 17.
  EXPECT_EQ(m.handle_mouse(release, 30, 5, 20), (Divider::Used{true, 30}));
  EXPECT_FALSE(m.dragging);
  EXPECT_EQ(m.position, 17u);
  EXPECT_FALSE(m.handle_mouse(press, 4, 5, 20).used);
}

}  // namespace
}  // namespace vorn_interact::kit

namespace vorn_interact::kit {
namespace {

// One action has a key of its own and one has none; ctrl+a is the key of the menu itself.
ActionMenu menu() {
  ActionMenu m;
  m.actions = {{"open", "Open", event::Key::chr('o')}, {"rm", "Delete", std::nullopt}};
  m.key = event::Key::chr('a', false, true);
  return m;
}

TEST(ActionMenu, SizeKeysClicksRender) {
  ActionMenu m = menu();
  // Three rows: two actions and the line of hints.
  EXPECT_EQ(m.size(), (std::pair<std::size_t, std::size_t>(35, 3)));
  // Up from the first action wraps around to the last, and tab from the last wraps back to the
  // first.
  EXPECT_TRUE(std::holds_alternative<ActionMenu::Stay>(m.handle(event::Key::of(event::KeyCode::Up), 5)));
  EXPECT_EQ(m.focus, 1u);
  const auto run = m.handle(event::Key::of(event::KeyCode::Enter), 5);
  ASSERT_TRUE(std::holds_alternative<ActionMenu::Run>(run));
  EXPECT_EQ(std::get<ActionMenu::Run>(run).action.id, "rm");
  m.handle(event::Key::of(event::KeyCode::Tab), 5);
  EXPECT_EQ(m.focus, 0u);
  // The menu's own key closes it again. A plain "a" is no action's key, so the menu stays open.
  EXPECT_TRUE(std::holds_alternative<ActionMenu::Close>(m.handle(event::Key::chr('a', false, true), 5)));
  EXPECT_TRUE(std::holds_alternative<ActionMenu::Stay>(m.handle(event::Key::chr('a'), 5)));
  EXPECT_TRUE(std::holds_alternative<ActionMenu::Close>(m.handle(event::Key::of(event::KeyCode::Escape), 5)));
  // An action's key runs it directly, whichever action has the focus.
  const auto by_key = m.handle(event::Key::chr('o'), 5);
  ASSERT_TRUE(std::holds_alternative<ActionMenu::Run>(by_key));
  EXPECT_EQ(std::get<ActionMenu::Run>(by_key).action.id, "open");

  // The first action is on row 5, so row 6 means action 1. Row 7 is the hint line, which holds no
  // action, and a click there closes the menu.
  event::Mouse click{event::MouseKind::Press, event::MouseButton::Left, 40, 6};
  const auto clicked = m.handle(click, 5);
  ASSERT_TRUE(std::holds_alternative<ActionMenu::Run>(clicked));
  EXPECT_EQ(std::get<ActionMenu::Run>(clicked).action.id, "rm");
  click.row = 7;
  EXPECT_TRUE(std::holds_alternative<ActionMenu::Close>(m.handle(click, 5)));
  // Moving the pointer outside the actions must not close the menu; a press does that.
  click.kind = event::MouseKind::Move;
  EXPECT_TRUE(std::holds_alternative<ActionMenu::Stay>(m.handle(click, 5)));
  EXPECT_TRUE(std::holds_alternative<ActionMenu::Stay>(m.handle(event::Tick{}, 5)));

  const auto theme = components::Theme::default_theme();
  const auto lines = m.render(theme, 40);
  ASSERT_EQ(lines.size(), 3u);
  // The key column starts two cells after the longest label: "Open" is padded to the six cells of
  // "Delete" plus two.
  EXPECT_EQ(text_of(lines[0]), "  \u276f Open    o");
  EXPECT_EQ(lines[0][0].style, theme.pointer_style);
  EXPECT_EQ(text_of(lines[1]), "    Delete");
  EXPECT_EQ(text_of(lines[2]), "  \u2191\u2193 move \u00b7 enter run \u00b7 esc close");
  EXPECT_EQ(text_of(m.render(theme, 6)[0]), "  \u276f Op");
}

}  // namespace
}  // namespace vorn_interact::kit

namespace vorn_interact::kit {
namespace {

TEST(LineRoutines, IconAndQuestion) {
  vorn::Text two("ab\ncd");
  // The style runs across the line break, yet the icon keeps the first line alone and holds no
  // empty segments.
  two.stylize(vorn::Style::parse("red").value(), 0, 5);
  const Line first = icon(two);
  EXPECT_EQ(text_of(first), "ab");
  for (const Segment& s : first) EXPECT_FALSE(s.text.empty());
  EXPECT_TRUE(icon(vorn::Text("")).empty());
  const std::string wide(5000, 'x');
  // An icon is cut at 4096 cells, however long its text.
  EXPECT_EQ(kit::width(icon(vorn::Text(wide))), 4096u);

  const auto theme = components::Theme::default_theme();
  const Line q = question(theme, "Name?");
  // Styles are checked by segment index, so splitting the prompt differently breaks this test even
  // when its text is unchanged.
  ASSERT_EQ(q.size(), 6u);
  EXPECT_EQ(text_of(q), "? Name? \u203a ");
  EXPECT_EQ(q[0].style, theme.question_style);
  EXPECT_EQ(q[4].style, theme.muted_style);
}

}  // namespace
}  // namespace vorn_interact::kit
