/*
 * Bounds nested renderings and prints on each thread and keeps that thread's stack of ambient
 * records for callbacks that render again. Entering a rendering level passes a Python frame check,
 * then a native stack check, and only then raises the depth. The frame check measures its budget
 * by running a small recursive Python function, and the result is reused until the outermost level
 * ends. Scopes and highlight overrides push onto one record stack and pop its top, so they must
 * end in the reverse order of their opening.
 */
#include "pyvorn_native/renderable/state.h"

#include <pthread.h>

#include <cstdint>
#include <vector>

#include <fmt/format.h>

#include "pyvorn_native/py/gil.h"
#include "pyvorn_native/py/object.h"
#include "pyvorn_native/py/once.h"

namespace pyvorn_native::renderable {

namespace {

thread_local std::size_t DEPTH = 0;
thread_local std::size_t PRINT_DEPTH = 0;
// Empty until a check at depth 32 or more measures it; Nesting's destructor empties it again with
// the outermost level.
thread_local std::optional<std::size_t> BUDGET;
thread_local std::vector<AmbientRef> AMBIENT;

constexpr std::size_t PRINT_LIMIT = 100;
constexpr std::size_t PROBE_FROM_DEPTH = 32;
constexpr std::size_t FRAMES_PER_LEVEL = 8;
constexpr std::size_t MAX_BUDGET = 40000;
constexpr std::size_t STACK_PER_LEVEL = 8192;
constexpr std::size_t STACK_RESERVE = 0x12000;

PyObject* recursion_error_type() { return PyExc_RecursionError; }

py::Error recursion_error(std::string message) { return py::Error(&recursion_error_type, std::move(message)); }

// The lowest usable address of this thread's stack, asked once per thread
// (the query reads /proc for the main thread). Zero when it cannot be told.
std::uintptr_t stack_low() {
  thread_local std::uintptr_t low = [] {
    std::uintptr_t result = 0;
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
      void* addr = nullptr;
      std::size_t size = 0;
      if (pthread_attr_getstack(&attr, &addr, &size) == 0 && addr != nullptr) {
        std::size_t guard = 0;
        pthread_attr_getguardsize(&attr, &guard);
        // The guard area is counted as unusable, so the lowest usable address starts above it.
        result = reinterpret_cast<std::uintptr_t>(addr) + guard;
      }
      pthread_attr_destroy(&attr);
    }
    return result;
  }();
  return low;
}

constexpr const char* PROBE_SOURCE =
    "def probe():\n"
    "    def inner(n):\n"
    "        try:\n"
    "            return inner(n + 1)\n"
    "        except RecursionError:\n"
    "            return n\n"
    "    return inner(0)\n";

py::Result<py::Ref> make_probe() {
  py::Result<py::Ref> code = py::checked(Py_CompileString(PROBE_SOURCE, "pyvorn_pretty_probe.py", Py_file_input));
  if (!code) return code;
  py::Result<py::Ref> module = py::checked(PyModule_New("pyvorn_pretty_probe"));
  if (!module) return module;
  PyObject* globals = PyModule_GetDict(module->get());  // borrowed
  if (!globals) return py::err(py::Error::fetch());
  // The probe finds RecursionError through the builtins of these globals; without them its except
  // clause could not resolve the name.
  if (PyDict_SetItemString(globals, "__builtins__", PyEval_GetBuiltins()) < 0) return py::err(py::Error::fetch());
  py::Result<py::Ref> ran = py::checked(PyEval_EvalCode(code->get(), globals, globals));
  if (!ran) return ran;
  return py::getattr(*module, "probe");
}

// The compiled probe, made once; a failed attempt leaves the cell empty.
py::Result<py::Borrowed> probe_function() {
  static py::OnceCell cell;
  return cell.get(&make_probe);
}

}  // namespace

std::optional<std::size_t> stack_left() {
  std::uintptr_t low = stack_low();
  if (low == 0) return std::nullopt;
  // The address of a local stands for the current stack position; volatile keeps the variable in
  // memory.
  volatile char marker = 0;
  auto here = reinterpret_cast<std::uintptr_t>(&marker);
  // Both values are unsigned, so a position at or below the limit must give zero here instead of
  // wrapping to a huge number.
  if (here <= low) return std::size_t{0};
  return static_cast<std::size_t>(here - low);
}

// ---- nesting

py::Result<Nesting> Nesting::enter() {
  // DEPTH changes only after both checks pass, so a refused level leaves nothing to undo.
  std::size_t d = DEPTH;
  py::Result<py::Unit> frames = check_frames(d, FRAMES_PER_LEVEL);
  if (!frames) return py::err(std::move(frames).error());
  if (std::optional<std::size_t> left = stack_left()) {
    // The stack demanded grows with the depth: at depth 10 it is 10 * 8192 + 73728 = 155648 bytes.
    // When the stack bounds are unknown, this check is skipped and only the frame check applies.
    if (*left < d * STACK_PER_LEVEL + STACK_RESERVE)
      return py::err(recursion_error(fmt::format(
          "maximum recursion depth exceeded while rendering: {} nested renderables fill this thread's stack", d)));
  }
  DEPTH = d + 1;
  return Nesting();
}

Nesting::~Nesting() {
  // A moved-from guard is inactive, so each level is left once however often its guard was moved.
  if (!active_) return;
  std::size_t d = DEPTH;
  DEPTH = d == 0 ? 0 : d - 1;
  // The outermost level is ending, so the next deep rendering measures afresh, from its own call
  // position and under the recursion limit then in force.
  if (d <= 1) BUDGET.reset();
}

std::size_t depth() { return DEPTH; }

py::Result<py::Unit> check_level(std::size_t depth) { return check_frames(depth, FRAMES_PER_LEVEL); }

py::Result<py::Unit> check_frames(std::size_t depth, std::size_t extra_frames) {
  if (depth < PROBE_FROM_DEPTH) return py::Unit{};
  // From Nesting::enter, depth 100 needs 8 * 100 + 8 = 808 frames. With 900 frames measured and a
  // margin of 6 the budget is 894, so depth 110 (888) still passes and depth 111 (896) fails.
  std::size_t needed = FRAMES_PER_LEVEL * depth + extra_frames;
  if (!BUDGET) {
    py::Result<std::size_t> left = [] {
      py::Gil gil;
      return python_frames_left();
    }();
    if (!left) return py::err(std::move(left).error());
    unsigned long version = Py_Version;
    // Py_Version holds the major number in its top byte and the minor in the next, so 0x030b....
    // reads as 3 and 11 and takes the margin of 8.
    unsigned major = (version >> 24) & 0xff, minor = (version >> 16) & 0xff;
    std::size_t margin = (major < 3 || (major == 3 && minor < 12)) ? 8 : 6;
    // Saturates at zero, since the subtraction would wrap when fewer frames are left than the
    // margin.
    std::size_t budget = *left > margin ? *left - margin : 0;
    if (budget > MAX_BUDGET) budget = MAX_BUDGET;
    BUDGET = budget;
  }
  if (needed <= *BUDGET) return py::Unit{};
  return py::err(recursion_error(fmt::format(
      "maximum recursion depth exceeded while rendering: {} nested renderables are as many as can render with "
      "this recursion limit",
      depth)));
}

py::Result<std::size_t> python_frames_left() {
  py::Result<py::Borrowed> probe = probe_function();
  if (!probe) return py::err(std::move(probe).error());
  py::Result<py::Ref> n = py::call(*probe);
  if (!n) return py::err(std::move(n).error());
  size_t v = PyLong_AsSize_t(n->get());
  // The value -1 alone is ambiguous, so the conversion counts as failed only when a Python error
  // is set too.
  if (v == static_cast<size_t>(-1) && PyErr_Occurred()) return py::err(py::Error::fetch());
  return v;
}

py::Result<PrintNesting> PrintNesting::enter() {
  std::size_t n = PRINT_DEPTH;
  if (n >= PRINT_LIMIT)
    return py::err(recursion_error(
        fmt::format("maximum recursion depth exceeded: pyvorn runs at most {} nested prints", PRINT_LIMIT)));
  PRINT_DEPTH = n + 1;
  return PrintNesting();
}

PrintNesting::~PrintNesting() {
  if (active_ && PRINT_DEPTH > 0) --PRINT_DEPTH;
}

// ---- scopes and ambient state

ScopeGuard::ScopeGuard(Ambient ambient) { AMBIENT.push_back(std::make_shared<const Ambient>(std::move(ambient))); }

ScopeGuard::~ScopeGuard() {
  if (!AMBIENT.empty()) AMBIENT.pop_back();
  // pending_ (destroyed after this body) puts the outer scope's error back.
}

py::Result<AmbientRef> ambient() {
  if (AMBIENT.empty()) return py::err(py::runtime_error("pyvorn rendered a Python object outside a console"));
  return AMBIENT.back();
}

// The pointer is not owning: use it only while the record is on the stack, or take an AmbientRef
// from ambient() to keep it longer.
const Ambient* current_ambient() { return AMBIENT.empty() ? nullptr : AMBIENT.back().get(); }

bool in_scope() { return !AMBIENT.empty(); }

py::Result<HighlightOverride> HighlightOverride::push(bool highlight) {
  if (AMBIENT.empty()) return py::err(py::runtime_error("pyvorn rendered a Python object outside a console"));
  // Records are shared as const, so the change goes into a copy; holders of the earlier record
  // keep seeing its old value.
  auto copy = std::make_shared<Ambient>(*AMBIENT.back());
  copy->highlight_override = highlight;
  AMBIENT.push_back(std::move(copy));
  return HighlightOverride();
}

HighlightOverride::~HighlightOverride() {
  if (active_ && !AMBIENT.empty()) AMBIENT.pop_back();
}

void set_pending(py::Error e) {
  // The innermost PendingErrorScope is the innermost render scope's.
  py::store_pending_error(std::move(e));
}

void report_error(py::Error e) {
  if (!AMBIENT.empty() && py::PendingErrorScope::current()) {
    set_pending(std::move(e));
    return;
  }
  // No scope: the unraisable-exception hook, keeping any error already set.
  PyObject *type, *value, *tb;
  PyErr_Fetch(&type, &value, &tb);
  std::move(e).restore();
  // Writing the unraisable error also clears it, which is why the earlier one was fetched first
  // and is put back only afterwards.
  PyErr_WriteUnraisable(nullptr);
  PyErr_Restore(type, value, tb);
}

void report_python_error() { report_error(py::Error::fetch()); }

bool has_pending() {
  py::PendingErrorScope* s = py::PendingErrorScope::current();
  return s && s->has_error();
}

std::optional<py::Error> take_pending() {
  py::PendingErrorScope* s = py::PendingErrorScope::current();
  if (!s) return std::nullopt;
  return s->take();
}

}  // namespace pyvorn_native::renderable
