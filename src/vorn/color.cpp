/*
 * Reads colour text into Color values, reduces them to smaller colour systems and writes them as
 * terminal (SGR) parameters. Parsing works on a trimmed, lower-cased copy and tries names first,
 * then "#rrggbb", "rgb(...)" and "color(n)"; failures come back as errors that quote the text
 * through quote_literal. A downgrade picks a number by rule for the 256-colour system and by
 * nearest palette entry for the two 16-colour ones. append_ansi_codes writes whatever kind a Color
 * holds, so a caller with a limited terminal must downgrade first. The functions here share only
 * constant tables.
 */
#include "vorn/color.h"

#include <unicode/uchar.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>

#include <fmt/format.h>

#include "vorn/color_names.h"
#include "vorn/numeric.h"
#include "vorn/utf8.h"
#include "vorn/hex_digit.h"

namespace vorn {

namespace detail {

// Weighted squared distance in integers: green counts 4, while red's weight rises from 2 to about
// 3 and blue's falls from about 3 to 2 as the mean red goes from 0 to 255. The result is only good
// for comparison, as no root is taken. From (255,0,0) to (170,0,0) the mean is 212, so the
// distance is 7225 * 724 >> 8 = 20433.
std::int64_t palette_distance(ColorTriplet a, ColorTriplet b) {
  const std::int64_t r = a.red, g = a.green, bl = a.blue;
  const std::int64_t pr = b.red, pg = b.green, pb = b.blue;
  const std::int64_t rm = (r + pr) >> 1;
  const std::int64_t dr = r - pr, dg = g - pg, db = bl - pb;
  return ((dr * dr * (512 + rm)) >> 8) + 4 * dg * dg + ((db * db * (767 - rm)) >> 8);
}

}  // namespace detail

namespace {

// Entries 0..15 are the basic colours, 16..231 a 6x6x6 cube with blue changing fastest, and
// 232..255 a grey ramp from 8 to 238. For instance (95,135,175) has levels 1, 2 and 3 and sits at
// 16 + 36 + 12 + 3 = 67. eight_bit_number computes its results from this same layout, so the two
// must change together.
constexpr std::array<ColorTriplet, 256> make_eight_bit_palette() {
  std::array<ColorTriplet, 256> p{};
  constexpr ColorTriplet basic[16] = {
      {0, 0, 0},       {128, 0, 0},   {0, 128, 0},   {128, 128, 0},
      {0, 0, 128},     {128, 0, 128}, {0, 128, 128}, {192, 192, 192},
      {128, 128, 128}, {255, 0, 0},   {0, 255, 0},   {255, 255, 0},
      {0, 0, 255},     {255, 0, 255}, {0, 255, 255}, {255, 255, 255},
  };
  for (int i = 0; i < 16; ++i) p[i] = basic[i];
  constexpr std::uint8_t levels[6] = {0, 95, 135, 175, 215, 255};
  for (int r = 0; r < 6; ++r)
    for (int g = 0; g < 6; ++g)
      for (int b = 0; b < 6; ++b) p[16 + 36 * r + 6 * g + b] = {levels[r], levels[g], levels[b]};
  for (int k = 0; k < 24; ++k) {
    const auto v = static_cast<std::uint8_t>(8 + 10 * k);
    p[232 + k] = {v, v, v};
  }
  return p;
}

// Index of the nearest of 16 palette entries by the weighted ("red mean")
// distance; ties go to the lower index.
std::uint8_t nearest_index(const std::array<ColorTriplet, 16>& palette, ColorTriplet c) {
  std::int64_t best = std::numeric_limits<std::int64_t>::max();
  std::uint8_t best_index = 0;
  for (std::size_t i = 0; i < palette.size(); ++i) {
    const std::int64_t distance = detail::palette_distance(c, palette[i]);
    // The strict comparison is what keeps the earlier entry on a tie.
    if (distance < best) {
      best = distance;
      best_index = static_cast<std::uint8_t>(i);
    }
  }
  return best_index;
}

// Round to the nearest integer, ties to even, independent of the FP environment.
double round_half_even(double x) {
  const double f = std::floor(x);
  const double diff = x - f;
  if (diff > 0.5) return f + 1.0;
  if (diff < 0.5) return f;
  // Only an exact half gets here: 2.5 has the even floor 2 and stays there, while 3.5 has the odd
  // floor 3 and goes up to 4.
  return std::fmod(f, 2.0) == 0.0 ? f : f + 1.0;
}

// Computes the index instead of searching the palette: colours of low saturation go to the grey
// ramp, the others to the cube. Results lie in 16..255, so the basic colours 0..15 are not
// produced here.
std::uint8_t eight_bit_number(ColorTriplet t) {
  const double r = t.red / 255.0, g = t.green / 255.0, b = t.blue / 255.0;
  const double mx = std::max(r, std::max(g, b));
  const double mn = std::min(r, std::min(g, b));
  const double l = (mx + mn) * 0.5;
  bool grey = mx == mn;
  if (!grey) {
    // Divisor of the HLS saturation. It cannot be zero, because unequal extremes put the lightness
    // strictly between 0 and 1; pure black and white have equal extremes and skip this.
    const double d = l <= 0.5 ? mx + mn : 2.0 - mx - mn;
    grey = (mx - mn) / d < 0.15;
  }
  if (grey) {
    // Lightness becomes a step from 0 to 25. The ends use the cube's black (16) and white (231),
    // since the ramp has neither; steps 1..24 map to 232..255. Grey 128 gives 12.55, rounds to 13
    // and becomes 244, whose palette value is exactly 128.
    const double k = round_half_even(l * 25.0);
    if (k <= 0.0) return 16;
    if (k >= 25.0) return 231;
    return static_cast<std::uint8_t>(231 + saturating_cast<int>(k));
  }
  // Maps a channel to the cube level 0..5 in two pieces, because the first gap is 95 wide and the
  // later ones 40. So 47 gives 0, 48 gives 1, and the midpoints 115 and 155 both round to the even
  // level 2. With these levels (255,135,0) becomes 16 + 180 + 12 = 208.
  auto level = [](std::uint8_t c) {
    const double v = c < 95 ? c / 95.0 : (c - 95) / 40.0 + 1.0;
    return saturating_cast<int>(round_half_even(v));
  };
  const int n = 16 + 36 * level(t.red) + 6 * level(t.green) + level(t.blue);
  return static_cast<std::uint8_t>(std::clamp(n, 0, 255));
}

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Reads an unsigned decimal with one optional leading '+'; nothing for an empty
// text, a lone sign, any other character or a value above `limit`.
std::optional<std::uint32_t> parse_decimal(std::string_view s, std::uint32_t limit) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint32_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<std::uint32_t>(c - '0');
    // Checking after each digit also stops the product from overflowing, as long as limit * 10 + 9
    // fits in 32 bits; the limits passed here are 255 and 65535. Leading zeros are accepted, so
    // "007" reads as 7.
    if (v > limit) return std::nullopt;
  }
  return v;
}

// `form` is a run-time format string, so the compiler does not check it: it must hold one {} for
// the quoted text.
VornError color_error(const char* form, std::string_view shown) {
  return VornError::color_parse(fmt::format(fmt::runtime(form), detail::quote_literal(shown)));
}

// Numbers below 16 become Standard, which append_ansi_codes writes with the short codes; the rest
// become EightBit.
Color palette_color(std::string name, std::uint8_t n) {
  Color c;
  c.name = std::move(name);
  c.kind = n < 16 ? ColorType::Standard : ColorType::EightBit;
  c.number = n;
  return c;
}

// Digits are produced from the lowest up, so the buffer is filled from its end. It holds four
// digits, which limits `v` to 9999. The do-while makes zero come out as "0".
void append_uint(std::string& out, unsigned v) {
  char buf[4];
  char* p = buf + sizeof buf;
  do {
    *--p = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  out.append(p, buf + sizeof buf);
}

}  // namespace

// Target of the downgrade to Standard. Its values differ from the first 16 of EIGHT_BIT_PALETTE:
// entry 1 is (170,0,0) here and (128,0,0) there.
constexpr std::array<ColorTriplet, 16> STANDARD_PALETTE = {{
    {0, 0, 0},    {170, 0, 0},   {0, 170, 0},   {170, 85, 0},   {0, 0, 170},   {170, 0, 170},
    {0, 170, 170}, {170, 170, 170}, {85, 85, 85}, {255, 85, 85}, {85, 255, 85}, {255, 255, 85},
    {85, 85, 255}, {255, 85, 255}, {85, 255, 255}, {255, 255, 255},
}};

// In the same colour order as STANDARD_PALETTE (1 is red, 4 is blue), which lets downgrade carry a
// number below 16 over unchanged.
constexpr std::array<ColorTriplet, 16> WINDOWS_PALETTE = {{
    {12, 12, 12},    {197, 15, 31},  {19, 161, 14},  {193, 156, 0},
    {0, 55, 218},    {136, 23, 152}, {58, 150, 221}, {204, 204, 204},
    {118, 118, 118}, {231, 72, 86},  {22, 198, 12},  {249, 241, 165},
    {59, 120, 255},  {180, 0, 158},  {97, 214, 214}, {242, 242, 242},
}};

constexpr std::array<ColorTriplet, 256> EIGHT_BIT_PALETTE = make_eight_bit_palette();

std::string ColorTriplet::hex() const {
  static constexpr char digits[] = "0123456789abcdef";
  // Filling with '#' sets the first character; the loop overwrites the other six.
  std::string s(7, '#');
  const std::uint8_t ch[3] = {red, green, blue};
  for (int i = 0; i < 3; ++i) {
    s[1 + 2 * i] = digits[ch[i] >> 4];
    s[2 + 2 * i] = digits[ch[i] & 15];
  }
  return s;
}

// `shown` keeps the caller's letter case for error messages, while the lower-cased `t` is what
// gets matched and becomes the colour's name, so " #FF0000 " is named "#ff0000".
VornResult<Color> Color::parse(std::string_view color) {
  const std::string_view shown = utf8::trim_unicode_space(color);
  std::string t(shown);
  for (char& c : t) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (t == "default") return default_color();
  if (auto n = color_names::ansi_color_number(t)) return palette_color(std::move(t), *n);
  if (t.empty()) return err(color_error("{} is not a valid color", shown));

  if (t.front() == '#') {
    // Only the six-digit form is accepted; "#fff" is an error. The digits are checked before
    // hex_digit converts them.
    if (t.size() == 7 && is_hex_digit(t[1]) && is_hex_digit(t[2]) && is_hex_digit(t[3]) &&
        is_hex_digit(t[4]) && is_hex_digit(t[5]) && is_hex_digit(t[6])) {
      Color c;
      c.kind = ColorType::Truecolor;
      c.triplet = ColorTriplet{static_cast<std::uint8_t>(vorn::hex_digit(t[1]) * 16 + vorn::hex_digit(t[2])),
                               static_cast<std::uint8_t>(vorn::hex_digit(t[3]) * 16 + vorn::hex_digit(t[4])),
                               static_cast<std::uint8_t>(vorn::hex_digit(t[5]) * 16 + vorn::hex_digit(t[6]))};
      // The name takes over the string, so this must come after the channels have been read from
      // it.
      c.name = std::move(t);
      return c;
    }
    return err(color_error("invalid hex color {}", shown));
  }
  if (t.size() <= 3) return err(color_error("{} is not a valid color", shown));

  const std::string_view tv(t);
  if (tv.size() > 4 && tv.substr(0, 4) == "rgb(" && tv.back() == ')') {
    // Drops the four characters of the prefix and the closing parenthesis. "rgb()" leaves an empty
    // text, which fails as an empty number.
    std::string_view inner = tv.substr(4, tv.size() - 5);
    std::uint8_t channels[3];
    int count = 0;
    bool good = true;
    while (good) {
      const std::size_t comma = inner.find(',');
      const std::string_view part = utf8::trim_unicode_space(inner.substr(0, comma));
      const auto v = parse_decimal(part, 255);
      // The count is tested before the store below, so a fourth number is refused instead of being
      // written past `channels`. A trailing comma, as in "rgb(1,2,3,)", leaves an empty part and
      // fails too.
      if (!v || count == 3) {
        good = false;
        break;
      }
      channels[count++] = static_cast<std::uint8_t>(*v);
      if (comma == std::string_view::npos) break;
      inner.remove_prefix(comma + 1);
    }
    if (!good || count != 3) return err(color_error("invalid rgb color {}", shown));
    Color c;
    c.kind = ColorType::Truecolor;
    c.triplet = ColorTriplet{channels[0], channels[1], channels[2]};
    c.name = std::move(t);
    return c;
  }

  if (tv.size() > 6 && tv.substr(0, 6) == "color(" && tv.back() == ')') {
    const std::string_view inner = utf8::trim_unicode_space(tv.substr(6, tv.size() - 7));
    // The limit is above 255 on purpose of the message: 256..65535 are reported as too large with
    // their value, while anything higher counts as an invalid number.
    const auto v = parse_decimal(inner, 65535);
    if (!v) return err(color_error("invalid color number {}", shown));
    if (*v > 255) {
      return err(VornError::color_parse(fmt::format("color number must be <= 255, not {}", *v)));
    }
    return palette_color(std::move(t), static_cast<std::uint8_t>(*v));
  }

  return err(color_error("{} is not a valid color", shown));
}

Color Color::default_color() {
  Color c;
  c.name = "default";
  c.kind = ColorType::Default;
  return c;
}

Color Color::from_ansi(std::uint8_t number) {
  std::string name = "color(";
  append_uint(name, number);
  name += ')';
  return palette_color(std::move(name), number);
}

Color Color::from_rgb(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  Color c;
  c.triplet = ColorTriplet{red, green, blue};
  c.name = c.triplet->hex();
  c.kind = ColorType::Truecolor;
  return c;
}

// Returns the colour unchanged where the target needs no conversion or the value to convert is
// absent. A converted colour keeps its name, so the name may describe the colour before the
// downgrade.
Color Color::downgrade(ColorSystem system) const {
  if (kind == ColorType::Default) return *this;
  auto converted = [this](ColorType k, std::uint8_t n) {
    Color c;
    c.name = name;
    c.kind = k;
    c.number = n;
    return c;
  };
  switch (system) {
    case ColorSystem::Truecolor:
      return *this;
    case ColorSystem::EightBit:
      if (kind == ColorType::Truecolor && triplet) {
        return converted(ColorType::EightBit, eight_bit_number(*triplet));
      }
      return *this;
    case ColorSystem::Standard: {
      if (kind == ColorType::Standard) return *this;
      std::optional<ColorTriplet> rgb;
      if (kind == ColorType::Truecolor) {
        rgb = triplet;
      } else if ((kind == ColorType::EightBit || kind == ColorType::Windows) && number) {
        rgb = EIGHT_BIT_PALETTE[*number];
      }
      if (!rgb) return *this;
      // Pure red (255,0,0) gives 1: its distance to (170,0,0) is 20433, against 43350 to the
      // bright (255,85,85) at 9.
      return converted(ColorType::Standard, nearest_index(STANDARD_PALETTE, *rgb));
    }
    case ColorSystem::Windows: {
      if (kind == ColorType::Windows) return *this;
      // A number below 16 keeps its meaning between the two systems, so it is not matched by
      // distance, which could move it to another entry.
      if ((kind == ColorType::Standard || kind == ColorType::EightBit) && number && *number < 16) {
        return converted(ColorType::Windows, *number);
      }
      std::optional<ColorTriplet> rgb;
      if (kind == ColorType::EightBit && number) {
        rgb = EIGHT_BIT_PALETTE[*number];
      } else if (kind == ColorType::Truecolor) {
        rgb = triplet;
      }
      if (!rgb) return *this;
      return converted(ColorType::Windows, nearest_index(WINDOWS_PALETTE, *rgb));
    }
  }
  return *this;
}

// Appends to what `out` already holds, with a ';' between, so several calls build one parameter
// list. `out` should therefore hold parameters only: an escape prefix in it would be followed by a
// stray ';'.
void Color::append_ansi_codes(std::string& out, bool foreground) const {
  auto sep = [&out] {
    if (!out.empty()) out += ';';
  };
  const unsigned n = number.value_or(0);
  switch (kind) {
    case ColorType::Default:
      sep();
      out += foreground ? "39" : "49";
      return;
    case ColorType::Standard:
    case ColorType::Windows:
      sep();
      // Numbers 0..7 give 30..37 or 40..47. From 8 on the base already allows for the 8, giving
      // 90..97 or 100..107: 9 becomes 91 as foreground and 101 as background.
      append_uint(out, (n < 8 ? (foreground ? 30 : 40) : (foreground ? 82 : 92)) + n);
      return;
    case ColorType::EightBit:
      sep();
      out += foreground ? "38;5;" : "48;5;";
      append_uint(out, n);
      return;
    case ColorType::Truecolor: {
      const ColorTriplet t = triplet.value_or(ColorTriplet{});
      sep();
      out += foreground ? "38;2;" : "48;2;";
      append_uint(out, t.red);
      out += ';';
      append_uint(out, t.green);
      out += ';';
      append_uint(out, t.blue);
      return;
    }
  }
}

// Splits the output of append_ansi_codes, so the two cannot disagree. A truecolor red foreground
// gives "38", "2", "255", "0", "0".
std::vector<std::string> Color::ansi_codes(bool foreground) const {
  std::string joined;
  append_ansi_codes(joined, foreground);
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t semi = joined.find(';', start);
    // At the last part `semi` is npos and the length is huge; substr cuts it to the end of the
    // string.
    parts.emplace_back(joined.substr(start, semi - start));
    if (semi == std::string::npos) break;
    start = semi + 1;
  }
  return parts;
}

// The name takes part, so "color(1)" and "color( 1 )" hash as different inputs despite the same
// kind and number. std::hash may differ between runs and libraries, so the result should not be
// stored.
std::size_t Color::hash() const {
  std::size_t h = std::hash<std::string>{}(name);
  std::uint64_t packed = static_cast<std::uint64_t>(kind);
  // Nine bits for the number and 25 for the triplet, the top one of each marking presence; without
  // it an absent number would pack like 0 and an absent triplet like black.
  packed = packed << 9 | (number ? 256u + *number : 0u);
  packed = packed << 25 |
           (triplet ? (1u << 24 | static_cast<std::uint32_t>(triplet->red) << 16 |
                       static_cast<std::uint32_t>(triplet->green) << 8 | triplet->blue)
                    : 0u);
  return h ^ (std::hash<std::uint64_t>{}(packed) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2));
}

namespace detail {

// Returns the length in bytes of the white space at `i`, or 0 for another character or the end of
// the text, so a caller can use it both as a test and as a step.
std::size_t white_space_at(std::string_view s, std::size_t i) {
  if (i >= s.size()) return 0;
  char32_t c;
  const std::size_t n = utf8::decode(s, i, c);
  return utf8::is_unicode_space(c) ? n : 0;
}

namespace {

bool is_printable(char32_t c) {
  // Must come first: the space belongs to U_SPACE_SEPARATOR, which is refused below along with the
  // other space characters.
  if (c == U' ') return true;
  if (u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_GRAPHEME_EXTEND)) return false;
  switch (u_charType(static_cast<UChar32>(c))) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    case U_SPACE_SEPARATOR:
      return false;
    default:
      return true;
  }
}

}  // namespace

std::string quote_literal(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out += '"';
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b >= 0x20 && b < 0x7f) {
      if (b == '"' || b == '\\') out += '\\';
      out += static_cast<char>(b);
      ++i;
      continue;
    }
    char32_t c;
    // The loop advances by this length, so it relies on decode consuming at least one byte.
    const std::size_t len = utf8::decode(s, i, c);
    switch (c) {
      case U'\t': out += "\\t"; break;
      case U'\r': out += "\\r"; break;
      case U'\n': out += "\\n"; break;
      case U'\0': out += "\\0"; break;
      default:
        if (c != 0xfffd && is_printable(c)) {
          out.append(s.substr(i, len));
        } else if (c == 0xfffd && len == 3) {
          out.append(s.substr(i, len));  // a literal U+FFFD is printable
        } else {
          fmt::format_to(std::back_inserter(out), "\\u{{{:x}}}", static_cast<std::uint32_t>(c));
        }
    }
    i += len;
  }
  out += '"';
  return out;
}

}  // namespace detail

}  // namespace vorn
