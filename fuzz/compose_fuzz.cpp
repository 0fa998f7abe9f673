// Composition containers: a tree of Layers over Tabs over a Split and Stacks,
// with titles and leaf texts taken from the input, driven by a stream of keys,
// mouse events, resizes, ticks, pastes and returns decoded from the input,
// and with leaves whose answers the input chooses. Whatever arrives, nothing
// crashes, and after every event the picture fits the screen (no line wider
// than it, no more lines than it has), shows no control character, and puts
// the cursor, if any, on a row of the screen.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "vorn/utf8.h"
#include "vorn_interact/compose/layers.h"
#include "vorn_interact/compose/split.h"
#include "vorn_interact/compose/stack.h"
#include "vorn_interact/compose/tabs.h"
#include "vorn_interact/kit.h"

namespace {

namespace compose = vorn_interact::compose;
namespace component = vorn_interact::component;
namespace event = vorn_interact::event;
using Out = int;
using Flow = component::Flow<Out>;

// What the leaves answer next, chosen by the input.
struct Mood {
  std::uint8_t answer = 0;
};

// A leaf: shows its text (made safe), wants the mouse and takes the focus as
// the input says, answers as the mood says.
class Leaf final : public component::Component<Out> {
 public:
  Leaf(std::shared_ptr<Mood> mood, std::string text, std::uint8_t traits)
      : mood_(std::move(mood)), text_(vorn_interact::kit::shown(text)), traits_(traits) {}

  Flow handle(const event::Event&, const component::Context&) override {
    switch (mood_->answer % 8) {
      case 0: return component::Ignored{};
      case 1: return component::Done<Out>{1};
      case 2: return component::Cancel{};
      case 3: return component::Handoff{{"editor", {}, {}, {}}};
      case 4: focus_ = !focus_; return component::Continue{};
      default: return component::Continue{};
    }
  }
  component::View render(const component::Context& c) override {
    component::View v;
    for (std::size_t i = 0; i < 1u + traits_ % 5u; ++i) v.lines.push_back({vorn::Segment(text_)});
    if (traits_ & 0x20) v.cursor = std::make_pair(static_cast<std::size_t>(traits_ % 3), c.width / 2 + traits_ % 7);
    return v;
  }
  std::optional<component::Duration> tick() override {
    if (traits_ & 0x40) return component::Duration(1 + traits_ % 4);
    return std::nullopt;
  }
  bool mouse() const override { return traits_ & 0x08; }
  bool focusable() const override { return focus_ && (traits_ & 0x10) == 0; }
  bool focus_enter(bool) override { return focusable(); }

 private:
  std::shared_ptr<Mood> mood_;
  std::string text_;
  std::uint8_t traits_;
  bool focus_ = true;
};

// A piece of the input of up to `max` bytes, its length from the first.
std::string piece(vorn::fuzz::Input& in, std::size_t max) {
  const std::size_t n = std::min<std::size_t>(in.byte() % (max + 1), in.rest().size());
  std::string out(in.rest().substr(0, n));
  for (std::size_t i = 0; i < n; ++i) (void)in.byte();
  return out;
}

bool shows_no_controls(const vorn::Lines& lines) {
  for (const vorn::Line& line : lines) {
    for (const vorn::Segment& s : line) {
      if (s.control) return false;
      for (std::size_t i = 0; i < s.text.size();) {
        char32_t c = 0;
        i += vorn::utf8::decode(s.text, i, c);
        if (vorn_interact::kit::needs_picture(c)) return false;
      }
    }
  }
  return true;
}

const char* const KEYS[] = {"tab",   "shift+tab", "escape",    "enter", "alt+h", "alt+l", "alt+k",  "alt+j",
                            "alt+right", "alt+left", "alt+1", "alt+2", "alt+3", "?",     "x",     "ctrl+pageup"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vorn::fuzz::Input in(data, size);
  std::size_t width = 1 + in.byte() % 60;
  std::size_t height = 1 + in.byte() % 20;
  auto mood = std::make_shared<Mood>();
  auto leaf = [&]() { return std::make_unique<Leaf>(mood, piece(in, 12), in.byte()); };

  auto split = std::make_unique<compose::Split<Out>>(leaf(), leaf(),
                                                     in.byte() & 1 ? compose::Axis::Vertical : compose::Axis::Horizontal);
  split->set_mouse(true).set_ratio(in.byte());
  if (const std::uint8_t m = in.byte(); m & 0x80) split->set_mins(m % 8, (m >> 3) % 8);
  auto column = std::make_unique<compose::Stack<Out>>();
  // The leaves and the label show safe text (the painter makes any child's
  // text safe again); the titles are the containers' own to make safe.
  column->push(std::make_unique<compose::Label<Out>>(vorn_interact::kit::shown(piece(in, 12))),
               compose::Size::content());
  column->push(leaf(), compose::Size::ratio(in.byte()));
  column->push(leaf(), compose::Size::fixed(in.byte() % 8)).set_gap(in.byte() % 4);
  auto row = std::make_unique<compose::Stack<Out>>(compose::Axis::Horizontal);
  row->push(leaf()).push(std::move(column), compose::Size::ratio(2)).set_gap(in.byte() % 3);

  auto tabs = std::make_unique<compose::Tabs<Out>>();
  tabs->push(piece(in, 16), std::move(split)).push(piece(in, 16), std::move(row)).push(piece(in, 16), leaf());
  tabs->set_active(in.byte() % 4).set_mouse(true);
  compose::Layers<Out> layers(std::move(tabs));
  const compose::At at{in.byte(), in.byte(), in.byte(), in.byte()};
  const std::string title = piece(in, 16);
  const std::uint8_t shape = in.byte();
  layers.open_on("help", vorn_interact::keymap::keys("?"), "help", [&]() -> vorn::Result<compose::Layer<Out>, std::string> {
    if (shape & 1) return vorn::err(std::string("no help"));
    compose::Layer<Out> layer = compose::Layer<Out>::modal(leaf());
    if (shape & 2) layer.placement = at;
    if (shape & 4) layer.kind = compose::LayerKind::Popover;
    layer.border = (shape & 8) == 0;
    layer.dismissable = (shape & 16) == 0;
    layer.title = title;
    return layer;
  });
  layers.set_mouse(true);

  auto check = [&]() {
    const component::Context ctx{&vorn::fuzz::console(), width, height};
    const component::View v = layers.render(ctx);
    FUZZ_CHECK(v.lines.size() <= height);
    for (const vorn::Line& line : v.lines) FUZZ_CHECK(vorn_interact::kit::width(line) <= width);
    FUZZ_CHECK(shows_no_controls(v.lines));
    // Columns past a line are the event loop's to bring back; rows must be on screen.
    if (v.cursor) FUZZ_CHECK(v.cursor->first < height);
  };

  (void)layers.start(component::Context{&vorn::fuzz::console(), width, height});
  check();
  for (int steps = 0; steps < 200 && !in.rest().empty(); ++steps) {
    const std::uint8_t op = in.byte();
    mood->answer = op >> 4;
    event::Event e = event::Tick{};
    switch (op % 8) {
      case 0: e = *event::Key::parse(KEYS[in.byte() % 16]); break;
      case 1:
      case 2:
      case 3: {
        event::Mouse m;
        m.kind = op % 8 == 1 ? event::MouseKind::Press : op % 8 == 2 ? event::MouseKind::Drag : event::MouseKind::Release;
        const std::uint8_t b = in.byte();
        m.button = b & 1 ? event::MouseButton::Right : event::MouseButton::Left;
        if (b & 2) m.kind = event::MouseKind::WheelDown;
        m.column = static_cast<std::uint16_t>(in.byte() % (width + 4));
        m.row = static_cast<std::uint16_t>(in.byte() % (height + 4));
        e = m;
        break;
      }
      case 4:
        width = 1 + in.byte() % 60;
        height = 1 + in.byte() % 20;
        e = event::Resize{static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height)};
        break;
      case 5: e = event::Tick{}; break;
      case 6: e = event::Paste{piece(in, 8)}; break;
      default: e = event::Returned{0}; break;
    }
    (void)layers.handle(e, component::Context{&vorn::fuzz::console(), width, height});
    (void)layers.take_failures();
    check();
  }
  return 0;
}
