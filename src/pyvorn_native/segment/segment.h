// The Python class Segment ("pyvorn.segment.Segment") and its conversions.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "pyvorn_native/py/py.h"
#include "vorn/segment.h"

namespace pyvorn_native::segment {

struct PySegment {
  std::string text;
  // The cells of `text`, when measured as it came in; else measured when asked.
  std::optional<std::size_t> cells;
  std::optional<vorn::Style> style;
  py::Ref control;  // the control object as given, or null
  bool is_control = false;

  vorn::Segment to_core() const;
  static PySegment from_core(const vorn::Segment& segment);

  int traverse(visitproc visit, void* arg) const { return control.visit(visit, arg); }
  void clear() { control.reset(); }
};

// The native value of `obj` when it is a Segment instance, else null.
const PySegment* as_segment(py::Borrowed obj);
// A new Python Segment.
py::Result<py::Ref> to_python(const vorn::Segment& segment);
// A new list of Python Segments.
py::Result<py::Ref> to_python(const std::vector<vorn::Segment>& segments);
// Every newline of non-control text in a segment of its own; the same list
// when no segment holds a newline among other text.
std::vector<vorn::Segment> split_newlines(std::vector<vorn::Segment> segments);

// Adds the class Segment to the module.
py::Result<py::Unit> register_(PyObject* module);

}  // namespace pyvorn_native::segment
