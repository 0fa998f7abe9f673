// DataColumn, SortKey, Aggregate, GroupBy, TableData and the table
// transforms TableSort and TableGroup.
#include <algorithm>

#include <fmt/format.h>

#include "pyvorn_native/convert.h"
#include "pyvorn_native/errors.h"
#include "pyvorn_native/ext/common.h"
#include "pyvorn_native/ext/tables/streamed.h"
#include "pyvorn_native/ext/tables/tables.h"
#include "pyvorn_native/plugins/held.h"
#include "pyvorn_native/py/gil.h"
#include "pyvorn_native/style/convert.h"
#include "vorn_ext/table/transform.h"

namespace pyvorn_native::ext::tables {

using py::Borrowed;
using py::Ref;

namespace {

// A Python callable shared by every copy of a column or aggregate; the last
// copy may be dropped on any thread.
using SharedCallable = std::shared_ptr<const plugins::Held>;

// The error of a callback drawn over: reported as unraisable with the
// callable as the object.
void report_unraisable(py::Error e, Borrowed callable) {
  // PyErr_WriteUnraisable reports the exception currently set, so the error has to be restored
  // first. The caller must hold the interpreter lock.
  std::move(e).restore();
  PyErr_WriteUnraisable(callable.get());
}

// A column's formatter over a Python callable. A named type rather than a
// lambda, so that the objects holding the column can reach the callable for
// the collector (visit_python).
struct PyFormatter {
  // Copying the functor copies this pointer and no Python reference, so a column can be copied
  // without the interpreter lock.
  SharedCallable held;
  // Runs the callable on the value converted back to Python and reads its result as markup or
  // Text. A drawing has no way to return an error, so a failure at any step is reported and the
  // value's plain text is drawn instead.
  vorn::Text operator()(const model::Value& v) const {
    // Declared before the result so that it is destroyed after it: a stored error or reference is
    // then still released under the interpreter lock.
    py::Gil gil;
    py::Result<vorn::Text> r = [&]() -> py::Result<vorn::Text> {
      py::Result<Ref> arg = value_to_py(v);
      if (!arg) return py::err(std::move(arg).error());
      py::Result<Ref> out = py::call(held->get(), *arg);
      if (!out) return py::err(std::move(out).error());
      return common::markup_or_text(*out);
    }();
    if (!r) {
      report_unraisable(std::move(r).error(), held->get());
      return v.to_text();
    }
    return std::move(*r);
  }
};

// Takes over the reference. The wrapped callable is created once here and shared by the copies
// made of the formatter.
model::Formatter formatter(Ref fn) { return PyFormatter{std::make_shared<const plugins::Held>(std::move(fn))}; }

// An aggregate's function over a Python callable (named for the same reason).
struct PyAggregateFn {
  SharedCallable held;
  // Passes the values as a list built for this call, so the function may change it without
  // touching the table. The result goes through value(), which turns None into an empty value. A
  // failure is reported and also gives an empty value, leaving the rest of the table drawable.
  model::Value operator()(const std::vector<model::Value>& values) const {
    py::Gil gil;
    py::Result<model::Value> r = [&]() -> py::Result<model::Value> {
      py::Result<Ref> list = py::checked(PyList_New(0));
      if (!list) return py::err(std::move(list).error());
      for (const model::Value& v : values) {
        py::Result<Ref> item = value_to_py(v);
        if (!item) return py::err(std::move(item).error());
        // The list takes its own reference, so the item's can be dropped at the end of each round.
        if (PyList_Append(list->get(), item->get()) < 0) return py::err(py::Error::fetch());
      }
      py::Result<Ref> out = py::call(held->get(), *list);
      if (!out) return py::err(std::move(out).error());
      return value(*out);
    }();
    if (!r) {
      report_unraisable(std::move(r).error(), held->get());
      return model::Value::empty();
    }
    return std::move(*r);
  }
};

// Nothing is called here, so an object that cannot be called shows up later, when PyAggregateFn
// runs it.
model::group::AggregateFn custom_function(Ref fn) {
  return PyAggregateFn{std::make_shared<const plugins::Held>(std::move(fn))};
}

// The callable behind a formatter or aggregate function that `p` alone
// holds, visited (see plugins::visit_owned).
template <typename Fn, typename Function>
int visit_callable(const std::shared_ptr<const Function>& p, visitproc visit, void* arg) {
  // The collector subtracts the references it is shown from an object's count. If two owners of
  // one shared function both showed it, the callable would be subtracted twice and could look
  // unreachable while still in use, so a shared function is skipped and simply counts as
  // referenced from outside.
  if (!p || p.use_count() != 1) return 0;
  // target gives null when the function wraps some other type than Fn; there is then no Python
  // object to visit.
  const Fn* fn = p->template target<Fn>();
  return fn ? plugins::visit_owned(fn->held, visit, arg) : 0;
}

// ---- DataColumn

py::Result<PyDataColumn> column_new(std::string header, std::string justify, Borrowed style,
                                    std::optional<std::size_t> width, std::optional<std::size_t> min_width,
                                    std::optional<std::size_t> max_width, std::optional<std::uint64_t> ratio,
                                    bool no_wrap, std::string overflow, Borrowed format) {
  // Names and style are resolved before the column is built, so with several bad arguments the
  // error raised is that of justify first, then overflow, then style.
  py::Result<vorn::Justify> j = convert::justify(justify);
  if (!j) return py::err(std::move(j).error());
  py::Result<vorn::Overflow> o = convert::overflow(overflow);
  if (!o) return py::err(std::move(o).error());
  py::Result<std::optional<vorn::Style>> s = pyvorn_native::style::resolved_style(style);
  if (!s) return py::err(std::move(s).error());
  vorn::ColumnOptions options;
  options.justify = *j;
  options.overflow = *o;
  // Without a style the options keep their default one.
  if (*s) options.style = **s;
  options.width = width;
  options.min_width = min_width;
  options.max_width = max_width;
  options.ratio = ratio;
  options.no_wrap = no_wrap;
  model::Column column = model::Column(std::move(header)).with_options(std::move(options));
  // An omitted format and an explicit None both leave the pointer null, which streamed_renderable
  // reads as "no Python code in this column".
  if (format && !format.is_none()) column.format = std::make_shared<const model::Formatter>(formatter(Ref::borrow(format)));
  return PyDataColumn{std::move(column)};
}

std::string column_header(const PyDataColumn& c) { return c.core.header; }

// The value is converted first, so a formatter sees what the table would store: cell(True) hands
// it the str "True". An exception inside the formatter is reported by PyFormatter rather than
// raised from here.
py::Result<Ref> column_cell(const PyDataColumn& c, Borrowed v) {
  py::Result<model::Value> cell = value(v);
  if (!cell) return py::err(std::move(cell).error());
  return common::py_text(c.core.cell(*cell));
}

// ---- SortKey

PySortKey sort_key_new(std::size_t column, bool descending, bool lexical) {
  return PySortKey{model::sort::SortKey{column, descending, lexical}};
}
std::size_t sort_key_column(const PySortKey& k) { return k.core.column; }
bool sort_key_descending(const PySortKey& k) { return k.core.descending; }
bool sort_key_lexical(const PySortKey& k) { return k.core.lexical; }

// ---- Aggregate

py::Result<PyAggregate> aggregate_new(std::string kind, std::size_t column) {
  using Kind = model::group::Aggregate::Kind;
  // The match is exact, so "Sum" is refused. The custom kind is left out on purpose of this table:
  // it needs a function and is made by aggregate_custom. The error message repeats these names and
  // must be kept in step with them.
  static constexpr std::pair<std::string_view, Kind> KINDS[] = {
      {"count", Kind::Count}, {"sum", Kind::Sum}, {"min", Kind::Min}, {"max", Kind::Max}, {"mean", Kind::Mean}};
  for (const auto& [name, k] : KINDS) {
    if (kind == name) return PyAggregate{model::group::Aggregate::of(k, column)};
  }
  return py::err(py::value_error(
      fmt::format("invalid aggregate {}; expected count, sum, min, max or mean", convert::quoted(kind))));
}

// Takes a new reference to the function, since the argument is only borrowed for the call.
PyAggregate aggregate_custom(std::size_t column, Borrowed function) {
  return PyAggregate{model::group::Aggregate::with(custom_function(Ref::borrow(function)), column)};
}

std::size_t aggregate_column(const PyAggregate& a) { return a.core.column; }

// The values make a round trip through engine values, so a custom function gets a new list of
// converted values and not the caller's own objects.
py::Result<Ref> aggregate_compute(const PyAggregate& a, Borrowed values) {
  py::Result<model::Row> vs = row(values);
  if (!vs) return py::err(std::move(vs).error());
  return value_to_py(a.core.compute(*vs));
}

// ---- GroupBy

py::Result<PyGroupBy> group_by_new(std::size_t column, Borrowed aggregate_list, std::optional<std::string> label) {
  // Starts from the engine's defaults; an omitted label or aggregate list leaves them as they are.
  model::group::GroupBy g(column);
  if (aggregate_list && !aggregate_list.is_none()) {
    py::Result<std::vector<model::group::Aggregate>> as = aggregates(aggregate_list);
    if (!as) return py::err(std::move(as).error());
    g.aggregates = std::move(*as);
  }
  if (label) g.label = std::move(*label);
  return PyGroupBy{std::move(g)};
}

std::string group_by_label(const PyGroupBy& g) { return g.core.label; }
std::size_t group_by_column(const PyGroupBy& g) { return g.core.column; }

// ---- TableData

// The GroupBy of an argument that must be one (TypeError naming `param`).
py::Result<const PyGroupBy*> group_by_arg(Borrowed obj, const char* param) {
  // The pointer refers into the Python object and is good only while the caller's reference lives.
  // The callers here copy core from it at once.
  const PyGroupBy* g = py::instance_value<PyGroupBy>(obj);
  if (!g) return py::err(std::move(py::not_an_instance(obj, "GroupBy").while_processing(param)));
  return g;
}

py::Result<PyTableData> table_new(Borrowed column_list, Borrowed rows, Borrowed sort, Borrowed group_by,
                                  Borrowed totals, std::string totals_label, std::optional<std::string> title,
                                  std::optional<std::string> caption, Borrowed box, std::optional<bool> show_edge,
                                  std::optional<bool> expand, Borrowed border_style) {
  // Arguments are converted into a local table that Python cannot reach yet. An error at any later
  // step drops it whole, and a row iterator that runs Python code cannot see it half built.
  py::Result<FrameArgs> frame = frame_args(std::move(title), std::move(caption), box, show_edge, expand, border_style);
  if (!frame) return py::err(std::move(frame).error());
  py::Result<std::vector<model::Column>> cols = columns(column_list);
  if (!cols) return py::err(std::move(cols).error());
  model::data::TableData t(std::move(*cols));
  frame->apply(t.frame);
  // Here and in the checks below, an omitted argument and None mean the same.
  if (rows && !rows.is_none()) {
    py::Result<py::Unit> r = py::for_each(rows, [&](Borrowed item) -> py::Result<py::Unit> {
      py::Result<model::Row> values = row(item);
      if (!values) return py::err(std::move(values).error());
      t.push(std::move(*values));
      return py::Unit{};
    });
    if (!r) return py::err(std::move(r).error());
  }
  if (sort && !sort.is_none()) {
    py::Result<std::vector<model::sort::SortKey>> keys = sort_keys(sort);
    if (!keys) return py::err(std::move(keys).error());
    // Sets the keys and moves no rows: the rows stay as given and order() works out the display
    // order.
    t.sort = std::move(*keys);
  }
  if (group_by && !group_by.is_none()) {
    py::Result<const PyGroupBy*> g = group_by_arg(group_by, "group_by");
    if (!g) return py::err(std::move(g).error());
    t.with_group_by((*g)->core);
  }
  if (totals && !totals.is_none()) {
    py::Result<std::vector<model::group::Aggregate>> as = aggregates(totals);
    if (!as) return py::err(std::move(as).error());
    // The label is used only together with totals; without them totals_label is dropped.
    t.with_totals(std::move(totals_label), std::move(*as));
  }
  return PyTableData{std::move(t)};
}

// The table of a method that changes it and returns it, borrowed exclusively.
template <typename F>
py::Result<Ref> changing(Borrowed self, F&& change) {
  PyTableData* t = py::instance_value<PyTableData>(self);
  if (!t) return py::err(py::not_initialised());
  // Held for the whole change, including any Python code the change runs. If a generator passed to
  // extend calls push on the same table, the inner call fails to get its borrow and returns the
  // already-borrowed error instead of altering the rows during the loop.
  py::ExclusiveBorrow hold(self.get());
  if (!hold.ok()) return py::err(py::already_borrowed());
  py::Result<py::Unit> r = change(*t);
  if (!r) return py::err(std::move(r).error());
  // A new reference to the same object, which lets calls be chained, as in t.push(a).push(b).
  return Ref::borrow(self);
}

// The row is converted completely before it is added, so a value that fails to convert leaves the
// table unchanged.
py::Result<Ref> table_push(Borrowed self, Borrowed values) {
  return changing(self, [&](PyTableData& t) -> py::Result<py::Unit> {
    py::Result<model::Row> r = row(values);
    if (!r) return py::err(std::move(r).error());
    t.core.push(std::move(*r));
    return py::Unit{};
  });
}

// Rows are added one at a time as they are converted. If the third row fails, the first two stay
// in the table and the error is raised.
py::Result<Ref> table_extend(Borrowed self, Borrowed rows) {
  return changing(self, [&](PyTableData& t) -> py::Result<py::Unit> {
    return py::for_each(rows, [&](Borrowed item) -> py::Result<py::Unit> {
      py::Result<model::Row> r = row(item);
      if (!r) return py::err(std::move(r).error());
      t.core.push(std::move(*r));
      return py::Unit{};
    });
  });
}

// The old keys stay in place unless the new ones all convert.
py::Result<Ref> table_sort_by(Borrowed self, Borrowed keys) {
  return changing(self, [&](PyTableData& t) -> py::Result<py::Unit> {
    py::Result<std::vector<model::sort::SortKey>> k = sort_keys(keys);
    if (!k) return py::err(std::move(k).error());
    t.core.sort = std::move(*k);
    return py::Unit{};
  });
}

// Each number is an index into rows. For an ungrouped table with the one-column rows 30, 10 and 20
// sorted ascending, the result is [1, 2, 0].
py::Result<Ref> table_order(const PyTableData& t) {
  py::Result<Ref> list = py::checked(PyList_New(0));
  if (!list) return list;
  for (std::size_t i : t.core.order()) {
    Ref n = Ref::steal(PyLong_FromSize_t(i));
    // The test for null comes first because PyList_Append must not be given the result of a failed
    // allocation.
    if (!n || PyList_Append(list->get(), n.get()) < 0) return py::err(py::Error::fetch());
  }
  return list;
}

// Builds new lists on each call, so changing the result does not change the table.
py::Result<Ref> table_rows(const PyTableData& t) {
  py::Result<Ref> list = py::checked(PyList_New(0));
  if (!list) return list;
  for (const model::Row& r : t.core.rows) {
    py::Result<Ref> items = py::checked(PyList_New(0));
    if (!items) return items;
    for (const model::Value& v : r) {
      py::Result<Ref> item = value_to_py(v);
      if (!item) return item;
      if (PyList_Append(items->get(), item->get()) < 0) return py::err(py::Error::fetch());
    }
    if (PyList_Append(list->get(), items->get()) < 0) return py::err(py::Error::fetch());
  }
  return list;
}

py::Result<Ref> table_headers(const PyTableData& t) {
  std::vector<std::string> headers;
  headers.reserve(t.core.columns.size());
  for (const model::Column& c : t.core.columns) headers.push_back(c.header);
  return py::new_str_list(headers);
}

// Counts the stored data rows; subtotal and totals rows are not among them.
std::size_t table_len(const PyTableData& t) { return t.core.rows.size(); }

// ---- TableSort and TableGroup

py::Result<PyTableSort> table_sort_new(Borrowed keys) {
  // Bad keys are refused when the transform is made, not when it is applied.
  py::Result<std::vector<model::sort::SortKey>> k = sort_keys(keys);
  if (!k) return py::err(std::move(k).error());
  return PyTableSort{std::move(*k)};
}

py::Result<PyTableGroup> table_group_new(Borrowed group_by) {
  py::Result<const PyGroupBy*> g = group_by_arg(group_by, "group_by");
  if (!g) return py::err(std::move(g).error());
  // Copies the grouping, so the transform does not need the GroupBy object to stay alive.
  return PyTableGroup{(*g)->core};
}

template <typename Transform>
py::Result<PyTableData> run_transform(const Transform& transform, Borrowed data) {
  // data_arg returns a copy, which is then moved into the transform. The TableData the caller
  // passed keeps its rows and settings, and the result is a new object.
  py::Result<model::data::TableData> t = data_arg(data);
  if (!t) return py::err(std::move(t).error());
  auto out = transform.apply(std::move(*t));
  // A refusal by the engine becomes a TransformError carrying its message; a wrong argument type
  // was already turned away above.
  if (!out) return py::err(errors::TransformError::new_err(out.error().message));
  return PyTableData{std::move(out).value()};
}

// The engine transform is built anew from the stored keys for each call, so one TableSort can be
// applied to many tables.
py::Result<PyTableData> table_sort_apply(const PyTableSort& s, Borrowed data) {
  return run_transform(model::transform::Sort(s.keys), data);
}
// Calling the object is the same as apply, so a transform can be passed wherever a function of the
// data is expected.
py::Result<PyTableData> table_sort_call(const PyTableSort& s, Borrowed data) { return table_sort_apply(s, data); }
py::Result<PyTableData> table_group_apply(const PyTableGroup& g, Borrowed data) {
  return run_transform(model::transform::Group(g.grouping), data);
}
py::Result<PyTableData> table_group_call(const PyTableGroup& g, Borrowed data) { return table_group_apply(g, data); }

}  // namespace

namespace {

// A nonzero result from visit has to be passed back at once, as the collector's protocol asks.
// Aggregates without a custom function have nothing to visit.
int visit_aggregates(const std::vector<model::group::Aggregate>& list, visitproc visit, void* arg) {
  for (const model::group::Aggregate& a : list) {
    if (int e = visit_callable<PyAggregateFn>(a.custom, visit, arg)) return e;
  }
  return 0;
}
// Drops this list's hold on the functions; another copy of an aggregate that shares one keeps it
// alive.
void clear_aggregates(std::vector<model::group::Aggregate>& list) {
  for (model::group::Aggregate& a : list) a.custom.reset();
}

}  // namespace

int PyDataColumn::traverse(visitproc visit, void* arg) const {
  return visit_callable<PyFormatter>(core.format, visit, arg);
}
// Clears exactly what traverse reports. The two must stay matched, or a cycle could be found but
// not broken.
void PyDataColumn::clear() { core.format.reset(); }

int PyAggregate::traverse(visitproc visit, void* arg) const {
  return visit_callable<PyAggregateFn>(core.custom, visit, arg);
}
void PyAggregate::clear() { core.custom.reset(); }

int PyGroupBy::traverse(visitproc visit, void* arg) const { return visit_aggregates(core.aggregates, visit, arg); }
void PyGroupBy::clear() { clear_aggregates(core.aggregates); }

int PyTableGroup::traverse(visitproc visit, void* arg) const {
  return visit_aggregates(grouping.aggregates, visit, arg);
}
void PyTableGroup::clear() { clear_aggregates(grouping.aggregates); }

// Outside the unnamed namespace because the streaming table's traverse uses it too.
int visit_columns(const std::vector<model::Column>& columns, visitproc visit, void* arg) {
  for (const model::Column& c : columns) {
    if (int e = visit_callable<PyFormatter>(c.format, visit, arg)) return e;
  }
  return 0;
}

// Covers the three places where a table can hold a callable: column formatters, totals and the
// aggregates of its grouping. A new place must be added both here and in clear.
int PyTableData::traverse(visitproc visit, void* arg) const {
  if (int e = visit_columns(core.columns, visit, arg)) return e;
  if (int e = visit_aggregates(core.totals, visit, arg)) return e;
  return core.group_by ? visit_aggregates(core.group_by->aggregates, visit, arg) : 0;
}
void PyTableData::clear() {
  for (model::Column& c : core.columns) c.format.reset();
  clear_aggregates(core.totals);
  if (core.group_by) clear_aggregates(core.group_by->aggregates);
}

// Draws from a copy, so changes made to the Python object after this point do not affect the
// drawing.
std::unique_ptr<vorn::Renderable> table_data_renderable(const PyTableData& t) {
  return std::make_unique<model::data::TableData>(t.core);
}

// Null means that the object cannot be drawn this way, which is not an error; an error is returned
// only when a changing call has the table borrowed.
py::Result<std::unique_ptr<vorn::Renderable>> streamed_renderable(Borrowed obj) {
  const PyTableData* t = py::instance_value<PyTableData>(obj);
  if (!t) return std::unique_ptr<vorn::Renderable>();
  const model::data::TableData& core = t->core;
  // A custom aggregate is recognised by its kind, as it runs a Python function when computed.
  auto calls_python = [](const std::vector<model::group::Aggregate>& list) {
    return std::any_of(list.begin(), list.end(),
                       [](const model::group::Aggregate& a) { return a.kind == model::group::Aggregate::Kind::Custom; });
  };
  // One formatter or custom aggregate anywhere, in the columns, the totals or the group subtotals,
  // is enough to rule the table out.
  if (std::any_of(core.columns.begin(), core.columns.end(), [](const model::Column& c) { return c.format != nullptr; }) ||
      calls_python(core.totals) || (core.group_by && calls_python(core.group_by->aggregates))) {
    return std::unique_ptr<vorn::Renderable>();
  }
  py::SharedBorrow hold(obj.get());
  if (!hold.ok()) return py::err(py::already_mutably_borrowed());
  return std::unique_ptr<vorn::Renderable>(std::make_unique<model::data::TableData>(core));
}

const py::Class<PyDataColumn>& data_column_class() {
  // A function-local static is built on the first call and only once, even with several threads
  // calling. The same holds for the other class functions below.
  static const py::Class<PyDataColumn> cls(
      "pyvorn.ext.table.DataColumn",
      "`DataColumn(header, *, justify=\"left\", style=None, width=None, min_width=None,\nmax_width=None, ratio=None, "
      "no_wrap=False, overflow=\"ellipsis\", format=None)`: a column\nof a `TableData` or `StreamingTable`; "
      "`format(value)` returns the cell (`str`\nor `Text`).",
      {
          py::init<&column_new>("DataColumn(header, *, justify=\"left\", style=None, width=None, min_width=None, "
                                "max_width=None, ratio=None, no_wrap=False, overflow=\"ellipsis\", format=None)"),
          py::getter<&column_header>("header", ""),
          py::method<&column_cell>("cell", "cell($self, v)", "The cell a value becomes in this column."),
      });
  return cls;
}

const py::Class<PySortKey>& sort_key_class() {
  static const py::Class<PySortKey> cls(
      "pyvorn.ext.table.SortKey",
      "`SortKey(column, *, descending=False, lexical=False)`: natural order (numbers\nby value, `file10` after "
      "`file9`) unless `lexical`.",
      {
          py::init<&sort_key_new>("SortKey(column, *, descending=False, lexical=False)"),
          py::getter<&sort_key_column>("column", ""),
          py::getter<&sort_key_descending>("descending", ""),
          py::getter<&sort_key_lexical>("lexical", ""),
      });
  return cls;
}

const py::Class<PyAggregate>& aggregate_class() {
  // The constructor covers the named kinds, and the static method custom is the way to an
  // aggregate with a Python function.
  static const py::Class<PyAggregate> cls(
      "pyvorn.ext.table.Aggregate",
      "`Aggregate(kind, column)`: `count`, `sum`, `min`, `max` or `mean` of a column,\nor "
      "`Aggregate.custom(column, function)` with `function(values) -> value`.",
      {
          py::init<&aggregate_new>("Aggregate(kind, column)"),
          py::getter<&aggregate_column>("column", ""),
          py::method<&aggregate_compute>("compute", "compute($self, values)", "The aggregate over some values."),
          py::staticmethod<&aggregate_custom>("custom", "custom(column, function)",
                                              "An aggregate computed by `function(values)` (a list of cell values)."),
      });
  return cls;
}

const py::Class<PyGroupBy>& group_by_class() {
  static const py::Class<PyGroupBy> cls(
      "pyvorn.ext.table.GroupBy",
      "`GroupBy(column, *, aggregates=(), label=\"subtotal\")`: rows grouped by a\ncolumn's value, each group with "
      "a subtotal row.",
      {
          py::init<&group_by_new>("GroupBy(column, *, aggregates=None, label=None)"),
          py::getter<&group_by_label>("label", ""),
          py::getter<&group_by_column>("column", ""),
      });
  return cls;
}

const py::Class<PyTableData>& table_data_class() {
  // The signature shows None where the text shows the effective default, because None means "not
  // given": FrameArgs::apply then leaves the frame's own setting in place.
  static const py::Class<PyTableData> cls(
      "pyvorn.ext.table.TableData",
      "`TableData(columns, rows=(), *, sort=None, group_by=None, totals=None,\ntotals_label=\"total\", title=None, "
      "caption=None, box=HEAVY_HEAD, show_edge=True,\nexpand=False, border_style=None)`: typed rows rendered as a "
      "table, sorted\nstably (headers show ▲/▼), optionally grouped with subtotals and a totals\nrow; `columns` are "
      "`DataColumn`s or header strings.",
      {
          py::init<&table_new>("TableData(columns, rows=None, *, sort=None, group_by=None, totals=None, "
                               "totals_label=\"total\", title=None, caption=None, box=..., show_edge=None, "
                               "expand=None, border_style=None)"),
          py::method<&table_push>("push", "push($self, values)",
                                  "Add a row (missing cells are empty). Returns the table."),
          py::method<&table_extend>("extend", "extend($self, rows)", "Add rows. Returns the table."),
          py::method<&table_sort_by>("sort_by", "sort_by($self, keys)",
                                     "Replace the sort keys (`SortKey`s or column numbers)."),
          py::method<&table_order>("order", "order($self)", "Row indices in display order."),
          py::getter<&table_rows>("rows", "The rows as given (values, not cells)."),
          py::getter<&table_headers>("headers", ""),
          py::len<&table_len>(),
      });
  return cls;
}

const py::Class<PyTableSort>& table_sort_class() {
  static const py::Class<PyTableSort> cls(
      "pyvorn.ext.table.TableSort",
      "`TableSort(keys)` (`Sort` in `pyvorn.ext.table`): a transform setting a\n`TableData`'s sort.",
      {
          py::init<&table_sort_new>("TableSort(keys)"),
          py::method<&table_sort_apply>("apply", "apply($self, data)", "The table data sorted by the keys."),
          py::call<&table_sort_call>("($self, data)"),
      });
  return cls;
}

const py::Class<PyTableGroup>& table_group_class() {
  static const py::Class<PyTableGroup> cls(
      "pyvorn.ext.table.TableGroup",
      "`TableGroup(group_by)` (`Group` in `pyvorn.ext.table`): a transform setting a\n`TableData`'s grouping.",
      {
          py::init<&table_group_new>("TableGroup(group_by)"),
          py::method<&table_group_apply>("apply", "apply($self, data)", "The table data grouped, with each group's\n" "aggregates."),
          py::call<&table_group_call>("($self, data)"),
      });
  return cls;
}

}  // namespace pyvorn_native::ext::tables
