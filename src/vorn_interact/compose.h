#pragma once
// vorn_interact::compose: small components between the leaves and the
// containers. Map says what a child's answer means for its composition (and
// keeps the answered child on screen, no longer focusable); Label is console
// markup that takes no focus.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "vorn_interact/component.h"

namespace vorn_interact::compose {

using component::Cancel;
using component::Component;
using component::Context;
using component::Continue;
using component::Done;
using component::Flow;
using component::Handoff;
using component::Ignored;
using component::Rect;
using component::View;

// `total` divided by `weights`: each length weight * total / sum rounded down,
// the rest handed out one cell at a time to the non-zero weights from the
// first. No weights, or weights summing to 0, give lengths of 0.
std::vector<std::size_t> share(std::size_t total, std::span<const std::uint16_t> weights);

// The first `rect.height` lines of the view, each cropped to `rect.width`
// cells when wider; with `pad`, empty lines fill up to `rect.height`.
vorn::Lines rows_of(const View& view, const Rect& rect, bool pad);

struct Pane {
  View view;
  Rect rect;
};

// The panes laid out left to right over `rows` rows, `separators[i]` after pane
// i: every pane but the last brought to exactly its width, the last only
// cropped. With `want_cursor`, the cursor of the pane `focus` names when it
// lies inside that pane, moved by the pane's place.
View side_by_side(std::span<const Pane> panes, std::size_t rows, bool want_cursor,
                  std::optional<std::size_t> focus, std::span<const vorn::Line> separators);

template <typename C, typename T>
class Map final : public Component<T> {
 public:
  using DoneMapping = std::function<Flow<T>(C)>;
  using CancelMapping = std::function<Flow<T>()>;

  Map(std::unique_ptr<Component<C>> child, DoneMapping done)
      : child_(std::move(child)), done_(std::move(done)), cancel_([] { return Flow<T>(Cancel{}); }) {}

  // Replaces the cancel mapping (builder step).
  Map&& on_cancel(CancelMapping cancel) && {
    cancel_ = std::move(cancel);
    return std::move(*this);
  }
  Map& on_cancel(CancelMapping cancel) & {
    cancel_ = std::move(cancel);
    return *this;
  }

  Flow<T> handle(const event::Event& event, const Context& context) override {
    if (answered_) return Ignored{};
    return translate(child_->handle(event, context));
  }
  Flow<T> start(const Context& context) override { return translate(child_->start(context)); }
  View render(const Context& context) override { return child_->render(context); }
  std::optional<component::Duration> tick() override {
    return answered_ ? std::nullopt : child_->tick();
  }
  bool mouse() const override { return !answered_ && child_->mouse(); }
  keymap::Keymap keymap() const override { return answered_ ? keymap::Keymap() : child_->keymap(); }
  bool focusable() const override { return !answered_ && child_->focusable(); }
  bool focus_step(bool forward) override { return !answered_ && child_->focus_step(forward); }
  bool focus_enter(bool forward) override { return !answered_ && child_->focus_enter(forward); }
  // A composition has no answer without a terminal.
  std::optional<T> default_value() const override { return std::nullopt; }

  bool answered() const { return answered_; }

 private:
  Flow<T> translate(Flow<C> flow) {
    switch (flow.index()) {
      case 0: return Continue{};
      case 1:
        answered_ = true;
        return done_(std::move(std::get<1>(flow).value));
      case 2:
        answered_ = true;
        return cancel_();
      case 3: return Ignored{};
      default: return std::get<Handoff>(std::move(flow));
    }
  }

  std::unique_ptr<Component<C>> child_;
  DoneMapping done_;
  CancelMapping cancel_;
  bool answered_ = false;
};

// `child` mapped with `done`, cancelling the composition when it cancels.
template <typename T, typename C>
Map<C, T> map(std::unique_ptr<Component<C>> child, typename Map<C, T>::DoneMapping done) {
  return Map<C, T>(std::move(child), std::move(done));
}

// The lines of console markup at the context width (invalid markup as plain text).
View label_view(const std::string& markup, const Context& context);

template <typename T>
class Label final : public Component<T> {
 public:
  explicit Label(std::string markup) : markup_(std::move(markup)) {}

  View render(const Context& context) override { return label_view(markup_, context); }
  bool focusable() const override { return false; }
  bool focus_enter(bool) override { return false; }

  const std::string& markup() const { return markup_; }

 private:
  std::string markup_;
};

}  // namespace vorn_interact::compose
