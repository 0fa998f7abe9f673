// vorn_ext::table: typed cell values and column descriptions shared by the
// sorted table (data.h) and the streaming table (stream.h).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <variant>

#include "vorn/table.h"
#include "vorn/text.h"

namespace vorn_ext::table {

// One cell: empty, a signed integer, a double, a string or a styled text.
class Value {
 public:
  enum class Kind : std::uint8_t { Empty, Int, Float, Str, Text };

  Value() = default;
  static Value empty() { return Value(); }
  static Value integer(std::int64_t i) { return Value(Data(std::in_place_index<1>, i)); }
  static Value floating(double d) { return Value(Data(std::in_place_index<2>, d)); }
  static Value str(std::string s) { return Value(Data(std::in_place_index<3>, std::move(s))); }
  static Value text(vorn::Text t) {
    return Value(Data(std::in_place_index<4>, std::make_shared<const vorn::Text>(std::move(t))));
  }

  Kind kind() const { return static_cast<Kind>(data_.index()); }
  const std::int64_t* as_int() const { return std::get_if<1>(&data_); }
  const double* as_float() const { return std::get_if<2>(&data_); }
  const std::string* as_str() const { return std::get_if<3>(&data_); }
  const vorn::Text* as_text() const {
    const auto* t = std::get_if<4>(&data_);
    if (!t) return nullptr;
    return *t ? t->get() : &empty_text();  // a moved-from value reads as empty
  }

  // Decimal integers; floats in their shortest round-trip digits written
  // positionally (2, -0, 0.0000001, inf, -inf, NaN); strings as they are;
  // a text's plain string.
  std::string plain() const;
  // A copy of a Text value; any other kind as an unstyled Text of its plain
  // text (control codes removed as the Text constructor does). Either way the
  // control and bidirectional formatting characters left in it are made
  // visible (see `inert`), so a cell never writes them to a terminal.
  vorn::Text to_text() const;
  // Empty, an empty string or a text with an empty plain string.
  bool is_empty() const;

  // Same kind and payload: numbers by their bits, strings by bytes; a Text
  // value equals nothing, not even itself.
  bool operator==(const Value& other) const;

 private:
  // A styled text is held by a shared pointer to a text that is never
  // changed, so that a value of every other kind stays small (a row of
  // strings is a fifth of the size it is with the text inline) and a copy of
  // a styled value is a copy of the same text.
  using Data = std::variant<std::monostate, std::int64_t, double, std::string, std::shared_ptr<const vorn::Text>>;
  explicit Value(Data d) : data_(std::move(d)) {}
  static const vorn::Text& empty_text();
  Data data_;
};

// `text` with its control characters other than tab and line feed, and its
// bidirectional formatting characters, made visible, each span kept on its
// characters; a text without them is returned as it is.
vorn::Text inert(vorn::Text text);
// The same for a plain string (a header, a title, a label).
std::string inert(std::string_view text);

using Row = std::vector<Value>;
using Formatter = std::function<vorn::Text(const Value&)>;

// A column: its header, the engine's column options, and an optional
// formatter shared between copies.
struct Column {
  std::string header;
  vorn::ColumnOptions options;
  std::shared_ptr<const Formatter> format;

  explicit Column(std::string header) : header(std::move(header)) {}
  Column&& with_options(vorn::ColumnOptions o) && {
    options = std::move(o);
    return std::move(*this);
  }
  Column&& with_format(Formatter f) && {
    format = std::make_shared<const Formatter>(std::move(f));
    return std::move(*this);
  }
  // The formatter's text, else the value's to_text, made inert.
  vorn::Text cell(const Value& value) const;
};

}  // namespace vorn_ext::table
