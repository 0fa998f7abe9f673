// The art registration and the argument helpers its classes share.
#include "pyvorn_native/art/art.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include "pyvorn_native/art/diff.h"
#include "pyvorn_native/art/figlet.h"
#include "pyvorn_native/art/gif.h"
#include "pyvorn_native/art/image.h"
#include "pyvorn_native/art/mermaid.h"
#include "pyvorn_native/errors.h"
#include "pyvorn_native/py/object.h"
#include "pyvorn_native/py/value.h"
#include "vorn/console.h"

namespace pyvorn_native::art {

// The error family is added before the classes' own registrations. The first failure ends the
// chain and is returned; what was already added to the module is not taken back.
py::Result<py::Unit> register_(PyObject* module) {
  if (auto r = errors::add_family(module, errors::Family::Art); !r) return r;
  if (auto r = image::register_(module); !r) return r;
  if (auto r = figlet::register_(module); !r) return r;
  if (auto r = gif::register_(module); !r) return r;
  if (auto r = diff::register_(module); !r) return r;
  return mermaid::register_(module);
}

// Makes the exception instance now rather than when it is raised, because the "kind" attribute has
// to be set on an object. If the instance cannot be made, the Python error that caused this is
// returned in its place.
py::Error kinded(py::TypeGetter type, std::string message, std::string_view kind) {
  py::Error error(type, std::move(message));
  py::Ref instance = error.instance();
  if (!instance) return py::Error::fetch();
  py::Result<py::Ref> k = py::new_str(kind);
  // Failing to set the attribute is not worth losing the real error for: the failure is cleared
  // and the instance goes out without its kind.
  if (!k || PyObject_SetAttrString(instance.get(), "kind", k->get()) < 0) PyErr_Clear();
  return py::Error::of_instance(instance);
}

// Gives names one spelling for comparison: trimmed, ASCII letters in lower case, underscores as
// hyphens. " Foo_Bar\n" becomes "foo-bar". Letters outside ASCII keep their case.
std::string normalized(std::string_view text) {
  // Unicode white space at both ends: decode, strip through Python's own rule
  // only when the text is not plain ASCII.
  std::size_t begin = 0, end = text.size();
  // The range 0x1c to 0x1f is included because Python's str.strip counts those separators as white
  // space, so plain ASCII text gets the same result without a call into Python.
  auto ascii_space = [](unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r') || (c >= 0x1c && c <= 0x1f); };
  while (begin < end && ascii_space(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && ascii_space(static_cast<unsigned char>(text[end - 1]))) --end;
  std::string out(text.substr(begin, end - begin));
  const bool ascii = std::all_of(out.begin(), out.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (!ascii) {
    py::Result<py::Ref> s = py::new_str(out);
    if (s) {
      py::Result<py::Ref> stripped = py::call_method_no_args(*s, "strip");
      if (stripped) {
        py::Result<std::string> t = py::from_python<std::string>(*stripped);
        if (t) out = std::move(t).value();
      }
    }
    // If any step above failed, out still holds the text trimmed of ASCII white space, and that is
    // used.
    PyErr_Clear();
  }
  // Working byte by byte is sound for UTF-8, since the bytes of a multi-byte character are all
  // 0x80 or above and match neither test.
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    else if (c == '_') c = '-';
  }
  return out;
}

// Python's own repr, so numbers in messages read as the Python user writes them. Should that fail,
// the error is cleared and fmt's spelling is used, which may differ.
std::string repr_float(double value) {
  py::Result<py::Ref> f = py::checked(PyFloat_FromDouble(value));
  if (f) {
    py::Result<std::string> r = py::repr_of(*f);
    if (r) return std::move(r).value();
  }
  PyErr_Clear();
  return fmt::format("{}", value);
}

// Has three outcomes: a copy of the bytes, an error when reading them failed, or an empty optional
// when the object is not one of the accepted types. An empty bytes object gives a present, empty
// string, so callers must test the optional and not the length.
py::Result<std::optional<std::string>> buffer_bytes(py::Borrowed obj) {
  PyObject* o = obj.get();
  if (PyBytes_Check(o)) {
    char* data = nullptr;
    Py_ssize_t size = 0;
    if (PyBytes_AsStringAndSize(o, &data, &size) < 0) return py::err(py::Error::fetch());
    return std::optional<std::string>(std::string(data, static_cast<std::size_t>(size)));
  }
  if (PyByteArray_Check(o)) {
    const char* data = PyByteArray_AsString(o);
    const Py_ssize_t size = PyByteArray_Size(o);
    if (size < 0) return py::err(py::Error::fetch());
    return std::optional<std::string>(std::string(data ? data : "", static_cast<std::size_t>(size)));
  }
  if (Py_IS_TYPE(o, &PyMemoryView_Type)) {
    // bytes(view): a contiguous copy whatever the view's layout.
    py::Result<py::Ref> b = py::checked(PyBytes_FromObject(o));
    if (!b) return py::err(std::move(b).error());
    // This goes one level deep at most: b is a bytes object, which the first branch takes. It
    // stays alive in b until its data has been copied.
    return buffer_bytes(*b);
  }
  return std::optional<std::string>();
}

// Takes a snapshot of a Python console's settings through its attributes. Later changes to the
// Python object do not reach the result. Each lookup may raise, and the first error is returned.
py::Result<vorn::Console> core_console(py::Borrowed console) {
  vorn::ConsoleBuilder b;
  py::Result<py::Ref> system = py::getattr(console, "color_system");
  if (!system) return py::err(std::move(system).error());
  if (system->is_none()) {
    // None is assigned as an empty choice instead of leaving the builder's field untouched.
    b.color_system = std::optional<vorn::ColorSystem>();
  } else {
    py::Result<std::string> name = py::from_python<std::string>(*system);
    if (!name) return py::err(std::move(name).error());
    if (*name == "standard") b.color_system = std::optional<vorn::ColorSystem>(vorn::ColorSystem::Standard);
    else if (*name == "256") b.color_system = std::optional<vorn::ColorSystem>(vorn::ColorSystem::EightBit);
    else if (*name == "truecolor") b.color_system = std::optional<vorn::ColorSystem>(vorn::ColorSystem::Truecolor);
    else if (*name == "windows") b.color_system = std::optional<vorn::ColorSystem>(vorn::ColorSystem::Windows);
    else return py::err(bad_choice("color system", *name, "a Console's color system"));
  }
  auto flag = [&](const char* attr) -> py::Result<bool> {
    py::Result<py::Ref> v = py::getattr(console, attr);
    if (!v) return py::err(std::move(v).error());
    return py::from_python<bool>(*v);
  };
  auto count = [&](const char* attr) -> py::Result<std::size_t> {
    py::Result<py::Ref> v = py::getattr(console, attr);
    if (!v) return py::err(std::move(v).error());
    return py::from_python<std::size_t>(*v);
  };
  py::Result<bool> terminal = flag("is_terminal");
  if (!terminal) return py::err(std::move(terminal).error());
  py::Result<std::size_t> width = count("width");
  if (!width) return py::err(std::move(width).error());
  py::Result<std::size_t> height = count("height");
  if (!height) return py::err(std::move(height).error());
  py::Result<bool> no_color = flag("no_color");
  if (!no_color) return py::err(std::move(no_color).error());
  py::Result<bool> legacy = flag("legacy_windows");
  if (!legacy) return py::err(std::move(legacy).error());
  py::Result<bool> safe_box = flag("safe_box");
  if (!safe_box) return py::err(std::move(safe_box).error());
  // The builder gets these values only after all the lookups and conversions have succeeded.
  b.is_terminal = *terminal;
  b.width = *width;
  b.height = *height;
  b.no_color = *no_color;
  b.legacy_windows = *legacy;
  b.safe_box = *safe_box;
  return b.build();
}

// The class is looked up at call time, not when the module is registered, so registration does not
// need pyvorn.console.
py::Result<py::Ref> default_console() {
  py::Result<py::Ref> cls = py::import_attr("pyvorn.console", "Console");
  if (!cls) return cls;
  return py::checked(PyObject_CallNoArgs(cls->get()));
}

// Python's repr quotes and escapes the text, so a line feed in a value shows as \n and does not
// break the message. The fallback only puts quotes around it.
std::string repr_str(std::string_view text) {
  py::Result<py::Ref> s = py::new_str(text);
  if (s) {
    py::Result<std::string> r = py::repr_of(*s);
    if (r) return std::move(r).value();
  }
  return fmt::format("'{}'", text);
}

// For the label "color system" and the value neon the message starts "invalid color system 'neon';
// expected".
py::Error bad_choice(std::string_view label, std::string_view value, std::string_view expected) {
  return py::value_error(fmt::format("invalid {} {}; expected {}", label, repr_str(value), expected));
}

// An empty optional means the object is not a path at all, which leaves the caller free to read it
// another way. A bytes object ends there too, as it has no __fspath__; the type error below is for
// path objects whose __fspath__ returns bytes.
py::Result<std::optional<std::string>> path_arg(py::Borrowed obj) {
  if (!PyUnicode_Check(obj.get())) {
    py::Result<bool> has = py::has_attr(obj, "__fspath__");
    if (!has) return py::err(std::move(has).error());
    if (!*has) return std::optional<std::string>();
  }
  py::Result<py::Ref> fspath = py::import_attr("os", "fspath");
  if (!fspath) return py::err(std::move(fspath).error());
  py::Result<py::Ref> path = py::call(*fspath, obj);
  if (!path) return py::err(std::move(path).error());
  if (!PyUnicode_Check(path->get()))
    return py::err(py::type_error("bytes paths are not supported; pass a str path"));
  py::Result<std::string> text = py::from_python<std::string>(*path);
  if (!text) return py::err(std::move(text).error());
  return std::optional<std::string>(std::move(text).value());
}

namespace {

// OSError(errno, os.strerror(errno), path): Python picks the subclass.
py::Error os_error_for(int errnum, const std::string& path) {
  // If a step in building the exception fails, that step's own error is returned instead.
  py::Result<py::Ref> strerror = py::import_attr("os", "strerror");
  if (!strerror) return std::move(strerror).error();
  py::Result<py::Ref> number = py::checked(PyLong_FromLong(errnum));
  if (!number) return std::move(number).error();
  py::Result<py::Ref> text = py::call(*strerror, *number);
  if (!text) return std::move(text).error();
  // Decoding with "replace" keeps a path that is not valid UTF-8 from hiding the system error
  // behind a decoding error.
  py::Result<py::Ref> name = py::checked(PyUnicode_DecodeUTF8(path.data(), static_cast<Py_ssize_t>(path.size()), "replace"));
  if (!name) return std::move(name).error();
  py::Result<py::Ref> exc = py::call(py::Borrowed(PyExc_OSError), *number, *text, *name);
  if (!exc) return std::move(exc).error();
  return py::Error::of_instance(*exc);
}

}  // namespace

py::Error os_error_at(int errnum, const std::string& path) { return os_error_for(errnum, path); }

py::Result<std::string> read_file(const std::string& path) {
  // As Python's own open refuses it: the name would end at the NUL.
  if (path.find('\0') != std::string::npos) return py::err(py::value_error("embedded null byte"));
  // O_CLOEXEC keeps the descriptor from passing to a program started while the file is being read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return py::err(os_error_for(errno, path));
  std::string data;
  char buffer[65536];
  // The count is of passes, not bytes: 16 full reads of 65536 bytes make 1 MiB, but short reads
  // from a pipe bring the check sooner.
  for (std::size_t reads = 1;; ++reads) {
    // A source that never ends (a device, a pipe that keeps writing) is
    // read until Ctrl+C: the signal handlers run every 1 MiB read.
    if (reads % 16 == 0 && PyErr_CheckSignals() < 0) {
      ::close(fd);
      return py::err(py::Error::fetch());
    }
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      // An interrupted read is tried again unless a Python signal handler raised, in which case
      // that exception ends the reading.
      if (errno == EINTR) {
        if (PyErr_CheckSignals() < 0) {
          ::close(fd);
          return py::err(py::Error::fetch());
        }
        continue;
      }
      // errno is saved first because close may overwrite it.
      const int e = errno;
      ::close(fd);
      return py::err(os_error_for(e, path));
    }
    // Zero marks the end of the file, so an empty file gives an empty string and not an error.
    if (n == 0) break;
    data.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return data;
}

}  // namespace pyvorn_native::art
