// The object walker: any Python object to a tree of `Node` records, under
// length, string and depth limits, with cycle marks and a recursion budget.
//
// A walk runs with the interpreter lock held. When it has used more than
// 192 KiB of native stack it continues on a worker thread "pyvorn-pretty"
// with a 256 MiB stack (the caller waits with the lock released), so deep
// objects walk as far as the recursion budget (at most 3000 levels) allows.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pyvorn_native/code/pretty/layout.h"
#include "pyvorn_native/code/pretty/node.h"
#include "pyvorn_native/py/error.h"
#include "vorn/protocol.h"

namespace pyvorn_native::code::pretty {

struct Limits {
  std::optional<std::size_t> max_length;  // elements kept per container
  std::optional<std::size_t> max_string;  // items kept of a str, bytes or bytearray
  std::optional<std::size_t> max_depth;   // nesting levels expanded
};

// The tree of `obj`, or the Python error that ended the walk. `frames_used`
// is the number of Python frames the caller holds back from the budget.
py::Result<Node> walk_object(py::Borrowed obj, const Limits& limits, std::size_t frames_used);

// repr(type(obj)).
py::Result<std::string> type_repr(py::Borrowed obj);

// A shared handle of a new NativePretty made of the view.
std::shared_ptr<vorn::Renderable> shared_repr(Highlight highlight, Layout layout);

// The first `limit` elements walked by the container-depth pass: a dict's
// values; the items of a list, tuple, set, frozenset (or subclass); nothing
// for any other object.
py::Result<std::optional<std::vector<py::Ref>>> walked_children(py::Borrowed obj, std::optional<std::size_t> limit);

// Whether the object renders through the render protocol: a registered
// native class, or an attribute `__vorn__` or `__vorn_console__` (errors
// count as no).
bool is_vorn_renderable(py::Borrowed obj);

}  // namespace pyvorn_native::code::pretty
