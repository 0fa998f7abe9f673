// The workflow vocabulary from Python: state_label, state_marker, the readers
// of state, stream, symbol-set and status values, counts_dict, and the
// classes ManualClock and CancelToken.
#include <fmt/format.h>

#include <array>

#include "pyvorn_native/ext/workflow/classes.h"
#include "vorn/protocol.h"

namespace pyvorn_native::ext::workflow {

using py::Borrowed;
using py::Ref;

namespace {

// ASCII capitals lowered and "-" read as "_".
std::string normal_name(std::string_view text) {
  // Works on a copy, so callers can still quote the caller's spelling in an error. "Failed"
  // becomes "failed" and "Std-Out" becomes "std_out". Bytes outside A to Z and "-" pass through
  // unchanged, so UTF-8 text is never split or altered.
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (c == '-') c = '_';
  }
  return out;
}

// Takes the text as the caller wrote it, before normal_name, so the message shows what was really
// passed. The quoting keeps odd or empty text visible in the message.
py::Error bad_name(std::string_view word, std::string_view given, std::string_view expected) {
  return py::value_error(fmt::format("invalid {} {}; expected {}", word, vorn::protocol::quote_literal(given), expected));
}

// Used only for the error text; the lookup in state_arg walks wf::STATES. A state added there must
// be added here by hand, or the message will not list it.
constexpr std::string_view STATE_NAMES = "failed, cancelled, warning, running, pending, succeeded, skipped";

}  // namespace

// Compares against the engine's own names, so a state is accepted here exactly when its normalised
// spelling equals what wf::state_name gives. The getters that return wf::state_name therefore give
// text that can be passed back in.
py::Result<State> state_arg(std::string_view name) {
  const std::string n = normal_name(name);
  for (State s : wf::STATES) {
    if (wf::state_name(s) == n) return s;
  }
  return py::err(bad_name("state", name, STATE_NAMES));
}

py::Result<wf::command::Stream> stream_arg(std::string_view name) {
  const std::string n = normal_name(name);
  if (n == "stdout") return wf::command::Stream::Stdout;
  if (n == "stderr") return wf::command::Stream::Stderr;
  return py::err(bad_name("stream", name, "stdout, stderr"));
}

// Used for `symbols=` arguments and for a policy's status_symbols attribute, so both accept the
// same spellings: "ASCII" and "ascii" give the same set.
py::Result<SymbolSet> symbol_set(std::string_view name) {
  const std::string n = normal_name(name);
  if (n == "unicode") return SymbolSet::Unicode;
  if (n == "ascii") return SymbolSet::Ascii;
  if (n == "words") return SymbolSet::Words;
  return py::err(bad_name("symbols", name, "unicode, ascii, words"));
}

// The policy class belongs to the terminal group; it is found on the native
// module by name and read through its attributes, so this group needs none of
// its native types. A build without that class has no policy object to pass.
py::Result<std::optional<AccessibilityPolicy>> policy_arg(Borrowed obj) {
  using Out = std::optional<AccessibilityPolicy>;
  // A null handle and None both mean that no policy was given. This is a success with an empty
  // optional, which callers must tell apart from an error.
  if (!obj || obj.is_none()) return Out();
  py::Result<Ref> native = py::import("pyvorn._native");
  if (!native) return py::err(std::move(native).error());
  py::Result<Ref> cls = py::optional_attr(*native, "AccessibilityPolicy");
  if (!cls) return py::err(std::move(cls).error());
  // Stays 0 when the module has no such attribute or the attribute is not a type, so a given
  // object then ends in the type error below instead of being read by attribute.
  int is = 0;
  if (*cls && PyType_Check(cls->get())) {
    is = PyObject_IsInstance(obj.get(), cls->get());
    // PyObject_IsInstance answers -1 with an exception set when the check itself fails. That must
    // be caught before the test for zero, since -1 would otherwise count as true.
    if (is < 0) return py::err(py::Error::fetch());
  }
  if (!is) return py::err(py::not_an_instance(obj, "AccessibilityPolicy"));
  AccessibilityPolicy p;
  // Pairs each Python attribute name with the address of the matching field in p, so one loop can
  // fill them all. The pointers refer to the local p, which is moved out only after the loop is
  // done.
  const std::pair<const char*, bool*> flags[] = {
      {"compact", &p.compact},           {"screen_reader", &p.screen_reader}, {"no_animation", &p.no_animation},
      {"reduced_motion", &p.reduced_motion}, {"high_contrast", &p.high_contrast}, {"monochrome", &p.monochrome},
  };
  for (const auto& [name, field] : flags) {
    py::Result<Ref> v = py::getattr(obj, name);
    if (!v) return py::err(std::move(v).error());
    py::Result<bool> b = py::from_python<bool>(*v);
    if (!b) return py::err(std::move(b).error());
    *field = *b;
  }
  py::Result<Ref> symbols = py::getattr(obj, "status_symbols");
  if (!symbols) return py::err(std::move(symbols).error());
  // The view points into the text of the Python string, so symbols has to stay alive until
  // symbol_set has read it.
  py::Result<std::string_view> name = py::from_python<std::string_view>(*symbols);
  if (!name) return py::err(std::move(name).error());
  py::Result<SymbolSet> set = symbol_set(*name);
  if (!set) return py::err(std::move(set).error());
  p.status_symbols = *set;
  py::Result<Ref> warnings = py::getattr(obj, "warnings");
  if (!warnings) return py::err(std::move(warnings).error());
  py::Result<std::vector<std::string>> w = common::strings(*warnings);
  if (!w) return py::err(std::move(w).error());
  // p is a local value and is returned only when complete, so a failure in any attribute never
  // gives the caller a partly filled policy.
  p.warnings = std::move(*w);
  return Out(std::move(p));
}

py::Result<std::optional<wf::cancel::CancelToken>> cancel_arg(Borrowed obj) {
  using Out = std::optional<wf::cancel::CancelToken>;
  if (!obj || obj.is_none()) return Out();
  const PyCancelToken* t = py::instance_value<PyCancelToken>(obj);
  if (!t) return py::err(py::not_an_instance(obj, "CancelToken"));
  // Hands out a copy of the core token. Clones share one flag, so a later cancel() on the Python
  // object is seen through this copy too.
  return Out(t->core);
}

py::Result<std::optional<wf::ManualClock>> clock_arg(Borrowed obj) {
  using Out = std::optional<wf::ManualClock>;
  if (!obj || obj.is_none()) return Out();
  const PyManualClock* c = py::instance_value<PyManualClock>(obj);
  if (!c) return py::err(py::not_an_instance(obj, "ManualClock"));
  // The copy shares its time with the Python clock, which is what lets a tree follow set() and
  // advance() calls made after it was built.
  return Out(c->core);
}

namespace {

constexpr std::string_view STATUS_FORMS =
    "an exit code, running, cancelled, (\"signal\", n) or (\"failed_to_start\", reason)";

// An int (a bool counting as one) within 32 signed bits.
std::optional<std::int32_t> exit_code_of(Borrowed obj) {
  // bool is a subclass of int in Python, so True passes this check and becomes exit code 1.
  if (!PyLong_Check(obj.get())) return std::nullopt;
  int overflow = 0;
  long long v = PyLong_AsLongLongAndOverflow(obj.get(), &overflow);
  // -1 is both a valid value and the error return, so it counts as a failure only when an
  // exception is also set. A plain -1 goes on and becomes exit code -1.
  if (overflow || (v == -1 && PyErr_Occurred())) {
    // An empty result means "not an exit code", not an error, so no exception may be left pending
    // for the next Python call to trip over.
    PyErr_Clear();
    return std::nullopt;
  }
  // 2147483647 is the largest value accepted; 2147483648 gives an empty result instead of being
  // cut down to 32 bits.
  if (v < INT32_MIN || v > INT32_MAX) return std::nullopt;
  return static_cast<std::int32_t>(v);
}

}  // namespace

// Tries the forms in turn: int, str, then a tuple of two. An int that exit_code_of refuses for its
// size matches none of the later forms either, so it ends in the error that asks for a tuple.
py::Result<wf::command::CommandStatus> command_status(Borrowed obj) {
  using wf::command::CommandStatus;
  if (std::optional<std::int32_t> code = exit_code_of(obj)) return CommandStatus::exited(*code);
  if (PyUnicode_Check(obj.get())) {
    py::Result<std::string_view> text = py::from_python<std::string_view>(obj);
    if (!text) return py::err(std::move(text).error());
    // Status words are compared exactly, without normal_name, so "Running" is refused here
    // although state_arg would accept it.
    if (*text == "running") return CommandStatus::running();
    if (*text == "cancelled") return CommandStatus::cancelled();
    return py::err(py::value_error(
        fmt::format("invalid status {}; expected {}", vorn::protocol::quote_literal(*text), STATUS_FORMS)));
  }
  if (!PyTuple_Check(obj.get())) return py::err(py::not_an_instance(obj, "tuple"));
  if (PyTuple_Size(obj.get()) != 2) {
    return py::err(py::value_error(
        fmt::format("expected tuple of length 2, but got tuple of length {}", PyTuple_Size(obj.get()))));
  }
  // Both items are borrowed from the tuple, so they are valid only while the caller keeps obj
  // alive. The text view taken from the first item below depends on the same thing.
  Borrowed kind_obj = PyTuple_GetItem(obj.get(), 0);
  Borrowed value = PyTuple_GetItem(obj.get(), 1);
  if (!kind_obj || !value) return py::err(py::Error::fetch());
  py::Result<std::string_view> kind = py::from_python<std::string_view>(kind_obj);
  if (!kind) return py::err(std::move(kind).error());
  if (*kind == "failed_to_start") {
    py::Result<std::string> reason = py::from_python<std::string>(value);
    if (!reason) return py::err(std::move(reason).error());
    return CommandStatus::failed_to_start(std::move(*reason));
  }
  // ("exited", 3) gives the same status as the plain int 3, while ("signal", 9) has no short form.
  if (*kind == "exited" || *kind == "signal") {
    py::Result<std::int32_t> n = py::from_python<std::int32_t>(value);
    if (!n) return py::err(std::move(n).error());
    return *kind == "exited" ? CommandStatus::exited(*n) : CommandStatus::signal(*n);
  }
  return py::err(py::value_error(fmt::format("invalid status kind {}", vorn::protocol::quote_literal(*kind))));
}

py::Result<Ref> counts_dict(const std::map<State, std::size_t>& counts) {
  // Keying by name puts the dict in alphabetical order instead of the order of the State enum:
  // failed 2 and cancelled 1 come out as {"cancelled": 1, "failed": 2}. Python dicts keep
  // insertion order, so the result is the same from run to run.
  std::map<std::string_view, std::size_t> by_name;
  for (const auto& [state, n] : counts) by_name[wf::state_name(state)] = n;
  py::Result<Ref> dict = py::checked(PyDict_New());
  if (!dict) return dict;
  for (const auto& [name, n] : by_name) {
    Ref v = Ref::steal(PyLong_FromSize_t(n));
    if (!v) return py::err(py::Error::fetch());
    py::Result<Ref> k = py::new_str(name);
    if (!k) return k;
    // PyDict_SetItem adds its own references to key and value, so k and v still release theirs at
    // the end of each pass.
    if (PyDict_SetItem(dict->get(), k->get(), v.get()) < 0) return py::err(py::Error::fetch());
  }
  return dict;
}

// Joins the two parts into one float: 1 second and 500000000 nanos give 1.5.
double seconds_of(wf::Duration d) { return static_cast<double>(d.seconds) + static_cast<double>(d.nanos) / 1e9; }

// ---- functions

namespace {

py::Result<std::string> state_label(std::string_view state, std::size_t count) {
  py::Result<State> s = state_arg(state);
  if (!s) return py::err(std::move(s).error());
  return wf::count_label(*s, count);
}

// The state is checked before the symbol set, so with both names wrong the error is about the
// state.
py::Result<std::string_view> state_marker(std::string_view state, std::string_view symbols) {
  py::Result<State> s = state_arg(state);
  if (!s) return py::err(std::move(s).error());
  py::Result<SymbolSet> set = symbol_set(symbols);
  if (!set) return py::err(std::move(set).error());
  return wf::marker(*s, *set);
}

}  // namespace

const py::Functions& state_functions() {
  // Built on the first call and kept for the life of the process, so the returned reference stays
  // valid.
  static const py::Functions fns{{
      py::function<&state_marker>("state_marker", "state_marker(state, symbols=\"unicode\")",
                                  "The marker of a workflow state: \"✔ ok\", \"[ERROR]\", \"warning:\" ...\n"
                                  "`symbols` is \"unicode\", \"ascii\" or \"words\"; never animated."),
      py::function<&state_label>("state_label", "state_label(state, count)",
                                 "A count with the state's label: \"2 failed\", \"1 warning\",\n\"3 warnings\"."),
  }};
  return fns;
}

// ---- ManualClock

namespace {

py::Result<PyManualClock> clock_new(Borrowed start) {
  py::Result<std::optional<common::Duration>> d = common::opt_seconds(start);
  if (!d) return py::err(std::move(d).error());
  PyManualClock c;
  // Without a start value the clock keeps the time it was constructed with; set() is not called at
  // all.
  if (*d) c.core.set(engine_duration(**d));
  return c;
}

double clock_now(const PyManualClock& c) { return seconds_of(c.core.now()); }

// The wrapper is taken as const although the time changes, because the time is shared between
// clones of the core clock. A tree holding such a clone sees the new time at once.
py::Result<py::Unit> clock_set(const PyManualClock& c, Borrowed seconds) {
  py::Result<common::Duration> d = common::seconds(seconds);
  if (!d) return py::err(std::move(d).error());
  c.core.set(engine_duration(*d));
  return py::Unit{};
}

// The amount is parsed and checked before the clock is touched, so a bad argument leaves the time
// as it was.
py::Result<py::Unit> clock_advance(const PyManualClock& c, Borrowed seconds) {
  py::Result<common::Duration> d = common::seconds(seconds);
  if (!d) return py::err(std::move(d).error());
  c.core.advance(engine_duration(*d));
  return py::Unit{};
}

}  // namespace

const py::Class<PyManualClock>& manual_clock_class() {
  static const py::Class<PyManualClock> cls(
      "pyvorn.ext.workflow.ManualClock",
      "`ManualClock(start=None)`: a clock that moves only when told, for\ndeterministic durations and spinners. "
      "Clones share the time.",
      {
          py::init<&clock_new>("ManualClock(start=None)"),
          py::method<&clock_now>("now", "now($self)", "The time, in seconds."),
          py::method<&clock_set>("set", "set($self, seconds)", "Set the clock to `seconds`."),
          py::method<&clock_advance>("advance", "advance($self, seconds)", "Move the clock forward by `seconds`."),
      });
  return cls;
}

// ---- CancelToken

namespace {

PyCancelToken token_new() { return PyCancelToken{}; }
// The child is wrapped as a new Python object. Cancelling it leaves t alone, while cancelling t
// also cancels the child.
PyCancelToken token_child(const PyCancelToken& t) { return PyCancelToken{t.core.child()}; }
void token_cancel(const PyCancelToken& t) { t.core.cancel(); }
bool token_is_cancelled(const PyCancelToken& t) { return t.core.is_cancelled(); }
std::string token_repr(const PyCancelToken& t) {
  // Prints lowercase true or false, not Python's True and False, so the text is for reading and
  // not for evaluating.
  return fmt::format("<CancelToken cancelled={}>", t.core.is_cancelled() ? "true" : "false");
}

}  // namespace

const py::Class<PyCancelToken>& cancel_token_class() {
  // token_is_cancelled backs both the is_cancelled property and the truth value, so `if token:`
  // means "if cancelled", and a fresh token is falsy.
  static const py::Class<PyCancelToken> cls(
      "pyvorn.ext.cancel.CancelToken",
      "`CancelToken()`: one cancellation flag, shared by its clones. A `child()`\nis cancelled with its parent "
      "but can be cancelled alone.",
      {
          py::init<&token_new>("CancelToken()"),
          py::method<&token_child>("child", "child($self)",
                                   "A token cancelled when this one is, which can be cancelled alone."),
          py::method<&token_cancel>("cancel", "cancel($self)", "Cancel this token, its clones and its children."),
          py::getter<&token_is_cancelled>("is_cancelled", "Whether this token or an ancestor was cancelled."),
          py::boolean<&token_is_cancelled>(),
          py::repr<&token_repr>(),
      });
  return cls;
}

}  // namespace pyvorn_native::ext::workflow
