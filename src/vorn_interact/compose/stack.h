#pragma once
// vorn_interact::compose::Stack: children laid along one axis, a column (top
// to bottom) or a row (left to right), each sized by a fixed number of cells,
// a weighted share of what is left, or its own content, with an optional gap
// of blank cells between neighbours. Nothing is cached: every start, handle
// and render lays the children out afresh for the context, so a stack follows
// resizes by itself.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "vorn_interact/compose.h"
#include "vorn_interact/compose/group.h"

namespace vorn_interact::compose {

// Vertical: a column (or, for a split, panes one above the other);
// horizontal: a row (panes side by side).
enum class Axis : std::uint8_t { Vertical, Horizontal };

// How a stack child is sized along the axis.
struct Size {
  enum class Kind : std::uint8_t { Fixed, Ratio, Content };
  Kind kind = Kind::Content;
  std::size_t cells = 0;
  std::uint16_t weight = 0;

  // Exactly `cells` (less when they run out).
  static Size fixed(std::size_t cells) { return Size{Kind::Fixed, cells, 0}; }
  // A `weight` share of what fixed and content children leave.
  static Size ratio(std::uint16_t weight) { return Size{Kind::Ratio, 0, weight}; }
  // In a column the rows the child renders; in a row a share of weight 1.
  static Size content() { return Size{Kind::Content, 0, 0}; }
  bool operator==(const Size&) const = default;
};

// The children's rectangles in a width x height area: fixed children first
// (in order, each taking what is left when cells run short), then in a column
// the content children (`content_rows` renders child i for the rectangle
// given and tells its rows), then the weighted shares. Neighbours are `gap`
// cells apart.
std::vector<Rect> stack_layout(std::span<const Size> sizes, Axis axis, std::size_t gap, std::size_t width,
                               std::size_t height,
                               const std::function<std::size_t(std::size_t, const Rect&)>& content_rows);

template <typename T>
class Stack final : public Component<T> {
 public:
  explicit Stack(Axis axis = Axis::Vertical) : axis_(axis), bindings_("stack") { bindings_.focus_keys(); }

  Stack& push(std::unique_ptr<Component<T>> child, Size size = Size::content()) {
    group_.children.push_back(std::move(child));
    sizes_.push_back(size);
    return *this;
  }
  Stack& set_gap(std::size_t gap) {
    gap_ = gap;
    return *this;
  }
  // Report mouse events even when no child wants them, so that a click can
  // move the focus.
  Stack& set_mouse(bool on) {
    with_mouse_ = on;
    return *this;
  }

  Group<T>& group() { return group_; }
  const Group<T>& group() const { return group_; }
  Bindings<T>& bindings() { return bindings_; }
  Axis axis() const { return axis_; }

  // The children's places for a context. With `measured`, the view each
  // content child rendered to be measured is kept there (a column shows it
  // as it is, so that nested columns render each child once, not twice per
  // level).
  std::vector<Area> areas(const Context& context, std::vector<std::optional<View>>* measured = nullptr) {
    const std::vector<Rect> rects =
        stack_layout(sizes_, axis_, gap_, context.width, context.height,
                     [&](std::size_t i, const Rect& rect) {
                       View view = group_.children[i]->render(rect.context(context));
                       const std::size_t rows = view.lines.size();
                       if (measured != nullptr) (*measured)[i] = std::move(view);
                       return rows;
                     });
    std::vector<Area> out;
    out.reserve(rects.size());
    for (std::size_t i = 0; i < rects.size(); ++i) out.push_back(Area{i, rects[i]});
    return out;
  }

  Flow<T> handle(const event::Event& event, const Context& context) override {
    if (const auto* key = std::get_if<event::Key>(&event)) {
      if (const auto action = bindings_.action(*key, true)) {
        if (auto flow = bindings_.run(*action)) return std::move(*flow);
      }
    }
    const std::vector<Area> places = areas(context);
    Flow<T> flow = group_.route(event, context, places, Rect{});
    group_.settle();
    if (!ignored(flow)) return flow;
    return after_ignored(bindings_, event, [this](bool forward) { return group_.focus_step(forward); });
  }

  Flow<T> start(const Context& context) override {
    const std::vector<Area> places = areas(context);
    for (const Area& area : places) {
      Flow<T> flow = group_.children[area.index]->start(area.rect.context(context));
      if (flow.index() == 4) group_.handed = area.index;
      if (finishing(flow)) return flow;
    }
    group_.settle();
    return Continue{};
  }

  View render(const Context& context) override {
    std::vector<std::optional<View>> measured(group_.children.size());
    const std::vector<Area> places = areas(context, &measured);
    const std::optional<std::size_t> focused = group_.current();
    std::vector<View> views;
    views.reserve(places.size());
    for (const Area& area : places) {
      std::optional<View>& kept = measured[area.index];
      views.push_back(kept ? std::move(*kept) : group_.children[area.index]->render(area.rect.context(context)));
    }
    if (axis_ == Axis::Horizontal) {
      std::size_t rows = 0;
      std::vector<Pane> panes;
      panes.reserve(views.size());
      for (std::size_t i = 0; i < views.size(); ++i) {
        rows = std::max(rows, views[i].lines.size());
        panes.push_back(Pane{std::move(views[i]), places[i].rect});
      }
      rows = std::min(rows, context.height);
      // A gap wider than the context only pushes blank cells off it.
      const std::size_t spaces = std::min(gap_, context.width);
      const std::vector<vorn::Line> separators(
          panes.empty() ? 0 : panes.size() - 1,
          spaces == 0 ? vorn::Line{} : vorn::Line{vorn::Segment(std::string(spaces, ' '))});
      return side_by_side(panes, rows, true, focused, separators);
    }
    View out;
    // A gap taller than the context only pushes blank lines off it.
    const std::size_t blank = std::min(gap_, context.height);
    for (std::size_t i = 0; i < views.size(); ++i) {
      if (i > 0) out.lines.resize(out.lines.size() + blank);
      const Rect& rect = places[i].rect;
      const bool exact = sizes_[i].kind != Size::Kind::Content;
      if (focused == i && views[i].cursor && views[i].cursor->first < rect.height) {
        out.cursor = std::make_pair(out.lines.size() + views[i].cursor->first, views[i].cursor->second);
      }
      vorn::Lines rows = rows_of(views[i], rect, exact);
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
  std::vector<Size> sizes_;
  Bindings<T> bindings_;
  std::size_t gap_ = 0;
  bool with_mouse_ = false;
};

}  // namespace vorn_interact::compose
