// The run entry points (interact_run, interact_ask, interact_degrade,
// interact_headless), Outcome, Script and Record, the translation of engine
// failures, the nesting guard and the dispatch of `drive`.
#include <cerrno>
#include <cmath>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "pyvorn_native/errors.h"
#include "pyvorn_native/interact/common.h"
#include "pyvorn_native/interact/frame.h"
#include "pyvorn_native/interact/parts.h"
#include "pyvorn_native/interact/tree.h"
#include "pyvorn_native/py/class.h"
#include "pyvorn_native/py/object.h"

namespace pyvorn_native::interact {

namespace hl = vorn_interact::headless;
namespace ev = vorn_interact::event;

// ---- reasons and fallbacks

namespace {

// One table serves both directions, code to text in reason_key and text to code in reason_arg, so
// the two can't drift apart.
struct ReasonName {
  std::string_view name;
  pol::Reason code;
};
// The order here is the order in which reason_arg lists the accepted names in its error message.
constexpr ReasonName REASONS[] = {
    {"stdin_not_terminal", pol::Reason::StdinNotTerminal}, {"stdout_not_terminal", pol::Reason::StdoutNotTerminal},
    {"stderr_not_terminal", pol::Reason::StderrNotTerminal}, {"no_terminal", pol::Reason::NoTerminal},
    {"ci", pol::Reason::Ci}, {"dumb_terminal", pol::Reason::DumbTerminal}, {"requested", pol::Reason::Requested},
};

// A linear scan for the first entry with this code. A code that the table lacks reads as
// "requested", so the result is never empty; a new Reason needs its own row to show under its own
// name.
std::string_view reason_key(pol::Reason r) {
  for (const ReasonName& n : REASONS)
    if (n.code == r) return n.name;
  return "requested";
}

// Matching is exact, case included. The list of names grows while the scan runs: a match returns
// early and drops it, while a miss has passed every row by then, so the message holds the full
// list.
py::Result<pol::Reason> reason_arg(std::string_view text) {
  std::string names;
  for (const ReasonName& n : REASONS) {
    if (text == n.name) return n.code;
    if (!names.empty()) names += ", ";
    names += n.name;
  }
  return py::err(py::value_error(fmt::format("invalid reason {}; expected {}", quoted(text), names)));
}

// Exact match as well; interact_run and interact_degrade both convert through here, so they accept
// the same three words and fail with the same message.
py::Result<el::Fallback> fallback_arg(std::string_view text) {
  if (text == "prompt") return el::Fallback::Prompt;
  if (text == "default") return el::Fallback::Default;
  if (text == "error") return el::Fallback::Error;
  return py::err(py::value_error(fmt::format("invalid fallback {}; expected prompt, default or error", quoted(text))));
}

// py::Error is given a function that returns the exception type rather than the type itself; these
// two wrap the interpreter's globals in that form.
PyObject* recursion_error_type() { return PyExc_RecursionError; }
PyObject* os_error_type() { return PyExc_OSError; }

// The number of runs now open on this thread. It is per thread because each thread has a stack of
// its own, and it is the stack that nested runs use up.
thread_local std::size_t RUNS = 0;
// This limit holds on its own when the stack left can't be measured.
constexpr std::size_t MAX_RUNS = 200;
// 0x48000 is 294,912, or 288 times 1024; a new run is refused when stack_left() reports less than
// this.
constexpr std::size_t STACK_NEEDED = 0x48000;

}  // namespace

// Turns an engine failure into a Python exception: an I/O failure becomes OSError with the text,
// any other becomes NotInteractive with a `reason` attribute. If building that exception fails,
// the Python error raised on the way is returned in its place.
py::Error run_error(const RunFailure& failure) {
  if (failure.io) return py::Error(&os_error_type, failure.text);
  py::Error e = errors::NotInteractive::new_err(failure.text);
  // The exception object has to exist now, not when it is raised, because the attribute is set on
  // the object itself.
  py::Ref exc = e.instance();
  if (!exc) return py::Error::fetch();
  // Without a reason the attribute is set to None rather than left off, so Python code that
  // catches the error can read it without testing for it first.
  py::Ref reason = failure.reason ? py::Ref::steal(py::to_python(std::string(reason_key(*failure.reason))))
                                  : py::Ref::none();
  // The null test must come first: it catches a failed conversion, and PyObject_SetAttrString
  // given a null value would try to delete the attribute instead of setting it.
  if (!reason || PyObject_SetAttrString(exc.get(), "reason", reason.get()) < 0) return py::Error::fetch();
  return py::Error::of_instance(exc);
}

// Opens one level of nesting, or fails with RecursionError before the stack runs out. Both limits
// are tested before RUNS changes, so a refused run leaves the count as it was and has nothing to
// undo.
py::Result<RunNesting> RunNesting::enter() {
  const std::size_t n = RUNS;
  bool room = n < MAX_RUNS;
  if (room) {
    // The stack is measured only while the count allows another run, and an empty answer leaves
    // the decision to the count alone.
    if (std::optional<std::size_t> left = renderable::stack_left()) room = *left >= STACK_NEEDED;
  }
  if (!room)
    return py::err(py::Error(
        &recursion_error_type,
        fmt::format("maximum recursion depth exceeded: {} interactive runs inside each other fill this thread's stack",
                    n)));
  // With RUNS at 199 the test 199 < 200 passes and the count becomes 200; the next call finds 200
  // < 200 false and fails, and its message says 200.
  RUNS = n + 1;
  return RunNesting();
}

// Only a guard marked active gives its level back. The test for zero keeps the unsigned count from
// wrapping to a huge value, which would make every later enter() on the thread fail. A guard has
// to be destroyed on the thread that made it, since RUNS is thread-local.
RunNesting::~RunNesting() {
  if (active_ && RUNS > 0) --RUNS;
}

namespace detail {
// The end of a script arrives as an I/O error. Code and message must both match, so that an
// ENODATA with some other text is still treated as a real failure.
bool script_ended(const vorn_interact::tty::IoError& e) { return e.code == ENODATA && e.message == hl::SCRIPT_ENDED; }
}  // namespace detail

// ---- Outcome

namespace {

// The state behind a Python Outcome. A null `value` is not the same as a held None: the `value`
// getter gives None for both, but the repr prints `Outcome(done)` for the first and `Outcome(done,
// None)` for the second.
struct PyOutcome {
  std::optional<std::string> action;
  std::string kind;
  py::Ref value;  // null: absent

  // Shows the held answer to Python's cycle collector, which could not otherwise find a cycle that
  // runs through the answer. The visitor's result is passed on because a nonzero one stops the
  // walk.
  int traverse(visitproc visit, void* arg) const { return value.visit(visit, arg); }
  // The reference is moved to a local first, so the field is already empty when the object is
  // released. Releasing it can run Python code, which may reach this outcome again.
  void clear() { py::Ref v = std::move(value); }
};

std::string outcome_kind(const PyOutcome& self) { return self.kind; }
py::Ref outcome_value(const PyOutcome& self) { return self.value ? self.value : py::Ref::none(); }
std::optional<std::string> outcome_action(const PyOutcome& self) { return self.action; }
bool outcome_done(const PyOutcome& self) { return self.kind == "done"; }
bool outcome_cancelled(const PyOutcome& self) { return self.kind == "cancelled"; }
bool outcome_interrupted(const PyOutcome& self) { return self.kind == "interrupted"; }

// The flow for `ask` as well as the `unwrap` method: the two endings without an answer become
// exceptions, and everything else returns the value, with None for an absent one.
py::Result<py::Ref> outcome_unwrap(const PyOutcome& self) {
  if (self.kind == "interrupted") {
    // KeyboardInterrupt is set without a message, then fetched back at once, so the pending
    // exception moves into the returned error and none is left set in the interpreter.
    PyErr_SetNone(PyExc_KeyboardInterrupt);
    return py::err(py::Error::fetch());
  }
  if (self.kind == "cancelled") return py::err(errors::Cancelled::new_err("cancelled"));
  return self.value ? self.value : py::Ref::none();
}

// Goes by whether a value is held, not by `kind`: a cancelled outcome prints `Outcome(cancelled)`
// and one holding 3 prints `Outcome(done, 3)`. This relies on a value being given only with
// "done".
py::Result<std::string> outcome_repr(const PyOutcome& self) {
  if (!self.value) return fmt::format("Outcome({})", self.kind);
  py::Result<std::string> r = py::repr_of(self.value);
  if (!r) return r;
  return fmt::format("Outcome(done, {})", *r);
}

// A function-local static, so the class is described on the first call and the same object is
// returned from then on.
const py::Class<PyOutcome>& outcome_class() {
  static const py::Class<PyOutcome> cls(
      "pyvorn.interact.Outcome",
      "How a run ended: `kind` is `\"done\"` (`value` is the answer),\n`\"cancelled\"` (Escape, or a Python "
      "component's `Cancel()`) or\n`\"interrupted\"` (Ctrl+C).",
      {
          py::getter<&outcome_kind>("kind", ""),
          py::getter<&outcome_value>("value", "The answer, or `None` when the component did not finish with one."),
          py::getter<&outcome_action>("action", "The id of the item `Action` whose key picked the item, if one did."),
          py::getter<&outcome_done>("done", ""),
          py::getter<&outcome_cancelled>("cancelled", ""),
          py::getter<&outcome_interrupted>("interrupted", ""),
          py::method<&outcome_unwrap>("unwrap", "unwrap($self)",
                                      "The value; `Cancelled` when cancelled, `KeyboardInterrupt` when\ninterrupted."),
          py::repr<&outcome_repr>(),
      });
  return cls;
}

}  // namespace

// `kind` is not checked here. It has to be "done", "cancelled" or "interrupted", spelled exactly
// so, because the getters and outcome_unwrap compare the text; any other word would unwrap as if
// the run were done. A null `value` is allowed and means absent.
py::Result<py::Ref> new_outcome(std::optional<std::string> action, std::string_view kind, py::Ref value) {
  (void)outcome_class().type();
  return py::checked(py::to_python(PyOutcome{std::move(action), std::string(kind), std::move(value)}));
}

// ---- Script

namespace {

struct PyScript {
  hl::Script script;
};

// One key press per white-space separated name, appended to `script`; the
// first unknown name fails and leaves `script` as it was.
py::Result<py::Unit> parse_keys(hl::Script& script, py::Borrowed names) {
  // With a null separator Python splits on runs of white space and drops empty pieces, so "down
  // down" gives two names and a blank string gives none, which is no error. The -1 means no limit
  // on the number of splits.
  py::Result<py::Ref> parts = py::checked(PyUnicode_Split(names.get(), nullptr, -1));
  if (!parts) return py::err(std::move(parts).error());
  // Keys are gathered here first, since a later name may still be wrong: for "down nosuchkey" the
  // first name parses, the second fails, and the script has not been touched.
  std::vector<ev::Key> keys;
  const Py_ssize_t n = PyList_Size(parts->get());
  for (Py_ssize_t i = 0; i < n; ++i) {
    // The list item is a borrowed reference; `parts` keeps the strings alive for as long as the
    // names are in use.
    py::Result<std::string_view> name = py::from_python<std::string_view>(PyList_GetItem(parts->get(), i));
    if (!name) return py::err(std::move(name).error());
    std::optional<ev::Key> key = ev::Key::parse(*name);
    if (!key) return py::err(unknown_key(*name));
    keys.push_back(*key);
  }
  // Every name has parsed by this point, so the events can be appended in the order written.
  for (const ev::Key& k : keys) script.event(ev::Event(k));
  return py::Unit{};
}

// Attaches the argument's name to the type error, so that the caller can tell which argument was
// wrong.
py::Error not_a_str(py::Borrowed obj, std::string_view name) {
  py::Error e = py::not_an_instance(obj, "str");
  e.while_processing(name);
  return e;
}

// A null `keys` (not passed) and None both give an empty script. The type is checked before
// parse_keys, which hands the object straight to PyUnicode_Split.
py::Result<PyScript> make_script(py::Borrowed keys) {
  PyScript s;
  if (keys && !keys.is_none()) {
    if (!PyUnicode_Check(keys.get())) return py::err(not_a_str(keys, "keys"));
    py::Result<py::Unit> r = parse_keys(s.script, keys);
    if (!r) return py::err(std::move(r).error());
  }
  return s;
}

// Runs `f` on the script held exclusively; returns the script object.
template <typename F>
py::Result<py::Ref> change(py::Borrowed self, F&& f) {
  // Held until the function returns, so it covers the call of `f` too. It fails rather than waits
  // when the script is already borrowed, for instance while interact_headless copies it.
  py::ExclusiveBorrow hold(self.get());
  if (!hold.ok()) return py::err(py::already_borrowed());
  PyScript* s = py::instance_value<PyScript>(self);
  // A null here means the Python object exists but holds no script yet, which is reported instead
  // of being dereferenced.
  if (!s) return py::err(py::not_initialised());
  py::Result<py::Unit> r = f(s->script);
  if (!r) return py::err(std::move(r).error());
  // The same object with a new reference, not a copy. That is what makes chaining work, and it
  // also means each chained call changes the script it was called on.
  return py::Ref::borrow(self);
}

// The str check comes before the borrow is taken, so a wrong argument type is reported even if the
// script is in use.
py::Result<py::Ref> script_keys(py::Borrowed self, py::Borrowed names) {
  if (!PyUnicode_Check(names.get())) return py::err(not_a_str(names, "names"));
  return change(self, [&](hl::Script& s) -> py::Result<py::Unit> {
    // The keys go to a copy that replaces the script only on success, so a failed call adds
    // nothing.
    hl::Script next = s;
    py::Result<py::Unit> r = parse_keys(next, names);
    if (!r) return r;
    s = std::move(next);
    return py::Unit{};
  });
}

// Capturing `text` by reference is sound because change() runs the lambda before it returns; the
// methods below depend on the same thing.
py::Result<py::Ref> script_text(py::Borrowed self, std::string text) {
  return change(self, [&](hl::Script& s) -> py::Result<py::Unit> {
    s.text(text);
    return py::Unit{};
  });
}

// The whole string becomes a single Paste event, line breaks and tabs included, where parse_keys
// makes one event for each key name.
py::Result<py::Ref> script_paste(py::Borrowed self, std::string text) {
  return change(self, [&](hl::Script& s) -> py::Result<py::Unit> {
    s.event(ev::Event(ev::Paste{text}));
    return py::Unit{};
  });
}

py::Result<py::Ref> script_resize(py::Borrowed self, std::uint16_t columns, std::uint16_t rows) {
  return change(self, [&](hl::Script& s) -> py::Result<py::Unit> {
    s.resize(columns, rows);
    return py::Unit{};
  });
}

py::Result<py::Ref> script_click(py::Borrowed self, std::uint16_t column, std::uint16_t row) {
  return change(self, [&](hl::Script& s) -> py::Result<py::Unit> {
    s.click(column, row);
    return py::Unit{};
  });
}

// Reads one (column, row) pair for script_drag. Only a tuple of exactly two items will do; a list
// is refused even when it has two numbers.
py::Result<std::pair<std::uint16_t, std::uint16_t>> cell_arg(py::Borrowed obj, std::string_view name) {
  // Each failure below passes through this lambda, so the error says whether `start` or `end` was
  // at fault.
  auto fail = [&](py::Error e) {
    e.while_processing(name);
    return py::err(std::move(e));
  };
  if (!PyTuple_Check(obj.get())) return fail(py::not_an_instance(obj, "tuple"));
  const Py_ssize_t n = PyTuple_Size(obj.get());
  // The length is settled before the items are fetched, because PyTuple_GetItem returns null for
  // an index past the end.
  if (n != 2)
    return fail(py::value_error(fmt::format("expected tuple of length {}, but got tuple of length {}", 2, n)));
  py::Result<std::uint16_t> c = py::from_python<std::uint16_t>(PyTuple_GetItem(obj.get(), 0));
  if (!c) return fail(std::move(c).error());
  py::Result<std::uint16_t> r = py::from_python<std::uint16_t>(PyTuple_GetItem(obj.get(), 1));
  if (!r) return fail(std::move(r).error());
  return std::pair(*c, *r);
}

// Both cells are converted before the script is borrowed, so a bad `end` leaves the script
// unchanged. When both are wrong, the error names `start`.
py::Result<py::Ref> script_drag(py::Borrowed self, py::Borrowed start, py::Borrowed end) {
  auto a = cell_arg(start, "start");
  if (!a) return py::err(std::move(a).error());
  auto b = cell_arg(end, "end");
  if (!b) return py::err(std::move(b).error());
  return change(self, [&](hl::Script& s) -> py::Result<py::Unit> {
    s.drag(a->first, a->second, b->first, b->second);
    return py::Unit{};
  });
}

py::Result<py::Ref> script_scroll(py::Borrowed self, std::uint16_t column, std::uint16_t row, bool down) {
  return change(self, [&](hl::Script& s) -> py::Result<py::Unit> {
    s.scroll(column, row, down);
    return py::Unit{};
  });
}

// Whole nanoseconds of a number of seconds (truncated).
py::Result<comp::Duration> duration_of(double seconds) {
  // NaN compares false here and falls through to the next test, while negative infinity is caught
  // as negative.
  if (seconds < 0) return py::err(py::value_error("cannot convert float seconds to Duration: value is negative"));
  // The bound is 2 to the power 64, in seconds; positive infinity is refused by it as well.
  if (std::isnan(seconds) || seconds >= 18446744073709551616.0)
    return py::err(py::value_error("cannot convert float seconds to Duration: value is either too big or NaN"));
  // The value can't be negative here, so floor is plain truncation: 1.5 seconds gives
  // 1,500,000,000 and 0.00000000025 gives 0.
  const double nanos = std::floor(seconds * 1e9);
  constexpr auto MAX = comp::Duration::max().count();
  // Long waits are clamped, not refused, because casting a double outside the integer's range is
  // undefined. The test is >= since MAX may round up as a double: for a signed 64-bit count it
  // becomes 2 to the power 63, one more than the type can hold.
  if (nanos >= static_cast<double>(MAX)) return comp::Duration::max();
  return comp::Duration(static_cast<comp::Duration::rep>(nanos));
}

// The number is converted first, so a negative or NaN wait fails before the script is borrowed.
py::Result<py::Ref> script_wait(py::Borrowed self, double seconds) {
  py::Result<comp::Duration> d = duration_of(seconds);
  if (!d) return py::err(std::move(d).error());
  return change(self, [&](hl::Script& s) -> py::Result<py::Unit> {
    s.wait(*d);
    return py::Unit{};
  });
}

// Counts recorded steps, not method calls. Python also uses the length for truth, so an empty
// Script is false; callers should compare with None to learn whether a script was given.
std::size_t script_len(const PyScript& self) { return self.script.steps.size(); }
std::string script_repr(const PyScript& self) { return fmt::format("<Script steps={}>", self.script.steps.size()); }

const py::Class<PyScript>& script_class() {
  static const py::Class<PyScript> cls(
      "pyvorn.interact.Script",
      "Scripted events for `headless`, built by chaining:\n`Script().keys(\"down down\").text(\"abc\").keys(\"enter\")`."
      "\n"
      "\n"
      "Arguments:\n"
      "  keys=None  the keys to press, in order.",
      {
          py::init<&make_script>("Script(keys=None)"),
          py::method<&script_keys>("keys", "keys($self, names)",
                                   "Key names separated by spaces: `enter`, `down`, `tab`, `shift+tab`,\n`ctrl+c`, "
                                   "`esc`, `space`, `pagedown`, `f5` or one character."),
          py::method<&script_text>("text", "text($self, text)", "Each character of `text` as a key press."),
          py::method<&script_paste>("paste", "paste($self, text)", "`text` pasted at once (a bracketed paste)."),
          py::method<&script_resize>("resize", "resize($self, columns, rows)",
                                     "The terminal resized to `columns` \u00d7 `rows`."),
          py::method<&script_click>("click", "click($self, column, row)",
                                    "A left click at `column`, `row` (0-based): the button down, then up."),
          py::method<&script_drag>("drag", "drag($self, start, end)",
                                   "A drag with the left button from `start` to `end`, each a\n`(column, row)`."),
          py::method<&script_scroll>("scroll", "scroll($self, column=0, row=0, *, down=True)",
                                     "One notch of the wheel over `column`, `row`: down, or up."
                                     "\n"
                                     "\n"
                                     "Arguments:\n"
                                     "  column=0   the column of the pointer.\n"
                                     "  row=0      the row of the pointer.\n"
                                     "  down=True  scroll down (else up)."),
          py::method<&script_wait>("wait", "wait($self, seconds)",
                                   "Let `seconds` of virtual time pass (ticks and timers fire)."),
          py::len<&script_len>(),
          py::repr<&script_repr>(),
      });
  return cls;
}

// ---- Record

struct PyRecord {
  // What drive() returned, kept whole for the getters below. Its `outcome` is the Python reference
  // that traverse and clear deal with, and a null one means the run did not finish.
  RecordData data;
  int traverse(visitproc visit, void* arg) const { return data.outcome.visit(visit, arg); }
  void clear() { py::Ref o = std::move(data.outcome); }
};

py::Ref record_outcome(const PyRecord& self) { return self.data.outcome ? self.data.outcome : py::Ref::none(); }
// Tests that an outcome exists, not that it is "done": a cancelled or interrupted run counts as
// finished.
bool record_finished(const PyRecord& self) { return static_cast<bool>(self.data.outcome); }
// Reaches through the Outcome to its value. None therefore has several meanings: unfinished, ended
// without an answer, or an answer that is None; `finished` and the outcome's `kind` tell them
// apart.
py::Ref record_value(const PyRecord& self) {
  const PyOutcome* o = self.data.outcome ? py::instance_value<PyOutcome>(self.data.outcome) : nullptr;
  return o && o->value ? o->value : py::Ref::none();
}
py::Result<py::Ref> record_frames(const PyRecord& self) { return py::new_str_list(self.data.frames); }
// The empty case is handled apart because back() on an empty vector is undefined.
std::string record_last_frame(const PyRecord& self) {
  return self.data.frames.empty() ? std::string() : self.data.frames.back();
}
py::Result<py::Ref> record_writes(const PyRecord& self) { return py::new_str_list(self.data.writes); }
// Joins the writes in order with nothing between them, so the result is the exact text written.
std::string record_output(const PyRecord& self) {
  std::string out;
  for (const std::string& w : self.data.writes) out += w;
  return out;
}
py::Result<py::Ref> record_handoffs(const PyRecord& self) { return py::new_str_list(self.data.handoffs); }
std::string record_prompts(const PyRecord& self) { return self.data.prompts; }
std::size_t record_secrets(const PyRecord& self) { return self.data.secrets; }

// Nests the outcome's repr, as in `<Record Outcome(done, 3) frames=2>`, or `<Record unfinished
// frames=0>` when there is none. Python code in the answer's repr may raise, and that error is
// passed on.
py::Result<std::string> record_repr(const PyRecord& self) {
  std::string what = "unfinished";
  if (self.data.outcome) {
    py::Result<std::string> r = py::repr_of(self.data.outcome);
    if (!r) return r;
    what = std::move(*r);
  }
  return fmt::format("<Record {} frames={}>", what, self.data.frames.size());
}

const py::Class<PyRecord>& record_class() {
  static const py::Class<PyRecord> cls(
      "pyvorn.interact.Record",
      "What a `headless` or `degrade` run did: the `outcome` (`None` when a\nheadless script ran out first), every "
      "painted frame as plain text, the\nbytes written, and for `degrade` the line prompts written.",
      {
          py::getter<&record_outcome>("outcome", ""),
          py::getter<&record_finished>("finished", "Whether the component finished (the script did not run out first)."),
          py::getter<&record_value>("value", "The outcome's value (`None` when unfinished or not done)."),
          py::getter<&record_frames>("frames", "The plain text of every paint that changed something."),
          py::getter<&record_last_frame>("last_frame", "The last frame painted (empty if none)."),
          py::getter<&record_writes>("writes", "Every write, in order: paints (with their escape sequences), finishing."),
          py::getter<&record_output>("output", "Everything written, as one string."),
          py::getter<&record_handoffs>("handoffs", "Programs handed the terminal."),
          py::getter<&record_prompts>("prompts", "`degrade`: the line prompts written."),
          py::getter<&record_secrets>("secrets", "`degrade`: how many answers were read as secrets (without echo)."),
          py::repr<&record_repr>(),
      });
  return cls;
}

py::Result<py::Ref> new_record(RecordData data) {
  (void)record_class().type();
  return py::checked(py::to_python(PyRecord{std::move(data)}));
}

// ---- the run functions

py::Result<py::Ref> interact_run(py::Borrowed component, std::string fallback, std::optional<bool> interactive,
                                 std::string output, std::optional<bool> no_color, std::optional<long long> height,
                                 bool transient, bool tty_keys, bool alternate_screen, bool mouse) {
  // Every option is checked and stored here before drive() is called, so a bad one raises before
  // the component is run.
  RunMode mode;
  if (height) {
    py::Result<std::size_t> rows = height_arg(*height, "height must be at least 1 (None: the terminal's height)");
    if (!rows) return py::err(std::move(rows).error());
    mode.loop.height = *rows;
  }
  // When it is None, the default that RunMode starts with stays in force; False is a real choice
  // and overwrites it.
  if (no_color) mode.loop.no_color = *no_color;
  mode.loop.transient = transient;
  py::Result<el::Fallback> fb = fallback_arg(fallback);
  if (!fb) return py::err(std::move(fb).error());
  mode.fallback = *fb;
  if (output != "stdout" && output != "stderr")
    return py::err(py::value_error(fmt::format("invalid output {}; expected stdout or stderr", quoted(output))));
  mode.session.to_stderr = output == "stderr";
  mode.session.alternate_screen = alternate_screen;
  mode.session.mouse = mouse;
  // Pasted text arrives as one paste, not as typed keys: a tab stays a tab in
  // a text area, a line break does not submit an input, and an escape byte
  // in it never reads as the Escape key.
  mode.session.paste = true;
  mode.tty_keys = tty_keys;
  // Three states from an optional bool: None detects the terminal, True forces an interactive run
  // and False forces the fallback.
  mode.interactive = !interactive ? pol::Interactive::Auto : *interactive ? pol::Interactive::On : pol::Interactive::Off;
  py::Result<RecordData> data = drive(component, std::move(mode));
  if (!data) return py::err(std::move(data).error());
  // A missing outcome is normal for a headless script that ran out, but this function promises an
  // Outcome, so here it is an error.
  if (!data->outcome) return py::err(errors::InteractError::new_err("the component did not finish"));
  // Only the outcome leaves; the rest of the record is dropped with `data`.
  return std::move(data->outcome);
}

// Calls interact_run through the Python module rather than directly, so that `options` is parsed
// as keyword arguments by the same signature, with the same defaults and the same errors for
// unknown names.
py::Result<py::Ref> interact_ask(py::Borrowed component, py::Borrowed options) {
  py::Result<py::Ref> run = py::import_attr("pyvorn._native", "interact_run");
  if (!run) return run;
  py::Result<py::Ref> args = py::tuple_of({component});
  if (!args) return args;
  py::Result<py::Ref> outcome = py::call_tuple(*run, *args, options);
  if (!outcome) return outcome;
  // The result came back through a Python attribute, so its type is checked before use. `o` points
  // into the object that `outcome` holds, which stays alive until the unwrap has returned.
  const PyOutcome* o = py::instance_value<PyOutcome>(*outcome);
  if (!o) return py::err(py::not_an_instance(*outcome, "Outcome"));
  return outcome_unwrap(*o);
}

py::Result<py::Ref> interact_degrade(py::Borrowed component, py::Borrowed answers, std::string fallback,
                                     std::string reason) {
  DegradeMode mode;
  // The fallback is checked before the reason, so when both are wrong the error is about the
  // fallback.
  py::Result<el::Fallback> fb = fallback_arg(fallback);
  if (!fb) return py::err(std::move(fb).error());
  mode.fallback = *fb;
  py::Result<pol::Reason> why = reason_arg(reason);
  if (!why) return py::err(std::move(why).error());
  mode.reason = *why;
  // Left out or None, the answers stay as DegradeMode sets them up.
  if (answers && !answers.is_none()) {
    py::Result<std::vector<std::string>> lines = texts(answers, "answers");
    if (!lines) return py::err(std::move(lines).error());
    mode.answers = std::move(*lines);
  }
  py::Result<RecordData> data = drive(component, std::move(mode));
  if (!data) return py::err(std::move(data).error());
  return new_record(std::move(*data));
}

py::Result<py::Ref> interact_headless(py::Borrowed component, py::Borrowed script, std::uint16_t width,
                                      std::uint16_t height) {
  HeadlessMode mode;
  // The empty branch is deliberate: with no script given, mode.script stays as HeadlessMode made
  // it. It also keeps the checks below from seeing a null pointer.
  if (!script || script.is_none()) {
  } else if (PyUnicode_Check(script.get())) {
    // Parsed straight into this call's own mode, so there is nothing to restore when a name is
    // unknown.
    py::Result<py::Unit> r = parse_keys(mode.script, script);
    if (!r) return py::err(std::move(r).error());
  } else if (is_instance<PyScript>(script)) {
    // Held only while the steps are copied and released at the end of this branch, before drive()
    // runs. Code called during the run can therefore change the Script without a borrow error, and
    // without changing the run in progress.
    py::SharedBorrow hold(script.get());
    if (!hold.ok()) return py::err(py::already_mutably_borrowed());
    mode.script = py::instance_value<PyScript>(script)->script;
  } else {
    py::Ref name = py::Ref::steal(PyType_GetName(Py_TYPE(script.get())));
    if (!name) return py::err(py::Error::fetch());
    py::Result<std::string> text = py::str_of(name);
    if (!text) return py::err(std::move(text).error());
    return py::err(py::type_error(fmt::format("script must be a str of key names or a Script, got {}", *text)));
  }
  // A size of 0 is raised to 1 in each direction, so the run always has at least one cell to draw
  // in.
  mode.width = width == 0 ? 1 : width;
  mode.height = height == 0 ? 1 : height;
  py::Result<RecordData> data = drive(component, std::move(mode));
  if (!data) return py::err(std::move(data).error());
  return new_record(std::move(*data));
}

// Asks each kind in turn for the component's bindings. An empty answer means "not this kind" and
// moves on to the next; the first kind to claim the component decides, so the order matters if
// more than one would accept it.
py::Result<py::Ref> interact_keymap(py::Borrowed component) {
  std::optional<py::Result<KeymapOf>> of = composition_keymap(component);
  if (!of) of = select_keymap(component);
  if (!of) of = dialog_keymap(component);
  if (!of) of = input_keymap(component);
  if (!of) of = form_keymap(component);
  if (!of) of = picker_keymap(component);
  if (!of) of = component_keymap(component);
  if (!of)
    return py::err(py::type_error(fmt::format(
        "expected an interactive component (a built-in, a container, a Label, a Map, a Component subclass, or an "
        "object with handle() and render()), got {}",
        type_name(component))));
  // The component was recognised but its keymap could not be set up. This differs from the empty
  // case above: the error is reported and no other kind is tried.
  if (!*of) return py::err(std::move(*of).error());
  // The claim above only yields a callable; the bindings are worked out here, inside a scope of 80
  // by 24, the same size interact_headless uses by default.
  py::Result<vorn_interact::keymap::Keymap> map = ext::common::scoped(
      80, 24, false, [&]() -> py::Result<vorn_interact::keymap::Keymap> { return (**of)(); });
  if (!map) return py::err(std::move(map).error());
  return py::checked(py::to_python(PyKeymap{std::move(*map)}));
}

}  // namespace

// Finds the kind of component and runs it. An empty Driven means "not mine"; anything else, a
// failure included, is final and returned. As `mode` is offered to each in turn, a function that
// declines must leave it fit for the next. The order is not that of interact_keymap, which tries
// compositions first and components last.
py::Result<RecordData> drive(py::Borrowed obj, Mode mode) {
  if (Driven d = drive_component(obj, mode); d) return std::move(*d);
  if (Driven d = drive_composition(obj, mode); d) return std::move(*d);
  if (Driven d = drive_select(obj, mode); d) return std::move(*d);
  if (Driven d = drive_dialog(obj, mode); d) return std::move(*d);
  if (Driven d = drive_input(obj, mode); d) return std::move(*d);
  if (Driven d = drive_form(obj, mode); d) return std::move(*d);
  if (Driven d = drive_picker(obj, mode); d) return std::move(*d);
  if (Driven d = drive_plain(obj, mode); d) return std::move(*d);
  // Reached only when each function declined, so the object was never run.
  return py::err(py::type_error(fmt::format(
      "expected an interactive component (Select, MultiSelect, Input, Confirm, Form, Pager, TextArea, FilePicker, "
      "ColorPicker, AssetPicker, a Component subclass, a container, or an object with handle() and render()), got {}",
      type_name(obj))));
}

// The names added here carry an "Interact" prefix, unlike the classes' own names such as
// `pyvorn.interact.Script`; Python code that imports from the native module has to use the
// prefixed ones.
py::Result<py::Unit> add_run_classes(PyObject* module) {
  py::Result<py::Unit> r = add_as_later<&script_class>(module, "InteractScript");
  if (!r) return r;
  r = add_as_later<&outcome_class>(module, "InteractOutcome");
  if (!r) return r;
  return add_as_later<&record_class>(module, "InteractRecord");
}

// The table is built once and kept. interact_ask looks up "interact_run" by name in the module, so
// renaming that entry would break it at run time, not at build time.
const py::Functions& run_functions() {
  static const py::Functions fns{{
      py::function<&interact_run>(
          "interact_run",
          "interact_run(component, *, fallback=\"prompt\", interactive=None, output=\"stdout\", no_color=None, "
          "height=None, transient=False, tty_keys=False, alternate_screen=False, mouse=False)",
          "`run(component, *, fallback=\"prompt\", interactive=None,\noutput=\"stdout\", no_color=None, height=None, "
          "transient=False,\ntty_keys=False, alternate_screen=False, mouse=False)`: run on the terminal until "
          "the\ncomponent finishes, and return its `Outcome`. Without a terminal\n(`interactive=False`, a pipe, CI, "
          "`TERM=dumb`) the fallback decides:\nask line by line, return the default, or raise `NotInteractive`.\n"
          "`height` (rows to paint, at most the terminal's) must be at least 1."
          "\n"
          "\n"
          "Arguments:\n"
          "  component               the component to run.\n"
          "  fallback=\"prompt\"       without a terminal: \"prompt\" (ask line by line),\n"
          "                          \"default\" or \"error\".\n"
          "  interactive=None        True or False to override the terminal detection, or\n"
          "                          None.\n"
          "  output=\"stdout\"         the stream drawn on: \"stdout\" or \"stderr\".\n"
          "  no_color=None           draw without colour.\n"
          "  height=None             the rows used, or None for the terminal's height.\n"
          "  transient=False         clear what it drew when it ends.\n"
          "  tty_keys=False          read keys from the terminal even when standard input\n"
          "                          is not one.\n"
          "  alternate_screen=False  run on the alternate screen.\n"
          "  mouse=False             take mouse clicks and the wheel."),
      py::function<&interact_ask>("interact_ask", "interact_ask(component, **options)",
                                  "`ask(component, **options)`: `run`, then the answer: the value when\ndone, "
                                  "`Cancelled` when cancelled, `KeyboardInterrupt` on Ctrl+C."),
      py::function<&interact_headless>(
          "interact_headless", "interact_headless(component, script=None, *, width=80, height=24)",
          "`headless(component, script=None, *, width=80, height=24)`: run with\nscripted keys (a `str` of key names "
          "or a `Script`) at `width` \u00d7 `height`,\nand return the `Record`."
          "\n"
          "\n"
          "Arguments:\n"
          "  component    the component to run.\n"
          "  script=None  a Script of key presses, or None.\n"
          "  width=80     the screen's width.\n"
          "  height=24    the screen's height."),
      py::function<&interact_degrade>(
          "interact_degrade", "interact_degrade(component, answers=None, *, fallback=\"prompt\", reason=\"requested\")",
          "`degrade(component, answers=(), *, fallback=\"prompt\", reason=\"requested\")`: what `run` does without a "
          "terminal, with the\nline prompts answered from `answers`."
          "\n"
          "\n"
          "Arguments:\n"
          "  component           the component that cannot run interactively.\n"
          "  answers=None        the answers given in its place, or None.\n"
          "  fallback=\"prompt\"   \"prompt\" (ask line by line), \"default\" or \"error\".\n"
          "  reason=\"requested\"  why it is not interactive: \"requested\", \"ci\",\n"
          "                      \"dumb_terminal\", \"no_terminal\", \"stdin_not_terminal\",\n"
          "                      \"stdout_not_terminal\" or \"stderr_not_terminal\"."),
      py::function<&interact_keymap>(
          "interact_keymap", "interact_keymap(component)",
          "`keymap(component)`: the bindings `component` (a composition or any\ncomponent) has before its first "
          "event, its focused child's first: what\na help overlay lists."),
  }};
  return fns;
}

// Adds everything in this package to the module, the exception types first. The first step to fail
// ends the call with its error, and nothing here takes back what earlier steps added.
py::Result<py::Unit> register_(PyObject* module) {
  py::Result<py::Unit> r = errors::add_family(module, errors::Family::Interact);
  if (!r) return r;
  r = add_run_classes(module);
  if (!r) return r;
  r = add_match_class(module);
  if (!r) return r;
  r = py::add_functions(module, run_functions());
  if (!r) return r;
  r = py::add_functions(module, fuzzy_functions());
  if (!r) return r;
  r = register_keymap(module);
  if (!r) return r;
  // The composition classes so far: Context and the Component base.
  r = add_context_class(module);
  if (!r) return r;
  r = add_component_class(module);
  if (!r) return r;
  r = add_item_classes(module);
  if (!r) return r;
  r = add_select_classes(module);
  if (!r) return r;
  r = add_event_class(module);
  if (!r) return r;
  r = add_flow_classes(module);
  if (!r) return r;
  r = add_dialog_classes(module);
  if (!r) return r;
  r = add_input_class(module);
  if (!r) return r;
  r = add_form_class(module);
  if (!r) return r;
  r = add_picker_classes(module);
  if (!r) return r;
  return add_composition_classes(module);
}

}  // namespace pyvorn_native::interact
