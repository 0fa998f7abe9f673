// The art registration and the argument helpers its classes share.
#include "pyvorn_native/art/art.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include "pyvorn_native/art/figlet.h"
#include "pyvorn_native/art/mermaid.h"
#include "pyvorn_native/errors.h"
#include "pyvorn_native/py/object.h"
#include "pyvorn_native/py/value.h"

namespace pyvorn_native::art {

py::Result<py::Unit> register_(PyObject* module) {
  if (auto r = errors::add_family(module, errors::Family::Art); !r) return r;
  // The image classes come here when they are written.
  if (auto r = figlet::register_(module); !r) return r;
  // The animation and image-diff classes come here when they are written.
  return mermaid::register_(module);
}

std::string repr_str(std::string_view text) {
  py::Result<py::Ref> s = py::new_str(text);
  if (s) {
    py::Result<std::string> r = py::repr_of(*s);
    if (r) return std::move(r).value();
  }
  return fmt::format("'{}'", text);
}

py::Error bad_choice(std::string_view label, std::string_view value, std::string_view expected) {
  return py::value_error(fmt::format("invalid {} {}; expected {}", label, repr_str(value), expected));
}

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
  py::Result<py::Ref> strerror = py::import_attr("os", "strerror");
  if (!strerror) return std::move(strerror).error();
  py::Result<py::Ref> number = py::checked(PyLong_FromLong(errnum));
  if (!number) return std::move(number).error();
  py::Result<py::Ref> text = py::call(*strerror, *number);
  if (!text) return std::move(text).error();
  py::Result<py::Ref> name = py::checked(PyUnicode_DecodeUTF8(path.data(), static_cast<Py_ssize_t>(path.size()), "replace"));
  if (!name) return std::move(name).error();
  py::Result<py::Ref> exc = py::call(py::Borrowed(PyExc_OSError), *number, *text, *name);
  if (!exc) return std::move(exc).error();
  return py::Error::of_instance(*exc);
}

}  // namespace

py::Result<std::string> read_file(const std::string& path) {
  // As Python's own open refuses it: the name would end at the NUL.
  if (path.find('\0') != std::string::npos) return py::err(py::value_error("embedded null byte"));
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return py::err(os_error_for(errno, path));
  std::string data;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) {
        if (PyErr_CheckSignals() < 0) {
          ::close(fd);
          return py::err(py::Error::fetch());
        }
        continue;
      }
      const int e = errno;
      ::close(fd);
      return py::err(os_error_for(e, path));
    }
    if (n == 0) break;
    data.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return data;
}

}  // namespace pyvorn_native::art
