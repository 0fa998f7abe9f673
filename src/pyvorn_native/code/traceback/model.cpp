// The traceback model classes.
#include "pyvorn_native/code/traceback/model.h"

#include <fmt/format.h>

#include "pyvorn_native/convert.h"
#include "pyvorn_native/py/assign.h"
#include "pyvorn_native/py/later.h"

namespace pyvorn_native::code::traceback {

namespace {

using py::Borrowed;
using py::Ref;
using py::Result;
using py::Unit;

// Checks that value is a list and returns that same list, not a copy, so changes made through the
// caller's list show up in the object that stores it. Only the container is tested: the type of
// its items is not looked at. With none_allowed true, null or None gives a fresh empty list; with
// it false, both are refused like any other non-list. The name is put into the error so that the
// user can tell which argument failed.
Result<Ref> list_arg(Borrowed value, const char* name, bool none_allowed) {
  if (none_allowed && (!value || value.is_none())) return py::checked(PyList_New(0));
  // The null test must come first, because PyList_Check reads the object behind the pointer.
  if (!value || !PyList_Check(value.get()))
    return py::err(std::move(py::not_an_instance(value, "list").while_processing(name)));
  return Ref::borrow(value);
}

// ---- Frame

Result<std::optional<std::array<std::int64_t, 4>>> instruction_arg(Borrowed value) {
  using Out = std::optional<std::array<std::int64_t, 4>>;
  // A missing argument and None both mean that no position is known, kept as an empty optional;
  // f_last_instruction turns it back into None.
  if (!value || value.is_none()) return Out();
  auto fail = [&] { return py::err(std::move(py::not_an_instance(value, "tuple").while_processing("last_instruction"))); };
  if (!PyTuple_Check(value.get()) || PyTuple_Size(value.get()) != 2) return fail();
  std::array<std::int64_t, 4> out{};
  // The two pairs are flattened row by row into one array: ((3, 4), (3, 9)) becomes {3, 4, 3, 9},
  // where the end line has i = 1 and j = 0 and so lands at index 2. f_last_instruction relies on
  // this order when it rebuilds the pairs.
  for (Py_ssize_t i = 0; i < 2; ++i) {
    // PyTuple_GetItem gives a borrowed reference, so there is nothing to release here. It cannot
    // be null, since the size was checked to be exactly 2.
    PyObject* pair = PyTuple_GetItem(value.get(), i);
    if (!PyTuple_Check(pair) || PyTuple_Size(pair) != 2) return fail();
    for (Py_ssize_t j = 0; j < 2; ++j) {
      Result<std::int64_t> n = py::from_python<std::int64_t>(PyTuple_GetItem(pair, j));
      // The conversion's own error is kept and only has the argument name added, so an item that
      // does not convert is reported differently from a wrong tuple shape.
      if (!n) return py::err(std::move(std::move(n).error().while_processing("last_instruction")));
      out[static_cast<std::size_t>(i * 2 + j)] = *n;
    }
  }
  return Out(out);
}

// A null Ref stands for "no locals", which differs from an empty dict: the first reads back as
// None, the second as {}. A dict is kept by reference, not copied.
Result<Ref> locals_arg(Borrowed value) {
  if (!value || value.is_none()) return Ref();
  if (!PyDict_Check(value.get())) return py::err(std::move(py::not_an_instance(value, "dict").while_processing("locals")));
  return Ref::borrow(value);
}

// The two object arguments are checked before any field is filled, so a failure returns no
// half-built Frame. locals is checked first, so its error is the one reported when both are wrong.
Result<Frame> frame_new(std::string filename, std::int64_t lineno, std::string name, std::string line, Borrowed locals,
                        Borrowed last_instruction) {
  Frame f;
  Result<Ref> l = locals_arg(locals);
  if (!l) return py::err(std::move(l).error());
  Result<std::optional<std::array<std::int64_t, 4>>> li = instruction_arg(last_instruction);
  if (!li) return py::err(std::move(li).error());
  f.filename = std::move(filename);
  f.lineno = lineno;
  f.name = std::move(name);
  f.line = std::move(line);
  f.locals = std::move(*l);
  f.last_instruction = *li;
  return f;
}

// The text getters return copies by value, so a string handed out does not change when the field
// is set later.
std::string f_filename(const Frame& f) { return f.filename; }
void f_set_filename(Frame& f, std::string v) { f.filename = std::move(v); }
std::int64_t f_lineno(const Frame& f) { return f.lineno; }
void f_set_lineno(Frame& f, std::int64_t v) { f.lineno = v; }
std::string f_name(const Frame& f) { return f.name; }
void f_set_name(Frame& f, std::string v) { f.name = std::move(v); }
std::string f_line(const Frame& f) { return f.line; }
void f_set_line(Frame& f, std::string v) { f.line = std::move(v); }
// A null Ref is this class's internal mark for "absent" and must not reach Python as a value,
// hence the swap to None.
Ref f_locals(const Frame& f) { return f.locals ? f.locals : Ref::none(); }
// The setter hands over the same converter that the constructor uses, so both accept the same
// values: a dict or None.
Result<Unit> f_set_locals(Frame& f, Borrowed v) { return py::assign(f.locals, locals_arg, v); }
Result<Ref> f_last_instruction(const Frame& f) {
  if (!f.last_instruction) return Ref::none();
  const auto& a = *f.last_instruction;
  // The L code makes Py_BuildValue read a long long from the variable arguments, where the
  // compiler converts nothing, so the casts are needed on platforms where std::int64_t is another
  // type. {3, 4, 3, 9} comes out as ((3, 4), (3, 9)), a new tuple on each read.
  return py::checked(Py_BuildValue("((LL)(LL))", static_cast<long long>(a[0]), static_cast<long long>(a[1]),
                                   static_cast<long long>(a[2]), static_cast<long long>(a[3])));
}
Result<Unit> f_set_last_instruction(Frame& f, Borrowed v) {
  return py::assign(f.last_instruction, instruction_arg, v);
}
// Shows three fields only. Since locals is left out, printing a frame does not call the repr of
// the captured variables.
std::string f_repr(const Frame& f) {
  return fmt::format("Frame(filename={}, lineno={}, name={})", convert::quoted(f.filename), f.lineno,
                     convert::quoted(f.name));
}

// The class description is a function-local static: it is built on the first call, and later calls
// get the same object. wrap and register_model both go through this function, so frames made from
// C++ and the class registered in the module share one description. The other three class
// functions work the same way.
const py::Class<Frame>& frame_class() {
  static const py::Class<Frame> cls(
      "pyvorn.traceback.Frame", "`pyvorn.traceback.Frame`: one captured stack frame."
      "\n"
      "\n"
      "Arguments:\n"
      "  filename               the code file name.\n"
      "  lineno                 the line number.\n"
      "  name                   the function name.\n"
      "  line=\"\"                the source line (empty when captured).\n"
      "  locals=None            the local variables, or None.\n"
      "  last_instruction=None  ((start line, start column), (end line, end column)),\n"
      "                         or None.",
      {
          py::init<&frame_new>("Frame(filename, lineno, name, line=\"\", locals=None, last_instruction=None)"),
          py::property<&f_filename, &f_set_filename>("filename", "The code file name."),
          py::property<&f_lineno, &f_set_lineno>("lineno", "The line number."),
          py::property<&f_name, &f_set_name>("name", "The function name."),
          py::property<&f_line, &f_set_line>("line", "The source line (empty when captured)."),
          py::property<&f_locals, &f_set_locals>("locals", "The local variables, or None."),
          py::property<&f_last_instruction, &f_set_last_instruction>(
              "last_instruction", "((start line, start column), (end line, end column)), or None."),
          py::repr<&f_repr>(),
      });
  return cls;
}

// ---- _SyntaxError

Result<SyntaxErrorInfo> se_new(std::int64_t offset, std::string filename, std::string line, std::int64_t lineno,
                               std::string msg, Borrowed notes) {
  SyntaxErrorInfo s;
  // Null means that the argument was not given and leaves the notes empty. None is not singled
  // out: it goes to string_list, which refuses it because it is not a sequence.
  if (notes) {
    Result<std::vector<std::string>> n = string_list(notes);
    if (!n) return py::err(std::move(std::move(n).error().while_processing("notes")));
    s.notes = std::move(*n);
  }
  s.offset = offset;
  s.filename = std::move(filename);
  s.line = std::move(line);
  s.lineno = lineno;
  s.msg = std::move(msg);
  return s;
}

std::int64_t se_offset(const SyntaxErrorInfo& s) { return s.offset; }
void se_set_offset(SyntaxErrorInfo& s, std::int64_t v) { s.offset = v; }
std::string se_filename(const SyntaxErrorInfo& s) { return s.filename; }
void se_set_filename(SyntaxErrorInfo& s, std::string v) { s.filename = std::move(v); }
std::string se_line(const SyntaxErrorInfo& s) { return s.line; }
void se_set_line(SyntaxErrorInfo& s, std::string v) { s.line = std::move(v); }
std::int64_t se_lineno(const SyntaxErrorInfo& s) { return s.lineno; }
void se_set_lineno(SyntaxErrorInfo& s, std::int64_t v) { s.lineno = v; }
std::string se_msg(const SyntaxErrorInfo& s) { return s.msg; }
void se_set_msg(SyntaxErrorInfo& s, std::string v) { s.msg = std::move(v); }
// The notes are stored as C++ strings and turned into a new list here, so appending to the
// returned list does not change the object. To change the notes, assign a whole sequence.
Result<Ref> se_notes(const SyntaxErrorInfo& s) { return py::new_str_list(s.notes); }
Result<Unit> se_set_notes(SyntaxErrorInfo& s, Borrowed v) { return py::assign(s.notes, string_list, v); }

const py::Class<SyntaxErrorInfo>& syntax_error_class() {
  static const py::Class<SyntaxErrorInfo> cls(
      "pyvorn.traceback._SyntaxError", "`pyvorn.traceback._SyntaxError`: the details of a SyntaxError.",
      {
          py::init<&se_new>("_SyntaxError(offset, filename, line, lineno, msg, notes=...)"),
          py::property<&se_offset, &se_set_offset>("offset", "The error column, from 1."),
          py::property<&se_filename, &se_set_filename>("filename", "The file name."),
          py::property<&se_line, &se_set_line>("line", "The source line."),
          py::property<&se_lineno, &se_set_lineno>("lineno", "The line number."),
          py::property<&se_msg, &se_set_msg>("msg", "The message."),
          py::property<&se_notes, &se_set_notes>("notes", "The notes (a new list on every read)."),
      });
  return cls;
}

// ---- Stack

Result<Ref> syntax_error_arg(Borrowed value) {
  if (!value || value.is_none()) return Ref();
  // as_syntax_error serves purely as a type test here, and its pointer is dropped. What gets
  // stored is the Python object itself, so later edits to it are seen through the stack.
  if (!as_syntax_error(value)) return py::err(std::move(py::not_an_instance(value, "_SyntaxError").while_processing("syntax_error")));
  return Ref::borrow(value);
}

// Checks the object arguments in the order syntax_error, frames, notes, exceptions and returns the
// first error, then leaves the assembly to ExcStack::make.
Result<ExcStack> stack_new(std::string exc_type, std::string exc_value, Borrowed syntax_error, bool is_cause,
                           Borrowed frames, Borrowed notes, bool is_group, Borrowed exceptions) {
  Result<Ref> se = syntax_error_arg(syntax_error);
  if (!se) return py::err(std::move(se).error());
  Ref fr, ex;
  // None is filtered out here, so list_arg can be strict. fr then stays null, and make replaces it
  // with an empty list.
  if (frames && !frames.is_none()) {
    Result<Ref> l = list_arg(frames, "frames", false);
    if (!l) return py::err(std::move(l).error());
    fr = std::move(*l);
  }
  std::vector<std::string> n;
  // Unlike frames and exceptions, notes may be left out but not given as None, which string_list
  // refuses.
  if (notes) {
    Result<std::vector<std::string>> r = string_list(notes);
    if (!r) return py::err(std::move(std::move(r).error().while_processing("notes")));
    n = std::move(*r);
  }
  if (exceptions && !exceptions.is_none()) {
    Result<Ref> l = list_arg(exceptions, "exceptions", false);
    if (!l) return py::err(std::move(l).error());
    ex = std::move(*l);
  }
  return ExcStack::make(std::move(exc_type), std::move(exc_value), std::move(*se), is_cause, std::move(fr),
                        std::move(n), is_group, std::move(ex));
}

std::string s_exc_type(const ExcStack& s) { return s.exc_type; }
void s_set_exc_type(ExcStack& s, std::string v) { s.exc_type = std::move(v); }
std::string s_exc_value(const ExcStack& s) { return s.exc_value; }
void s_set_exc_value(ExcStack& s, std::string v) { s.exc_value = std::move(v); }
Ref s_syntax_error(const ExcStack& s) { return s.syntax_error ? s.syntax_error : Ref::none(); }
Result<Unit> s_set_syntax_error(ExcStack& s, Borrowed v) {
  return py::assign(s.syntax_error, syntax_error_arg, v);
}
bool s_is_cause(const ExcStack& s) { return s.is_cause; }
void s_set_is_cause(ExcStack& s, bool v) { s.is_cause = v; }
// Returned without a null test: make puts a list here, and the setter refuses None, so a stack
// built through make keeps one.
Ref s_frames(const ExcStack& s) { return s.frames; }
Result<Unit> s_set_frames(ExcStack& s, Borrowed v) {
  // The last two arguments are meant for list_arg: the name used in the error, and false to refuse
  // None. The constructor is looser, as it takes None for an empty list.
  return py::assign(s.frames, list_arg, v, "value", false);
}
Result<Ref> s_notes(const ExcStack& s) { return py::new_str_list(s.notes); }
Result<Unit> s_set_notes(ExcStack& s, Borrowed v) { return py::assign(s.notes, string_list, v); }
bool s_is_group(const ExcStack& s) { return s.is_group; }
void s_set_is_group(ExcStack& s, bool v) { s.is_group = v; }
Ref s_exceptions(const ExcStack& s) { return s.exceptions; }
Result<Unit> s_set_exceptions(ExcStack& s, Borrowed v) {
  return py::assign(s.exceptions, list_arg, v, "value", false);
}

const py::Class<ExcStack>& stack_class() {
  static const py::Class<ExcStack> cls(
      "pyvorn.traceback.Stack", "`pyvorn.traceback.Stack`: one exception with its frames."
      "\n"
      "\n"
      "Arguments:\n"
      "  exc_type           the exception class name.\n"
      "  exc_value          the exception text.\n"
      "  syntax_error=None  the SyntaxError details, or None.\n"
      "  is_cause=False     reached through __cause__.\n"
      "  frames=None        the frames, oldest call first (the list itself).\n"
      "  notes=...          the notes (a new list on every read).\n"
      "  is_group=False     an exception group.\n"
      "  exceptions=None    one Trace per member of a group (the list itself).",
      {
          py::init<&stack_new>("Stack(exc_type, exc_value, syntax_error=None, is_cause=False, frames=None, "
                               "notes=..., is_group=False, exceptions=None)"),
          py::property<&s_exc_type, &s_set_exc_type>("exc_type", "The exception class name."),
          py::property<&s_exc_value, &s_set_exc_value>("exc_value", "The exception text."),
          py::property<&s_syntax_error, &s_set_syntax_error>("syntax_error", "The SyntaxError details, or None."),
          py::property<&s_is_cause, &s_set_is_cause>("is_cause", "Reached through __cause__."),
          py::property<&s_frames, &s_set_frames>("frames", "The frames, oldest call first (the list itself)."),
          py::property<&s_notes, &s_set_notes>("notes", "The notes (a new list on every read)."),
          py::property<&s_is_group, &s_set_is_group>("is_group", "An exception group."),
          py::property<&s_exceptions, &s_set_exceptions>("exceptions",
                                                         "One Trace per member of a group (the list itself)."),
      });
  return cls;
}

// ---- Trace

Result<Trace> trace_new(Borrowed stacks) {
  // A Trace has no default for its stacks: null and None are both errors, and a list is kept as it
  // is, even when empty.
  Result<Ref> l = list_arg(stacks, "stacks", false);
  if (!l) return py::err(std::move(l).error());
  return Trace{std::move(*l)};
}
Ref t_stacks(const Trace& t) { return t.stacks; }
Result<Unit> t_set_stacks(Trace& t, Borrowed v) { return py::assign(t.stacks, list_arg, v, "value", false); }

const py::Class<Trace>& trace_class() {
  static const py::Class<Trace> cls(
      "pyvorn.traceback.Trace", "`pyvorn.traceback.Trace`: the stacks of an exception and its causes.",
      {
          py::init<&trace_new>("Trace(stacks)"),
          py::property<&t_stacks, &t_set_stacks>("stacks", "The stacks, the raised exception first (the list itself)."),
      });
  return cls;
}

// The common path of the four new_ functions: it gets the Python type from the class description
// and moves the C++ value into a new instance of it.
template <typename T>
Result<Ref> wrap(const py::Class<T>& cls, T value) {
  PyTypeObject* type = cls.type();
  // A null type means that creating it failed with a Python exception set, which is fetched here
  // so that it travels on as the returned error.
  if (!type) return py::err(py::Error::fetch());
  return py::checked(py::new_instance(type, std::move(value)));
}

}  // namespace

// Copies a sequence of str into C++ strings. value must not be null, as it is read at once; the
// constructors test for that before calling.
Result<std::vector<std::string>> string_list(Borrowed value) {
  // A str is itself a sequence of str, so without this test "abc" would be taken as the three
  // notes "a", "b" and "c".
  if (PyUnicode_Check(value.get()))
    return py::err(py::type_error("a sequence of str is expected, not a str"));
  // Sets and generators are refused here, although they can be iterated, because they lack the
  // sequence protocol.
  if (!PySequence_Check(value.get())) return py::err(py::not_an_instance(value, "Sequence"));
  std::vector<std::string> out;
  Result<Unit> r = py::for_each(value, [&](Borrowed item) -> Result<Unit> {
    Result<std::string> s = py::from_python<std::string>(item);
    if (!s) return py::err(std::move(s).error());
    out.push_back(std::move(*s));
    return Unit{};
  });
  // Items converted before the failing one are dropped with out, so the caller gets the full list
  // or an error.
  if (!r) return py::err(std::move(r).error());
  return out;
}

// Builds a stack whose frames and exceptions are real lists, which s_frames and s_exceptions count
// on. A null Ref for either becomes a new empty list of its own, not shared with other stacks. A
// null syntax_error is left as it is, since its getter maps it to None.
Result<ExcStack> ExcStack::make(std::string exc_type, std::string exc_value, Ref syntax_error, bool is_cause, Ref frames,
                                std::vector<std::string> notes, bool is_group, Ref exceptions) {
  ExcStack s;
  if (!frames) {
    Result<Ref> l = py::checked(PyList_New(0));
    if (!l) return py::err(std::move(l).error());
    frames = std::move(*l);
  }
  if (!exceptions) {
    Result<Ref> l = py::checked(PyList_New(0));
    if (!l) return py::err(std::move(l).error());
    exceptions = std::move(*l);
  }
  s.exc_type = std::move(exc_type);
  s.exc_value = std::move(exc_value);
  s.syntax_error = std::move(syntax_error);
  s.is_cause = is_cause;
  s.frames = std::move(frames);
  s.notes = std::move(notes);
  s.is_group = is_group;
  s.exceptions = std::move(exceptions);
  return s;
}

Result<Ref> new_frame(Frame frame) { return wrap(frame_class(), std::move(frame)); }
Result<Ref> new_syntax_error(SyntaxErrorInfo info) { return wrap(syntax_error_class(), std::move(info)); }
// Wraps the value as given and fills in no lists, so the stack should come from ExcStack::make.
Result<Ref> new_stack(ExcStack stack) { return wrap(stack_class(), std::move(stack)); }
// Does not repeat the list check of trace_new: the caller must pass a non-null list, because
// t_stacks hands it out unchanged.
Result<Ref> new_trace(Ref stacks) { return wrap(trace_class(), Trace{std::move(stacks)}); }

// These four give a view of the C++ value inside a Python object, or null when the object is of
// another class. The pointer owns nothing, so obj has to be kept alive while it is used.
const Frame* as_frame(Borrowed obj) { return py::instance_value<Frame>(obj); }
const SyntaxErrorInfo* as_syntax_error(Borrowed obj) { return py::instance_value<SyntaxErrorInfo>(obj); }
const ExcStack* as_stack(Borrowed obj) { return py::instance_value<ExcStack>(obj); }
const Trace* as_trace(Borrowed obj) { return py::instance_value<Trace>(obj); }

// Passes the class functions themselves rather than calling them. The first failure is returned at
// once, and the classes after it are not added.
Result<Unit> register_model(PyObject* module) {
  if (auto r = py::add_class_later<&frame_class>(module, "Frame"); !r) return r;
  if (auto r = py::add_class_later<&syntax_error_class>(module, "_SyntaxError"); !r) return r;
  if (auto r = py::add_class_later<&stack_class>(module, "Stack"); !r) return r;
  return py::add_class_later<&trace_class>(module, "Trace");
}

}  // namespace pyvorn_native::code::traceback
