// The progress display ("pyvorn.progress"): `Progress` with its tasks, the
// `Task` record with its timed samples, the column classes and their base
// `ProgressColumn`, the tracking iterator `_Track`, and the module functions
// `track`, `wrap_file` and `open`.
//
// Every task value is the Python object the caller gave; derived values
// (percentage, remainder, elapsed time, speed) are computed on each read with
// the interpreter's arithmetic. Native mutexes guard single records and are
// held only while references are copied in or out, never while Python code
// runs; a progress object's Python RLock, when needed, is taken first.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "pyvorn_native/py/py.h"

namespace vorn {
class Cell;
struct ColumnOptions;
}  // namespace vorn

namespace pyvorn_native::live::progress {

// ---- columns (progress_columns.cpp)

// One grid or log-row cell from what a column returned: None an empty cell, a
// Text its text, a str markup, a ProgressBar the engine bar, another
// renderable a shared Python renderable without highlighting; anything else
// NotRenderableError.
py::Result<vorn::Cell> cell(py::Borrowed value);
// Column options from a table column description (None: only the no-wrap
// default).
py::Result<vorn::ColumnOptions> column_options(py::Borrowed console, py::Borrowed table_column, bool no_wrap);
// The no-wrap default of a ProgressColumn, or nothing for another object.
std::optional<bool> column_no_wrap(py::Borrowed column);
// How the tasks grid draws a column: `kind` names the built-in class whose
// own code draws it without a call through Python (-1: call the column), for
// a column of exactly that class whose `__call__` and `render` nobody
// replaced; `own_table_column` likewise for `get_table_column`.
struct ColumnRoad {
  int kind = -1;
  bool own_table_column = false;
  bool plain_settings = false;  // its class keeps none of the names of its settings
};
ColumnRoad column_road(py::Borrowed column);
// cell(column(task)) by the built-in road (a road with a kind). A column's
// cells are kept per task and reused while the text they show is the same.
py::Result<vorn::Cell> road_cell(py::Borrowed column, const ColumnRoad& road, py::Borrowed task);
// Drops what a column kept for a task (a task removed from its display): the
// cells kept per task would otherwise grow with every task ever shown.
void forget_task(py::Borrowed column, std::int64_t task_id);
// column.get_table_column() by the base class's own code.
py::Result<py::Ref> road_table_column(py::Borrowed column);
// The four default columns, new objects each call.
py::Result<py::Ref> default_columns();
// The column list of track, open and wrap_file.
py::Result<py::Ref> helper_columns(py::Borrowed description, py::Borrowed style, py::Borrowed complete_style,
                                   py::Borrowed finished_style, py::Borrowed pulse_style,
                                   std::initializer_list<py::Borrowed> further);
// A new Progress over the columns (refresh_per_second 0 counts as 10).
py::Result<py::Ref> helper_progress(py::Borrowed columns, bool auto_refresh, py::Borrowed console, bool transient,
                                    py::Borrowed get_time, double refresh_per_second, bool disable);
// Sizes and speeds, with Python arithmetic.
py::Result<std::string> filesize_decimal(py::Borrowed size);
py::Result<std::pair<py::Ref, std::size_t>> pick_unit_and_suffix(py::Borrowed size, std::size_t suffix_count,
                                                                 long base);
py::Result<py::Ref> finished_speed_or_speed(py::Borrowed task);
py::Result<py::Unit> register_columns(PyObject* module);

// ---- tracking (progress_track.cpp)

struct TrackArgs {
  py::Ref display;
  py::Ref sequence;
  py::Ref total;        // null: from the length hint
  py::Ref completed;    // the starting amount
  py::Ref task_id;      // null: a new task
  py::Ref description;
  double update_period = 0.1;
  bool owns_display = false;
};
py::Result<py::Ref> new_track(TrackArgs args);
py::Result<py::Unit> register_track(PyObject* module);
py::Result<py::Unit> register_track_functions(PyObject* module);

// ---- display (progress.cpp)

// The Progress class.
PyTypeObject* progress_type();
// task.get_time(): for a Task whose class keeps its own get_time, its clock
// is called at once (the call the method makes), without the bound method.
py::Result<py::Ref> task_time(py::Borrowed task);
// A stamp of a Task's state, taken anew with every change of its fields or
// speed samples and never carried by another task; 0 for an object that is
// not a Task.
std::uint64_t task_stamp(py::Borrowed task);
// Whether reading `name` (an interned str) from `task` runs the Task class's
// own getter, as the class was made, and gives a value of the task's state
// alone: a field, or a value worked out from a total and completed of the
// exact int or float types.
bool task_read_is_pure(py::Borrowed task, PyObject* name);
// task.NAME for a field of a Task (`name` an interned str) while a tasks
// grid is drawn and the Task class holds its own getter for it: the field
// that getter gives. Null otherwise: then the attribute is to be read.
py::Ref task_field(py::Borrowed task, PyObject* name);
// add_task or update with the keyword `total`; the task id.
py::Result<py::Ref> add_or_update(py::Borrowed display, py::Borrowed task_id, py::Borrowed description,
                                  py::Borrowed total);

// Adds Task, the column classes, Progress, _Track, ProgressBar and the
// functions track, wrap_file and open.
py::Result<py::Unit> register_(PyObject* module);

}  // namespace pyvorn_native::live::progress
