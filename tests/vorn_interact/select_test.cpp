/*
 * Tests the selection list from its model up to whole runs: events go in, and the tests compare
 * the filter's entries, the cursor, the marks, the outcome and the drawn text. An event yields a
 * Picked: empty while the list runs on, or Ignored, Cancel or Done with item indices, which handle
 * turns into the items' values. Positions come in two kinds that must not be mixed: the cursor
 * counts rows of the filtered entries, while focus, marks, defaults and answers are indices into
 * the items. Later tests hold a list over a LineStore against one over equal Items, and a list
 * that grows through a channel against one given everything at once. The last test covers the
 * channel alone.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "vorn/console.h"
#include "vorn/segment.h"
#include "vorn/style.h"
#include "vorn_interact/channel.h"
#include "vorn_interact/components/select.h"
#include "vorn_interact/component_fixture.h"
#include "vorn_interact/components/theme_picker.h"
#include "vorn_interact/event_loop.h"
#include "vorn_interact/headless.h"

namespace vorn_interact::components::select {
namespace {

using namespace std::chrono_literals;
using component::Cancel;
using component::Done;
using component::Ignored;
using event::Key;
using event::KeyCode;
using event::Mouse;
using event::MouseButton;
using event::MouseKind;

using Strings = Select<std::string>;

// For a list of strings the label is also the value, so a test can expect a picked item by its
// label.
Strings::Items named(std::initializer_list<std::string_view> labels) {
  const std::vector<std::string_view> list(labels);
  return Strings::labels(list);
}

Strings fruits() { return Strings("Pick a fruit", named({"apple", "banana", "cherry"})); }

using testing::plain_view;
using testing::Screen;

// The select is taken by non-const reference because drawing may change it: a ranking that was put
// off while typing is made here. Each call draws on a fresh Screen, so nothing carries over but
// the list's own state.
template <typename S>
std::string draw(S& select, std::size_t width = 80, std::size_t height = 24) {
  Screen screen(width, height);
  return plain_view(select.render_view(screen.context));
}

Key key(std::string_view name) { return Key::parse(name).value(); }

// Sends the keys named in `names` (split at spaces); the last outcome.
template <typename S>
Picked keys(S& select, std::string_view names, std::size_t width = 80, std::size_t height = 24) {
  // Stays empty when names holds no key. The outcomes of earlier keys are overwritten, so an
  // outcome in the middle of a script needs a call of its own to be checked.
  Picked last;
  std::size_t from = 0;
  while (from < names.size()) {
    std::size_t to = names.find(' ', from);
    if (to == std::string_view::npos) to = names.size();
    // An empty name, from two spaces in a row or one at the end, sends nothing.
    if (to > from) last = select.event(key(names.substr(from, to - from)), width, height);
    from = to + 1;
  }
  return last;
}

// Sends one key per byte, so the text has to be ASCII. A character of several bytes must be sent
// as one Key::chr, as QueryEditing does for U+00E9.
template <typename S>
Picked type(S& select, std::string_view text) {
  Picked last;
  for (char c : text) last = select.event(Key::chr(static_cast<char32_t>(c)), 80, 24);
  return last;
}

// Columns and rows count from 0 at the top left. Row 0 is the question, so without a header row 1
// is the first item. The width matters once a preview stands beside the list.
Picked click(Strings& s, std::uint16_t column, std::uint16_t row, std::size_t width = 80) {
  return s.event(Mouse{MouseKind::Press, MouseButton::Left, column, row}, width, 24);
}

// Gives an empty list for everything but Done, so a list that runs on, a cancel and an ignored key
// look alike here. Tests that need to tell them apart compare the Picked itself.
Indices done_indices(const Picked& picked) {
  if (!picked) return {};
  if (const auto* done = std::get_if<Done<Indices>>(&*picked)) return done->value;
  return {};
}

// The item index behind each shown row, best match first while a query is set.
std::vector<std::size_t> entry_items(const Strings& s) {
  std::vector<std::size_t> out;
  for (const kit::FilterEntry& e : s.filter.entries) out.push_back(e.index);
  return out;
}

vorn::Style parsed(std::string_view text) { return vorn::Style::parse(text).value(); }

// The footer of a single-choice list that shows all of its three items, with no action on the
// focused one and no status text. A change of any of these changes the line.
const std::string FOOTER3 = "  3/3 \u00b7 \u2191\u2193 move \u00b7 enter pick \u00b7 esc cancel";

// ---- Model ----

TEST(SelectModel, EmptyListDoesNothing) {
  Strings s("Pick", {});
  EXPECT_TRUE(s.filter.entries.empty());
  EXPECT_EQ(s.list.cursor, 0u);
  EXPECT_EQ(s.list.offset, 0u);
  // With no entry there is nothing to pick, so enter leaves the list running with its answer
  // pending, where an unbound key would be reported as Ignored.
  EXPECT_FALSE(s.pick_focused());
  EXPECT_FALSE(keys(s, "enter"));
  EXPECT_EQ(keys(s, "tab ctrl+k"), Picked(Ignored{}));
  EXPECT_FALSE(s.default_value());
  EXPECT_EQ(std::get<Pending>(s.answer), Pending{});
  EXPECT_EQ(draw(s), "? Pick \u203a \n  no matches\n  0/0 \u00b7 \u2191\u2193 move \u00b7 enter pick \u00b7 esc cancel");
}

TEST(SelectModel, FilteringKeepsOrFindsTheFocus) {
  Strings s("Count", named({"one", "two", "three", "four", "five"}));
  // Two rows per page make the scroll offset visible in a list of five.
  s.height = 2;
  // Nothing matches: no entry, no focus; deleting back finds the best match.
  type(s, "zq");
  EXPECT_TRUE(s.filter.entries.empty());
  EXPECT_FALSE(s.focused());
  keys(s, "backspace backspace");
  type(s, "f");
  EXPECT_EQ(s.focused(), 3u);  // four before five: same score and length
  // Clearing the query keeps item 3 under the cursor, with its row on the page.
  keys(s, "backspace");
  EXPECT_EQ(entry_items(s), (std::vector<std::size_t>{0, 1, 2, 3, 4}));
  EXPECT_EQ(s.list.cursor, 3u);
  // The window moves just far enough to show row 3 as its last row: 3 - 2 + 1 = 2.
  EXPECT_EQ(s.list.offset, 2u);
  // The query builder puts the best entry under the cursor.
  keys(s, "home");
  s.query("th");
  EXPECT_EQ(s.focused(), 2u);
}

TEST(SelectModel, DefaultBuilderAndPageRows) {
  Strings s("Count", named({"a", "b", "c", "d", "e"}));
  // Five items end at index 4, so a default of 5 is refused and the cursor stays where it was.
  s.with_default(5);
  EXPECT_FALSE(s.default_);
  EXPECT_EQ(s.list.cursor, 0u);
  s.with_default(4);
  EXPECT_EQ(s.default_, 4u);
  EXPECT_EQ(s.list.cursor, 4u);
  EXPECT_EQ(s.default_value(), "e");

  Strings many("Count", named({"a", "b", "c", "d", "e", "f", "g", "h"}));
  many.height = 3;
  many.with_default(6);
  EXPECT_EQ(many.list.cursor, 6u);
  // The default's row is scrolled into view at once: row 6 as the last of three rows gives offset
  // 6 - 3 + 1 = 4.
  EXPECT_EQ(many.list.offset, 4u);

  EXPECT_EQ(s.page_rows(), 10u);  // before any event the view is unbounded
  s.header = vorn::Line{vorn::Segment("crumb")};
  s.view_height = 5;
  // The question, the header and the footer take three of the five lines, which leaves two for
  // items.
  EXPECT_EQ(s.page_rows(), 2u);
  s.view_height = 2;
  // Two lines have no room left for an item, yet a page never falls below one row, so paging still
  // moves.
  EXPECT_EQ(s.page_rows(), 1u);
}

TEST(SelectModel, ReloadFollowsLabelsReplaceStartsAfresh) {
  Strings s("Pick", named({"a", "b", "c", "d"}));
  s.multi = true;
  s.with_default(3);
  // From the default at row 3 two steps up reach "b" at index 1, the label the reload has to find
  // again.
  keys(s, "up up");
  s.list.set_selected(2, true);
  // Focus goes to the first "b"; both "c" items share the mark.
  s.reload(named({"x", "c", "b", "c", "b"}));
  EXPECT_EQ(s.focused(), 2u);
  EXPECT_EQ(s.list.selected(), (Indices{1, 3}));
  // The default is kept as an index and not looked up by label: index 3 was "d" and is now the
  // second "c". Focus and marks, in contrast, follow the labels.
  EXPECT_EQ(s.default_, 3u);
  // A default beyond the new items is dropped, the query stays and filters.
  s.query("c");
  s.reload(named({"c", "cc"}));
  EXPECT_FALSE(s.default_);
  EXPECT_EQ(s.filter.query, "c");
  EXPECT_EQ(entry_items(s), (Indices{0, 1}));
  // A mark follows an equal label, so "c" keeps it and "cc", which the query also matches, gets
  // none.
  EXPECT_EQ(s.list.selected(), (Indices{0}));

  s.with_default(1);
  s.prefixes = {"p", "q"};
  // Unlike reload this carries nothing over: query, marks, default, cursor and prefixes start
  // again, and the marks are sized to the three new items.
  s.replace_items(named({"m", "n", "o"}));
  EXPECT_EQ(s.filter.query, "");
  EXPECT_TRUE(s.list.selected().empty());
  EXPECT_EQ(s.list.marks.size(), 3u);
  EXPECT_FALSE(s.default_);
  EXPECT_EQ(s.list.cursor, 0u);
  EXPECT_TRUE(s.prefixes.empty());
}

TEST(SelectModel, MarksBeyondTheItemsAreNeverPicked) {
  Strings s = fruits();
  s.multi = true;
  s.list.set_selected(9, true);  // the marks grow on demand
  // Index 9 is marked but there is no such item, so the pick acts as if nothing were marked and
  // takes the focused row.
  EXPECT_EQ(done_indices(keys(s, "enter")), (Indices{0}));
  s.list.set_selected(1, true);
  EXPECT_EQ(done_indices(keys(s, "enter")), (Indices{1}));
  // Indices beyond the items are passed over when values are collected, so the answer can be
  // shorter than the index list.
  EXPECT_EQ(s.values({9, 1}), (std::vector<std::string>{"banana"}));
  s.reload(named({"banana", "fig"}));
  // A reload also cuts the marks back to the number of items, here from the ten or more that index
  // 9 had made them.
  EXPECT_EQ(s.list.marks.size(), 2u);
  EXPECT_EQ(s.list.selected(), (Indices{0}));
  s.list.set_selected(7, true);
  s.replace_items(named({"kiwi"}));
  EXPECT_EQ(s.list.marks, std::vector<bool>{false});
  // A default set directly beyond the items answers nothing.
  s.default_ = 4;
  // with_default would have refused index 4. The field can be written directly, so the bound is
  // checked again when the default is read.
  EXPECT_FALSE(s.default_value());
}

TEST(SelectModel, ReloadKeepsTheFocusedRowOnThePage) {
  Strings s("Pick", named({"a", "b", "c", "d", "e", "f"}));
  s.height = 3;
  keys(s, "end");
  // The last page of six rows, three at a time, starts at row 3.
  EXPECT_EQ(s.list.offset, 3u);
  // "f" moves to the top: the window follows it up.
  s.reload(named({"f", "a", "b", "c", "d", "e"}));
  EXPECT_EQ(s.list.cursor, 0u);
  EXPECT_EQ(s.list.offset, 0u);
  // Emptied by a reload: nothing is focused, nothing is picked.
  s.reload({});
  EXPECT_FALSE(s.focused());
  EXPECT_FALSE(keys(s, "enter"));
}

TEST(SelectModel, IntakeAppliesOnlyTheNewestList) {
  Strings s = fruits();
  auto [sender, receiver] = channel::open<Strings::Items>();
  s.incoming.emplace(std::move(receiver));
  // While the channel is open the list asks for a tick at least every 100 ms, or arriving items
  // would wait for a key. A shorter tick_every wins (40 ms below), a longer one is capped (300 ms
  // gives 100).
  EXPECT_EQ(s.tick(), component::Duration(100ms));
  s.tick_every = 40ms;
  EXPECT_EQ(s.tick(), component::Duration(40ms));
  s.tick_every = 300ms;
  EXPECT_EQ(s.tick(), component::Duration(100ms));

  // The init-capture gives the thread a sender of its own, which goes away with the thread. That
  // matters further down, where the channel closes once the last sender is gone.
  std::thread producer([sender = sender] {
    sender.send(named({"one"}));
    sender.send(named({"one", "two"}));
  });
  // Joining first fixes the order in the queue: both lists of the thread come before the one sent
  // next, which is therefore the newest.
  producer.join();
  sender.send(named({"x", "y", "z", "w"}));
  s.event(event::Tick{}, 80, 24);
  // One tick empties the queue of three lists and applies just the last, with its four items.
  ASSERT_EQ(s.items.size(), 4u);
  EXPECT_EQ(s.items[0].label, "x");
  ASSERT_TRUE(s.incoming);
  { auto gone = std::move(sender); }
  s.event(event::Tick{}, 80, 24);
  // The channel is let go when the tick finds it closed. The items it brought stay, and tick_every
  // is no longer capped.
  EXPECT_FALSE(s.incoming);
  EXPECT_EQ(s.items.size(), 4u);
  EXPECT_EQ(s.tick(), component::Duration(300ms));
  s.tick_every.reset();
  EXPECT_FALSE(s.tick());
}

TEST(SelectModel, StatusAndTargets) {
  Strings s = fruits();
  s.set_status(std::nullopt);
  EXPECT_FALSE(s.status);
  s.set_status("saved\x1b[2J");
  ASSERT_TRUE(s.status);
  // The status may hold text from elsewhere, so the ESC is shown as a visible symbol and cannot
  // clear the screen. The line gets the same two-cell indent as the footer.
  EXPECT_EQ(testing::plain(*s.status), "  saved\u241b[2J");
  EXPECT_EQ(s.status->front().style, parsed("dim"));
  // A key clears it; a tick does not.
  s.set_status("x");
  s.event(event::Tick{}, 80, 24);
  EXPECT_TRUE(s.status);
  keys(s, "down");
  EXPECT_FALSE(s.status);

  s.paths = {"/fruit/apple"};
  s.target_kind = item::TargetKind::File;
  EXPECT_EQ(s.target(0).path, "/fruit/apple");
  EXPECT_EQ(s.target(0).kind, item::TargetKind::File);
  // paths has one entry and this is index 1, so the label serves as the path.
  EXPECT_EQ(s.target(1).path, "banana");
  s.path_source = std::make_shared<const std::function<std::optional<std::string>(std::size_t)>>(
      [](std::size_t i) -> std::optional<std::string> {
        if (i == 2) return std::string("computed");
        return std::nullopt;
      });
  EXPECT_EQ(s.target(2).path, "computed");
  // The path source may answer nothing for an item; the label is used then too.
  EXPECT_EQ(s.target(1).path, "banana");
  EXPECT_EQ(s.target(1).label, "banana");
  EXPECT_EQ(s.target(1).index, 1u);
}

// ---- Events ----

TEST(SelectEvents, QueryEditing) {
  Strings s("Pick", named({"cab", "abc", "bca"}));
  keys(s, "down down");
  type(s, "ab");
  EXPECT_EQ(s.filter.query, "ab");
  keys(s, "backspace");
  EXPECT_EQ(s.filter.query, "a");
  // Sent as one key, since type would split the character into its two UTF-8 bytes.
  s.event(Key::chr(U'\u00e9'), 80, 24);
  EXPECT_EQ(s.filter.query, "a\u00e9");
  keys(s, "backspace");  // the whole character
  EXPECT_EQ(s.filter.query, "a");
  keys(s, "ctrl+u");
  EXPECT_EQ(s.filter.query, "");
  EXPECT_EQ(entry_items(s).size(), 3u);

  // An unbound ctrl character is ignored; shift+A types A.
  EXPECT_EQ(keys(s, "ctrl+x"), Picked(Ignored{}));
  EXPECT_EQ(s.filter.query, "");
  // Shift alone does not make a key a command: the second argument of Key::chr is shift and the
  // third ctrl, and the character is typed as it stands.
  EXPECT_FALSE(s.event(Key::chr(U'A', true), 80, 24));
  EXPECT_EQ(s.filter.query, "A");
  keys(s, "ctrl+u");

  // Pastes append, line breaks as spaces, other controls dropped.
  s.event(event::Paste{"a\nb"}, 80, 24);
  EXPECT_EQ(s.filter.query, "a b");
  keys(s, "ctrl+u");
  s.event(event::Paste{"a\r\nb\x1b"}, 80, 24);
  // CR and LF become one space each, which makes two, and the ESC is dropped.
  EXPECT_EQ(s.filter.query, "a  b");
}

// Keys typed while more input waits leave the ranking to the next event or
// drawing, which makes one ranking of the last query.
TEST(SelectEvents, TypingAheadRanksOnce) {
  Strings s("Pick", named({"cab", "abc", "bca", "xyz"}));
  // The last argument says that more input is waiting. The query grows at once, but the entries
  // are left as they were until something needs them.
  for (char c : std::string("ab")) s.event(Key::chr(static_cast<char32_t>(c)), 80, 24, true);
  EXPECT_EQ(s.filter.query, "ab");
  EXPECT_EQ(entry_items(s).size(), 4u);  // not ranked yet
  (void)draw(s);
  // Drawing ranks for "ab": "abc" comes before "cab", and "bca" and "xyz" have no a followed by a
  // b.
  EXPECT_EQ(entry_items(s), (std::vector<std::size_t>{1, 0}));
  // The next event ranks first, so a pick sees the typed query.
  s.event(Key::chr(U'c'), 80, 24, true);
  EXPECT_EQ(done_indices(keys(s, "enter")), (Indices{1}));
  // Backspace waits the same way.
  Strings t("Pick", named({"cab", "abc", "bca", "xyz"}));
  type(t, "x");
  t.event(key("backspace"), 80, 24, true);
  // Still the single match for "x" although the query is empty already; settle makes the ranking
  // that was put off.
  EXPECT_EQ(entry_items(t), (std::vector<std::size_t>{3}));
  t.settle();
  EXPECT_EQ(entry_items(t).size(), 4u);
}

// A query that extends the last one is ranked over that one's matches; the
// result must equal a fresh ranking, also after the items changed in place.
TEST(SelectEvents, NarrowingMatchesAFreshRanking) {
  // Builds a new list and sets the query in one go, so there is no earlier ranking it could
  // narrow. Its entries are the reference for the list that is typed into.
  const auto fresh = [](const Strings::Items& items, std::string_view query) {
    Strings f("Pick", items);
    f.query(query);
    return f.filter.entries;
  };
  Strings s("Pick", named({"src/main.cpp", "lib/libc.so", "Main.java", "docs/lib.md", "libcso"}));
  std::string typed;
  for (char c : std::string("lib c")) {
    typed += c;
    s.event(Key::chr(static_cast<char32_t>(c)), 80, 24);
    // Compares whole entries and not just their order, after each character, so the first prefix
    // that goes wrong is named.
    EXPECT_EQ(s.filter.entries, fresh(s.items, typed)) << typed;
  }
  // Items edited in place between two keys are read again.
  s.items[0].label = "lib/crt.c";
  s.event(Key::chr(U'r'), 80, 24);
  EXPECT_EQ(s.filter.entries, fresh(s.items, "lib cr"));
  EXPECT_EQ(entry_items(s).front(), 0u);
  s.items[0].description = "the C runtime";
  keys(s, "backspace backspace backspace");
  s.event(Key::chr(U't'), 80, 24);
  // Three backspaces take "lib cr" back to "lib", and t makes it "libt". Of all the labels just
  // "lib/crt.c" has those letters in that order.
  EXPECT_EQ(s.filter.entries, fresh(s.items, "libt"));
  EXPECT_EQ(entry_items(s), (std::vector<std::size_t>{0}));
}

TEST(SelectEvents, MovementAndModifiers) {
  Strings s("Pick", named({"a", "b", "c", "d", "e"}));
  s.height = 2;
  struct Case {
    const char* keys;
    std::size_t cursor;
    std::size_t offset;
  };
  // Each row starts where the one before it ended. After ctrl+n the cursor is at 3; pagedown adds
  // the page of two rows and stops at the last item, 4, with offset 3; pageup goes back by two to
  // 2, which becomes the top row.
  const Case cases[] = {
      {"down", 1, 0},      {"down down", 3, 2}, {"shift+up", 2, 2}, {"ctrl+n", 3, 2},
      {"pagedown", 4, 3},  {"pageup", 2, 2},    {"home", 0, 0},     {"end", 4, 3},
      {"ctrl+p ctrl+p", 2, 2},
  };
  for (const Case& c : cases) {
    keys(s, c.keys);
    EXPECT_EQ(s.list.cursor, c.cursor) << c.keys;
    EXPECT_EQ(s.list.offset, c.offset) << c.keys;
  }
  // The wheel moves the cursor by one row from where it is; it does not jump to the row under the
  // mouse.
  s.event(Mouse{MouseKind::WheelUp, MouseButton::Left, 3, 3}, 80, 24);
  EXPECT_EQ(s.list.cursor, 1u);
  s.event(Mouse{MouseKind::WheelDown, MouseButton::Left, 3, 3}, 80, 24);
  EXPECT_EQ(s.list.cursor, 2u);
}

TEST(SelectEvents, PickCancelAndAnswer) {
  Strings s = fruits();
  keys(s, "down");
  EXPECT_EQ(done_indices(keys(s, "enter")), (Indices{1}));
  EXPECT_EQ(std::get<Answered>(s.answer).text, "banana");
  // The list still takes events after it has answered, and a later outcome replaces the recorded
  // answer.
  EXPECT_EQ(keys(s, "escape"), Picked(Cancel{}));
  EXPECT_EQ(s.answer, Answer(Cancelled{}));

  Strings t = fruits();
  Screen screen(80, 24);
  // handle is what a running program calls: an empty Picked becomes Continue, and Done carries the
  // item's value in place of its index.
  EXPECT_EQ(t.handle(key("down"), screen.context), component::Flow<std::string>(component::Continue{}));
  EXPECT_EQ(t.handle(key("left"), screen.context), component::Flow<std::string>(Ignored{}));
  EXPECT_EQ(t.handle(key("enter"), screen.context), component::Flow<std::string>(Done<std::string>{"banana"}));
}

TEST(SelectEvents, MarksOnlyInMultipleChoice) {
  Strings single = fruits();
  EXPECT_EQ(keys(single, "tab"), Picked(Ignored{}));
  EXPECT_TRUE(single.list.selected().empty());
  for (const keymap::Binding& b : single.visible_keymap().bindings()) {
    // rfind from position 0 can match nowhere but at the start, so this says the action's name
    // does not begin with "mark".
    EXPECT_NE(b.action.rfind("mark", 0), 0u) << b.action;
    EXPECT_NE(b.action, "reload");
  }

  Strings s("Pick", named({"apple", "avocado", "banana"}));
  s.multi = true;
  keys(s, "tab");  // marks apple, moves to avocado
  EXPECT_EQ(s.list.selected(), (Indices{0}));
  EXPECT_EQ(s.list.cursor, 1u);
  keys(s, "shift+tab");  // marks avocado, moves up
  EXPECT_EQ(s.list.selected(), (Indices{0, 1}));
  EXPECT_EQ(s.list.cursor, 0u);
  // Every visible item marked: ctrl+a unmarks them; banana, hidden, keeps its mark.
  s.list.set_selected(2, true);
  type(s, "a");
  // All three labels contain an a, so banana is still in view here; "av" then leaves avocado
  // alone.
  ASSERT_EQ(entry_items(s).size(), 3u);
  s.query("av");
  keys(s, "ctrl+a");
  // Avocado, the one item shown, was marked, so ctrl+a takes its mark away and leaves the hidden
  // ones as they are.
  EXPECT_EQ(s.list.selected(), (Indices{0, 2}));
  keys(s, "ctrl+a");
  EXPECT_EQ(s.list.selected(), (Indices{0, 1, 2}));
  s.list.set_selected(0, false);
  s.query("p");  // apple unmarked among the shown: all get marked
  keys(s, "ctrl+a");
  EXPECT_EQ(s.list.selected(), (Indices{0, 1, 2}));
  bool mark_shown = false;
  for (const keymap::Binding& b : s.visible_keymap().bindings()) mark_shown |= b.action == "mark-all";
  EXPECT_TRUE(mark_shown);
}

TEST(SelectEvents, MultiplePickTakesTheMarks) {
  Strings s("Pick", named({"apple", "banana", "cherry"}));
  s.multi = true;
  keys(s, "down");
  EXPECT_EQ(done_indices(keys(s, "enter")), (Indices{1}));
  s.list.set_selected(2, true);
  s.list.set_selected(0, true);
  s.query("ban");
  // The marks win over the focused banana even though the query hides both of them. They come in
  // item order, not in the order they were set (2, then 0).
  EXPECT_EQ(done_indices(keys(s, "enter")), (Indices{0, 2}));
  EXPECT_EQ(std::get<Answered>(s.answer).text, "apple, cherry");
  s.query("zzz");
  // Marks alone are not enough: with no row shown enter does nothing, although items 0 and 2 are
  // still marked.
  EXPECT_FALSE(keys(s, "enter"));
}

TEST(SelectEvents, ClicksAndDoubleClicks) {
  Strings s = fruits();
  // Row 2 is the second item, banana. The first click moves the cursor there, and the second one
  // on the same row picks it.
  EXPECT_FALSE(click(s, 4, 2));
  EXPECT_EQ(s.list.cursor, 1u);
  EXPECT_EQ(done_indices(click(s, 4, 2)), (Indices{1}));

  Strings t = fruits();
  click(t, 4, 2);
  click(t, 4, 3);  // another row in between
  EXPECT_FALSE(click(t, 4, 2));
  keys(t, "right");  // any key resets it
  // This counts as a first click again, so it takes the next one to pick.
  EXPECT_FALSE(click(t, 4, 2));
  EXPECT_EQ(done_indices(click(t, 4, 2)), (Indices{1}));
  // The question line, the footer and other buttons choose nothing.
  Strings u = fruits();
  click(u, 4, 0);
  // With three items the footer is on row 4, directly below the last of them.
  click(u, 4, 4);
  u.event(Mouse{MouseKind::Press, MouseButton::Right, 4, 3}, 80, 24);
  EXPECT_EQ(u.list.cursor, 0u);
}

TEST(SelectEvents, DividerDragWithAPreviewOnTheRight) {
  Strings s = fruits();
  // The list is split because its items have previews; the plain fruits have no divider to grab.
  for (auto& item : s.items) item.preview = item::Preview{item::Preview::Text{"about " + item.label}};
  // Width 100: the list is 45 columns, the divider 45 to 47.
  EXPECT_FALSE(click(s, 46, 2, 100));
  EXPECT_TRUE(s.divider.dragging);
  // The press took hold of the divider, so it did not also move the cursor to the row it was on.
  EXPECT_EQ(s.list.cursor, 0u);
  s.event(Mouse{MouseKind::Drag, MouseButton::Left, 60, 2}, 100, 24);
  s.event(Mouse{MouseKind::Release, MouseButton::Left, 60, 2}, 100, 24);
  EXPECT_FALSE(s.divider.dragging);
  // The divider stays at the column of the last drag after the button is released, and later
  // clicks are sorted into list and preview by it.
  EXPECT_EQ(s.divider.position, 60u);
  click(s, 70, 3, 100);  // right of the split
  EXPECT_EQ(s.list.cursor, 0u);
  click(s, 10, 3, 100);
  EXPECT_EQ(s.list.cursor, 2u);
}

TEST(SelectEvents, ItemActionsAndTheMenu) {
  Strings s = fruits();
  // Two kinds of action: "open" has a key of its own, while "copy" can be reached through the menu
  // alone.
  s.items[1].actions = {item::Action{"open", "Open", Key::chr(U'o', false, true)},
                        item::Action{"copy", "Copy", std::nullopt}};
  // Without actions ctrl+k means nothing.
  EXPECT_EQ(keys(s, "ctrl+k"), Picked(Ignored{}));
  keys(s, "down");
  EXPECT_FALSE(keys(s, "ctrl+k"));
  ASSERT_TRUE(s.menu);
  EXPECT_EQ(s.visible_keymap().context(), "menu");
  // With the menu open escape closes the menu and does not cancel the list: the outcome is empty,
  // not Cancel.
  EXPECT_FALSE(keys(s, "escape"));
  EXPECT_FALSE(s.menu);
  // A left click outside the popup closes it; inside on an action runs it.
  keys(s, "ctrl+k");
  EXPECT_FALSE(click(s, 0, 5));
  EXPECT_FALSE(s.menu);
  keys(s, "ctrl+k");
  // The menu's size leaves out the border, so two cells are added. The popup is centred, which
  // puts its left edge at (80 - box) / 2.
  const std::size_t box = s.menu->size().first + 2;
  const auto left = static_cast<std::uint16_t>((80 - box) / 2);
  // The popup's top border lies on row 1, so the first action is on row 2 and the second on row 3.
  // Running an action ends the list with the focused item, and chosen_action tells which action it
  // was.
  EXPECT_EQ(done_indices(click(s, left + 3, 3)), (Indices{1}));  // the second action line
  EXPECT_EQ(s.chosen_action, "copy");
  EXPECT_FALSE(s.menu);

  // An action key runs from the list directly, before the keymap.
  Strings t = fruits();
  // The key is taken from the list's own movement on purpose: home would otherwise move the cursor
  // and return no outcome.
  t.items[0].actions = {item::Action{"top", "Top", Key::parse("home")}};
  EXPECT_EQ(done_indices(keys(t, "home")), (Indices{0}));
  EXPECT_EQ(t.chosen_action, "top");
  EXPECT_EQ(std::get<Answered>(t.answer).text, "apple");

  // With the menu open and no entry focused, keys are swallowed.
  Strings u = fruits();
  u.items[0].actions = {item::Action{"top", "Top", std::nullopt}};
  keys(u, "ctrl+k");
  ASSERT_TRUE(u.menu);
  // Removes the focused entry under the open menu. Even escape does nothing then, and the menu
  // stays open.
  u.filter.entries.clear();
  EXPECT_FALSE(keys(u, "escape"));
  EXPECT_TRUE(u.menu);

  // Shared actions apply where their filter accepts the target.
  Strings v = fruits();
  v.shared_actions.add(item::Action{"peel", "Peel", Key::chr(U'e', false, true)},
                       std::make_shared<const std::function<bool(const item::ActionTarget&)>>(
                           [](const item::ActionTarget& target) { return target.label == "banana"; }));
  EXPECT_EQ(v.actions_for(0).size(), 0u);
  ASSERT_EQ(v.actions_for(1).size(), 1u);
  // The same key is unbound on apple and runs the action on banana, since the filter is asked
  // about the focused item.
  EXPECT_EQ(keys(v, "ctrl+e"), Picked(Ignored{}));
  keys(v, "down");
  EXPECT_EQ(done_indices(keys(v, "ctrl+e")), (Indices{1}));
  EXPECT_EQ(v.chosen_action, "peel");
}

TEST(SelectEvents, ReloadAction) {
  Strings s = fruits();
  s.keymap_.rebind("reload", {Key::chr(U'r', false, true)});
  // No source: an unbound key.
  EXPECT_EQ(keys(s, "ctrl+r"), Picked(Ignored{}));
  int calls = 0;
  // Captures calls by reference, so the counter must outlive the list's use of the source. The new
  // items are what the function returns; the list applies them as a reload.
  s.reload_source = [&calls] {
    ++calls;
    return named({"cherry", "date"});
  };
  keys(s, "down down");
  EXPECT_FALSE(keys(s, "ctrl+r"));
  EXPECT_EQ(calls, 1);
  // Two steps down had focused cherry at index 2, and the reload finds it again at index 0.
  EXPECT_EQ(s.focused(), 0u);  // cherry, followed by its label
  bool shown = false;
  for (const keymap::Binding& b : s.visible_keymap().bindings()) shown |= b.action == "reload";
  EXPECT_TRUE(shown);
}

// ---- Drawing ----

TEST(SelectRender, ThreeItemsAndTheirStates) {
  Strings s = fruits();
  EXPECT_EQ(draw(s), "? Pick a fruit \u203a \n\u276f apple\n  banana\n  cherry\n" + FOOTER3);
  Screen screen(80, 24);
  const component::View view = s.render_view(screen.context);
  // Row, then column: "? " is 2 cells, the title 12, and the space, the arrow and another space 3,
  // so typing starts at column 17.
  EXPECT_EQ(view.cursor, std::make_pair(std::size_t{0}, std::size_t{17}));
  EXPECT_EQ(view.lines[1][0].style, parsed("bold magenta"));
  EXPECT_EQ(view.lines[1][1].style, parsed("bold"));

  // One match keeps three rows; none shows "  no matches".
  type(s, "ban");
  // The block keeps the three rows it had before the query, so the footer does not jump while one
  // types.
  EXPECT_EQ(draw(s), "? Pick a fruit \u203a ban\n\u276f banana\n\n\n  1/3 \u00b7 \u2191\u2193 move \u00b7 enter pick \u00b7 esc cancel");
  type(s, "x");
  EXPECT_EQ(draw(s),
            "? Pick a fruit \u203a banx\n  no matches\n\n\n  0/3 \u00b7 \u2191\u2193 move \u00b7 enter pick \u00b7 esc cancel");
  // With a fixed height the block has exactly four rows, one more than the list has items: the
  // message and three blank lines.
  s.fixed_height = true;
  s.height = 4;
  EXPECT_EQ(draw(s), "? Pick a fruit \u203a banx\n  no matches\n\n\n\n  0/3 \u00b7 \u2191\u2193 move \u00b7 enter pick \u00b7 esc cancel");

  // A header in a view 4 rows high leaves one window line.
  Strings h = fruits();
  h.header = vorn::Line{vorn::Segment("crumb")};
  // Question, header and footer leave 4 - 3 = 1 line, so apple is drawn and the other two are
  // scrolled out, although the footer still counts all three.
  EXPECT_EQ(draw(h, 80, 4), "? Pick a fruit \u203a \n  crumb\n\u276f apple\n" + FOOTER3);

  // Finished lists draw their question and answer.
  Strings c = fruits();
  keys(c, "escape");
  EXPECT_EQ(draw(c), "? Pick a fruit \u203a cancelled");
  // A finished list takes no more typing, so its drawing asks for no cursor.
  EXPECT_FALSE(c.render_view(screen.context).cursor);
  Strings a = fruits();
  keys(a, "enter");
  EXPECT_EQ(draw(a), "? Pick a fruit \u203a apple");
  EXPECT_EQ(a.render_view(screen.context).lines[0].back().style, parsed("cyan"));
}

// A drawn row lights the characters of its label that the query matched (the
// ranking itself keeps no positions); a match in the description lights
// nothing in the label.
TEST(SelectRender, RowsLightTheirMatchesAsTheyAreDrawn) {
  Strings s("Pick", named({"xaxb", "zz"}));
  // "zz" matches the query through its description alone, which makes it the row where nothing in
  // the label may light up.
  s.items[1].description = "ab";
  type(s, "ab");
  Screen screen(80, 24);
  const component::View view = s.render_view(screen.context);
  const vorn::Style lit = s.theme.match_style;
  // On the focused row the match style is laid over the focus style, so a lit character there has
  // another style than one on a plain row. Both are accepted because the test does not fix which
  // row has the focus.
  const vorn::Style lit_here = vorn::Style::combine(s.theme.focused_style, s.theme.match_style);
  std::vector<std::string> rows;
  for (std::size_t r = 1; r <= 2; ++r) {
    // After the pointer (or its blank), which has a style of its own.
    std::string text, shown;
    for (std::size_t k = 1; k < view.lines[r].size(); ++k) {
      const vorn::Segment& segment = view.lines[r][k];
      text += segment.text;
      if (segment.style == lit || segment.style == lit_here) shown += segment.text;
    }
    rows.push_back(text + " [" + shown + "]");
  }
  // Row order aside.
  std::sort(rows.begin(), rows.end());
  EXPECT_EQ(rows, (std::vector<std::string>{"xaxb [ab]", "zz  ab []"}));
}

// A row shows what fits of its label: a label of megabytes draws the row the
// label's start draws, lit where the query matched, whatever stands at the
// edge (a wide character cut by it, marks and joiners after the last cell,
// controls and tabs shown as one cell each), and costs a drawing no more.
TEST(SelectRender, ALongLabelDrawsWhatFitsOfIt) {
  // Three characters held together by joiners, one cluster for the terminal though it is many
  // bytes long.
  const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";
  struct Case {
    std::string head;
    std::size_t width;
    std::string query;
  };
  const std::vector<Case> cases = {
      {"abc def " + std::string(40, 'x'), 12, "def"},
      {"\t\x1b[31m" + std::string(30, 'y') + "z", 20, "31"},
      {"wide \u4e2d\u6587\u4e2d\u6587\u4e2d\u6587\u4e2d\u6587", 12, "wide"},
      {"e" + std::string(20, ' ') + "e\u0301\u0301\u0301" + family + family, 25, "e"},
      {std::string(300, 'q') + "\u0301", 40, "q"},
  };
  for (const Case& c : cases) {
    // The tail only repeats the start's last character, so the query matches
    // the long label where it matches its start.
    const std::string tail(std::size_t{3} << 20, c.head.back() == 'x' ? 'x' : '.');
    Strings long_list("Q", named({c.head + tail}));
    Strings short_list("Q", named({c.head}));
    long_list.query(c.query);
    short_list.query(c.query);
    SCOPED_TRACE(c.head);
    // Each segment's text, lit ones in brackets.
    auto shown = [&](const Strings& s) {
      std::string out;
      for (const vorn::Segment& segment : s.row(0, c.width))
        out += segment.style == s.theme.match_style ? "[" + segment.text + "]" : segment.text + "|";
      return out;
    };
    EXPECT_EQ(shown(long_list), shown(short_list));
    // The text form above makes a failure readable; this one also compares the style of every
    // segment.
    EXPECT_EQ(long_list.row(0, c.width), short_list.row(0, c.width));
    // A row has exactly the asked width even when a wide character does not fit. After the five
    // cells of "wide " an odd number of the 12 is left for two-cell characters, so one cell at the
    // edge must be filled in another way.
    EXPECT_EQ(kit::width(long_list.row(0, c.width)), c.width);
  }

  // Ten rows of 1 MB labels draw as the same labels cut to a few screens'
  // width (each once went through, and copied, every byte of its label at
  // every drawing; bench/interact_bench.cpp measures a drawing's cost as the
  // labels grow).
  std::vector<std::string> labels, cut;
  for (int i = 0; i < 10; ++i) {
    labels.push_back("row " + std::to_string(i) + std::string(std::size_t{1} << 20, 'a'));
    // 400 characters are five times the 80 columns drawn below, so the cut cannot show.
    cut.push_back(labels.back().substr(0, 400));
  }
  // The views point into the two vectors of strings, which are complete by now; adding to them
  // later could leave the views dangling.
  const std::vector<std::string_view> views(labels.begin(), labels.end()), cut_views(cut.begin(), cut.end());
  Strings big("Q", Strings::labels(views));
  Strings small("Q", Strings::labels(cut_views));
  EXPECT_EQ(draw(big), draw(small));
}

TEST(SelectRender, LongQueryAndUntrustedLabels) {
  Strings s("Q", named({"a\x1b[31mred", "plain"}));
  s.query(std::string(30, 'x'));
  Screen screen(20, 10);
  const component::View view = s.render_view(screen.context);
  // The query of 30 is cut to what the line can hold, and the cursor sits in the last of the 20
  // columns, not beyond it.
  EXPECT_EQ(kit::width(view.lines[0]), 20u);
  EXPECT_EQ(view.cursor, std::make_pair(std::size_t{0}, std::size_t{19}));
  Strings t("Q", named({"a\x1b[31mred", "plain"}));
  EXPECT_EQ(draw(t), "? Q \u203a \n\u276f a\u241b[31mred\n  plain\n  2/2 \u00b7 \u2191\u2193 move \u00b7 enter pick \u00b7 esc cancel");
}

TEST(SelectRender, MarksHeaderAndDescriptions) {
  Strings s("Pick", named({"apple", "banana", "cherry"}));
  s.multi = true;
  s.items[0].description = "red";
  s.list.set_selected(0, true);
  s.list.set_selected(2, true);
  s.header = vorn::Line{vorn::Segment("head")};
  // In multiple choice each row has a mark between the pointer and the label, and the header is
  // indented by four cells instead of two to line up with the labels.
  EXPECT_EQ(draw(s), "? Pick \u203a \n    head\n\u276f \u25c9 apple  red\n  \u25cb banana\n  \u25c9 cherry\n"
                     "  3/3 \u00b7 2 marked \u00b7 tab mark \u00b7 \u2191\u2193 move \u00b7 enter pick \u00b7 esc cancel");
  Screen screen(80, 24);
  const component::View view = s.render_view(screen.context);
  EXPECT_EQ(view.lines[2][1].style, parsed("green"));
  EXPECT_EQ(view.lines[3][1].style, parsed("dim"));
  EXPECT_EQ(view.lines[2].back().style, parsed("dim"));
}

TEST(SelectRender, PrefixesAndIcons) {
  Strings s = fruits();
  // Shorter than the items on purpose: cherry has no entry and is drawn without a prefix.
  s.prefixes = {"> ", ""};
  // An empty icon and no icon differ: the empty one still brings the space after it, which puts
  // banana one cell further right, while cherry with nullopt stays where it was.
  s.set_icons({std::string("\u2605"), std::string(""), std::nullopt});
  EXPECT_EQ(draw(s), "? Pick a fruit \u203a \n\u276f > \u2605 apple\n   banana\n  cherry\n" + FOOTER3);
  Screen screen(80, 24);
  EXPECT_EQ(s.render_view(screen.context).lines[1][1].style, parsed("dim"));
  s.plain_prefix = true;
  EXPECT_FALSE(s.render_view(screen.context).lines[1][1].style);
  // A new item list drops them.
  s.reload(named({"apple"}));
  EXPECT_TRUE(s.prefixes.empty());
  EXPECT_TRUE(s.icons.empty());
}

TEST(SelectRender, FooterHintsAndStatus) {
  Strings s = fruits();
  s.items[0].actions = {item::Action{"open", "Open", std::nullopt}};
  EXPECT_EQ(testing::plain(s.footer(80)),
            "  3/3 \u00b7 \u2191\u2193 move \u00b7 enter pick \u00b7 ctrl+k actions \u00b7 esc cancel");
  keys(s, "down");
  s.footer_note = "\u2190\u2192 fold";
  // Banana has no actions, so the ctrl+k hint is gone. The note goes before the cancel hint, which
  // stays last.
  EXPECT_EQ(testing::plain(s.footer(80)),
            "  3/3 \u00b7 \u2191\u2193 move \u00b7 enter pick \u00b7 \u2190\u2192 fold \u00b7 esc cancel");
  // The footer is cut at the width, also in the middle of a word: these are 12 cells.
  EXPECT_EQ(testing::plain(s.footer(12)), "  3/3 \u00b7 \u2191\u2193 m");
  s.set_status("copied");
  // A status takes the place of the whole footer, hints and count included.
  EXPECT_EQ(testing::plain(s.footer(80)), "  copied");
}

TEST(SelectRender, PreviewPlacement) {
  Strings s("P", named({"apple", "banana"}));
  s.items[0].preview = item::Preview{item::Preview::Text{"first\nsecond\nthird"}};
  struct Case {
    std::size_t width;
    Placement placement;
    std::vector<std::string> lines;
  };
  // The pointer and the label take 7 cells, 38 blanks fill the list's 45 columns, and the divider
  // adds three more cells.
  const std::string right45 = "\u276f apple" + std::string(38, ' ') + " \u2502 ";
  const std::string below_footer = "  2/2 \u00b7 \u2191\u2193 move \u00b7 enter pick \u00b7 esc cancel";
  // Under Auto the preview goes to the right from 72 columns on and below the footer at 71. At 72
  // the list gets 7 + 25 = 32 cells. On the right the preview has as many lines as the list has
  // rows, so "third" is not shown; below it is.
  const Case cases[] = {
      {100, Placement::Auto,
       {"? P \u203a ", right45 + "first", "  banana" + std::string(37, ' ') + " \u2502 second", below_footer}},
      {72, Placement::Auto,
       {"? P \u203a ", "\u276f apple" + std::string(25, ' ') + " \u2502 first",
        "  banana" + std::string(24, ' ') + " \u2502 second", below_footer}},
      {71, Placement::Auto,
       {"? P \u203a ", "\u276f apple", "  banana", below_footer, [] {
          // The rule's character takes three bytes in UTF-8, so the line is built by appending it
          // once per column.
          std::string r;
          for (int i = 0; i < 71; ++i) r += "\u2500";
          return r;
        }(), "first", "second", "third"}},
      {40, Placement::Auto,
       {"? P \u203a ", "\u276f apple", "  banana", "  2/2 \u00b7 \u2191\u2193 move \u00b7 enter pick \u00b7 esc cance", [] {
          std::string r;
          for (int i = 0; i < 40; ++i) r += "\u2500";
          return r;
        }(), "first", "second", "third"}},
      {30, Placement::Right,
       {"? P \u203a ", "\u276f apple" + std::string(13, ' ') + " \u2502 first", "  banana" + std::string(12, ' ') + " \u2502 second",
        "  2/2 \u00b7 \u2191\u2193 move \u00b7 enter pick \u00b7"}},
      {15, Placement::Right,
       {"? P \u203a ", "\u276f apple" + std::string(8, ' ') + " \u2502 f", "  banana" + std::string(7, ' ') + " \u2502 i",
        "  2/2 \u00b7 \u2191\u2193 move"}},
      {100, Placement::Hidden, {"? P \u203a ", "\u276f apple", "  banana", below_footer}},
  };
  for (const Case& c : cases) {
    s.preview = c.placement;
    Screen screen(c.width, 24);
    const component::View view = s.render_view(screen.context);
    std::vector<std::string> got;
    for (const vorn::Line& line : view.lines) got.push_back(testing::plain(line));
    EXPECT_EQ(got, c.lines) << c.width;
  }
  // Below: at most preview_height lines of the preview.
  s.preview = Placement::Below;
  s.preview_height = 2;
  EXPECT_EQ(draw(s, 80).substr(draw(s, 80).rfind('\n') + 1), "second");
  // The preview follows the focus: banana has none.
  keys(s, "down");
  // An item without a preview draws no rule either; the view ends with the footer.
  EXPECT_EQ(draw(s, 100), "? P \u203a \n  apple\n\u276f banana\n" + below_footer);
}

TEST(SelectRender, ActionPopupOverADimmedView) {
  Strings s = fruits();
  s.header = vorn::Line{vorn::Segment("head")};
  s.items[0].actions = {item::Action{"open", "Open", Key::chr(U'o', false, true)}};
  keys(s, "ctrl+k");
  Screen screen(80, 24);
  const component::View view = s.render_view(screen.context);
  EXPECT_FALSE(view.cursor);
  // Two more cells than the menu's own size for the border on both sides, then centred in 80
  // columns as for the click test.
  const std::size_t box = s.menu->size().first + 2;
  const std::size_t left = (80 - box) / 2;
  ASSERT_GE(view.lines.size(), 5u);
  // The popup starts below the header, so the header's text stays readable.
  EXPECT_EQ(testing::plain(view.lines[1]), "  head");
  const std::string top = testing::plain(view.lines[2]);
  // The popup is laid over the row and does not replace it: apple's 7 cells stay, blanks lead up
  // to column left, and the corner follows. rfind at position 0 checks the start of the line.
  EXPECT_EQ(top.rfind("\u276f apple" + std::string(left - 7, ' ') + "\u256d", 0), 0u) << top;
  EXPECT_NE(top.find("Actions \u00b7 apple"), std::string::npos);
  EXPECT_NE(testing::plain(view.lines[3]).find("\u276f Open"), std::string::npos);
  // With no entry focused the popup has no title.
  s.filter.entries.clear();
  const component::View bare = s.render_view(screen.context);
  EXPECT_EQ(testing::plain(bare.lines[2]).find("Actions"), std::string::npos);
  EXPECT_NE(testing::plain(bare.lines[2]).find("\u256d\u2500\u2500"), std::string::npos);
  // Lines beneath are dimmed.
  EXPECT_EQ(view.lines[0][0].style, vorn::Style::combine(parsed("bold green"), parsed("dim")));
}

// ---- Without a terminal ----

struct AskCase {
  std::vector<std::optional<std::string>> answers;
  bool multi;
  std::optional<std::size_t> default_item;
  Indices marks;
  std::optional<Indices> expected;  // none: a failure
  std::string failure;
};

TEST(SelectAsk, WritesTheNumberedQuestion) {
  Strings s = fruits();
  s.items[0].description = "red";
  policy::ScriptedLineIo io({std::string("2")});
  ASSERT_TRUE(s.ask(io).ok());
  EXPECT_EQ(io.prompts, "Pick a fruit\n  1) apple \u2014 red\n  2) banana\n  3) cherry\nNumber or name: ");
  s.multi = true;
  policy::ScriptedLineIo many({std::string("2")});
  ASSERT_TRUE(s.ask(many).ok());
  // In multiple choice the last line of the question asks for several answers, because commas then
  // separate them.
  EXPECT_NE(many.prompts.find("Numbers or names, separated by commas: "), std::string::npos);
  Strings none("Nothing here", {});
  policy::ScriptedLineIo empty({std::string("1")});
  // An empty list still asks its question, and then no answer can match.
  auto answer = none.ask(empty);
  EXPECT_EQ(empty.prompts, "Nothing here\nNumber or name: ");
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error().text(), "no item matches \"1\"");
  policy::ScriptedLineIo ended;
  // A scripted input without lines is at its end from the start. ask reports that as it is;
  // degrade below turns it into another kind.
  EXPECT_EQ(none.ask(ended).error().kind(), policy::NotInteractive::Kind::InputEnded);
}

TEST(SelectAsk, AnswersTable) {
  using L = std::optional<std::string>;
  // Numbers count from 1, so "2" is index 1; blanks around them, also wide ones, and a leading
  // plus are accepted. 0, -1, 4 and a number too long for an integer match nothing. Commas split
  // in multiple choice alone: "3, apple, 3" gives 2 and 0, as typed and without the repeat. An
  // empty line or the end of input takes the default or the marks, but ",," is an answer that
  // names nothing, so it fails even with a mark set.
  const AskCase cases[] = {
      {{L("2")}, false, {}, {}, Indices{1}, ""},
      {{L("+2")}, false, {}, {}, Indices{1}, ""},
      {{L("  2 ")}, false, {}, {}, Indices{1}, ""},
      {{L("\u00a02\u3000")}, false, {}, {}, Indices{1}, ""},
      {{L("ban")}, false, {}, {}, Indices{1}, ""},
      {{L("xyz")}, false, {}, {}, std::nullopt, "no item matches \"xyz\""},
      {{L("4")}, false, {}, {}, std::nullopt, "no item matches \"4\""},
      {{L("0")}, false, {}, {}, std::nullopt, "no item matches \"0\""},
      {{L("-1")}, false, {}, {}, std::nullopt, "no item matches \"-1\""},
      {{L("+")}, false, {}, {}, std::nullopt, "no item matches \"+\""},
      {{L("99999999999999999999999")}, false, {}, {}, std::nullopt, "no item matches \"99999999999999999999999\""},
      {{L("1, 2")}, false, {}, {}, std::nullopt, "no item matches \"1, 2\""},
      {{L("a\"b\\")}, false, {}, {}, std::nullopt, "no item matches \"a\\\"b\\\\\""},
      {{L("")}, false, 2, {}, Indices{2}, ""},
      {{L("")}, false, {}, {}, std::nullopt, "no item matches \"\""},
      {{std::nullopt}, false, 0, {}, Indices{0}, ""},
      {{std::nullopt}, false, {}, {}, std::nullopt, "input ended without an answer"},
      {{L("3, apple, 3")}, true, {}, {}, Indices{2, 0}, ""},
      {{L("1,,2")}, true, {}, {}, Indices{0, 1}, ""},
      {{L(",,")}, true, {}, {}, std::nullopt, "nothing chosen"},
      {{L(",,")}, true, {}, {0}, std::nullopt, "nothing chosen"},
      {{L("")}, true, {}, {}, std::nullopt, "nothing chosen"},
      {{L("")}, true, {}, {2, 0}, Indices{0, 2}, ""},
      {{std::nullopt}, true, {}, {2, 0}, Indices{0, 2}, ""},
      {{L("cherry, kiwi")}, true, {}, {}, std::nullopt, "no item matches \"kiwi\""},
  };
  for (const AskCase& c : cases) {
    Strings s = fruits();
    s.multi = c.multi;
    if (c.default_item) s.with_default(*c.default_item);
    // The marks are set as 2, then 0 in two rows, and the expected answer is 0, 2: marks come back
    // in item order, typed answers in typed order.
    for (std::size_t m : c.marks) s.list.set_selected(m, true);
    policy::ScriptedLineIo io(std::deque<std::optional<std::string>>(c.answers.begin(), c.answers.end()));
    const auto answer = s.ask(io);
    // Names the row in a failure message; the end of input has no text to show.
    const std::string label = c.answers[0].value_or("<end>");
    if (c.expected) {
      // The streamed text is evaluated when the assertion fails and not before, so error() is not
      // asked for on a good answer.
      ASSERT_TRUE(answer.ok()) << label << ": " << answer.error().text();
      EXPECT_EQ(answer.value(), *c.expected) << label;
    } else {
      ASSERT_FALSE(answer.ok()) << label;
      EXPECT_EQ(answer.error().text(), c.failure) << label;
    }
  }
}

TEST(SelectAsk, PromptAnswersValuesThroughTheFallback) {
  Strings s = fruits();
  policy::ScriptedLineIo io({std::string("cherry")});
  // Runs the list as it would run where interactive mode is refused: the question goes to the line
  // input, and the outcome carries the item's value.
  auto outcome = event_loop::degrade(s, event_loop::Fallback::Prompt, policy::Reason::Ci, io);
  ASSERT_TRUE(outcome.ok());
  EXPECT_EQ(outcome.value().value, "cherry");
  // A label with controls is written inert.
  Strings odd("Q\x1b]0;t\x07", named({"x\x1b[2J"}));
  policy::ScriptedLineIo odd_io({std::string("1")});
  auto odd_outcome = event_loop::degrade(odd, event_loop::Fallback::Prompt, policy::Reason::Ci, odd_io);
  ASSERT_TRUE(odd_outcome.ok());
  EXPECT_EQ(odd_io.prompts.find('\x1b'), std::string::npos);
  // End of input without a default is not interactive.
  Strings t = fruits();
  policy::ScriptedLineIo ended;
  auto failed = event_loop::degrade(t, event_loop::Fallback::Prompt, policy::Reason::Ci, ended);
  ASSERT_FALSE(failed.ok());
  // ask alone reports InputEnded for the same case. Here the caller learns that there was no
  // terminal and no default to use in its place.
  EXPECT_EQ(failed.error().kind(), policy::NotInteractive::Kind::NoDefault);
}

// ---- Plain lines in one block ----

// The same labels as Items (value = index) and as a LineStore: every key
// script below must leave the two lists alike.
using Indexed = Select<std::size_t>;
// Picked for the hard cases: an empty line, and the same path at 1 and 5, which a query cannot
// tell apart, so both lists have to order them alike. The views point to string literals and stay
// valid.
const std::vector<std::string_view> LINES = {"src/main.cpp", "src/vorn/main.h", "", "tests/main_test.cpp",
                                             "docs/readme.md", "src/vorn/main.h", "bench/m.py"};

Indexed::Items indexed_items() {
  Indexed::Items out;
  for (std::size_t i = 0; i < LINES.size(); ++i) {
    item::Item<std::size_t> it;
    // The value is the index because that is what a list over a LineStore answers with.
    it.value = i;
    it.label = std::string(LINES[i]);
    out.push_back(std::move(it));
  }
  return out;
}

LineStore line_store() {
  LineStore store;
  for (std::string_view line : LINES) store.push_back(line);
  return store;
}

TEST(SelectLines, StoreViewsEachLineInOrder) {
  const LineStore store = line_store();
  ASSERT_EQ(store.size(), LINES.size());
  for (std::size_t i = 0; i < LINES.size(); ++i) EXPECT_EQ(store[i], LINES[i]) << i;
  Indexed list("Pick", line_store());
  // Lines are not turned into items: items stays empty and item_at has nothing to point to. Code
  // that wants a label or a count must go through label_at and item_count, which work for both
  // kinds of list.
  EXPECT_TRUE(list.items.empty());
  EXPECT_EQ(list.item_count(), LINES.size());
  EXPECT_EQ(list.label_at(3), "tests/main_test.cpp");
  EXPECT_EQ(list.item_at(3), nullptr);
  EXPECT_TRUE(list.actions_for(3).empty());
  EXPECT_EQ(list.target(4).label, "docs/readme.md");
}

// Each parameter is one key script, its keys split at spaces.
class SelectLinesScript : public ::testing::TestWithParam<std::string_view> {};

TEST_P(SelectLinesScript, ActsAsTheSameItems) {
  Indexed as_items("Pick", indexed_items());
  Indexed lines("Pick", line_store());
  Screen screen(60, 12);
  std::size_t from = 0;
  const std::string_view script = GetParam();
  while (from <= script.size()) {
    // find gives npos after the last space, and min turns it into the end of the script. from then
    // becomes size + 1, which ends the loop.
    std::size_t to = std::min(script.find(' ', from), script.size());
    const std::string_view name = script.substr(from, to - from);
    from = to + 1;
    if (name.empty()) continue;
    // A name of one character is typed into the query; a longer one is parsed as a key name.
    const event::Event e = name.size() == 1 ? event::Event(Key::chr(static_cast<char32_t>(name[0]))) : key(name);
    const auto a = as_items.handle(e, screen.context);
    const auto b = lines.handle(e, screen.context);
    ASSERT_EQ(a, b) << name;
    // Compared after each key and with ASSERT, so the test stops at the first key where the two
    // lists part.
    ASSERT_EQ(draw(as_items, 60, 12), draw(lines, 60, 12)) << name;
    ASSERT_EQ(as_items.focused(), lines.focused()) << name;
  }
}

// The scripts cover a plain pick, moving among the matches, a query that is widened again, one
// without a match ("x y z", where enter picks nothing), movement without a query, and a cancel.
INSTANTIATE_TEST_SUITE_P(Scripts, SelectLinesScript,
                         ::testing::Values("m a i n", "m a i n down down enter", "v o r n backspace backspace down enter",
                                           "x y z enter", "end up enter", "pagedown enter", "r e a d esc"));

TEST(SelectLines, MultipleChoiceAnswersLineIndices) {
  MultiSelect<std::size_t> as_items("Pick", indexed_items());
  MultiSelect<std::size_t> lines("Pick", line_store());
  // Index 99 is beyond the seven lines and must be dropped by both lists, which leaves 1 and 5.
  as_items.marked({1, 5, 99});
  lines.marked({1, 5, 99});
  EXPECT_EQ(lines.default_value(), (std::vector<std::size_t>{1, 5}));
  EXPECT_EQ(as_items.default_value(), lines.default_value());
  Screen screen(60, 12);
  for (const char* name : {"m", "tab", "down", "tab", "enter"}) {
    const event::Event e = std::string_view(name).size() == 1 ? event::Event(Key::chr(static_cast<char32_t>(name[0])))
                                                              : event::Event(key(name));
    EXPECT_EQ(as_items.handle(e, screen.context), lines.handle(e, screen.context)) << name;
    EXPECT_EQ(draw(as_items.select, 60, 12), draw(lines.select, 60, 12)) << name;
  }
}

TEST(SelectLines, AsksTheSameNumberedQuestion) {
  // A number, a part of a label, a number beyond the seven lines, and an empty line that takes the
  // default. The third fails, and both lists have to fail with the same text.
  for (const char* answer : {"4", "readme", "9", ""}) {
    Indexed as_items("Pick", indexed_items());
    Indexed lines("Pick", line_store());
    as_items.with_default(2);
    lines.with_default(2);
    // Two inputs with the same answer, since a scripted line is used up when it is read.
    policy::ScriptedLineIo a({std::string(answer)});
    policy::ScriptedLineIo b({std::string(answer)});
    const auto x = as_items.prompt(a);
    const auto y = lines.prompt(b);
    EXPECT_EQ(a.prompts, b.prompts) << answer;
    ASSERT_EQ(x.ok(), y.ok()) << answer;
    if (x.ok()) {
      EXPECT_EQ(x.value(), y.value()) << answer;
    } else {
      EXPECT_EQ(x.error().text(), y.error().text()) << answer;
    }
  }
}

TEST(SelectLines, ReloadWithItemsLeavesTheBlock) {
  Indexed list("Pick", line_store());
  list.list.set_selected(3, true);
  type(list, "readme");
  ASSERT_EQ(list.focused(), std::optional<std::size_t>(4));
  Indexed::Items next = indexed_items();
  std::reverse(next.begin(), next.end());
  list.reload(std::move(next));
  // Marks and focus follow the labels into the Items.
  EXPECT_EQ(list.item_count(), LINES.size());
  // The list now has real items, so item_at gives a pointer where it gave null for the block.
  ASSERT_NE(list.item_at(0), nullptr);
  EXPECT_EQ(list.label_at(0), "bench/m.py");
  EXPECT_EQ(list.list.selected(), std::vector<std::size_t>{3});
  EXPECT_EQ(list.focused(), std::optional<std::size_t>(2));
  list.replace_items(Indexed::Items{});
  EXPECT_EQ(list.item_count(), 0u);
  // Nothing of the old block may be left in the drawing after the items were replaced by none.
  EXPECT_EQ(draw(list).find("src/"), std::string::npos);
}

// ---- Plain lines arriving while the list runs ----

// A store of `lines` from `from` to `to`, its blocks `block` bytes.
LineStore store_of(const std::vector<std::string>& lines, std::size_t from, std::size_t to, std::size_t block) {
  LineStore store;
  // Set before the first line goes in, so that every block of the store has this size.
  store.block = block;
  for (std::size_t i = from; i < to; ++i) store.push_back(lines[i]);
  return store;
}

TEST(SelectLines, AppendedStoresKeepEveryLineAndTheirViews) {
  std::vector<std::string> lines;
  // Lengths from a few to over 30 bytes, so that lines end at different places in the small
  // blocks.
  for (int i = 0; i < 300; ++i) lines.push_back(std::string(static_cast<std::size_t>(i % 7) * 5, 'a') + std::to_string(i));
  lines.push_back(std::string(100, 'x'));  // longer than a block
  lines.push_back("");
  // Small blocks filled (taken over) and nearly empty (copied), one by one.
  for (std::size_t block : {8u, 64u, 4096u}) {
    LineStore store = store_of(lines, 0, 10, block);
    // Each view is taken when its line has just come in and is compared at the end, after the
    // later appends.
    std::vector<std::string_view> views;
    for (std::size_t i = 0; i < store.size(); ++i) views.push_back(store[i]);
    // Eight pieces follow the first ten lines. The last one starts at 269 and has 33 lines, which
    // is why its end is limited to the list's size.
    for (std::size_t from = 10; from < lines.size(); from += 37) {
      store.append(store_of(lines, from, std::min(lines.size(), from + 37), block));
      for (std::size_t i = views.size(); i < store.size(); ++i) views.push_back(store[i]);
    }
    ASSERT_EQ(store.size(), lines.size()) << block;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      ASSERT_EQ(store[i], lines[i]) << block << " " << i;
      // A line's text never moves once it is in.
      ASSERT_EQ(views[i].data(), store[i].data()) << block << " " << i;
    }
  }
}

// Lines given in pieces while keys are typed end ranked as a list of all of
// them given at once that saw the same keys.
class SelectAppendScript : public ::testing::TestWithParam<std::string_view> {};

TEST_P(SelectAppendScript, EndsAsTheWholeList) {
  std::vector<std::string> lines;
  // 7 and 60 have no common factor, so i * 7 % 60 gives each number from 0 to 59 once, in mixed
  // order. Every third line also ends in " main", 20 in all.
  for (int i = 0; i < 60; ++i) lines.push_back("item " + std::to_string(i * 7 % 60) + (i % 3 == 0 ? " main" : ""));
  // Starts with five lines in tiny blocks, while the reference list has all 60 in one large block;
  // neither the block size nor the pieces may show in the result.
  Indexed growing("Pick", store_of(lines, 0, 5, 32));
  Indexed whole("Pick", store_of(lines, 0, lines.size(), 1 << 20));
  Screen screen(60, 12);
  std::vector<event::Event> events;
  const std::string_view script = GetParam();
  for (std::size_t from = 0; from <= script.size();) {
    const std::size_t to = std::min(script.find(' ', from), script.size());
    const std::string_view name = script.substr(from, to - from);
    from = to + 1;
    if (name.empty()) continue;
    events.push_back(name.size() == 1 ? event::Event(Key::chr(static_cast<char32_t>(name[0]))) : key(name));
  }
  std::size_t next = 5;
  for (const event::Event& e : events) {
    (void)growing.handle(e, screen.context);
    // Eleven more lines after each key. The five keys of "i t e m 4" bring in exactly the last
    // line, 5 + 55 = 60; shorter scripts leave the rest to the append after the loop.
    growing.append_lines(store_of(lines, next, std::min(lines.size(), next + 11), 32));
    next = std::min(lines.size(), next + 11);
  }
  // Can be an empty store, which has to change nothing.
  growing.append_lines(store_of(lines, next, lines.size(), 32));
  for (const event::Event& e : events) (void)whole.handle(e, screen.context);
  ASSERT_EQ(growing.item_count(), whole.item_count());
  // The same entries in the same order; the pointer on the same line unless
  // it was moved (or the query cleared) before the lines it would rank
  // under came.
  EXPECT_EQ(growing.filter.entries, whole.filter.entries);
  EXPECT_EQ(growing.list.rows, whole.list.rows);
  // The focus and the drawing are compared where neither pointer has left the top. A moved pointer
  // stays on its line as lines come in, so the two lists may rightly differ there.
  if (!whole.filter.query.empty() && whole.list.cursor == 0 && growing.list.cursor == 0) {
    EXPECT_EQ(growing.focused(), whole.focused());
    EXPECT_EQ(draw(growing, 60, 12), draw(whole, 60, 12));
  }
}

// Covers typing, deleting back to no query, a query without a match, and moving with and without a
// query, each while lines keep coming in between the keys.
INSTANTIATE_TEST_SUITE_P(Scripts, SelectAppendScript,
                         ::testing::Values("m a i n", "i t e m 4", "m a backspace backspace", "x y z",
                                           "1 backspace", "down down", "3 down down backspace"));

TEST(SelectLines, AppendedLinesKeepTheFocusAndTheMarks) {
  std::vector<std::string> lines = {"b1", "b2", "b3", "bb0", "b", "c"};
  MultiSelect<std::size_t> list("Pick", store_of(lines, 0, 3, 64));
  Screen screen(60, 12);
  type(list.select, "b");
  (void)list.handle(key("down"), screen.context);
  (void)list.handle(key("tab"), screen.context);  // marks b2, moves to b3
  ASSERT_EQ(list.select.focused(), std::optional<std::size_t>(2));
  // Brings "bb0", "b" and "c" as 3, 4 and 5. "b" equals the query and goes to the top, which
  // shifts every earlier row down.
  list.select.append_lines(store_of(lines, 3, lines.size(), 64));
  // "b" ranks first now; the pointer stays on b3, the mark on b2.
  EXPECT_EQ(list.select.filter.entries.front().index, 4u);
  EXPECT_EQ(list.select.focused(), std::optional<std::size_t>(2));
  EXPECT_EQ(list.select.list.selected(), std::vector<std::size_t>{1});
  // There is a mark for each line, the new ones included, so marking a line that has just arrived
  // needs no special case.
  EXPECT_EQ(list.select.list.marks.size(), lines.size());
  EXPECT_EQ(list.select.filter.entries.size(), 5u);  // not "c"
  // Without a query the new lines follow, the pointer where it was.
  Indexed plain("Pick", store_of(lines, 0, 3, 64));
  (void)plain.handle(key("down"), screen.context);
  plain.append_lines(store_of(lines, 3, lines.size(), 64));
  EXPECT_EQ(plain.focused(), std::optional<std::size_t>(1));
  EXPECT_EQ(plain.filter.entries.size(), lines.size());
  EXPECT_NE(draw(plain).find("6/6"), std::string::npos);
}

// Lines that keep arriving under a query (a producer writing a little at a
// time, several pieces between two events): the pieces of an event are
// ranked together, alone, and merged into the ranking so far, which came to
// the ranking of all the lines at once, but each piece ranked every earlier
// match again.
TEST(SelectLines, LinesArrivingUnderAQueryRankOnlyThemselves) {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < 200000; ++i)
    lines.push_back("src/module" + std::to_string(i % 97) + "/part" + std::to_string(i % 13) + "/file" +
                    std::to_string(i) + (i % 5 == 0 ? ".cpp" : ".h"));
  Screen screen(60, 12);
  Indexed whole("Pick", store_of(lines, 0, lines.size(), 1 << 20));
  // The counter runs on for the whole thread and is never set back here, so the cost of a step is
  // the difference between two readings.
  const std::size_t whole_from = fuzzy::candidates_ranked_on_thread();
  whole.query("mod fi");
  const std::size_t ranked = fuzzy::candidates_ranked_on_thread() - whole_from;

  auto [sender, receiver] = channel::open<LineStore>();
  Indexed growing("Pick", store_of(lines, 0, 500, 1 << 16));
  growing.incoming_lines = std::move(receiver);
  // Set before the lines come in, so each arrival has to be ranked. The reading below is taken
  // after this, which leaves the ranking of the first 500 lines out of the count.
  growing.query("mod fi");
  const std::size_t growing_from = fuzzy::candidates_ranked_on_thread();
  for (std::size_t from = 500; from < lines.size(); from += 500) {
    sender.send(store_of(lines, from, std::min(lines.size(), from + 500), 1 << 16));
    if (from % 2000 == 0) (void)growing.handle(event::Tick{}, screen.context);
  }
  (void)growing.handle(event::Tick{}, screen.context);
  // Read before the comparisons below, so that nothing they might rank is counted.
  const std::size_t took = fuzzy::candidates_ranked_on_thread() - growing_from;
  ASSERT_EQ(growing.item_count(), lines.size());
  EXPECT_EQ(growing.filter.entries, whole.filter.entries);
  EXPECT_EQ(draw(growing, 60, 12), draw(whole, 60, 12));
  // Each line is ranked once as it comes, and the lines that came before
  // the query once more (ranking the earlier matches again at each arrival
  // looked at a hundred times as many).
  EXPECT_LE(took, 2 * ranked) << "the whole ranking looked at " << ranked;

  // Narrowed while lines still come, and the stream's end: still the whole
  // list's ranking.
  type(growing, "l");
  type(whole, "l");
  // After the l the query is "mod fil": the first of these lines matches, "mod fi" no longer does,
  // and "xyz" never did.
  sender.send(store_of({"src/module/file", "mod fi", "xyz"}, 0, 3, 64));
  (void)growing.handle(event::Tick{}, screen.context);
  { auto gone = std::move(sender); }
  (void)growing.handle(event::Tick{}, screen.context);
  EXPECT_FALSE(growing.incoming_lines.has_value());
  // The reference list gets the same three lines directly, so both hold 200003 lines in the same
  // order.
  whole.append_lines(store_of({"src/module/file", "mod fi", "xyz"}, 0, 3, 64));
  EXPECT_EQ(growing.filter.entries, whole.filter.entries);
  EXPECT_EQ(growing.focused(), whole.focused());
}

TEST(SelectLines, LinesComeInThroughTheirChannelUntilItCloses) {
  auto [sender, receiver] = channel::open<LineStore>();
  Indexed list("Pick", store_of({"one"}, 0, 1, 64));
  list.incoming_lines = std::move(receiver);
  // An open line channel also makes the list ask for ticks, or nobody would look into it while no
  // key is pressed.
  EXPECT_TRUE(list.tick().has_value());
  sender.send(store_of({"two", "three"}, 0, 2, 64));
  sender.send(store_of({"four"}, 0, 1, 64));
  Screen screen(60, 12);
  (void)list.handle(event::Tick{}, screen.context);
  // One tick takes both stores and keeps both: 1 + 2 + 1 lines. In the channel for items each list
  // replaces the one before it; here the pieces add up.
  EXPECT_EQ(list.item_count(), 4u);
  EXPECT_EQ(list.label_at(3), "four");
  { auto gone = std::move(sender); }
  (void)list.handle(event::Tick{}, screen.context);
  EXPECT_FALSE(list.incoming_lines.has_value());
  // With the channel gone nothing needs a tick any more.
  EXPECT_FALSE(list.tick().has_value());
}

// ---- Multiple choice and the theme picker ----

TEST(MultiSelectTest, MarksDefaultsAndAnswers) {
  MultiSelect<std::string> m("Pick", named({"a", "b", "c", "d", "e"}));
  // Index 7 is beyond the five items and is left out.
  m.marked({0, 7, 2});
  EXPECT_EQ(m.select.list.selected(), (Indices{0, 2}));
  EXPECT_EQ(m.default_value(), (std::vector<std::string>{"a", "c"}));
  Screen screen(80, 24);
  // Marked items answer even when the query hides them.
  m.select.query("d");
  EXPECT_EQ(m.handle(key("enter"), screen.context),
            (component::Flow<std::vector<std::string>>(Done<std::vector<std::string>>{{"a", "c"}})));
  // With no row shown enter does not answer, even though a and c are still marked.
  m.select.query("zz");
  EXPECT_EQ(m.handle(key("enter"), screen.context),
            (component::Flow<std::vector<std::string>>(component::Continue{})));
  EXPECT_EQ(m.handle(key("escape"), screen.context), (component::Flow<std::vector<std::string>>(Cancel{})));

  MultiSelect<std::string> none("Pick", named({"a", "b"}));
  // No marks give an empty list as the default, which is a value; a single-choice list without a
  // default has none.
  EXPECT_EQ(none.default_value(), std::vector<std::string>{});
  none.handle(key("down"), screen.context);
  EXPECT_EQ(none.handle(key("enter"), screen.context),
            (component::Flow<std::vector<std::string>>(Done<std::vector<std::string>>{{"b"}})));
  policy::ScriptedLineIo io({std::string("b, a")});
  auto answered = none.prompt(io);
  ASSERT_TRUE(answered.ok());
  // The typed order is kept, b before a, where marks would come in item order.
  EXPECT_EQ(*answered.value(), (std::vector<std::string>{"b", "a"}));
}

TEST(ThemePickerTest, DefaultIsTheCurrentTheme) {
  theme::ThemePicker none("Theme", {"dark", "light", "solarized"});
  EXPECT_FALSE(none.default_value());
  theme::ThemePicker current("Theme", {"dark", "light", "solarized"}, std::string("light"));
  EXPECT_EQ(current.default_value(), "light");
  EXPECT_EQ(current.select.focused(), 1u);
  // A current theme that is not in the list is the same as none: there is no default.
  theme::ThemePicker unknown("Theme", {"dark"}, std::string("neon"));
  EXPECT_FALSE(unknown.default_value());
  headless::Script script;
  script.text("sol").keys("enter");
  const auto record = headless::run(current, std::move(script), 60, 10);
  ASSERT_TRUE(record.outcome.ok());
  EXPECT_EQ(record.outcome.value().value, "solarized");
  // The picker has no key bindings of its own and shows those of its list.
  EXPECT_EQ(current.keymap().context(), "select");
}

// ---- Headless runs ----

TEST(SelectHeadless, ThreeItemsAt80x24) {
  Strings s = fruits();
  headless::Script script;
  // banana keeps the focus through "an" and both backspaces, as it matches. "zz" leaves no row to
  // focus, so ctrl+u starts again at the top and enter picks apple.
  script.keys("down").text("an").keys("backspace backspace").text("zz").keys("ctrl+u enter");
  const auto record = headless::run(s, std::move(script), 80, 24);
  ASSERT_TRUE(record.outcome.ok());
  EXPECT_EQ(record.outcome.value().value, "apple");  // nothing was focused when the query was cleared: the first row
  // Checked first with ASSERT, since the lines below index into the frames.
  ASSERT_GE(record.frames.size(), 5u);
  EXPECT_EQ(record.frames.front(), "? Pick a fruit \u203a \n\u276f apple\n  banana\n  cherry\n" + FOOTER3);
  EXPECT_EQ(record.frames[1], "? Pick a fruit \u203a \n  apple\n\u276f banana\n  cherry\n" + FOOTER3);
  const std::string no_matches =
      "? Pick a fruit \u203a zz\n  no matches\n\n\n  0/3 \u00b7 \u2191\u2193 move \u00b7 enter pick \u00b7 esc cancel";
  // Searched for among all frames, so the test does not depend on how many are drawn while text is
  // typed.
  EXPECT_NE(std::find(record.frames.begin(), record.frames.end(), no_matches), record.frames.end());
  EXPECT_EQ(record.frames.back(), "? Pick a fruit \u203a apple");
}

TEST(SelectHeadless, MarksAndTheirFooter) {
  MultiSelect<std::string> m("Pick", named({"apple", "banana", "cherry"}));
  headless::Script script;
  // The first tab marks apple and moves to banana, down goes to cherry, and the second tab marks
  // cherry and stays there, because it is the last row.
  script.keys("tab down tab enter");
  const auto record = headless::run(m, std::move(script), 80, 24);
  ASSERT_TRUE(record.outcome.ok());
  EXPECT_EQ(record.outcome.value().value, (std::vector<std::string>{"apple", "cherry"}));
  const std::string marked =
      "? Pick \u203a \n  \u25c9 apple\n  \u25cb banana\n\u276f \u25c9 cherry\n"
      "  3/3 \u00b7 2 marked \u00b7 tab mark \u00b7 \u2191\u2193 move \u00b7 enter pick \u00b7 esc cancel";
  EXPECT_NE(std::find(record.frames.begin(), record.frames.end(), marked), record.frames.end());
  EXPECT_EQ(record.frames.back(), "? Pick \u203a apple, cherry");
}

TEST(SelectHeadless, StringViewAndIndexLists) {
  const std::vector<std::string_view> three = {"tour", "skip", "quit"};
  // The values are views and own no text, so the strings behind them must outlive the outcome;
  // here they are literals.
  Select<std::string_view> views("Next?", Select<std::string_view>::labels(three));
  headless::Script script;
  script.keys("end enter");
  const auto record = headless::run(views, std::move(script), 40, 10);
  ASSERT_TRUE(record.outcome.ok());
  EXPECT_EQ(record.outcome.value().value, std::string_view("quit"));

  Select<std::size_t>::Items numbered;
  for (std::size_t i = 0; i < 3; ++i) {
    item::Item<std::size_t> it;
    // Values that differ from the indices, so the two cannot be mistaken for each other.
    it.value = i * 10;
    it.label = "n" + std::to_string(i);
    numbered.push_back(std::move(it));
  }
  Select<std::size_t> indices("Which", std::move(numbered));
  headless::Script esc;
  esc.keys("down escape");
  const auto cancelled = headless::run(indices, std::move(esc), 40, 10);
  // Cancelling is an outcome and not an error: ok() holds, and the kind tells it from a pick.
  ASSERT_TRUE(cancelled.outcome.ok());
  EXPECT_EQ(cancelled.outcome.value().kind, event_loop::Outcome<std::size_t>::Kind::Cancelled);
  EXPECT_EQ(cancelled.frames.back(), "? Which \u203a cancelled");
}

// ---- The intake channel ----

TEST(Channel, ManyProducersNoWaitDisconnect) {
  auto [sender, receiver] = channel::open<int>();
  EXPECT_EQ(receiver.try_receive(), channel::Received<int>(channel::Empty{}));
  std::vector<std::thread> producers;
  for (int p = 0; p < 4; ++p) {
    // Each thread gets its own copy of the sender, which goes away when the thread ends; sender
    // itself keeps the channel open.
    producers.emplace_back([copy = sender, p] {
      // The thread's number is in the thousands and the count below them, so v / 1000 gives back
      // the sender of a message: 2045 is message 45 of thread 2.
      for (int i = 0; i < 100; ++i) copy.send(p * 1000 + i);
    });
  }
  for (std::thread& t : producers) t.join();
  std::vector<int> got;
  for (;;) {
    auto r = receiver.try_receive();
    // Alternative 0 is a message; Empty and Disconnected both end the loop. All threads have been
    // joined, so an empty queue means that everything has been read.
    if (r.index() != 0) break;
    got.push_back(std::get<0>(r));
  }
  EXPECT_EQ(got.size(), 400u);
  // Each producer's messages keep their order.
  for (int p = 0; p < 4; ++p) {
    int last = -1;
    for (int v : got) {
      if (v / 1000 == p) {
        // How the threads mix is open, but within one thread the numbers must rise.
        EXPECT_GT(v, last);
        last = v;
      }
    }
  }
  // A waiting receive wakes for a message from another thread.
  std::thread later([copy = sender] {
    // Gives the receiver time to start waiting. The 10 s below are just an upper limit for a slow
    // machine; the message ends the wait.
    std::this_thread::sleep_for(10ms);
    copy.send(7);
  });
  EXPECT_EQ(receiver.receive_for(10s), channel::Received<int>(7));
  later.join();
  EXPECT_EQ(receiver.receive_for(1ms), channel::Received<int>(channel::Empty{}));
  sender.send(8);
  { auto last = std::move(sender); }
  // Queued messages come before the disconnection.
  EXPECT_EQ(receiver.try_receive(), channel::Received<int>(8));
  EXPECT_EQ(receiver.try_receive(), channel::Received<int>(channel::Disconnected{}));
  // A closed channel is reported as such by the waiting call too, and not as an empty one.
  EXPECT_EQ(receiver.receive_for(10s), channel::Received<int>(channel::Disconnected{}));

  auto [orphan, gone] = channel::open<int>();
  { auto drop = std::move(gone); }
  // With the receiver gone nobody can read the message, and send says so by returning false.
  EXPECT_FALSE(orphan.send(1));
}

}  // namespace
}  // namespace vorn_interact::components::select
