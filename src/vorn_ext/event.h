// vorn_ext::event: values of structured-event fields, and the line joiner of
// the extension layer's renderers.
//
// A value is null, a boolean, a signed or unsigned 64- or 128-bit integer, a
// 64-bit float, a string, a list of values or a map: an ordered list of
// (string key, value) entries, which may repeat a key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "vorn/segment.h"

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

  // The one text form of a value: "null", "true"/"false", integers in plain
  // decimal, floats as the shortest text that reads back as the same double,
  // without an exponent ("1" for 1.0, "NaN", "inf", "-inf"), strings as they
  // are (no quotes, no escapes), lists in "[" "]" and maps as "name: value"
  // entries in "{" "}", joined by `collection` at nesting depth `indent`.
  std::string format(bool expanded, std::size_t indent) const;
};

// Item texts in brackets. Expanded with at least one item: `open`, then each
// item on its own line behind (indent + 1) two-space steps, items separated by
// ",", then `close` on its own line behind `indent` steps. Otherwise `open`,
// the items joined by ", ", `close` ("[]" and "{}" when empty).
std::string collection(std::string_view open, std::string_view close, const std::vector<std::string>& items,
                       bool expanded, std::size_t indent);

// Lines as one segment list: every line's segments in order, an unstyled "\n"
// segment between consecutive lines and none after the last.
std::vector<vorn::Segment> flatten(std::vector<std::vector<vorn::Segment>> lines);

}  // namespace vorn_ext::event
