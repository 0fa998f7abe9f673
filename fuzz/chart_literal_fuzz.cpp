// The chart's number literals: a text is a literal exactly when a second,
// independent reading of the grammar accepts it; a literal's value is the
// C library's reading of it (overflow infinite, underflow zero); a cell's
// number is its trimmed literal's value, or exactly one of the two messages;
// a finite number's label has no exponent and reads back to the same value.
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "vorn/utf8.h"
#include "vorn_cli/chart.h"

namespace {

bool lower_is(std::string_view s, std::string_view word) {
  if (s.size() != word.size()) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != word[i]) return false;
  }
  return true;
}

// The grammar read from the end backwards: exponent, then mantissa.
bool reference(std::string_view s) {
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) s.remove_prefix(1);
  if (lower_is(s, "inf") || lower_is(s, "infinity") || lower_is(s, "nan")) return true;
  const std::size_t e = s.find_first_of("eE");
  if (e != std::string_view::npos) {
    std::string_view exp = s.substr(e + 1);
    if (!exp.empty() && (exp[0] == '+' || exp[0] == '-')) exp.remove_prefix(1);
    if (exp.empty() || exp.find_first_not_of("0123456789") != std::string_view::npos) return false;
    s = s.substr(0, e);
  }
  const std::size_t point = s.find('.');
  const std::string_view whole = s.substr(0, point);
  const std::string_view fraction = point == std::string_view::npos ? std::string_view() : s.substr(point + 1);
  const auto digits = [](std::string_view t) { return t.find_first_not_of("0123456789") == std::string_view::npos; };
  return digits(whole) && digits(fraction) && (!whole.empty() || !fraction.empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const bool literal = vorn_cli::chart::is_number_literal(text);
  FUZZ_CHECK(literal == reference(text));
  if (literal && size < 4096) {
    const double got = vorn_cli::chart::literal_value(text);
    errno = 0;
    const double want = std::strtod(text.c_str(), nullptr);
    // strtod keeps subnormal results that from_chars also gives; both agree
    // on every value, NaN with NaN.
    FUZZ_CHECK((std::isnan(got) && std::isnan(want)) || got == want);
  }
  const vorn_cli::chart::Value cell = vorn_cli::chart::Value::of_text(text);
  const auto n = cell.number_value();
  const std::string_view trimmed = vorn::utf8::trim_unicode_space(text);
  if (trimmed.empty()) {
    FUZZ_CHECK(n && std::isnan(*n));
  } else if (!vorn_cli::chart::is_number_literal(trimmed)) {
    FUZZ_CHECK(!n && n.error() == vorn_cli::chart::quote(text) + " is not a number");
  } else if (!std::isfinite(vorn_cli::chart::literal_value(trimmed))) {
    FUZZ_CHECK(!n && n.error() == vorn_cli::chart::quote(text) + " is not a finite number");
  } else {
    FUZZ_CHECK(n && std::isfinite(*n));
  }
  if (size >= sizeof(double)) {
    double v = 0;
    std::memcpy(&v, data, sizeof v);
    if (std::isfinite(v)) {
      const std::string label = vorn_cli::chart::Value::of_number(v).label();
      FUZZ_CHECK(label.find_first_of("eE") == std::string::npos);
      FUZZ_CHECK(std::strtod(label.c_str(), nullptr) == v);
      FUZZ_CHECK(std::signbit(std::strtod(label.c_str(), nullptr)) == std::signbit(v));
    }
  }
  // The quoted form never holds a control character.
  for (char c : vorn_cli::chart::quote(text)) FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 && c != 0x7f);
  return 0;
}
