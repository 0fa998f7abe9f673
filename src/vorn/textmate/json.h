// vorn::textmate::json: a small JSON reader for the embedded grammar bundle.
//
// Values are a tree of `Value`; objects keep their members in document order and
// find keys by linear search (grammar objects are small). Nesting deeper than
// `MAX_DEPTH` is refused, so hostile input cannot exhaust the stack.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn/result.h"

namespace vorn::textmate::json {

inline constexpr int MAX_DEPTH = 256;

class Value {
 public:
  enum class Type : std::uint8_t { Null, Bool, Number, String, Array, Object };

  Value() = default;

  Type type() const { return type_; }
  bool is_null() const { return type_ == Type::Null; }
  bool is_string() const { return type_ == Type::String; }
  bool is_array() const { return type_ == Type::Array; }
  bool is_object() const { return type_ == Type::Object; }
  bool is_bool() const { return type_ == Type::Bool; }
  bool is_number() const { return type_ == Type::Number; }

  bool as_bool() const { return bool_; }
  double as_number() const { return number_; }
  // Empty unless this is a string.
  const std::string& as_string() const { return string_; }
  // Empty unless this is an array.
  const std::vector<Value>& items() const { return items_; }
  // Empty unless this is an object.
  const std::vector<std::pair<std::string, Value>>& members() const { return members_; }
  // The member with that key, or nullptr (also for non-objects).
  const Value* find(std::string_view key) const;
  // The string member with that key, or an empty view.
  std::string_view string_at(std::string_view key) const;

 private:
  friend class Parser;
  Type type_ = Type::Null;
  bool bool_ = false;
  double number_ = 0;
  std::string string_;
  std::vector<Value> items_;
  std::vector<std::pair<std::string, Value>> members_;
};

// Parses one JSON document; the error is a message with the byte offset.
Result<Value, std::string> parse(std::string_view text);

}  // namespace vorn::textmate::json
