/*
 * Turns oversized arguments into Python errors held in the result: check_alloc adds an index-range
 * test in front of check_size.
 */
#include "pyvorn_native/limits.h"

#include <fmt/format.h>

namespace pyvorn_native::limits {

std::string size_message(std::string_view name, uint64_t value, uint64_t limit) {
  return fmt::format("{} must be at most {}, got {}", name, limit, value);
}

py::Result<py::Unit> check_size(std::string_view name, uint64_t value, uint64_t limit) {
  // The limit itself passes: with MAX_DIMENSION, 65536 is accepted and 65537 fails.
  if (value > limit) return py::err(py::memory_error(size_message(name, value, limit)));
  return py::Unit{};
}

py::Result<py::Unit> check_alloc(std::string_view name, uint64_t value, uint64_t limit) {
  // Must precede the limit test, or these values would give MemoryError; 2^63 - 2 still goes on to
  // check_size.
  if (value >= uint64_t{INT64_MAX}) return py::err(py::overflow_error("cannot fit 'int' into an index-sized integer"));
  return check_size(name, value, limit);
}

}  // namespace pyvorn_native::limits
