// The Python class Location.
#include <fmt/format.h>

#include "pyvorn_native/ext/diagnostic/classes.h"
#include "vorn/protocol.h"
#include "vorn/siphash.h"

namespace pyvorn_native::ext::diagnostic {

namespace {

using py::Borrowed;
using py::Ref;

PyLocation location_new(std::string path, std::optional<std::size_t> line, std::optional<std::size_t> column) {
  return PyLocation{model::Location{std::move(path), line, column}};
}

std::string location_path(const PyLocation& l) { return l.core.path; }
std::optional<std::size_t> location_line(const PyLocation& l) { return l.core.line; }
std::optional<std::size_t> location_column(const PyLocation& l) { return l.core.column; }

// Absent numbers print as None, so a location with only a path ends in ", None, None)".
std::string location_repr(const PyLocation& l) {
  auto number = [](std::optional<std::size_t> n) { return n ? fmt::format("{}", *n) : std::string("None"); };
  return fmt::format("Location({}, {}, {})", vorn::protocol::quote_literal(l.core.path), number(l.core.line),
                     number(l.core.column));
}

// Ordering operators get NotImplemented. For == and !=, an operand that yields no PyLocation
// simply counts as unequal, so no error is raised.
Ref location_compare(const PyLocation& l, Borrowed other, int op) {
  if (op != Py_EQ && op != Py_NE) return py::not_implemented();
  const PyLocation* o = py::instance_value<PyLocation>(other);
  const bool equal = o && o->core == l.core;
  // For != on different values both sides of the inner == are false, so the result is Py_True.
  // Ref::borrow is used because Py_True and Py_False are shared objects.
  return Ref::borrow(equal == (op == Py_EQ) ? Py_True : Py_False);
}

// SipHash-1-3 with zero keys over the path, 0xFF, then each number as a
// little-endian 0, or 1 and the number: the same in every process.
std::int64_t location_hash(const PyLocation& l) {
  vorn::siphash::Hasher13 h;
  h.write(l.core.path);
  // The byte 0xFF never occurs in UTF-8, so it marks where the path ends and the numbers begin.
  h.write(std::string_view("\xff", 1));
  for (const std::optional<std::size_t>& n : {l.core.line, l.core.column}) {
    if (n) h.write_u64_le(1).write_u64_le(*n);
    else h.write_u64_le(0);
  }
  return static_cast<std::int64_t>(h.finish());
}

}  // namespace

const py::Class<PyLocation>& location_class() {
  static const py::Class<PyLocation> cls(
      "pyvorn.ext.diagnostic.Location", "`Location(path, line=None, column=None)`: `path:line:column`.",
      {
          py::init<&location_new>("Location(path, line=None, column=None)"),
          py::getter<&location_path>("path", ""),
          py::getter<&location_line>("line", ""),
          py::getter<&location_column>("column", ""),
          py::repr<&location_repr>(),
          py::richcompare<&location_compare>(),
          py::hash<&location_hash>(),
      });
  return cls;
}

}  // namespace pyvorn_native::ext::diagnostic
