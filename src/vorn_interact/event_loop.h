#pragma once
// vorn_interact::event_loop: mounting components and driving them to their
// outcomes.
//
// An EventLoop runs mounted components against a Backend (the terminal
// Session or the scripted Headless backend) until every one has finished.
// Each turn it starts them, renders all of them into one frame, lets the
// Painter write only what changed, waits for the next event or the next due
// tick, and routes the event: Ctrl+C and Ctrl+Z to the loop itself, mouse
// events to the component under the pointer, the rest to the first unfinished
// component.
//
// run_drawing runs one component on the terminal when the interactivity
// policy allows it and otherwise through its line-based fallback; degrade is
// that fallback alone; headless::run (headless.h) runs against a script.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "vorn/color.h"
#include "vorn/result.h"
#include "vorn_interact/backend.h"
#include "vorn_interact/component.h"
#include "vorn_interact/paint.h"
#include "vorn_interact/policy.h"
#include "vorn_interact/session.h"

namespace vorn {
class Console;
}
namespace vorn_ext::frame::graphics {
class PlacementSource;
}

namespace vorn_interact::event_loop {

using backend::Backend;
using component::Command;
using component::Component;
using component::Context;
using component::Duration;
using component::Flow;
using component::View;
using tty::IoError;
using tty::IoResult;

// How a component ended.
template <typename T>
struct Outcome {
  enum class Kind : std::uint8_t { Done, Cancelled, Interrupted };
  Kind kind = Kind::Cancelled;
  std::optional<T> value;

  static Outcome done(T v) { return Outcome{Kind::Done, std::move(v)}; }
  static Outcome cancelled() { return Outcome{Kind::Cancelled, std::nullopt}; }
  static Outcome interrupted() { return Outcome{Kind::Interrupted, std::nullopt}; }
  // "done", "cancelled", "interrupted".
  std::string_view kind_name() const {
    return kind == Kind::Done ? "done" : kind == Kind::Cancelled ? "cancelled" : "interrupted";
  }
  bool operator==(const Outcome&) const = default;
};

// The outcome cell a slot and its caller share; the first outcome wins.
template <typename T>
struct Shared {
  std::optional<Outcome<T>> outcome;
  bool finished = false;

  void finish(Outcome<T> next) {
    if (finished) return;
    outcome = std::move(next);
    finished = true;
  }
  std::optional<Outcome<T>> take() {
    std::optional<Outcome<T>> out = std::move(outcome);
    outcome.reset();
    return out;
  }
};

// The loop's view of one mounted component.
class Mounted {
 public:
  virtual ~Mounted() = default;
  // A hand-off command to carry out, if any.
  virtual std::optional<Command> start(const Context& context) = 0;
  virtual std::optional<Command> handle(const event::Event& event, const Context& context) = 0;
  virtual View render(const Context& context) = 0;
  virtual std::optional<Duration> tick() = 0;
  virtual bool finished() const = 0;
  virtual void interrupt() = 0;
};

// A component mounted in a loop, owned or borrowed.
template <typename T>
class Slot final : public Mounted {
 public:
  Slot(Component<T>* component, std::unique_ptr<Component<T>> owned, std::shared_ptr<Shared<T>> cell)
      : owned_(std::move(owned)), component_(owned_ ? owned_.get() : component), cell_(std::move(cell)) {}

  // What a component's flow means for the cell; a hand-off command to carry out.
  static std::optional<Command> step(Shared<T>& cell, Flow<T> flow) {
    switch (flow.index()) {
      case 1: cell.finish(Outcome<T>::done(std::move(std::get<1>(flow).value))); return std::nullopt;
      case 2: cell.finish(Outcome<T>::cancelled()); return std::nullopt;
      case 4: return std::get<4>(std::move(flow)).command;
      default: return std::nullopt;
    }
  }

  std::optional<Command> start(const Context& context) override {
    if (started_) return std::nullopt;
    started_ = true;
    return step(*cell_, component_->start(context));
  }
  std::optional<Command> handle(const event::Event& event, const Context& context) override {
    Flow<T> flow = component_->handle(event, context);
    if (const auto* key = std::get_if<event::Key>(&event); key && flow.index() == 3) {
      const keymap::Keymap map = component_->keymap();
      if (map.is(*key, "focus-next")) {
        (void)component_->focus_enter(true);
      } else if (map.is(*key, "focus-previous")) {
        (void)component_->focus_enter(false);
      }
    }
    return step(*cell_, std::move(flow));
  }
  View render(const Context& context) override { return component_->render(context); }
  std::optional<Duration> tick() override { return component_->tick(); }
  bool finished() const override { return cell_->finished; }
  void interrupt() override { cell_->finish(Outcome<T>::interrupted()); }

 private:
  std::unique_ptr<Component<T>> owned_;
  Component<T>* component_;
  std::shared_ptr<Shared<T>> cell_;
  bool started_ = false;
};

// Colour system codes of LoopOptions.
inline constexpr std::uint8_t COLOR_STANDARD = 0;
inline constexpr std::uint8_t COLOR_EIGHT_BIT = 1;
inline constexpr std::uint8_t COLOR_TRUECOLOR = 2;
inline constexpr std::uint8_t COLOR_WINDOWS = 3;
inline constexpr std::uint8_t COLOR_NONE = 255;
inline constexpr std::uint8_t COLOR_AUTO = 254;

struct LoopOptions {
  std::optional<std::size_t> height;
  bool transient = false;
  bool no_color = false;
  std::uint8_t color_system = COLOR_AUTO;

  // no_color from NO_COLOR (set and not empty), read now.
  static LoopOptions defaults();
};

struct Timer {
  std::function<bool()> callback;  // false: drop the timer
  Duration interval{};
  Duration deadline{};
};

// The error of a run: not interactive, or an input or output failure. Its
// text is the inner error's text.
class Error {
 public:
  Error(policy::NotInteractive error) : value_(std::move(error)) {}
  Error(IoError error) : value_(std::move(error)) {}
  bool is_io() const { return value_.index() == 1; }
  const policy::NotInteractive* not_interactive() const { return std::get_if<0>(&value_); }
  const IoError* io() const { return std::get_if<1>(&value_); }
  std::string text() const { return is_io() ? io()->message : not_interactive()->text(); }

 private:
  std::variant<policy::NotInteractive, IoError> value_;
};

class EventLoop {
 public:
  // A loop over `backend`; an automatic colour system means truecolor.
  EventLoop(std::unique_ptr<Backend> backend, LoopOptions options);
  ~EventLoop();
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;

  // A loop on a new terminal session.
  static IoResult<std::unique_ptr<EventLoop>> terminal(session::SessionOptions mode, LoopOptions options);

  // Mounts a borrowed component (it must outlive the loop) or an owned one.
  template <typename T>
  std::shared_ptr<Shared<T>> mount(Component<T>& component) {
    return mount_slot<T>(&component, nullptr);
  }
  template <typename T>
  std::shared_ptr<Shared<T>> mount(std::unique_ptr<Component<T>> component) {
    return mount_slot<T>(nullptr, std::move(component));
  }

  void add_timer(Timer timer) { timers_.push_back(std::move(timer)); }
  // A test made after every render pass and every event: when it answers
  // true the run ends at once (the slots keep the outcomes they have). A
  // component whose drawing failed ends its run this way instead of waiting
  // for a key.
  void halt_when(std::function<bool()> halt) { halt_ = std::move(halt); }
  // Installs a graphics placement source and forgets the painted frame.
  void graphics(std::shared_ptr<vorn_ext::frame::graphics::PlacementSource> source);

  // Turns until every slot has finished, or the first error.
  IoResult<vorn::Unit> run();
  IoResult<vorn::Unit> deliver(std::size_t index, event::Event event);
  IoResult<vorn::Unit> apply(std::size_t index, std::optional<Command> command);
  IoResult<vorn::Unit> resized(std::uint16_t columns, std::uint16_t rows);
  void fire_due(Duration now);

  // The console components render with (each extent at least 1).
  static std::unique_ptr<vorn::Console> console(std::size_t width, std::size_t height,
                                                std::optional<vorn::ColorSystem> color_system, bool no_color);

  Backend& backend() { return *backend_; }
  const vorn::Console& loop_console() const { return *console_; }
  const paint::Painter& painter() const { return painter_; }
  // The last painted frame's lines.
  const vorn::Lines& lines() const { return lines_; }

 private:
  struct Entry {
    std::unique_ptr<Mounted> slot;
    std::optional<Duration> deadline;
  };

  template <typename T>
  std::shared_ptr<Shared<T>> mount_slot(Component<T>* borrowed, std::unique_ptr<Component<T>> owned) {
    auto cell = std::make_shared<Shared<T>>();
    Component<T>* component = owned ? owned.get() : borrowed;
    std::optional<Duration> deadline;
    if (const auto delay = component->tick()) deadline = backend_->elapsed() + *delay;
    slots_.push_back(Entry{std::make_unique<Slot<T>>(borrowed, std::move(owned), cell), deadline});
    return cell;
  }

  EventLoop(std::unique_ptr<Backend> backend, LoopOptions options, std::optional<vorn::ColorSystem> colors);
  Context context() const;
  std::size_t paint_width() const;
  std::size_t paint_height() const;
  IoResult<vorn::Unit> turn(bool& done);
  IoResult<vorn::Unit> dispatch(event::Event event);
  IoResult<vorn::Unit> route_mouse(const event::Mouse& mouse);
  IoResult<vorn::Unit> ticks();
  std::size_t region_top() const;
  std::pair<std::size_t, std::size_t> slot_range(std::size_t index) const;

  LoopOptions options_;
  std::optional<vorn::ColorSystem> colors_;
  paint::Painter painter_;
  bool captured_ = false;
  std::size_t capture_index_ = 0;
  std::unique_ptr<vorn::Console> console_;
  std::vector<Entry> slots_;
  std::vector<Timer> timers_;
  std::vector<std::size_t> slot_offsets_;
  vorn::Lines lines_;
  std::unique_ptr<Backend> backend_;
  std::uint16_t width_ = 0;
  std::uint16_t height_ = 0;
  std::function<bool()> halt_;
  // Whether a frame has been drawn.
  bool painted_ = false;
  // When waiting input first held back a frame; none while frames follow
  // the input.
  std::optional<Duration> held_since_;
  // The longest time input that keeps arriving holds back the next frame.
  static constexpr Duration HURRY_LIMIT = std::chrono::milliseconds(100);
};

enum class Fallback : std::uint8_t { Prompt, Default, Error };

struct RunOptions {
  LoopOptions loop = LoopOptions::defaults();
  session::SessionOptions session;
  bool tty_keys = false;
  policy::Interactive interactive = policy::Interactive::Auto;
  Fallback fallback = Fallback::Prompt;
  // Given to EventLoop::halt_when.
  std::function<bool()> halt;
};

// The line-based road: the fallback setting with the caller's reason and
// line reader and writer (wrapped in Shown). Never opens a terminal.
template <typename T>
vorn::Result<Outcome<T>, policy::NotInteractive> degrade(Component<T>& component, Fallback fallback,
                                                         policy::Reason reason, policy::LineIo& io) {
  using policy::NotInteractive;
  using Kind = NotInteractive::Kind;
  auto from_default = [&]() -> vorn::Result<Outcome<T>, NotInteractive> {
    if (auto value = component.default_value()) return Outcome<T>::done(std::move(*value));
    return vorn::err(NotInteractive::no_default(reason));
  };
  switch (fallback) {
    case Fallback::Error: return vorn::err(NotInteractive::reason(reason));
    case Fallback::Default: return from_default();
    case Fallback::Prompt: break;
  }
  policy::Shown shown(io);
  component::Prompted<T> answer = component.prompt(shown);
  if (answer.ok()) {
    if (answer.value()) return Outcome<T>::done(std::move(*answer.value()));
    return Outcome<T>::cancelled();
  }
  switch (answer.error().kind()) {
    case Kind::NoPrompt: return from_default();
    case Kind::InputEnded: return vorn::err(NotInteractive::no_default(reason));
    case Kind::Interrupted: return Outcome<T>::interrupted();
    default: return vorn::err(std::move(answer).error());
  }
}

// One component run to its outcome: on the terminal when the policy allows,
// else through the fallback on the standard streams.
template <typename T>
vorn::Result<Outcome<T>, Error> run_drawing(
    Component<T>& component, const RunOptions& options,
    std::shared_ptr<vorn_ext::frame::graphics::PlacementSource> graphics = nullptr) {
  const policy::Policy policy{options.tty_keys, options.interactive};
  if (const auto reason = policy.detect_for(options.session.to_stderr)) {
    graphics.reset();
    policy::StdLineIo io;
    auto outcome = degrade(component, options.fallback, *reason, io);
    if (!outcome.ok()) return vorn::err(Error(std::move(outcome).error()));
    return std::move(outcome).value();
  }
  session::SessionOptions mode = options.session;
  const bool wants_mouse = component.mouse();
  mode.alternate_screen = (wants_mouse && options.session.to_stderr) || options.session.alternate_screen;
  mode.mouse = wants_mouse || options.session.mouse;
  auto loop = EventLoop::terminal(mode, options.loop);
  if (!loop.ok()) return vorn::err(Error(std::move(loop).error()));
  if (graphics) loop.value()->graphics(std::move(graphics));
  if (options.halt) loop.value()->halt_when(options.halt);
  auto cell = loop.value()->mount(component);
  IoResult<vorn::Unit> ran = loop.value()->run();
  loop.value().reset();  // gives the terminal back
  if (!ran.ok()) return vorn::err(Error(std::move(ran).error()));
  if (auto outcome = cell->take()) return std::move(*outcome);
  return Outcome<T>::interrupted();
}

}  // namespace vorn_interact::event_loop
