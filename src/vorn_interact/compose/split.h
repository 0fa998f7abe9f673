#pragma once
// vorn_interact::compose::Split: two panes with a one-cell border between
// them, side by side or one above the other. The border sits at a share of
// the space (`ratio`, in percent) until a key (Alt+H/Alt+L side by side,
// Alt+K/Alt+J stacked) or a drag with the mouse places it; it is kept within
// the panes' minimum sizes at every layout, so it follows resizes.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "vorn/style.h"
#include "vorn_interact/components/theme.h"
#include "vorn_interact/compose.h"
#include "vorn_interact/compose/group.h"
#include "vorn_interact/compose/stack.h"
#include "vorn_interact/kit.h"

namespace vorn_interact::compose {

// Where a split's border and panes lie for one context.
struct SplitGeometry {
  std::size_t total = 0;     // the cells along the axis
  std::size_t position = 0;  // the border's first cell
  Rect first;
  Rect second;
  bool operator==(const SplitGeometry&) const = default;
};

// The geometry for a width x height area: the border where the divider puts
// it, else at `ratio` percent of the axis, clamped to the minimums either way.
SplitGeometry split_geometry(const kit::Divider& divider, std::uint8_t ratio, Axis axis, std::size_t width,
                             std::size_t height);

template <typename T>
class Split final : public Component<T> {
 public:
  // `axis` horizontal puts the panes side by side, vertical one above the other.
  Split(std::unique_ptr<Component<T>> first, std::unique_ptr<Component<T>> second, Axis axis = Axis::Horizontal)
      : axis_(axis), bindings_("split"),
        divider_style_(components::Theme::default_theme().border_style) {
    group_.children.push_back(std::move(first));
    group_.children.push_back(std::move(second));
    divider_.min_first = 1;
    divider_.min_second = 1;
    divider_.thickness = 1;
    const bool side = axis == Axis::Horizontal;
    bindings_.focus_keys();
    bindings_.declare("shrink", keymap::keys(side ? "alt+h" : "alt+k"), "move the border back", true);
    bindings_.declare("grow", keymap::keys(side ? "alt+l" : "alt+j"), "move the border on", true);
  }

  Split& set_at(std::optional<std::size_t> at) {
    divider_.position = at;
    return *this;
  }
  Split& set_mins(std::size_t first, std::size_t second) {
    divider_.min_first = first;
    divider_.min_second = second;
    return *this;
  }
  Split& set_ratio(std::uint8_t percent) {
    ratio_ = percent;
    return *this;
  }
  Split& set_mouse(bool on) {
    with_mouse_ = on;
    return *this;
  }
  Split& set_divider_style(vorn::Style style) {
    divider_style_ = std::move(style);
    return *this;
  }

  Group<T>& group() { return group_; }
  Bindings<T>& bindings() { return bindings_; }
  const kit::Divider& divider() const { return divider_; }
  Axis axis() const { return axis_; }

  SplitGeometry geometry(const Context& context) const {
    return split_geometry(divider_, ratio_, axis_, context.width, context.height);
  }

  Flow<T> handle(const event::Event& event, const Context& context) override {
    const SplitGeometry g = geometry(context);
    if (const auto* mouse = std::get_if<event::Mouse>(&event)) {
      const std::size_t pointer = axis_ == Axis::Horizontal ? mouse->column : mouse->row;
      if (divider_.handle_mouse(*mouse, pointer, g.position, g.total).used) {
        group_.pressed.reset();
        return Continue{};
      }
    }
    if (const auto* key = std::get_if<event::Key>(&event)) {
      if (const auto action = bindings_.action(*key, true)) {
        const long long step = axis_ == Axis::Horizontal ? 2 : 1;
        if (*action == "shrink" || *action == "grow") {
          divider_.nudge(*action == "shrink" ? -step : step, g.position, g.total);
          return Continue{};
        }
        if (auto flow = bindings_.run(*action)) return std::move(*flow);
        return Continue{};
      }
    }
    const Area places[] = {Area{0, g.first}, Area{1, g.second}};
    Flow<T> flow = group_.route(event, context, places, Rect{});
    group_.settle();
    if (!ignored(flow)) return flow;
    return after_ignored(bindings_, event, [this](bool forward) { return group_.focus_step(forward); });
  }

  Flow<T> start(const Context& context) override {
    const SplitGeometry g = geometry(context);
    const Rect rects[] = {g.first, g.second};
    for (std::size_t i = 0; i < 2; ++i) {
      Flow<T> flow = group_.children[i]->start(rects[i].context(context));
      if (flow.index() == 4) group_.handed = i;
      if (finishing(flow)) return flow;
    }
    group_.settle();
    return Continue{};
  }

  View render(const Context& context) override {
    const SplitGeometry g = geometry(context);
    const std::optional<std::size_t> focused = group_.current();
    View first = group_.children[0]->render(g.first.context(context));
    View second = group_.children[1]->render(g.second.context(context));
    if (axis_ == Axis::Horizontal) {
      const std::size_t rows =
          std::max<std::size_t>(1, std::min(std::max(first.lines.size(), second.lines.size()), context.height));
      const Pane panes[] = {Pane{std::move(first), g.first}, Pane{std::move(second), g.second}};
      const vorn::Line separator[] = {vorn::Line{vorn::Segment("\u2502", divider_style_)}};
      return side_by_side(panes, rows, true, focused, separator);
    }
    View out;
    const View* views[] = {&first, &second};
    const Rect* rects[] = {&g.first, &g.second};
    for (std::size_t i = 0; i < 2; ++i) {
      if (i == 1) {
        std::string rule;
        rule.reserve(context.width * 3);
        for (std::size_t c = 0; c < context.width; ++c) rule += "\u2500";
        out.lines.push_back(vorn::Line{vorn::Segment(std::move(rule), divider_style_)});
      }
      const View& view = *views[i];
      if (focused == i && view.cursor && view.cursor->first < rects[i]->height) {
        out.cursor = std::make_pair(view.cursor->first + rects[i]->y, view.cursor->second + rects[i]->x);
      }
      vorn::Lines rows = rows_of(view, *rects[i], true);
      out.lines.insert(out.lines.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
    }
    return out;
  }

  std::optional<Duration> tick() override { return group_.earliest_tick(); }
  bool mouse() const override { return with_mouse_ || group_.any_mouse(); }
  keymap::Keymap keymap() const override { return keymap_with(group_.child(group_.current()), bindings_.keymap); }
  bool focusable() const override { return group_.any_focusable(); }
  bool focus_step(bool forward) override { return group_.focus_step(forward); }
  bool focus_enter(bool forward) override { return group_.focus_enter(forward); }

 private:
  Axis axis_;
  Group<T> group_;
  kit::Divider divider_;
  Bindings<T> bindings_;
  vorn::Style divider_style_;
  std::uint8_t ratio_ = 50;
  bool with_mouse_ = false;
};

}  // namespace vorn_interact::compose
