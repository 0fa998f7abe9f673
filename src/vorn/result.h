// vorn::Result<T, E>: a value or an error, the engine's way of reporting failure.
//
// Engine code never throws across a library boundary; an operation that can fail
// returns Result. `ok()` tells which side is held; `value()` and `error()` must
// only be called on the matching side (the other side throws
// std::bad_variant_access, which the Python boundary reports as an internal
// failure, instead of reading memory that holds something else).
//
// The two sides share storage in a union with a flag: every Result in the
// system instantiates only these few members, where a std::variant would
// instantiate its visitation tables for each copy, move and destruction.
#pragma once

#include <new>
#include <type_traits>
#include <utility>
#include <variant>

// GCC cannot always follow which side a moved Result holds and warns that the
// other side may be read uninitialized; the flag decides, so it never is.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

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

namespace detail {
[[noreturn, gnu::cold, gnu::noinline]] inline void wrong_result_side() { throw std::bad_variant_access(); }
}  // namespace detail

template <typename T, typename E>
class [[nodiscard]] Result {
  static constexpr bool copyable = std::is_copy_constructible_v<T> && std::is_copy_constructible_v<E>;
  static constexpr bool movable = std::is_move_constructible_v<T> && std::is_move_constructible_v<E>;
  static constexpr bool nothrow_move = std::is_nothrow_move_constructible_v<T> && std::is_nothrow_move_constructible_v<E>;

 public:
  Result(T value) : ok_(true) { ::new (static_cast<void*>(&value_)) T(std::move(value)); }
  template <typename F>
  Result(Err<F> e) : ok_(false) { ::new (static_cast<void*>(&error_)) E(std::move(e.error)); }

  Result(const Result& o) requires copyable {
    if (o.ok_) ::new (static_cast<void*>(&value_)) T(o.value_);
    else ::new (static_cast<void*>(&error_)) E(o.error_);
    ok_ = o.ok_;
  }
  Result(Result&& o) noexcept(nothrow_move) requires movable {
    if (o.ok_) ::new (static_cast<void*>(&value_)) T(std::move(o.value_));
    else ::new (static_cast<void*>(&error_)) E(std::move(o.error_));
    ok_ = o.ok_;
  }
  // Assignment destroys what is held and builds the other side's in its place
  // (so the moves must not throw: a Result is never left half made).
  Result& operator=(const Result& o) requires(copyable && nothrow_move) {
    if (this != &o) {
      Result copy(o);
      destroy();
      construct_from(std::move(copy));
    }
    return *this;
  }
  Result& operator=(Result&& o) noexcept requires(movable && nothrow_move) {
    if (this != &o) {
      destroy();
      construct_from(std::move(o));
    }
    return *this;
  }
  ~Result() { destroy(); }

  bool ok() const { return ok_; }
  explicit operator bool() const { return ok_; }

  T& value() & { return checked_value(); }
  const T& value() const& { return const_cast<Result*>(this)->checked_value(); }
  T&& value() && { return std::move(checked_value()); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  E& error() & { return checked_error(); }
  const E& error() const& { return const_cast<Result*>(this)->checked_error(); }
  E&& error() && { return std::move(checked_error()); }

  // The value, or `fallback` when this holds an error.
  T value_or(T fallback) const& { return ok_ ? value_ : std::move(fallback); }

 private:
  T& checked_value() {
    if (!ok_) [[unlikely]] detail::wrong_result_side();
    return value_;
  }
  E& checked_error() {
    if (ok_) [[unlikely]] detail::wrong_result_side();
    return error_;
  }
  void destroy() {
    if (ok_) value_.~T();
    else error_.~E();
  }
  // Constructs this (its storage empty) from `o`'s side.
  void construct_from(Result&& o) {
    if (o.ok_) ::new (static_cast<void*>(&value_)) T(std::move(o.value_));
    else ::new (static_cast<void*>(&error_)) E(std::move(o.error_));
    ok_ = o.ok_;
  }

  union {
    T value_;
    E error_;
  };
  bool ok_;
};

// Result of an operation with no value of its own.
struct Unit {};

}  // namespace vorn

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
