#include "vorn_diagram/diagram.h"

#include <fmt/format.h>

#include "vorn/console.h"
#include "vorn/style.h"
#include "vorn/text.h"
#include "vorn/text_render.h"
#include "vorn_diagram/once.h"

namespace vorn_diagram::diagram {

Diagram::Diagram(graph::Graph graph, std::optional<bool> ascii)
    : graph_(std::move(graph)), ascii_(ascii), unicode_(std::make_unique<Once<layout::DrawResult>>()),
      plain_(std::make_unique<Once<layout::DrawResult>>()) {}

Diagram::~Diagram() = default;

const layout::DrawResult& Diagram::drawing(bool ascii) const {
  const auto& cell = ascii ? *plain_ : *unicode_;
  return cell.get([&] { return layout::draw(graph_, ascii); });
}

bool Diagram::ascii_for(const vorn::Console& console) const { return ascii_ ? *ascii_ : console.ascii_only(); }

std::vector<vorn::Segment> drawing_segments(const std::vector<std::string>& lines) {
  std::vector<vorn::Segment> out;
  out.reserve(lines.size() * 2);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out.push_back(vorn::Segment::line());
    out.emplace_back(lines[i]);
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
  if (!last || last->text.back() != '\n') segments.push_back(vorn::Segment::line());
}

void drop_final_newline(std::vector<vorn::Segment>& segments) {
  for (auto it = segments.rbegin(); it != segments.rend(); ++it) {
    if (it->text.empty()) continue;
    if (it->text.back() == '\n') {
      it->text.pop_back();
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
  return drawing_segments(result.value().cropped(options.max_width));
}

vorn::Measurement Diagram::measure(const vorn::Console& console, const vorn::ConsoleOptions& options) const {
  const auto& result = drawing(ascii_for(console));
  if (!result) return vorn::Measurement{options.max_width, options.max_width};
  return vorn::Measurement{result.value().width, result.value().width};
}

}  // namespace vorn_diagram::diagram
