// The Python class Box ("pyvorn.box.Box") with its 19 constants, and box
// arguments of the other classes.
#pragma once

#include <optional>

#include "pyvorn_native/py/py.h"
#include "vorn/box.h"

namespace pyvorn_native::boxes {

// None: no box; a Box: a copy of its set; anything else: TypeError
// "box must be one of pyvorn.box's constants or None".
py::Result<std::optional<vorn::Box>> box_arg(py::Borrowed obj);
// The constant of pyvorn.box equal to `box`, or a new Box named "Box".
py::Result<py::Ref> to_py(const vorn::Box& box);

// Adds the class Box and the constants.
py::Result<py::Unit> register_(PyObject* module);

// A parameter type that reads with box_arg.
struct BoxArg {
  std::optional<vorn::Box> box;
};

}  // namespace pyvorn_native::boxes

namespace pyvorn_native::py {
template <>
struct From<boxes::BoxArg> {
  static Result<boxes::BoxArg> convert(Borrowed o) {
    Result<std::optional<vorn::Box>> r = boxes::box_arg(o);
    if (!r) return err(std::move(r).error());
    return boxes::BoxArg{std::move(r).value()};
  }
};
}  // namespace pyvorn_native::py
