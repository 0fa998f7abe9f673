// vorn_diagram::diagram: a graph as a renderable.
//
// `Diagram` draws its graph (layout::draw) at most once per character set and
// keeps the drawing; it measures exactly to the drawing and, given less room,
// crops the drawing instead of wrapping it. A graph that cannot be drawn prints
// as a dim italic note "Diagram: too large to draw: {}" (or "Diagram: cannot
// draw: {}" when an edge names a missing node).
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "vorn/protocol/renderable.h"
#include "vorn_diagram/graph.h"
#include "vorn_diagram/layout.h"

namespace vorn_diagram::diagram {

// A value computed on first use, exactly once, from any thread (the others
// wait for it).
template <typename T>
class Once;

class Diagram final : public vorn::Renderable {
 public:
  explicit Diagram(graph::Graph graph, std::optional<bool> ascii = std::nullopt);
  ~Diagram() override;
  Diagram(const Diagram&) = delete;
  Diagram& operator=(const Diagram&) = delete;

  const graph::Graph& graph() const { return graph_; }
  std::optional<bool> ascii() const { return ascii_; }

  // The drawing in ASCII or box-drawing characters, computed on first use.
  const layout::DrawResult& drawing(bool ascii) const;

  std::vector<vorn::Segment> vorn_render(const vorn::Console& console,
                                         const vorn::ConsoleOptions& options) const override;
  // Both bounds are the drawing's width; the options' max_width when the
  // graph cannot be drawn.
  vorn::Measurement measure(const vorn::Console& console, const vorn::ConsoleOptions& options) const override;

 private:
  bool ascii_for(const vorn::Console& console) const;

  graph::Graph graph_;
  std::optional<bool> ascii_;
  std::unique_ptr<Once<layout::DrawResult>> unicode_;
  std::unique_ptr<Once<layout::DrawResult>> plain_;
};

// The drawing cropped to `max_width` (Drawing::cropped), each line as its
// segments: unstyled text, and its emphasised label characters in bold,
// italic or both.
std::vector<std::vector<vorn::Segment>> styled_lines(const layout::Drawing& drawing, std::size_t max_width);

// Appends a "\n" segment unless the last segment with text already ends in one.
void end_line(std::vector<vorn::Segment>& segments);
// The last segment with text loses one trailing "\n", and is removed when
// that leaves it empty.
void drop_final_newline(std::vector<vorn::Segment>& segments);

}  // namespace vorn_diagram::diagram
