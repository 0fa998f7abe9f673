#pragma once
// vorn_interact::component: the interface every interactive element offers.
//
// A Component<T> answers events with a Flow<T> (carry on, finish with a value
// of type T, cancel, not for me, or hand the terminal to a program), renders
// itself into a View for a Context (the console to render with and the cells
// it has), and says how it ticks, whether it wants the mouse, its keymap, how
// focus moves through it, and how it answers without a terminal (its default
// value and its line-based prompt).

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "vorn/result.h"
#include "vorn/segment.h"
#include "vorn_interact/event.h"
#include "vorn_interact/keymap.h"
#include "vorn_interact/policy.h"

namespace vorn {
class Console;
class Renderable;
}  // namespace vorn

namespace vorn_interact::component {

using Duration = std::chrono::nanoseconds;

// A program to run with the terminal handed over.
struct Command {
  std::string program;
  std::vector<std::string> args;
  // Variables to set (a value) or remove (none) in the child's environment.
  std::vector<std::pair<std::string, std::optional<std::string>>> env;
  std::optional<std::string> cwd;
  bool operator==(const Command&) const = default;
};

struct Continue {
  bool operator==(const Continue&) const = default;
};
template <typename T>
struct Done {
  T value;
  bool operator==(const Done&) const = default;
};
struct Cancel {
  bool operator==(const Cancel&) const = default;
};
struct Ignored {
  bool operator==(const Ignored&) const = default;
};
struct Handoff {
  Command command;
  bool operator==(const Handoff&) const = default;
};

template <typename T>
using Flow = std::variant<Continue, Done<T>, Cancel, Ignored, Handoff>;

// The cursor (row, column) within the view's lines, and the lines.
struct View {
  std::optional<std::pair<std::size_t, std::size_t>> cursor;
  vorn::Lines lines;
};

struct Context {
  const vorn::Console* console = nullptr;
  std::size_t width = 1;
  std::size_t height = 1;
  // More input is already waiting to be read (keys typed or pasted faster
  // than they are handled): work that the next event would redo may wait.
  bool input_waiting = false;

  // The renderable's lines at `width` (1 when 0), not padded, no height limit.
  vorn::Lines lines_at(const vorn::Renderable& renderable, std::size_t width) const;
  vorn::Lines lines(const vorn::Renderable& renderable) const { return lines_at(renderable, width); }
  // Console markup at the context width; invalid markup is shown as plain text.
  vorn::Lines markup(std::string_view text) const;
};

struct Rect {
  std::size_t x = 0;
  std::size_t y = 0;
  std::size_t width = 0;
  std::size_t height = 0;

  // The parent's console with this size, each extent at least 1.
  Context context(const Context& parent) const {
    return Context{parent.console, width == 0 ? 1 : width, height == 0 ? 1 : height};
  }
  bool operator==(const Rect&) const = default;
};

// A line prompt's answer: a value, none (input ended without one), or why not.
template <typename T>
using Prompted = vorn::Result<std::optional<T>, policy::NotInteractive>;

template <typename T>
class Component {
 public:
  using Output = T;
  virtual ~Component() = default;

  virtual Flow<T> handle(const event::Event& event, const Context& context) {
    (void)event;
    (void)context;
    return Ignored{};
  }
  virtual Flow<T> start(const Context& context) {
    (void)context;
    return Continue{};
  }
  virtual View render(const Context& context) = 0;
  virtual std::optional<Duration> tick() { return std::nullopt; }
  virtual bool mouse() const { return false; }
  virtual keymap::Keymap keymap() const { return keymap::Keymap(); }
  virtual bool focusable() const { return true; }
  virtual bool focus_step(bool forward) {
    (void)forward;
    return false;
  }
  virtual bool focus_enter(bool forward) {
    (void)forward;
    return focusable();
  }
  virtual std::optional<T> default_value() const { return std::nullopt; }
  virtual Prompted<T> prompt(policy::LineIo& io) {
    (void)io;
    return vorn::err(policy::NotInteractive::no_prompt());
  }
};

// A component held through the interface is a component: every operation
// forwards to the one held.
template <typename T>
class Owned final : public Component<T> {
 public:
  explicit Owned(std::unique_ptr<Component<T>> inner) : inner_(std::move(inner)) {}

  Flow<T> handle(const event::Event& e, const Context& c) override { return inner_->handle(e, c); }
  Flow<T> start(const Context& c) override { return inner_->start(c); }
  View render(const Context& c) override { return inner_->render(c); }
  std::optional<Duration> tick() override { return inner_->tick(); }
  bool mouse() const override { return inner_->mouse(); }
  keymap::Keymap keymap() const override { return inner_->keymap(); }
  bool focusable() const override { return inner_->focusable(); }
  bool focus_step(bool forward) override { return inner_->focus_step(forward); }
  bool focus_enter(bool forward) override { return inner_->focus_enter(forward); }
  std::optional<T> default_value() const override { return inner_->default_value(); }
  Prompted<T> prompt(policy::LineIo& io) override { return inner_->prompt(io); }

 private:
  std::unique_ptr<Component<T>> inner_;
};

}  // namespace vorn_interact::component
