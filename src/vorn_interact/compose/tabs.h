#pragma once
// vorn_interact::compose::Tabs: one child at a time under a one-line bar of
// titles. Alt+Right/Ctrl+PageDown and Alt+Left/Ctrl+PageUp go round the tabs,
// Alt+1 to Alt+9 show one of the first nine, and a click on a title shows its
// tab. Hidden tabs keep their state and still receive resizes and ticks, but
// never keys: when the shown tab takes no focus, keys are not for this
// container.

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn/style.h"
#include "vorn_interact/components/theme.h"
#include "vorn_interact/compose.h"
#include "vorn_interact/compose/group.h"
#include "vorn_interact/kit.h"

namespace vorn_interact::compose {

// The tab bar and the cells [start, end) each title covers on it.
struct TabBar {
  vorn::Line line;
  std::vector<std::pair<std::size_t, std::size_t>> spans;
};

// Each title made safe to paint, with a space on each side, in
// `active_style` for tab `active` and `inactive_style` for the others, one
// unstyled space between titles; the line cut to `width` cells.
TabBar tab_bar(std::span<const std::string> titles, std::size_t active, const vorn::Style& active_style,
               const vorn::Style& inactive_style, std::size_t width);

// "bold reverse", the style of the shown tab's title.
vorn::Style active_tab_style();
// Declares "tab-N" on Alt+N ("show tab N") for the N-th tab, N from 1 to 9.
void declare_tab_key(BindingTable& bindings, std::size_t n);

// The tab index of a "tab-K" action: K - 1 (K of 0 counts as 1; a leading
// plus sign is accepted), or none when K is not a decimal number.
std::optional<std::size_t> tab_number(std::string_view action);

template <typename T>
class Tabs final : public Component<T> {
 public:
  Tabs()
      : bindings_("tabs"), active_style_(active_tab_style()),
        inactive_style_(components::Theme::default_theme().muted_style) {
    bindings_.focus_keys();
    bindings_.declare("next", keymap::keys("alt+right ctrl+pagedown"), "next tab", true);
    bindings_.declare("previous", keymap::keys("alt+left ctrl+pageup"), "previous tab", true);
  }

  // Appends a tab; the first nine get the key Alt+N ("tab-N").
  Tabs& push(std::string title, std::unique_ptr<Component<T>> child) {
    titles_.push_back(std::move(title));
    group_.children.push_back(std::move(child));
    declare_tab_key(bindings_, titles_.size());
    return *this;
  }
  Tabs& set_active(std::size_t index) {
    active_ = index;
    return *this;
  }
  Tabs& set_mouse(bool on) {
    with_mouse_ = on;
    return *this;
  }

  std::size_t active() const { return active_; }
  Group<T>& group() { return group_; }
  Bindings<T>& bindings() { return bindings_; }
  TabBar bar(std::size_t width) const {
    return tab_bar(titles_, active_, active_style_, inactive_style_, width);
  }

  Flow<T> handle(const event::Event& event, const Context& context) override {
    const Rect content = content_area(context);
    const std::size_t n = group_.size();
    if (const auto* mouse = std::get_if<event::Mouse>(&event); mouse && mouse->row == 0 && !group_.pressed) {
      if (mouse->is_click() && mouse->column < context.width) {
        const TabBar tabs = bar(context.width);
        for (std::size_t i = 0; i < tabs.spans.size() && i < n; ++i) {
          if (mouse->column >= tabs.spans[i].first && mouse->column < tabs.spans[i].second) {
            show(i);
            return Continue{};
          }
        }
      }
      return Ignored{};
    }
    const auto* key = std::get_if<event::Key>(&event);
    if (key != nullptr) {
      if (const auto action = bindings_.action(*key, true)) {
        if (*action == "next" || *action == "previous" || action->starts_with("tab-")) {
          if (*action == "next" && n > 0) {
            show((active_ % n + 1) % n);
          } else if (*action == "previous" && n > 0) {
            show((active_ % n + n - 1) % n);
          } else if (const auto index = tab_number(*action); index && *index < n) {
            show(*index);
          }
          follow();
          return Continue{};
        }
        if (auto flow = bindings_.run(*action)) return std::move(*flow);
        return Continue{};
      }
    }
    follow();
    Component<T>* shown = group_.child(active_);
    Flow<T> flow = Ignored{};
    const bool by_focus = !std::holds_alternative<event::Mouse>(event) &&
                          !std::holds_alternative<event::Resize>(event) &&
                          !std::holds_alternative<event::Tick>(event) &&
                          !std::holds_alternative<event::Returned>(event);
    // Keys, pastes and links follow the focus, which only the shown tab may
    // hold: without it they are not for this container.
    if (!by_focus || (shown != nullptr && shown->focusable())) {
      const Area places[] = {Area{active_, content}};
      flow = group_.route(event, context, places, content);
    }
    if (!ignored(flow) || key == nullptr) return flow;
    const std::optional<std::string> action = bindings_.action(*key, false);
    if (!action) return Ignored{};
    if (*action == "focus-next" || *action == "focus-previous") {
      const bool moved = shown != nullptr && shown->focus_step(*action == "focus-next");
      return moved ? Flow<T>(Continue{}) : Flow<T>(Ignored{});
    }
    if (auto handled = bindings_.run(*action)) return std::move(*handled);
    return Ignored{};
  }

  Flow<T> start(const Context& context) override {
    const Context inner = content_area(context).context(context);
    for (std::size_t i = 0; i < group_.size(); ++i) {
      Flow<T> flow = group_.children[i]->start(inner);
      if (flow.index() == 4) group_.handed = i;
      if (finishing(flow)) return flow;
    }
    follow();
    return Continue{};
  }

  View render(const Context& context) override {
    View out;
    out.lines.push_back(bar(context.width).line);
    Component<T>* shown = group_.child(active_);
    if (shown == nullptr) return out;
    const std::size_t room = context.height > 0 ? context.height - 1 : 0;
    View view = shown->render(content_area(context).context(context));
    const std::size_t n = std::min(room, view.lines.size());
    for (std::size_t i = 0; i < n; ++i) out.lines.push_back(kit::fit(view.lines[i], context.width));
    if (view.cursor && view.cursor->first < room) out.cursor = std::make_pair(view.cursor->first + 1, view.cursor->second);
    return out;
  }

  std::optional<Duration> tick() override { return group_.earliest_tick(); }
  bool mouse() const override { return with_mouse_ || group_.any_mouse(); }
  keymap::Keymap keymap() const override { return keymap_with(group_.child(active_), bindings_.keymap); }
  // With another tab to switch to, the tabs hold the focus themselves even
  // when the shown tab takes none: otherwise an enclosing container would
  // hand the tab keys to another child (and a dialog would close) as soon as
  // a tab without a field is shown, and nothing could switch back.
  bool focusable() const override {
    const Component<T>* shown = group_.child(active_);
    return (shown != nullptr && shown->focusable()) || switchable();
  }
  bool focus_step(bool forward) override {
    Component<T>* shown = group_.child(active_);
    return shown != nullptr && shown->focus_step(forward);
  }
  bool focus_enter(bool forward) override {
    Component<T>* shown = group_.child(active_);
    if (shown != nullptr && shown->focus_enter(forward)) return true;
    return (shown == nullptr || !shown->focusable()) && switchable();
  }

 private:
  static Rect content_area(const Context& context) {
    return Rect{0, 1, context.width, context.height > 0 ? context.height - 1 : 0};
  }
  void show(std::size_t index) {
    active_ = index;
    group_.focus = index;
  }
  // More than one tab: the tab keys have somewhere to go.
  bool switchable() const { return group_.size() > 1; }
  // The focus is on the shown tab whenever there is one.
  void follow() {
    if (active_ < group_.size()) group_.focus = active_;
  }

  Group<T> group_;
  std::vector<std::string> titles_;
  Bindings<T> bindings_;
  vorn::Style active_style_;
  vorn::Style inactive_style_;
  std::size_t active_ = 0;
  bool with_mouse_ = false;
};

}  // namespace vorn_interact::compose
