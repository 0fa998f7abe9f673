// The Python class Constraint, allocate, and the converters of sizes,
// alignments, axes and overflow policies.
#include <fmt/format.h>

#include "pyvorn_native/ext/common.h"
#include "pyvorn_native/errors.h"
#include "pyvorn_native/ext/diagnostic/classes.h"
#include "pyvorn_native/ext/layout/classes.h"
#include "pyvorn_native/segment/segment.h"
#include "vorn/protocol.h"

namespace pyvorn_native::ext::layout {

namespace constraints = vorn_ext::layout::constraints;
using py::Ref;

namespace {


// Converts Python arguments into the engine's constraint, size, alignment, axis and overflow
// values, and gives Python the constraint class and the allocate function. constraint_arg is the
// shared reader: size_arg falls back to it for what is neither None nor a string, and allocate
// runs it on each item before the engine is called. Constraint errors from the engine go through
// constraint_error, so Python sees one exception type for them. The two name tables are
// positional: the index that match_name returns is cast straight to the enum, so the names must
// stay in the order of the enumerators.
constexpr std::string_view ALIGN_NAMES[] = {"start", "center", "end"};
constexpr std::string_view AXIS_NAMES[] = {"horizontal", "vertical"};

py::Result<PyConstraint> make_constraint(std::size_t min, std::optional<std::size_t> max,
                                         std::optional<std::size_t> preferred, std::optional<std::size_t> flex) {
  // An omitted flex depends on preferred: preferred=10 alone gives weight 0, while no arguments at
  // all give weight 1. An explicit flex is kept as it is, 0 included.
  Constraint c{min, max, preferred, flex.value_or(preferred ? 0 : 1)};
  // The check comes before the value is wrapped, so the constructor can't hand out a constraint
  // that the engine's check refuses.
  if (std::optional<constraints::ConstraintError> e = constraints::check(c)) return py::err(constraint_error(*e));
  return PyConstraint{c};
}

PyConstraint fixed(std::size_t size) { return PyConstraint{Constraint::fixed(size)}; }

std::size_t min_of(const PyConstraint& c) { return c.core.min; }
std::optional<std::size_t> max_of(const PyConstraint& c) { return c.core.max; }
std::optional<std::size_t> preferred_of(const PyConstraint& c) { return c.core.preferred; }
std::size_t flex_of(const PyConstraint& c) { return c.core.flex; }
std::string constraint_repr(const PyConstraint& c) { return c.core.debug_string(); }

py::Result<Ref> size_list(const std::vector<std::size_t>& values) {
  py::Result<Ref> list = py::checked(PyList_New(0));
  if (!list) return list;
  for (std::size_t v : values) {
    Ref n = Ref::steal(PyLong_FromSize_t(v));
    // PyList_Append takes its own reference and n drops the one it holds at the end of each pass,
    // so the list ends up as the sole owner. A null n must be caught before the append.
    if (!n || PyList_Append(list->get(), n.get()) < 0) return py::err(py::Error::fetch());
  }
  return list;
}

// All items are read into engine values before anything is allocated, so the first bad item ends
// the call with its own error and no partial result.
py::Result<Ref> allocate(std::size_t total, py::Borrowed items) {
  std::vector<Constraint> cs;
  py::Result<py::Unit> read = py::for_each(items, [&](py::Borrowed item) -> py::Result<py::Unit> {
    py::Result<Constraint> c = constraint_arg(item);
    if (!c) return py::err(std::move(c).error());
    cs.push_back(*c);
    return py::Unit{};
  });
  if (!read) return py::err(std::move(read).error());
  vorn::Result<constraints::Allocation, constraints::ConstraintError> a = constraints::allocate(total, cs);
  if (!a) return py::err(constraint_error(a.error()));
  py::Result<Ref> sizes = size_list(a->sizes);
  if (!sizes) return sizes;
  py::Result<Ref> relaxed = size_list(a->relaxed);
  if (!relaxed) return relaxed;
  Ref padding = Ref::steal(PyLong_FromSize_t(a->padding));
  if (!padding) return py::err(py::Error::fetch());
  // Python callers unpack this by position, so the order sizes, padding, relaxed is part of the
  // interface.
  return py::tuple_of({*sizes, padding, *relaxed});
}

}  // namespace

py::Error constraint_error(constraints::ConstraintError error) {
  return errors::ConstraintError::new_err(constraints::error_message(error));
}

py::Result<Constraint> constraint_arg(py::Borrowed obj) {
  // The integer reading is tried first and its error is dropped. 5 becomes Constraint::fixed(5);
  // -1 doesn't fit std::size_t, falls through to the instance test and ends as the TypeError about
  // Constraint.
  if (py::Result<std::size_t> n = py::from_python<std::size_t>(obj)) return Constraint::fixed(*n);
  const PyConstraint* c = py::instance_value<PyConstraint>(obj);
  if (!c) return py::err(py::not_an_instance(obj, "Constraint"));
  // Objects made through the static fixed method have not passed through check, so it is run again
  // here.
  if (std::optional<constraints::ConstraintError> e = constraints::check(c->core)) return py::err(constraint_error(*e));
  return c->core;
}

py::Result<Size> size_arg(py::Borrowed obj) {
  // An argument that was not passed (null) and an explicit None both mean no size.
  if (!obj || obj.is_none()) return Size{};
  // Strings are settled here, before constraint_arg, so that a misspelt word gets a message naming
  // the accepted forms. The comparison is exact: "Content" is refused.
  if (PyUnicode_Check(obj.get())) {
    py::Result<std::string> s = py::from_python<std::string>(obj);
    if (!s) return py::err(std::move(s).error());
    if (*s == "content") return Size{Size::Kind::Content, {}};
    return py::err(py::value_error(fmt::format("invalid size {}; expected a Constraint, an int or \"content\"",
                                               vorn::protocol::quote_literal(*s))));
  }
  py::Result<Constraint> c = constraint_arg(obj);
  if (!c) return py::err(std::move(c).error());
  return Size{Size::Kind::Given, *c};
}

py::Result<Align> alignment(std::string_view name) {
  py::Result<std::size_t> i = common::match_name(name, ALIGN_NAMES, "alignment");
  if (!i) return py::err(std::move(i).error());
  // For example "center" is found at index 1 and becomes the enumerator with value 1.
  return static_cast<Align>(*i);
}

py::Result<Axis> axis_name(std::string_view name) {
  py::Result<std::size_t> i = common::match_name(name, AXIS_NAMES, "axis");
  if (!i) return py::err(std::move(i).error());
  return static_cast<Axis>(*i);
}

py::Result<OverflowPolicy> overflow_name(std::string_view name) { return diagnostic::overflow_policy(name); }

// An error from the iteration or from one item drops the segments gathered so far; the caller gets
// either the whole vector or the error.
py::Result<std::vector<vorn::Segment>> segments_arg(py::Borrowed iterable) {
  std::vector<vorn::Segment> out;
  py::Result<py::Unit> r = py::for_each(iterable, [&](py::Borrowed item) -> py::Result<py::Unit> {
    const segment::PySegment* s = segment::as_segment(item);
    if (!s) return py::err(py::not_an_instance(item, "Segment"));
    out.push_back(s->to_core());
    return py::Unit{};
  });
  if (!r) return py::err(std::move(r).error());
  return out;
}

const py::Class<PyConstraint>& constraint_class() {
  // A function-local static: the class is set up on the first call, and later calls return the
  // same object.
  static const py::Class<PyConstraint> cls(
      "pyvorn.ext.layout.Constraint",
      "`Constraint(*, min=0, max=None, preferred=None, flex=1)`: how much of an\n"
      "axis a slot takes. `Constraint.fixed(n)` is exactly `n` (no flex).",
      {
          py::init<&make_constraint>("Constraint(*, min=0, max=None, preferred=None, flex=None)"),
          py::staticmethod<&fixed>("fixed", "fixed(size)", "Exactly `size` cells: a preferred size, no flex."),
          py::getter<&min_of>("min", "The least the slot should get."),
          py::getter<&max_of>("max", "The most the slot may get (`None`: unbounded)."),
          py::getter<&preferred_of>("preferred", "The size the slot asks for, or `None`."),
          py::getter<&flex_of>("flex", "The growth weight."),
          py::repr<&constraint_repr>(),
      });
  return cls;
}

const py::Functions& allocate_function() {
  static const py::Functions fns{{
      py::function<&allocate>(
          "allocate", "allocate(total, constraints)",
          "`allocate(total, constraints)`: split `total` cells between slots as\n"
          "`(sizes, padding, relaxed)`: `padding` is what was left over, `relaxed`\n"
          "the slots whose minimum had to give way."),
  }};
  return fns;
}

}  // namespace pyvorn_native::ext::layout
