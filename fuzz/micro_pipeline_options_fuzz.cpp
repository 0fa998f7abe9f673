// The pipeline options of `vorn micro preview` and `create`: any values of
// --size, --cell, --fit, --anchor, the numbers, --transparency, --colors and
// --dither. The first byte picks the option the first value goes to (the
// following values go to the next options in turn) and, in its top bit,
// --grayscale; the values are the rest of the input split at NUL. Reading the
// same request twice gives the same answer; a refusal is a usage failure
// whose message is the one of a given option quoting its value as written,
// or a range message; accepted settings lie within their ranges; the colour
// and transparency readers agree with a second reading of their grammar.
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "vorn_cli/micro/micro.h"
#include "vorn_cli/micro/preview.h"
#include "vorn_micro/error.h"
#include "vorn_micro/model.h"
#include "vorn_micro/pipeline.h"

namespace {

using vorn_cli::micro::Failure;
using vorn_micro::pipeline::Pipeline;
using vorn_micro::pipeline::Transparency;

constexpr std::string_view OPTIONS[] = {"--size",   "--cell",    "--fit",          "--anchor",
                                        "--brightness", "--contrast", "--gamma",  "--sharpen",
                                        "--transparency", "--colors", "--dither", "--layer"};
constexpr std::size_t COUNT = sizeof OPTIONS / sizeof OPTIONS[0];

std::string in_quotes(std::string_view text) { return vorn_micro::quoted_form(text); }

// The message a bad value of `option` gets, or nothing for one whose message
// is not fixed by its value alone (--size, which quotes the size reader).
std::optional<std::string> message_of(std::string_view option, const std::string& value) {
  if (option == "--cell") return "--cell: " + in_quotes(value) + " is not WxH pixels, like 8x16 (1 to 512 each)";
  if (option == "--fit") return "--fit: " + in_quotes(value) + " is not contain, cover or stretch";
  if (option == "--anchor") {
    std::string dashed = value;
    for (char& c : dashed)
      if (c == '_') c = '-';
    return "--anchor: " + in_quotes(dashed) + " is not an anchor";
  }
  if (option == "--brightness" || option == "--contrast" || option == "--gamma" || option == "--sharpen")
    return std::string(option) + ": " + in_quotes(value) + " is not a number";
  if (option == "--transparency")
    return "--transparency: " + in_quotes(value) + " is not keep, threshold[:0-255], flatten:#rrggbb or key:#rrggbb";
  if (option == "--colors") return "--colors: " + in_quotes(value) + " is not truecolor, 256, 16 or grayscale";
  if (option == "--dither") return "--dither: " + in_quotes(value) + " is not a dither";
  return std::nullopt;
}

// A second reading of the colour grammar: "#"? then six hexadecimal digits.
bool is_hex_colour(std::string_view text) {
  if (!text.empty() && text[0] == '#') text.remove_prefix(1);
  if (text.size() != 6) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

// A second reading of the threshold level: "+"? then digits, at most 255.
std::optional<unsigned> level_of(std::string_view text) {
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + unsigned(c - '0');
    if (value > 255) return std::nullopt;
  }
  return value;
}

void check_transparency(std::string_view text) {
  const std::optional<Transparency> read = vorn_cli::micro::parse_transparency(text);
  const std::size_t colon = text.find(':');
  const std::string_view mode = text.substr(0, colon);
  const bool has_argument = colon != std::string_view::npos;
  const std::string_view argument = has_argument ? text.substr(colon + 1) : std::string_view();
  bool want = false;
  if (mode == "keep") want = !has_argument;
  else if (mode == "threshold") want = !has_argument || level_of(argument).has_value();
  else if (mode == "flatten" || mode == "key") want = has_argument && is_hex_colour(argument);
  FUZZ_CHECK(read.has_value() == want);
  if (!read) return;
  if (mode == "threshold")
    FUZZ_CHECK(read->mode == Transparency::Mode::Threshold && read->level == (has_argument ? *level_of(argument) : 128));
  if (mode == "flatten" || mode == "key") {
    const std::optional<std::array<std::uint8_t, 3>> colour = vorn_cli::micro::parse_hex(argument);
    FUZZ_CHECK(colour && read->color == *colour);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t head = data[0];
  const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::vector<std::string> values;
  for (std::size_t start = 0;;) {
    const std::size_t nul = rest.find('\0', start);
    values.push_back(rest.substr(start, nul == std::string::npos ? std::string::npos : nul - start));
    if (nul == std::string::npos || values.size() == COUNT) break;
    start = nul + 1;
  }

  vorn_cli::micro::Request request;
  request.command = "preview";
  if (head & 0x80) request.flags.push_back("--grayscale");
  for (std::size_t i = 0; i < values.size(); ++i)
    request.options[std::string(OPTIONS[(head % COUNT + i) % COUNT])] = values[i];

  const vorn::Result<Pipeline, Failure> first = vorn_cli::micro::pipeline(request);
  const vorn::Result<Pipeline, Failure> again = vorn_cli::micro::pipeline(request);
  FUZZ_CHECK(first.ok() == again.ok());

  if (!first) {
    const Failure& failure = first.error();
    FUZZ_CHECK(failure.cls == vorn_cli::ExitClass::Usage);
    FUZZ_CHECK(failure.message == again.error().message);
    bool known = failure.message == "brightness and contrast must be finite and not negative, gamma finite and positive" ||
                 (failure.message.starts_with("sharpen radius ") &&
                  failure.message.ends_with(" is not between 0 and 10 pixels")) ||
                 (request.option("--size") && failure.message.starts_with("--size: "));
    for (const auto& [option, value] : request.options)
      if (const std::optional<std::string> expected = message_of(option, value))
        known = known || failure.message == *expected;
    FUZZ_CHECK(known);
    FUZZ_CHECK(failure.message.find('\x1b') == std::string::npos);
  } else {
    const Pipeline& p = *first;
    FUZZ_CHECK(p.size.cols >= 1 && p.size.cols <= vorn_micro::MAX_COLUMNS && p.size.rows == 1);
    FUZZ_CHECK(p.cell.width >= 1 && p.cell.width <= 512 && p.cell.height >= 1 && p.cell.height <= 512);
    FUZZ_CHECK(std::isfinite(p.adjust.brightness) && p.adjust.brightness >= 0);
    FUZZ_CHECK(std::isfinite(p.adjust.contrast) && p.adjust.contrast >= 0);
    FUZZ_CHECK(std::isfinite(p.adjust.gamma) && p.adjust.gamma > 0);
    FUZZ_CHECK(!p.sharpen || (*p.sharpen > 0 && *p.sharpen <= 10));
    FUZZ_CHECK(p.adjust.grayscale == ((head & 0x80) != 0));
    FUZZ_CHECK(p.validate().ok());
  }
  for (const std::string& value : values) {
    check_transparency(value);
    FUZZ_CHECK(vorn_cli::micro::parse_hex(value).has_value() == is_hex_colour(value));
  }
  return 0;
}
