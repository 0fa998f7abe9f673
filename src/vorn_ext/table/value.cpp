/*
 * Turns typed cell values into plain strings and styled texts, and keeps control and bidirectional
 * formatting characters from reaching the output raw. Column::cell is the entry for a table cell:
 * it runs the column's formatter or falls back to Value::to_text, and both ways end in text that
 * has been through the inert check. That check is a cheap byte scan first, with the costlier
 * sanitizer run only on text that needs it.
 */
#include "vorn_ext/table/value.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "vorn_ext/diagnostic/structured_event.h"
#include "vorn_ext/sanitize.h"

namespace vorn_ext::table {

namespace {

// The shortest round-trip digits of a finite double, written without an
// exponent.
std::string positional(double d) {
  // The shortest scientific form of a double takes at most 24 characters, so the buffer always has
  // room.
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  const std::string_view sci(buf, static_cast<std::size_t>(r.ptr - buf));
  std::string out;
  std::size_t i = 0;
  if (sci[i] == '-') {
    out.push_back('-');
    ++i;
  }
  const std::size_t e = sci.find('e');
  std::string digits;
  for (std::size_t k = i; k < e; ++k) {
    if (sci[k] != '.') digits.push_back(sci[k]);
  }
  // atoi accepts the leading plus sign of an exponent such as "+03"; the copy gives it the
  // terminating null that a string_view lacks.
  const int exponent = std::atoi(std::string(sci.substr(e + 1)).c_str());
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  // The value is 0.d1d2... * 10^(exponent + 1).
  const long point = static_cast<long>(exponent) + 1;
  // 0.00015 arrives as 1.5e-04: digits 15, point -3, so three zeros follow "0.". 1234.5 has digits
  // 12345 and point 4, which splits them after the fourth. 2e20 has one digit and point 21, so
  // twenty zeros are appended.
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else if (static_cast<std::size_t>(point) >= digits.size()) {
    out += digits;
    out.append(static_cast<std::size_t>(point) - digits.size(), '0');
  } else {
    out += digits.substr(0, static_cast<std::size_t>(point));
    out.push_back('.');
    out += digits.substr(static_cast<std::size_t>(point));
  }
  return out;
}

}  // namespace

const vorn::Text& Value::empty_text() {
  static const vorn::Text EMPTY;
  return EMPTY;
}

std::string Value::plain() const {
  switch (kind()) {
    case Kind::Empty: return "";
    case Kind::Int: return std::to_string(*as_int());
    case Kind::Float: {
      const double d = *as_float();
      // NaN and infinity must be caught before positional, which relies on finding digits and an
      // 'e'.
      if (std::isnan(d)) return "NaN";
      if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
      return positional(d);
    }
    case Kind::Str: return *as_str();
    case Kind::Text: return as_text()->plain();
  }
  return "";
}

namespace {

// Whether `text` may hold a control or bidirectional formatting character:
// false at once for the common cell of printable ASCII, tabs and line feeds.
bool may_hold_controls(std::string_view text) {
  for (const char ch : text) {
    const auto b = static_cast<unsigned char>(ch);
    // The first byte at or above 0x7F hands the whole text to the full check, since one byte of a
    // UTF-8 sequence can't tell an accented letter from a bidirectional mark.
    if ((b < 0x20 && b != '\t' && b != '\n') || b >= 0x7F) return sanitize::has_terminal_or_bidi_controls(text);
  }
  return false;
}

}  // namespace

vorn::Text inert(vorn::Text text) {
  if (!may_hold_controls(text.plain())) return text;
  return event::cleaned_by_pieces(std::move(text), &sanitize::sanitize_terminal_and_bidi_controls);
}

std::string inert(std::string_view text) {
  if (!may_hold_controls(text)) return std::string(text);
  return sanitize::sanitize_terminal_and_bidi_controls(text);
}

vorn::Text Value::to_text() const {
  if (const vorn::Text* t = as_text()) return inert(*t);
  if (const std::string* s = as_str(); s && may_hold_controls(*s)) {
    return inert(vorn::Text(std::string_view(*s)));
  }
  return vorn::Text(plain());  // a number, or a string without controls
}

bool Value::is_empty() const {
  switch (kind()) {
    case Kind::Empty: return true;
    case Kind::Str: return as_str()->empty();
    case Kind::Text: return as_text()->plain().empty();
    default: return false;
  }
}

bool Value::operator==(const Value& other) const {
  if (kind() != other.kind()) return false;
  switch (kind()) {
    case Kind::Empty: return true;
    case Kind::Int: return *as_int() == *other.as_int();
    // Comparing bits makes a NaN equal to a NaN with the same payload, while 0.0 and -0.0 differ,
    // in line with their different plain strings.
    case Kind::Float: return std::bit_cast<std::uint64_t>(*as_float()) == std::bit_cast<std::uint64_t>(*other.as_float());
    case Kind::Str: return *as_str() == *other.as_str();
    case Kind::Text: return false;
  }
  return false;
}

vorn::Text Column::cell(const Value& value) const { return format ? inert((*format)(value)) : value.to_text(); }

}  // namespace vorn_ext::table
