// The Python class Box and its 19 constants.
#include "pyvorn_native/box/box.h"

#include <string>

#include "pyvorn_native/py/object.h"
#include "pyvorn_native/py/later.h"

namespace pyvorn_native::boxes {

namespace {

// The value inside a Python Box. `box` is held by value, so an instance keeps its own copy of the
// set and to_py can wrap one that matches no constant.
struct PyBox {
  std::string name;
  vorn::Box box;
};

struct Named {
  const char* name;
  const vorn::Box* box;
};

// The constants in the order they are added and matched.
constexpr Named CONSTANTS[] = {
    {"ASCII", &vorn::box::ASCII},
    {"ASCII2", &vorn::box::ASCII2},
    {"ASCII_DOUBLE_HEAD", &vorn::box::ASCII_DOUBLE_HEAD},
    {"SQUARE", &vorn::box::SQUARE},
    {"SQUARE_DOUBLE_HEAD", &vorn::box::SQUARE_DOUBLE_HEAD},
    {"MINIMAL", &vorn::box::MINIMAL},
    {"MINIMAL_HEAVY_HEAD", &vorn::box::MINIMAL_HEAVY_HEAD},
    {"MINIMAL_DOUBLE_HEAD", &vorn::box::MINIMAL_DOUBLE_HEAD},
    {"SIMPLE", &vorn::box::SIMPLE},
    {"SIMPLE_HEAD", &vorn::box::SIMPLE_HEAD},
    {"SIMPLE_HEAVY", &vorn::box::SIMPLE_HEAVY},
    {"HORIZONTALS", &vorn::box::HORIZONTALS},
    {"ROUNDED", &vorn::box::ROUNDED},
    {"HEAVY", &vorn::box::HEAVY},
    {"HEAVY_EDGE", &vorn::box::HEAVY_EDGE},
    {"HEAVY_HEAD", &vorn::box::HEAVY_HEAD},
    {"DOUBLE", &vorn::box::DOUBLE},
    {"DOUBLE_EDGE", &vorn::box::DOUBLE_EDGE},
    {"MARKDOWN", &vorn::box::MARKDOWN},
};

// "ROUNDED" gives "box.ROUNDED"; a set that to_py had to wrap under the name "Box" gives
// "box.Box".
std::string repr(const PyBox& b) { return "box." + b.name; }

const py::Class<PyBox>& box_class() {
  static const py::Class<PyBox> cls("pyvorn.box.Box",
                                    "A box style for tables and panels, such as `pyvorn.box.ROUNDED`.",
                                    {py::repr<&repr>()});
  return cls;
}

// A null type means that Python has set an exception, so it is fetched into the returned error and
// not left pending.
py::Result<py::Ref> new_box(std::string name, const vorn::Box& box) {
  PyTypeObject* t = box_class().type();
  if (!t) return py::err(py::Error::fetch());
  return py::checked(py::new_instance(t, PyBox{std::move(name), box}));
}

}  // namespace

// Two layers of result: an error is a wrong argument, while a success holding an empty optional is
// the valid answer "no box".
py::Result<std::optional<vorn::Box>> box_arg(py::Borrowed obj) {
  using Out = std::optional<vorn::Box>;
  if (!obj || obj.is_none()) return Out();
  if (const PyBox* b = py::instance_value<PyBox>(obj)) return Out(b->box);
  return py::err(py::type_error("box must be one of pyvorn.box's constants or None"));
}

py::Result<py::Ref> to_py(const vorn::Box& box) {
  // Sets are compared by content, not by address, so a copy of a constant still finds its name;
  // were two entries equal, the earlier one would win.
  for (const Named& c : CONSTANTS) {
    // Reading the attribute from the Python module hands back the object stored there under that
    // name, not a second Box.
    if (*c.box == box) return py::import_attr("pyvorn.box", c.name);
  }
  return new_box("Box", box);
}

py::Result<py::Unit> register_(PyObject* module) {
  py::Result<py::Unit> r = py::add_class_later<&box_class>(module, "Box");
  if (!r) return r;
  // The first failure ends the loop and is returned; constants added before it stay in the module.
  for (const Named& c : CONSTANTS) {
    py::Result<py::Ref> b = new_box(c.name, *c.box);
    if (!b) return py::err(std::move(b).error());
    r = py::add(module, c.name, std::move(b).value());
    if (!r) return r;
  }
  return py::Unit{};
}

}  // namespace pyvorn_native::boxes
