/*
 * Builds the fixed wordings of reader errors and turns numbers, durations and JSON trees into
 * text. Both float forms start from shortest_digits, which splits a finite double into sign,
 * digits and exponent; they differ in where they put the point and when they change to an
 * exponent. unexpected_float and float_json both go through float_token, so a message and a report
 * spell the same finite double alike. The functions share no state and can be called in any order.
 */
#include "vorn_ext/qa/common_text.h"

#include <charconv>
#include <cmath>
#include <system_error>
#include <vector>

#include "vorn/json.h"
#include "vorn_ext/sanitize.h"

namespace vorn_ext::qa {
namespace {

// The shortest digits that read back as |x| (finite), and the decimal
// exponent of the first digit: x = 0.d1 d2 ... x 10^(exponent + 1).
struct Digits {
  bool negative = false;
  // Holds neither sign nor point. For a finite value it has at least one digit, since zero gives
  // "0"; float_token relies on that when it takes digits[0].
  std::string digits;
  int exponent = 0;
};

Digits shortest_digits(double x) {
  // The shortest scientific form of a double needs at most 24 characters, as in
  // -1.7976931348623157e+308, so the conversion cannot run out of room.
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::scientific);
  const std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
  Digits out;
  std::size_t i = 0;
  if (i < text.size() && text[i] == '-') {
    out.negative = true;
    ++i;
  }
  for (; i < text.size() && text[i] != 'e'; ++i) {
    if (text[i] != '.') out.digits.push_back(text[i]);
  }
  if (i < text.size()) {
    int exponent = 0;
    const char* first = text.data() + i + 1;
    // from_chars accepts a minus sign but no plus, while to_chars writes 100 as "1e+02". With the
    // plus left in, the parse would fail and the exponent would stay 0.
    if (*first == '+') ++first;
    std::from_chars(first, text.data() + text.size(), exponent);
    out.exponent = exponent;
  }
  return out;
}

// The caller must have ruled out finite values: whatever is not NaN comes back as an infinity.
std::string non_finite(double x) {
  if (std::isnan(x)) return "NaN";
  return x < 0 ? "-inf" : "inf";
}

// divisor is the place value of the first decimal, and fraction must be below ten times divisor so
// that each quotient is a single digit. For 850.25µs, fraction 250 with divisor 100 writes 2, then
// 50 with divisor 10 writes 5, and the remainder 0 ends the loop. Stopping there is what leaves
// out trailing zeros, while zeros between digits are still written.
void append_fraction(std::string& out, std::uint64_t fraction, std::uint64_t divisor) {
  if (fraction == 0) return;
  out.push_back('.');
  while (fraction > 0 && divisor > 0) {
    out.push_back(static_cast<char>('0' + fraction / divisor));
    fraction %= divisor;
    divisor /= 10;
  }
}

}  // namespace

std::string missing_field(std::string_view field) {
  return "missing field `" + std::string(field) + "`";
}

std::string duplicate_field(std::string_view field) {
  return "duplicate field `" + std::string(field) + "`";
}

std::string invalid_length(std::size_t length, std::string_view expected) {
  return "invalid length " + std::to_string(length) + ", expected " + std::string(expected);
}

std::string invalid_type(std::string_view unexpected, std::string_view expected) {
  return "invalid type: " + std::string(unexpected) + ", expected " + std::string(expected);
}

std::string invalid_value(std::string_view unexpected, std::string_view expected) {
  return "invalid value: " + std::string(unexpected) + ", expected " + std::string(expected);
}

std::string at_position(std::string message, std::size_t line, std::size_t column) {
  message += " at line ";
  message += std::to_string(line);
  message += " column ";
  message += std::to_string(column);
  return message;
}

std::string unexpected_unsigned(std::uint64_t value) {
  return "integer `" + std::to_string(value) + "`";
}

std::string unexpected_signed(std::int64_t value) {
  return "integer `" + std::to_string(value) + "`";
}

std::string unexpected_float(double value) { return "floating point `" + float_token(value) + "`"; }

std::string unexpected_string(std::string_view value) {
  return "string " + sanitize::quote_debug(value);
}

std::string unexpected_bool(bool value) {
  return value ? "boolean `true`" : "boolean `false`";
}

std::string float_plain(double x) {
  if (!std::isfinite(x)) return non_finite(x);
  const Digits d = shortest_digits(x);
  const int n = static_cast<int>(d.digits.size());
  const int point = d.exponent + 1;  // digits before the decimal point
  std::string out = d.negative ? "-" : "";
  // The number is whole: 1000 has the single digit "1" and point 4, so three zeros are added.
  if (point >= n) {
    out += d.digits;
    out.append(static_cast<std::size_t>(point - n), '0');
  } else if (point > 0) {
    // 999.5 has the digits "9995" and point 3, which gives "999", the point and "5".
    out.append(d.digits, 0, static_cast<std::size_t>(point));
    out.push_back('.');
    out.append(d.digits, static_cast<std::size_t>(point));
  } else {
    out += "0.";
    // 1e-7 has point -6, so six zeros stand between the decimal point and the digit.
    out.append(static_cast<std::size_t>(-point), '0');
    out += d.digits;
  }
  return out;
}

std::string float_token(double x) {
  if (!std::isfinite(x)) return non_finite(x);
  const Digits d = shortest_digits(x);
  const int n = static_cast<int>(d.digits.size());
  const int point = d.exponent + 1;
  std::string out = d.negative ? "-" : "";
  // 1e15 has point 16 and is still written out; 1e16 has point 17 and falls through to the
  // exponent form.
  if (point >= n && point <= 16) {
    out += d.digits;
    out.append(static_cast<std::size_t>(point - n), '0');
    out += ".0";
  } else if (point > 0 && point <= 16) {
    out.append(d.digits, 0, static_cast<std::size_t>(point));
    out.push_back('.');
    out.append(d.digits, static_cast<std::size_t>(point));
  } else if (point > -5 && point <= 0) {
    // 0.00001 has point -4 and gets four zeros here; 0.000001 has point -5 and becomes "1e-6"
    // below.
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += d.digits;
  } else {
    out.push_back(d.digits[0]);
    if (n > 1) {
      out.push_back('.');
      out.append(d.digits, 1);
    }
    out.push_back('e');
    // point - 1 is the scientific exponent again. It is printed without a plus sign or padding
    // zero, so to_chars' "1e+16" becomes "1e16".
    out += std::to_string(point - 1);
  }
  return out;
}

std::string duration_text(std::uint64_t seconds, std::uint32_t nanos) {
  std::string out;
  if (seconds > 0) {
    out = std::to_string(seconds);
    // nanos must be below 10^9 here, or the first decimal would run past 9.
    append_fraction(out, nanos, 100'000'000);
    out += "s";
  } else if (nanos >= 1'000'000) {
    out = std::to_string(nanos / 1'000'000);
    append_fraction(out, nanos % 1'000'000, 100'000);
    out += "ms";
  } else if (nanos >= 1'000) {
    out = std::to_string(nanos / 1'000);
    append_fraction(out, nanos % 1'000, 100);
    out += "µs";
  } else {
    out = std::to_string(nanos) + "ns";
  }
  return out;
}

std::string duration_text_nanos(std::uint64_t nanos) {
  // The remainder is below 10^9, which fits 32 bits and meets the range duration_text needs.
  return duration_text(nanos / 1'000'000'000, static_cast<std::uint32_t>(nanos % 1'000'000'000));
}

std::string compact_json(const vorn::json::Node& root) {
  using vorn::json::Node;
  std::string out;
  // Each open container with the index of its next child.
  struct Open {
    const Node* node;
    std::size_t next;
  };
  // An explicit stack takes the place of recursion, so deep nesting uses heap and not call stack.
  // It holds pointers into the tree, which must not change during the walk.
  std::vector<Open> stack;
  const auto write_scalar_or_open = [&](const Node& node) {
    switch (node.kind()) {
      case Node::Kind::Null: out += "null"; break;
      case Node::Kind::Bool: out += node.as_bool() ? "true" : "false"; break;
      case Node::Kind::Number:
      case Node::Kind::NonFinite: out += node.text(); break;
      case Node::Kind::String: out += vorn::json::quote_py(node.text(), false); break;
      case Node::Kind::Array:
        out.push_back('[');
        stack.push_back({&node, 0});
        break;
      case Node::Kind::Object:
        out.push_back('{');
        stack.push_back({&node, 0});
        break;
    }
  };
  write_scalar_or_open(root);
  while (!stack.empty()) {
    Open& top = stack.back();
    const Node& node = *top.node;
    const bool is_array = node.kind() == Node::Kind::Array;
    const std::size_t count = is_array ? node.elements().size() : node.members().size();
    // Tested before a child is written, so an empty container closes at once as [] or {}.
    if (top.next == count) {
      out.push_back(is_array ? ']' : '}');
      stack.pop_back();
      continue;
    }
    if (top.next > 0) out.push_back(',');
    // The index must be copied and advanced before the child is written: opening a nested
    // container pushes onto the stack, which may reallocate and leave top dangling. node stays
    // usable because it refers to the tree and not to the stack.
    const std::size_t index = top.next++;
    if (is_array) {
      write_scalar_or_open(node.elements()[index]);
    } else {
      const auto& member = node.members()[index];
      out += vorn::json::quote_py(member.first, false);
      out.push_back(':');
      write_scalar_or_open(member.second);
    }
  }
  return out;
}

vorn::json::Node float_json(double x) {
  if (!std::isfinite(x)) return vorn::json::Node::null();
  // float_token keeps ".0" on whole values, so 10.0 does not turn into the integer 10.
  return vorn::json::Node::number(float_token(x));
}

}  // namespace vorn_ext::qa
