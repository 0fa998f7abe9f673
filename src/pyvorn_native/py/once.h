// A process-wide cell that makes one Python object once.
//
//   py::Result<py::Borrowed> dimensions_type() {
//     static py::OnceCell cell;
//     return cell.get(&make_dimensions_type);   // make: py::Result<py::Ref>()
//   }
//
// The first caller makes the value while holding the cell's lock; a thread
// that arrives meanwhile waits for that lock with the interpreter lock
// released (the maker may need the interpreter lock to run Python), then finds
// the value. A failed make leaves the cell empty, so a later call tries again.
// A make that asks its own cell again fails with RuntimeError instead of
// waiting for itself. The value is kept for the life of the process (the
// module runs in the main interpreter only).
#pragma once

#include <atomic>
#include <mutex>
#include <thread>

#include "pyvorn_native/py/error.h"

namespace pyvorn_native::py {

class OnceCell {
 public:
  constexpr OnceCell() = default;
  OnceCell(const OnceCell&) = delete;
  OnceCell& operator=(const OnceCell&) = delete;

  // The value, made by `make()` (a py::Result<py::Ref>) on first use.
  template <typename F>
  Result<Borrowed> get(F&& make) {
    if (PyObject* v = value_.load(std::memory_order_acquire)) return Borrowed(v);
    Result<Unit> locked = lock();
    if (!locked) return err(std::move(locked).error());
    Unlock unlock{this};
    if (PyObject* v = value_.load(std::memory_order_acquire)) return Borrowed(v);
    Result<Ref> made = make();
    if (!made) return err(std::move(made).error());
    return keep(std::move(made).value());
  }

  // The value when it has been made, else null.
  Borrowed peek() const { return Borrowed(value_.load(std::memory_order_acquire)); }

 private:
  struct Unlock {
    OnceCell* cell;
    ~Unlock() { cell->unlock(); }
  };
  Result<Unit> lock();
  void unlock();
  Result<Borrowed> keep(Ref made);

  std::atomic<PyObject*> value_{nullptr};
  std::mutex mutex_;
  std::atomic<std::thread::id> maker_{};
};

}  // namespace pyvorn_native::py
