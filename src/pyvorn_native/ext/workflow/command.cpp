// The Python classes CommandRecord and CommandView, and run_command, which
// runs a program with the interpreter lock released and hands each update to
// a Python callback with the lock taken back for just that call.
#include <fmt/format.h>

#include <chrono>

#include "pyvorn_native/ext/diagnostic/classes.h"
#include "pyvorn_native/ext/workflow/classes.h"
#include "vorn/utf8_text.h"
#include "vorn_ext/diagnostic/diagnostic.h"

namespace pyvorn_native::ext::workflow {

using py::Borrowed;
using py::Ref;
using wf::command::CommandRecord;
using wf::command::CommandStatus;
using wf::command::Stream;

namespace {

// The bytes the system knows a str by: its file-system encoding, so that a
// name read with os.listdir or os.fsdecode (its undecodable bytes held as
// surrogate escapes) names the same file or argument again.
py::Result<std::string> os_bytes(Borrowed text) {
  Ref bytes = Ref::steal(PyUnicode_EncodeFSDefault(text.get()));
  if (!bytes) return py::err(py::Error::fetch());
  char* data = nullptr;
  Py_ssize_t n = 0;
  // The length is asked for, so a null byte inside the text is copied and not refused here.
  // `run_command` refuses it later with `has_null`, before a child is started.
  if (PyBytes_AsStringAndSize(bytes.get(), &data, &n) < 0) return py::err(py::Error::fetch());
  return std::string(data, static_cast<std::size_t>(n));
}

// A str, or what os.fspath gives, as the bytes the system knows it by.
py::Result<std::optional<std::string>> path_arg(Borrowed obj) {
  using Out = std::optional<std::string>;
  // An absent argument and None both give an empty optional. An empty str is different: it gives
  // an optional holding an empty string.
  if (!obj || obj.is_none()) return Out();
  // PyOS_FSPath returns a str or bytes object as it is, calls `__fspath__` on other objects and
  // raises TypeError for an object without one. Its result is therefore one of two types, and both
  // are handled below.
  Ref path = Ref::steal(PyOS_FSPath(obj.get()));
  if (!path) return py::err(py::Error::fetch());
  // Bytes are already in the form the system uses, so they are copied without encoding. Only a str
  // goes on to `os_bytes`.
  if (PyBytes_Check(path.get())) {
    char* data = nullptr;
    Py_ssize_t n = 0;
    if (PyBytes_AsStringAndSize(path.get(), &data, &n) < 0) return py::err(py::Error::fetch());
    return Out(std::string(data, static_cast<std::size_t>(n)));
  }
  py::Result<std::string> s = os_bytes(path);
  if (!s) return py::err(std::move(s).error());
  return Out(std::move(*s));
}

// A str, or an iterable of str, as the bytes the system knows each by.
py::Result<std::vector<std::string>> os_words(Borrowed obj) {
  std::vector<std::string> out;
  // This test has to come before the iteration, because a str is itself an iterable of str: "ls"
  // would otherwise be read as the two words "l" and "s". `obj` must not be empty here, since the
  // check reads the object's type.
  if (PyUnicode_Check(obj.get())) {
    py::Result<std::string> s = os_bytes(obj);
    if (!s) return py::err(std::move(s).error());
    out.push_back(std::move(*s));
    return out;
  }
  // Each item must be a real str. A `pathlib.Path` or a bytes object in the list is refused with
  // an error, although `path_arg` takes both for the working directory.
  py::Result<py::Unit> read = py::for_each(obj, [&](Borrowed item) -> py::Result<py::Unit> {
    if (!PyUnicode_Check(item.get())) return py::err(py::not_an_instance(item, "str"));
    py::Result<std::string> s = os_bytes(item);
    if (!s) return py::err(std::move(s).error());
    out.push_back(std::move(*s));
    return py::Unit{};
  });
  if (!read) return py::err(std::move(read).error());
  return out;
}

// The error that names the argument whose value was refused.
template <typename T>
py::Result<T> naming(py::Result<T> r, std::string_view name) {
  // A good value passes through unchanged, so a reader's result can be wrapped directly. Only an
  // error is taken apart, given the argument's name and wrapped again.
  if (r) return r;
  py::Error e = std::move(r).error();
  e.while_processing(name);
  return py::err(std::move(e));
}

// The class is looked up on the first call and kept in the static cell, so `pathlib` is not needed
// until a record with a working directory has its `cwd` read.
py::Result<Ref> new_path(const std::string& text) {
  static py::OnceCell path_class;
  py::Result<Borrowed> cls = path_class.get([] { return py::import_attr("pathlib", "Path"); });
  if (!cls) return py::err(std::move(cls).error());
  py::Result<Ref> s = py::new_str(text);
  if (!s) return s;
  return py::call(*cls, *s);
}

}  // namespace

// Both the final result of `run_command` and the snapshots that `UpdateBridge` hands to the
// callback are made here. The record is taken by value, so a caller that is done with it can move
// its lines in without a copy. It creates a Python object, so the interpreter lock must be held.
py::Result<Ref> new_record(CommandRecord record) {
  return py::checked(py::to_python(PyCommandRecord{std::move(record)}));
}

// ---- CommandRecord

namespace {

// Builds a record without running anything. The arguments are read one after another and the first
// refused one ends the construction, so no half-filled record reaches Python. A None `status` or
// `duration` leaves the value that the engine's constructor gave.
py::Result<PyCommandRecord> record_new(std::string program, Borrowed args, Borrowed cwd,
                                       std::optional<std::string_view> out, std::optional<std::string_view> err,
                                       Borrowed status, Borrowed duration) {
  std::vector<std::string> words;
  if (args && !args.is_none()) {
    py::Result<std::vector<std::string>> a = naming(common::strings(args), "args");
    if (!a) return py::err(std::move(a).error());
    words = std::move(*a);
  }
  py::Result<std::optional<std::string>> dir = naming(path_arg(cwd), "cwd");
  if (!dir) return py::err(std::move(dir).error());
  PyCommandRecord r{CommandRecord(std::move(program), std::move(words))};
  // A record holds text, as a run's record does.
  if (*dir) r.core.cwd = vorn::utf8::lossy(**dir);
  // All of `stdout` goes in before `stderr`, so `lines` lists the output text first and the error
  // text after it. A record whose streams alternate has to be built with calls to `push`.
  if (out) r.core.push(Stream::Stdout, *out);
  if (err) r.core.push(Stream::Stderr, *err);
  if (status && !status.is_none()) {
    py::Result<CommandStatus> s = command_status(status);
    if (!s) return py::err(std::move(s).error());
    r.core.status = std::move(*s);
  }
  if (duration && !duration.is_none()) {
    py::Result<common::Duration> d = common::seconds(duration);
    if (!d) return py::err(std::move(d).error());
    r.core.duration = engine_duration(*d);
  }
  return r;
}

std::string record_program(const PyCommandRecord& r) { return r.core.program; }
py::Result<Ref> record_args(const PyCommandRecord& r) { return py::new_str_list(r.core.args); }
py::Result<Ref> record_cwd(const PyCommandRecord& r) {
  if (!r.core.cwd) return Ref::none();
  return new_path(*r.core.cwd);
}

// Builds a new list on each read, so changing that list in Python does not change the record. An
// error part way drops the list with some slots still unset, which a list allows when it is freed.
py::Result<Ref> record_lines(const PyCommandRecord& r) {
  py::Result<Ref> list = py::checked(PyList_New(static_cast<Py_ssize_t>(r.core.lines.size())));
  if (!list) return list;
  // The two stream names are made once and shared by the tuples, so a record with 1000 lines
  // creates 2 name strings and not 1000.
  py::Result<Ref> names[2] = {py::new_str("stdout"), py::new_str("stderr")};
  for (auto& n : names) {
    if (!n) return n;
  }
  for (std::size_t i = 0; i < r.core.lines.size(); ++i) {
    const wf::command::OutputLine& line = r.core.lines[i];
    py::Result<Ref> text = py::new_str(line.text);
    if (!text) return text;
    py::Result<Ref> item = py::tuple_of({*names[line.stream == Stream::Stderr ? 1 : 0], *text});
    if (!item) return item;
    // PyList_SetItem takes over the reference it is given, hence the `release`; keeping it in
    // `item` as well would drop it twice. The index stays below the size the list was made with.
    PyList_SetItem(list->get(), static_cast<Py_ssize_t>(i), item->release());
  }
  return list;
}

std::string_view record_state(const PyCommandRecord& r) { return wf::state_name(r.core.state()); }

// Gives the status in the forms that `command_status` reads, so a value read from one record can
// be assigned to another. Exit code 2 comes back as the int 2, signal 9 as `("signal", 9)`, and a
// failed start as a pair of the kind and its reason.
py::Result<Ref> record_status(const PyCommandRecord& r) {
  const CommandStatus& s = r.core.status;
  switch (s.kind()) {
    case CommandStatus::Kind::Exited: return py::checked(PyLong_FromLong(s.code()));
    case CommandStatus::Kind::Running: return py::new_str("running");
    case CommandStatus::Kind::Cancelled: return py::new_str("cancelled");
    case CommandStatus::Kind::Signal: return py::checked(Py_BuildValue("(si)", "signal", s.code()));
    case CommandStatus::Kind::FailedToStart: {
      py::Result<Ref> kind = py::new_str("failed_to_start");
      if (!kind) return kind;
      py::Result<Ref> reason = py::new_str(s.reason());
      if (!reason) return reason;
      return py::tuple_of({*kind, *reason});
    }
  }
  return Ref::none();
}

// The value is read completely before the record is touched, so a refused status leaves the old
// one in place. Lines and duration are not affected by the change.
py::Result<py::Unit> record_set_status(PyCommandRecord& r, Borrowed value) {
  py::Result<CommandStatus> s = command_status(value);
  if (!s) return py::err(std::move(s).error());
  r.core.status = std::move(*s);
  return py::Unit{};
}

// Only an exit has a code here. A process ended by signal 9 gives None, not the -9 that Python's
// `subprocess` would report; the number is found in `status`.
std::optional<std::int32_t> record_returncode(const PyCommandRecord& r) {
  if (r.core.status.kind() != CommandStatus::Kind::Exited) return std::nullopt;
  return r.core.status.code();
}
bool record_success(const PyCommandRecord& r) { return r.core.status.success(); }
std::string record_detail(const PyCommandRecord& r) { return r.core.status.detail(); }
std::string record_command_line(const PyCommandRecord& r) { return r.core.command_line(); }
double record_duration(const PyCommandRecord& r) { return seconds_of(r.core.duration); }

// Uses the same reader as the constructor's `duration`, so both accept the same values. On an
// error the old duration stays.
py::Result<py::Unit> record_set_duration(PyCommandRecord& r, Borrowed value) {
  py::Result<common::Duration> d = common::seconds(value);
  if (!d) return py::err(std::move(d).error());
  r.core.duration = engine_duration(*d);
  return py::Unit{};
}

// The stream name is checked first, so an unknown name raises before a line is added.
py::Result<py::Unit> record_push(PyCommandRecord& r, std::string_view stream, std::string_view text) {
  py::Result<Stream> s = stream_arg(stream);
  if (!s) return py::err(std::move(s).error());
  r.core.push(*s, text);
  return py::Unit{};
}

py::Result<std::string> record_output(const PyCommandRecord& r, std::string_view stream) {
  py::Result<Stream> s = stream_arg(stream);
  if (!s) return py::err(std::move(s).error());
  return r.core.output(*s);
}

// The engine decides whether there is something to report; no diagnostic becomes None. Each call
// builds a separate object with the compact view and folding overflow as its defaults.
std::optional<diagnostic::PyDiagnostic> record_diagnostic(const PyCommandRecord& r) {
  std::optional<vorn_ext::diagnostic::Diagnostic> d = r.core.diagnostic();
  if (!d) return std::nullopt;
  return diagnostic::PyDiagnostic{std::move(*d), std::nullopt, vorn_ext::diagnostic::View::Compact,
                                  vorn_ext::diagnostic::OverflowPolicy::Fold};
}

py::Result<PyCommandView> record_view(const PyCommandRecord& r, Borrowed tail, bool full_on_failure, bool show_cwd,
                                      bool show_diagnostic, Borrowed help, std::string_view symbols, bool animate,
                                      Borrowed policy) {
  PyCommandView v;
  // Three cases are told apart. An omitted `tail` sets 10, an explicit None leaves the optional
  // empty, and a number is stored as given, so `tail=0` is not the same as `tail=None`.
  if (!tail) {
    v.tail = 10;
  } else if (!tail.is_none()) {
    py::Result<std::size_t> n = naming(py::from_python<std::size_t>(tail), "tail");
    if (!n) return py::err(std::move(n).error());
    v.tail = *n;
  }
  if (help && !help.is_none()) {
    py::Result<std::vector<std::string>> h = naming(common::strings(help), "help");
    if (!h) return py::err(std::move(h).error());
    v.help = std::move(*h);
  }
  py::Result<SymbolSet> set = symbol_set(symbols);
  if (!set) return py::err(std::move(set).error());
  py::Result<std::optional<AccessibilityPolicy>> p = policy_arg(policy);
  if (!p) return py::err(std::move(p).error());
  // The record is copied only after every argument has been accepted, so a refused one costs no
  // copy. A later `push` to the record does not show up in this view; a new view has to be made
  // for that.
  v.record = r.core;
  v.full_on_failure = full_on_failure;
  v.show_cwd = show_cwd;
  v.show_diagnostic = show_diagnostic;
  v.symbols = *set;
  v.animate = animate;
  v.policy = std::move(*p);
  return v;
}

std::string record_repr(const PyCommandRecord& r) {
  return fmt::format("<CommandRecord {} {}>", vorn::protocol::quote_literal(r.core.command_line()),
                     wf::state_name(r.core.state()));
}

}  // namespace

// The renderable owns its copy, so it holds no pointer into the Python object and stays valid if
// that object is changed or freed.
std::unique_ptr<vorn::Renderable> command_record_renderable(const PyCommandRecord& r) {
  return std::make_unique<CommandRecord>(r.core);
}

// Carries the view's settings over one by one, with `symbols` and `animate` joined in a `Look`. A
// setting added to `PyCommandView` has no effect on the print until it is set in `record_view` and
// passed on here.
std::unique_ptr<vorn::Renderable> command_view_renderable(const PyCommandView& v) {
  auto out = std::make_unique<wf::command::OwnedCommandView>();
  out->record = v.record;
  out->tail = v.tail;
  out->help = v.help;
  out->look = wf::Look{v.symbols, v.animate};
  out->full_on_failure = v.full_on_failure;
  out->show_cwd = v.show_cwd;
  out->show_diagnostic = v.show_diagnostic;
  out->policy = v.policy;
  return out;
}

const py::Class<PyCommandRecord>& command_record_class() {
  static const py::Class<PyCommandRecord> cls(
      "pyvorn.ext.workflow.CommandRecord",
      "`CommandRecord(program, args=(), *, cwd=None, stdout=None, stderr=None,\nstatus=\"running\", duration=0)`: "
      "a command with its output lines, status and\nduration, as `run_command` returns it. A status is an exit code, "
      "\"running\",\n\"cancelled\", `(\"signal\", n)` or `(\"failed_to_start\", reason)`.",
      {
          py::init<&record_new>(
              "CommandRecord(program, args=None, *, cwd=None, stdout=None, stderr=None, status=None, duration=None)"),
          py::getter<&record_program>("program", "The program."),
          py::getter<&record_args>("args", "The arguments, a new list."),
          py::getter<&record_cwd>("cwd", "The working directory, a `pathlib.Path`, or None."),
          py::getter<&record_lines>("lines", "`(stream, text)` for each output line, in order."),
          py::getter<&record_state>("state", "\"running\", \"succeeded\", \"failed\" or \"cancelled\"."),
          py::property<&record_status, &record_set_status>("status", "The status (see the class)."),
          py::getter<&record_returncode>("returncode", "The exit code, when the process exited."),
          py::getter<&record_success>("success", "Whether the process exited with code 0."),
          py::getter<&record_detail>("detail",
                                     "\"exit 2\", \"signal 9\", \"failed to start\", or \"\" (success, running, "
                                     "cancelled)."),
          py::getter<&record_command_line>("command_line", "The command line, quoted for a POSIX shell."),
          py::property<&record_duration, &record_set_duration>("duration", "The duration, in seconds."),
          py::method<&record_push>("push", "push($self, stream, text)",
                                   "Add the lines of `text` to \"stdout\" or \"stderr\"."),
          py::method<&record_output>("output", "output($self, stream=\"stdout\")",
                                     "The stream's lines joined by \"\\n\"."),
          py::method<&record_diagnostic>("diagnostic", "diagnostic($self)",
                                         "A `Diagnostic` of a failure (the last error line as its cause), or None."),
          py::method<&record_view>("view",
                                   "view($self, *, tail=..., full_on_failure=True, show_cwd=True, "
                                   "show_diagnostic=True, help=None, symbols=\"unicode\", animate=True, policy=None)",
                                   "A `CommandView` of the record."),
          py::repr<&record_repr>(),
      });
  return cls;
}

const py::Class<PyCommandView>& command_view_class() {
  // The member list is empty: a view offers no setters, so different options mean another call of
  // `CommandRecord.view`.
  static const py::Class<PyCommandView> cls(
      "pyvorn.ext.workflow.CommandView",
      "A command record as the terminal shows it: header, working directory,\nthe last output lines and, for a "
      "failure, its diagnostic. Made by\n`CommandRecord.view`.",
      {});
  return cls;
}

// ---- run_command

namespace {

// The system takes the program, its arguments, the directory and the environment as C strings,
// which end at the first null byte. Without this error an argument "a\0b" would reach the child as
// "a".
py::Error embedded_null() { return py::value_error("embedded null byte"); }

bool has_null(std::string_view s) { return s.find('\0') != std::string_view::npos; }

// The bridge between the runner, which calls it on the calling thread with
// the interpreter lock released, and Python: it checks for signals (the child
// runs in a session of its own, so a Ctrl+C in the terminal reaches only this
// process) and calls `on_update` with a snapshot of the record. The first
// error is kept in the run's pending-error scope. A signal handler's error (a
// KeyboardInterrupt) also cancels the child through the run's own token;
// an `on_update` error only ends the calls, the child running on.
class UpdateBridge {
 public:
  // `on_update` is only borrowed, so the caller must keep the callable alive until the run has
  // ended. `stop` has to share its flag with the token given to the runner, or cancelling it here
  // would not stop the child.
  UpdateBridge(Borrowed on_update, wf::cancel::CancelToken stop, std::chrono::nanoseconds check_every)
      : on_update_(on_update), stop_(std::move(stop)), check_every_(check_every) {}

  void operator()(const CommandRecord& record) {
    // After an interrupt the runner may still report updates while the child ends. They are
    // ignored, so no more Python code runs and the stored error is not replaced.
    if (stopped_) return;
    const bool call = on_update_ && !called_raised_;
    // The record's duration is the time of the run, read by the runner just
    // now: reading the clock again for every line would cost more than the
    // line (it stops with the child, and so do the checks without calls).
    const auto now = std::chrono::seconds(std::min<std::uint64_t>(record.duration.seconds, 1ull << 32)) +
                     std::chrono::nanoseconds(record.duration.nanos);
    // With a call to make, every update goes on. Otherwise only the signal check is left, and it
    // is spaced out: with a 50 ms interval, updates at 0, 20 and 60 ms check at 0 and 60. The cap
    // of 2^32 seconds above keeps the nanosecond count near 4.3 * 10^18, within a signed 64-bit
    // number.
    if (!call && checked_ && now - last_check_ < check_every_) return;
    // Needed because `last_check_` starts at zero: without the flag, an update in the first
    // milliseconds of a run would look as if a check had just been made.
    checked_ = true;
    last_check_ = now;
    // The copy is made before the lock is taken, so other threads keep it
    // for as little time as possible.
    std::optional<CommandRecord> snapshot;
    if (call) snapshot.emplace(record);
    // Declared before the Python references below, so these are destroyed first, while the lock is
    // still held. Dropping a reference after the lock is released would corrupt the interpreter's
    // state.
    py::Gil gil;
    // Python runs its signal handlers only in the main thread. In another thread this call returns
    // 0 without running them, so Ctrl+C stops the child this way only when `run_command` was
    // called from the main thread. An exception of any type raised by a handler here counts as an
    // interrupt.
    if (PyErr_CheckSignals() < 0) {
      interrupt(py::Error::fetch());
      return;
    }
    if (!call) return;
    py::Result<Ref> made = new_record(std::move(*snapshot));
    // A failure to build the snapshot takes the same path as an exception from the callback
    // itself.
    py::Result<Ref> done = made ? py::call(on_update_, *made) : py::Result<Ref>(py::err(std::move(made).error()));
    if (done) return;
    // Set before the error is sorted, so the callback is not called again in either case. Later
    // updates still check for signals, which keeps Ctrl+C working after the callback has failed.
    called_raised_ = true;
    py::Error e = std::move(done).error();
    // A Ctrl+C that arrives while the callback is running is raised inside it and comes back as
    // the call's error, not through the check above. It has to stop the child in the same way.
    // Other exceptions are stored and raised by `run_command` when the child has ended.
    if (e.matches(PyExc_KeyboardInterrupt)) {
      interrupt(std::move(e));
    } else {
      py::store_pending_error(std::move(e));
    }
  }

 private:
  // Stops the child and keeps `e`, chained to an earlier error of the
  // callback when there is one.
  void interrupt(py::Error e) {
    stopped_ = true;
    stop_.cancel();
    store_chained(std::move(e));
  }

  // Taking the earlier error out empties the scope, so the new one becomes the error that
  // `run_command` raises. For example, if the callback raised ValueError and Ctrl+C follows, the
  // caller sees a KeyboardInterrupt with the ValueError as its `__context__`.
  static void store_chained(py::Error e) {
    py::PendingErrorScope* scope = py::PendingErrorScope::current();
    std::optional<py::Error> earlier = scope ? scope->take() : std::nullopt;
    if (earlier) {
      Ref now = e.instance();
      Ref before = earlier->instance();
      if (now && before) {
        // PyException_SetContext takes over the reference to the context, so `before` must be
        // released to it and not kept.
        PyException_SetContext(now.get(), before.release());
        e = py::Error::of_instance(now);
      } else {
        // Making an instance can itself fail and leave a Python error set. It is cleared so that
        // it does not surface in unrelated code, and the new error is stored without the link.
        PyErr_Clear();
      }
    }
    py::store_pending_error(std::move(e));
  }

  Borrowed on_update_;
  wf::cancel::CancelToken stop_;
  std::chrono::nanoseconds check_every_;
  // Measured on the record's duration, not on a clock, so it is comparable only with other updates
  // of the same run.
  std::chrono::nanoseconds last_check_{};
  bool checked_ = false;
  bool called_raised_ = false;
  bool stopped_ = false;
};

// Reads and checks all arguments before the runner is started, so a refused argument never leaves
// a child behind. The run itself happens without the interpreter lock, with `UpdateBridge` as the
// only way back into Python, and errors met on that way are raised after the run.
py::Result<Ref> run_command(Borrowed args, Borrowed cwd, Borrowed env, Borrowed cancel, Borrowed tick,
                            Borrowed on_update) {
  py::Result<std::optional<std::string>> dir = naming(path_arg(cwd), "cwd");
  if (!dir) return py::err(std::move(dir).error());
  py::Result<std::vector<std::string>> words = naming(os_words(args), "args");
  if (!words) return py::err(std::move(words).error());
  // An empty list has no first word, and the lines below take `front()` and `begin() + 1`, which
  // need at least one.
  if (words->empty()) return py::err(py::value_error("run_command needs a program"));
  wf::command::Command command;
  command.program = std::move(words->front());
  // The first word is already moved out, so the rest starts at the second: `["git", "log", "-1"]`
  // becomes the program "git" with the arguments "log" and "-1".
  command.args.assign(std::make_move_iterator(words->begin() + 1), std::make_move_iterator(words->end()));
  command.cwd = std::move(*dir);
  if (has_null(command.program) || (command.cwd && has_null(*command.cwd))) return py::err(embedded_null());
  for (const std::string& a : command.args) {
    if (has_null(a)) return py::err(embedded_null());
  }
  if (env && !env.is_none()) {
    py::Result<std::vector<std::pair<std::string, Ref>>> vars = naming(common::pairs(env), "env");
    if (!vars) return py::err(std::move(vars).error());
    std::vector<std::string> entries;
    for (auto& [name, value] : *vars) {
      py::Result<std::string> text = py::str_of(value);
      if (!text) return py::err(std::move(text).error());
      // An entry is split at its first "=", so a name holding one would shift the border: the name
      // "A=B" with the value "c" would be read as "A" with the value "B=c". A value may contain
      // "=".
      if (name.find('=') != std::string::npos) return py::err(py::value_error("illegal environment variable name"));
      if (has_null(name) || has_null(*text)) return py::err(embedded_null());
      entries.push_back(name + "=" + *text);
    }
    // Set even when there are no entries, so an empty mapping gives an empty list, while None
    // leaves `command.env` unset.
    command.env = std::move(entries);
  }
  py::Result<std::optional<wf::cancel::CancelToken>> token = naming(cancel_arg(cancel), "cancel");
  if (!token) return py::err(std::move(token).error());
  // 100,000,000 ns is the default tick of 0.1 s, used when `tick` is absent or None.
  wf::Duration every{0, 100'000'000};
  if (tick && !tick.is_none()) {
    py::Result<common::Duration> t = common::seconds(tick);
    if (!t) return py::err(std::move(t).error());
    every = engine_duration(*t);
  }
  // None is turned into an empty reference, so the bridge needs only one test to know whether
  // there is a callback.
  Borrowed callback = on_update && !on_update.is_none() ? on_update : Borrowed();

  // The run's own token: cancelled with the caller's, and alone on an
  // interrupt (the caller's token is left as it was).
  const wf::cancel::CancelToken stop = *token ? (*token)->child() : wf::cancel::CancelToken();
  wf::command::CommandRunner runner;
  // Must come before `check_every` is worked out, which reads the tick back from the runner. The
  // default of 0.1 s gives 50 ms and a tick of 0.02 s gives 20 ms. A tick of 2.01 s is caught by
  // its whole seconds and gives 50 ms; its nanoseconds alone would give 10 ms.
  runner.tick(every);
  runner.cancel(stop);
  // Signals are checked at least every 50 ms of output and on every tick.
  const auto check_every =
      runner.tick().seconds > 0
          ? std::chrono::nanoseconds(std::chrono::milliseconds(50))
          : std::min<std::chrono::nanoseconds>(std::chrono::nanoseconds(runner.tick().nanos),
                                               std::chrono::milliseconds(50));
  // Has to be open before the run starts, because the bridge stores its errors in the current
  // scope, and has to last until `take` below has emptied it.
  py::PendingErrorScope scope;
  runner.on_update(UpdateBridge(callback, stop, check_every));
  // The function passed in runs without the interpreter lock, so it must not touch Python objects.
  // It uses only `runner` and `command`, whose strings were copied out of Python above.
  CommandRecord record = py::allow_threads([&] { return runner.run(command); });
  // A stored error wins over the finished record, which is then dropped. Without one, a child that
  // failed is no exception: its exit code is found in the returned record's status.
  if (std::optional<py::Error> e = scope.take()) return py::err(std::move(*e));
  return new_record(std::move(record));
}

}  // namespace

const py::Functions& run_functions() {
  static const py::Functions fns{{
      py::function<&run_command>(
          "run_command", "run_command(args, *, cwd=None, env=None, cancel=None, tick=None, on_update=None)",
          "Run a process to completion, capturing its output line by line, and\nreturn its `CommandRecord`. "
          "`args` is the program and its arguments (a\nsingle str is the program alone, never split). `env`, when "
          "given, is\nthe whole environment, the program looked up in its PATH (else in\nthis process's). "
          "`on_update(record)` is called with a snapshot on each\nnew line and on each `tick` (default 0.1 s). A "
          "cancelled `cancel` token,\nor Ctrl+C, stops the process."),
  }};
  return fns;
}

}  // namespace pyvorn_native::ext::workflow
