// vorn::Result<T, E>: a value or an error, the engine's way of reporting failure.
//
// Engine code never throws across a library boundary; an operation that can fail
// returns Result. `ok()` tells which side is held; `value()` and `error()` must
// only be called on the matching side.
#pragma once

#include <utility>
#include <variant>

namespace vorn {

template <typename E>
struct Err {
  E error;
};

// Wraps an error for returning from a function whose type is Result<T, E>.
template <typename E>
Err<std::decay_t<E>> err(E&& e) {
  return Err<std::decay_t<E>>{std::forward<E>(e)};
}

template <typename T, typename E>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  template <typename F>
  Result(Err<F> e) : state_(std::in_place_index<1>, E(std::move(e.error))) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  E& error() & { return std::get<1>(state_); }
  const E& error() const& { return std::get<1>(state_); }
  E&& error() && { return std::get<1>(std::move(state_)); }

  // The value, or `fallback` when this holds an error.
  T value_or(T fallback) const& { return ok() ? value() : std::move(fallback); }

 private:
  std::variant<T, E> state_;
};

// Result of an operation with no value of its own.
struct Unit {};

}  // namespace vorn
