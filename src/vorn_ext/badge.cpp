/*
 * Turns a badge, or a row of badges, into styled text for a console or a plain string for logs and
 * screen readers. The wording comes from body, which plain wraps in brackets and to_text wraps in
 * brackets or padding; only a coloured meta badge is built without it. Rendering and measuring
 * both start from to_text, so the size reported matches what is drawn. Rows reuse the badges'
 * to_text and break lines only between badges. Nothing is cached: each call works from the fields
 * and the console it is given.
 */
#include "vorn_ext/badge.h"

#include <algorithm>

#include <fmt/format.h>

#include "vorn/console.h"
#include "vorn/style.h"
#include "vorn/text.h"
#include "vorn/text_render.h"
#include "vorn/theme.h"
#include "vorn_ext/sanitize.h"

namespace vorn_ext::badge {

namespace {

// The marker of `status` in `symbols` ("✔ ok", "[OK]", "ok:").
std::string_view status_marker(Status status, SymbolSet symbols) {
  // Only the symbol set differs from a default policy, so badges share their markers with the
  // accessibility policy. The policy is local, so the returned view has to refer to storage that
  // outlives it.
  a11y::policy::AccessibilityPolicy policy;
  policy.status_symbols = symbols;
  return policy.status(status);
}

// The console's own symbol choice: ascii on an ASCII console, else unicode.
SymbolSet console_symbols(const vorn::Console& console) {
  return console.ascii_only() ? SymbolSet::Ascii : SymbolSet::Unicode;
}

void append_styled(vorn::Text& text, std::string_view part, const vorn::Style& style) {
  if (style.is_null()) {
    text.append(part);
  } else {
    text.append(part, vorn::StyleType(style));
  }
}

}  // namespace

// The lookup starts with the name itself as the definition, so a name missing from both the theme
// and the table is parsed directly. With no theme entry, "badge.ok" becomes "bold black on green",
// while "bold red" is parsed as written.
vorn::Style theme_style(const vorn::Console& console, std::string_view name) {
  if (const vorn::Style* s = console.theme().get(name)) return *s;
  std::string_view definition = name;
  for (const auto& [style_name, default_definition] : BADGE_STYLES) {
    if (style_name == name) {
      definition = default_definition;
      break;
    }
  }
  return vorn::Style::parse_or_null(definition);
}

// These words are also the suffixes of the style names in BADGE_STYLES, because key builds
// "badge.{word}" from them. Changing one here means changing the table too.
std::string_view status_name(Status status) {
  switch (status) {
    case Status::Ok: return "ok";
    case Status::Warning: return "warning";
    case Status::Error: return "error";
    case Status::Info: return "info";
    case Status::Pending: return "pending";
    case Status::Skipped: return "skipped";
  }
  return "ok";
}

Badge Badge::label(std::string text) {
  Badge b;
  b.text = std::move(text);
  return b;
}

Badge Badge::of_status(Status status, std::string message) {
  Badge b;
  b.kind = Kind::Status;
  b.status = status;
  b.text = std::move(message);
  return b;
}

Badge Badge::link(std::string text, std::string url) {
  Badge b;
  b.kind = Kind::Link;
  b.text = std::move(text);
  b.second = std::move(url);
  return b;
}

// The value, not the key, goes into text: meta("env", "prod") stores "prod" in text and "env" in
// second. The kind's style and any style override therefore apply to the value half.
Badge Badge::meta(std::string key, std::string value) {
  Badge b;
  b.kind = Kind::Meta;
  b.second = std::move(key);
  b.text = std::move(value);
  return b;
}

// The status matters only for Kind::Status. A meta badge gets the name for its value half; to_text
// looks up "badge.key" for the other half itself.
std::string Badge::key(Kind kind, Status status) {
  switch (kind) {
    case Kind::Label: return "badge.label";
    case Kind::Status: return fmt::format("badge.{}", status_name(status));
    case Kind::Link: return "badge.link";
    case Kind::Meta: return "badge.value";
  }
  return "badge.label";
}

// Works on the fields as they are, without sanitizing. to_text calls it on a sanitized copy, while
// plain leaves that step to accessible_text.
std::string Badge::body(SymbolSet symbols, bool with_url) const {
  switch (kind) {
    case Kind::Label: return text;
    case Kind::Status: {
      std::string_view marker = status_marker(status, symbols);
      std::string_view word = marker;
      switch (symbols) {
        case SymbolSet::Unicode:
          if (text.empty()) return std::string(marker);
          // Keeps only the symbol, since the message replaces the word: "✔ ok" with "deployed"
          // gives "✔ deployed". A marker without a space is kept whole.
          word = marker.substr(0, marker.find(' '));
          break;
        // The marker's own brackets are dropped because plain and to_text add a pair around the
        // whole body; "[OK]" with "deployed" would otherwise read "[[OK] deployed]".
        case SymbolSet::Ascii:
          while (!word.empty() && (word.front() == '[' || word.front() == ']')) word.remove_prefix(1);
          while (!word.empty() && (word.back() == '[' || word.back() == ']')) word.remove_suffix(1);
          if (text.empty()) return std::string(word);
          break;
        // The colon stays as the joint before a message, as in "ok: deployed", and is trimmed when
        // nothing follows it.
        case SymbolSet::Words:
          if (text.empty()) {
            while (!word.empty() && word.back() == ':') word.remove_suffix(1);
            return std::string(word);
          }
          break;
      }
      return fmt::format("{} {}", word, text);
    }
    case Kind::Link:
      if (with_url) return fmt::format("{} <{}>", text, second);
      return text;
    case Kind::Meta: return fmt::format("{}: {}", second, text);
  }
  return text;
}

// A request for Unicode symbols falls back to ASCII here, since no console is known that could say
// whether they can be shown.
std::string Badge::plain() const {
  const SymbolSet set = symbols == SymbolSet::Words ? SymbolSet::Words : SymbolSet::Ascii;
  return fmt::format("[{}]", body(set, show_url.value_or(true)));
}

// Spoken as drawn: the caller's texts inert, on one line.
std::string Badge::accessible_text(std::size_t) const { return sanitize::sanitize_single_line(plain()); }

vorn::Text Badge::to_text(const vorn::Console& console) const {
  // The caller's texts are drawn inert (a control or bidi character shows as
  // a visible escape, a line break as its symbol); the link target is kept
  // for the hyperlink, which writes it encoded.
  Badge shown = *this;
  shown.text = sanitize::sanitize_single_line(text);
  shown.second = sanitize::sanitize_single_line(second);
  const bool has_colors = console.color_system().has_value();
  vorn::Style style_value = theme_style(console, style ? std::string_view(*style) : std::string_view(key(kind, status)));
  // With a colour system present the link is attached even when colours are switched off, which is
  // why the URL is spelled out by default only where there is no colour system.
  if (kind == Kind::Link && has_colors) style_value = style_value.update_link(second);
  const bool with_url = show_url.value_or(kind == Kind::Link && !has_colors);
  const bool plain_mode = !has_colors || console.no_color();
  SymbolSet set;
  // An explicit ASCII or words choice is taken as it stands. An explicit Unicode choice still
  // yields ASCII on an ASCII-only console, and an unset choice is ASCII whenever the badge is
  // drawn in brackets.
  if (symbols == SymbolSet::Ascii || symbols == SymbolSet::Words) {
    set = *symbols;
  } else if (symbols == SymbolSet::Unicode || !plain_mode) {
    set = console_symbols(console);
  } else {
    set = SymbolSet::Ascii;
  }

  vorn::Text out;
  if (plain_mode) {
    append_styled(out, fmt::format("[{}]", shown.body(set, with_url)), style_value);
  } else if (kind == Kind::Meta) {
    append_styled(out, fmt::format(" {} ", shown.second), theme_style(console, "badge.key"));
    append_styled(out, fmt::format(" {} ", shown.text), style_value);
  } else {
    append_styled(out, fmt::format(" {} ", shown.body(set, with_url)), style_value);
  }
  return out;
}

std::vector<vorn::Segment> Badge::vorn_render(const vorn::Console& console,
                                              const vorn::ConsoleOptions& options) const {
  vorn::Text t = to_text(console);
  t.set_no_wrap(true);
  t.set_overflow(vorn::Overflow::Ellipsis);
  return vorn::text_render::render(t, console, options);
}

// Minimum and maximum are equal because a badge does not wrap: "[OK]" gives 4 and 4, or 3 and 3
// when max_width is 3.
vorn::Measurement Badge::measure(const vorn::Console& console, const vorn::ConsoleOptions& options) const {
  const std::size_t width = std::min(to_text(console).cell_len(), options.max_width);
  return {width, width};
}

std::string Badges::plain() const {
  std::string out;
  for (std::size_t i = 0; i < badges.size(); ++i) {
    if (i > 0) out += separator;
    out += badges[i].plain();
  }
  return out;
}

std::string Badges::accessible_text(std::size_t) const { return sanitize::sanitize_single_line(plain()); }

// Fills lines greedily. With width 10, a one-cell separator and three badges of 4 cells, the
// second fits (4+1+4 = 9) and the third would reach 14, so it starts a new line.
std::vector<vorn::Segment> Badges::vorn_render(const vorn::Console& console,
                                               const vorn::ConsoleOptions& options) const {
  const std::size_t width = options.max_width;
  const std::string shown_separator = sanitize::sanitize_single_line(separator);
  const std::size_t separator_width = vorn::Text(shown_separator).cell_len();
  std::vector<vorn::Text> lines;
  vorn::Text line;
  std::size_t line_width = 0;
  for (const Badge& badge : badges) {
    vorn::Text chip = badge.to_text(console);
    const std::size_t chip_width = chip.cell_len();
    // The check for an empty line lets a badge wider than the width be placed anyway, instead of
    // pushing an empty line before it.
    if (!line.plain().empty() && line_width + separator_width + chip_width > width) {
      lines.push_back(std::move(line));
      line = vorn::Text();
      line_width = 0;
    }
    if (!line.plain().empty()) {
      line.append(shown_separator);
      line_width += separator_width;
    }
    line.append_text(chip);
    line_width += chip_width;
  }
  // Pushed unconditionally, so the last line is kept and a row without badges still yields one
  // empty line.
  lines.push_back(std::move(line));

  std::vector<vorn::Segment> out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out.push_back(vorn::Segment::line());
    auto rendered = vorn::text_render::render(lines[i], console, options);
    out.insert(out.end(), std::make_move_iterator(rendered.begin()), std::make_move_iterator(rendered.end()));
  }
  return out;
}

vorn::Measurement Badges::measure(const vorn::Console& console, const vorn::ConsoleOptions& options) const {
  if (badges.empty()) return {0, 0};
  const std::size_t separator_width = vorn::Text(sanitize::sanitize_single_line(separator)).cell_len();
  std::size_t widest = 0;
  // The early return above keeps size() - 1 from wrapping around at zero. For badges of 4 and 6
  // cells and a one-cell separator the result is minimum 6, maximum 11, before the cap.
  std::size_t total = separator_width * (badges.size() - 1);
  for (const Badge& badge : badges) {
    const std::size_t w = badge.to_text(console).cell_len();
    widest = std::max(widest, w);
    total += w;
  }
  return vorn::Measurement{widest, total}.with_maximum(options.max_width);
}

}  // namespace vorn_ext::badge
