/*
 * Holds the locked half of OnceCell: lock() admits one maker, keep() publishes the object while
 * the mutex is still held, and unlock() reopens the cell.
 */
#include "pyvorn_native/py/once.h"

#include "pyvorn_native/py/gil.h"

namespace pyvorn_native::py {

Result<Unit> OnceCell::lock() {
  if (maker_.load(std::memory_order_relaxed) == std::this_thread::get_id())
    return err(runtime_error("a value was asked for while it was being made"));
  if (!mutex_.try_lock()) {
    AllowThreads nogil;
    mutex_.lock();
  }
  maker_.store(std::this_thread::get_id(), std::memory_order_relaxed);
  return Unit{};
}

void OnceCell::unlock() {
  // Cleared before the mutex opens: done afterwards, it could wipe the id that the next maker has
  // just stored.
  maker_.store(std::thread::id(), std::memory_order_relaxed);
  mutex_.unlock();
}

Result<Borrowed> OnceCell::keep(Ref made) {
  if (!made) return err(internal_failure("a once-cell was made without a value"));
  PyObject* v = made.release();  // the cell's reference, kept for the process
  value_.store(v, std::memory_order_release);
  return Borrowed(v);
}

}  // namespace pyvorn_native::py
