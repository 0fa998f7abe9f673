// The convert-and-store step shared by the renderable classes' constructors
// and property setters.
#pragma once

#include <utility>

#include "pyvorn_native/py/error.h"

namespace pyvorn_native::renderables {

// Stores what `convert` makes of `value` in `field`. When the conversion
// fails, `field` keeps its value and the conversion's error is returned.
//   Result<Unit> set_title(PyPanel& p, Borrowed v) { return assign(p.title, title_arg, v); }
template <typename Field, typename Convert, typename Value>
py::Result<py::Unit> assign(Field& field, Convert&& convert, Value&& value) {
  auto converted = std::forward<Convert>(convert)(std::forward<Value>(value));
  if (!converted) return py::err(std::move(converted).error());
  field = std::move(converted).value();
  return py::Unit{};
}

}  // namespace pyvorn_native::renderables
