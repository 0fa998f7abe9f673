// Converters of the enumerated string options and of padding, shared by every
// class, and the saturating integer index.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pyvorn_native/py/value.h"
#include "vorn/justify.h"

namespace pyvorn_native::convert {

enum class AlignMethod { Left, Center, Right };

// "left", "center" or "right", exactly; else ValueError
// "invalid align {}; expected left, center or right".
py::Result<AlignMethod> align(std::string_view text);
// None and "default" give Default; "left", "center", "right", "full"; else
// ValueError "invalid justify {}; expected left, center, right, full or default".
py::Result<vorn::Justify> justify(std::optional<std::string_view> text);
// The word of a justification: "default", "left", "center", "right", "full".
const char* justify_name(vorn::Justify justify);
// "fold", "crop", "ellipsis", "ignore"; else ValueError
// "invalid overflow {}; expected fold, crop, ellipsis or ignore".
py::Result<vorn::Overflow> overflow(std::string_view text);
// The word of an overflow method: "fold", "crop", "ellipsis", "ignore".
const char* overflow_name(vorn::Overflow overflow);

// The rejected text as it appears in those messages: in double quotes, with
// \" \\ \t \r \n \0 escapes and \u{hex} for other characters that do not print.
std::string quoted(std::string_view text);

struct Padding {
  uint32_t top = 0, right = 0, bottom = 0, left = 0;
  bool operator==(const Padding&) const = default;
};

// One integer (all sides), a tuple of 2 (top and bottom, right and left) or a
// tuple of 4 (top, right, bottom, left); else ValueError "padding must be 1, 2
// or 4 integers". Each side must be 0 to 65536: ValueError "padding must be
// between 0 and 65536, got {}".
py::Result<Padding> padding(py::Borrowed obj);

// An index-like object (int, bool, __index__) as a signed 64-bit number; an
// int too large either way saturates at the ends of the range. Other failures
// are the interpreter's conversion error.
py::Result<int64_t> index(py::Borrowed obj);

// A parameter type that reads with `index`.
struct Index {
  int64_t value = 0;
};

}  // namespace pyvorn_native::convert

namespace pyvorn_native::py {
template <>
struct From<convert::Index> {
  static Result<convert::Index> convert(Borrowed o) {
    Result<int64_t> v = pyvorn_native::convert::index(o);
    if (!v) return err(std::move(v).error());
    return convert::Index{*v};
  }
};
template <>
struct From<convert::Padding> {
  static Result<convert::Padding> convert(Borrowed o) { return pyvorn_native::convert::padding(o); }
};
}  // namespace pyvorn_native::py
