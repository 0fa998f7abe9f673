// The run frame: the run modes, the result of one run, the wrapper that lets
// a pending Python error end a run, and `execute`, which runs one engine
// component in a mode inside a render scope with the interpreter lock
// released. Included by the files that run components; not a public header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "pyvorn_native/ext/common.h"
#include "pyvorn_native/py/gil.h"
#include "pyvorn_native/py/object.h"
#include "pyvorn_native/renderable/state.h"
#include "vorn/console.h"
#include "vorn/interrupt.h"
#include "vorn_interact/event_loop.h"
#include "vorn_interact/headless.h"
#include "vorn_interact/policy.h"

namespace pyvorn_native::interact {

namespace el = vorn_interact::event_loop;
namespace pol = vorn_interact::policy;
namespace comp = vorn_interact::component;

// ---- run modes

struct RunMode {
  el::LoopOptions loop;
  vorn_interact::session::SessionOptions session;
  bool tty_keys = false;
  pol::Interactive interactive = pol::Interactive::Auto;
  el::Fallback fallback = el::Fallback::Prompt;
};
struct HeadlessMode {
  vorn_interact::headless::Script script;
  std::uint16_t width = 80;
  std::uint16_t height = 24;
};
struct DegradeMode {
  std::vector<std::string> answers;
  el::Fallback fallback = el::Fallback::Prompt;
  pol::Reason reason = pol::Reason::Requested;
};
using Mode = std::variant<RunMode, HeadlessMode, DegradeMode>;

// A run that failed without a Python exception: an input/output error, or a
// not-interactive failure (its text, and the reason when it has one).
struct RunFailure {
  bool io = false;
  std::string text;
  std::optional<pol::Reason> reason;
};
// The Python exception of a run failure: OSError, or NotInteractive with its
// `reason` attribute set.
py::Error run_error(const RunFailure& failure);

template <typename T>
struct Ran {
  std::optional<el::Outcome<T>> outcome;
  std::optional<RunFailure> failure;
  std::optional<std::string> action;
  vorn_interact::headless::RecordData record;
  std::string prompts;
  std::size_t secrets = 0;
};

// What a Record holds.
struct RecordData {
  py::Ref outcome;  // null: the component did not finish
  std::vector<std::string> frames, writes, handoffs;
  std::string prompts;
  std::size_t secrets = 0;
};

// A new Outcome object.
py::Result<py::Ref> new_outcome(std::optional<std::string> action, std::string_view kind, py::Ref value);

// A strong reference that takes the interpreter lock whenever it changes a
// count, so answers of Python components can travel through the engine while
// the lock is released.
class PyValue {
 public:
  PyValue() = default;
  explicit PyValue(py::Ref r) : p_(r.release()) {}
  PyValue(const PyValue& o) : p_(o.p_) {
    if (p_) {
      py::Gil gil;
      Py_INCREF(p_);
    }
  }
  PyValue(PyValue&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  PyValue& operator=(PyValue o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~PyValue() {
    if (p_) {
      py::Gil gil;
      Py_DECREF(p_);
    }
  }
  // A new reference (the interpreter lock held).
  py::Ref ref() const { return py::Ref::borrow(p_); }
  PyObject* get() const { return p_; }
  bool operator==(const PyValue& o) const { return p_ == o.p_; }

 private:
  PyObject* p_ = nullptr;
};

// ---- the guarded component

// Ctrl+C while a line prompt waits for its answer: the run holds no
// interpreter lock then, so the wait asks for it to run Python's signal
// handlers; the exception one raises (KeyboardInterrupt) becomes the run's
// pending error and the read ends as interrupted.
inline bool python_signal_raised(void*) {
  py::Gil gil;
  if (PyErr_CheckSignals() == 0) return false;
  renderable::report_python_error();
  return true;
}

// Reads nothing once a Python error is pending: the prompt then ends. While
// it reads, Python's signal handlers run, so Ctrl+C ends the wait.
class GuardedIo final : public pol::LineIo {
 public:
  explicit GuardedIo(pol::LineIo& inner) : inner_(inner) {}
  void write(std::string_view text) override { inner_.write(text); }
  pol::LineResult read_line() override {
    if (renderable::has_pending()) return std::optional<std::string>();
    pol::LineResult line = [&] {
      const vorn::interrupt::Scope stop(&python_signal_raised, nullptr);
      return inner_.read_line();
    }();
    if (line.ok() && !line.value()) ended = true;
    return line;
  }
  pol::LineResult read_secret() override {
    if (renderable::has_pending()) return vorn::err(pol::NotInteractive::input_ended());
    const vorn::interrupt::Scope stop(&python_signal_raised, nullptr);
    return inner_.read_secret();
  }

 private:
  pol::LineIo& inner_;

 public:
  // A read met the end of input.
  bool ended = false;
};

// Forwards to the component; a pending Python error cancels it after `start`
// or `handle` and stops its painting; its line prompt reads through GuardedIo.
template <typename T>
class Guarded final : public comp::Component<T> {
 public:
  // `strict`: an answer the prompt gives after the end of input (a list's
  // default) counts as the end of input.
  Guarded(comp::Component<T>& inner, bool strict) : inner_(inner), strict_(strict) {}
  comp::Flow<T> handle(const vorn_interact::event::Event& e, const comp::Context& c) override {
    return check(inner_.handle(e, c));
  }
  comp::Flow<T> start(const comp::Context& c) override { return check(inner_.start(c)); }
  comp::View render(const comp::Context& c) override {
    if (renderable::has_pending()) return comp::View{};
    return inner_.render(c);
  }
  std::optional<comp::Duration> tick() override { return inner_.tick(); }
  bool mouse() const override { return inner_.mouse(); }
  vorn_interact::keymap::Keymap keymap() const override { return inner_.keymap(); }
  bool focusable() const override { return inner_.focusable(); }
  bool focus_step(bool forward) override { return inner_.focus_step(forward); }
  bool focus_enter(bool forward) override { return inner_.focus_enter(forward); }
  std::optional<T> default_value() const override { return inner_.default_value(); }
  comp::Prompted<T> prompt(pol::LineIo& io) override {
    GuardedIo guarded(io);
    comp::Prompted<T> answer = inner_.prompt(guarded);
    if (strict_ && guarded.ended && answer.ok()) answer = vorn::err(pol::NotInteractive::input_ended());
    if (!answer.ok() && answer.error().kind() == pol::NotInteractive::Kind::InputEnded && !renderable::has_pending())
      ended_with_default = inner_.default_value().has_value();
    return answer;
  }
  // The prompt met the end of input although the component has a default.
  bool ended_with_default = false;

 private:
  static comp::Flow<T> check(comp::Flow<T> flow) {
    if (renderable::has_pending()) return comp::Cancel{};
    return flow;
  }
  comp::Component<T>& inner_;
  bool strict_;
};

// ---- execute

// One level of interactive runs on this thread (at most 200, and only with
// enough stack left).
class [[nodiscard]] RunNesting {
 public:
  static py::Result<RunNesting> enter();
  RunNesting(RunNesting&& o) noexcept : active_(std::exchange(o.active_, false)) {}
  RunNesting& operator=(RunNesting&&) = delete;
  ~RunNesting();

 private:
  RunNesting() = default;
  bool active_ = true;
};

template <typename T>
using Builder = std::function<std::unique_ptr<comp::Component<T>>()>;
// The id of the item action that picked the answer, read from the component.
template <typename T>
using ActionOf = std::function<std::optional<std::string>(comp::Component<T>&)>;

namespace detail {

// A not-interactive failure of the line road; the end of input of a
// component that has a default keeps its own text (no "no default value").
inline RunFailure failure_of(const pol::NotInteractive& e, bool ended_with_default) {
  using Kind = pol::NotInteractive::Kind;
  if (e.kind() == Kind::NoDefault && ended_with_default)
    return RunFailure{false, pol::NotInteractive::input_ended().text(), e.why()};
  std::optional<pol::Reason> reason;
  if (e.kind() == Kind::Reason || e.kind() == Kind::NoDefault) reason = e.why();
  return RunFailure{false, e.text(), reason};
}

bool script_ended(const vorn_interact::tty::IoError& e);

template <typename T>
void run_in_mode(comp::Component<T>& component, Mode& mode, Ran<T>& ran, bool strict) {
  Guarded<T> guarded(component, strict);
  if (auto* run = std::get_if<RunMode>(&mode)) {
    el::RunOptions options;
    options.loop = run->loop;
    options.session = run->session;
    options.tty_keys = run->tty_keys;
    options.interactive = run->interactive;
    options.fallback = run->fallback;
    // A Python error pending (a failing render above all) ends the run now.
    options.halt = [] { return renderable::has_pending(); };
    auto outcome = el::run_drawing(guarded, options);
    if (outcome.ok()) {
      ran.outcome = std::move(outcome).value();
    } else if (const pol::NotInteractive* ni = outcome.error().not_interactive()) {
      ran.failure = failure_of(*ni, guarded.ended_with_default);
    } else {
      ran.failure = RunFailure{true, outcome.error().text(), std::nullopt};
    }
  } else if (auto* degrade = std::get_if<DegradeMode>(&mode)) {
    pol::ScriptedLineIo io;
    for (std::string& a : degrade->answers) io.answers.emplace_back(std::move(a));
    auto outcome = el::degrade(guarded, degrade->fallback, degrade->reason, io);
    if (outcome.ok()) {
      ran.outcome = std::move(outcome).value();
    } else {
      ran.failure = failure_of(outcome.error(), guarded.ended_with_default);
    }
    ran.prompts = std::move(io.prompts);
    ran.secrets = io.secrets;
  } else {
    auto& h = std::get<HeadlessMode>(mode);
    auto backend = std::make_unique<vorn_interact::headless::Headless>(std::move(h.script), h.width, h.height);
    const std::shared_ptr<vorn_interact::headless::RecordData> data = backend->record();
    {
      el::EventLoop loop(std::move(backend), el::LoopOptions::defaults());
      auto cell = loop.mount(static_cast<comp::Component<T>&>(guarded));
      loop.halt_when([] { return renderable::has_pending(); });
      auto done = loop.run();
      if (!done.ok()) {
        if (!script_ended(done.error())) ran.failure = RunFailure{true, done.error().message, std::nullopt};
      } else if (auto outcome = cell->take()) {
        ran.outcome = std::move(*outcome);
      } else {
        ran.outcome = el::Outcome<T>::interrupted();
      }
    }
    ran.record = *data;
  }
}

}  // namespace detail

// Runs the component `build` makes in `mode`: the nesting guard, the run's
// size and Python console, a render scope, the interpreter lock released for
// the run. A Python error that became pending during the run is the result.
// `strict` as for Guarded (the lists).
template <typename T>
py::Result<Ran<T>> execute(Builder<T> build, Mode mode, ActionOf<T> action_of = nullptr, bool strict = false) {
  py::Result<RunNesting> nesting = RunNesting::enter();
  if (!nesting) return py::err(std::move(nesting).error());
  std::size_t width = 80, height = 25;
  bool terminal = false;
  if (const auto* h = std::get_if<HeadlessMode>(&mode)) {
    width = h->width;
    height = h->height;
  } else {
    const vorn::Console console = vorn::ConsoleBuilder().build();
    width = console.width();
    height = console.height();
    if (const auto* run = std::get_if<RunMode>(&mode))
      terminal = !pol::Policy{run->tty_keys, run->interactive}.detect_for(run->session.to_stderr).has_value();
  }
  py::Result<renderable::Ambient> ambient = ext::common::scratch_ambient(width, height, terminal);
  if (!ambient) return py::err(std::move(ambient).error());
  return renderable::scope(std::move(*ambient), [&]() -> py::Result<Ran<T>> {
    Ran<T> ran;
    py::AllowThreads nogil;
    std::unique_ptr<comp::Component<T>> component = build();
    detail::run_in_mode(*component, mode, ran, strict);
    if (action_of) ran.action = action_of(*component);
    component.reset();
    return ran;
  });
}

// The record data of a run; `convert` turns a done answer into its Python
// value (the interpreter lock held).
template <typename T, typename Convert>
py::Result<RecordData> record(Ran<T> ran, Convert&& convert) {
  if (ran.failure) return py::err(run_error(*ran.failure));
  RecordData out;
  if (ran.outcome) {
    py::Ref value;
    if (ran.outcome->kind == el::Outcome<T>::Kind::Done && ran.outcome->value) {
      py::Result<py::Ref> v = convert(std::move(*ran.outcome->value));
      if (!v) return py::err(std::move(v).error());
      value = std::move(*v);
    }
    py::Result<py::Ref> o = new_outcome(std::move(ran.action), ran.outcome->kind_name(), std::move(value));
    if (!o) return py::err(std::move(o).error());
    out.outcome = std::move(*o);
  }
  out.frames = std::move(ran.record.frames);
  out.writes = std::move(ran.record.writes);
  out.handoffs = std::move(ran.record.handoffs);
  out.prompts = std::move(ran.prompts);
  out.secrets = ran.secrets;
  return out;
}

// The run of one component kind, for `drive`: nothing when the object is not
// of that kind.
using Driven = std::optional<py::Result<RecordData>>;
Driven drive_select(py::Borrowed obj, Mode& mode);
Driven drive_component(py::Borrowed obj, Mode& mode);
Driven drive_plain(py::Borrowed obj, Mode& mode);
Driven drive_dialog(py::Borrowed obj, Mode& mode);  // Confirm, Pager
Driven drive_input(py::Borrowed obj, Mode& mode);
Driven drive_form(py::Borrowed obj, Mode& mode);
// The keymap a component has before its first event, read from a freshly
// built engine component (inside a render scope).
using KeymapOf = std::function<vorn_interact::keymap::Keymap()>;
std::optional<py::Result<KeymapOf>> select_keymap(py::Borrowed obj);
std::optional<py::Result<KeymapOf>> component_keymap(py::Borrowed obj);
std::optional<py::Result<KeymapOf>> dialog_keymap(py::Borrowed obj);
std::optional<py::Result<KeymapOf>> input_keymap(py::Borrowed obj);
std::optional<py::Result<KeymapOf>> form_keymap(py::Borrowed obj);
// Every component kind in its order; TypeError for an object of none.
py::Result<RecordData> drive(py::Borrowed obj, Mode mode);

}  // namespace pyvorn_native::interact
