// Per-thread render state and the render scope.
//
// Rendering a Python object runs on the calling thread with the interpreter
// lock held and calls back into Python (`__vorn__`, `__vorn_console__`,
// highlighters, render hooks), which may print or render again. This header
// holds what makes that safe:
//
//   * two nesting guards: `Nesting` (one level per nested rendering of an
//     object, checked against the stack left and the Python recursion limit)
//     and `PrintNesting` (at most 100 nested prints);
//   * the ambient console state of the open render scopes (`Ambient`);
//   * the pending Python error of a callback that the engine could not carry.
//
// Every entry point that renders Python objects opens a scope first:
//
//   renderable::Ambient amb = ...;   // from the console's snapshot
//   py::Result<std::vector<vorn::Segment>> out = renderable::scope(std::move(amb), [&] {
//     return renderable::render_object(obj, engine_console, options);
//   });
//
// A callback error stored with `report_error` inside the scope replaces the
// work's result: the scope's caller gets exactly the exception the callback
// raised. Scopes nest; an inner scope starts with no pending error and the
// outer one's is back in place when it ends.
//
// Everything here is per thread and needs the interpreter lock.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "pyvorn_native/py/error.h"
#include "pyvorn_native/py/pending.h"
#include "vorn/console.h"
#include "vorn/emoji.h"

namespace pyvorn_native::renderable {

// The ambient console state of one render scope.
struct Ambient {
  // ---- what a Python ConsoleOptions needs besides the engine options
  std::string encoding = "utf-8";
  vorn::ConsoleSize size;
  std::size_t max_height = 0;
  bool legacy_windows = false;
  bool is_terminal = false;
  // Switches given to the operation that opened the scope (a print's
  // `highlight`/`markup` arguments, or those of the options a render was given).
  std::optional<bool> highlight_override;
  std::optional<bool> markup_override;
  // ---- what strings need to become text
  py::Ref console;      // the Python Console (a strong reference)
  py::Ref highlighter;  // the console's `highlighter` callable, or null for none
  bool emoji = true;
  bool markup = true;
  bool highlight = true;
  std::optional<vorn::emoji::EmojiVariant> emoji_variant;

  // The override when present, else the console's own switch.
  bool effective_markup() const { return markup_override.value_or(markup); }
  bool effective_highlight() const { return highlight_override.value_or(highlight); }
};

// Shared by reference, on one thread only; a record outlives its scope while
// a reference is held. Release references with the interpreter lock held.
using AmbientRef = std::shared_ptr<const Ambient>;

// One level of nested rendering. Move-only; the level is left when it ends.
class [[nodiscard]] Nesting {
 public:
  // Fails with RecursionError when the thread's stack or the Python
  // recursion limit does not allow another level (see check_frames).
  static py::Result<Nesting> enter();
  Nesting(Nesting&& o) noexcept : active_(std::exchange(o.active_, false)) {}
  Nesting& operator=(Nesting&&) = delete;
  ~Nesting();

 private:
  Nesting() = default;
  bool active_ = true;
};

// The current nesting depth of this thread (Nesting guards alive).
std::size_t depth();

// The recursion-limit check of Nesting::enter for one more level at `depth`,
// without entering it: for walks that keep their own stack (so use no native
// stack per level) but count each level as one nested rendering.
py::Result<py::Unit> check_level(std::size_t depth);

// Fails with RecursionError when `depth` nested renderings, each costing 8
// Python frames, plus `extra_frames` do not fit the thread's recursion budget.
// Below depth 32 it succeeds at once; the budget is measured once per
// outermost rendering with python_frames_left. Takes the interpreter lock
// itself when the thread does not hold it.
py::Result<py::Unit> check_frames(std::size_t depth, std::size_t extra_frames);

// Bytes of this thread's stack left below the caller's frame, or none when
// the system cannot tell.
std::optional<std::size_t> stack_left();

// The number of further nested Python calls possible from here (a probe that
// recurses until RecursionError). Needs the interpreter lock.
py::Result<std::size_t> python_frames_left();

// One nested print. Move-only; the 101st nested print on a thread fails with
// RecursionError "maximum recursion depth exceeded: pyvorn runs at most 100
// nested prints".
class [[nodiscard]] PrintNesting {
 public:
  static py::Result<PrintNesting> enter();
  PrintNesting(PrintNesting&& o) noexcept : active_(std::exchange(o.active_, false)) {}
  PrintNesting& operator=(PrintNesting&&) = delete;
  ~PrintNesting();

 private:
  PrintNesting() = default;
  bool active_ = true;
};

// The end of a render scope: pushes the record on construction, pops it and
// restores the outer pending error when it ends. Use `scope` unless the work
// cannot be written as one callable.
class [[nodiscard]] ScopeGuard {
 public:
  explicit ScopeGuard(Ambient ambient);
  ~ScopeGuard();
  ScopeGuard(const ScopeGuard&) = delete;
  ScopeGuard& operator=(const ScopeGuard&) = delete;
  // The pending error of this scope, removed.
  std::optional<py::Error> take_pending() { return pending_.take(); }

 private:
  py::PendingErrorScope pending_;
};

// Runs `work` (returning py::Result<T>) inside a render scope with `ambient`,
// and returns its result, or the scope's pending error in its place.
template <typename Work>
auto scope(Ambient ambient, Work&& work) -> decltype(std::forward<Work>(work)()) {
  using R = decltype(std::forward<Work>(work)());
  ScopeGuard guard(std::move(ambient));
  R result = std::forward<Work>(work)();
  if (std::optional<py::Error> e = guard.take_pending()) return R(py::err(std::move(*e)));
  return result;
}

// A new reference to the innermost ambient record; RuntimeError "pyvorn
// rendered a Python object outside a console" when no scope is open.
py::Result<AmbientRef> ambient();
// The innermost ambient record, or null when no scope is open (no error).
const Ambient* current_ambient();
// Whether a render scope is open on this thread.
bool in_scope();

// Pushes a copy of the innermost record with `highlight_override` replaced,
// for the guard's lifetime (no pending-error scope of its own). Fails like
// `ambient` when no scope is open.
class [[nodiscard]] HighlightOverride {
 public:
  static py::Result<HighlightOverride> push(bool highlight);
  HighlightOverride(HighlightOverride&& o) noexcept : active_(std::exchange(o.active_, false)) {}
  HighlightOverride& operator=(HighlightOverride&&) = delete;
  ~HighlightOverride();

 private:
  HighlightOverride() = default;
  bool active_ = true;
};

// Delivers the error of a callback that cannot return it: the innermost
// scope's pending error when a scope is open (the first one wins), otherwise
// the interpreter's unraisable-exception hook. Raises nothing.
void report_error(py::Error e);
// The same for the Python error currently set (which is cleared).
void report_python_error();
// Stores `e` as the innermost scope's pending error unless one is there.
void set_pending(py::Error e);
// Whether the innermost scope holds a pending error.
bool has_pending();
// The innermost scope's pending error, removed (nothing when none).
std::optional<py::Error> take_pending();

}  // namespace pyvorn_native::renderable
