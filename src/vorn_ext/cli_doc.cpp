/*
 * Supplies the text, layout and style helpers that the documentation outputs build on.
 * Descriptions are walked by UTF-8 character, cut into paragraphs, wrapped behind an indent by the
 * console's renderer and then flattened into one segment list. Malformed bytes count as visible
 * content throughout, so trimming and splitting never lose them. Style lookup goes from the
 * console theme to a table of built-in definitions that is found once and kept.
 */
#include "vorn_ext/cli_doc.h"

#include <fmt/format.h>
#include <unicode/uchar.h>

#include <algorithm>

#include "vorn/cells.h"
#include "vorn/console.h"
#include "vorn/text.h"
#include "vorn/text_render.h"
#include "vorn/theme.h"
#include "vorn/utf8.h"
#include "vorn_ext/cli_doc/chars.h"
#include "vorn_ext/sanitize.h"

namespace vorn_ext::cli_doc {

namespace {

// An empty line is blank; a malformed byte is content, so a line holding one is not.
bool blank(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size()) {
    char32_t c = 0;
    std::size_t n = vorn::utf8::scan(line, i, c);
    if (n == 0) return false;
    if (!u_isUWhiteSpace(static_cast<UChar32>(c))) return false;
    i += n;
  }
  return true;
}

}  // namespace

namespace detail {

bool is_white(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }

std::string_view trim_end(std::string_view line) {
  std::size_t end = 0;
  std::size_t i = 0;
  while (i < line.size()) {
    char32_t c = 0;
    std::size_t n = vorn::utf8::scan(line, i, c);
    // scan reports a malformed byte as length 0. Stepping over it by one keeps the loop moving,
    // and moving `end` past it keeps the byte. For "a \xFF " the result is "a \xFF".
    if (n == 0) {
      n = 1;
      end = i + 1;
    } else if (!is_white(c)) {
      end = i + n;
    }
    i += n;
  }
  return line.substr(0, end);
}

std::string_view trim(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    char32_t c = 0;
    std::size_t n = vorn::utf8::scan(text, i, c);
    if (n == 0 || !is_white(c)) break;
    i += n;
  }
  return trim_end(text.substr(i));
}

std::string join(const std::vector<std::string>& items, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += separator;
    out += items[i];
  }
  return out;
}

std::string first_paragraph(std::string_view text) {
  std::vector<std::string> p = paragraphs(text);
  return p.empty() ? std::string() : std::move(p.front());
}

std::size_t widest_line(std::string_view text) {
  std::size_t widest = 0;
  std::size_t start = 0;
  // The `<=` admits start == size, the empty line after a final line feed; the npos break below
  // then ends the loop.
  while (start <= text.size()) {
    std::size_t nl = text.find('\n', start);
    std::string_view line = nl == std::string_view::npos ? text.substr(start) : text.substr(start, nl - start);
    // A "\r" is dropped only when a line feed follows it, so one at the very end of the text is
    // still measured.
    if (!line.empty() && line.back() == '\r' && nl != std::string_view::npos) line.remove_suffix(1);
    widest = std::max(widest, vorn::cells::cell_len(line));
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return widest;
}

std::string inert(std::string_view text) {
  const auto shown_raw = [](char32_t c) {
    // Tab and line feed lay the text out; vorn::Text drops BEL, BS, VT, FF and CR.
    if (c == '\t' || c == '\n' || c == 0x07 || c == 0x08 || c == 0x0B || c == 0x0C || c == 0x0D) return true;
    return c >= 0x20 && (c < 0x7F || c > 0x9F) && !sanitize::is_bidi_control(c);
  };
  // Most texts hold nothing to show: no C0 control but tab and line feed, no
  // DEL, no C2 lead byte (the C1 controls) and no bidi control.
  const bool plain = std::none_of(text.begin(), text.end(), [](char ch) {
    // 0xC2 also leads harmless characters such as U+00A0. Those texts merely take the slow path
    // and come out unchanged.
    const auto b = static_cast<unsigned char>(ch);
    return (b < 0x20 && b != '\t' && b != '\n') || b == 0x7F || b == 0xC2;
  });
  if (plain && sanitize::find_bidi_control(text) == text.size()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  each_char(text, [&](char32_t c, std::string_view bytes) {
    if (shown_raw(c) || is_malformed(c)) {
      out.append(bytes);
    } else {
      out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
    }
  });
  return out;
}

}  // namespace detail

using detail::trim_end;

std::vector<std::string> paragraphs(std::string_view text) {
  std::vector<std::string> out;
  std::string pending;
  bool has_pending = false;
  // Guarded by has_pending, so leading, trailing and repeated blank lines produce no empty
  // paragraphs.
  auto flush = [&] {
    if (has_pending) out.push_back(std::move(pending));
    pending.clear();
    has_pending = false;
  };
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t nl = text.find('\n', start);
    std::string_view line;
    if (nl == std::string_view::npos) {
      line = text.substr(start);
      // Nothing follows the last line feed, or the text is empty, so there is no further line to
      // handle.
      if (line.empty()) break;
      start = text.size() + 1;
    } else {
      line = text.substr(start, nl - start);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      start = nl + 1;
    }
    if (blank(line)) {
      flush();
    } else {
      if (has_pending) pending += '\n';
      pending += trim_end(line);
      has_pending = true;
    }
  }
  flush();
  return out;
}

vorn::Lines wrap_indented(const vorn::Console& console, const vorn::Text& text, std::size_t indent,
                          std::size_t width) {
  // Guards the unsigned subtraction: width 80 with indent 4 wraps at 76, while width 4 with indent
  // 10 wraps at 1 instead of underflowing.
  const std::size_t at = width > indent ? width - indent : 1;
  vorn::Lines lines = text.render_lines(vorn::text_render::resolver(console), vorn::Style(), at);
  if (indent > 0) {
    for (vorn::Line& line : lines) line.insert(line.begin(), vorn::Segment(std::string(indent, ' ')));
  }
  return lines;
}

std::vector<vorn::Segment> join_lines(const vorn::Lines& lines) {
  std::vector<vorn::Segment> out;
  bool first = true;
  for (const vorn::Line& raw : lines) {
    std::vector<vorn::Segment> line = vorn::Segment::simplify(raw);
    // Works backwards from the line's end. A segment of spaces alone is removed and the one before
    // it examined, so "ab " followed by a bold "  " ends as "ab". Control segments and segments
    // with a background colour stop the trimming, since a coloured blank is visible.
    while (!line.empty()) {
      vorn::Segment& last = line.back();
      if (last.control) break;
      if (last.style && last.style->bgcolor() != nullptr) break;
      std::size_t end = last.text.find_last_not_of(' ');
      if (end == std::string::npos) {
        line.pop_back();
        continue;
      }
      last.text.erase(end + 1);
      break;
    }
    if (!first) out.push_back(vorn::Segment::line());
    first = false;
    for (vorn::Segment& s : line) out.push_back(std::move(s));
  }
  return out;
}

std::span<const theme::StylePair> help_styles() {
  // The search runs on the first call only. Without a group of that name the span is empty, and
  // every style the theme lacks then resolves to "none".
  static const std::span<const theme::StylePair> pairs = [] {
    for (const theme::StyleGroup& group : theme::extension_style_groups()) {
      if (group.name == "help and configuration") return group.pairs;
    }
    return std::span<const theme::StylePair>();
  }();
  return pairs;
}

vorn::Style style(const vorn::Console& console, std::string_view name) {
  if (const vorn::Style* s = console.theme().get(name)) return *s;
  std::string_view definition = "none";
  for (const theme::StylePair& pair : help_styles()) {
    if (pair.name == name) {
      definition = pair.definition;
      break;
    }
  }
  // A definition that does not parse yields the empty style, so callers need no error path.
  auto parsed = vorn::Style::parse(definition);
  if (!parsed) return vorn::Style();
  return *parsed;
}

void append_styled(vorn::Text& out, std::string_view text, const vorn::Style& s) {
  if (s.is_null()) {
    out.append(text);
  } else {
    out.append(text, vorn::StyleType(s));
  }
}

}  // namespace vorn_ext::cli_doc
