// cli_main(program, argv): converts both word lists to operating-system bytes,
// releases the interpreter lock for the whole run, and returns the status.
#include <Python.h>

#include <cstdio>
#include <string>
#include <vector>

#include "pyvorn_native/py/error.h"
#include "pyvorn_native/py/gil.h"
#include "pyvorn_native/py/module.h"
#include "pyvorn_native/py/object.h"
#include "pyvorn_native/py/class.h"
#include "pyvorn_native/py/value.h"
#include "vorn_cli/run.h"

namespace pyvorn_native::cli {

namespace {

// The qualified name of an object's type, for messages.
std::string type_name(py::Borrowed obj) {
  std::string name = "?";
  py::Ref qualname = py::Ref::steal(PyType_GetQualName(Py_TYPE(obj.get())));
  Py_ssize_t size = 0;
  if (const char* s = qualname ? PyUnicode_AsUTF8AndSize(qualname.get(), &size) : nullptr)
    name.assign(s, static_cast<std::size_t>(size));
  if (PyErr_Occurred()) PyErr_Clear();
  return name;
}

// One word as the bytes the operating system would see: bytes as they are, a
// str encoded as os.fsencode does (surrogates escaped back to bytes), a
// path-like through its __fspath__.
py::Result<std::string> os_word(py::Borrowed item, const char* argument) {
  py::Ref path = py::Ref::steal(PyOS_FSPath(item.get()));
  if (!path) {
    PyErr_Clear();
    return py::err(py::type_error(std::string("cli_main() argument '") + argument +
                                  "' must hold str, bytes or os.PathLike objects, not " +
                                  type_name(item)));
  }
  py::Ref bytes = PyBytes_Check(path.get()) ? std::move(path) : py::Ref::steal(PyUnicode_EncodeFSDefault(path.get()));
  if (!bytes) return py::err(py::Error::fetch());
  char* data = nullptr;
  Py_ssize_t size = 0;
  if (PyBytes_AsStringAndSize(bytes.get(), &data, &size) < 0) return py::err(py::Error::fetch());
  return std::string(data, static_cast<std::size_t>(size));
}

py::Result<std::vector<std::string>> os_words(py::Borrowed list, const char* argument) {
  if (!PyList_Check(list.get()) && !PyTuple_Check(list.get()))
    return py::err(py::type_error(std::string("cli_main() argument '") + argument + "' must be a list, not " +
                                  type_name(list)));
  std::vector<std::string> words;
  py::Result<py::Unit> r = py::for_each(list, [&](py::Borrowed item) -> py::Result<py::Unit> {
    py::Result<std::string> w = os_word(item, argument);
    if (!w) return py::err(std::move(w).error());
    words.push_back(std::move(w).value());
    return py::Unit{};
  });
  if (!r) return py::err(std::move(r).error());
  return words;
}

// Flushes a standard stream of sys, ignoring any failure.
void flush_python_stream(const char* name) {
  PyObject* stream = PySys_GetObject(name);  // borrowed
  if (!stream || stream == Py_None) return;
  (void)py::call_method(stream, "flush");
}

py::Result<long> cli_main(py::Borrowed program, py::Borrowed argv) {
  py::Result<std::vector<std::string>> program_words = os_words(program, "program");
  if (!program_words) return py::err(std::move(program_words).error());
  py::Result<std::vector<std::string>> argument_words = os_words(argv, "argv");
  if (!argument_words) return py::err(std::move(argument_words).error());
  std::string interpreter;
  if (PyObject* executable = PySys_GetObject("executable"); executable && executable != Py_None) {
    py::Result<std::string> e = os_word(py::Borrowed(executable), "program");
    if (e) interpreter = std::move(e).value();
    else PyErr_Clear();
  }
  // What Python code printed before the run comes before the run's output.
  flush_python_stream("stdout");
  flush_python_stream("stderr");
  const std::vector<std::string> words = vorn_cli::resolve_program(*program_words, interpreter);
  const std::uint8_t status = py::allow_threads([&] {
    const std::uint8_t s = vorn_cli::run_embedded(words, *argument_words);
    std::fflush(stdout);
    return s;
  });
  return static_cast<long>(status);
}

}  // namespace

py::Result<py::Unit> register_(PyObject* module) {
  static const py::Functions fns{{
      py::function<&cli_main>(
          "cli_main", "cli_main(program, argv)",
          "Run the vorn command line once and return its exit status.\n\n"
          "`program` is the command that starts the command line again (for child\n"
          "processes; empty means this interpreter with -m pyvorn); `argv` the\n"
          "arguments after the program name. Each is a list of str, bytes or\n"
          "path-like objects. The interpreter lock is released for the whole run,\n"
          "and runs from several threads take turns. The process is never ended."),
  }};
  return py::add_functions(module, fns);
}

}  // namespace pyvorn_native::cli
