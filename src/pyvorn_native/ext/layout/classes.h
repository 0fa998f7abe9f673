// The native values of the layout group's Python classes and the converters
// they share.
#pragma once

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "pyvorn_native/ext/layout/layout.h"
#include "pyvorn_native/py/py.h"
#include "vorn/segment.h"
#include "vorn_ext/layout/constraints.h"
#include "vorn_ext/layout/node.h"
#include "vorn_ext/live.h"
#include "vorn_ext/target.h"

namespace pyvorn_native::ext::layout {

using vorn_ext::layout::constraints::Constraint;
using vorn_ext::layout::node::Align;
using vorn_ext::layout::node::Axis;
using vorn_ext::layout::overflow::OverflowPolicy;

struct PyConstraint {
  Constraint core;
};

// A size argument: none, "content", or a constraint.
struct Size {
  enum class Kind { None, Content, Given };
  Kind kind = Kind::None;
  Constraint constraint;
};

struct PyLayoutNode {
  // A leaf: the object to render (converted when the tree is built). A
  // split: null, with the axis and the child LayoutNode objects.
  py::Ref renderable;
  Axis axis = Axis::Horizontal;
  std::vector<py::Ref> children;
  Size width, height;
  bool content_width = false, content_height = false;
  Align align_horizontal = Align::Start, align_vertical = Align::Start;
  OverflowPolicy overflow = OverflowPolicy::Fold;

  int traverse(visitproc visit, void* arg) const;
  void clear();
};

struct PyOverflowing {
  py::Ref renderable;
  OverflowPolicy overflow = OverflowPolicy::Fold;

  int traverse(visitproc visit, void* arg) const { return renderable.visit(visit, arg); }
  void clear() { renderable.reset(); }
};

struct PyRegionId {
  vorn_ext::live::RegionId core;
};

class PyTextWriter;

struct PyLiveCoordinator {
  std::unique_ptr<vorn_ext::live::LiveCoordinator> core;
  PyTextWriter* writer = nullptr;  // owned by `core`
  std::shared_ptr<const vorn_ext::target::RenderTarget> target;
  // Threads printing and updating at once take turns: a method waits while
  // another thread's call writes (py/turn.h).
  py::Turn turn_;
  py::Turn& turn() { return turn_; }

  PyLiveCoordinator() = default;
  PyLiveCoordinator(PyLiveCoordinator&&) noexcept = default;
  PyLiveCoordinator& operator=(PyLiveCoordinator&&) noexcept = default;
  // Finishes an open coordinator (errors ignored), keeping any Python error
  // that is set.
  ~PyLiveCoordinator();

  int traverse(visitproc visit, void* arg) const;
  // Finishes the coordinator, then lets go of the file.
  void clear();
};

const py::Class<PyConstraint>& constraint_class();
const py::Class<PyLayoutNode>& layout_node_class();
const py::Class<PyOverflowing>& overflowing_class();
const py::Class<PyRegionId>& region_id_class();
const py::Class<PyLiveCoordinator>& live_coordinator_class();
// allocate; fit_segments.
const py::Functions& allocate_function();
const py::Functions& fit_segments_function();

// The converters of the renderable registry.
py::Result<std::unique_ptr<vorn::Renderable>> layout_node_renderable(const PyLayoutNode& node);
py::Result<std::unique_ptr<vorn::Renderable>> overflowing_renderable(const PyOverflowing& o);

// ConstraintError with the error's text ("invalid layout constraint: InvalidWeight").
py::Error constraint_error(vorn_ext::layout::constraints::ConstraintError error);
// A non-negative int n (Constraint.fixed(n)) or a Constraint (checked);
// else the TypeError of the failed Constraint conversion.
py::Result<Constraint> constraint_arg(py::Borrowed obj);
// None, "content", or what constraint_arg reads; another str raises
// ValueError "invalid size {}; expected a Constraint, an int or \"content\"".
py::Result<Size> size_arg(py::Borrowed obj);
// "start", "center" or "end", ASCII capitals lowered and "-" read as "_".
py::Result<Align> alignment(std::string_view name);
// "horizontal" or "vertical", read the same way.
py::Result<Axis> axis_name(std::string_view name);
// The overflow-policy names shared with the diagnostics group.
py::Result<OverflowPolicy> overflow_name(std::string_view name);
// Every item of `iterable` as an engine segment (TypeError for a non-Segment).
py::Result<std::vector<vorn::Segment>> segments_arg(py::Borrowed iterable);

}  // namespace pyvorn_native::ext::layout
