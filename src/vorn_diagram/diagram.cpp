/*
 * Turns a graph into console segments. A Diagram keeps one lazily filled drawing per character
 * set, and vorn_render and measure both read it through drawing(), so the measured width and the
 * printed lines come from the same layout. styled_lines converts the drawing's column ranges of
 * emphasis into text segments after cropping. The two newline helpers work on a plain segment list
 * and need no Diagram.
 */
#include "vorn_diagram/diagram.h"

#include <fmt/format.h>

#include "vorn/cells.h"
#include "vorn/console.h"
#include "vorn/style.h"
#include "vorn/text.h"
#include "vorn/text_render.h"
#include "vorn_diagram/once.h"

namespace vorn_diagram::diagram {

Diagram::Diagram(graph::Graph graph, std::optional<bool> ascii)
    : graph_(std::move(graph)), ascii_(ascii), unicode_(std::make_unique<Once<layout::DrawResult>>()),
      plain_(std::make_unique<Once<layout::DrawResult>>()) {}

// Defined here because the header only declares Once; unique_ptr needs the complete type, from
// once.h, to delete it.
Diagram::~Diagram() = default;

const layout::DrawResult& Diagram::drawing(bool ascii) const {
  const auto& cell = ascii ? *plain_ : *unicode_;
  // The callback runs only when the cell is still empty. The returned reference points into a cell
  // this Diagram owns, so it must not outlive the Diagram.
  return cell.get([&] { return layout::draw(graph_, ascii); });
}

// An explicit setting wins, including an explicit false; the console is asked only when none was
// given.
bool Diagram::ascii_for(const vorn::Console& console) const { return ascii_ ? *ascii_ : console.ascii_only(); }

std::vector<std::vector<vorn::Segment>> styled_lines(const layout::Drawing& drawing, std::size_t max_width) {
  std::size_t lead = 0;
  std::vector<std::string> lines = drawing.cropped(max_width, &lead);
  std::vector<std::vector<vorn::Segment>> out(lines.size());
  static const vorn::Style STYLES[4] = {vorn::Style(), vorn::Style::parse_or_null("bold"),
                                        vorn::Style::parse_or_null("italic"), vorn::Style::parse_or_null("bold italic")};
  auto run = drawing.styled.begin();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::size_t at = i + lead;
    while (run != drawing.styled.end() && run->line < at) ++run;
    std::string& line = lines[i];
    if (run == drawing.styled.end() || run->line != at) {
      out[i].emplace_back(std::move(line));
      continue;
    }
    // Cells to bytes: each cluster starts at the column the widths before it
    // give.
    const vorn::cells::Graphemes clusters = vorn::cells::split_graphemes(line);
    std::size_t col = 0, from = 0;
    std::uint8_t current = 0;
    auto style_at = [&](std::size_t c) -> std::uint8_t {
      for (auto r = run; r != drawing.styled.end() && r->line == at; ++r) {
        // The first run covering the column wins, and its end is exclusive. The mask keeps the
        // index within the four STYLES.
        if (c >= r->start && c < r->end) return r->style & 3;
      }
      return 0;
    };
    for (const vorn::cells::GraphemeSpan& span : clusters.spans) {
      // A cluster of no width keeps the style in force, so it is not split from the text it
      // follows.
      const std::uint8_t style = span.width == 0 ? current : style_at(col);
      // Text is emitted only when the style changes, and never as an empty piece. For "abcd" with
      // bold on columns 1 to 3 (end exclusive), "a" goes out at column 1, bold "bc" at column 3,
      // and the tail "d" after the loop.
      if (style != current && span.start > from) {
        out[i].emplace_back(line.substr(from, span.start - from),
                            current == 0 ? std::nullopt : std::optional<vorn::Style>(STYLES[current]));
        from = span.start;
      }
      current = style;
      col += span.width;
    }
    if (from < line.size()) {
      out[i].emplace_back(line.substr(from), current == 0 ? std::nullopt : std::optional<vorn::Style>(STYLES[current]));
    }
  }
  return out;
}

namespace {
vorn::Segment* last_with_text(std::vector<vorn::Segment>& segments) {
  for (auto it = segments.rbegin(); it != segments.rend(); ++it) {
    if (!it->text.empty()) return &*it;
  }
  return nullptr;
}
}  // namespace

void end_line(std::vector<vorn::Segment>& segments) {
  const vorn::Segment* last = last_with_text(segments);
  // A list with no text at all also gets the line feed.
  if (!last || last->text.back() != '\n') segments.push_back(vorn::Segment::line());
}

void drop_final_newline(std::vector<vorn::Segment>& segments) {
  for (auto it = segments.rbegin(); it != segments.rend(); ++it) {
    if (it->text.empty()) continue;
    if (it->text.back() == '\n') {
      it->text.pop_back();
      // base() of the next reverse iterator is the forward iterator to this same element, which
      // erase needs.
      if (it->text.empty()) segments.erase(std::next(it).base());
    }
    return;
  }
}

std::vector<vorn::Segment> Diagram::vorn_render(const vorn::Console& console,
                                                const vorn::ConsoleOptions& options) const {
  const auto& result = drawing(ascii_for(console));
  if (!result) {
    const std::string message =
        vorn::text::strip_control_codes(fmt::format("Diagram: {}", result.error().described()));
    const vorn::Text note = vorn::Text::styled(message, vorn::Style::parse_or_null("dim italic"));
    return vorn::text_render::render(note, console, options);
  }
  std::vector<vorn::Segment> out;
  const auto lines = styled_lines(result.value(), options.max_width);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Line feeds go between lines only; the last line is left open.
    if (i > 0) out.push_back(vorn::Segment::line());
    out.insert(out.end(), lines[i].begin(), lines[i].end());
  }
  return out;
}

vorn::Measurement Diagram::measure(const vorn::Console& console, const vorn::ConsoleOptions& options) const {
  const auto& result = drawing(ascii_for(console));
  if (!result) return vorn::Measurement{options.max_width, options.max_width};
  return vorn::Measurement{result.value().width, result.value().width};
}

}  // namespace vorn_diagram::diagram
