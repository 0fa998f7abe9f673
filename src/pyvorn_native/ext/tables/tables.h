// The typed and streaming tables of "pyvorn.ext.table": the native values of
// their Python classes and the conversions they share (cell values both
// ways, rows, column lists, sort specifications, aggregate lists, frame
// arguments and table arguments).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "pyvorn_native/py/py.h"
#include "vorn/style.h"
#include "vorn_ext/table/data.h"
#include "vorn_ext/table/group.h"
#include "vorn_ext/table/sort.h"
#include "vorn_ext/table/stream.h"
#include "vorn_ext/table/value.h"

namespace pyvorn_native::ext::tables {

namespace model = vorn_ext::table;

// The classes below holding a Python formatter or aggregate function show it
// to the collector while they alone hold it (data.cpp).
struct PyDataColumn {
  model::Column core;
  int traverse(visitproc visit, void* arg) const;
  void clear();
};
struct PySortKey {
  model::sort::SortKey core;
};
struct PyAggregate {
  model::group::Aggregate core;
  int traverse(visitproc visit, void* arg) const;
  void clear();
};
struct PyGroupBy {
  model::group::GroupBy core;
  int traverse(visitproc visit, void* arg) const;
  void clear();
};
struct PyTableData {
  model::data::TableData core;
  int traverse(visitproc visit, void* arg) const;
  void clear();
};
struct PyTableSort {
  std::vector<model::sort::SortKey> keys;
};
struct PyTableGroup {
  model::group::GroupBy grouping;
  int traverse(visitproc visit, void* arg) const;
  void clear();
};

// Visits the Python formatters of the columns that these columns alone hold.
int visit_columns(const std::vector<model::Column>& columns, visitproc visit, void* arg);

// The Python face of a streaming table: the shared engine state, and the
// Python keys mapped to the engine's key ids.
struct PyStreamingTable {
  std::shared_ptr<model::stream::Shared> shared;
  py::Ref keys;  // dict: key -> id
  std::unordered_map<std::uint64_t, py::Ref> key_objects;
  std::uint64_t next_id = 0;
  std::shared_ptr<void> gate;  // the gate over the key maps (streaming.cpp)

  int traverse(visitproc visit, void* arg) const;
  void clear();
};

const py::Class<PyDataColumn>& data_column_class();
const py::Class<PySortKey>& sort_key_class();
const py::Class<PyAggregate>& aggregate_class();
const py::Class<PyGroupBy>& group_by_class();
const py::Class<PyTableData>& table_data_class();
const py::Class<PyTableSort>& table_sort_class();
const py::Class<PyTableGroup>& table_group_class();
const py::Class<PyStreamingTable>& streaming_table_class();

std::unique_ptr<vorn::Renderable> table_data_renderable(const PyTableData& t);
py::Result<std::unique_ptr<vorn::Renderable>> streaming_table_renderable(const PyStreamingTable& t);
// The accessible text of a StreamingTable's visible rows, read under its table
// lock (waiting without the interpreter lock; RuntimeError when this thread
// is printing the table).
py::Result<std::string> streaming_accessible_text(py::Borrowed obj, std::size_t width);

// ---- shared conversions

// None: empty; exactly bool: "True"/"False"; int: 64-bit, else its str();
// float; str; Text: a copy; anything else: its str().
py::Result<model::Value> value(py::Borrowed obj);
// None, int, float, str, or a new Text.
py::Result<py::Ref> value_to_py(const model::Value& v);
// A list of cell values, one per item of an iterable.
py::Result<model::Row> row(py::Borrowed obj);
// str headers or DataColumns (TypeError naming DataColumn otherwise).
py::Result<std::vector<model::Column>> columns(py::Borrowed obj);
// A non-negative int, a SortKey, or an iterable of those.
py::Result<std::vector<model::sort::SortKey>> sort_keys(py::Borrowed obj);
// An iterable of Aggregates (copies; custom functions shared).
py::Result<std::vector<model::group::Aggregate>> aggregates(py::Borrowed obj);

// The frame options of a table builder; unset fields keep the defaults.
struct FrameArgs {
  std::optional<std::string> title, caption;
  bool box_given = false;
  std::optional<vorn::Box> box;
  std::optional<bool> show_edge, expand;
  std::optional<vorn::Style> border_style;

  void apply(model::Frame& frame) const;
};
// The border style is resolved first; `box` null means not given.
py::Result<FrameArgs> frame_args(std::optional<std::string> title, std::optional<std::string> caption,
                                 py::Borrowed box, std::optional<bool> show_edge, std::optional<bool> expand,
                                 py::Borrowed border_style);
// A copy of the engine table of a TableData (TypeError naming TableData).
py::Result<model::data::TableData> data_arg(py::Borrowed obj);

// Adds the classes and TABLE_STYLES in their fixed order.
py::Result<py::Unit> register_(PyObject* module);

}  // namespace pyvorn_native::ext::tables
