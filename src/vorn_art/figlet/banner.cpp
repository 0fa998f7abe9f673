// The FIGlet banner as a renderable.
#include "vorn_art/figlet/banner.h"

#include <algorithm>

#include "vorn/console.h"
#include "vorn_art/figlet/font.h"
#include "vorn_ext/sanitize.h"

namespace vorn_art::figlet {

Figlet::Figlet(std::string text)
    : text_(std::move(text)), font_(shared_standard_font()) {}

Figlet& Figlet::font(FigletFont font) {
  // Moves the font into a new shared const object, so copies of this banner share it instead of
  // duplicating its glyphs.
  font_ = std::make_shared<const FigletFont>(std::move(font));
  return *this;
}

Figlet& Figlet::font(std::shared_ptr<const FigletFont> font) {
  // A null pointer leaves the current font in place, so this setter cannot break to_text, which
  // dereferences font_ without a check.
  if (font) font_ = std::move(font);
  return *this;
}

Figlet& Figlet::style(vorn::Style style) {
  style_ = std::move(style);
  return *this;
}

Figlet& Figlet::justification(Justification justification) {
  justification_ = justification;
  return *this;
}

Figlet& Figlet::width(std::optional<std::size_t> width) {
  width_ = width;
  return *this;
}

std::string Figlet::to_text(std::size_t width) const { return render(text_, *font_, width, justification_); }

std::vector<vorn::Segment> Figlet::vorn_render(const vorn::Console&, const vorn::ConsoleOptions& options) const {
  std::string text = to_text(width_.value_or(options.max_width));
  // Layout ends each row with a line feed, so the last one goes; otherwise the loop below would
  // add an empty row at the bottom.
  if (!text.empty() && text.back() == '\n') text.pop_back();
  std::vector<vorn::Segment> out;
  // With n inner line feeds there are n + 1 rows and n newline segments: 5 line feeds reserve 11
  // places.
  out.reserve(2 * static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
  std::string_view rest = text;
  // The exit test comes after the push, so an empty banner still gives one empty segment.
  for (;;) {
    const std::size_t end = rest.find('\n');
    const std::string_view piece = rest.substr(0, end);
    // A tab would move the cursor past the row's cells: shown, as the controls are.
    const bool unsafe = piece.find('\t') != std::string_view::npos || vorn_ext::sanitize::has_terminal_controls(piece);
    out.push_back(vorn::Segment(unsafe ? vorn_ext::sanitize::sanitize_single_line(piece) : std::string(piece), style_));
    if (end == std::string_view::npos) break;
    out.push_back(vorn::Segment::line());
    rest.remove_prefix(end + 1);
  }
  return out;
}

vorn::Measurement Figlet::measure(const vorn::Console&, const vorn::ConsoleOptions& options) const {
  return vorn::Measurement{options.max_width, options.max_width};
}

}  // namespace vorn_art::figlet
