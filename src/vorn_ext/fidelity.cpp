/*
 * Picks a display level and lowers rendered segments to it. The choice starts from facts, given by
 * a source or read from a console, and choose turns them into a level within the limits. Degrade
 * renders its inner object first and passes the segments to degrade_segments, which drops colours,
 * then styles and controls, and at the lowest level also rewrites text through ascii_text. That
 * rewriting works to the cell widths measured by vorn::cells, so that columns still line up.
 */
#include "vorn_ext/fidelity.h"

#include <algorithm>

#include "vorn/cells.h"
#include "vorn/console.h"
#include "vorn/utf8.h"

namespace vorn_ext::fidelity {
namespace {

struct Replacement {
  char32_t lo;
  char32_t hi;
  char ascii;
};

// Sorted by code point; the box-drawing block U+2500-U+257F is covered whole.
constexpr Replacement REPLACEMENTS[] = {
    {0x00A0, 0x00A0, ' '}, {0x00AB, 0x00AB, '<'}, {0x00B7, 0x00B7, '.'}, {0x00BB, 0x00BB, '>'},
    {0x00D7, 0x00D7, 'x'}, {0x2002, 0x200A, ' '}, {0x2010, 0x2015, '-'}, {0x2018, 0x2019, '\''},
    {0x201C, 0x201D, '"'}, {0x2022, 0x2022, '*'}, {0x2026, 0x2026, '.'}, {0x2032, 0x2032, '\''},
    {0x2033, 0x2033, '"'}, {0x2039, 0x2039, '<'}, {0x203A, 0x203A, '>'}, {0x2043, 0x2043, '*'},
    {0x2139, 0x2139, 'i'}, {0x2190, 0x2190, '<'}, {0x2191, 0x2191, '^'}, {0x2192, 0x2192, '>'},
    {0x2193, 0x2193, 'v'}, {0x2194, 0x2194, '-'}, {0x21B7, 0x21B7, '~'}, {0x21BB, 0x21BB, '~'},
    {0x21D0, 0x21D0, '<'}, {0x21D1, 0x21D1, '^'}, {0x21D2, 0x21D2, '>'}, {0x21D3, 0x21D3, 'v'},
    {0x21D4, 0x21D4, '-'}, {0x2212, 0x2212, '-'}, {0x2219, 0x2219, '*'}, {0x22EF, 0x22EF, '.'},
    {0x2500, 0x2501, '-'}, {0x2502, 0x2503, '|'}, {0x2504, 0x2505, '-'}, {0x2506, 0x2507, '|'},
    {0x2508, 0x2509, '-'}, {0x250A, 0x250B, '|'}, {0x250C, 0x254B, '+'}, {0x254C, 0x254D, '-'},
    {0x254E, 0x254F, '|'}, {0x2550, 0x2550, '='}, {0x2551, 0x2551, '|'}, {0x2552, 0x2570, '+'},
    {0x2571, 0x2571, '/'}, {0x2572, 0x2572, '\\'}, {0x2573, 0x2573, 'X'}, {0x2574, 0x2574, '-'},
    {0x2575, 0x2575, '|'}, {0x2576, 0x2576, '-'}, {0x2577, 0x2577, '|'}, {0x2578, 0x2578, '-'},
    {0x2579, 0x2579, '|'}, {0x257A, 0x257A, '-'}, {0x257B, 0x257B, '|'}, {0x257C, 0x257C, '-'},
    {0x257D, 0x257D, '|'}, {0x257E, 0x257E, '-'}, {0x257F, 0x257F, '|'}, {0x2580, 0x2580, '#'},
    {0x2581, 0x2582, '_'}, {0x2583, 0x2590, '#'}, {0x2591, 0x2591, '.'}, {0x2592, 0x2592, ':'},
    {0x2593, 0x259F, '#'}, {0x25A0, 0x25A0, '*'}, {0x25A1, 0x25A1, 'o'}, {0x25AA, 0x25AA, '*'},
    {0x25B2, 0x25B2, '^'}, {0x25B4, 0x25B4, '^'}, {0x25B6, 0x25B6, '>'}, {0x25B8, 0x25B8, '>'},
    {0x25BA, 0x25BA, '>'}, {0x25BC, 0x25BC, 'v'}, {0x25BE, 0x25BE, 'v'}, {0x25C0, 0x25C0, '<'},
    {0x25C2, 0x25C2, '<'}, {0x25C4, 0x25C4, '<'}, {0x25C6, 0x25C6, '*'}, {0x25C7, 0x25C7, 'o'},
    {0x25C9, 0x25C9, '*'}, {0x25CB, 0x25CB, 'o'}, {0x25CF, 0x25CF, '*'}, {0x25E6, 0x25E6, 'o'},
    {0x25EF, 0x25EF, 'o'}, {0x2605, 0x2605, '*'}, {0x2610, 0x2610, 'o'}, {0x2611, 0x2611, 'v'},
    {0x2612, 0x2612, 'x'}, {0x26A0, 0x26A0, '!'}, {0x2705, 0x2705, 'v'}, {0x2713, 0x2714, 'v'},
    {0x2715, 0x2718, 'x'}, {0x274C, 0x274C, 'x'}, {0x276E, 0x276E, '<'}, {0x276F, 0x276F, '>'},
    {0x2794, 0x2794, '>'}, {0x279C, 0x279C, '>'}, {0x27F3, 0x27F3, '~'}, {0x27F5, 0x27F5, '<'},
    {0x27F6, 0x27F6, '>'}, {0x2800, 0x2800, ' '}, {0x2801, 0x28FF, '.'},
};

// Finds the last range starting at or before c, then checks that c is not past its end. U+2550
// lands on its own entry and gives '='; U+00A1 lands on the entry for U+00A0, lies beyond its hi
// and gives nothing.
std::optional<char> replacement(char32_t c) {
  const auto* end = std::end(REPLACEMENTS);
  const auto* it = std::upper_bound(std::begin(REPLACEMENTS), end, c,
                                    [](char32_t v, const Replacement& r) { return v < r.lo; });
  // A character below the first range has no entry before it, so stepping back would leave the
  // table.
  if (it == std::begin(REPLACEMENTS)) return std::nullopt;
  --it;
  if (c <= it->hi) return it->ascii;
  return std::nullopt;
}

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char ch) { return static_cast<unsigned char>(ch) < 0x80; });
}

// Colour decides before interactivity: a non-interactive target with colour gets Vorn, one without
// gets Plain. Animated needs colour, interactivity, animation and the permission in the limits
// together.
Fidelity choose(const FidelityFacts& f, const FidelityLimits& limits, bool animation) {
  Fidelity level;
  if (!f.unicode) {
    level = Fidelity::Ascii;
  } else if (!f.color) {
    level = f.interactive ? Fidelity::Styled : Fidelity::Plain;
  } else {
    level = f.interactive && animation && limits.allow_animation ? Fidelity::Animated
                                                                 : Fidelity::Vorn;
  }
  // Comparing levels relies on the enum running from plainest to fullest. Since the floor comes
  // second, it can lift the result above what the facts allow: facts without unicode and a floor
  // of Plain give Plain, which leaves non-ASCII text in place.
  if (limits.ceiling) level = std::min(level, *limits.ceiling);
  if (limits.floor) level = std::max(level, *limits.floor);
  return level;
}

}  // namespace

std::string_view fidelity_name(Fidelity level) {
  // The enum value is the index, so FIDELITY_LEVELS must keep the same order and length as
  // Fidelity.
  return FIDELITY_LEVELS[static_cast<std::size_t>(level)];
}

Fidelity select(const FidelitySource& source, const FidelityLimits& limits) {
  const FidelityFacts f = source.facts();
  return choose(f, limits, f.animation);
}

Fidelity for_console(const vorn::Console& console, const FidelityLimits& limits) {
  // A render environment takes precedence over the console's own settings. Animation is passed as
  // true here, but choose still asks for an interactive target.
  if (const auto& env = console.render_environment()) {
    const vorn::TargetCapabilities caps = env->capabilities();
    return choose(FidelityFacts(caps.unicode, caps.color_system.has_value(), caps.interactive, true),
                  limits, true);
  }
  // Without an environment, being a terminal stands for both interactivity and animation, and
  // colour counts only if a colour system is set and no_color is off.
  const bool terminal = console.is_terminal();
  const FidelityFacts f(!console.ascii_only(), console.color_system().has_value() && !console.no_color(),
                        terminal, terminal);
  return choose(f, limits, f.animation);
}

namespace {

// One character beyond ASCII standing alone, `width` cells wide: its
// replacement padded with spaces to its width, else a "?" per cell.
void ascii_char(std::string& out, char32_t c, std::size_t width) {
  if (const auto r = replacement(c)) {
    out.push_back(*r);
    if (width >= 2) out.append(width - 1, ' ');
  } else {
    out.append(width, '?');
  }
}

// A cluster of several characters, `width` cells as the layout measured it
// (an emoji joined by U+200D, widened by U+FE0F, a keycap, a letter with its
// marks): its first character stands for it, filled out to the cluster's
// width, so that ASCII output keeps the columns the layout gave it. ASCII
// characters inside the cluster (zero-width controls) are kept.
void ascii_cluster(std::string& out, std::string_view cluster, std::size_t width) {
  char32_t first;
  // decode returns the number of bytes it read, so i now points at the second character.
  std::size_t i = vorn::utf8::decode(cluster, 0, first);
  std::size_t filled = 0;
  bool unknown = false;
  if (first < 0x80) {
    out.push_back(static_cast<char>(first));
    filled = vorn::cells::char_cell_width(first);
  } else if (const auto r = replacement(first)) {
    out.push_back(*r);
    filled = 1;
  } else {
    unknown = true;
  }
  // Later non-ASCII characters leave no output of their own; their share of the width is covered
  // by the padding below.
  while (i < cluster.size()) {
    char32_t c;
    i += vorn::utf8::decode(cluster, i, c);
    if (c < 0x80) out.push_back(static_cast<char>(c));
  }
  // A keycap made of "1", U+FE0F and U+20E3, measured as two cells, gives "1" plus one space. With
  // an unknown first character, filled is still 0 and the whole width becomes question marks.
  if (filled < width) out.append(width - filled, unknown ? '?' : ' ');
}

}  // namespace

std::string ascii_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Character by character while every character stands alone; a zero-width
  // one (a mark, a joiner, a selector) or one of the emoji planes (modifiers,
  // flags) may join its neighbours into a cluster, and the text is then taken
  // cluster by cluster.
  for (std::size_t i = 0; i < text.size();) {
    char32_t c;
    i += vorn::utf8::decode(text, i, c);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      continue;
    }
    const std::size_t width = vorn::cells::char_cell_width(c);
    // The text is redone from its start, because a character already written may belong to the
    // cluster: in "e" followed by U+0301 the "e" is out before the mark is seen.
    if (c >= 0x1F000 || width == 0) {
      out.clear();
      vorn::cells::GraphemeCursor clusters(text);
      vorn::cells::GraphemeSpan span;
      while (clusters.next(span)) {
        const std::string_view cluster = text.substr(span.start, span.end - span.start);
        char32_t first;
        // When the first character takes up all the bytes, the cluster is a lone character and
        // needs no cluster handling.
        if (vorn::utf8::decode(cluster, 0, first) >= cluster.size()) {
          if (first < 0x80) {
            out.push_back(static_cast<char>(first));
          } else {
            ascii_char(out, first, span.width);
          }
        } else {
          ascii_cluster(out, cluster, span.width);
        }
      }
      return out;
    }
    ascii_char(out, c, width);
  }
  return out;
}

// Builds the new style from attribute words, so whatever is not named, such as colours, is left
// behind. One attribute on and another off give text of the form "bold not italic"; unset ones are
// skipped and stay unset.
vorn::Style style_without_color(const vorn::Style& style) {
  std::string words;
  for (std::size_t i = 0; i < vorn::ATTRIBUTE_COUNT; ++i) {
    const std::optional<bool> a = style.attr(i);
    if (!a) continue;
    if (!words.empty()) words += ' ';
    if (!*a) words += "not ";
    words += vorn::attribute_name(i);
  }
  vorn::Style out;
  if (!words.empty()) {
    auto parsed = vorn::Style::parse(words);
    if (parsed) out = std::move(parsed.value());
  }
  // The link is not among the attribute words, so it is carried over separately.
  const std::string* link = style.link();
  return out.update_link(link ? std::optional<std::string_view>(*link) : std::nullopt);
}

std::vector<vorn::Segment> degrade_segments(std::vector<vorn::Segment> segments, Fidelity level) {
  switch (level) {
    case Fidelity::Vorn:
    case Fidelity::Animated: return segments;
    case Fidelity::Styled:
      for (vorn::Segment& s : segments) {
        if (!s.style) continue;
        vorn::Style plain = style_without_color(*s.style);
        // A style that held nothing but colour is empty by now, and the segment goes back to
        // having no style at all.
        if (plain.is_null()) {
          s.style.reset();
        } else {
          s.style = std::move(plain);
        }
      }
      return segments;
    case Fidelity::Plain:
    case Fidelity::Ascii: break;
  }
  // Control segments go only at Plain and Ascii; Styled has returned above with its controls kept.
  std::erase_if(segments, [](const vorn::Segment& s) { return s.control; });
  for (vorn::Segment& s : segments) {
    s.style.reset();
    // Text that is already ASCII is left alone, which saves rebuilding the string.
    if (level == Fidelity::Ascii && !is_ascii(s.text)) s.text = ascii_text(s.text);
  }
  return segments;
}

// The inner object draws with the unchanged console and options, and lowering happens afterwards
// on its finished segments. inner_ is used without a check, so it must not be null.
std::vector<vorn::Segment> Degrade::vorn_render(const vorn::Console& console,
                                                const vorn::ConsoleOptions& options) const {
  const Fidelity level = level_ ? *level_ : for_console(console, limits_);
  return degrade_segments(inner_->vorn_render(console, options), level);
}

// The inner measurement is passed on as it is, since the ASCII rewriting pads its replacements to
// the measured cell width.
vorn::Measurement Degrade::measure(const vorn::Console& console,
                                   const vorn::ConsoleOptions& options) const {
  return inner_->measure(console, options);
}

}  // namespace vorn_ext::fidelity
