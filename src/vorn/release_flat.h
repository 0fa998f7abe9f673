// Releasing values nested in values of their own kind without a native frame
// per level.
#pragma once

#include <utility>
#include <vector>

namespace vorn {

// Lets go of `value`. Releasing it may release a value of the same type held
// inside it, and so on, as deep as they were nested: called again from those
// releases, this puts them off, and the outermost call lets them go one after
// another, so that the stack does not grow with the depth.
template <typename T>
void release_flat(T value) {
  thread_local std::vector<T>* put_off = nullptr;
  if (put_off) {
    put_off->push_back(std::move(value));
    return;
  }
  std::vector<T> pending;
  put_off = &pending;
  { T gone = std::move(value); }
  while (!pending.empty()) {
    T next = std::move(pending.back());
    pending.pop_back();
  }
  put_off = nullptr;
}

}  // namespace vorn
