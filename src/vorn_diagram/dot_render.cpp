// Dot: a DOT source printed as its drawing, label and notes, or as its text
// under a note when it cannot be drawn.
#include <fmt/format.h>

#include "vorn/console.h"
#include "vorn/style.h"
#include "vorn/text.h"
#include "vorn/text_render.h"
#include "vorn/utf8.h"
#include "vorn_diagram/diagram.h"
#include "vorn_diagram/dot.h"
#include "vorn_diagram/once.h"

namespace vorn_diagram::dot {

namespace {

// Covers the C0 range, DEL and the C1 range, so tab and newline count as controls; callers that
// need them exclude them in their own test.
bool control(char32_t c) { return c < 32 || (c >= 127 && c <= 159); }

// `text` without the controls `drop` selects.
template <typename Drop>
std::string without(std::string_view text, Drop drop) {
  std::string out;
  out.reserve(text.size());
  char32_t c;
  // Steps by whole code points, so a C1 control is recognised from its decoded value and kept
  // characters are copied with their original bytes.
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = vorn::utf8::decode(text, i, c);
    if (!drop(c)) out.append(text.substr(i, n));
    i += n;
  }
  return out;
}

// Resumes behind the inserted text, so a replacement containing `from` is not replaced again.
// `from` must not be empty, or the search would never end.
void replace_all(std::string& s, std::string_view from, std::string_view to) {
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
    s.replace(at, from.size(), to);
  }
}

// Messages can carry names and labels from the source, so controls, newlines included, are removed
// before styling. With `ascii`, only the ellipsis and the multiplication sign are replaced; other
// characters stay as they are.
void note(std::vector<vorn::Segment>& out, std::string_view message, bool ascii, const vorn::Console& console,
          const vorn::ConsoleOptions& options) {
  std::string text = without(message, control);
  if (ascii) {
    replace_all(text, "…", "...");
    replace_all(text, "×", "x");
  }
  const vorn::Text styled =
      vorn::Text::styled(fmt::format("DOT: {}", text), vorn::Style::parse_or_null("dim italic"));
  auto segments = vorn::text_render::render(styled, console, options);
  out.insert(out.end(), segments.begin(), segments.end());
  diagram::end_line(out);
}

void fallback(std::vector<vorn::Segment>& out, std::string_view message, std::string_view source, bool ascii,
              const vorn::Console& console, const vorn::ConsoleOptions& options) {
  note(out, message, ascii, console, options);
  while (!source.empty() && source.back() == '\n') source.remove_suffix(1);
  const std::string shown = without(source, [](char32_t c) { return control(c) && c != '\t' && c != '\n'; });
  // A blank source leaves just the note, without an empty listing under it.
  if (vorn::utf8::trim_unicode_space(shown).empty()) return;
  std::string_view rest = shown;
  while (true) {
    const std::size_t nl = rest.find('\n');
    std::string line(rest.substr(0, nl));
    // Tabs become four spaces each, wherever they stand in the line, before the two-space indent
    // is added.
    replace_all(line, "\t", "    ");
    vorn::Text text(fmt::format("  {}", line));
    text.set_no_wrap(true);
    auto segments = vorn::text_render::render(text, console, options);
    out.insert(out.end(), segments.begin(), segments.end());
    diagram::end_line(out);
    if (nl == std::string_view::npos) break;
    rest.remove_prefix(nl + 1);
  }
}

}  // namespace

Dot::Dot(std::string source, std::optional<bool> ascii, std::size_t label_width)
    : source_(std::move(source)), ascii_(ascii), label_width_(label_width), parsed_(std::make_unique<diagram::Once<DotResult<DotGraph>>>()),
      unicode_(std::make_unique<diagram::Once<layout::DrawResult>>()),
      plain_(std::make_unique<diagram::Once<layout::DrawResult>>()) {}

Dot::~Dot() = default;

const DotResult<DotGraph>& Dot::parsed() const {
  return parsed_->get([&] { return parse(source_); });
}

// Null means there is nothing to draw: the source did not parse or has no nodes. A layout that
// failed is not null but a result holding an error, so callers check both. ASCII and Unicode
// drawings are held separately.
const layout::DrawResult* Dot::drawing(bool ascii) const {
  const auto& p = parsed();
  if (!p || p->graph.nodes().empty()) return nullptr;
  return &(ascii ? *plain_ : *unicode_).get([&] {
    if (p->graph.label_width() == label_width_) return layout::draw(p->graph, ascii);
    // The parsed graph is shared and const, so a differing label width is set on a copy.
    graph::Graph graph = p->graph;
    graph.set_label_width(label_width_);
    return layout::draw(graph, ascii);
  });
}

std::vector<vorn::Segment> Dot::vorn_render(const vorn::Console& console, const vorn::ConsoleOptions& options) const {
  // An explicit choice beats what the console reports. `measure` decides the same way, so both ask
  // for the same drawing.
  const bool ascii = ascii_ ? *ascii_ : console.ascii_only();
  std::vector<vorn::Segment> out;
  const auto& p = parsed();
  if (!p) {
    fallback(out, p.error().display(), source_, ascii, console, options);
  } else if (p->graph.nodes().empty()) {
    // This test and the one before it rule out both cases where `drawing` returns null, so the
    // next branch may dereference its result. Keep the order.
    fallback(out, "the graph has no nodes", source_, ascii, console, options);
  } else if (const auto* drawn = drawing(ascii); !drawn->ok()) {
    fallback(out, drawn->error().described(), source_, ascii, console, options);
  } else {
    const layout::Drawing& d = drawn->value();
    for (auto& line : diagram::styled_lines(d, options.max_width)) {
      out.insert(out.end(), std::make_move_iterator(line.begin()), std::make_move_iterator(line.end()));
      out.push_back(vorn::Segment::line());
    }
    if (p->label) {
      // Newlines survive here, unlike in a note, so a label of several lines prints as several
      // lines.
      const std::string label = without(*p->label, [](char32_t c) { return control(c) && c != '\n'; });
      auto segments =
          vorn::text_render::render(vorn::Text::styled(label, vorn::Style::parse_or_null("bold")), console, options);
      out.insert(out.end(), segments.begin(), segments.end());
      diagram::end_line(out);
    }
    if (auto unframed = layout::unframed_note(p->graph, d, "clusters")) note(out, *unframed, ascii, console, options);
    for (const auto& n : p->notes) note(out, n, ascii, console, options);
    // A drawing 120 columns wide on a console of 80 is noted as `cropped to 80 of 120 columns`.
    if (options.max_width < d.width) {
      note(out, fmt::format("cropped to {} of {} columns", options.max_width, d.width), ascii, console, options);
    }
  }
  diagram::drop_final_newline(out);
  return out;
}

vorn::Measurement Dot::measure(const vorn::Console& console, const vorn::ConsoleOptions& options) const {
  const bool ascii = ascii_ ? *ascii_ : console.ascii_only();
  const auto* drawn = drawing(ascii);
  // Minimum and maximum are both the drawing's width, because it does not reflow. The label and
  // notes are not measured. Without a drawing the full available width is claimed for the source
  // text.
  if (drawn && drawn->ok()) return {drawn->value().width, drawn->value().width};
  return {options.max_width, options.max_width};
}

}  // namespace vorn_diagram::dot
