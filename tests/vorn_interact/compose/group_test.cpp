#include <gtest/gtest.h>

#include "test_support.h"
#include "vorn/console.h"
#include "vorn_interact/compose/group.h"
#include "vorn_interact/compose/stack.h"
#include "vorn_interact/compose/probe.h"
#include "vorn_interact/headless.h"

namespace vorn_interact::compose {
namespace {

using event::MouseKind;
using testing::flow_name;
using testing::key;
using testing::mouse;
using testing::Out;
using testing::Probe;
using testing::probe;

// Three children side by side in 10-cell areas, for routing by hand.
struct Trio {
  Group<Out> group;
  Probe* p[3] = {};
  std::vector<Area> areas = {{0, {0, 0, 10, 5}}, {1, {10, 0, 10, 5}}, {2, {20, 0, 10, 5}}};

  Trio() {
    for (int i = 0; i < 3; ++i) {
      auto [owned, raw] = probe(std::string(1, static_cast<char>('a' + i)));
      p[i] = raw;
      group.children.push_back(std::move(owned));
    }
  }
  std::string route(const event::Event& e) { return flow_name(group.route(e, Context{nullptr, 30, 5}, areas, Rect{})); }
};

TEST(GroupFocus, StepsEnterAndNeverWraps) {
  Trio t;
  t.p[1]->takes_focus = false;
  // No focus yet: the first child that takes it counts as current, and the
  // step passes over the child that takes none.
  EXPECT_TRUE(t.group.focus_step(true));
  EXPECT_EQ(t.group.focus, 2u);
  EXPECT_FALSE(t.group.focus_step(true));
  EXPECT_EQ(t.group.focus, 2u);
  EXPECT_TRUE(t.group.focus_step(false));
  EXPECT_EQ(t.group.focus, 0u);
  EXPECT_FALSE(t.group.focus_step(false));
  EXPECT_TRUE(t.group.focus_enter(false));
  EXPECT_EQ(t.group.focus, 2u);

  Trio none;
  for (Probe* p : none.p) p->takes_focus = false;
  EXPECT_FALSE(none.group.focus_enter(true));
  EXPECT_FALSE(none.group.focus_step(true));
  EXPECT_EQ(none.route(key("x")), "ignored");
  EXPECT_FALSE(none.group.focus.has_value());
  for (Probe* p : none.p) EXPECT_TRUE(p->events.empty());
}

TEST(GroupRoute, KeysFollowTheFocusBroadcastsReachEveryone) {
  Trio t;
  t.p[0]->takes_focus = false;
  EXPECT_EQ(t.route(key("x")), "continue");
  EXPECT_EQ(t.group.focus, 1u);  // the first child that takes the focus gets it
  EXPECT_EQ(t.p[1]->events.size(), 1u);
  EXPECT_EQ(t.p[1]->sizes.back(), std::make_pair(std::size_t{10}, std::size_t{5}));
  EXPECT_EQ(t.route(event::Event(event::Paste{"p"})), "continue");
  EXPECT_EQ(t.p[1]->events.size(), 2u);

  // Resizes reach all; ticks only those that tick; a finishing answer stops the round.
  EXPECT_EQ(t.route(event::Event(event::Resize{30, 5})), "continue");
  for (Probe* p : t.p) EXPECT_EQ(p->of_kind("resize").size(), 1u);
  t.p[2]->period = component::Duration(5);
  EXPECT_EQ(t.route(event::Event(event::Tick{})), "continue");
  EXPECT_EQ(t.p[0]->of_kind("tick").size(), 0u);
  EXPECT_EQ(t.p[2]->of_kind("tick").size(), 1u);
  t.p[1]->reply = [](const event::Event&) { return component::Flow<Out>(component::Cancel{}); };
  EXPECT_EQ(t.route(event::Event(event::Resize{30, 5})), "cancel");
  EXPECT_EQ(t.p[2]->of_kind("resize").size(), 1u);
}

TEST(GroupRoute, PressCapturesDragAndRelease) {
  Trio t;
  t.p[0]->wants_mouse = true;
  t.p[1]->wants_mouse = true;
  EXPECT_EQ(t.route(mouse(MouseKind::Press, 3, 1)), "continue");
  EXPECT_EQ(t.route(mouse(MouseKind::Drag, 14, 2)), "continue");
  EXPECT_EQ(t.route(mouse(MouseKind::Release, 15, 2)), "continue");
  ASSERT_EQ(t.p[0]->events.size(), 3u);
  EXPECT_TRUE(t.p[1]->events.empty());
  const auto& release = std::get<event::Mouse>(t.p[0]->events[2]);
  EXPECT_EQ(release.column, 15);  // relative to a's area, which starts at 0
  EXPECT_FALSE(t.group.pressed.has_value());
  // Without a press the pointer decides, relative to the area hit.
  EXPECT_EQ(t.route(mouse(MouseKind::Move, 14, 2)), "continue");
  ASSERT_EQ(t.p[1]->events.size(), 1u);
  EXPECT_EQ(std::get<event::Mouse>(t.p[1]->events[0]).column, 4);
  EXPECT_EQ(t.route(mouse(MouseKind::Press, 40, 1)), "ignored");  // outside every area
}

TEST(GroupRoute, PressOnChildWithoutMouseMovesFocus) {
  Trio t;
  t.group.focus = 0;
  // Not wanting the mouse, b still takes the focus from the click.
  EXPECT_EQ(t.route(mouse(MouseKind::Press, 12, 0)), "continue");
  EXPECT_EQ(t.group.focus, 1u);
  EXPECT_TRUE(t.p[1]->events.empty());
  // A press on the child that already has the focus changes nothing.
  EXPECT_EQ(t.route(mouse(MouseKind::Press, 12, 0)), "ignored");
  // A mouse-wanting child that ignores a focusing press still used it.
  t.p[2]->wants_mouse = true;
  t.p[2]->reply = [](const event::Event&) { return component::Flow<Out>(component::Ignored{}); };
  EXPECT_EQ(t.route(mouse(MouseKind::Press, 25, 0)), "continue");
  EXPECT_EQ(t.route(mouse(MouseKind::Press, 25, 0)), "ignored");
}

TEST(GroupRoute, ReturnedGoesBackToTheChildThatHandedOff) {
  Trio t;
  t.p[1]->reply = [](const event::Event& e) {
    if (std::holds_alternative<event::Key>(e)) return component::Flow<Out>(component::Handoff{{"editor", {}, {}, {}}});
    return component::Flow<Out>(component::Continue{});
  };
  t.group.focus = 1;
  EXPECT_EQ(t.route(key("x")), "handoff");
  EXPECT_EQ(t.group.handed, 1u);
  t.group.focus = 0;
  EXPECT_EQ(t.route(event::Event(event::Returned{0})), "continue");
  EXPECT_EQ(t.p[1]->of_kind("returned").size(), 1u);
  EXPECT_TRUE(t.p[0]->of_kind("returned").empty());
  // Nothing handed: the focused child gets it.
  EXPECT_EQ(t.route(event::Event(event::Returned{0})), "continue");
  EXPECT_EQ(t.p[0]->of_kind("returned").size(), 1u);
}

TEST(Bindings, DeclarationsReplaceInPlace) {
  Bindings<Out> b("stack");
  b.focus_keys();
  int first = 0, second = 0;
  b.on("save", keymap::keys("ctrl+s"), "save", true, [&] {
    ++first;
    return Flow<Out>(Continue{});
  });
  b.on("save", keymap::keys("ctrl+w"), "write it", false, [&] {
    ++second;
    return Flow<Out>(Cancel{});
  });
  const auto bound = b.keymap.bindings();
  ASSERT_EQ(bound.size(), 3u);
  EXPECT_EQ(bound[2].action, "save");
  EXPECT_EQ(bound[2].description, "write it");
  EXPECT_EQ(bound[2].keys, keymap::keys("ctrl+w"));
  EXPECT_EQ(b.handlers.size(), 1u);
  // Each bound key is offered once: here after the child, no longer before it.
  const event::Key w = *event::Key::parse("ctrl+w");
  EXPECT_FALSE(b.action(w, true).has_value());
  EXPECT_EQ(b.action(w, false), "save");
  EXPECT_FALSE(b.action(*event::Key::parse("ctrl+s"), false).has_value());
  ASSERT_TRUE(b.run("save").has_value());
  EXPECT_EQ(std::make_pair(first, second), std::make_pair(0, 1));
  EXPECT_FALSE(b.run("missing").has_value());
  EXPECT_EQ(b.action(*event::Key::parse("tab"), false), "focus-next");
  EXPECT_EQ(b.action(*event::Key::parse("shift+tab"), false), "focus-previous");
}

TEST(Bindings, KeymapWithPutsTheChildFirst) {
  Probe child("c");
  const keymap::Keymap own = keymap::Keymap("stack").bind("focus-next", keymap::keys("tab"), "next field");
  const auto merged = keymap_with<Out>(&child, own).bindings();
  ASSERT_EQ(merged.size(), 2u);
  EXPECT_EQ(merged[0].id(), "probe.accept");
  EXPECT_EQ(merged[1].id(), "stack.focus-next");
  EXPECT_EQ(keymap_with<Out>(nullptr, own).bindings().size(), 1u);
}

// Container handling through a column of probes.
TEST(ContainerKeys, ChildFirstThenOwnActionsThenFocus) {
  Stack<Out> stack;
  auto [a_owned, a] = probe("a", {"a"});
  auto [b_owned, b] = probe("b", {"b"});
  stack.push(std::move(a_owned), Size::fixed(1)).push(std::move(b_owned), Size::fixed(1));
  int ran = 0;
  stack.bindings().on("refresh", keymap::keys("r f5"), "refresh", false, [&] {
    ++ran;
    return Flow<Out>(Continue{});
  });
  stack.bindings().on("quit", keymap::keys("ctrl+q"), "quit", true, [] { return Flow<Out>(Cancel{}); });
  const Context c{nullptr, 10, 4};
  // "r" is used by the focused child, so the handler does not run; f5 too,
  // until the child ignores it.
  EXPECT_EQ(flow_name(stack.handle(key("r"), c)), "continue");
  EXPECT_EQ(ran, 0);
  a->reply = [](const event::Event&) { return Flow<Out>(Ignored{}); };
  EXPECT_EQ(flow_name(stack.handle(key("f5"), c)), "continue");
  EXPECT_EQ(ran, 1);
  // A priority action never reaches the child.
  const std::size_t seen = a->events.size();
  EXPECT_EQ(flow_name(stack.handle(key("ctrl+q"), c)), "cancel");
  EXPECT_EQ(a->events.size(), seen);
  // Tab moves on, then is not for this stack: the slot above wraps around.
  EXPECT_EQ(flow_name(stack.handle(key("tab"), c)), "continue");
  EXPECT_EQ(stack.group().focus, 1u);
  EXPECT_EQ(flow_name(stack.handle(key("tab"), c)), "ignored");
  EXPECT_EQ(flow_name(stack.handle(key("shift+tab"), c)), "continue");
  EXPECT_EQ(stack.group().focus, 0u);
  // The keymap: the focused child's bindings first, then the stack's own.
  const auto bound = stack.keymap().bindings();
  ASSERT_FALSE(bound.empty());
  EXPECT_EQ(bound.front().id(), "probe.accept");
  EXPECT_EQ(bound.back().id(), "stack.quit");
}

TEST(ContainerKeys, NestedStackMovesItsOwnFocusFirst) {
  auto inner = std::make_unique<Stack<Out>>();
  auto [x_owned, x] = probe("x");
  auto [y_owned, y] = probe("y");
  inner->push(std::move(x_owned)).push(std::move(y_owned));
  Stack<Out>* nested = inner.get();
  Stack<Out> outer;
  auto [z_owned, z] = probe("z");
  outer.push(std::move(inner)).push(std::move(z_owned));
  const Context c{nullptr, 10, 6};
  ASSERT_EQ(flow_name(outer.start(c)), "continue");
  EXPECT_EQ(flow_name(outer.handle(key("tab"), c)), "continue");
  EXPECT_EQ(outer.group().focus, 0u);
  EXPECT_EQ(nested->group().focus, 1u);
  EXPECT_EQ(flow_name(outer.handle(key("tab"), c)), "continue");
  EXPECT_EQ(outer.group().focus, 1u);
  EXPECT_EQ(flow_name(outer.handle(key("q"), c)), "continue");
  EXPECT_EQ(z->of_kind("key").size(), 1u);
  EXPECT_EQ(flow_name(outer.handle(key("tab"), c)), "ignored");
  // The wrap-around of the mounted slot: entering from the start.
  EXPECT_TRUE(outer.focus_enter(true));
  EXPECT_EQ(outer.group().focus, 0u);
  EXPECT_EQ(nested->group().focus, 0u);
  (void)x;
  (void)y;
}

TEST(ContainerKeys, AnsweredMappedChildIsPassedOver) {
  // The first child's answer means "carry on": it stays on screen, and the
  // focus moves past it to the next child.
  auto [inner_owned, inner] = probe("first", {"first"});
  auto mapped = std::make_unique<Map<Out, Out>>(std::move(inner_owned), [](Out) { return Flow<Out>(Continue{}); });
  auto [b_owned, b] = probe("second", {"second"});
  Stack<Out> stack;
  stack.push(std::move(mapped), Size::fixed(1)).push(std::move(b_owned), Size::fixed(1));
  const Context c{nullptr, 10, 2};
  ASSERT_EQ(flow_name(stack.start(c)), "continue");
  EXPECT_EQ(flow_name(stack.handle(key("enter"), c)), "continue");
  EXPECT_EQ(stack.group().focus, 1u);
  EXPECT_EQ(testing::texts(stack.render(c).lines), (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(flow_name(stack.handle(key("enter"), c)), "done:second");
  EXPECT_EQ(inner->of_kind("key").size(), 1u);
}

// Through the event loop: Tab past the last child wraps to the first (the
// mounted slot enters the root again), and the "returned" event of a
// hand-off goes back to the child that asked, wherever the focus is.
TEST(ContainerLoop, WrapAroundAndHandoffReturn) {
  Stack<Out> stack;
  auto [a_owned, a] = probe("a", {"a"});
  auto [b_owned, b] = probe("b", {"b"});
  b->reply = [b = b](const event::Event& e) {
    if (const auto* k = std::get_if<event::Key>(&e)) {
      if (k->code == event::KeyCode::Tab) return Flow<Out>(Ignored{});
      if (*k == *event::Key::parse("ctrl+r")) return Flow<Out>(Handoff{{"editor", {"notes"}, {}, {}}});
    }
    return Flow<Out>(Continue{});
  };
  stack.push(std::move(a_owned), Size::fixed(1)).push(std::move(b_owned), Size::fixed(1));
  const auto record = headless::run(stack, headless::Script().keys("tab ctrl+r tab x enter"), 10, 4);
  ASSERT_TRUE(record.outcome.ok()) << record.outcome.error().message;
  EXPECT_EQ(record.outcome.value(), event_loop::Outcome<Out>::done("a"));
  EXPECT_EQ(record.handoffs, std::vector<std::string>{"editor"});
  EXPECT_EQ(b->of_kind("returned").size(), 1u);
  EXPECT_TRUE(a->of_kind("returned").empty());
  EXPECT_EQ(a->of_kind("key").size(), 3u);  // the first Tab, then "x" and Enter after the wrap
}

}  // namespace
}  // namespace vorn_interact::compose
