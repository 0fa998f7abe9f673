// vorn_ext::event: values of structured-event fields.
//
// A value is null, a boolean, a signed or unsigned 64- or 128-bit integer, a
// 64-bit float, a string, a list of values or a map: an ordered list of
// (string key, value) entries, which may repeat a key.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace vorn_ext::event {

struct Value {
  using List = std::vector<Value>;
  using Map = std::vector<std::pair<std::string, Value>>;
  using Storage = std::variant<std::monostate, bool, std::int64_t, std::uint64_t, __int128, unsigned __int128, double,
                               std::string, List, Map>;

  Storage value;

  Value() = default;
  template <typename T>
  explicit Value(T v) : value(std::move(v)) {}

  bool is_null() const { return std::holds_alternative<std::monostate>(value); }
  bool operator==(const Value&) const = default;
};

}  // namespace vorn_ext::event
