#pragma once
// vorn_ext::qa::RecordReader: a strict pull reader of JSON text into typed
// records, with the messages of vorn_ext/qa/common_text.h.
//
// A record is read in object form (keys in any order, unknown keys skipped
// with their values, a repeated key refused, missing required keys reported
// first in declared order) or in array form (the values in declared order,
// exactly as many as the record has fields). Every error carries the position
// " at line L column C" (line from 1; column = bytes from the start of the
// line up to and including the character the reader stood on) and ends the
// reading. The reader keeps no tree: it walks the text once, skips ignored
// values without recursion, and refuses nesting deeper than MAX_DEPTH.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/result.h"

namespace vorn_ext::qa {

struct ReadError {
  std::string message;
};

template <typename T>
using ReadResult = vorn::Result<T, ReadError>;

// One field of a record: its key and whether it may be left out (a missing
// optional field reads as none; in array form it is still required).
struct RecordField {
  std::string_view name;
  bool optional = false;
};

class RecordReader {
 public:
  // Objects and arrays nest at most this deep (the outermost counts as 1).
  static constexpr std::size_t MAX_DEPTH = 127;

  explicit RecordReader(std::string_view text) : text_(text) {}

  // Reads one record named `name` ("Measurement": type errors say "expected
  // struct Measurement", a short array "expected struct Measurement with 9
  // elements"). `read_field(i)` is called once per field read, with the
  // field's index in `fields`, to read its value with the typed readers
  // below. Object form: an
  // unknown key's value is skipped; a key seen twice fails "duplicate field";
  // after the closing brace the first required field not seen, in the order
  // of `fields`, fails "missing field". The caller's own error from
  // read_field ends the reading with it.
  ReadResult<vorn::Unit> read_record(std::string_view name, std::span<const RecordField> fields,
                                     const std::function<ReadResult<vorn::Unit>(std::size_t)>& read_field);

  // A JSON array (anything else fails "expected a sequence"): each element
  // read by `read_element`, in order.
  ReadResult<vorn::Unit> read_sequence(const std::function<ReadResult<vorn::Unit>()>& read_element);

  // Typed values. A value of another kind fails "invalid type: {found},
  // expected {u64 | u32 | f64 | a string}"; a negative or too large integer
  // "invalid value". Integers read as f64 are converted; an integer too large
  // for u64 is read as a floating-point number.
  ReadResult<std::uint64_t> read_u64();
  ReadResult<std::uint32_t> read_u32();
  ReadResult<double> read_f64();
  ReadResult<std::string> read_string();
  // null gives none; anything else must be a string.
  ReadResult<std::optional<std::string>> read_optional_string();
  // Any well-formed value, dropped.
  ReadResult<vorn::Unit> skip_value();

  // After the top-level value: only white space may follow ("trailing
  // characters").
  ReadResult<vorn::Unit> finish();

  // `message` at the character the reader stands on (for callers' own
  // checks).
  ReadError error_here(std::string message) const;

 private:
  struct Frame {
    bool array = false;
    bool first = true;
  };
  enum class NumberKind : std::uint8_t { Unsigned, Signed, Float };
  struct Number {
    NumberKind kind = NumberKind::Unsigned;
    std::uint64_t u = 0;
    std::int64_t i = 0;
    double f = 0;
  };

  bool at_end() const { return pos_ >= text_.size(); }
  char peek() const { return text_[pos_]; }
  void skip_whitespace();
  ReadError error_at(std::size_t index, std::string message) const;
  ReadError peek_error(std::string message) const;
  ReadError read_error(std::string message) const;

  ReadResult<vorn::Unit> value_start();
  ReadResult<vorn::Unit> enter(bool array);
  ReadResult<std::optional<std::string>> next_key();
  ReadResult<bool> next_element();
  ReadResult<vorn::Unit> end_array_record();
  ReadResult<Number> parse_number();
  ReadResult<std::string> parse_string();
  ReadResult<vorn::Unit> parse_ident(std::string_view rest);
  ReadError invalid_type_here(std::string_view expected);

  std::string_view text_;
  std::size_t pos_ = 0;
  std::vector<Frame> frames_;
  bool colon_pending_ = false;
};

}  // namespace vorn_ext::qa
