// The update worker of a tracking iterator: a daemon thread that folds the
// iterator's count into its task once per update period, and writes the final
// count when it is stopped.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "pyvorn_native/py/py.h"

namespace pyvorn_native::live::progress::track_worker {

// The count shared by a track and its worker: values counted by the track,
// and the count last written into the task (-1: none yet).
struct Counts {
  std::atomic<std::int64_t> counted{0};
  std::atomic<std::int64_t> written{-1};
};

// The worker's id in the process-wide worker registry.
struct Handle {
  std::uint64_t id = 0;
};

// Starts the worker for `task_id` of `display`: once per period it advances
// the task by what was counted since, and when it stops it writes the task's
// final amount, `start` plus the count.
py::Result<Handle> spawn(py::Borrowed display, py::Borrowed task_id, py::Borrowed start,
                         std::shared_ptr<Counts> counts, double period);
// Writes `start` plus the count as the task's completed amount (with a
// refresh) and records it as written.
py::Result<py::Unit> write_count(py::Borrowed display, py::Borrowed task_id, py::Borrowed start, Counts& counts);
// Sets the worker's event and joins it (unless called on the worker itself).
py::Result<py::Unit> stop(Handle handle);

}  // namespace pyvorn_native::live::progress::track_worker
