/*
 * Checks layout and the state behind lists, filters and text input, mostly without drawing. Space
 * is shared out between panes, which are then cut, padded and joined into one view with one
 * cursor. List and filter states keep a cursor or focus consistent as rows, queries and trees
 * change. The text buffer keeps its cursor in characters but moves and deletes by whole clusters,
 * and its window turns that cursor into a cell column. Many checks continue from the state left by
 * the ones before them.
 */
#include <gtest/gtest.h>

#include "vorn/segment.h"
#include "vorn_interact/compose.h"
#include "vorn_interact/kit.h"

namespace vorn_interact {
namespace {

using vorn::Line;
using vorn::Segment;

std::string text_of(const Line& line) {
  std::string out;
  for (const Segment& s : line) out += s.text;
  return out;
}

TEST(Layout, Share) {
  using V = std::vector<std::size_t>;
  // The shares add up to the total as long as some weight is above zero: 10 over three equal
  // weights gives 4, 3, 3, with the leftover cell going to the front. A zero weight gets nothing,
  // and weights that are all zero give zeros instead of a division by zero.
  const std::vector<std::tuple<std::size_t, std::vector<std::uint16_t>, V>> cases = {
      {10, {1, 1, 1}, {4, 3, 3}}, {10, {0, 1, 1}, {0, 5, 5}}, {7, {0, 0}, {0, 0}},
      {7, {}, {}},                {1, {0, 3, 1}, {0, 1, 0}},  {9, {2, 1}, {6, 3}},
      {0, {1, 2}, {0, 0}},
  };
  for (const auto& [total, weights, expected] : cases) EXPECT_EQ(compose::share(total, weights), expected) << total;
}

TEST(Layout, RowsAndColumns) {
  compose::View two;
  two.lines = {{Segment("abcdefgh")}, {Segment("xy")}};
  // The rectangle is 3 cells wide and 4 rows high. Long lines are cut to the width and missing
  // rows are added empty, but a short line is not widened. Without the last argument no rows are
  // added.
  const auto padded = compose::rows_of(two, {0, 0, 3, 4}, true);
  ASSERT_EQ(padded.size(), 4u);
  EXPECT_EQ(text_of(padded[0]), "abc");
  EXPECT_EQ(text_of(padded[1]), "xy");
  EXPECT_TRUE(padded[2].empty() && padded[3].empty());
  EXPECT_EQ(compose::rows_of(two, {0, 0, 3, 4}, false).size(), 2u);
  EXPECT_EQ(compose::rows_of(two, {0, 0, 3, 1}, true).size(), 1u);

  compose::View left, right;
  left.lines = {{Segment("ab")}};
  right.lines = {{Segment("right side!!")}, {Segment("r2")}};
  right.cursor = std::make_pair(1, 2);
  // The left pane covers columns 0 to 4, the bar column 5, and the right pane starts at 6 with 10
  // cells, which cuts "right side!!".
  const std::vector<compose::Pane> panes = {{left, {0, 0, 5, 2}}, {right, {6, 0, 10, 2}}};
  const std::vector<Line> bar = {{Segment("\u2502")}};
  const auto view = compose::side_by_side(panes, 2, true, 1, bar);
  ASSERT_EQ(view.lines.size(), 2u);
  EXPECT_EQ(text_of(view.lines[0]), "ab   \u2502right side");
  EXPECT_EQ(text_of(view.lines[1]), "     \u2502r2");
  // The cursor is a row and a column within its pane; the pane's column is added, 6 + 2 = 8.
  EXPECT_EQ(view.cursor, std::make_optional(std::make_pair<std::size_t, std::size_t>(1, 8)));
  // no cursor when not wanted, when the focus has none, or when it lies outside
  EXPECT_FALSE(compose::side_by_side(panes, 2, false, 1, bar).cursor);
  EXPECT_FALSE(compose::side_by_side(panes, 2, true, 0, bar).cursor);
  EXPECT_FALSE(compose::side_by_side(panes, 1, true, 1, bar).cursor);

  const component::Context parent{nullptr, 80, 24};
  // A rectangle with no size still gives a context of 1 by 1, so a component never has to draw
  // into zero cells.
  const auto context = component::Rect{3, 4, 0, 0}.context(parent);
  EXPECT_EQ(context.width, 1u);
  EXPECT_EQ(context.height, 1u);
}

TEST(LineRoutines, FitPadSlice) {
  const Line five = {Segment("ab"), Segment("cde")};
  EXPECT_EQ(kit::width(five), 5u);
  // Fitting only cuts: a width larger than the line leaves it as it is, and padding is a separate
  // step.
  EXPECT_EQ(kit::fit(five, 8), five);
  EXPECT_EQ(kit::width(kit::pad(five, 8)), 8u);
  EXPECT_EQ(text_of(kit::fit(five, 3)), "abc");

  const vorn::Style bold = vorn::Style::parse("bold").value();
  const Line wide = {Segment("\u6f22x", bold)};
  // Cell 1 is the right half of the wide character, so a space in the same style stands in for it
  // and the slice keeps its two cells.
  const Line cut = kit::slice(wide, 1, 3);
  ASSERT_EQ(cut.size(), 1u);
  EXPECT_EQ(cut[0].text, " x");
  EXPECT_EQ(cut[0].style, bold);
  // The control segment takes up no cells: "b" is cell 1 and "c" cell 2 although it sits between
  // them.
  const Line mixed = {Segment("ab"), Segment::make_control("\x1b[1m"), Segment("cd")};
  EXPECT_EQ(text_of(kit::slice(mixed, 1, 3)), "bc");
  EXPECT_EQ(text_of(kit::slice(mixed, 0, 4)), "abcd");
  EXPECT_EQ(text_of(kit::slice(wide, 0, 1)), " ");
  EXPECT_TRUE(kit::slice(mixed, 4, 9).empty());
}

TEST(ListState, StepAndMarks) {
  kit::ListState list;
  // With no rows a step leaves the cursor at 0.
  list.step(3, 5);
  EXPECT_EQ(list.cursor, 0u);
  list.rows = 10;
  // Row 4 is the last visible one at height 5, so the offset holds; one step more moves it by just
  // enough, to 1.
  list.step(4, 5);
  EXPECT_EQ(list.offset, 0u);
  list.step(1, 5);
  EXPECT_EQ(list.cursor, 5u);
  EXPECT_EQ(list.offset, 1u);
  list.step(-5, 5);
  EXPECT_EQ(list.offset, 0u);
  list.step(-100, 5);
  EXPECT_EQ(list.cursor, 0u);
  list.step(1000, 5);
  EXPECT_EQ(list.cursor, 9u);
  EXPECT_EQ(list.offset, 5u);
  // The cursor is at 9, so adding the largest step directly would overflow; the result must stop
  // at the last row.
  list.step(std::numeric_limits<long long>::max(), 5);
  EXPECT_EQ(list.cursor, 9u);

  kit::ListState marks;
  // Marks grow on demand, to 8 for index 7, and the result is the new state of the mark.
  EXPECT_TRUE(marks.toggle(7));
  EXPECT_EQ(marks.marks.size(), 8u);
  EXPECT_EQ(marks.selected(), std::vector<std::size_t>{7});
  marks.set_selected(2, true);
  EXPECT_FALSE(marks.toggle(7));
  EXPECT_EQ(marks.selected_count(), 1u);
  // Clearing also sets the size, so marks left from a longer list cannot survive.
  marks.clear_selection(3);
  EXPECT_EQ(marks.marks, std::vector<bool>(3, false));
}

std::vector<std::size_t> indices(const kit::FilterState& f) {
  std::vector<std::size_t> out;
  for (const auto& e : f.entries) out.push_back(e.index);
  return out;
}

TEST(FilterState, HiddenLimitsAndTrees) {
  kit::FilterState f;
  f.texts = {"alpha", "beta", "gamma"};
  // The hidden table is shorter than the texts; an item past its end counts as visible.
  f.set_hidden({false, true});
  f.refilter();
  EXPECT_EQ(indices(f), (std::vector<std::size_t>{0, 2}));
  EXPECT_EQ(f.focus, 0u);
  // Hiding applies while the query is empty. A single space already is a query and matches
  // everything, so "beta" comes back.
  f.query = " ";
  f.refilter();
  EXPECT_EQ(indices(f), (std::vector<std::size_t>{0, 1, 2}));
  f.query = "zzz";
  f.refilter();
  EXPECT_TRUE(f.entries.empty());
  EXPECT_FALSE(f.focus);

  // a match only past the label's limit lights nothing up
  kit::FilterState limited;
  limited.texts = {"open the file"};
  // The limit counts characters of the text, here the four of "open". Matching still uses the
  // whole text; only the highlighted positions are held back.
  limited.set_highlight_limits({4});
  limited.query = "file";
  limited.refilter();
  ASSERT_EQ(limited.entries.size(), 1u);
  EXPECT_TRUE(limited.entries[0].positions.empty());
  limited.query = "pen";
  limited.refilter();
  EXPECT_EQ(limited.entries[0].positions, (std::vector<std::size_t>{1, 2, 3}));

  kit::FilterState tree;
  tree.texts = {"aaa", "bbb", "ccc", "ccd"};
  // Item 1 lies under 0, item 2 under 1 and item 3 under 0. A match brings its ancestors along as
  // context rows, and the focus skips those for the first real match.
  tree.set_tree({std::nullopt, 0, 1, 0});
  tree.query = "cc";
  tree.refilter();
  EXPECT_EQ(indices(tree), (std::vector<std::size_t>{0, 1, 2, 3}));
  EXPECT_EQ(tree.context, (std::vector<bool>{true, true, false, false}));
  EXPECT_EQ(tree.focus, 2u);
  EXPECT_EQ(tree.position_of(3), 3u);
  EXPECT_FALSE(tree.position_of(9));
  tree.query = "ccc";
  tree.refilter();
  EXPECT_EQ(indices(tree), (std::vector<std::size_t>{0, 1, 2}));
  EXPECT_EQ(tree.context, (std::vector<bool>{true, true, false}));

  // a cyclic parent table ends
  kit::FilterState cyclic;
  cyclic.texts = {"x", "y", "z"};
  // The parents run 0 to 1 to 2 and back to 0. Following them from the match must stop once an
  // item repeats.
  cyclic.set_tree({1, 2, 0});
  cyclic.query = "z";
  cyclic.refilter();
  EXPECT_EQ(indices(cyclic), (std::vector<std::size_t>{0, 1, 2}));
  EXPECT_EQ(cyclic.focus, 2u);
}

TEST(TextBuffer, Editing) {
  const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";  // one cluster, 5 characters
  kit::TextBuffer b;
  EXPECT_EQ(b.stops(), std::vector<std::size_t>{0});
  EXPECT_FALSE(b.backspace());
  EXPECT_FALSE(b.del());
  b.insert("e");
  b.insert("\u0301");  // a combining mark joins the cluster before it
  EXPECT_EQ(b.cursor, 2u);
  // The cursor counts characters: two for the accented letter and five for the family make 7,
  // while the stops have just one step for each of them.
  b.insert(family);
  EXPECT_EQ(b.cursor, 7u);
  EXPECT_EQ(b.stops(), (std::vector<std::size_t>{0, 2, 7}));
  EXPECT_TRUE(b.backspace());
  EXPECT_EQ(b.text, "e\u0301");
  b.insert(family + "z");
  // From 8 the steps go to 7, before the "z", and to 2, before the family; the positions inside
  // the cluster are skipped.
  b.left();
  b.left();
  EXPECT_EQ(b.cursor, 2u);
  b.right();
  EXPECT_EQ(b.cursor, 7u);
  b.left();
  b.left();
  EXPECT_EQ(b.cursor, 0u);
  // Deleting forward takes the letter together with its combining mark, leaving 5 + 1 characters.
  EXPECT_TRUE(b.del());
  EXPECT_EQ(b.text, family + "z");
  b.end();
  EXPECT_EQ(b.cursor, 6u);
  b.right();
  EXPECT_EQ(b.cursor, 6u);
  b.delete_to_start();
  EXPECT_EQ(b.text, "");
  EXPECT_EQ(b.cursor, 0u);

  // Trailing spaces go first, then the word up to the space before it, which stays. A hyphen or a
  // tab does not end a word.
  const std::vector<std::pair<std::string, std::string>> words = {
      {"foo bar  ", "foo "}, {"foo-bar", ""}, {"a\tb", ""}, {"", ""}};
  for (const auto& [before, after] : words) {
    kit::TextBuffer w;
    w.insert(before);
    w.delete_word();
    EXPECT_EQ(w.text, after) << before;
    EXPECT_EQ(w.cursor, w.len());
  }
  kit::TextBuffer start;
  start.insert("foo");
  // Deletion works backwards from the cursor, so nothing is removed at the start.
  start.cursor = 0;
  start.delete_word();
  EXPECT_EQ(start.text, "foo");
}

TEST(TextBuffer, FlagsAreOneCluster) {
  // A flag is two regional indicators, measured as a cell each: moving and
  // deleting take both, and a run of them pairs from its start.
  const std::string fr = "\U0001F1EB\U0001F1F7", de = "\U0001F1E9\U0001F1EA", lone = "\U0001F1FA";
  kit::TextBuffer b;
  b.insert("a" + fr + de + "b");
  EXPECT_EQ(b.stops(), (std::vector<std::size_t>{0, 1, 3, 5, 6}));
  // From 6 the cursor goes to 5 and then 3, between the two flags, so backspace takes the first
  // flag whole.
  b.left();
  b.left();
  EXPECT_EQ(b.cursor, 3u);
  EXPECT_TRUE(b.backspace());
  EXPECT_EQ(b.text, "a" + de + "b");
  b.cursor = 1;
  EXPECT_TRUE(b.del());
  EXPECT_EQ(b.text, "ab");
  kit::TextBuffer odd;
  odd.insert(fr + de + lone + "\u0301" + fr);
  EXPECT_EQ(odd.stops(), (std::vector<std::size_t>{0, 2, 4, 6, 8}))
      << "a lone indicator with a mark stands alone, and the pairing starts again after it";
  kit::TextBuffer toned;
  // The tone adds one character to each cluster: 1 + 1 = 2 for the emoji, then 2 + 1 more for the
  // flag, ending at 5.
  toned.insert("\U0001F44D\U0001F3FD" + fr + "\U0001F3FD");
  EXPECT_EQ(toned.stops(), (std::vector<std::size_t>{0, 2, 5})) << "a skin tone joins the emoji (or flag) before it";
  EXPECT_TRUE(toned.backspace());
  EXPECT_TRUE(toned.backspace());
  EXPECT_EQ(toned.text, "");
  kit::TextBuffer scrolled;
  scrolled.insert(fr + fr + fr);
  // A flag takes 2 cells and the cursor needs one after it, which fills the width of 3; a second
  // flag would not fit.
  EXPECT_EQ(scrolled.window(3, std::nullopt), (kit::TextBuffer::Window{fr, 2})) << "whole flags scroll out";
}

TEST(TextBuffer, WindowAndMask) {
  EXPECT_EQ(kit::TextBuffer::masked("abc", U'*'), "***");
  // One mask character stands for one character, not one byte: the accented letter has two bytes
  // but gives one bullet.
  EXPECT_EQ(kit::TextBuffer::masked("ab\u00e9", U'\u2022'), "\u2022\u2022\u2022");
  EXPECT_EQ(kit::TextBuffer::masked("abc", std::nullopt), "abc");
  kit::TextBuffer b;
  b.insert("0123456789");
  // One of the five cells is kept for the cursor at the end, so four digits show and the cursor is
  // in column 4.
  EXPECT_EQ(b.window(5, std::nullopt), (kit::TextBuffer::Window{"6789", 4}));
  EXPECT_EQ(b.window(0, std::nullopt), (kit::TextBuffer::Window{"", 0}));
  EXPECT_EQ(b.window(20, U'*'), (kit::TextBuffer::Window{"**********", 10}));
  b.cursor = 2;
  // The window drops text on the left only. The right side comes back uncut, so the caller has to
  // fit it to the width.
  EXPECT_EQ(b.window(5, std::nullopt), (kit::TextBuffer::Window{"0123456789", 2}));
  kit::TextBuffer wide;
  wide.insert("\u6f22\u6f22\u6f22");
  // Two wide characters would fill all 4 cells and leave none for the cursor, so one is shown.
  EXPECT_EQ(wide.window(4, std::nullopt), (kit::TextBuffer::Window{"\u6f22", 2}));
}

}  // namespace
}  // namespace vorn_interact

#include "vorn_interact/viewport.h"

namespace vorn_interact {
namespace {

TEST(Layout, ViewportDefault) {
  const viewport::Viewport v;
  EXPECT_FALSE(v.number);
  EXPECT_TRUE(v.lines.empty());
  EXPECT_EQ(v.scroll.total, 0u);
  EXPECT_EQ(v.scroll.offset, 0u);
  // A viewport built with no arguments already carries the keymap with its own context, so its
  // keys work without setup.
  EXPECT_EQ(v.keymap.context(), "viewport");
}

}  // namespace
}  // namespace vorn_interact
