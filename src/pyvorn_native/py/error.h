// Python errors as values.
//
// Native operations return `py::Result<T>`: a value or a `py::Error`. Only the
// Python-facing wrappers (the trampolines of the class layer) turn an error
// into a raised exception. An `Error` is either a Python exception taken from
// the interpreter (kept whole, so re-raising it gives back the very same
// object and traceback) or a class and a message that become an exception only
// when raised, so native code can build one without touching the interpreter.
#pragma once

#include <string>
#include <vector>

#include "pyvorn_native/py/ref.h"
#include "vorn/result.h"

namespace pyvorn_native::py {

// Returns a borrowed exception class, or null with a Python error set when the
// class cannot be made (the lookups of the module's own exception types).
using TypeGetter = PyObject* (*)();

class Error {
 public:
  // An exception of class `type` with `message` as its only argument.
  Error(TypeGetter type, std::string message) : lazy_(type), message_(std::move(message)) {}
  // Defined out of line (and cold): an error is the rare side of every
  // Result, so the code that moves and drops one stays out of its callers.
  Error(const Error&);
  Error(Error&&) noexcept;
  Error& operator=(const Error&);
  Error& operator=(Error&&) noexcept;
  ~Error();

  // Takes the Python error that is currently set (and clears it). When none is
  // set, the result is a SystemError saying so.
  static Error fetch();

  // An error that raises the exception instance `exc` itself.
  static Error of_instance(Borrowed exc);
  // The exception instance this error raises (made now for a lazy error, or
  // normalised for a fetched one); null when it cannot be made (no error is
  // left set).
  Ref instance();
  // Adds an exception note (shown under the traceback); on interpreters
  // without notes nothing is added.
  Error& add_note(std::string note) {
    notes_.push_back(std::move(note));
    return *this;
  }
  // The note that names the argument whose conversion failed.
  Error& while_processing(std::string_view name);
  // A TypeError (exactly that class) of a failed argument conversion gets the
  // argument's name in front of its message: "argument 'sep': 'int' object is
  // not an instance of 'str'". A fetched TypeError is replaced by a new one
  // whose cause is the original. Messages that already start with the name, and
  // errors of other classes, are left as they are.
  Error& name_argument(std::string_view name);

  // An error about an argument's value whose message reads after the
  // argument's name: "{name} {rest}" once name_argument gives the name, and
  // "value {rest}" until then ("width must be a non-negative int, got -5").
  static Error about_value(TypeGetter type, std::string rest) {
    Error e(type, "value " + rest);
    e.subject_pending_ = true;
    return e;
  }

  // Sets this error as the interpreter's current exception.
  void restore() &&;

  // Inspection without the interpreter (lazy errors only; fetched ones report
  // a null type and an empty message).
  TypeGetter lazy_type() const { return lazy_; }
  const std::string& message() const { return message_; }
  const std::vector<std::string>& notes() const { return notes_; }
  bool is_fetched() const { return static_cast<bool>(type_); }
  // True when the exception's class is `cls` or a subclass of it.
  bool matches(PyObject* cls) const;

 private:
  Error() = default;
  Ref type_, value_, traceback_;
  TypeGetter lazy_ = nullptr;
  std::string message_;
  std::vector<std::string> notes_;
  bool subject_pending_ = false;
};

template <typename T>
using Result = vorn::Result<T, Error>;
using vorn::err;
using vorn::Unit;

// A new reference from a C-API call as a Result: the object, or the Python
// error that the call set when it returned null.
//   py::Result<py::Ref> r = py::checked(PyObject_CallNoArgs(callback));
inline Result<Ref> checked(PyObject* new_reference) {
  if (!new_reference) return err(Error::fetch());
  return Ref::steal(new_reference);
}

// Raises `e` and returns null: the tail of every failing slot function.
PyObject* raise(Error&& e);
// Call inside `catch (...)`: turns the C++ exception being handled into the
// matching Python exception (MemoryError for std::bad_alloc, the internal
// failure otherwise). Throws only the forced unwinding of a thread that is
// being ended, which must go on.
void raise_current_cxx_exception();

// The builtin classes, as TypeGetters.
PyObject* type_error_type();
PyObject* value_error_type();
PyObject* memory_error_type();
PyObject* overflow_error_type();
// The class of a negative int given where a count or size is wanted: a
// ValueError that is an OverflowError too (the error such a value gave
// before, which callers may catch).
PyObject* negative_value_error_type();
PyObject* runtime_error_type();
PyObject* attribute_error_type();
PyObject* not_implemented_error_type();
PyObject* key_error_type();
PyObject* index_error_type();
PyObject* system_error_type();

inline Error type_error(std::string m) { return {type_error_type, std::move(m)}; }
inline Error value_error(std::string m) { return {value_error_type, std::move(m)}; }
inline Error memory_error(std::string m) { return {memory_error_type, std::move(m)}; }
inline Error overflow_error(std::string m) { return {overflow_error_type, std::move(m)}; }
inline Error runtime_error(std::string m) { return {runtime_error_type, std::move(m)}; }
inline Error attribute_error(std::string m) { return {attribute_error_type, std::move(m)}; }
inline Error not_implemented_error(std::string m) { return {not_implemented_error_type, std::move(m)}; }
inline Error key_error(std::string m) { return {key_error_type, std::move(m)}; }
inline Error index_error(std::string m) { return {index_error_type, std::move(m)}; }

// "'{type}' object is not an instance of '{expected}'", the shared TypeError of
// a value of the wrong type; `obj`'s class is named by its qualified name.
Error not_an_instance(Borrowed obj, std::string_view expected);
// "argument '{name}': must be a number, not '{type}'": the TypeError of an argument that
// must be an int or a float.
Error not_a_number(Borrowed obj, std::string_view name);

// An operating-system error: the system's text for `errnum` followed by
// " (os error N)", raised as the OSError subclass that Python uses for that
// number (FileNotFoundError for ENOENT, PermissionError for EACCES, ...).
Error os_error(int errnum);
std::string os_error_message(int errnum);

// The process-wide class of internal failures (a broken invariant), derived
// from BaseException so that ordinary handlers do not swallow it.
PyObject* internal_failure_type();
inline Error internal_failure(std::string m) { return {internal_failure_type, std::move(m)}; }

// Sets the interpreter's pending exception aside for its lifetime and puts
// it back at the end: code that runs Python from a destructor (an object
// dropped while an exception, a KeyboardInterrupt say, unwinds the frame that
// held it) must not run with that exception set, nor lose it. An error left
// set by that code is dropped: what was pending is what is left.
class KeepPendingError {
 public:
  KeepPendingError() { PyErr_Fetch(&type_, &value_, &traceback_); }
  ~KeepPendingError() { PyErr_Restore(type_, value_, traceback_); }
  KeepPendingError(const KeepPendingError&) = delete;
  KeepPendingError& operator=(const KeepPendingError&) = delete;

 private:
  PyObject* type_ = nullptr;
  PyObject* value_ = nullptr;
  PyObject* traceback_ = nullptr;
};

}  // namespace pyvorn_native::py
