#pragma once
// vorn_interact::compose::Group, Bindings and keymap_with: what the containers
// (Stack, Split, Tabs, Layers) are built from.
//
// A Group holds a container's children and decides which child gets each
// event: keys, pastes and links go to the focused child, mouse events to the
// child under the pointer (a press captures the drag and release that follow),
// resizes and ticks to every child, and the "returned" event of a hand-off to
// the child that asked for it. Tab and Shift+Tab move the focus through it,
// nested containers first; a group never wraps around (the mounted slot does).
//
// Bindings are a container's own keys: a keymap for help screens, the actions
// tried before the focused child (priority) and the handlers bound keys run.
// keymap_with is the keymap a container reports: its focused child's bindings
// first, then its own.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn_interact/component.h"

namespace vorn_interact::compose {

using component::Cancel;
using component::Component;
using component::Context;
using component::Continue;
using component::Done;
using component::Duration;
using component::Flow;
using component::Handoff;
using component::Ignored;
using component::Rect;
using component::View;

// A child's place inside its container, in the container's cells.
struct Area {
  std::size_t index = 0;
  Rect rect;
  bool operator==(const Area&) const = default;
};

// Done, Cancel and Handoff end a container's turn; Continue and Ignored let
// it go on.
template <typename T>
bool finishing(const Flow<T>& flow) {
  return flow.index() == 1 || flow.index() == 2 || flow.index() == 4;
}
template <typename T>
bool ignored(const Flow<T>& flow) {
  return flow.index() == 3;
}

namespace detail {
// The first area, in list order, naming a child below `count` whose rectangle
// holds the cell (column, row).
std::optional<std::size_t> hit(std::span<const Area> areas, std::size_t count, std::size_t column,
                               std::size_t row);
// The rectangle of child `index`, or none when it has no area.
const Rect* area_of(std::span<const Area> areas, std::size_t index);
// The event with its position made relative to `rect` (each at least 0).
event::Mouse relative(const event::Mouse& mouse, const Rect& rect);
// The start of `text` that holds its first `cells` cells whole (every
// cluster starting within them complete), found in time proportional to what
// it keeps, so that cutting a long title costs only what is shown.
std::string_view visible_prefix(std::string_view text, std::size_t cells);
// The earlier of two ticks; on a tie the first.
std::optional<Duration> earlier(std::optional<Duration> first, std::optional<Duration> second);
}  // namespace detail

template <typename T>
class Group {
 public:
  std::vector<std::unique_ptr<Component<T>>> children;
  std::optional<std::size_t> focus;
  // The child the last press landed on: it gets the drag and release too.
  std::optional<std::size_t> pressed;
  // The child whose event asked for the last hand-off: it gets "returned".
  std::optional<std::size_t> handed;

  std::size_t size() const { return children.size(); }
  Component<T>* child(std::optional<std::size_t> index) const {
    return index && *index < children.size() ? children[*index].get() : nullptr;
  }

  std::optional<std::size_t> first_focusable() const {
    for (std::size_t i = 0; i < children.size(); ++i) {
      if (children[i]->focusable()) return i;
    }
    return std::nullopt;
  }
  // The child keys go to: the focused child when it takes focus, else the
  // first child that does, else none.
  std::optional<std::size_t> current() const {
    if (focus && *focus < children.size() && children[*focus]->focusable()) return focus;
    return first_focusable();
  }
  // The focus moved onto a child that takes it (or none) after routing.
  void settle() {
    if (!(focus && *focus < children.size() && children[*focus]->focusable())) focus = first_focusable();
  }
  bool any_focusable() const { return first_focusable().has_value(); }
  bool any_mouse() const {
    for (const auto& c : children) {
      if (c->mouse()) return true;
    }
    return false;
  }
  // The smallest delay any child asks for; equal delays keep the first.
  std::optional<Duration> earliest_tick() {
    std::optional<Duration> best;
    for (auto& c : children) best = detail::earlier(best, c->tick());
    return best;
  }

  // Gives the focus to the first (forward) or last (backward) child that
  // takes it; false, focus unchanged, when none does.
  bool focus_enter(bool forward) {
    const std::size_t n = children.size();
    for (std::size_t k = 0; k < n; ++k) {
      const std::size_t i = forward ? k : n - 1 - k;
      if (children[i]->focus_enter(forward)) {
        focus = i;
        return true;
      }
    }
    return false;
  }

  // Moves the focus one step, inside the current child first; false at
  // either end (the group does not wrap around).
  bool focus_step(bool forward) {
    const std::optional<std::size_t> now = current();
    if (!now) return focus_enter(forward);
    if (children[*now]->focus_step(forward)) return true;
    if (forward) {
      for (std::size_t i = *now + 1; i < children.size(); ++i) {
        if (children[i]->focus_enter(true)) {
          focus = i;
          return true;
        }
      }
    } else {
      for (std::size_t i = *now; i-- > 0;) {
        if (children[i]->focus_enter(false)) {
          focus = i;
          return true;
        }
      }
    }
    return false;
  }

  // Delivers an event to the right child. `areas` place the children in the
  // container's cells; a child without an entry handles keys and broadcasts
  // in `fallback` and receives no mouse event.
  Flow<T> route(const event::Event& event, const Context& context, std::span<const Area> areas,
                const Rect& fallback) {
    if (std::holds_alternative<event::Resize>(event) || std::holds_alternative<event::Tick>(event)) {
      const bool tick = std::holds_alternative<event::Tick>(event);
      for (std::size_t i = 0; i < children.size(); ++i) {
        if (tick && !children[i]->tick()) continue;
        Flow<T> flow = handled(i, event, context_of(i, context, areas, fallback));
        if (finishing(flow)) return flow;
      }
      return Continue{};
    }
    if (std::holds_alternative<event::Returned>(event)) {
      std::optional<std::size_t> target = handed;
      handed.reset();
      if (!(target && *target < children.size())) target = current();
      if (!target) return Ignored{};
      return handled(*target, event, context_of(*target, context, areas, fallback));
    }
    if (const auto* mouse = std::get_if<event::Mouse>(&event)) return route_mouse(*mouse, context, areas);
    const std::optional<std::size_t> target = current();
    if (!target) return Ignored{};
    focus = target;
    return handled(*target, event, context_of(*target, context, areas, fallback));
  }

 private:
  Context context_of(std::size_t index, const Context& context, std::span<const Area> areas,
                     const Rect& fallback) const {
    const Rect* rect = detail::area_of(areas, index);
    return (rect != nullptr ? *rect : fallback).context(context);
  }

  Flow<T> handled(std::size_t index, const event::Event& event, const Context& context) {
    Flow<T> flow = children[index]->handle(event, context);
    if (flow.index() == 4) handed = index;
    return flow;
  }

  Flow<T> route_mouse(const event::Mouse& mouse, const Context& context, std::span<const Area> areas) {
    using event::MouseKind;
    const std::optional<std::size_t> hit = detail::hit(areas, children.size(), mouse.column, mouse.row);
    std::optional<std::size_t> target;
    bool moved = false;
    switch (mouse.kind) {
      case MouseKind::Press:
        pressed = hit;
        target = hit;
        if (!target) return Ignored{};
        if (children[*target]->focusable()) {
          moved = current() != target;
          focus = target;
        }
        break;
      case MouseKind::Release:
        target = pressed ? pressed : hit;
        pressed.reset();
        break;
      case MouseKind::Drag: target = pressed ? pressed : hit; break;
      default: target = hit; break;
    }
    if (!target || *target >= children.size()) return Ignored{};
    const Rect* rect = detail::area_of(areas, *target);
    if (rect == nullptr) return Ignored{};
    if (!children[*target]->mouse()) return moved ? Flow<T>(Continue{}) : Flow<T>(Ignored{});
    Flow<T> flow = handled(*target, event::Event(detail::relative(mouse, *rect)), rect->context(context));
    if (moved && ignored(flow)) return Continue{};
    return flow;
  }
};

// A container's own key bindings, without their handlers.
class BindingTable {
 public:
  explicit BindingTable(std::string context) : keymap(std::move(context)) {}

  // Declares an action in the keymap (a second declaration replaces the
  // first in place) and puts it in or out of the priority list.
  void declare(std::string_view action, std::vector<event::Key> keys, std::string_view description,
               bool priority);
  // The action bound to `key`, when its priority is `priority`: each bound key
  // is tried once, before the focused child or after it ignored the key.
  std::optional<std::string> action(const event::Key& key, bool priority) const;

  keymap::Keymap keymap;
  std::vector<std::string> priority;

 protected:
  // "focus-next" on Tab ("next field") and "focus-previous" on Shift+Tab
  // ("previous field"), neither a priority action.
  void declare_focus();
};

template <typename T>
class Bindings : public BindingTable {
 public:
  using Handler = std::function<Flow<T>()>;
  using BindingTable::BindingTable;

  // Declares an action with a handler; a later `on` of the same action
  // replaces the handler.
  Bindings& on(std::string_view action, std::vector<event::Key> keys, std::string_view description, bool priority,
               Handler handler) {
    declare(action, std::move(keys), description, priority);
    std::erase_if(handlers, [&](const auto& entry) { return entry.first == action; });
    handlers.emplace_back(std::string(action), std::move(handler));
    return *this;
  }
  Bindings& focus_keys() {
    declare_focus();
    return *this;
  }
  bool has_handler(std::string_view action) const {
    for (const auto& entry : handlers) {
      if (entry.first == action) return true;
    }
    return false;
  }
  // The flow of the handler stored under `action`, or none without one. The
  // handler is copied first, so that it may replace itself.
  std::optional<Flow<T>> run(std::string_view action) {
    for (const auto& entry : handlers) {
      if (entry.first != action) continue;
      Handler handler = entry.second;
      return handler ? std::optional<Flow<T>>(handler()) : std::nullopt;
    }
    return std::nullopt;
  }

  std::vector<std::pair<std::string, Handler>> handlers;
};

// `child`'s keymap (an empty one without a child) extended with the
// container's own.
template <typename T>
keymap::Keymap keymap_with(const Component<T>* child, const keymap::Keymap& own) {
  keymap::Keymap out = child != nullptr ? child->keymap() : keymap::Keymap();
  out.extend(own);
  return out;
}

// What Stack and Split do with a key their focused child ignored: Tab and
// Shift+Tab step the focus (`step`), another non-priority action runs its
// handler, anything else stays ignored.
template <typename T, typename Step>
Flow<T> after_ignored(Bindings<T>& bindings, const event::Event& event, Step&& step) {
  const auto* key = std::get_if<event::Key>(&event);
  if (key == nullptr) return Ignored{};
  const std::optional<std::string> action = bindings.action(*key, false);
  if (!action) return Ignored{};
  if (*action == "focus-next" || *action == "focus-previous") {
    return step(*action == "focus-next") ? Flow<T>(Continue{}) : Flow<T>(Ignored{});
  }
  if (auto flow = bindings.run(*action)) return std::move(*flow);
  return Ignored{};
}

}  // namespace vorn_interact::compose
