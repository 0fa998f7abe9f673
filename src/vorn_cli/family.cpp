/*
 * Turns the text of option values into lowered, trimmed or quoted text and into numbers. The
 * number parsers take the whole text or give no value, so a caller never gets a partly read
 * number. Signed and decimal count parsing both end in parse_unsigned, which holds the decimal
 * digit loop and its overflow check.
 */
#include "vorn_cli/family.h"

#include <cerrno>
#include <cstdlib>
#include <limits>

#include "vorn/json.h"

namespace vorn_cli {

// Bytes outside A to Z, those of multi-byte UTF-8 characters included, pass through unchanged
// whatever the locale.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string_view trim_ascii_view(std::string_view text) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

std::string trim_ascii(std::string_view text) { return std::string(trim_ascii_view(text)); }

std::string quoted(std::string_view text) { return vorn::json::quote_py(text, false); }

std::optional<std::uint64_t> parse_unsigned(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto d = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, since unsigned arithmetic would wrap silently. After
    // 1844674407370955161 a digit 5 still fits (the maximum is 18446744073709551615), while a 6
    // lowers the bound to 1844674407370955160 and is refused.
    if (value > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return std::nullopt;
    value = value * 10 + d;
  }
  return value;
}

std::optional<std::int64_t> parse_signed(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // parse_unsigned takes a "+" of its own, so without this test "-+5" would be read as -5.
  if (text.empty() || text.front() == '+') return std::nullopt;
  const std::optional<std::uint64_t> magnitude = parse_unsigned(text);
  if (!magnitude) return std::nullopt;
  constexpr auto MAX = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (negative) {
    // The negative range reaches one further than the positive: 9223372036854775808 is accepted
    // here only after a "-", and returned as the minimum directly because its magnitude does not
    // fit the signed type.
    if (*magnitude > MAX + 1) return std::nullopt;
    return *magnitude == MAX + 1 ? std::numeric_limits<std::int64_t>::min()
                                 : -static_cast<std::int64_t>(*magnitude);
  }
  if (*magnitude > MAX) return std::nullopt;
  return static_cast<std::int64_t>(*magnitude);
}

std::optional<double> parse_double(std::string_view text) {
  if (text.empty()) return std::nullopt;
  const char first = text.front();
  // strtod skips leading white space and accepts hexadecimal; neither is ours.
  if (first == ' ' || first == '\t' || first == '\n' || first == '\r' || first == '\f' || first == '\v')
    return std::nullopt;
  // strtod needs a terminating NUL, which a view does not promise.
  const std::string copy(text);
  if (copy.find_first_of("xX") != std::string::npos) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const double value = std::strtod(copy.c_str(), &end);
  // Refuses trailing text such as "1.5s", and text where no number was found, as end then stays at
  // the start.
  if (end != copy.c_str() + copy.size()) return std::nullopt;
  return value;
}

std::optional<std::uint64_t> parse_count(std::string_view text) {
  // A bare "0x" falls through to the decimal parser, which refuses the "x".
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    std::uint64_t value = 0;
    for (char c : text.substr(2)) {
      int d = -1;
      if (c >= '0' && c <= '9') d = c - '0';
      else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
      // A value above this bound has bits in its top four places, which the shift would drop.
      // Sixteen "f" digits fit, a seventeenth does not; leading zeros cost nothing.
      if (d < 0 || value > (std::numeric_limits<std::uint64_t>::max() >> 4)) return std::nullopt;
      value = (value << 4) | static_cast<std::uint64_t>(d);
    }
    return value;
  }
  return parse_unsigned(text);
}

}  // namespace vorn_cli
