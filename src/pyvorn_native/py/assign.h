// The convert-and-store step shared by the classes' constructors and
// property setters.
#pragma once

#include <utility>

#include "pyvorn_native/py/error.h"

namespace pyvorn_native::py {

// Stores what `convert` makes of `args` in `field`. When the conversion
// fails, `field` keeps its value and the conversion's error is returned.
//   Result<Unit> set_title(PyPanel& p, Borrowed v) { return assign(p.title, title_arg, v); }
template <typename Field, typename Convert, typename... Args>
Result<Unit> assign(Field& field, Convert&& convert, Args&&... args) {
  auto converted = std::forward<Convert>(convert)(std::forward<Args>(args)...);
  if (!converted) return err(std::move(converted).error());
  field = std::move(converted).value();
  return Unit{};
}

}  // namespace pyvorn_native::py
