#pragma once
// vorn_ext::qa: texts shared by the QA engines.
//
// The messages of the record reader (vorn_ext/qa/record_reader.h), exactly as
// tools that read QA records expect them: "missing field `samples`",
// "duplicate field `name`", "invalid length 8, expected struct Measurement with
// 9 elements", "invalid type: floating point `10.5`, expected u64", each
// followed by " at line L column C". Then the two number forms those messages
// and the QA reports use, and the short duration form ("2ms", "1.5ms",
// "850.25µs"). Every function is pure and never fails.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vorn::json {
class Node;
}  // namespace vorn::json

namespace vorn_ext::qa {

// "missing field `{field}`".
std::string missing_field(std::string_view field);
// "duplicate field `{field}`".
std::string duplicate_field(std::string_view field);
// "invalid length {length}, expected {expected}", for a record in array form
// with too few elements ("struct Measurement with 9 elements").
std::string invalid_length(std::size_t length, std::string_view expected);
// "invalid type: {unexpected}, expected {expected}": a value of the wrong kind.
std::string invalid_type(std::string_view unexpected, std::string_view expected);
// "invalid value: {unexpected}, expected {expected}": the right kind, out of
// range ("integer `-1`" for "u64").
std::string invalid_value(std::string_view unexpected, std::string_view expected);
// `message` followed by " at line {line} column {column}".
std::string at_position(std::string message, std::size_t line, std::size_t column);

// What a reader found where it expected something else, as the messages above
// name it: "integer `5`", "integer `-1`", "floating point `10.5`" (in
// float_token form), "string \"text\"" (quoted as sanitize::quote_debug does),
// "boolean `true`", "null", "sequence", "map".
std::string unexpected_unsigned(std::uint64_t value);
std::string unexpected_signed(std::int64_t value);
std::string unexpected_float(double value);
std::string unexpected_string(std::string_view value);
std::string unexpected_bool(bool value);

// The shortest decimal text that reads back as `x`, never with an exponent and
// without a decimal point when `x` is whole: "42", "999.5", "0.0000001",
// "-0" for negative zero, "NaN", "inf", "-inf".
std::string float_plain(double x);

// The shortest digits of `x` as a reader names a floating-point value: a whole
// number keeps ".0" ("10.0", "1000000000000000.0"), a value of 10^16 or more
// or below 10^-5 takes an exponent ("1e16", "1.5e-7"), "NaN", "inf", "-inf".
std::string float_token(double x);

// A duration in the largest unit among s, ms, µs and ns that it reaches, with
// its exact decimal fraction and no trailing zeros: "2ms", "1.5ms",
// "850.25µs", "1.000000001s", "0ns".
std::string duration_text(std::uint64_t seconds, std::uint32_t nanos);
// The same for a count of nanoseconds.
std::string duration_text_nanos(std::uint64_t nanos);

// The JSON text of a QA result: no spaces, no line breaks, members in their
// order, strings quoted as vorn::json::quote_py does (so bytes that are not
// UTF-8 stay distinct). A number node is written as its text. Any depth.
std::string compact_json(const vorn::json::Node& node);

// A double as a JSON number that reads back as the same double and as a
// floating-point value ("10.0", "1e16"); null when it is not finite.
vorn::json::Node float_json(double x);

}  // namespace vorn_ext::qa
