// The pipeline options of `vorn micro preview` and `vorn micro create`: the
// request's words made into a checked Pipeline.

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <limits>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "vorn_cli/family.h"
#include "vorn_cli/micro/install.h"
#include "vorn_cli/micro/micro.h"
#include "vorn_cli/micro/preview.h"
#include "vorn_micro/error.h"
#include "vorn_micro/pipeline.h"
#include "vorn/hex_digit.h"

namespace vorn_cli::micro {

// File-local helpers in a namespace of their own: the micro sources share
// unity batches.
namespace pipeline_file {
namespace {

namespace graphics = vorn_art::graphics;
namespace image_color = vorn_art::image_color;
using vorn_micro::pipeline::Pipeline;
using vorn_micro::pipeline::Transparency;

std::string in_quotes(std::string_view text) { return vorn_micro::quoted_form(text); }

// Digits with an optional leading "+", at most `max`.
std::optional<std::uint32_t> bounded(std::string_view text, std::uint32_t min, std::uint32_t max) {
  // The range is checked on the 64-bit value, before the cast, so 4294967304 is refused for a
  // range of 1 to 512 instead of wrapping round to 8. Both ends of the range are allowed.
  const std::optional<std::uint64_t> value = parse_unsigned(text);
  if (!value || *value < min || *value > max) return std::nullopt;
  return static_cast<std::uint32_t>(*value);
}

// The decimal exponent of a number's leading digit, from its text alone
// (1e-50 gives -50, 120 gives 2): tells an overflow from an underflow when
// the text does not fit a float.
long leading_exponent(std::string_view text) {
  // Expects text that from_chars has already matched to its end. Characters are not checked again
  // here, and a word such as "inf" would give a meaningless result.
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
  long integer_digits = 0;
  bool nonzero = false;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    // Leading zeros do not count as digits: "00120" has three integer digits, which puts its
    // leading digit at exponent 2.
    nonzero = nonzero || text[i] != '0';
    if (nonzero) ++integer_digits;
  }
  // This is -1 when the integer part is empty or all zeros. The fraction branch below then
  // replaces it if there is a point.
  long position = integer_digits - 1;
  if (i < text.size() && text[i] == '.') {
    ++i;
    long zeros = 0;
    // Only zeros directly after the point move the leading digit down, and only when the integer
    // part had no nonzero digit. "0.001" has two such zeros and gives -(2 + 1) = -3, while "5.001"
    // keeps position 0.
    for (; !nonzero && i < text.size() && text[i] == '0'; ++i) ++zeros;
    if (!nonzero) position = -(zeros + 1);
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
  }
  long exponent = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    // The clamp keeps an exponent of very many digits from overflowing the long. The clamped value
    // is still far beyond the float range, so the sign of the result, which is what the caller
    // looks at, holds for ordinary text.
    for (; i < text.size(); ++i) exponent = std::min<long>(exponent * 10 + (text[i] - '0'), 1L << 40);
    if (negative) exponent = -exponent;
  }
  // The written exponent shifts the digit's position: "0.001e50" gives -3 + 50 = 47, an overflow,
  // and "120e-60" gives 2 - 60 = -58, an underflow.
  return position + exponent;
}

// A 32-bit float written in decimal (optional sign, digits with an optional
// point, optional exponent), the whole text. A number too large for a float
// reads as infinity and one too small as zero; the words for infinity and
// not-a-number read as themselves. The caller refuses what is not finite.
std::optional<float> read_float(std::string_view text) {
  std::string_view body = text;
  // from_chars takes a leading "-" but no "+", so the plus is dropped by hand. A second sign must
  // be refused here, or "+-5" would read as -5.
  if (!body.empty() && body.front() == '+') {
    body.remove_prefix(1);
    if (!body.empty() && (body.front() == '+' || body.front() == '-')) return std::nullopt;
  }
  if (body.empty()) return std::nullopt;
  float value = 0;
  const auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value, std::chars_format::general);
  // Checked before the error code: from_chars also reports the end of the matched text when the
  // value is out of range, so trailing characters are refused for such numbers too.
  if (end != body.data() + body.size()) return std::nullopt;
  // from_chars leaves the value untouched here and does not say in which direction the number
  // missed the range. The exponent of the leading digit decides: "1e50" gives 50 and becomes
  // infinity, "1e-60" gives -60 and becomes zero. Zero or more is a sufficient test, since a
  // number near 1 fits a float and never gets here.
  if (ec == std::errc::result_out_of_range) {
    const bool negative = body.front() == '-';
    if (leading_exponent(body) >= 0) return negative ? -std::numeric_limits<float>::infinity()
                                                     : std::numeric_limits<float>::infinity();
    return negative ? -0.0f : 0.0f;
  }
  if (ec != std::errc()) return std::nullopt;
  return value;
}

// Turns an option's word into a float or a usage failure that names the option. Infinity and
// not-a-number are refused along with malformed words, so "1e50" fails, while "1e-60" passes as
// zero. Whether the number suits the option is left to the validate call at the end of pipeline().
vorn::Result<float, Failure> finite_number(std::string_view option, const std::string& value) {
  const std::optional<float> number = read_float(value);
  if (!number || !std::isfinite(*number)) return usage(fmt::format("{}: {} is not a number", option, in_quotes(value)));
  return *number;
}

// Reads WIDTHxHEIGHT with either case of "x". The text is split at the first one, so "8x16" gives
// 8 and 16, and in "8x16x2" the height part would be "16x2", which is not a number.
std::optional<graphics::CellPixels> cell_pixels(std::string_view text) {
  const std::size_t split = text.find_first_of("xX");
  if (split == std::string_view::npos) return std::nullopt;
  const std::optional<std::uint32_t> width = bounded(text.substr(0, split), 1, 512);
  const std::optional<std::uint32_t> height = bounded(text.substr(split + 1), 1, 512);
  if (!width || !height) return std::nullopt;
  return graphics::CellPixels::make(*width, *height);
}

// Matches whole lower-case names with dashes. The caller turns underscores into dashes first, so
// "top_left" also finds TopLeft. Both spellings of the centre are accepted.
std::optional<graphics::Anchor> anchor_of(std::string_view text) {
  static constexpr std::pair<std::string_view, graphics::Anchor> ANCHORS[] = {
      {"center", graphics::Anchor::Center},        {"centre", graphics::Anchor::Center},
      {"top", graphics::Anchor::Top},              {"bottom", graphics::Anchor::Bottom},
      {"left", graphics::Anchor::Left},            {"right", graphics::Anchor::Right},
      {"top-left", graphics::Anchor::TopLeft},     {"top-right", graphics::Anchor::TopRight},
      {"bottom-left", graphics::Anchor::BottomLeft}, {"bottom-right", graphics::Anchor::BottomRight},
  };
  for (const auto& [name, anchor] : ANCHORS)
    if (text == name) return anchor;
  return std::nullopt;
}

// The words are matched exactly. Here "grayscale" is a colour mode, separate from the --grayscale
// switch, which sets a field of the adjustments; a run may give both.
std::optional<image_color::ColorMode> colors_of(std::string_view text) {
  if (text == "truecolor") return image_color::ColorMode::Truecolor;
  if (text == "256") return image_color::ColorMode::Ansi256;
  if (text == "16") return image_color::ColorMode::Ansi16;
  if (text == "grayscale") return image_color::ColorMode::Grayscale;
  return std::nullopt;
}

// Exact words, with the short and the full name of Floyd-Steinberg meaning the same. "none" is a
// choice of its own and differs from leaving the option out, which keeps the Pipeline's default.
std::optional<image_color::Dither> dither_of(std::string_view text) {
  if (text == "none") return image_color::Dither::None;
  if (text == "floyd" || text == "floyd-steinberg") return image_color::Dither::FloydSteinberg;
  if (text == "bayer") return image_color::Dither::Bayer4x4;
  if (text == "atkinson") return image_color::Dither::Atkinson;
  return std::nullopt;
}

}  // namespace
}  // namespace pipeline_file

// Reads six hex digits with an optional leading "#" into red, green and blue. "#ff8000" gives 15 *
// 16 + 15 = 255, 8 * 16 + 0 = 128 and 0. Just one "#" is removed, so "##ff8000" fails the length
// test, as does a three-digit short form.
std::optional<std::array<std::uint8_t, 3>> parse_hex(std::string_view text) {
  using namespace pipeline_file;
  if (!text.empty() && text.front() == '#') text.remove_prefix(1);
  if (text.size() != 6) return std::nullopt;
  std::array<std::uint8_t, 3> rgb{};
  for (std::size_t i = 0; i < 3; ++i) {
    const int high = vorn::hex_digit(text[2 * i]);
    const int low = vorn::hex_digit(text[2 * i + 1]);
    // hex_digit answers a negative number for a character that is not a hex digit; it must be
    // caught before the two halves are combined.
    if (high < 0 || low < 0) return std::nullopt;
    rgb[i] = static_cast<std::uint8_t>(high * 16 + low);
  }
  return rgb;
}

// Splits at the first colon into a mode and an argument. An argument that is absent differs from
// one that is empty: "keep" is accepted and "keep:" is refused.
std::optional<vorn_micro::pipeline::Transparency> parse_transparency(std::string_view text) {
  using namespace pipeline_file;
  const std::size_t colon = text.find(':');
  const std::string_view mode = text.substr(0, colon);
  const std::optional<std::string_view> argument =
      colon == std::string_view::npos ? std::nullopt : std::optional(text.substr(colon + 1));
  if (mode == "keep") {
    if (argument) return std::nullopt;
    return Transparency::keep();
  }
  if (mode == "threshold") {
    // The bare word means the middle level, 128; "threshold:200" sets 200.
    if (!argument) return Transparency::threshold(128);
    const std::optional<std::uint32_t> level = bounded(*argument, 0, 255);
    if (!level) return std::nullopt;
    return Transparency::threshold(static_cast<std::uint8_t>(*level));
  }
  // Both modes need a colour, as there is no default for it. In "key:#00ff00:1" the argument is
  // "#00ff00:1", which parse_hex refuses for its length.
  if (mode == "flatten" || mode == "key") {
    if (!argument) return std::nullopt;
    const std::optional<std::array<std::uint8_t, 3>> color = parse_hex(*argument);
    if (!color) return std::nullopt;
    return mode == "flatten" ? Transparency::flatten(*color) : Transparency::key(*color);
  }
  return std::nullopt;
}

// Starts from the defaults and overwrites a field only when its option was given. The options are
// read one after another and the first bad one ends the run, so with several mistakes the order of
// the blocks below decides which message is shown.
vorn::Result<vorn_micro::pipeline::Pipeline, Failure> pipeline(const Request& request) {
  using namespace pipeline_file;
  Pipeline settings;
  settings.size = vorn_micro::CellSize{};
  if (const std::string* size = request.option("--size")) {
    vorn_micro::MicroResult<vorn_micro::CellSize> read = vorn_micro::CellSize::from_str(*size);
    if (!read) return usage(fmt::format("--size: {}", read.error().message()));
    settings.size = *read;
  }
  // The cell size and the limits are set before the options are read. --cell may replace the cell;
  // no option read here changes the limits.
  settings.cell = graphics::CellPixels::make(8, 16);
  settings.limits.decode = graphics::DecodeLimits{268435456, 240};
  settings.limits.min_delay = std::chrono::milliseconds(40);

  if (const std::string* cell = request.option("--cell")) {
    const std::optional<graphics::CellPixels> read = cell_pixels(*cell);
    if (!read) return usage(fmt::format("--cell: {} is not WxH pixels, like 8x16 (1 to 512 each)", in_quotes(*cell)));
    settings.cell = *read;
  }
  if (const std::string* fit = request.option("--fit")) {
    if (*fit == "contain")
      settings.fit = graphics::Fit::Contain;
    else if (*fit == "cover")
      settings.fit = graphics::Fit::Cover;
    else if (*fit == "stretch")
      settings.fit = graphics::Fit::Stretch;
    else
      return usage(fmt::format("--fit: {} is not contain, cover or stretch", in_quotes(*fit)));
  }
  if (const std::string* anchor = request.option("--anchor")) {
    std::string dashed = *anchor;
    std::replace(dashed.begin(), dashed.end(), '_', '-');
    const std::optional<graphics::Anchor> read = anchor_of(dashed);
    // The message quotes the word after its underscores became dashes, not as it was typed.
    if (!read) return usage(fmt::format("--anchor: {} is not an anchor", in_quotes(dashed)));
    settings.anchor = *read;
  }
  // Pairs each option name with the field it fills, so the three numbers share one path for
  // reading and failing. They are read in this order, brightness first.
  for (const auto& [name, field] : {std::pair{"--brightness", &settings.adjust.brightness},
                                    std::pair{"--contrast", &settings.adjust.contrast},
                                    std::pair{"--gamma", &settings.adjust.gamma}}) {
    const std::string* value = request.option(name);
    if (!value) continue;
    vorn::Result<float, Failure> number = finite_number(name, *value);
    // The failure already names the option, so it is passed on as it is.
    if (!number) return vorn::err(std::move(number).error());
    *field = *number;
  }
  // Assigned outright, so the field is false when the switch is absent.
  settings.adjust.grayscale = request.has_flag("--grayscale");
  if (const std::string* sharpen = request.option("--sharpen")) {
    vorn::Result<float, Failure> radius = finite_number("--sharpen", *sharpen);
    if (!radius) return vorn::err(std::move(radius).error());
    settings.sharpen = *radius;
  }
  if (const std::string* transparency = request.option("--transparency")) {
    const std::optional<Transparency> read = parse_transparency(*transparency);
    if (!read)
      return usage(fmt::format("--transparency: {} is not keep, threshold[:0-255], flatten:#rrggbb or key:#rrggbb",
                               in_quotes(*transparency)));
    settings.transparency = *read;
  }
  if (const std::string* colors = request.option("--colors")) {
    const std::optional<image_color::ColorMode> read = colors_of(*colors);
    if (!read) return usage(fmt::format("--colors: {} is not truecolor, 256, 16 or grayscale", in_quotes(*colors)));
    settings.colors = *read;
  }
  if (const std::string* dither = request.option("--dither")) {
    const std::optional<image_color::Dither> read = dither_of(*dither);
    if (!read) return usage(fmt::format("--dither: {} is not a dither", in_quotes(*dither)));
    settings.dither = *read;
  }
  // Runs last because it looks at the finished settings, defaults included, and is the one check
  // of ranges for the float options. Its message is reported as a usage failure, since the
  // settings come from the command's words.
  if (vorn_micro::MicroStatus valid = settings.validate(); !valid) return usage(valid.error().message());
  return settings;
}

}  // namespace vorn_cli::micro
