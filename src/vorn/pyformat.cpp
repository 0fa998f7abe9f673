/*
 * Turns single values into text under a format specification and fills templates with the results.
 * `format` cuts a template into literal runs and fields, asks the lookup for a value and passes it
 * to `format_value`, which parses the specification and picks a formatter by kind. Integers become
 * digits through `to_base`; floats become plain text in `double_to_string`, which is then cut into
 * sign, integer digits and remainder. Both end in `fill_number`, which handles grouping and
 * padding, while strings are padded in `format_str`. A failure travels up as `FormatError` until
 * `format` copies the field unchanged. No state is kept between calls.
 */
#include "vorn/pyformat.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "vorn/utf8.h"

namespace vorn::pyformat {
namespace {

// The digit generators' limits on precision.
constexpr std::uint64_t MAX_FIXED_PRECISION = 65535;
// Code 'e' asks for precision + 1 significant digits, so precision 65535 needs 65536 here; a
// smaller limit would make dtoa_significant drop the last digit.
constexpr std::uint64_t MAX_SIGNIFICANT = 65536;

bool is_align(char c) { return c == '<' || c == '>' || c == '=' || c == '^'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Number of characters: every byte that does not continue a UTF-8 sequence.
std::size_t char_count(std::string_view s) {
  std::size_t n = 0;
  for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// Byte length of the first `n` characters of `s`.
std::size_t prefix_bytes(std::string_view s, std::uint64_t n) {
  std::size_t i = 0;
  std::uint64_t seen = 0;
  for (; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      // Stops at the first byte of character n + 1, so the continuation bytes of character n are
      // kept. For "aéb" and n = 2 the result is 3. A shorter string gives its whole size.
      if (seen == n) break;
      ++seen;
    }
  }
  return i;
}

void append_fill(std::string& out, char32_t fill, std::uint64_t count) {
  if (count == 0) return;
  if (fill < 0x80) {
    out.append(count, static_cast<char>(fill));
    return;
  }
  // A non-ASCII fill takes several bytes, so it is encoded once and repeated; `count` is in
  // characters, not bytes.
  std::string one;
  utf8::append_generalized(one, fill);
  out.reserve(out.size() + one.size() * count);
  for (std::uint64_t i = 0; i < count; ++i) out += one;
}

// Reads a run of decimal digits at `pos`; false on overflow of 64 bits.
bool read_count(std::string_view s, std::size_t& pos, std::optional<std::uint64_t>& out) {
  // No digit here is not an error: `out` stays empty and `pos` does not move, which is how an
  // absent width is told from a width of 0.
  if (pos >= s.size() || !is_digit(s[pos])) return true;
  std::uint64_t value = 0;
  while (pos < s.size() && is_digit(s[pos])) {
    const unsigned d = static_cast<unsigned>(s[pos] - '0');
    // Tests before multiplying, since the product would wrap silently. With value
    // 1844674407370955161 a next digit of 5 still fits, and 6 is refused.
    if (value > (UINT64_MAX - d) / 10) return false;
    value = value * 10 + d;
    ++pos;
  }
  out = value;
  return true;
}

// Text of `value` by std::to_chars into a buffer of `capacity` bytes.
template <typename... Args>
std::string chars_of(std::size_t capacity, double value, Args... args) {
  char small[128];
  std::string big;
  char* buf = small;
  // Short conversions stay on the stack; only a capacity above 128 allocates. The end pointer
  // below uses `capacity`, so it never passes the end of whichever buffer was chosen.
  if (capacity > sizeof small) {
    big.resize(capacity);
    buf = big.data();
  }
  const auto r = std::to_chars(buf, buf + capacity, value, args...);
  // An empty string marks a failed conversion; split_scientific reads it as zero.
  if (r.ec != std::errc()) return {};
  if (buf == small) return std::string(small, r.ptr);
  big.resize(static_cast<std::size_t>(r.ptr - buf));
  return big;
}

FormatResult<std::string> format_str(const std::string& s, std::string_view spec_text) {
  // With '<' as the default alignment, parse_spec does not turn a leading '0' into '=' alignment,
  // so "05" on "ab" gives "ab000" instead of being refused below.
  auto parsed = parse_spec(spec_text, 's', '<');
  if (!parsed) return err(FormatError{});
  const FormatSpec& spec = parsed.value();
  if (spec.type != 's' || spec.sign || spec.z || spec.alternate || spec.align == '=') {
    return err(FormatError{});
  }
  std::string_view body = s;
  // The precision cuts the text before the width is compared, so "5.2" on "abc" gives "ab" and
  // three spaces.
  if (spec.precision) body = body.substr(0, prefix_bytes(body, *spec.precision));
  const std::uint64_t chars = char_count(body);
  std::string out;
  if (!spec.width || *spec.width <= chars) {
    out.assign(body);
    return out;
  }
  const std::uint64_t pad = *spec.width - chars;
  std::uint64_t left = 0;
  if (spec.align == '^') {
    // An odd remainder goes to the right: a pad of 3 becomes 1 on the left and 2 on the right.
    left = pad / 2;
  } else if (spec.align == '>') {
    left = pad;
  }
  append_fill(out, spec.fill, left);
  out += body;
  append_fill(out, spec.fill, pad - left);
  return out;
}

std::string to_base(std::uint64_t m, unsigned base, bool upper) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  // 64 characters hold the longest case, a 64-bit value in base 2. Digits are written from the end
  // backwards, and the loop body runs at least once so that 0 gives "0".
  char buf[64];
  char* end = buf + sizeof buf;
  char* p = end;
  do {
    *--p = digits[m % base];
    m /= base;
  } while (m != 0);
  return std::string(p, end);
}

}  // namespace

// Reads the parts in one fixed order: fill and alignment, sign, 'z', '#', '0', width, grouping,
// precision, type. Each step moves `pos` only past what it accepts, so a part out of order is left
// for the type check at the end, which refuses more than one remaining byte.
FormatResult<FormatSpec> parse_spec(std::string_view s, std::optional<char> default_type,
                                    char default_align) {
  FormatSpec spec;
  spec.align = default_align;
  std::size_t pos = 0;
  bool fill_given = false;
  bool align_given = false;

  if (!s.empty()) {
    char32_t first = 0;
    const std::size_t first_len = utf8::scan(s, 0, first);
    // The second character is tested first, so an alignment sign can itself be the fill: "=<5"
    // means fill '=' and align '<'. The fill may be several bytes long, hence first_len and not 1.
    if (first_len != 0 && first_len < s.size() && is_align(s[first_len])) {
      spec.fill = first;
      spec.align = s[first_len];
      fill_given = align_given = true;
      pos = first_len + 1;
    } else if (is_align(s[0])) {
      spec.align = s[0];
      align_given = true;
      pos = 1;
    }
  }
  if (pos < s.size() && (s[pos] == '+' || s[pos] == '-' || s[pos] == ' ')) spec.sign = s[pos++];
  if (pos < s.size() && s[pos] == 'z') {
    spec.z = true;
    ++pos;
  }
  if (pos < s.size() && s[pos] == '#') {
    spec.alternate = true;
    ++pos;
  }
  // Without an explicit fill, a leading '0' sets the fill, and also '=' alignment for numbers that
  // gave no alignment. After an explicit fill, as in "*>05", the '0' is left to be read as part of
  // the width, 5.
  if (!fill_given && pos < s.size() && s[pos] == '0') {
    spec.fill = U'0';
    if (!align_given && default_align == '>') spec.align = '=';
    ++pos;
  }
  if (!read_count(s, pos, spec.width)) return err(FormatError{});
  if (spec.width && *spec.width > MAX_WIDTH) return err(FormatError{});
  if (pos < s.size() && s[pos] == ',') {
    spec.grouping = Grouping::Comma;
    ++pos;
    if (pos < s.size() && s[pos] == '_') return err(FormatError{});
  } else if (pos < s.size() && s[pos] == '_') {
    spec.grouping = Grouping::Underscore3;
    ++pos;
    if (pos < s.size() && s[pos] == ',') return err(FormatError{});
  }
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    // A point must be followed by a digit; read_count alone would accept "." as an absent
    // precision.
    if (pos >= s.size() || !is_digit(s[pos])) return err(FormatError{});
    if (!read_count(s, pos, spec.precision)) return err(FormatError{});
  }
  const std::string_view rest = s.substr(pos);
  if (rest.empty()) {
    spec.type = default_type;
  } else if (rest.size() == 1) {
    spec.type = rest[0];
  } else {
    return err(FormatError{});  // two or more characters (or one non-ASCII one)
  }
  // Checked last because the type decides which grouping is valid. Binary, octal and hexadecimal
  // accept only '_', and it is changed here to groups of four; format_int relies on that change to
  // choose its group size.
  if (spec.grouping != Grouping::None) {
    const char t = spec.type.value_or('\0');
    switch (t) {
      case '\0': case '%': case 'E': case 'F': case 'G': case 'd': case 'e': case 'f': case 'g':
        break;
      case 'b': case 'o': case 'x': case 'X':
        if (spec.grouping != Grouping::Underscore3) return err(FormatError{});
        spec.grouping = Grouping::Underscore4;
        break;
      default:
        return err(FormatError{});
    }
  }
  return spec;
}

// Expects `digits` without sign or point. Text with no integer digits, such as "inf" or the
// character of type 'c', comes in `rest` and gets neither grouping nor zero digits.
std::string fill_number(bool negative, std::string_view prefix, std::string_view digits,
                        bool decimal_point, std::string_view rest, const FormatSpec& spec,
                        char separator, int group_size) {
  std::string_view sign;
  if (negative) {
    sign = "-";
  } else if (spec.sign == '+') {
    sign = "+";
  } else if (spec.sign == ' ') {
    sign = " ";
  }
  const std::int64_t width = spec.width ? static_cast<std::int64_t>(*spec.width) : 0;
  // Everything that is neither an integer digit nor a separator. `rest` is counted in characters
  // because type 'c' passes a UTF-8 character through it.
  const std::int64_t fixed = static_cast<std::int64_t>(
      char_count(prefix) + char_count(rest) + sign.size() + (decimal_point ? 1 : 0));
  std::int64_t min = 0;
  // Zero padding after the sign is treated as extra integer digits, so the zeros are grouped too.
  // `min` is the number of columns the integer part must fill. For -255 with "#08x", fixed is 3
  // and min is 5, giving "-0x000ff".
  if (spec.fill == U'0' && spec.align == '=') min = spec.width ? width - fixed : -1;

  // The grouped integer part, built right to left into `grouped` (reversed).
  std::string grouped;
  if (!digits.empty()) {
    std::int64_t unused = static_cast<std::int64_t>(digits.size());
    auto take_group = [&](std::int64_t len) {
      for (std::int64_t i = 0; i < len; ++i) {
        // Takes digits from the right end, then supplies zeros once they run out.
        grouped += unused > 0 ? digits[static_cast<std::size_t>(--unused)] : '0';
      }
    };
    const std::int64_t whole = std::max<std::int64_t>({unused, min, 1});
    if (separator == 0) {
      take_group(whole);
    } else {
      const std::int64_t k = group_size;
      std::int64_t len = std::min(whole, k);
      take_group(len);
      min -= len;
      // Each round spends one column of `min` on the separator before sizing its group. For 1234
      // with "010,", min goes 10, 7, 3, 0 and the result is "00,001,234". With width 8 the last
      // separator uses up `min`, yet a group still gets at least one digit, so "0,001,234" comes
      // out one wider than asked and never starts with a separator.
      while (unused > 0 || min > 0) {
        min -= 1;
        len = std::min(std::max<std::int64_t>({unused, min, 1}), k);
        grouped += separator;
        take_group(len);
        min -= len;
      }
    }
    std::reverse(grouped.begin(), grouped.end());
  }

  // After zero padding with digits this is 0, since the zeros are already in `grouped`. With no
  // digits, as for "inf", the zeros come from `middle` instead.
  std::int64_t pad = width - static_cast<std::int64_t>(grouped.size()) - fixed;
  if (pad < 0) pad = 0;
  std::int64_t left = 0, middle = 0, right = 0;
  switch (spec.align) {
    case '^': left = pad / 2; right = pad - left; break;
    case '=': middle = pad; break;
    case '<': right = pad; break;
    default: left = pad; break;
  }
  std::string out;
  out.reserve(static_cast<std::size_t>(pad) + grouped.size() + static_cast<std::size_t>(fixed) + 8);
  append_fill(out, spec.fill, static_cast<std::uint64_t>(left));
  out += sign;
  out += prefix;
  append_fill(out, spec.fill, static_cast<std::uint64_t>(middle));
  out += grouped;
  if (decimal_point) out += '.';
  out += rest;
  append_fill(out, spec.fill, static_cast<std::uint64_t>(right));
  return out;
}

std::pair<std::string, int> split_scientific(std::string_view text) {
  std::string digits;
  std::size_t i = 0;
  for (; i < text.size() && text[i] != 'e' && text[i] != 'E'; ++i) {
    if (is_digit(text[i])) digits += text[i];
  }
  int exponent = 0;
  if (i < text.size()) {
    std::string_view exp = text.substr(i + 1);
    // std::from_chars does not accept a leading '+', so the exponent of "1e+16" would otherwise
    // stay 0.
    if (!exp.empty() && exp[0] == '+') exp.remove_prefix(1);
    std::from_chars(exp.data(), exp.data() + exp.size(), exponent);
  }
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
  // Zero loses all its digits to the stripping above, so it is given one digit back, with the
  // point after it.
  if (digits.empty()) return {"0", 1};
  // The point moves from after the first digit to before it, hence the + 1: "1.25e-3" gives "125"
  // and -2, that is 0.125 x 10^-2.
  return {std::move(digits), exponent + 1};
}

std::pair<std::string, int> dtoa_significant(int n, double value) {
  n = std::clamp(n, 1, static_cast<int>(MAX_SIGNIFICANT));
  // Scientific notation has one digit before the point, so n - 1 decimals make n significant
  // digits. The 16 spare bytes cover the point and the exponent.
  const std::string text =
      chars_of(static_cast<std::size_t>(n) + 16, std::fabs(value), std::chars_format::scientific, n - 1);
  return split_scientific(text);
}

// Works in two stages. The first reduces |x| to digits `d` and a point position `e`, with value
// 0.d x 10^e; the second picks fixed or exponent notation and writes the digits, adding zeros up
// to position `end`. The sign is taken from x itself, so it survives for -0.0.
std::string double_to_string(double x, char code, int p, bool alternate, bool no_negative_zero,
                             bool add_dot_zero) {
  const bool upper = code == 'E' || code == 'F' || code == 'G';
  const char c = upper ? static_cast<char>(code - 'A' + 'a') : code;
  auto finish = [upper](std::string s) {
    if (upper) {
      for (char& ch : s) {
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
      }
    }
    return s;
  };
  if (std::isnan(x)) return finish("nan");
  if (std::isinf(x)) return finish(x < 0 ? "-inf" : "inf");
  p = std::clamp(p, 0, static_cast<int>(MAX_SIGNIFICANT));
  const double ax = std::fabs(x);

  std::string d;
  int e = 0;
  switch (c) {
    case 'e':
      std::tie(d, e) = dtoa_significant(p + 1, ax);
      break;
    case 'f':
      // Zero is set directly, because the stripping of zeros below would leave no digit and be
      // taken for a value rounded away.
      if (ax == 0) {
        d = "0";
        e = 1;
      } else {
        p = std::min(p, static_cast<int>(MAX_FIXED_PRECISION));
        const std::string text =
            chars_of(static_cast<std::size_t>(p) + 330, ax, std::chars_format::fixed, p);
        const std::size_t dot = text.find('.');
        const std::size_t int_len = dot == std::string::npos ? text.size() : dot;
        d = text.substr(0, int_len);
        if (dot != std::string::npos) d.append(text, dot + 1);
        e = static_cast<int>(int_len);
        std::size_t lead = 0;
        while (lead < d.size() && d[lead] == '0') ++lead;
        d.erase(0, lead);
        // Each leading zero removed moves the point one place left. 0.05 with p = 2 gives "005",
        // then "5" with e = 1 - 2 = -1.
        e -= static_cast<int>(lead);
        while (!d.empty() && d.back() == '0') d.pop_back();
        // The value rounded to zero: with e = -p the code below writes exactly p zeros after the
        // point, so 0.001 with p = 2 gives "0.00".
        if (d.empty()) e = -p;
      }
      break;
    case 'g':
      if (p == 0) p = 1;
      std::tie(d, e) = dtoa_significant(p, ax);
      break;
    default:  // 'r'
      std::tie(d, e) = split_scientific(chars_of(64, ax, std::chars_format::scientific));
      break;
  }

  const int n = static_cast<int>(d.size());
  bool use_exp = false;
  int end = n;
  switch (c) {
    case 'e':
      use_exp = true;
      end = p + 1;
      break;
    case 'f':
      end = e + p;
      break;
    case 'g':
      // 0.0001 has e = -3 and stays fixed; 0.00001 has e = -4 and takes an exponent. With
      // add_dot_zero the upper limit is one lower, to leave room for a digit after the point:
      // 100.0 at precision 3 gives "1e+02", where plain 'g' gives "100".
      use_exp = e <= -4 || e > (add_dot_zero ? p - 1 : p);
      if (alternate) end = p;
      break;
    default:
      // The shortest digits of 1e15 have e = 16 and stay fixed, while 1e16 has e = 17 and becomes
      // "1e+16".
      use_exp = e <= -4 || e > 16;
      break;
  }
  int exponent = 0;
  if (use_exp) {
    exponent = e - 1;
    // One digit goes before the point in exponent notation; `exponent` must be taken from `e`
    // before this overwrites it.
    e = 1;
  }
  if (!use_exp && add_dot_zero) {
    // Forces at least one digit after the point, so 1.0 gives "1.0". Exponent notation is exempt,
    // which keeps "1e+16" without a ".0".
    end = std::max(end, e + 1);
  } else {
    end = std::max(end, e);
  }

  std::string out;
  out.reserve(static_cast<std::size_t>(std::max(end, n)) + static_cast<std::size_t>(e < 0 ? -e : 0) + 12);
  // Judges the rounded digits, not x, so -0.4 at precision 0 also loses its sign under
  // no_negative_zero. An empty `d`, left when everything rounded away, counts as zero.
  const bool all_zero = std::all_of(d.begin(), d.end(), [](char ch) { return ch == '0'; });
  if (std::signbit(x) && !(no_negative_zero && all_zero)) out += '-';
  if (e <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-e), '0');
  }
  if (0 < e && e <= n) {
    out.append(d, 0, static_cast<std::size_t>(e));
    out += '.';
    out.append(d, static_cast<std::size_t>(e));
  } else {
    out += d;
  }
  // The digits end before the point, so zeros fill the gap: "1" with e = 3 and end = 4 becomes
  // "100.0".
  if (n < e) {
    out.append(static_cast<std::size_t>(e - n), '0');
    out += '.';
    out.append(static_cast<std::size_t>(std::max(end - e, 0)), '0');
  } else {
    out.append(static_cast<std::size_t>(std::max(end - n, 0)), '0');
  }
  // Every path above writes a point, even with nothing after it; only '#' keeps a bare one.
  if (!out.empty() && out.back() == '.' && !alternate) out.pop_back();
  if (use_exp) {
    out += 'e';
    out += exponent < 0 ? '-' : '+';
    const int mag = exponent < 0 ? -exponent : exponent;
    if (mag < 10) out += '0';
    out += std::to_string(mag);
  }
  return finish(std::move(out));
}

std::string float_repr(double value) {
  return double_to_string(value, 'r', 0, false, false, true);
}

FormatResult<std::string> format_float(double value, const FormatSpec& spec) {
  char code;
  std::uint64_t precision = spec.precision.value_or(6);
  bool add_dot_zero = false;
  bool percent = false;
  char separator = 0;
  switch (spec.grouping) {
    case Grouping::Comma: separator = ','; break;
    case Grouping::Underscore3: case Grouping::Underscore4: separator = '_'; break;
    case Grouping::None: break;
  }
  const char type = spec.type.value_or('\0');
  switch (type) {
    case '\0':
      // With no type given, a precision selects 'g' and its absence the shortest digits. In both
      // cases add_dot_zero keeps the result looking like a float.
      code = spec.precision ? 'g' : 'r';
      precision = spec.precision.value_or(0);
      add_dot_zero = true;
      break;
    case 'e': case 'E': case 'f': case 'F': case 'g': case 'G':
      code = type;
      break;
    case 'n':
      code = 'g';
      separator = 0;
      break;
    case 'r':
      code = spec.precision ? 'g' : 'r';
      break;
    case '%':
      code = 'f';
      // Scaled before rounding, so the precision applies to the percentage: 0.256 with ".1%" gives
      // "25.6%".
      value *= 100;
      percent = true;
      break;
    default:
      return err(FormatError{});
  }
  // Setting bit 0x20 lowers an ASCII letter. The limits are tested on the 64-bit precision, before
  // the cast to int below could change its value.
  const char lower = static_cast<char>(code | 0x20);
  if (lower == 'e' || lower == 'f') {
    if (precision > MAX_FIXED_PRECISION) return err(FormatError{});
  } else if (precision > MAX_SIGNIFICANT) {
    return err(FormatError{});
  }
  std::string text = double_to_string(value, code, static_cast<int>(precision), spec.alternate,
                                      spec.z, add_dot_zero);
  if (percent) text += '%';

  std::string_view t = text;
  bool negative = false;
  if (!t.empty() && t[0] == '-') {
    negative = true;
    t.remove_prefix(1);
  }
  // Only the leading digits are grouped. For "1.5e-05" that is "1", and "5e-05" goes through as
  // the remainder; "nan" and "inf" have none and pass whole.
  std::size_t int_len = 0;
  while (int_len < t.size() && is_digit(t[int_len])) ++int_len;
  const std::string_view digits = t.substr(0, int_len);
  t.remove_prefix(int_len);
  bool point = false;
  if (!t.empty() && t[0] == '.') {
    point = true;
    t.remove_prefix(1);
  }
  return fill_number(negative, "", digits, point, t, spec, separator, 3);
}

FormatResult<std::string> format_int(std::int64_t value, const FormatSpec& spec) {
  const char type = spec.type.value_or('d');
  switch (type) {
    case 'e': case 'E': case 'f': case 'F': case 'g': case 'G': case '%':
      // Float types go through double, so integers beyond 2^53 may be rounded. This comes before
      // the precision check, which refuses a precision or 'z' for the integer types.
      return format_float(static_cast<double>(value), spec);
    default:
      break;
  }
  if (spec.precision || spec.z) return err(FormatError{});
  const bool negative = value < 0;
  // Negated as unsigned because the smallest int64 has no positive counterpart; it correctly gives
  // 2^63 here.
  const std::uint64_t m =
      negative ? std::uint64_t{0} - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  char separator = 0;
  int group = 3;
  switch (spec.grouping) {
    case Grouping::Comma: separator = ','; break;
    case Grouping::Underscore3: separator = '_'; break;
    case Grouping::Underscore4: separator = '_'; group = 4; break;
    case Grouping::None: break;
  }
  std::string digits;
  std::string_view prefix;
  switch (type) {
    case 'd': digits = to_base(m, 10, false); break;
    case 'n': digits = to_base(m, 10, false); separator = 0; break;
    case 'b': digits = to_base(m, 2, false); prefix = "0b"; break;
    case 'o': digits = to_base(m, 8, false); prefix = "0o"; break;
    case 'x': digits = to_base(m, 16, false); prefix = "0x"; break;
    case 'X': digits = to_base(m, 16, true); prefix = "0X"; break;
    case 'c': {
      if (spec.sign || spec.alternate) return err(FormatError{});
      // Only Unicode scalar values are accepted: 0 to 0x10FFFF without the surrogates 0xD800 to
      // 0xDFFF.
      if (value < 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return err(FormatError{});
      }
      std::string ch;
      utf8::append_generalized(ch, static_cast<char32_t>(value));
      FormatSpec plain = spec;
      plain.sign.reset();
      return fill_number(false, "", "", false, ch, plain, 0, 3);
    }
    default:
      return err(FormatError{});
  }
  // The base prefix is written only when '#' was given.
  if (!spec.alternate) prefix = {};
  return fill_number(negative, prefix, digits, false, "", spec, separator, group);
}

FormatResult<std::string> format_value(const FormatValue& value, std::string_view spec) {
  using Kind = FormatValue::Kind;
  if (spec.empty()) {
    switch (value.kind()) {
      case Kind::None: return std::string("None");
      case Kind::Bool: return std::string(value.as_bool() ? "True" : "False");
      case Kind::Int: return std::to_string(value.as_int());
      case Kind::Float: return float_repr(value.as_float());
      case Kind::Str: return value.as_str();
    }
  }
  switch (value.kind()) {
    case Kind::None:
      // None has text only for an empty specification; any other is refused.
      return err(FormatError{});
    case Kind::Bool:
    case Kind::Int: {
      auto parsed = parse_spec(spec, 'd', '>');
      if (!parsed) return err(FormatError{});
      // With a specification, a bool is formatted as the integer 1 or 0, so "3" on true gives two
      // spaces and "1"; the words appear only for an empty one.
      return format_int(value.kind() == Kind::Bool ? (value.as_bool() ? 1 : 0) : value.as_int(),
                        parsed.value());
    }
    case Kind::Float: {
      // No default type is passed, so that format_float can tell a missing type from an explicit
      // 'g'.
      auto parsed = parse_spec(spec, std::nullopt, '>');
      if (!parsed) return err(FormatError{});
      return format_float(value.as_float(), parsed.value());
    }
    case Kind::Str:
      return format_str(value.as_str(), spec);
  }
  return err(FormatError{});
}

std::string format(std::string_view t, const Lookup& lookup) {
  std::string out;
  out.reserve(t.size());
  std::size_t i = 0;
  while (i < t.size()) {
    const char c = t[i];
    if (c == '{') {
      if (i + 1 < t.size() && t[i + 1] == '{') {
        out += '{';
        i += 2;
        continue;
      }
      // The field ends at the first '}', so braces cannot nest inside a specification. Without any
      // '}' the rest of the template is copied as it stands.
      const std::size_t close = t.find('}', i + 1);
      if (close == std::string_view::npos) {
        out += t.substr(i);
        break;
      }
      const std::string_view field = t.substr(i + 1, close - i - 1);
      // The first colon ends the name and later ones belong to the specification, so "{x::>5}"
      // pads with colons.
      const std::size_t colon = field.find(':');
      std::string_view name = field.substr(0, colon);
      const std::string_view spec =
          colon == std::string_view::npos ? std::string_view{} : field.substr(colon + 1);
      // A conversion such as "!r" is cut from the name and has no effect on the result.
      name = name.substr(0, name.find('!'));
      bool done = false;
      // Calling an empty std::function would throw; without a lookup every field stays as written.
      if (lookup) {
        if (const std::optional<FormatValue> value = lookup(name)) {
          if (auto text = format_value(*value, spec)) {
            out += text.value();
            done = true;
          }
        }
      }
      if (!done) out += t.substr(i, close - i + 1);
      i = close + 1;
    } else if (c == '}') {
      out += '}';
      // A lone '}' is copied as itself, and a doubled one gives a single brace.
      i += (i + 1 < t.size() && t[i + 1] == '}') ? 2 : 1;
    } else {
      std::size_t j = i;
      while (j < t.size() && t[j] != '{' && t[j] != '}') ++j;
      out += t.substr(i, j - i);
      i = j;
    }
  }
  return out;
}

}  // namespace vorn::pyformat
