// Upper limits of the size arguments that every class checks before it
// allocates or renders anything.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "pyvorn_native/py/error.h"

namespace pyvorn_native::limits {

// Widths, heights, max_height, min_width, max_width, the console height,
// tab_size, code_width, pretty printing's indent_size, a table's leading and
// each padding value.
inline constexpr uint64_t MAX_DIMENSION = uint64_t{1} << 16;
// Lengths and counts of Text operations (fit, align, pad, truncate, ...).
inline constexpr uint64_t MAX_TEXT_LENGTH = uint64_t{1} << 28;
// The count of blank lines that Console.line writes.
inline constexpr uint64_t MAX_NEW_LINES = uint64_t{1} << 24;

// "{name} must be at most {limit}, got {value}".
std::string size_message(std::string_view name, uint64_t value, uint64_t limit);

// Fails with MemoryError (size_message) when value > limit.
py::Result<py::Unit> check_size(std::string_view name, uint64_t value, uint64_t limit);

// Like check_size, but a value of 2^63 - 1 or more first fails with
// OverflowError "cannot fit 'int' into an index-sized integer".
py::Result<py::Unit> check_alloc(std::string_view name, uint64_t value, uint64_t limit);

}  // namespace pyvorn_native::limits
