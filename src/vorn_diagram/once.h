// vorn_diagram::diagram::Once: a cell filled exactly once, on first use, from
// any thread; a thread that asks while another computes waits for its result.
#pragma once

#include <optional>
#include <utility>

#include "vorn/once.h"

namespace vorn_diagram::diagram {

template <typename T>
class Once {
 public:
  template <typename F>
  const T& get(F&& compute) const {
    vorn::call_once(flag_, [&] { value_.emplace(std::forward<F>(compute)()); });
    return *value_;
  }

 private:
  mutable vorn::OnceFlag flag_;
  mutable std::optional<T> value_;
};

}  // namespace vorn_diagram::diagram
