// vorn::textmate::json: a small JSON reader for grammars and themes, and the
// compact form grammars are read in.
//
// Values are a tree of `Value`; objects keep their members in document order and
// find keys by linear search (grammar objects are small). Nesting deeper than
// `MAX_DEPTH` is refused, so hostile input cannot exhaust the stack.
//
// The compact form (`Compact`, `Node`) holds the same values in bytes that are
// read where they lie: the build writes the embedded grammars in it
// (tools/gen_grammar_bundle.py), so that loading one parses nothing, and a
// grammar given as JSON text is put in it once parsed (`encode`). Layout, all
// integers little-endian:
//
//   "VTJ1" u32 objects u32 strings u32 root   records...
//
// `objects` and `strings` count the document's objects and string values (keys
// not counted, a string counted where it occurs; read as at most a quarter of
// the bytes after the header, which is all a document can hold). A value is a u32 reference:
// its low 3 bits its kind, the rest its record's byte offset from the start of
// the document. Kinds: 0 null, 1 false, 2 true (no record), 3 number (f64),
// 4 string (u32 length, the UTF-8 bytes), 5 array (u32 count, the items'
// references), 6 object (u32 count, per member the key's reference, a string,
// and the value's). An array's or object's record lies before the record of
// the array or object that holds it, so that no document, however damaged, can
// hold itself; strings may be shared. Every read is bounded by the document:
// a reference that points outside it (or, for a container, not before its
// holder) reads as null.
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

class Compact;

// A value of a compact document, read in place (a small view: copy it freely).
// A member looked up that the object does not hold is `missing`, which tells
// it from a member that holds null.
class Node {
 public:
  enum class Kind : std::uint8_t { Missing, Null, Bool, Number, String, Array, Object };

  Node() = default;

  Kind kind() const { return kind_; }
  explicit operator bool() const { return kind_ != Kind::Missing; }
  bool is_null() const { return kind_ == Kind::Null; }
  bool is_bool() const { return kind_ == Kind::Bool; }
  bool is_number() const { return kind_ == Kind::Number; }
  bool is_string() const { return kind_ == Kind::String; }
  bool is_array() const { return kind_ == Kind::Array; }
  bool is_object() const { return kind_ == Kind::Object; }

  bool as_bool() const { return kind_ == Kind::Bool && count_ != 0; }
  double as_number() const;
  // Empty unless this is a string.
  std::string_view as_string() const;
  // Items of an array, members of an object (0 otherwise).
  std::size_t size() const { return kind_ == Kind::Array || kind_ == Kind::Object ? count_ : 0; }
  // Item `i` of an array (i < size()).
  Node item(std::size_t i) const;
  // Key and value of member `i` of an object (i < size()).
  std::string_view key(std::size_t i) const;
  Node value(std::size_t i) const;
  // The member with that key (the first, when several have it), or a missing
  // node (also for non-objects).
  Node find(std::string_view key) const;
  // The string member with that key, or an empty view.
  std::string_view string_at(std::string_view key) const;
  // Where the value lies in its document: the same number for the same array
  // or object, another for every other one.
  std::uint32_t place() const { return at_; }

 private:
  friend class Compact;
  Node(const char* base, std::uint32_t size, std::uint32_t ref, std::uint32_t limit);
  const char* base_ = nullptr;
  std::uint32_t size_ = 0;   // the document's size
  std::uint32_t at_ = 0;     // the record's offset
  std::uint32_t count_ = 0;  // items, members, string length, or the bool
  Kind kind_ = Kind::Missing;
};

// A compact document over bytes that outlive it.
class Compact {
 public:
  // Checks the header; the values are checked as they are read.
  static Result<Compact, std::string> read(std::string_view bytes);

  Node root() const;
  std::size_t objects() const { return objects_; }
  std::size_t strings() const { return strings_; }
  std::string_view bytes() const { return bytes_; }

 private:
  std::string_view bytes_;
  std::uint32_t objects_ = 0, strings_ = 0, root_ = 0;
};

// The compact form of a value; empty for one whose form would pass 512 MB
// (what a reference can point into).
std::string encode(const Value& value);

}  // namespace vorn::textmate::json
