// vorn::pyformat: Python's format-specification mini-language and template filling.
//
// Text templates such as "{task.percentage:>3.0f}" are expanded with `format`; a
// single value is formatted with `format_value`. The output is byte-identical to
// Python's format() for str, int, bool, float and None; in addition a float takes
// the type "r" (its repr, or "g" with a precision). Nothing here throws or
// aborts: a field that cannot be resolved or formatted stays in the output exactly
// as written, and the lower-level functions report failure as a value.
//
// Widths and precisions are counted in characters (Unicode scalar values). A width
// above MAX_WIDTH, or a precision above the digit generator's limits (65535 for
// "e", "f", "%"; 65536 for "g"), is refused rather than allocated.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "vorn/result.h"

namespace vorn::pyformat {

// One value for a template: none, bool, signed 64-bit integer, double or string.
class FormatValue {
 public:
  enum class Kind { None, Bool, Int, Float, Str };

  FormatValue() = default;  // None
  static FormatValue none() { return {}; }
  static FormatValue from_bool(bool b) { FormatValue v; v.kind_ = Kind::Bool; v.int_ = b; return v; }
  static FormatValue from_int(std::int64_t i) { FormatValue v; v.kind_ = Kind::Int; v.int_ = i; return v; }
  static FormatValue from_float(double d) { FormatValue v; v.kind_ = Kind::Float; v.float_ = d; return v; }
  static FormatValue from_str(std::string s) {
    FormatValue v; v.kind_ = Kind::Str; v.str_ = std::move(s); return v;
  }

  Kind kind() const { return kind_; }
  // Payload accessors; only meaningful for the matching kind.
  bool as_bool() const { return int_ != 0; }
  std::int64_t as_int() const { return int_; }
  double as_float() const { return float_; }
  const std::string& as_str() const { return str_; }

  bool operator==(const FormatValue&) const = default;

 private:
  Kind kind_ = Kind::None;
  std::int64_t int_ = 0;
  double float_ = 0.0;
  std::string str_;
};

// The failure of a formatting step. It carries no message: the template expander
// turns every failure into the verbatim field.
struct FormatError {
  bool operator==(const FormatError&) const = default;
};

template <typename T>
using FormatResult = Result<T, FormatError>;

// Largest accepted width, in characters. Wider fields are refused (left as written
// by `format`) instead of allocating an unbounded amount of padding.
inline constexpr std::uint64_t MAX_WIDTH = std::uint64_t{1} << 24;

enum class Grouping { None, Comma, Underscore3, Underscore4 };

// A parsed format specification.
struct FormatSpec {
  std::optional<std::uint64_t> width;
  std::optional<std::uint64_t> precision;
  char32_t fill = U' ';
  char align = '>';        // one of '<', '>', '=', '^'
  std::optional<char> type;  // presentation type
  std::optional<char> sign;  // '+', '-' or ' '
  bool z = false;          // "z": no negative zero after rounding
  bool alternate = false;  // "#"
  Grouping grouping = Grouping::None;
};

// Looks a field name up; no value means the field is unknown.
using Lookup = std::function<std::optional<FormatValue>(std::string_view name)>;

// Expands a template: "{{" and "}}" are literal braces, "{name[!conv][:spec]}" is
// replaced by the formatted value, and every field that cannot be resolved or
// formatted stays exactly as written.
std::string format(std::string_view tmpl, const Lookup& lookup);

// Parses a specification with the caller's default type (none for floats) and
// default alignment.
FormatResult<FormatSpec> parse_spec(std::string_view spec, std::optional<char> default_type,
                                    char default_align);

// Formats one value as Python's format(value, spec) does.
FormatResult<std::string> format_value(const FormatValue& value, std::string_view spec);

FormatResult<std::string> format_int(std::int64_t value, const FormatSpec& spec);
FormatResult<std::string> format_float(double value, const FormatSpec& spec);

// Python's repr of a float: shortest round-trip digits, "1e+16", "1.5e-05",
// "0.0001", "1000000000000000.0", "-0.0", "nan", "inf".
std::string float_repr(double value);

// Python's float-to-text conversion for the codes "e", "f", "g", "r" and "E", "F",
// "G". The precision must be within the limits above (callers check it).
std::string double_to_string(double value, char code, int precision, bool alternate,
                             bool no_negative_zero, bool add_dot_zero);

// |value| with n significant digits (1 to 65536), correctly rounded: the digit
// string without trailing zeros and the decimal-point position (value = 0.d x 10^pos).
std::pair<std::string, int> dtoa_significant(int n, double value);

// Digits and decimal-point position of scientific text such as "1.25e-3".
std::pair<std::string, int> split_scientific(std::string_view text);

// Lays out a number: sign, prefix, padding, grouped integer digits, point and rest.
// `separator` is 0 for no grouping.
std::string fill_number(bool negative, std::string_view prefix, std::string_view digits,
                        bool decimal_point, std::string_view rest, const FormatSpec& spec,
                        char separator, int group_size);

}  // namespace vorn::pyformat

namespace vorn {
using pyformat::FormatValue;
}  // namespace vorn
