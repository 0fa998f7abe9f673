#include "pyvorn_native/plugins/held.h"

#include <mutex>
#include <vector>

namespace pyvorn_native::plugins {

namespace {

std::mutex queue_mutex;
std::vector<PyObject*>& queue() {
  static auto* q = new std::vector<PyObject*>();  // lives for the process
  return *q;
}
bool scheduled = false;  // a pending call is on its way (under queue_mutex)

int pending_release(void*) {
  {
    std::lock_guard<std::mutex> lock(queue_mutex);
    scheduled = false;
  }
  release_deferred();
  return 0;
}

}  // namespace

bool holds_gil() { return py::holds_gil(); }

void Held::release(PyObject* p) {
  // After the interpreter has ended (thread-local state dropped at process
  // exit) there is nothing left to release into.
  if (!p || !Py_IsInitialized()) return;
  if (holds_gil()) {
    py::Ref::steal(p).reset();
    return;
  }
  bool schedule = false;
  {
    std::lock_guard<std::mutex> lock(queue_mutex);
    queue().push_back(p);
    if (!scheduled) scheduled = schedule = true;
  }
  // Asks the interpreter to run the release on its next pending-call check;
  // safe to call without the lock.
  if (schedule && Py_AddPendingCall(&pending_release, nullptr) != 0) {
    std::lock_guard<std::mutex> lock(queue_mutex);
    scheduled = false;
  }
}

void release_deferred() {
  std::vector<PyObject*> taken;
  {
    std::lock_guard<std::mutex> lock(queue_mutex);
    if (queue().empty()) return;
    taken.swap(queue());
  }
  for (PyObject* p : taken) py::Ref::steal(p).reset();
}

std::size_t deferred_count() {
  std::lock_guard<std::mutex> lock(queue_mutex);
  return queue().size();
}

}  // namespace pyvorn_native::plugins
