// Item and Action: the entries of the Python selection lists, and the
// conversions the lists use for each run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pyvorn_native/py/error.h"
#include "vorn_interact/event.h"
#include "vorn_interact/item.h"

namespace pyvorn_native::interact {

struct PyAction {
  std::string id;
  std::string label;
  std::string key;  // as passed
  vorn_interact::event::Key parsed;
};

struct PyItem {
  py::Ref value;
  std::string label;
  std::optional<std::string> description;
  py::Ref preview;  // null: none
  std::vector<std::pair<std::string, std::string>> metadata;
  std::vector<std::string> keywords;
  std::vector<PyAction> actions;

  int traverse(visitproc visit, void* arg) const {
    if (int r = value.visit(visit, arg)) return r;
    return preview.visit(visit, arg);
  }
  void clear() {
    py::Ref v = std::move(value), p = std::move(preview);
  }
};

using CoreItem = vorn_interact::item::Item<std::size_t>;

// A list's `items` argument: Item objects kept as they are, any other element
// wrapped in a new Item labelled with its str(); a str is refused.
py::Result<std::vector<py::Ref>> items_arg(py::Borrowed obj);
// A new list of the items' value objects.
py::Result<py::Ref> item_values(const std::vector<py::Ref>& items);
// The value object of item `index` (a new reference), or an IndexError-free
// InteractError when the index is outside the items.
py::Result<py::Ref> item_value(const std::vector<py::Ref>& items, std::size_t index);
// The engine items of one run: item i gets the value i.
py::Result<std::vector<CoreItem>> core_items(const std::vector<py::Ref>& items);
// "auto" 0, "right" 1, "below" 2, "hidden" 3; else ValueError
// "invalid preview {}; expected auto, right, below or hidden".
py::Result<std::uint8_t> preview_layout(std::string_view text);
// Reports the Item objects to the garbage collector.
int visit_items(const std::vector<py::Ref>& items, visitproc visit, void* arg);

}  // namespace pyvorn_native::interact
