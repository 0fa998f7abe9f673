/*
 * Checks how layers stacked over a base component are placed, fed with events, opened, closed and
 * drawn. The placement table calls a free function, while the other tests drive a scene whose
 * probes record what reaches them. An event enters through the scene's handle, which passes a 20 x
 * 6 context to the layers and returns the resulting flow as a string. A test then compares that
 * string, the depth and the probes' records. The raw probe pointers do not own anything, so they
 * may be read only while the layer holding the probe is open.
 */
#include <gtest/gtest.h>

#include "test_support.h"
#include "vorn/console.h"
#include "vorn_interact/compose/layers.h"
#include "vorn_interact/compose/probe.h"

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

// `expected` holds two rectangles as column, row, width, height: the whole layer, then the inside
// left for its child. The two are equal when no frame is drawn. `base_rows` is the height a
// centred layer is centred in, which may be less than the screen's.
struct PlaceCase {
  const char* name;
  Placement placement;
  bool border;
  std::size_t width, height, base_rows;
  LayerPlace expected;
};

TEST(LayerPlacement, Table) {
  // In the first case the column is (80 - 40) / 2 = 20 and the row (24 - 10) / 2 = 7; the frame
  // takes one cell on each side and leaves 38 x 8. On a base of 5 rows a height of 3 starts at row
  // (5 - 3) / 2 = 1. A height of 10 starts at row 0 there and keeps its 10 rows, because the
  // screen limits the size and the base does not.
  const std::vector<PlaceCase> cases = {
      {"the default modal on 80 x 24", Centred{40, 10}, true, 80, 24, 24, {{20, 7, 40, 10}, {21, 8, 38, 8}}},
      {"centred within a short base", Centred{10, 3}, true, 80, 24, 5, {{35, 1, 10, 3}, {36, 2, 8, 1}}},
      {"taller than the base", Centred{10, 10}, true, 80, 24, 5, {{35, 0, 10, 10}, {36, 1, 8, 8}}},
      {"one cell wide: no frame", Centred{1, 5}, true, 9, 24, 24, {{4, 9, 1, 5}, {4, 9, 1, 5}}},
      {"one line high: no frame", At{2, 3, 6, 1}, true, 80, 24, 24, {{2, 3, 6, 1}, {2, 3, 6, 1}}},
      {"two cells wide: an empty inside", At{0, 0, 2, 4}, true, 80, 24, 24, {{0, 0, 2, 4}, {1, 1, 0, 2}}},
      {"no border", At{1, 1, 6, 4}, false, 80, 24, 24, {{1, 1, 6, 4}, {1, 1, 6, 4}}},
      {"larger than the screen", Centred{100, 50}, true, 80, 24, 3, {{0, 0, 80, 24}, {1, 1, 78, 22}}},
      // Clamped to what fits: at least a cell, never past the edges.
      {"0 x 0 centred", Centred{0, 0}, true, 80, 24, 24, {{39, 11, 1, 1}, {39, 11, 1, 1}}},
      {"0 x 0 at a cell", At{5, 5, 0, 0}, true, 80, 24, 24, {{5, 5, 1, 1}, {5, 5, 1, 1}}},
      {"past the bottom right", At{100, 30, 10, 5}, true, 80, 24, 24, {{79, 23, 1, 1}, {79, 23, 1, 1}}},
      {"reaching below the screen", At{70, 20, 20, 10}, true, 80, 24, 24, {{70, 20, 10, 4}, {71, 21, 8, 2}}},
  };
  for (const PlaceCase& c : cases) {
    EXPECT_EQ(place_layer(c.placement, c.border, c.width, c.height, c.base_rows), c.expected) << c.name;
  }
}

// A base probe under layers, with helpers to open probe layers.
struct Scene {
  // Points into the component that `layers` owns, so it must not be used after the scene is gone.
  Probe* base = nullptr;
  std::unique_ptr<Layers<Out>> layers;
  Context ctx{nullptr, 20, 6};

  Scene() {
    auto [owned, raw] = probe("base", {"base 1", "base 2", "base 3", "base 4", "base 5", "base 6"});
    base = raw;
    layers = std::make_unique<Layers<Out>>(std::move(owned));
  }
  // Opens the layer directly, without a key or a handle. The default placement covers columns 4 to
  // 11 and rows 1 to 4, which leaves an inside of 6 x 2 starting at column 5, row 2.
  Probe* open(LayerKind kind, Placement placement = At{4, 1, 8, 4}, bool dismissable = true) {
    auto [owned, raw] = probe("layer", {"in"});
    Layer<Out> layer = Layer<Out>::modal(std::move(owned));
    layer.kind = kind;
    layer.placement = placement;
    layer.dismissable = dismissable;
    layer.backdrop = kind == LayerKind::Modal;
    layers->open(std::move(layer));
    return raw;
  }
  std::string handle(const event::Event& e) { return flow_name(layers->handle(e, ctx)); }
};

TEST(LayersKeys, EscapeDismissesOnlyWhatMayBeDismissed) {
  Scene s;
  EXPECT_EQ(s.handle(key("escape")), "ignored");  // no layer: it bubbles up
  Probe* top = s.open(LayerKind::Modal, At{4, 1, 8, 4}, false);
  // The layer may not be dismissed, so Escape goes to its child. The child ignores it, yet the
  // result is "continue": an open layer keeps the key from bubbling up.
  EXPECT_EQ(s.handle(key("escape")), "continue");
  EXPECT_EQ(s.layers->depth(), 1u);
  EXPECT_EQ(top->of_kind("key").size(), 1u);
  s.open(LayerKind::Modal);
  EXPECT_EQ(s.handle(key("escape")), "continue");
  // Escape removed the second layer alone; the one below, which may not be dismissed, is still
  // there.
  EXPECT_EQ(s.layers->depth(), 1u);
  // While a layer is open no key reaches the base.
  EXPECT_EQ(s.handle(key("x")), "continue");
  EXPECT_EQ(s.base->of_kind("key").size(), 1u);  // the first Escape only
  EXPECT_EQ(s.layers->layer_handle().depth(), 1u);
}

TEST(LayersAnswers, DoneGoesUpCancelOnlyCloses) {
  Scene s;
  Probe* first = s.open(LayerKind::Modal);
  // Cancel ends at the layer: it closes, and the caller sees "continue" rather than "cancel".
  first->reply = [](const event::Event&) { return Flow<Out>(Cancel{}); };
  EXPECT_EQ(s.handle(key("x")), "continue");
  EXPECT_EQ(s.layers->depth(), 0u);
  s.open(LayerKind::Modal);
  // The probe answers Enter with its own name, so "layer" is the value that travels up while the
  // layer closes.
  EXPECT_EQ(s.handle(key("enter")), "done:layer");
  EXPECT_EQ(s.layers->depth(), 0u);
  // A child that stops taking the focus it had closes its layer.
  Probe* fading = s.open(LayerKind::Modal);
  // The probe has the focus when the layer opens and gives it up while handling the key. The
  // layers therefore have to look at the focus again after the child returns.
  fading->reply = [fading](const event::Event&) {
    fading->takes_focus = false;
    return Flow<Out>(Continue{});
  };
  EXPECT_EQ(s.handle(key("x")), "continue");
  EXPECT_EQ(s.layers->depth(), 0u);
}

TEST(LayersMouse, OutsideClicksByKind) {
  Scene s;
  s.base->wants_mouse = true;
  s.open(LayerKind::Modal);
  // Column 0, row 0 lies outside the layer, whose first cell is at column 4, row 1.
  EXPECT_EQ(s.handle(mouse(MouseKind::Press, 0, 0)), "continue");
  EXPECT_EQ(s.handle(mouse(MouseKind::Release, 0, 0)), "continue");
  EXPECT_EQ(s.layers->depth(), 1u);  // a modal stays
  // A fresh scene, so that no modal lies between the popover and the base.
  Scene p;
  p.base->wants_mouse = true;
  p.open(LayerKind::Popover);
  EXPECT_EQ(p.handle(mouse(MouseKind::Press, 0, 0)), "continue");
  EXPECT_EQ(p.layers->depth(), 0u);  // a popover closes
  // ...and neither the click nor its release reaches the base.
  EXPECT_EQ(p.handle(mouse(MouseKind::Release, 0, 0)), "continue");
  EXPECT_TRUE(p.base->of_kind("mouse").empty());
  // Swallowing ends with the release: the next press is an ordinary one and reaches the base.
  EXPECT_EQ(p.handle(mouse(MouseKind::Press, 0, 0)), "continue");
  EXPECT_EQ(p.base->of_kind("mouse").size(), 1u);
}

TEST(LayersMouse, InsideGoesToTheLayerRelativeToItsInside) {
  Scene s;
  Probe* top = s.open(LayerKind::Modal, At{4, 1, 8, 4});
  top->wants_mouse = true;
  EXPECT_EQ(s.handle(mouse(MouseKind::Press, 6, 2)), "continue");
  EXPECT_EQ(s.handle(mouse(MouseKind::Drag, 15, 5)), "continue");  // captured, outside
  EXPECT_EQ(s.handle(mouse(MouseKind::Release, 15, 5)), "continue");
  ASSERT_EQ(top->of_kind("mouse").size(), 3u);
  const auto press = std::get<event::Mouse>(top->of_kind("mouse")[0]);
  // The inside starts at column 5, row 2, so a press at 6, 2 arrives as 1, 0.
  EXPECT_EQ(std::make_pair(press.column, press.row), std::make_pair(std::uint16_t{1}, std::uint16_t{0}));
  // A press on the border is the layer's, but not its child's.
  EXPECT_EQ(s.handle(mouse(MouseKind::Press, 4, 1)), "continue");
  EXPECT_EQ(top->of_kind("mouse").size(), 3u);
}

TEST(LayersOpenOn, BaseFirstThenTheLayerStartsAtOnce) {
  Scene s;
  Probe* opened = nullptr;
  // The factory runs when the key fires, not when it is registered. `opened` is captured by
  // reference and so shows both whether it ran and which probe it made.
  s.layers->open_on("help", keymap::keys("?"), "show help", [&]() -> vorn::Result<Layer<Out>, std::string> {
    auto [owned, raw] = probe("help", {"HELP"});
    opened = raw;
    return Layer<Out>::modal(std::move(owned));
  });
  EXPECT_EQ(s.handle(key("?")), "continue");  // the base used it
  EXPECT_EQ(opened, nullptr);
  // From here the base ignores keys, which is the condition for the layer's key to be tried at
  // all.
  s.base->reply = [](const event::Event&) { return Flow<Out>(Ignored{}); };
  EXPECT_EQ(s.handle(key("?")), "continue");
  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(opened->starts, 1);  // started within the same event
  EXPECT_EQ(s.layers->depth(), 1u);
  // The very next paint shows it; the key does not fire again while it is open.
  const View v = s.layers->render(s.ctx);
  EXPECT_NE(testing::text_of(v.lines[1]).find("HELP"), std::string::npos);
  Probe* first = opened;
  EXPECT_EQ(s.handle(key("?")), "continue");
  EXPECT_EQ(opened, first);
  // The second "?" went to the open layer's child as a plain key, so the factory did not run again
  // and `opened` is unchanged.
  EXPECT_EQ(first->of_kind("key").size(), 1u);
  EXPECT_EQ(s.layers->depth(), 1u);
}

TEST(LayersOpenOn, FailingFactoryOpensAnEmptyModal) {
  Scene s;
  s.base->reply = [](const event::Event&) { return Flow<Out>(Ignored{}); };
  s.layers->open_on("broken", keymap::keys("b"), "broken", []() -> vorn::Result<Layer<Out>, std::string> {
    return vorn::err(std::string("no such dialog"));
  });
  EXPECT_EQ(s.handle(key("b")), "continue");
  EXPECT_EQ(s.layers->depth(), 1u);
  // Taking the failures also clears them, so the second call returns an empty list. The layer
  // opened in place of the failed one counts as a normal layer and Escape closes it.
  EXPECT_EQ(s.layers->take_failures(), std::vector<std::string>{"no such dialog"});
  EXPECT_TRUE(s.layers->take_failures().empty());
  EXPECT_EQ(s.handle(key("escape")), "continue");
  EXPECT_EQ(s.layers->depth(), 0u);
}

TEST(LayersHandle, RequestsApplyAfterTheEvent) {
  Scene s;
  const LayerHandle<Out> handle = s.layers->layer_handle();
  // The request is made while the base is still handling the event, and is carried out once the
  // base has returned. Only a paste opens a layer, so the tick sent later does not add another.
  s.base->reply = [&](const event::Event& e) {
    if (std::holds_alternative<event::Paste>(e)) {
      auto [owned, raw] = probe("asked", {"asked"});
      raw->on_start = component::Done<Out>{"at once"};
      handle.open(Layer<Out>::modal(std::move(owned)));
    }
    return Flow<Out>(Continue{});
  };
  // A layer whose child answers as it starts passes the answer up in the same event.
  EXPECT_EQ(s.handle(event::Event(event::Paste{"p"})), "done:at once");
  EXPECT_EQ(s.layers->depth(), 0u);
  s.open(LayerKind::Modal);
  s.open(LayerKind::Popover);
  // This request is made outside of any event. After the following tick the top layer, the
  // popover, is gone and the modal below it remains.
  handle.close();
  EXPECT_EQ(s.handle(event::Event(event::Tick{})), "continue");
  EXPECT_EQ(s.layers->depth(), 1u);
  EXPECT_EQ(s.layers->layers().back().kind, LayerKind::Modal);
}

TEST(LayersRender, FrameBackdropAndCursor) {
  vorn::Console console = vorn::testing::make_console(20, 6);
  Scene s;
  s.ctx.console = &console;
  Probe* top = s.open(LayerKind::Modal, At{4, 1, 8, 4});
  top->cursor = std::make_pair(std::size_t{0}, std::size_t{2});
  const View v = s.layers->render(s.ctx);
  // The layer replaces eight cells from column 4 on, so "base 2" keeps "base" and its last two
  // characters lie under the frame. Rows 0 and 5 are outside the layer and stay whole.
  EXPECT_EQ(texts(v.lines), (std::vector<std::string>{
                                "base 1",
                                "base\u256d\u2500\u2500\u2500\u2500\u2500\u2500\u256e",
                                "base\u2502in    \u2502",
                                "base\u2502      \u2502",
                                "base\u2570\u2500\u2500\u2500\u2500\u2500\u2500\u256f",
                                "base 6",
                            }));
  // Cursors are row, then column. The child's 0, 2 is moved by the inside's origin, row 2 and
  // column 5, to 2, 7.
  EXPECT_EQ(v.cursor, std::make_pair(std::size_t{2}, std::size_t{7}));
  // The base underneath is dimmed; the layer is not.
  const vorn::Style dim = backdrop_style();
  EXPECT_EQ(v.lines[0][0].style, dim);
  const auto in = std::find_if(v.lines[2].begin(), v.lines[2].end(), [](const auto& seg) { return seg.text == "in"; });
  ASSERT_NE(in, v.lines[2].end());
  EXPECT_FALSE(in->style.has_value());
  // Without layers the base's own view, cursor included.
  Scene plain;
  plain.base->cursor = std::make_pair(std::size_t{1}, std::size_t{1});
  EXPECT_EQ(plain.layers->render(plain.ctx).cursor, std::make_pair(std::size_t{1}, std::size_t{1}));
}

TEST(LayersFocus, StaysInsideTheTopLayer) {
  Scene s;
  // With no layer open the base decides; once one is open, the base's lack of focus no longer
  // counts.
  EXPECT_TRUE(s.layers->focusable());
  s.base->takes_focus = false;
  EXPECT_FALSE(s.layers->focusable());
  s.open(LayerKind::Modal);
  EXPECT_TRUE(s.layers->focusable());
  // The layer has a single child and no next field, yet the step succeeds, so an enclosing
  // container does not move the focus out of it.
  EXPECT_TRUE(s.layers->focus_step(true));
  EXPECT_TRUE(s.layers->focus_enter(false));
  // Tab inside a layer whose child ignores it stays there.
  EXPECT_EQ(s.handle(key("tab")), "continue");
  EXPECT_EQ(s.layers->depth(), 1u);
  const auto bound = s.layers->keymap().bindings();
  ASSERT_FALSE(bound.empty());
  // The child's bindings come first and the layers' own come last.
  EXPECT_EQ(bound.front().id(), "probe.accept");
  EXPECT_EQ(bound.back().id(), "layers.dismiss");
}

}  // namespace
}  // namespace vorn_interact::compose
