// The row lists of the Console class that other files of the console supply.
#include "pyvorn_native/console/internal.h"

namespace pyvorn_native::console {

std::vector<py::Member> console_members(std::vector<py::Member> base) {
  for (auto* more : {&print_members, &export_members}) {
    std::vector<py::Member> rows = more();
    base.insert(base.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
  }
  return base;
}

}  // namespace pyvorn_native::console
