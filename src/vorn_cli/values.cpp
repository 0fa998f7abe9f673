/*
 * Turns the text of single option values into typed settings and runs the checks that need more
 * than one option. The parsers hand back a value or a failure and change nothing outside
 * themselves; apply_report_option differs in writing to the slot it is given. source_syntax relies
 * on line_range to choose the lines and has to call it while it still holds the code.
 * validate_labels and transform_misplaced_in return a message on failure and nothing when all is
 * well.
 */
#include "vorn_cli/values.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <vector>

#include "vorn/markup.h"
#include "vorn/syntax.h"
#include "vorn/utf8.h"

namespace vorn_cli {

namespace {

struct NamedBox {
  std::string_view name;
  const vorn::Box* box;
};

// Names must be in lower case, since parse_box compares them with lowered input. Their order here
// is also the order in its error message.
const NamedBox BOXES[] = {
    {"ascii", &vorn::box::ASCII},
    {"ascii2", &vorn::box::ASCII2},
    {"square", &vorn::box::SQUARE},
    {"rounded", &vorn::box::ROUNDED},
    {"heavy", &vorn::box::HEAVY},
    {"double", &vorn::box::DOUBLE},
    {"ascii_double_head", &vorn::box::ASCII_DOUBLE_HEAD},
    {"square_double_head", &vorn::box::SQUARE_DOUBLE_HEAD},
    {"minimal", &vorn::box::MINIMAL},
    {"minimal_heavy_head", &vorn::box::MINIMAL_HEAVY_HEAD},
    {"minimal_double_head", &vorn::box::MINIMAL_DOUBLE_HEAD},
    {"simple", &vorn::box::SIMPLE},
    {"simple_head", &vorn::box::SIMPLE_HEAD},
    {"simple_heavy", &vorn::box::SIMPLE_HEAVY},
    {"horizontals", &vorn::box::HORIZONTALS},
    {"heavy_edge", &vorn::box::HEAVY_EDGE},
    {"heavy_head", &vorn::box::HEAVY_HEAD},
    {"double_edge", &vorn::box::DOUBLE_EDGE},
    {"markdown", &vorn::box::MARKDOWN},
};

// Unicode white space at either end removed.
std::string_view trim_unicode(std::string_view s) {
  // The set reaches beyond ASCII, to U+00A0 and U+3000 for example, so the trimming has to go by
  // character and not by byte.
  auto space = [](char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
  };
  while (!s.empty()) {
    char32_t c = 0;
    const std::size_t n = vorn::utf8::scan(s, 0, c);
    // A length of zero must end the loop, as removing nothing would make no progress.
    if (n == 0 || !space(c)) break;
    s.remove_prefix(n);
  }
  while (!s.empty()) {
    // Step back over continuation bytes to the last character's start.
    std::size_t start = s.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    char32_t c = 0;
    const std::size_t n = vorn::utf8::scan(s, start, c);
    // The character found has to end exactly at the end of the view. For "1" followed by U+00A0
    // (bytes C2 A0), `start` steps back from A0 to C2, the scan gives 2 and both bytes are
    // removed.
    if (n == 0 || start + n != s.size() || !space(c)) break;
    s.remove_suffix(n);
  }
  return s;
}

}  // namespace

// Success has two forms: an empty optional for "none" and a copy of the box for a known name.
// Callers must therefore test the result first and the optional second.
vorn::Result<std::optional<vorn::Box>, std::string> parse_box(std::string_view text) {
  const std::string lowered = ascii_lower(text);
  if (lowered == "none") return std::optional<vorn::Box>();
  std::vector<std::string_view> names;
  for (const NamedBox& b : BOXES) {
    if (b.name == lowered) return std::optional<vorn::Box>(*b.box);
    // Gathered along the way, so the list is complete exactly when no name has matched.
    names.push_back(b.name);
  }
  return vorn::err(fmt::format("unknown panel box {} (use none or {})", quoted(lowered),
                               fmt::join(names, ", ")));
}

vorn::Result<vorn::PaddingSizes, std::string> parse_padding(std::string_view text) {
  const std::string message = "padding should be 1, 2, or 4 integers separated by commas";
  std::vector<std::size_t> numbers;
  std::size_t start = 0;
  while (true) {
    // Each round takes the text up to the next comma, or the rest when there is none. After a
    // trailing comma `start` equals the text's size, which substr accepts, so one last empty piece
    // is still parsed.
    const std::size_t comma = text.find(',', start);
    const std::string_view piece =
        trim_unicode(text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    const std::optional<std::uint64_t> n = parse_unsigned(piece);
    if (!n) return vorn::err(message);
    numbers.push_back(static_cast<std::size_t>(*n));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  // One number fills all four places and two numbers alternate, so "1,2" becomes 1, 2, 1, 2. Three
  // numbers, or more than four, get through the loop and are refused only at the end.
  if (numbers.size() == 1) return vorn::PaddingSizes{numbers[0], numbers[0], numbers[0], numbers[0]};
  if (numbers.size() == 2) return vorn::PaddingSizes{numbers[0], numbers[1], numbers[0], numbers[1]};
  if (numbers.size() == 4) return vorn::PaddingSizes{numbers[0], numbers[1], numbers[2], numbers[3]};
  return vorn::err(message);
}

// Case is ignored and several spellings lead to one mode: "block" and "half-blocks" both give
// Blocks. The message lists one spelling for each mode.
vorn::Result<ImageMode, std::string> parse_image_mode(std::string_view text) {
  const std::string w = ascii_lower(text);
  if (w == "auto") return ImageMode::Auto;
  if (w == "sixel") return ImageMode::Sixel;
  if (w == "blocks" || w == "block" || w == "half-block" || w == "half-blocks") return ImageMode::Blocks;
  if (w == "braille") return ImageMode::Braille;
  if (w == "quadrants" || w == "quadrant") return ImageMode::Quadrants;
  if (w == "ascii" || w == "art") return ImageMode::Ascii;
  if (w == "none" || w == "off") return ImageMode::None;
  return vorn::err(fmt::format(
      "unknown image mode {} (auto, sixel, blocks, quadrants, braille, ascii, none)", quoted(w)));
}

// The two words must match exactly, in lower case, while the digits of a colour may be in either
// case.
std::optional<ImageBackdrop> parse_image_backdrop(std::string_view text) {
  if (text == "default") return ImageBackdrop{};
  if (text == "checkerboard") return ImageBackdrop{ImageBackdrop::Kind::Checkerboard};
  // The exact length of 7 is what keeps the indexes 1 to 6 used below inside the text.
  if (text.size() != 7 || text[0] != '#') return std::nullopt;
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::uint8_t rgb[3];
  for (int i = 0; i < 3; ++i) {
    // With "#1aF0ff" and i = 0 this reads positions 1 and 2: the digits 1 and 10 give 1 * 16 + 10
    // = 26. A digit of -1 marks a character that is not hexadecimal and rejects the whole value.
    const int hi = hex(text[1 + 2 * i]), lo = hex(text[2 + 2 * i]);
    if (hi < 0 || lo < 0) return std::nullopt;
    rgb[i] = static_cast<std::uint8_t>(hi * 16 + lo);
  }
  return ImageBackdrop{ImageBackdrop::Kind::Color, rgb[0], rgb[1], rgb[2]};
}

// Matches exact lower-case words. "mmdc" is a known name that still fails, with a message of its
// own, so that it is not mistaken for a spelling error.
vorn::Result<MermaidBackend, std::string> parse_mermaid_backend(std::string_view text) {
  if (text == "text") return MermaidBackend::Text;
  if (text == "off") return MermaidBackend::Off;
  if (text == "mmdc")
    return vorn::err(std::string(
        "this build has no mmdc backend; use --mermaid-backend text, or a build that includes "
        "Mermaid's own command-line tool"));
  return vorn::err(fmt::format("unknown Mermaid backend {} (text, mmdc, off)", quoted(text)));
}

// The returned string is an error. None covers both success and a word that is neither option, so
// the result does not tell the caller whether the word was used. A failure leaves the slot
// unchanged, and a later option replaces an earlier one.
std::optional<std::string> apply_report_option(ReportFormat& slot, std::string_view word,
                                               const std::string* value) {
  if (word == "--machine-json") {
    slot = ReportFormat::Json;
  } else if (word == "--report") {
    if (!value) return "--report requires one of: human, json";
    if (*value == "json") slot = ReportFormat::Json;
    else if (*value == "human") slot = ReportFormat::Human;
    else return fmt::format("unknown report format {} (human, json)", quoted(*value));
  }
  return std::nullopt;
}

namespace {

// Lines of `text` by the line breaks of str.splitlines.
std::int64_t count_lines(std::string_view text) {
  std::int64_t lines = 0;
  // True while characters have followed the last break. It makes "a\nb" and "a\nb\n" both count as
  // 2 lines, and an empty text as 0.
  bool open = false;
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = 0;
    const std::size_t n = vorn::utf8::decode(text, i, c);
    const bool brk = c == '\n' || c == '\r' || c == 0x0B || c == 0x0C || c == 0x1C || c == 0x1D ||
                     c == 0x1E || c == 0x85 || c == 0x2028 || c == 0x2029;
    if (brk) {
      ++lines;
      open = false;
      // CR LF is a single break: this step moves onto the LF and the advance below moves past it.
      // Without it the pair would count twice.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      open = true;
    }
    i += n;
  }
  return lines + (open ? 1 : 0);
}

}  // namespace

vorn::Result<std::optional<LineRange>, std::string> line_range(const SourceOptions& source,
                                                                std::string_view text) {
  if (source.head && source.tail) return vorn::err(std::string("cannot specify both head and tail"));
  // The end is not cut to the length of the text, which is not even counted for --head.
  if (source.head) return std::optional<LineRange>(LineRange{1, *source.head});
  if (!source.tail) return std::optional<LineRange>();
  // The last N lines (a tail longer than the text shows all of it).
  const std::int64_t lines = count_lines(text);
  // With 10 lines, a tail of 3 gives 8 to 10; a tail of 20 gives -9, which is raised to 1. An
  // empty text gives 1 to 0, a range whose end lies before its start.
  return std::optional<LineRange>(LineRange{std::max<std::int64_t>(1, lines - *source.tail + 1), lines});
}

vorn::Result<std::unique_ptr<vorn::syntax::Syntax>, std::string> source_syntax(
    const SourceOptions& source, std::string code, std::string_view language) {
  // Has to run before `code` is moved into the view below, because a tail is counted from that
  // text.
  vorn::Result<std::optional<LineRange>, std::string> range = line_range(source, code);
  if (!range) return vorn::err(std::move(range).error());
  auto view = std::make_unique<vorn::syntax::Syntax>(std::move(code),
                                                     source.lexer ? std::string_view(*source.lexer) : language);
  view->line_numbers = source.line_numbers;
  view->indent_guides = source.guides;
  view->word_wrap = !source.no_wrap;
  if (*range) view->line_range = vorn::syntax::LineRange{(*range)->first, (*range)->last};
  return view;
}

// The parsed text is thrown away; only the failure matters here. The title comes first in the
// list, so when both labels are faulty its error is the one returned.
std::optional<std::string> validate_labels(const Cli& cli) {
  for (const std::optional<std::string>* label : {&cli.title, &cli.caption}) {
    if (!*label) continue;
    vorn::VornResult<vorn::Text> parsed = vorn::markup::render(**label);
    if (!parsed) return parsed.error().to_string();
  }
  return std::nullopt;
}

std::optional<std::string> transform_misplaced_in(const Cli& cli, RenderMode mode) {
  const inspect::DataOptions& d = cli.data;
  if (!d.has_text_stages()) return std::nullopt;
  if (mode != RenderMode::Auto && mode != RenderMode::Print && mode != RenderMode::Syntax &&
      mode != RenderMode::Inspect) {
    // Only one option is named even if several were given: --filter comes before --transform, and
    // --highlight is what remains. With both --filter and --transform the message speaks of
    // --filter.
    const std::string_view option = d.filter ? "--filter" : !d.transforms.empty() ? "--transform" : "--highlight";
    // The list for --transform leaves out --inspect because that mode puts transforms through a
    // further check below, which can still refuse them.
    const std::string_view wording = option == "--transform" ? "text, --print or --syntax"
                                                             : "text, --print, --syntax or --inspect";
    return fmt::format("{} only has an effect on {}, not {}", option, wording, mode_name(mode));
  }
  if (mode == RenderMode::Inspect && !d.transforms.empty()) return d.check_transforms(true);
  return std::nullopt;
}

}  // namespace vorn_cli
