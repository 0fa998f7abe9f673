/*
 * Turns Python option values into native ones and native enumerators back into their words. The
 * word converters match exactly, case included, and name the rejected text through one shared
 * quoting function. Padding is built on the saturating integer read: it tries a single integer
 * first, then a tuple, and checks the range last, before narrowing to 32 bits. The functions share
 * no state, and failures come back as error results.
 */
#include "pyvorn_native/convert.h"

#include <fmt/format.h>

#include "pyvorn_native/limits.h"
#include "vorn/protocol.h"

namespace pyvorn_native::convert {

std::string quoted(std::string_view text) { return vorn::protocol::quote_literal(text); }

py::Result<AlignMethod> align(std::string_view text) {
  if (text == "left") return AlignMethod::Left;
  if (text == "center") return AlignMethod::Center;
  if (text == "right") return AlignMethod::Right;
  return py::err(py::value_error(fmt::format("invalid align {}; expected left, center or right", quoted(text))));
}

py::Result<vorn::Justify> justify(std::optional<std::string_view> text) {
  if (!text || *text == "default") return vorn::Justify::Default;
  if (*text == "left") return vorn::Justify::Left;
  if (*text == "center") return vorn::Justify::Center;
  if (*text == "right") return vorn::Justify::Right;
  if (*text == "full") return vorn::Justify::Full;
  return py::err(py::value_error(
      fmt::format("invalid justify {}; expected left, center, right, full or default", quoted(*text))));
}

const char* justify_name(vorn::Justify justify) {
  switch (justify) {
    case vorn::Justify::Default: return "default";
    case vorn::Justify::Left: return "left";
    case vorn::Justify::Center: return "center";
    case vorn::Justify::Right: return "right";
    case vorn::Justify::Full: return "full";
  }
  // Reached just by a value outside the enumerators above, for which the function still has to
  // return a word.
  return "default";
}

const char* overflow_name(vorn::Overflow overflow) {
  switch (overflow) {
    case vorn::Overflow::Fold: return "fold";
    case vorn::Overflow::Crop: return "crop";
    case vorn::Overflow::Ellipsis: return "ellipsis";
    case vorn::Overflow::Ignore: return "ignore";
  }
  return "fold";
}

py::Result<vorn::Overflow> overflow(std::string_view text) {
  if (text == "fold") return vorn::Overflow::Fold;
  if (text == "crop") return vorn::Overflow::Crop;
  if (text == "ellipsis") return vorn::Overflow::Ellipsis;
  if (text == "ignore") return vorn::Overflow::Ignore;
  return py::err(
      py::value_error(fmt::format("invalid overflow {}; expected fold, crop, ellipsis or ignore", quoted(text))));
}

py::Result<int64_t> index(py::Borrowed obj) {
  py::Ref number = py::Ref::steal(PyNumber_Index(obj.get()));
  if (!number) return py::err(py::Error::fetch());
  long long v = PyLong_AsLongLong(number.get());
  // -1 is both a real value and the failure mark, so it counts as a failure only when an exception
  // is pending.
  if (v != -1 || !PyErr_Occurred()) return static_cast<int64_t>(v);
  // The test is on the object passed in, not on the number made from it: an int goes on to
  // saturate, while another object whose __index__ gives a huge number keeps the OverflowError.
  if (!PyLong_Check(obj.get())) return py::err(py::Error::fetch());
  // An int too large for 64 bits: saturate by its sign.
  PyErr_Clear();
  py::Ref zero = py::Ref::steal(PyLong_FromLong(0));
  if (!zero) return py::err(py::Error::fetch());
  // The sign picks the end of the range: 2**70 gives INT64_MAX and -2**70 gives INT64_MIN.
  int negative = PyObject_RichCompareBool(obj.get(), zero.get(), Py_LT);
  if (negative < 0) return py::err(py::Error::fetch());
  return negative ? INT64_MIN : INT64_MAX;
}

namespace {

// The value of `obj` as an Index, or nullopt with any error dropped.
std::optional<int64_t> index_or_nothing(py::Borrowed obj) {
  py::Result<int64_t> v = index(obj);
  if (v) return *v;
  return std::nullopt;
}

}  // namespace

py::Result<Padding> padding(py::Borrowed obj) {
  int64_t sides[4];
  bool shaped = false;
  // A bool is an integer here too, so True pads each side by 1.
  if (auto all = index_or_nothing(obj)) {
    sides[0] = sides[1] = sides[2] = sides[3] = *all;
    shaped = true;
  } else if (PyTuple_Check(obj.get())) {
    Py_ssize_t n = PyTuple_Size(obj.get());
    if (n == 2) {
      auto a = index_or_nothing(PyTuple_GetItem(obj.get(), 0));
      auto b = a ? index_or_nothing(PyTuple_GetItem(obj.get(), 1)) : std::nullopt;
      if (a && b) {
        // (1, 2) gives top and bottom 1, right and left 2.
        sides[0] = sides[2] = *a;
        sides[1] = sides[3] = *b;
        shaped = true;
      }
    } else if (n == 4) {
      shaped = true;
      // Stops at the first item that is not an integer; sides is then partly filled, but it is not
      // read unless shaped is true.
      for (Py_ssize_t k = 0; k < 4 && shaped; ++k) {
        auto v = index_or_nothing(PyTuple_GetItem(obj.get(), k));
        if (v) sides[k] = *v;
        else shaped = false;
      }
    }
  }
  if (!shaped) return py::err(py::value_error("padding must be 1, 2 or 4 integers"));
  for (int64_t v : sides) {
    // Runs before the casts below, which would otherwise wrap a negative or oversized side. An int
    // beyond 64 bits arrives saturated and is refused here, with the saturated number in the
    // message.
    if (v < 0 || static_cast<uint64_t>(v) > limits::MAX_DIMENSION)
      return py::err(py::value_error(fmt::format("padding must be between 0 and {}, got {}", limits::MAX_DIMENSION, v)));
  }
  return Padding{static_cast<uint32_t>(sides[0]), static_cast<uint32_t>(sides[1]), static_cast<uint32_t>(sides[2]),
                 static_cast<uint32_t>(sides[3])};
}

}  // namespace pyvorn_native::convert
