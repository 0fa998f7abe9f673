/*
 * Explains how a renderable's output changes for a given target by rendering it several times and
 * comparing the results. explain_with_report draws it at the target's width and again at its
 * natural width, then derives wrapping, truncation and cropping from the difference between the
 * two sets of plain lines. Colours and links are read from the styles of the target render, and an
 * additional Unicode render shows which glyphs an ASCII target replaced. The findings become
 * events in a fixed order, which to_json writes as data and ExplanationView draws as a table.
 */
#include "vorn_ext/qa/explain.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <span>

#include "vorn/cells.h"
#include "vorn/color.h"
#include "vorn/console.h"
#include "vorn/json.h"
#include "vorn/segment.h"
#include "vorn/style.h"
#include "vorn/table.h"
#include "vorn/text.h"
#include "vorn/utf8.h"
#include "vorn_ext/capabilities.h"
#include "vorn_ext/qa/probe.h"
#include "vorn_ext/qa/stress.h"
#include "vorn_ext/sanitize.h"
#include "vorn_ext/target.h"

namespace vorn_ext::qa::explain {
namespace {

using vorn::json::Node;

// Names for the JSON form. kind_name indexes this array with the numeric value of EventKind, so a
// new or moved enumerator needs the same change here and in KIND_LABELS.
constexpr std::array<std::string_view, 9> KIND_NAMES = {
    "wrapped",  "truncated",  "cropped",          "color_downgraded",  "color_removed",
    "fidelity", "capability", "unicode_fallback", "hyperlinks_dropped"};
constexpr std::array<std::string_view, 9> KIND_LABELS = {
    "wrapped",  "truncated",  "cropped",          "colour downgraded", "colour removed",
    "fidelity", "capability", "unicode fallback", "hyperlinks dropped"};

constexpr std::string_view REASON_TRUNCATED = "content wider than its space, with ellipsis overflow";
constexpr std::string_view REASON_CROPPED = "crop overflow, or the width is below the content's minimum";
constexpr std::string_view REASON_COLOR_REMOVED =
    "the target has no colour (NO_COLOR, not a terminal, or configured)";
constexpr std::string_view REASON_ASCII = "the target is ASCII-only, so boxes and guides use ASCII";
constexpr std::string_view REASON_GLYPHS =
    "content glyphs are not substituted; wrap in fidelity::Degrade for ASCII";
constexpr std::string_view REASON_LINKS = "the target does not support OSC 8 hyperlinks";

// Indexed by standard colour number, with the bright variants from 8 on: number 9 is bright_red.
constexpr std::array<std::string_view, 16> STANDARD_NAMES = {
    "black",        "red",          "green",          "yellow",        "blue",
    "magenta",      "cyan",         "white",          "bright_black",  "bright_red",
    "bright_green", "bright_yellow", "bright_blue",   "bright_magenta", "bright_cyan",
    "bright_white"};

// Content may hold this character itself, so the code compares counts between two renders and does
// not treat its mere presence as truncation.
constexpr std::string_view ELLIPSIS = "…";
// Upper bound, in cells, for measuring the natural width and for the wide render; a wider target
// still raises the latter.
constexpr std::size_t WIDE_LIMIT = 1000;
// Wraps beyond this number are summed up in one closing event: 25 wraps give 20 events and "…and 5
// more wrapped lines".
constexpr std::size_t MAX_WRAP_EVENTS = 20;

struct Level {
  const char* name;
  const char* description;
};

// The tests run from the strongest limit to the weakest, so a missing capability hides those after
// it: without Unicode the level is "ascii" even on an interactive colour terminal.
Level fidelity_level(bool unicode, bool color, bool interactive, bool animation) {
  if (!unicode) return {"ascii", "no unicode: ASCII glyphs, no styles"};
  if (!color) {
    if (interactive) return {"styled", "no colour on an interactive terminal: attributes only"};
    return {"plain", "no colour and not a terminal: plain text"};
  }
  if (interactive && animation) {
    return {"animated", "colour on an interactive terminal that allows animation"};
  }
  return {"vorn", "colour, but not an animating terminal: static output"};
}

// Gives the depth scale the rest of the code uses: 0 for none, 1 for 16 colours, 2 for 256 and 3
// for truecolor. Windows shares 1 with Standard, so the two cannot be told apart afterwards.
std::uint8_t probe_color(const target::RenderTarget& t) {
  if (!t.color_system) return 0;
  switch (*t.color_system) {
    case vorn::ColorSystem::Standard: return 1;
    case vorn::ColorSystem::EightBit: return 2;
    case vorn::ColorSystem::Truecolor: return 3;
    case vorn::ColorSystem::Windows: return 1;
  }
  return 0;
}

// Counts matches that do not overlap. piece must not be empty, because the search advances by its
// length and would otherwise stay in place for ever.
std::size_t count_of(std::string_view text, std::string_view piece) {
  std::size_t n = 0;
  for (std::size_t at = text.find(piece); at != std::string_view::npos;
       at = text.find(piece, at + piece.size())) {
    ++n;
  }
  return n;
}

std::size_t ellipses(std::span<const std::string> lines) {
  std::size_t n = 0;
  for (const std::string& line : lines) n += count_of(line, ELLIPSIS);
  return n;
}

std::size_t content_count(const std::string& line, bool ascii_borders) {
  // The span views the one string in place, so no copy is made.
  return content_chars(std::span<const std::string>(&line, 1), ascii_borders).size();
}

// Removes spaces only, not tabs. For "  ab " the first and last kept positions are 2 and 3, so the
// length is 3 - 2 + 1 = 2. A text of spaces alone gives an empty view.
std::string_view trim_spaces(std::string_view s) {
  const std::size_t first = s.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

std::u32string decode(std::string_view text) {
  std::u32string out;
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = 0;
    i += vorn::utf8::decode(text, i, c);
    out.push_back(c);
  }
  return out;
}

std::string encode(char32_t c) {
  std::string out;
  vorn::utf8::append(out, c);
  return out;
}

std::string encode(std::u32string_view text) {
  std::string out;
  for (const char32_t c : text) vorn::utf8::append(out, c);
  return out;
}

struct Wrap {
  std::size_t wide_line;  // 1-based
  // Line numbers in the target render, also 1-based and ascending.
  std::vector<std::size_t> target_lines;
};

// Each wide line laid onto the target lines that hold its content, or none
// when the content cannot be followed line by line.
std::optional<std::vector<Wrap>> map_wraps(std::span<const std::string> wide,
                                           std::span<const std::string> target, bool ascii_borders) {
  // Equal content in equal order is required first. After that, counting characters per line is
  // enough to match lines, with no need to compare their text again.
  if (content_chars(wide, ascii_borders) != content_chars(target, ascii_borders)) return std::nullopt;
  std::vector<std::size_t> target_counts;
  target_counts.reserve(target.size());
  for (const std::string& line : target) target_counts.push_back(content_count(line, ascii_borders));
  std::vector<Wrap> wraps;
  // Next target line not yet assigned. It only moves forward, so no target line is given to two
  // wide lines.
  std::size_t cursor = 0;
  for (std::size_t i = 0; i < wide.size(); ++i) {
    const std::size_t need = content_count(wide[i], ascii_borders);
    if (need == 0) {
      // A blank wide line uses up one blank target line if one is next; a missing one is
      // tolerated.
      if (cursor < target.size() && target_counts[cursor] == 0) ++cursor;
      continue;
    }
    while (cursor < target.size() && target_counts[cursor] == 0) ++cursor;
    std::vector<std::size_t> taken;
    std::size_t have = 0;
    // Takes target lines until they hold as many characters as the wide line. A wide line of 10
    // with target lines of 6 and 4 takes both and becomes a wrap; a blank target line in between
    // is counted among those taken.
    while (have < need) {
      if (cursor == target.size()) return std::nullopt;
      have += target_counts[cursor];
      taken.push_back(cursor + 1);
      ++cursor;
    }
    // The last target line also holds content of the next wide line, so the render was rearranged
    // and not simply wrapped.
    if (have > need) return std::nullopt;
    if (taken.size() >= 2) wraps.push_back({i + 1, std::move(taken)});
  }
  return wraps;
}

// The RGB identity of a colour, or its name when it has none.
std::string color_identity(const vorn::Color& c) {
  switch (c.kind) {
    case vorn::ColorType::Truecolor:
      if (c.triplet) return c.triplet->hex();
      break;
    case vorn::ColorType::EightBit:
      if (c.number) return vorn::EIGHT_BIT_PALETTE[*c.number].hex();
      break;
    case vorn::ColorType::Standard:
      // The remainder keeps the index within the sixteen entries.
      if (c.number) return vorn::STANDARD_PALETTE[*c.number % 16].hex();
      break;
    case vorn::ColorType::Windows:
      if (c.number) return vorn::WINDOWS_PALETTE[*c.number % 16].hex();
      break;
    case vorn::ColorType::Default: break;
  }
  return c.name;
}

// Only the ends of the list are shown, so it must be ascending: 3, 4, 5 becomes "3–5". The JSON
// form carries each number.
std::string lines_text(const std::vector<std::size_t>& lines) {
  if (lines.empty()) return "";
  if (lines.size() == 1) return std::to_string(lines[0]);
  return fmt::format("{}–{}", lines.front(), lines.back());
}

Node count_json(std::size_t n) { return Node::number(std::to_string(n)); }

}  // namespace

std::string_view kind_name(EventKind kind) { return KIND_NAMES[static_cast<std::size_t>(kind)]; }
std::string_view kind_label(EventKind kind) { return KIND_LABELS[static_cast<std::size_t>(kind)]; }

Node Explanation::to_json() const {
  Node::Array list;
  for (const Event& e : events) {
    Node::Array lines;
    for (const std::size_t l : e.lines) lines.push_back(count_json(l));
    Node::Object o;
    o.emplace_back("kind", Node::string(std::string(kind_name(e.kind))));
    o.emplace_back("lines", Node::array(std::move(lines)));
    o.emplace_back("summary", Node::string(e.summary));
    o.emplace_back("reason", Node::string(e.reason));
    list.push_back(Node::object(std::move(o)));
  }
  Node::Object top;
  top.emplace_back("width", count_json(width));
  top.emplace_back("natural_width", count_json(natural_width));
  top.emplace_back("events", Node::array(std::move(list)));
  return Node::object(std::move(top));
}

// Returns nothing when the colour already fits the depth, and also at level 0, where colour is
// removed and not downgraded. Otherwise the text runs from the original through the 256-colour
// number to the standard name, as far as the level demands.
std::optional<std::string> downgrade_chain(const vorn::Color& color, std::uint8_t level) {
  if (level == 0) return std::nullopt;
  switch (color.kind) {
    case vorn::ColorType::Default:
    case vorn::ColorType::Standard:
    case vorn::ColorType::Windows: return std::nullopt;
    case vorn::ColorType::EightBit:
      if (level >= 2) return std::nullopt;
      break;
    case vorn::ColorType::Truecolor:
      if (level >= 3) return std::nullopt;
      break;
  }
  std::vector<std::string> chain;
  // Past the switch, just two cases remain: a truecolor value at level 1 or 2, and a 256-colour
  // value at level 1.
  const bool truecolor = color.kind == vorn::ColorType::Truecolor;
  chain.push_back(truecolor && color.triplet ? color.triplet->hex() : color.name);
  if (truecolor) {
    const vorn::Color eight = color.downgrade(vorn::ColorSystem::EightBit);
    if (eight.number) chain.push_back(std::to_string(*eight.number));
  }
  if (level == 1) {
    // Computed from the original colour and not from the 256-colour step, so the last link is not
    // the result of rounding twice.
    const vorn::Color standard = color.downgrade(vorn::ColorSystem::Standard);
    if (standard.number) chain.emplace_back(STANDARD_NAMES[*standard.number % 16]);
  }
  std::string out;
  for (std::size_t i = 0; i < chain.size(); ++i) {
    if (i > 0) out += " → ";
    out += chain[i];
  }
  return out;
}

Explanation explain(const vorn::Renderable& renderable, const target::RenderTarget& target) {
  // Without a report there are no capability events, and the fidelity level is worked out from the
  // target alone.
  return explain_with_report(renderable, target, nullptr);
}

Explanation explain_with_report(const vorn::Renderable& renderable, const target::RenderTarget& target,
                                const capabilities::Report* report) {
  Explanation out;
  out.width = target.width;

  Probe probe;
  probe.width = target.width;
  probe.theme = target.theme;
  probe.unicode = target.unicode;
  probe.hyperlinks = target.hyperlinks;
  probe.color = probe_color(target);
  // Passed on to the line comparisons so that ASCII border characters can be told from content.
  const bool ascii_borders = !target.unicode;

  // 1. Fidelity.
  {
    bool unicode = target.unicode;
    bool color = target.color_system.has_value();
    bool interactive = target.interactive;
    // A target has no animation setting of its own here, so an interactive one is taken to allow
    // it; a report can say otherwise.
    bool animation = target.interactive;
    // A report replaces all four inputs, but for the fidelity level only. The renders below still
    // follow the target.
    if (report) {
      unicode = report->unicode.value;
      color = report->color.value != capabilities::ColorDepth::None;
      interactive = report->interactive.value;
      animation = report->animation.value;
    }
    const Level level = fidelity_level(unicode, color, interactive, animation);
    // Added on every run, so the list of events has at least this entry.
    out.events.push_back({EventKind::Fidelity, {}, fmt::format("fidelity {}", level.name), level.description});
  }

  // 2. Capabilities.
  if (report) {
    for (const capabilities::ReportRow& row : report->rows()) {
      std::string origin = row.origin ? row.origin->display() : std::string("default");
      if (!row.reason.empty()) origin = fmt::format("{}: {}", origin, row.reason);
      out.events.push_back({EventKind::Capability, {}, fmt::format("{} = {}", row.name, row.value),
                            std::move(origin)});
    }
  }

  // 3. The target render, the natural width, the wide render and what the
  // target lost.
  Probe linked = probe;
  // Links are kept on for this render even if the target has none, so that the last step can find
  // which ones the content carries.
  linked.hyperlinks = true;
  const std::vector<vorn::Segment> target_segments = linked.segments(renderable);
  const std::vector<std::string> target_lines = plain_lines(target_segments);

  {
    // Measuring needs a console, so a capture target is built from the probe's settings. It is not
    // interactive and has no code highlighting set.
    target::RenderTarget measuring;
    measuring.kind = target::TargetKind::Capture;
    measuring.width = probe.width;
    measuring.height = 10'000;
    measuring.color_system = std::nullopt;
    if (probe.color >= 1 && probe.color <= 3) {
      // Reverses probe_color by turning 1 to 3 into enumerator values 0 to 2, so it depends on
      // Standard, EightBit and Truecolor being numbered in that order. A Windows target arrives as
      // 1 and is measured as Standard.
      measuring.color_system = static_cast<vorn::ColorSystem>(probe.color - 1);
    }
    measuring.interactive = false;
    measuring.unicode = probe.unicode;
    measuring.hyperlinks = probe.hyperlinks;
    measuring.theme = probe.theme;
    measuring.code_highlighting = std::nullopt;
    const vorn::Console console = measuring.console();
    // The options are widened to the limit first; measured at the target's own width, the content
    // could not show how much room it would like.
    out.natural_width =
        renderable.measure(console, console.options().update_width(WIDE_LIMIT)).maximum;
  }
  Probe wide_probe = probe;
  // Natural width, capped at the limit but not below the target's width. For a target of 80, a
  // natural width of 120 gives 120, one of 40 gives 80 and one of 5000 gives 1000.
  wide_probe.width = std::max(target.width, std::min(out.natural_width, WIDE_LIMIT));
  const std::vector<std::string> wide_lines = plain_lines(wide_probe.segments(renderable));
  // Decoded to code points, so its size counts characters and not bytes.
  const std::u32string lost = decode(stress::lost_chars(wide_lines, target_lines, ascii_borders));

  const std::string available =
      fmt::format("natural width {} > available width {}", out.natural_width, target.width);

  // 4. Wrapping.
  if (target.width < out.natural_width) {
    std::optional<std::vector<Wrap>> wraps;
    // Lines can be matched only if nothing was cut. Lost characters or a differing number of
    // ellipses leave wraps empty and lead to the general event below.
    if (lost.empty() && ellipses(target_lines) == ellipses(wide_lines)) {
      wraps = map_wraps(wide_lines, target_lines, ascii_borders);
    }
    // A successful mapping with no wraps in it also takes the general branch, since the narrower
    // width may have changed the layout without splitting a line.
    if (wraps && !wraps->empty()) {
      for (std::size_t i = 0; i < std::min(wraps->size(), MAX_WRAP_EVENTS); ++i) {
        const Wrap& w = (*wraps)[i];
        out.events.push_back(
            {EventKind::Wrapped, w.target_lines,
             fmt::format("source line {} wrapped onto lines {}–{}", w.wide_line, w.target_lines.front(),
                         w.target_lines.back()),
             fmt::format("{} cells of content in {} cells",
                         vorn::cells::cell_len(trim_spaces(wide_lines[w.wide_line - 1])), target.width)});
      }
      if (wraps->size() > MAX_WRAP_EVENTS) {
        out.events.push_back({EventKind::Wrapped, {},
                              fmt::format("…and {} more wrapped lines", wraps->size() - MAX_WRAP_EVENTS),
                              available});
      }
    } else {
      out.events.push_back({EventKind::Wrapped, {},
                            fmt::format("{} at natural width {} became {} at width {}",
                                        count_phrase(wide_lines.size(), "line"), out.natural_width,
                                        count_phrase(target_lines.size(), "line"), target.width),
                            available});
    }
  }

  // 5. Truncation or cropping.
  if (ellipses(target_lines) > ellipses(wide_lines)) {
    std::vector<std::size_t> lines;
    for (std::size_t i = 0; i < target_lines.size(); ++i) {
      if (target_lines[i].find(ELLIPSIS) != std::string::npos) lines.push_back(i + 1);
    }
    // Must be read before the event is built: the initializers run from left to right, so lines
    // has been moved away by the time the summary is formatted.
    const std::size_t count = lines.size();
    out.events.push_back({EventKind::Truncated, std::move(lines),
                          fmt::format("{} ellipsised ({} cut)", count_phrase(count, "line"),
                                      count_phrase(lost.size(), "character")),
                          std::string(REASON_TRUNCATED)});
  } else if (!lost.empty()) {
    // The cut is made on code points before encoding, so the preview of 30 characters cannot end
    // inside a UTF-8 sequence. The count in the message still covers all that were lost.
    const std::string shown = encode(std::u32string_view(lost).substr(0, 30));
    out.events.push_back({EventKind::Cropped, {},
                          fmt::format("{} cut without an ellipsis: {}", count_phrase(lost.size(), "character"),
                                      vorn::detail::quote_literal(shown)),
                          std::string(REASON_CROPPED)});
  }

  // 6. Colours.
  {
    // Sorted by identity, which keeps the order of events the same from run to run. Colours that
    // need no downgrade stay in the map with an empty chain.
    std::map<std::string, std::optional<std::string>> colors;
    const auto collect = [&](const vorn::Color* c) {
      if (!c || c->kind == vorn::ColorType::Default) return;
      std::string id = color_identity(*c);
      // The first colour seen with an identity decides the chain; later ones with the same
      // identity are skipped.
      if (colors.count(id)) return;
      colors.emplace(std::move(id), downgrade_chain(*c, probe.color));
    };
    for (const vorn::Segment& s : target_segments) {
      if (!s.style) continue;
      collect(s.style->color());
      collect(s.style->bgcolor());
    }
    if (probe.color > 0) {
      // Indexed by probe.color. Entry 0 is a filler, as this branch needs a depth above 0.
      static constexpr std::array<const char*, 4> DEPTHS = {"", "16", "256", "truecolor"};
      for (const auto& [id, chain] : colors) {
        if (!chain) continue;
        out.events.push_back({EventKind::ColorDowngraded, {}, *chain,
                              fmt::format("target colour depth is {}", DEPTHS[probe.color])});
      }
    } else if (!colors.empty()) {
      // At depth 0 each chain is empty, so the size of the map is the number of distinct colours
      // that will not be seen.
      out.events.push_back({EventKind::ColorRemoved, {},
                            fmt::format("{} not shown", count_phrase(colors.size(), "colour")),
                            std::string(REASON_COLOR_REMOVED)});
    }
  }

  // 7. Unicode fallback.
  if (!target.unicode) {
    // Same width and settings but with Unicode on, so differences from the target render show what
    // was replaced.
    Probe unicode_probe = probe;
    unicode_probe.unicode = true;
    const std::vector<std::string> unicode_lines = plain_lines(unicode_probe.segments(renderable));
    std::set<std::pair<char32_t, char32_t>> pairs;
    for (std::size_t i = 0; i < std::min(unicode_lines.size(), target_lines.size()); ++i) {
      const std::u32string a = decode(unicode_lines[i]);
      const std::u32string b = decode(target_lines[i]);
      // Characters are compared by position, which makes sense only for lines of equal length;
      // others are passed over.
      if (a.size() != b.size()) continue;
      for (std::size_t k = 0; k < a.size(); ++k) {
        // The set keeps each substitution once, ordered by code point. "┌─┐" against "+-+" gives ─
        // to -, ┌ to + and ┐ to +.
        if (a[k] != b[k]) pairs.emplace(a[k], b[k]);
      }
    }
    if (!pairs.empty()) {
      std::string listed;
      std::size_t n = 0;
      for (const auto& [u, t] : pairs) {
        // At most sixteen pairs are listed; n counts those written and also decides whether a
        // comma is due.
        if (n == 16) break;
        if (n++ > 0) listed += ", ";
        listed += encode(u) + " → " + encode(t);
      }
      out.events.push_back({EventKind::UnicodeFallback, {}, "ASCII substitutions: " + listed,
                            std::string(REASON_ASCII)});
    }
    // These are the characters beyond ASCII that remain in the target's own render, so they came
    // through without being replaced.
    std::set<char32_t> glyphs;
    std::vector<std::size_t> lines;
    for (std::size_t i = 0; i < target_lines.size(); ++i) {
      bool found = false;
      for (const char32_t c : decode(target_lines[i])) {
        if (c > 127) {
          glyphs.insert(c);
          found = true;
        }
      }
      if (found) lines.push_back(i + 1);
    }
    if (!glyphs.empty()) {
      std::u32string first;
      for (const char32_t c : glyphs) {
        // Sixteen glyphs at most are shown, lowest code points first, while the message gives the
        // full number.
        if (first.size() == 16) break;
        first.push_back(c);
      }
      out.events.push_back({EventKind::UnicodeFallback, std::move(lines),
                            fmt::format("{} left as is: {}", count_phrase(glyphs.size(), "non-ASCII glyph"),
                                        encode(first)),
                            std::string(REASON_GLYPHS)});
    }
  }

  // 8. Hyperlinks.
  if (!target.hyperlinks) {
    // A set, because a link may span several segments; each distinct destination counts once.
    std::set<std::string> links;
    for (const vorn::Segment& s : target_segments) {
      if (s.style && s.style->link()) links.insert(*s.style->link());
    }
    if (!links.empty()) {
      out.events.push_back({EventKind::HyperlinksDropped, {},
                            fmt::format("{} rendered as plain text", count_phrase(links.size(), "link")),
                            std::string(REASON_LINKS)});
    }
  }
  return out;
}

std::vector<vorn::Segment> ExplanationView::vorn_render(const vorn::Console& console,
                                                        const vorn::ConsoleOptions& options) const {
  // The pointer is used without a test, so the view needs an explanation to be set.
  const Explanation& e = *explanation_;
  const std::string line = fmt::format("width {}, natural width {}, {}", e.width, e.natural_width,
                                       count_phrase(e.events.size(), "event"));
  // With no events the summary line stands alone, without an empty table.
  if (e.events.empty()) return table_then_line(nullptr, line, console, options);
  vorn::Table table;
  // The cells of each row below are added in this same order.
  for (const char* header : {"Event", "Lines", "What", "Why"}) {
    table.add_column_justify(header, vorn::Justify::Left);
  }
  for (const Event& event : e.events) {
    std::vector<vorn::Text> cells;
    cells.emplace_back(std::string(kind_label(event.kind)));
    cells.emplace_back(lines_text(event.lines));
    // Summaries can quote characters from the rendered content, so they are reduced to a single
    // line before they enter a cell. Labels and line numbers are produced here and need no such
    // step.
    cells.emplace_back(sanitize::sanitize_single_line(event.summary));
    cells.emplace_back(sanitize::sanitize_single_line(event.reason));
    table.add_row_text(std::move(cells));
  }
  return table_then_line(&table, line, console, options);
}

}  // namespace vorn_ext::qa::explain
