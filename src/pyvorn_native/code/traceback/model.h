// The traceback model: Frame, _SyntaxError, Stack and Trace, plain data that
// the capture fills and the renderer reads.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pyvorn_native/py/py.h"

namespace pyvorn_native::code::traceback {

struct Frame {
  std::string filename;
  std::int64_t lineno = 0;
  std::string name;
  std::string line;
  py::Ref locals;  // a dict, or null
  // ((start line, start column), (end line, end column)).
  std::optional<std::array<std::int64_t, 4>> last_instruction;

  int traverse(visitproc visit, void* arg) const { return locals.visit(visit, arg); }
  void clear() { locals.reset(); }
};

struct SyntaxErrorInfo {
  std::int64_t offset = 0;
  std::string filename;
  std::string line;
  std::int64_t lineno = 0;
  std::string msg;
  std::vector<std::string> notes;
};

// Groups nested deeper than this are captured and drawn without their
// members: each level costs the capture and the drawing some stack, and a
// thread's may be small. (The interpreter draws ten levels.)
inline constexpr int MOST_NESTED_GROUPS = 100;

struct ExcStack {
  std::string exc_type;
  std::string exc_value;
  py::Ref syntax_error;  // a _SyntaxError, or null
  bool is_cause = false;
  py::Ref frames;  // list
  std::vector<std::string> notes;
  bool is_group = false;
  py::Ref exceptions;  // list

  // A stack with new empty lists where `frames` or `exceptions` is null.
  static py::Result<ExcStack> make(std::string exc_type, std::string exc_value, py::Ref syntax_error, bool is_cause,
                                   py::Ref frames, std::vector<std::string> notes, bool is_group, py::Ref exceptions);

  int traverse(visitproc visit, void* arg) const {
    if (int e = syntax_error.visit(visit, arg)) return e;
    if (int e = frames.visit(visit, arg)) return e;
    return exceptions.visit(visit, arg);
  }
  void clear() {
    syntax_error.reset();
    frames.reset();
    exceptions.reset();
  }
};

struct Trace {
  py::Ref stacks;  // list

  int traverse(visitproc visit, void* arg) const { return stacks.visit(visit, arg); }
  void clear() { stacks.reset(); }
};

// A sequence of str as strings; a str itself is refused with TypeError.
py::Result<std::vector<std::string>> string_list(py::Borrowed value);

// New Python objects of the model classes.
py::Result<py::Ref> new_frame(Frame frame);
py::Result<py::Ref> new_syntax_error(SyntaxErrorInfo info);
py::Result<py::Ref> new_stack(ExcStack stack);
py::Result<py::Ref> new_trace(py::Ref stacks);

// The native values of model objects (null when `obj` is not one).
const Frame* as_frame(py::Borrowed obj);
const SyntaxErrorInfo* as_syntax_error(py::Borrowed obj);
const ExcStack* as_stack(py::Borrowed obj);
const Trace* as_trace(py::Borrowed obj);

// Frame, _SyntaxError, Stack, Trace.
py::Result<py::Unit> register_model(PyObject* module);

}  // namespace pyvorn_native::code::traceback
