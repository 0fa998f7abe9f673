// The update worker of a tracking iterator: a daemon thread that folds the
// iterator's count into its task once per update period, and writes the final
// count when it is stopped.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "pyvorn_native/py/py.h"

namespace pyvorn_native::live::progress::track_worker {

// The worker's id in the process-wide worker registry.
struct Handle {
  std::uint64_t id = 0;
};

// Starts the worker for `task_id` of `display`; the task ends at `start`
// plus the counter.
py::Result<Handle> spawn(py::Borrowed display, py::Borrowed task_id, py::Borrowed start,
                         std::shared_ptr<std::atomic<std::int64_t>> counter, double period);
// Sets the worker's event and joins it (unless called on the worker itself).
py::Result<py::Unit> stop(Handle handle);

}  // namespace pyvorn_native::live::progress::track_worker
