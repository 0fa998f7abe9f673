#include <gtest/gtest.h>

#include "test_support.h"
#include "vorn/console.h"
#include "vorn_interact/compose/probe.h"
#include "vorn_interact/compose/stack.h"
#include "vorn_interact/compose/tabs.h"

namespace vorn_interact::compose {
namespace {

using event::MouseKind;
using testing::flow_name;
using testing::key;
using testing::mouse;
using testing::Out;
using testing::Probe;
using testing::probe;
using testing::texts;

// Tabs over probes named "t1", "t2", ...
struct Deck {
  Tabs<Out> tabs;
  std::vector<Probe*> p;
  explicit Deck(std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      auto [owned, raw] = probe("t" + std::to_string(i + 1), {"body " + std::to_string(i + 1)});
      p.push_back(raw);
      tabs.push("T" + std::to_string(i + 1), std::move(owned));
    }
  }
  std::string handle(const event::Event& e, std::size_t w = 30, std::size_t h = 5) {
    return flow_name(tabs.handle(e, Context{nullptr, w, h}));
  }
};

TEST(TabBar, SpansStylesAndCut) {
  const std::vector<std::string> titles = {"One", "Two\x1b[2J", "Three"};
  const vorn::Style on = active_tab_style();
  const vorn::Style off = components::Theme::default_theme().muted_style;
  const TabBar bar = tab_bar(titles, 1, on, off, 80);
  EXPECT_EQ(testing::text_of(bar.line), " One   Two\u241b[2J   Three ");
  using Span = std::pair<std::size_t, std::size_t>;
  EXPECT_EQ(bar.spans, (std::vector<Span>{{0, 5}, {6, 15}, {16, 23}}));
  ASSERT_EQ(bar.line.size(), 5u);
  EXPECT_EQ(bar.line[0].style, off);
  EXPECT_EQ(bar.line[2].style, on);
  EXPECT_FALSE(bar.line[1].style.has_value());
  EXPECT_EQ(testing::text_of(tab_bar(titles, 0, on, off, 8).line), " One   T");
}

TEST(TabBar, LongTitlesKeepOnlyWhatIsShown) {
  // Wide characters, a cluster of combining marks, an emoji sequence: the
  // prefix kept cuts exactly as the whole text would.
  const std::vector<std::string> units = {"ab", "\u4e2d", "e\u0301\u0302\u0303", "\U0001F468\u200d\U0001F469", "x\u200d"};
  for (const std::string& unit : units) {
    std::string text;
    for (int i = 0; i < 3000; ++i) text += unit;
    for (const std::size_t cells : {0, 1, 2, 7, 80}) {
      const std::string_view kept = detail::visible_prefix(text, cells);
      EXPECT_LT(kept.size(), 2000u) << unit;
      EXPECT_EQ(kit::fit(vorn::Line{vorn::Segment(std::string(kept))}, cells),
                kit::fit(vorn::Line{vorn::Segment(text)}, cells))
          << unit << " " << cells;
    }
    EXPECT_EQ(detail::visible_prefix(unit, 80), unit);
  }
  // A bar of long titles: the same picture and spans as cutting the whole line.
  const std::vector<std::string> titles = {std::string(5000, 'a'), "\u4e2d" + std::string(5000, 'b'), "c"};
  const vorn::Style on = active_tab_style();
  const TabBar bar = tab_bar(titles, 0, on, vorn::Style(), 40);
  EXPECT_EQ(testing::text_of(bar.line), " " + std::string(39, 'a'));
  using Span = std::pair<std::size_t, std::size_t>;
  EXPECT_EQ(bar.spans, (std::vector<Span>{{0, 5002}, {5003, 10007}, {10008, 10011}}));
}

TEST(TabsClick, TitleSelectsCutPartDoesNot) {
  Deck d(3);
  d.tabs.set_mouse(true);
  EXPECT_EQ(d.handle(mouse(MouseKind::Press, 8, 0)), "continue");
  EXPECT_EQ(d.tabs.active(), 1u);
  EXPECT_EQ(d.tabs.group().focus, 1u);
  EXPECT_EQ(d.handle(mouse(MouseKind::Press, 4, 0)), "ignored");  // the space between titles
  EXPECT_EQ(d.handle(mouse(MouseKind::Press, 1, 0, event::MouseButton::Right)), "ignored");
  // On a bar cut at 10 cells the third title is not on screen.
  EXPECT_EQ(d.handle(mouse(MouseKind::Press, 13, 0), 10), "ignored");
  EXPECT_EQ(d.tabs.active(), 1u);
  // Below the bar, the shown tab gets the event one row up.
  d.p[1]->wants_mouse = true;
  EXPECT_EQ(d.handle(mouse(MouseKind::Press, 3, 2)), "continue");
  ASSERT_EQ(d.p[1]->of_kind("mouse").size(), 1u);
  EXPECT_EQ(std::get<event::Mouse>(d.p[1]->of_kind("mouse")[0]).row, 1);
}

TEST(TabsKeys, GoRoundAndNumbers) {
  struct Case {
    std::size_t tabs;
    std::size_t from;
    const char* keys;
    std::size_t to;
    const char* seen_by_shown;  // the keys the shown tab received, joined
  };
  const std::vector<Case> cases = {
      {3, 2, "alt+right", 0, ""},
      {3, 0, "alt+left", 2, ""},
      {3, 0, "ctrl+pagedown ctrl+pagedown", 2, ""},
      {3, 0, "alt+3", 2, ""},
      {3, 1, "alt+5", 1, "alt+5"},  // no fifth tab: not a tab key
      {10, 0, "alt+9", 8, ""},
      {10, 0, "alt+0", 0, "alt+0"},  // the tenth tab has no key
  };
  for (const Case& c : cases) {
    Deck d(c.tabs);
    d.tabs.set_active(c.from);
    std::string all = c.keys;
    std::size_t at = 0;
    while (at < all.size()) {
      const std::size_t end = std::min(all.find(' ', at), all.size());
      EXPECT_EQ(d.handle(key(all.substr(at, end - at))), "continue") << c.keys;
      at = end + 1;
    }
    EXPECT_EQ(d.tabs.active(), c.to) << c.keys;
    std::string seen;
    for (const auto& e : d.p[c.to]->of_kind("key")) seen += std::get<event::Key>(e).to_string();
    EXPECT_EQ(seen, c.seen_by_shown) << c.keys;
  }
}

TEST(TabsKeys, TabNumbers) {
  const std::vector<std::pair<std::string, std::optional<std::size_t>>> cases = {
      {"tab-1", 0}, {"tab-+3", 2}, {"tab-0", 0}, {"tab-", std::nullopt}, {"tab-2x", std::nullopt},
      {"tab--1", std::nullopt}, {"tab-99999999999999999999999", std::nullopt}, {"next", std::nullopt},
  };
  for (const auto& [action, index] : cases) EXPECT_EQ(tab_number(action), index) << action;
}

TEST(TabsKeys, HiddenTabsNeverGetKeys) {
  // The shown tab is a label, which takes no focus; the hidden one would.
  Tabs<Out> tabs;
  auto [hidden_owned, hidden] = probe("hidden");
  tabs.push("Note", std::make_unique<Label<Out>>("note"));
  tabs.push("Form", std::move(hidden_owned));
  const Context c{nullptr, 20, 5};
  ASSERT_EQ(flow_name(tabs.start(c)), "continue");
  for (const char* name : {"x", "enter", "tab"}) EXPECT_EQ(flow_name(tabs.handle(key(name), c)), "ignored") << name;
  EXPECT_EQ(flow_name(tabs.handle(event::Event(event::Paste{"secret"}), c)), "ignored");
  EXPECT_TRUE(hidden->of_kind("key").empty());
  EXPECT_TRUE(hidden->of_kind("paste").empty());
  // Broadcasts still reach hidden tabs, at the content's size.
  EXPECT_EQ(flow_name(tabs.handle(event::Event(event::Resize{20, 5}), c)), "continue");
  EXPECT_EQ(hidden->of_kind("resize").size(), 1u);
  EXPECT_EQ(hidden->sizes.back(), std::make_pair(std::size_t{20}, std::size_t{4}));
  // The tabs still hold the focus, for their own keys.
  EXPECT_TRUE(tabs.focusable());
  // Once shown, it gets them.
  EXPECT_EQ(flow_name(tabs.handle(key("alt+2"), c)), "continue");
  EXPECT_EQ(flow_name(tabs.handle(key("enter"), c)), "done:hidden");
}

TEST(TabsFocus, AShownTabWithoutFieldsKeepsTheTabKeys) {
  // A column holding a probe and tabs whose second tab is a label: showing
  // the label must not hand the tab keys to the probe.
  Stack<Out> column;
  auto [field_owned, field] = probe("field");
  auto deck = std::make_unique<Tabs<Out>>();
  auto [first_owned, first] = probe("first");
  deck->push("Form", std::move(first_owned));
  deck->push("Note", std::make_unique<Label<Out>>("note"));
  Tabs<Out>* tabs = deck.get();
  column.push(std::move(field_owned)).push(std::move(deck));
  const Context c{nullptr, 30, 6};
  ASSERT_EQ(flow_name(column.start(c)), "continue");
  EXPECT_EQ(flow_name(column.handle(key("tab"), c)), "continue");
  const std::size_t before = field->of_kind("key").size();
  EXPECT_EQ(flow_name(column.handle(key("alt+right"), c)), "continue");
  EXPECT_EQ(tabs->active(), 1u);
  EXPECT_TRUE(tabs->focusable());
  EXPECT_EQ(flow_name(column.handle(key("alt+left"), c)), "continue");
  EXPECT_EQ(tabs->active(), 0u);
  EXPECT_EQ(flow_name(column.handle(key("alt+2"), c)), "continue");
  // Keys the note does not use go nowhere, Tab moves on.
  EXPECT_EQ(flow_name(column.handle(key("x"), c)), "ignored");
  EXPECT_EQ(field->of_kind("key").size(), before);
  EXPECT_EQ(flow_name(column.handle(key("alt+1"), c)), "continue");
  EXPECT_EQ(tabs->active(), 0u);
  EXPECT_TRUE(first->of_kind("key").empty());

  // Entering tabs whose shown tab takes no focus: they take it when another
  // tab can be shown, and a single inert tab is passed over.
  Tabs<Out> pair;
  pair.push("A", std::make_unique<Label<Out>>("a"));
  pair.push("B", std::make_unique<Label<Out>>("b"));
  EXPECT_TRUE(pair.focus_enter(true));
  EXPECT_FALSE(pair.focus_step(true));
  Tabs<Out> single;
  single.push("A", std::make_unique<Label<Out>>("a"));
  EXPECT_FALSE(single.focusable());
  EXPECT_FALSE(single.focus_enter(true));
  EXPECT_FALSE(Tabs<Out>().focusable());
}

TEST(TabsRender, BarThenTheShownTab) {
  Deck d(2);
  d.p[0]->lines = {"a", "b", "c", "d", "e"};
  d.p[0]->cursor = std::make_pair(std::size_t{1}, std::size_t{2});
  const View v = d.tabs.render(Context{nullptr, 12, 3});
  EXPECT_EQ(texts(v.lines), (std::vector<std::string>{" T1   T2 ", "a", "b"}));
  EXPECT_EQ(v.cursor, std::make_pair(std::size_t{2}, std::size_t{2}));
  // Height 1: only the bar, the tab rendered at a height of 1 but not shown.
  const View bar = d.tabs.render(Context{nullptr, 12, 1});
  EXPECT_EQ(bar.lines.size(), 1u);
  EXPECT_FALSE(bar.cursor.has_value());
  EXPECT_EQ(d.p[0]->rendered.back(), std::make_pair(std::size_t{12}, std::size_t{1}));
  // No tab at the active index: the bar alone.
  d.tabs.set_active(7);
  EXPECT_EQ(d.tabs.render(Context{nullptr, 12, 3}).lines.size(), 1u);
  EXPECT_EQ(d.handle(key("x")), "ignored");
  EXPECT_EQ(d.handle(key("alt+right")), "continue");
  EXPECT_EQ(d.tabs.active(), 0u);
}

TEST(TabsOperations, KeymapFocusAndTicks) {
  Deck d(2);
  d.p[1]->period = component::Duration(7);  // hidden tabs tick too
  EXPECT_EQ(d.tabs.tick(), component::Duration(7));
  const auto bound = d.tabs.keymap().bindings();
  ASSERT_GE(bound.size(), 2u);
  EXPECT_EQ(bound.front().id(), "probe.accept");
  std::vector<std::string> own;
  for (const auto& b : bound) {
    if (b.context == "tabs") own.push_back(b.action + "=" + b.keys_label() + ":" + b.description);
  }
  EXPECT_EQ(own, (std::vector<std::string>{
                     "focus-next=tab:next field", "focus-previous=shift+tab:previous field",
                     "next=alt+right/ctrl+pagedown:next tab", "previous=alt+left/ctrl+pageup:previous tab",
                     "tab-1=alt+1:show tab 1", "tab-2=alt+2:show tab 2"}));
}

}  // namespace
}  // namespace vorn_interact::compose
