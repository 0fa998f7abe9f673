/*
 * Renders a renderable off screen on a freshly built capture console and reads the outcome back as
 * plain text. Probe::segments gets its console from probe_console and its options from
 * probe_options, then filters the segments; render_guarded wraps that call and turns a throw into
 * text, and plain_lines cuts the segments into rows. measure_shortfall chains these steps to
 * compare a render at a narrower width with one the caller already holds. Nothing is kept between
 * calls, so each result depends on its arguments alone.
 */
#include "vorn_ext/qa/probe.h"

#include <algorithm>
#include <utility>

#include "vorn/cells.h"
#include "vorn/interrupt.h"
#include "vorn/console.h"
#include "vorn/segment.h"
#include "vorn/table.h"
#include "vorn/text.h"
#include "vorn/text_render.h"
#include "vorn/utf8.h"
#include "vorn_ext/target.h"

namespace vorn_ext::qa {
namespace {

// A line segment after the last one unless the list already ends a line.
void end_line(std::vector<vorn::Segment>& out) {
  // An empty list gets no line feed, so nothing drawn does not become a blank row. The test for
  // empty text must come before text.back(), which is undefined on an empty string.
  if (!out.empty() && (out.back().text.empty() || out.back().text.back() != '\n')) {
    out.push_back(vorn::Segment::line());
  }
}

std::string_view trim_spaces(std::string_view s) {
  const std::size_t first = s.find_first_not_of(' ');
  // Without this return a string of spaces only would pass npos to substr, which throws. The
  // result is a view into the caller's text.
  if (first == std::string_view::npos) return {};
  const std::size_t last = s.find_last_not_of(' ');
  return s.substr(first, last - first + 1);
}

// Padding counts here, unlike in widest_trimmed, so trailing spaces beyond the limit are noticed
// by the strict check.
std::size_t widest_untrimmed(std::span<const std::string> lines) {
  std::size_t widest = 0;
  for (const std::string& line : lines) widest = std::max(widest, vorn::cells::cell_len(line));
  return widest;
}

std::string count_message(std::string_view head, std::size_t a, std::string_view mid,
                          std::size_t b) {
  std::string out(head);
  out += std::to_string(a);
  out += mid;
  out += std::to_string(b);
  return out;
}

}  // namespace

vorn::Console probe_console(const Probe& probe) {
  target::RenderTarget t;
  t.kind = target::TargetKind::Capture;
  t.width = probe.width;
  t.height = probe.height.value_or(10'000);
  t.color_system = std::nullopt;
  // 0 and values above 4 leave the target without colour. The others are shifted down by one, so 3
  // becomes enumerator value 2; reordering ColorSystem would break this mapping.
  if (probe.color >= 1 && probe.color <= 4) {
    t.color_system = static_cast<vorn::ColorSystem>(probe.color - 1);
  }
  t.interactive = false;
  t.sixel = vorn::SixelSupport::Unsupported;
  t.unicode = probe.unicode;
  t.hyperlinks = probe.hyperlinks;
  t.theme = probe.theme;
  t.code_highlighting = std::nullopt;
  return t.console();
}

vorn::ConsoleOptions probe_options(const Probe& probe, const vorn::Console& console) {
  vorn::ConsoleOptions options = console.options().update_width(probe.width);
  // Overwrites the height taken from the console, so an absent height stays absent for the
  // renderable instead of showing up as the stand-by 10'000 rows.
  options.height = probe.height;
  return options;
}

std::vector<vorn::Segment> Probe::segments(const vorn::Renderable& renderable) const {
  std::vector<vorn::Segment> out;
  // The renderable is not called at all at width 0, so such a probe cannot report a failure of it
  // either.
  if (width == 0) return out;
  const vorn::Console console = probe_console(*this);
  const vorn::ConsoleOptions options = probe_options(*this, console);
  std::vector<vorn::Segment> rendered = renderable.vorn_render(console, options);
  out.reserve(rendered.size());
  for (vorn::Segment& s : rendered) {
    if (s.control) continue;
    // A renderable can put links into its own styles whatever the target allows, so they are
    // removed after the render.
    if (!hyperlinks && s.style) s.style = s.style->update_link(std::nullopt);
    out.push_back(std::move(s));
  }
  return out;
}

GuardedRender render_guarded(const Probe& probe, const vorn::Renderable& renderable) {
  GuardedRender out;
  try {
    out.segments = probe.segments(renderable);
  } catch (const vorn::interrupt::Interrupted&) {
    throw;  // a stop asked for by the host is not a failure of the renderable
  } catch (...) {
    out.segments.clear();
    out.failure = panic_message(std::current_exception());
  }
  return out;
}

std::vector<std::string> plain_lines(std::span<const vorn::Segment> segments) {
  // Joins all text before cutting, because one line may span several segments: "ab" and "c\nd"
  // give "abc" and "d".
  std::string text;
  for (const vorn::Segment& s : segments) {
    if (!s.control) text += s.text;
  }
  std::vector<std::string> lines;
  if (text.empty()) return lines;
  std::size_t start = 0;
  // Inner empty lines are kept: "a\n\nb\n" gives "a", "" and "b". After the last feed start equals
  // the size, which ends the loop.
  while (start < text.size()) {
    const std::size_t nl = text.find('\n', start);
    if (nl == std::string::npos) {
      lines.emplace_back(text, start);
      break;
    }
    lines.emplace_back(text, start, nl - start);
    start = nl + 1;
  }
  return lines;
}

std::string panic_message(std::exception_ptr payload) {
  // Rethrowing a null exception_ptr is undefined, so it is answered first.
  if (!payload) return "<non-string panic payload>";
  try {
    std::rethrow_exception(std::move(payload));
  } catch (const std::exception& e) {
    return e.what();
  } catch (const char* text) {
    // A thrown string literal arrives as const char*; a null pointer must not reach the
    // std::string constructor.
    return text ? std::string(text) : std::string("<non-string panic payload>");
  } catch (const std::string& text) {
    return text;
  } catch (const std::string_view& text) {
    return std::string(text);
  } catch (...) {
    return "<non-string panic payload>";
  }
}

std::string count_phrase(std::size_t count, std::string_view noun) {
  std::string out = std::to_string(count);
  out += ' ';
  out += noun;
  if (count != 1) out += 's';
  return out;
}

std::size_t widest_trimmed(std::span<const std::string> lines) {
  std::size_t widest = 0;
  for (const std::string& line : lines) {
    widest = std::max(widest, vorn::cells::cell_len(trim_spaces(line)));
  }
  return widest;
}

// Renders again at cap and returns nullopt when the result holds up. A cap of 0 yields no lines
// and so passes both comparisons.
std::optional<std::string> measure_shortfall(const vorn::Renderable& renderable,
                                             const Probe& probe, std::size_t cap,
                                             std::span<const std::string> lines, bool strict) {
  Probe at_cap = probe;
  at_cap.width = cap;
  const GuardedRender narrow = render_guarded(at_cap, renderable);
  if (narrow.failure) {
    return "a render at the measured maximum " + std::to_string(cap) + " panicked: " +
           *narrow.failure;
  }
  const std::vector<std::string> capped = plain_lines(narrow.segments);
  // Width is tested before the line count, so a render that is both too wide and too long is
  // reported as too wide. With cap 40 and a widest line of 42 the message names both numbers.
  if (strict) {
    const std::size_t widest = widest_untrimmed(capped);
    if (widest > cap) {
      return count_message("measure maximum is ", cap, " but a render at that width is ", widest) +
             " cells wide";
    }
  }
  // More lines at cap than at the full width suggest wrapping, unless the renderable simply fills
  // the space it gets. A render four cells wider than the probe settles that: if its trimmed text
  // grows too, the extra lines are accepted. A failure of this extra render is not reported; the
  // line message is returned instead.
  if (capped.size() > lines.size()) {
    Probe wider_probe = probe;
    wider_probe.width = probe.width + 4;
    const GuardedRender wide = render_guarded(wider_probe, renderable);
    if (!wide.failure) {
      const std::vector<std::string> wide_lines = plain_lines(wide.segments);
      if (!wide_lines.empty() && widest_trimmed(wide_lines) > widest_trimmed(lines)) {
        return std::nullopt;
      }
    }
    return count_message("measure maximum is ", cap, " but a render at that width takes ",
                         capped.size()) +
           " lines, not " + std::to_string(lines.size());
  }
  return std::nullopt;
}

std::vector<char32_t> content_chars(std::span<const std::string> lines, bool ascii_borders) {
  std::vector<char32_t> out;
  for (const std::string& line : lines) {
    for (std::size_t i = 0; i < line.size();) {
      char32_t c = 0;
      // Decoding moves i by whole characters, so the ranges below compare code points and not
      // bytes.
      i += vorn::utf8::decode(line, i, c);
      if (vorn::utf8::is_unicode_space(c)) continue;
      if (c >= 0x2500 && c <= 0x259F) continue;
      if (c == 0x2026) continue;
      // These characters are dropped wherever they occur, also inside words: "a-b" leaves 'a' and
      // 'b'. Both sides of a comparison need the same flag.
      if (ascii_borders && (c == '+' || c == '-' || c == '=' || c == '|')) continue;
      out.push_back(c);
    }
  }
  return out;
}

std::vector<vorn::Segment> table_then_line(const vorn::Table* table, std::string_view line,
                                           const vorn::Console& console,
                                           const vorn::ConsoleOptions& options) {
  std::vector<vorn::Segment> out;
  if (table) {
    std::vector<vorn::Segment> drawn = table->vorn_render(console, options);
    out.insert(out.end(), std::make_move_iterator(drawn.begin()),
               std::make_move_iterator(drawn.end()));
    // Closes the table's last row, or the summary would continue on it.
    end_line(out);
  }
  const vorn::TextRenderable summary{vorn::Text(line)};
  std::vector<vorn::Segment> drawn = summary.vorn_render(console, options);
  out.insert(out.end(), std::make_move_iterator(drawn.begin()),
             std::make_move_iterator(drawn.end()));
  end_line(out);
  return out;
}

}  // namespace vorn_ext::qa
