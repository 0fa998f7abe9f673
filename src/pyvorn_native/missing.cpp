#include "pyvorn_native/missing.h"

#include <cstring>

#include <fmt/format.h>

#include "pyvorn_native/py/object.h"

namespace pyvorn_native::missing {

namespace {

struct Row {
  const char* member;      // as users call it
  const char* class_name;  // in pyvorn._native
};

// What each member waits for.
constexpr Row ROWS[] = {
    {"Pretty.highlighter", "ReprHighlighter"},
};

}  // namespace

py::Result<py::Ref> handed_over_class(const char* member) {
  const Row* row = nullptr;
  for (const Row& r : ROWS) {
    if (std::strcmp(r.member, member) == 0) row = &r;
  }
  if (!row) return py::err(py::internal_failure(fmt::format("{} hands over to no listed class", member)));
  py::Result<py::Ref> module = py::import("pyvorn._native");
  if (!module) return module;
  py::Result<py::Ref> cls = py::optional_attr(*module, row->class_name);
  if (!cls || *cls) return cls;
  return py::err(py::not_implemented_error(
      fmt::format("{} needs the {} class, which this build does not have yet", row->member, row->class_name)));
}

}  // namespace pyvorn_native::missing
