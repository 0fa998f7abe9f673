// The live display `Live` ("pyvorn.live"), the standard-stream proxy
// `_FileProxy`, and the process-wide registry of worker threads.
//
// A Live keeps one renderable drawn in place while the program prints above
// it: while it runs it is its console's render hook and, on a terminal,
// sys.stdout and sys.stderr are proxies that print each complete line through
// the console. A refresh worker (a daemon `threading.Thread` running a native
// callable) redraws it a fixed number of times a second.
//
// Every worker of the process (refresh workers of live displays, update
// threads of progress trackers) is entered in one registry, so that
// `_stop_live_threads`, registered with atexit, can stop and join those still
// running when the interpreter exits.
#pragma once

#include <cstdint>
#include <optional>

#include "pyvorn_native/py/py.h"

namespace pyvorn_native::live {

// One registry entry.
struct Worker {
  py::Ref thread;  // a threading.Thread
  py::Ref event;   // the threading.Event that stops it
  std::uint64_t id = 0;
};

// Starts `threading.Thread(target=target, daemon=True)` and enters it with
// `event`; returns its id (ids count from 1 and are never reused). Nothing is
// entered when creating or starting the thread fails.
py::Result<std::uint64_t> start_worker(py::Borrowed target, py::Borrowed event);
// Sets the event of the worker with that id and takes its entry out of the
// registry; nothing when no entry has that id. An error of `set` is returned
// (the entry stays out).
py::Result<std::optional<Worker>> signal_worker(std::uint64_t id);
// Joins the worker's thread (no time-out). Called on the worker's own thread,
// it puts the entry back into the registry instead (joined at exit).
py::Result<py::Unit> join_worker(Worker worker);
// Puts an entry back into the registry (joined at exit).
void requeue_worker(Worker worker);

// The display's `_lock` when `hook` is a Live (or a subclass), else none. A
// print that runs the display's render hook holds it until it is written.
py::Ref hook_lock(py::Borrowed hook);

// The displays on the console's live stack, outermost first.
py::Result<std::vector<py::Ref>> live_stack(py::Borrowed console);

namespace live_display {
// Adds Live, _FileProxy and _stop_live_threads (also registered with atexit).
py::Result<py::Unit> register_(PyObject* module);
}  // namespace live_display

}  // namespace pyvorn_native::live
