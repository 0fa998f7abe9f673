/*
 * Drives the multi-line TextArea through key presses, pastes and fixed screen sizes, and checks
 * its text, its caret and the drawn frame. The caret is a line index and a byte offset in that
 * line, while drawing and vertical moves count terminal cells, so many cases use tabs, wide
 * characters and combining marks, where the two differ. Helpers build a new screen for each call;
 * what lasts between calls is kept in the area itself. The last tests run the area in the headless
 * loop and through its line-by-line prompt.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "vorn/console.h"
#include "vorn_interact/components/text_area.h"
#include "vorn_interact/event_loop.h"
#include "vorn_interact/headless.h"
#include "vorn_interact/component_fixture.h"

namespace vorn_interact::components::textarea {
namespace {

using component::Flow;
using event::Key;

using testing::plain;
using testing::Screen;

std::string drawn(TextArea& area, std::size_t width = 60, std::size_t height = 10) {
  Screen screen(width, height);
  return testing::plain_view(area.render(screen.context));
}

// The screen size matters for more than drawing: scrolling depends on the height handed in here.
Flow<std::string> press(TextArea& area, std::string_view names, std::size_t width = 40, std::size_t height = 10) {
  Screen screen(width, height);
  return testing::press_keys<std::string>(names, [&](const Key& key) { return area.handle(key, screen.context); });
}

// Sends characters as they are, past the key names. A tab typed this way stays a tab, while
// press(area, "tab") inserts four spaces.
void type(TextArea& area, std::u32string_view text) {
  Screen screen(40, 10);
  for (char32_t c : text) (void)area.handle(Key::chr(c), screen.context);
}

// First the line, then the byte offset in it; not characters and not cells.
std::pair<std::size_t, std::size_t> caret(const TextArea& area) { return {area.caret_row, area.caret_column}; }

// ---- Text operations ----

TEST(TextAreaText, CleanLengthTruncate) {
  EXPECT_EQ(clean("a\r\nb\rc\n\n"), "a\nb\nc\n\n");
  // Only the escape byte itself is a control, so the "[2J" after it stays as plain text. \xc2\x85
  // is a control character of two bytes and goes as a whole.
  EXPECT_EQ(clean("\x01x\x7f\xc2\x85y\t \x1b[2J"), "xy\t [2J") << "controls go, tabs and spaces stay";
  EXPECT_EQ(clean("\xff"), "\xef\xbf\xbd");
  struct Case {
    const char* text;
    std::size_t n;
    const char* prefix;
  };
  // A cluster counts as one unit and so does a line break: of "ab\ncd", 3 units are "ab\n" and 4
  // are "ab\nc". The accent after e costs nothing extra, and a number past the end keeps the whole
  // text.
  const std::vector<Case> cases = {
      {"ab\ncd", 2, "ab"},       {"ab\ncd", 3, "ab\n"},      {"ab\ncd", 4, "ab\nc"},
      {"ab\ncd", 99, "ab\ncd"},  {"e\xcc\x81x", 1, "e\xcc\x81"}, {"\t\tx", 2, "\t\t"},
      {"", 3, ""},               {"a\n\nb", 2, "a\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(truncate(c.text, c.n), c.prefix) << c.text << " " << c.n;
  EXPECT_EQ(length("ab\ncd"), 5u);
  EXPECT_EQ(length("\t\xe6\x97\xa5" "e\xcc\x81"), 3u) << "a tab, a wide character and a cluster with a mark";
  // Each entry holds the first byte, the byte after the last one, and the width in cells: the tab
  // is one byte but four cells.
  EXPECT_EQ(graphemes("a\tb"), (std::vector<Cluster>{{0, 1, 1}, {1, 2, 4}, {2, 3, 1}}));
  // Four regional letters, which pair up into two flags.
  const std::string flags = "\U0001F1EB\U0001F1F7\U0001F1E9\U0001F1EA";
  EXPECT_EQ(length(flags), 2u) << "a flag is one unit";
  EXPECT_EQ(truncate(flags, 1), "\U0001F1EB\U0001F1F7") << "never half a flag";
  EXPECT_EQ(truncate(flags, 0), "");
  EXPECT_EQ(length("\U0001F44D\U0001F3FD\U0001F44B"), 2u) << "an emoji with its skin tone is one unit";
}

TEST(TextAreaText, LimitHoldsForTypingAndPaste) {
  TextArea area("Q");
  area.with_char_limit(3);
  type(area, U"abcd");
  EXPECT_EQ(area.text(), "abc");
  // The area is full with three clusters, but the accent adds no cluster, so the length stays at
  // 3.
  type(area, U"\u0301");
  EXPECT_EQ(area.text(), "abc\xcc\x81") << "a mark joining the last cluster still goes in";
  TextArea pasted("Q");
  pasted.with_char_limit(5).value("ab");
  Screen screen(40, 10);
  (void)pasted.handle(event::Paste{"1\r\n2345"}, screen.context);
  // The paste is cleaned to "1\n2345" first. "ab" has used 2 of the 5 units, so three more fit:
  // the 1, the line break and the 2.
  EXPECT_EQ(pasted.text(), "ab1\n2") << "cut to the longest prefix that fits";
  TextArea cut("Q");
  // A limit set after the value cuts the text at once: 5 letters, the line break and the w make 7.
  // The caret moves back to the new end.
  cut.value("hello\nworld").with_char_limit(7);
  EXPECT_EQ(cut.text(), "hello\nw");
  EXPECT_EQ(caret(cut), std::make_pair(std::size_t{1}, std::size_t{1}));
}

// ---- Caret moves and edits ----

TEST(TextAreaEdit, JoinsAtLineEdges) {
  TextArea area("Q");
  area.value("ab\ncd");
  // value() leaves the caret at the end of the text, so "home" goes to the start of "cd" and
  // backspace joins it to the line above. The caret then stands at the seam, byte 2.
  press(area, "home backspace");
  EXPECT_EQ(area.lines, (std::vector<std::string>{"abcd"}));
  EXPECT_EQ(caret(area), std::make_pair(std::size_t{0}, std::size_t{2}));
  area.value("ab\ncd");
  // The same join from the other side: delete at the end of the first line pulls the next one up.
  press(area, "up end delete");
  EXPECT_EQ(area.lines, (std::vector<std::string>{"abcd"}));
  press(area, "end delete ctrl+home backspace");
  EXPECT_EQ(area.lines, (std::vector<std::string>{"abcd"})) << "nothing happens at the ends";
  // ctrl+home above left the caret at 0, so two steps right put it before "cd", which ctrl+k
  // removes. One step left and ctrl+u then remove the "a" before the caret.
  press(area, "right right ctrl+k");
  EXPECT_EQ(area.text(), "ab");
  press(area, "left ctrl+u");
  EXPECT_EQ(area.text(), "b");
}

TEST(TextAreaEdit, VerticalKeepsTheCellColumn) {
  TextArea area("Q");
  area.value("abcdef\nab\n\xe6\x97\xa5\xe6\x9c\xac\nabcdef");
  press(area, "ctrl+home right right right right down");
  EXPECT_EQ(caret(area), std::make_pair(std::size_t{1}, std::size_t{2})) << "a shorter line: its end";
  area.caret_row = 2;
  area.caret_column = 6;  // after two wide characters: 4 cells
  // The target is found by cells: byte 6 is cell 4 here, which is byte 4 in the plain line below.
  // Going up again maps cell 4 back to byte 6; copying byte offsets would give 4, inside a
  // character.
  press(area, "down");
  EXPECT_EQ(caret(area), std::make_pair(std::size_t{3}, std::size_t{4}));
  press(area, "up");
  EXPECT_EQ(caret(area), std::make_pair(std::size_t{2}, std::size_t{6}));
  // Page moves stop at the first and last line instead of running past them.
  press(area, "pagedown");
  EXPECT_EQ(caret(area).first, 3u);
  press(area, "pageup");
  EXPECT_EQ(caret(area).first, 0u);
}

TEST(TextAreaEdit, MergedClustersKeepTheCaretOnABoundary) {
  // "\xcc\x81" is a combining acute accent: whatever comes to stand before it
  // joins its cluster, and the caret goes after the merged cluster.
  struct Case {
    const char* name;
    const char* text;
    std::size_t row, column;
    const char* keys;
    std::u32string typed;
    const char* after;
    std::size_t caret;
  };
  // In the first case the typed e joins the two-byte accent already there, so the caret must land
  // at byte 3, after the whole cluster. Byte 1, just after the e, would lie inside it.
  const std::vector<Case> cases = {
      {"typed before a mark", "\xcc\x81", 0, 0, "", U"e", "e\xcc\x81", 3},
      {"backspace join", "a\n\xcc\x81" "b", 1, 0, "backspace", U"", "a\xcc\x81" "b", 3},
      {"delete join", "a\n\xcc\x81" "b", 0, 1, "delete", U"", "a\xcc\x81" "b", 3},
  };
  for (const Case& c : cases) {
    TextArea area("Q");
    area.value(c.text);
    // The caret is set directly, because value() puts it at the end of the text.
    area.caret_row = c.row;
    area.caret_column = c.column;
    if (*c.keys) press(area, c.keys);
    if (!c.typed.empty()) type(area, c.typed);
    EXPECT_EQ(area.text(), c.after) << c.name;
    EXPECT_EQ(area.caret_column, c.caret) << c.name;
    // stops() lists the offsets in a line where the caret may stand; the caret must be one of them
    // after the edit.
    const std::vector<std::size_t> stops = area.stops(area.lines[area.caret_row]);
    EXPECT_NE(std::find(stops.begin(), stops.end(), area.caret_column), stops.end()) << c.name;
  }
}

TEST(TextAreaEdit, DeleteWordStaysOnTheLine) {
  TextArea area("Q");
  area.value("one\nfoo bar  ");
  // ctrl+w takes the blanks before the caret together with the word before them, so "bar  " goes
  // in one press.
  press(area, "ctrl+w");
  EXPECT_EQ(area.text(), "one\nfoo ");
  // The first press empties the line; the second finds the caret at its start and does nothing.
  press(area, "ctrl+w ctrl+w");
  EXPECT_EQ(area.text(), "one\n") << "never crosses the line's start";
}

TEST(TextAreaEdit, KeysTypeAndIgnore) {
  TextArea area("Q");
  type(area, U"a\tb");
  press(area, "tab enter");
  EXPECT_EQ(area.text(), "a\tb    \n");
  Screen screen(40, 10);
  // An x with a modifier is not typed. Ignored tells the caller that the area had no use for the
  // key.
  EXPECT_TRUE(std::holds_alternative<component::Ignored>(area.handle(Key::chr(U'x', false, true), screen.context)));
  EXPECT_TRUE(std::holds_alternative<component::Continue>(area.handle(Key::parse("shift+left").value(), screen.context)));
  EXPECT_EQ(caret(area), std::make_pair(std::size_t{0}, std::size_t{7})) << "an unbound shifted arrow moves";
}

// ---- Drawing ----

TEST(TextAreaDraw, EditingFrame) {
  TextArea area("Notes");
  // The frame has a prompt row, as many text rows as the height says, and a row of key hints; "~"
  // marks rows past the end of the text.
  area.with_height(3).with_placeholder("write here");
  EXPECT_EQ(drawn(area),
            "? Notes \u203a \n\u2502 write here\n~\n~\n  enter new line \u00b7 ctrl+d submit \u00b7 esc cancel");
  area.value("a\tb\nc").with_char_limit(10).with_submit_key(Key::parse("ctrl+s").value());
  Screen screen(60, 10);
  const component::View view = area.render(screen.context);
  EXPECT_EQ(plain(view.lines[1]), "\u2502 a    b");
  EXPECT_EQ(plain(view.lines[4]), "  5/10 \u00b7 enter new line \u00b7 ctrl+s submit \u00b7 esc cancel");
  // Row 0 is the prompt, so the second text line is row 2. Its column is the two cells of the
  // gutter plus the one of "c".
  EXPECT_EQ(view.cursor, std::make_pair(std::size_t{2}, std::size_t{3}));
}

TEST(TextAreaDraw, LineNumbersAndWrapping) {
  TextArea nine("Q");
  nine.value("1\n2\n3\n4\n5\n6\n7\n8\n9").with_line_numbers(true);
  // The gutter is the digits of the last line number plus 3 cells, so the tenth line widens it
  // from 4 to 5.
  EXPECT_EQ(nine.gutter(), 4u);
  nine.value("1\n2\n3\n4\n5\n6\n7\n8\n9\n10");
  EXPECT_EQ(nine.gutter(), 5u);
  TextArea wrap("Q");
  wrap.value("abcdefghij").with_line_numbers(true).with_height(3);
  // Width 10: gutter 4, wrap width 5.
  EXPECT_EQ(drawn(wrap, 10, 10), "? Q \u203a \n1 \u2502 abcde\n  \u2502 fghij\n  ~\n  enter ne");
  // A display row names its line, its first byte, the byte after its last one, and whether it
  // starts the line. Rows that do not start a line are drawn without a number.
  EXPECT_EQ(wrap.rows(10), (std::vector<DisplayRow>{{0, 0, 5, true}, {0, 5, 10, false}}));
  // The caret after a full row stands at cell 5, one past the 5 text cells; that is why the wrap
  // width is one less than the space beside the gutter.
  EXPECT_EQ(wrap.caret_at(wrap.rows(10)), std::make_pair(std::size_t{1}, std::size_t{5}));
  wrap.caret_column = 5;
  EXPECT_EQ(wrap.caret_at(wrap.rows(10)), std::make_pair(std::size_t{1}, std::size_t{0}))
      << "a caret at a wrap point shows at the next row's start";
}

TEST(TextAreaDraw, CaretCellOnWrappedRowsOfClusters) {
  // Width 9 without line numbers: gutter 2, wrap width 6. The clusters and
  // their cells: a 1, a wide character 2, a tab 4, e with a mark 1, a flag 2,
  // a thumb with its skin tone 2, b 1; the rows are [a, wide], [tab, e] and
  // [flag, thumb, b].
  TextArea area("Q");
  area.value("a\u4e16\te\u0301\U0001F1EB\U0001F1F7\U0001F44D\U0001F3FD" "b");
  // In bytes the clusters end at 1, 4, 5, 8, 16, 24 and 25. The tab would bring the first row to 7
  // cells and the flag would do the same to the second, so both start a new row.
  ASSERT_EQ(area.rows(9), (std::vector<DisplayRow>{{0, 0, 4, true}, {0, 4, 8, false}, {0, 8, 25, false}}));
  struct Case {
    std::size_t caret, row, column;
  };
  // Byte 4 is a wrap point and shows at the start of the next row. Byte 16 is after the flag, 2
  // cells in; byte 24 is after the thumb, 4 cells in.
  const std::vector<Case> cases = {{0, 0, 0}, {1, 0, 1}, {4, 1, 0}, {5, 1, 4}, {8, 2, 0}, {16, 2, 2}, {24, 2, 4}, {25, 2, 5}};
  for (const Case& c : cases) {
    area.caret_column = c.caret;
    EXPECT_EQ(area.caret_at(area.rows(9)), std::make_pair(c.row, c.column)) << "caret at byte " << c.caret;
  }
}

TEST(TextAreaDraw, HeightAndScrolling) {
  TextArea area("Q");
  area.with_height(0).value("a\nb\nc");
  // A height of 0 is raised to 1, so there is a row for the caret.
  EXPECT_EQ(area.height, 1u);
  TextArea small("Q");
  small.value("a\nb\nc\nd\ne").with_height(2);
  press(small, "up", 40, 2);
  EXPECT_EQ(drawn(small, 60, 2), "? Q \u203a \n\u2502 d\n  enter new line \u00b7 ctrl+d submit \u00b7 esc cancel")
      << "two rows of context still show one text row";
  press(small, "ctrl+home", 40, 10);
  EXPECT_EQ(small.scroll, 0u);
  press(small, "ctrl+end", 40, 10);
  EXPECT_EQ(small.scroll, 3u);
}

TEST(TextAreaDraw, GivenValueTallerThanTheAreaOpensAtTheCaret) {
  // The caret starts after the last line of a given value; the first frame
  // must show that line and put the cursor on it, before any key is pressed.
  TextArea area("Q");
  // The text ends in a line break, so there is a fifth, empty line, and the caret is on it.
  area.value("one\ntwo\nthree\nfour\n").with_height(2);
  Screen screen(60, 10);
  // No key has been handled yet, so start() has to bring the caret into view before the first
  // render.
  ASSERT_TRUE(std::holds_alternative<component::Continue>(area.start(screen.context)));
  const component::View view = area.render(screen.context);
  EXPECT_EQ(testing::plain_view(view), "? Q \u203a \n\u2502 four\n\u2502 \n  enter new line \u00b7 ctrl+d submit \u00b7 esc cancel");
  ASSERT_TRUE(view.cursor);
  EXPECT_EQ(*view.cursor, std::make_pair(std::size_t{2}, std::size_t{2}));
  headless::Script script;
  script.text("x").keys("ctrl+d");
  TextArea run("Q");
  run.value("a\nb\nc\nd\ne\nf\ng").with_height(3);
  auto record = headless::run(run, std::move(script), 40, 8);
  ASSERT_FALSE(record.frames.empty());
  EXPECT_NE(record.frames.front().find("\u2502 g"), std::string::npos) << record.frames.front();
  EXPECT_EQ(record.frames.front().find("\u2502 a"), std::string::npos) << record.frames.front();
  ASSERT_TRUE(record.outcome.ok());
  // The typed x went in at the end of the given text, where the caret started.
  EXPECT_EQ(record.outcome.value().value, "a\nb\nc\nd\ne\nf\ngx");
}

TEST(TextAreaDraw, FinishedLines) {
  struct Case {
    const char* text;
    const char* line;
  };
  // The finished frame shows the first line and how many more there are. An empty last line is not
  // counted, so "one\ntwo\n" gives +1, but the submitted value keeps its line break.
  const std::vector<Case> cases = {
      {"one\ntwo\nthree", "? Q \u203a one \u2026 (+2 lines)"},
      {"one\ntwo\n", "? Q \u203a one \u2026 (+1 lines)"},
      {"one\n", "? Q \u203a one"},
      {"", "? Q \u203a "},
  };
  for (const Case& c : cases) {
    TextArea area("Q");
    area.value(c.text);
    const Flow<std::string> flow = press(area, "ctrl+d");
    ASSERT_TRUE(std::holds_alternative<component::Done<std::string>>(flow));
    EXPECT_EQ(std::get<component::Done<std::string>>(flow).value, c.text);
    EXPECT_EQ(drawn(area), c.line);
  }
  TextArea cancelled("Q");
  EXPECT_TRUE(std::holds_alternative<component::Cancel>(press(cancelled, "escape")));
  EXPECT_EQ(drawn(cancelled), "? Q \u203a cancelled");
  EXPECT_FALSE(cancelled.default_value());
}

TEST(TextAreaKeys, StoredBindingsWin) {
  TextArea area("Q");
  // keymap() lays the stored bindings over the built-in ones. A stored entry replaces the keys of
  // its action instead of adding to them, so ctrl+d no longer submits.
  area.keymap_.bind("submit", keymap::keys("ctrl+s"), "send");
  area.keymap_.rebind("newline", keymap::keys("ctrl+j"));
  const keymap::Keymap map = area.keymap();
  EXPECT_EQ(map.action(Key::parse("ctrl+s").value()), "submit");
  EXPECT_FALSE(map.action(Key::parse("ctrl+d").value())) << "the stored binding replaced the built-in one";
  EXPECT_FALSE(map.action(Key::parse("enter").value()));
  EXPECT_EQ(map.action(Key::parse("ctrl+j").value()), "newline");
  // The key hints are the last row of the frame, so the text after the last line break is that
  // row.
  EXPECT_EQ(drawn(area).substr(drawn(area).rfind('\n') + 1), "  enter new line \u00b7 ctrl+s submit \u00b7 esc cancel");
  // Without keys the action stays in the hints, with "-" where the key would be.
  area.keymap_.rebind("submit", {});
  EXPECT_EQ(drawn(area).substr(drawn(area).rfind('\n') + 1), "  enter new line \u00b7 - submit \u00b7 esc cancel");
}

TEST(TextAreaRun, HeadlessTyping) {
  TextArea area("Notes");
  headless::Script script;
  script.text("hi").keys("enter").text("yo").keys("ctrl+d");
  auto record = headless::run(area, std::move(script), 40, 8);
  ASSERT_TRUE(record.outcome.ok());
  EXPECT_EQ(record.outcome.value().value, "hi\nyo");
  // The last recorded frame is the finished one, already folded to a single line.
  EXPECT_EQ(record.frames.back(), "? Notes \u203a hi \u2026 (+1 lines)");
}

// ---- Line fallback ----

TEST(TextAreaFallback, Table) {
  struct Case {
    const char* name;
    const char* initial;
    std::optional<std::size_t> limit;
    std::deque<std::optional<std::string>> lines;
    const char* answer;
  };
  // The input ends when the scripted lines run out. With no line at all the initial text is the
  // answer. "a\r" is cleaned to "a\n", which the joining break and "b" follow, giving "a\n\nb".
  // With a limit of 4, "abc" and its line break use up the units and nothing of "def" fits.
  const std::vector<Case> cases = {
      {"immediate end", "kept\ntext", std::nullopt, {}, "kept\ntext"},
      {"lines joined", "", std::nullopt, {std::string("a\r"), std::string("b\x07")}, "a\n\nb"},
      {"limit cuts", "", 4, {std::string("abc"), std::string("def"), std::string("never")}, "abc\n"},
  };
  for (const Case& c : cases) {
    TextArea area("Notes");
    area.value(c.initial);
    if (c.limit) area.with_char_limit(*c.limit);
    policy::ScriptedLineIo io(c.lines);
    auto got = area.prompt(io);
    ASSERT_TRUE(got.ok()) << c.name;
    EXPECT_EQ(got.value(), c.answer) << c.name;
    // The prompt is written once, not again for each line read.
    EXPECT_EQ(io.prompts, "Notes (end with Ctrl+D):\n") << c.name;
  }
}

}  // namespace
}  // namespace vorn_interact::components::textarea
