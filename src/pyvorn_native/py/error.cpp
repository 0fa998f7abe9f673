/*
 * Carries an error in one of two forms and turns it into the interpreter's exception on demand. A
 * fetched error owns the type, value and traceback references; a lazy one holds a class getter and
 * a message, and the getter runs only when the class is needed. A non-null type_ tells the forms
 * apart, and restore, matches and the naming methods branch on it. Naming an argument edits the
 * held error, and restore then hands it to the interpreter. Code here that touches Python objects
 * needs the interpreter lock; building a lazy error from a ready message does not.
 */
#include "pyvorn_native/py/error.h"

#include <cxxabi.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <new>

#include <fmt/format.h>

#include "vorn/interrupt.h"

namespace pyvorn_native::py {

[[gnu::cold]] Error::Error(const Error&) = default;
[[gnu::cold]] Error::Error(Error&&) noexcept = default;
[[gnu::cold]] Error& Error::operator=(const Error&) = default;
[[gnu::cold]] Error& Error::operator=(Error&&) noexcept = default;
[[gnu::cold]] Error::~Error() = default;

Error Error::fetch() {
  PyObject *type = nullptr, *value = nullptr, *tb = nullptr;
  // Hands over owned references and clears the indicator, so they are stolen below, not borrowed.
  // The value and traceback may be null even when the type is not.
  PyErr_Fetch(&type, &value, &tb);
  if (!type) return Error(system_error_type, "error return without exception set");
  Error e;
  e.type_ = Ref::steal(type);
  e.value_ = Ref::steal(value);
  e.traceback_ = Ref::steal(tb);
  return e;
}

Error Error::of_instance(Borrowed exc) {
  Error e;
  e.type_ = Ref::borrow(reinterpret_cast<PyObject*>(Py_TYPE(exc.get())));
  e.value_ = Ref::borrow(exc);
  return e;
}

Ref Error::instance() {
  if (!type_) {
    // A lazy error becomes a fetched one: raising a copy builds the exception and fetch takes it
    // straight back. The notes went onto the exception in restore and the fetched error starts
    // with an empty notes_, so a later restore does not add them twice. If building failed, the
    // error of that failure is what gets fetched.
    std::move(Error(*this)).restore();
    *this = fetch();
  }
  // Normalising may replace all three pointers, so ownership is given up for the call and taken
  // back from whatever it leaves.
  PyObject* t = type_.release();
  PyObject* v = value_.release();
  PyObject* tb = traceback_.release();
  PyErr_NormalizeException(&t, &v, &tb);
  type_ = Ref::steal(t);
  value_ = Ref::steal(v);
  traceback_ = Ref::steal(tb);
  if (PyErr_Occurred()) PyErr_Clear();
  return value_;
}

Error& Error::while_processing(std::string_view name) {
  // With name "width", "value must be positive" becomes "width must be positive": substr(5) drops
  // "value" and keeps the space after it. The flag is cleared because a second cut at 5 would work
  // on the name already put there.
  if (!type_ && subject_pending_ && !name.empty()) {
    message_ = fmt::format("{}{}", name, std::string_view(message_).substr(5));
    subject_pending_ = false;
  }
  return add_note(fmt::format("while processing '{}'", name));
}

namespace {

// True when `message` already says which argument it is about: it starts with
// "argument '" or with the name itself followed by a space or a quote.
bool names_argument(std::string_view message, std::string_view name) {
  if (message.starts_with("argument '")) return true;
  // The size check keeps the index below inside the message. For name "sep", "sep is empty" counts
  // as named, while "separator is empty" does not, because the next character is 'a'.
  if (!message.starts_with(name) || message.size() == name.size()) return false;
  const char next = message[name.size()];
  return next == ' ' || next == '\'';
}

}  // namespace

Error& Error::name_argument(std::string_view name) {
  if (name.empty()) return *this;
  // Filling in a pending subject comes first and applies to a lazy error of whatever class,
  // whereas the prefix below is for TypeError alone.
  if (!type_ && subject_pending_) {
    message_ = fmt::format("{}{}", name, std::string_view(message_).substr(5));
    subject_pending_ = false;
    return *this;
  }
  if (!type_) {
    // Getters are compared by address, so the class is identified without calling into Python.
    if (lazy_ == type_error_type && !names_argument(message_, name))
      message_ = fmt::format("argument '{}': {}", name, message_);
    return *this;
  }
  // Exact class only: a subclass may carry state that rebuilding it as a plain TypeError would
  // lose.
  if (type_.get() != PyExc_TypeError) return *this;
  PyObject* t = type_.release();
  PyObject* v = value_.release();
  PyObject* tb = traceback_.release();
  PyErr_NormalizeException(&t, &v, &tb);
  // The original may become a cause below, and a cause is printed with the traceback stored on the
  // instance, so it has to be attached there.
  if (v && tb) PyException_SetTraceback(v, tb);
  type_ = Ref::steal(t);
  value_ = Ref::steal(v);
  traceback_ = Ref::steal(tb);
  if (!value_) return *this;
  Ref text = Ref::steal(PyObject_Str(value_.get()));
  if (!text) {
    PyErr_Clear();
    return *this;
  }
  Py_ssize_t size = 0;
  const char* utf8 = PyUnicode_AsUTF8AndSize(text.get(), &size);
  if (!utf8) {
    PyErr_Clear();
    return *this;
  }
  // A view into a buffer owned by text, which therefore has to outlive it.
  const std::string_view message(utf8, static_cast<size_t>(size));
  if (names_argument(message, name)) return *this;
  const std::string named = fmt::format("argument '{}': {}", name, message);
  Ref named_text = Ref::steal(PyUnicode_DecodeUTF8(named.data(), static_cast<Py_ssize_t>(named.size()), "replace"));
  Ref replacement = named_text ? Ref::steal(PyObject_CallFunctionObjArgs(PyExc_TypeError, named_text.get(), nullptr))
                               : Ref();
  // When the replacement cannot be built, the original error stays in value_ and is raised without
  // the name.
  if (!replacement) {
    PyErr_Clear();
    return *this;
  }
  // The new exception's cause is the original; the original's traceback stays
  // with it.
  PyException_SetCause(replacement.get(), value_.release());
  // The call above took over the reference released from value_, so the slot can be refilled.
  // type_ stays right because the replacement is a TypeError too.
  value_ = std::move(replacement);
  traceback_ = Ref();
  return *this;
}

namespace {

// Adds the notes to a normalised exception instance. A failure to add a note
// is dropped: the original error matters more than its decoration.
void add_notes(PyObject* value, const std::vector<std::string>& notes) {
  for (const std::string& note : notes) {
    Ref text = Ref::steal(PyUnicode_DecodeUTF8(note.data(), static_cast<Py_ssize_t>(note.size()), "replace"));
    if (!text) {
      PyErr_Clear();
      continue;
    }
    Ref done = Ref::steal(PyObject_CallMethod(value, "add_note", "O", text.get()));
    if (!done) PyErr_Clear();
  }
}

}  // namespace

void Error::restore() && {
  if (type_) {
    PyObject* t = type_.release();
    PyObject* v = value_.release();
    PyObject* tb = traceback_.release();
    // add_note needs a real instance and a fetched value may still be unnormalised, so normalising
    // is paid for only when there are notes.
    if (!notes_.empty()) {
      PyErr_NormalizeException(&t, &v, &tb);
      if (tb && v) PyException_SetTraceback(v, tb);
      if (v) add_notes(v, notes_);
    }
    // Takes over the three references, which is why they were released from their Refs.
    PyErr_Restore(t, v, tb);
    return;
  }
  PyObject* cls = lazy_ ? lazy_() : system_error_type();
  if (!cls) return;  // the class itself could not be made; that error is set
  // Invalid UTF-8 in the message becomes replacement characters instead of a second error. The
  // early returns below leave the failing call's own exception set, so the caller still finds one
  // pending.
  Ref text = Ref::steal(PyUnicode_DecodeUTF8(message_.data(), static_cast<Py_ssize_t>(message_.size()), "replace"));
  if (!text) return;
  Ref value = Ref::steal(PyObject_CallFunctionObjArgs(cls, text.get(), nullptr));
  if (!value) return;
  add_notes(value.get(), notes_);
  PyErr_SetObject(cls, value.get());
}

bool Error::matches(PyObject* cls) const {
  if (type_) return PyErr_GivenExceptionMatches(type_.get(), cls) != 0;
  if (!lazy_) return false;
  // Resolving the class may have to create it; a failure counts as no match and leaves no
  // exception set.
  PyObject* own = lazy_();
  if (!own) {
    PyErr_Clear();
    return false;
  }
  return PyErr_GivenExceptionMatches(own, cls) != 0;
}

PyObject* raise(Error&& e) {
  std::move(e).restore();
  return nullptr;
}

void raise_current_cxx_exception() {
  // Rethrowing here lets the handlers sort the exception by type. Their order matters: the forced
  // unwind must come before the catch-all, which would swallow it, and std::bad_alloc before its
  // base std::exception.
  try {
    throw;
  } catch (abi::__forced_unwind&) {
    // The thread is being ended (a daemon thread at interpreter exit asking
    // for the interpreter lock): its unwinding must go on.
    throw;
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
  } catch (const vorn::interrupt::Interrupted&) {
    // The stop check ran Python's signal handlers, which set the exception
    // (KeyboardInterrupt for Ctrl+C).
    if (!PyErr_Occurred()) PyErr_SetNone(PyExc_KeyboardInterrupt);
  } catch (const std::exception& ex) {
    // Building the message allocates and may throw again, in which case MemoryError is reported
    // instead.
    try {
      internal_failure(ex.what()).restore();
    } catch (...) {
      PyErr_NoMemory();
    }
  } catch (...) {
    try {
      internal_failure("unknown native exception").restore();
    } catch (...) {
      PyErr_NoMemory();
    }
  }
}

PyObject* type_error_type() { return PyExc_TypeError; }
PyObject* value_error_type() { return PyExc_ValueError; }
PyObject* memory_error_type() { return PyExc_MemoryError; }
PyObject* overflow_error_type() { return PyExc_OverflowError; }
PyObject* negative_value_error_type() {
  // The reference is kept for the life of the process, so callers get a borrowed one. After a
  // failure made stays null and the next call tries again.
  static PyObject* made = nullptr;
  if (made) return made;
  Ref bases = Ref::steal(PyTuple_Pack(2, PyExc_ValueError, PyExc_OverflowError));
  if (!bases) return nullptr;
  made = PyErr_NewExceptionWithDoc("pyvorn._native.NegativeValueError",
                                   "A negative int where a count or a size is wanted.", bases.get(), nullptr);
  return made;
}
PyObject* runtime_error_type() { return PyExc_RuntimeError; }
PyObject* attribute_error_type() { return PyExc_AttributeError; }
PyObject* not_implemented_error_type() { return PyExc_NotImplementedError; }
PyObject* key_error_type() { return PyExc_KeyError; }
PyObject* index_error_type() { return PyExc_IndexError; }
PyObject* system_error_type() { return PyExc_SystemError; }

namespace {

// The qualified name of `obj`'s class, "?" when it has none.
std::string class_name(Borrowed obj) {
  std::string name = "?";
  Ref qualname = Ref::steal(PyType_GetQualName(Py_TYPE(obj.get())));
  if (qualname) {
    Py_ssize_t size = 0;
    if (const char* s = PyUnicode_AsUTF8AndSize(qualname.get(), &size)) name.assign(s, static_cast<size_t>(size));
  }
  // Either lookup may have set an exception, and naming a class for a message must not leave one
  // pending.
  if (PyErr_Occurred()) PyErr_Clear();
  return name;
}

}  // namespace

Error not_an_instance(Borrowed obj, std::string_view expected) {
  return type_error(fmt::format("'{}' object is not an instance of '{}'", class_name(obj), expected));
}

Error not_a_number(Borrowed obj, std::string_view name) {
  return type_error(fmt::format("argument '{}': must be a number, not '{}'", name, class_name(obj)));
}

std::string os_error_message(int errnum) {
  char buffer[256];
  // GNU strerror_r returns the text, which need not be in `buffer`.
  const char* text = strerror_r(errnum, buffer, sizeof buffer);
  return fmt::format("{} (os error {})", text, errnum);
}

namespace {

PyObject* os_error_class(int errnum) {
  switch (errnum) {
    case ENOENT: return PyExc_FileNotFoundError;
    case EACCES:
    case EPERM: return PyExc_PermissionError;
    case EEXIST: return PyExc_FileExistsError;
    case EISDIR: return PyExc_IsADirectoryError;
    case ENOTDIR: return PyExc_NotADirectoryError;
    case EINTR: return PyExc_InterruptedError;
    case EAGAIN: return PyExc_BlockingIOError;
    case EPIPE: return PyExc_BrokenPipeError;
    case ECONNREFUSED: return PyExc_ConnectionRefusedError;
    case ECONNRESET: return PyExc_ConnectionResetError;
    case ECONNABORTED: return PyExc_ConnectionAbortedError;
    case ETIMEDOUT: return PyExc_TimeoutError;
    default: return PyExc_OSError;
  }
}

// One class per number cannot be a TypeGetter (a plain function pointer), so
// the common numbers get their own getters and the rest share OSError.
template <int N>
PyObject* os_class() {
  return os_error_class(N);
}

// The cases mirror os_error_class: a number added only there would still get os_class<0>, which is
// plain OSError. A template argument must be a compile-time constant, hence one case per number.
TypeGetter os_getter(int errnum) {
  switch (errnum) {
    case ENOENT: return os_class<ENOENT>;
    case EACCES: return os_class<EACCES>;
    case EPERM: return os_class<EPERM>;
    case EEXIST: return os_class<EEXIST>;
    case EISDIR: return os_class<EISDIR>;
    case ENOTDIR: return os_class<ENOTDIR>;
    case EINTR: return os_class<EINTR>;
    case EAGAIN: return os_class<EAGAIN>;
    case EPIPE: return os_class<EPIPE>;
    case ECONNREFUSED: return os_class<ECONNREFUSED>;
    case ECONNRESET: return os_class<ECONNRESET>;
    case ECONNABORTED: return os_class<ECONNABORTED>;
    case ETIMEDOUT: return os_class<ETIMEDOUT>;
    default: return os_class<0>;
  }
}

}  // namespace

// The exception is made later with the text as its sole argument, so ENOENT on Linux gives a
// FileNotFoundError reading "No such file or directory (os error 2)" whose errno attribute is
// None.
Error os_error(int errnum) { return Error(os_getter(errnum), os_error_message(errnum)); }

PyObject* internal_failure_type() {
  // Created once per process, on first use, with the interpreter lock held.
  static PyObject* type = nullptr;
  // If creation fails, type stays null with Python's error set; restore leaves that error pending,
  // and the next use tries again.
  if (!type) {
    type = PyErr_NewExceptionWithDoc("_native.InternalFailure",
                                     "A broken invariant inside the native code.",
                                     PyExc_BaseException, nullptr);
  }
  return type;
}

}  // namespace pyvorn_native::py
