#pragma once
// vorn_ext::chart::status: a grid of named states (test results per job and
// platform and the like), one row per label, one one-cell symbol per cell,
// coloured by the state's style, with optional column headers and a legend
// that counts the cells of each state. It shrinks to its width by narrowing
// cells, then dropping gaps and shortening labels. Nothing here fails.

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "vorn/protocol/renderable.h"
#include "vorn_ext/chart/chart.h"

namespace vorn_ext::chart::status {

struct State {
  std::string name;
  std::string style;  // a theme style name or a style definition
  char32_t symbol = U'?';
  char32_t ascii = U'?';

  // A state; a symbol that is not exactly one cell wide is replaced by `ascii`.
  static State make(std::string name, char32_t symbol, char32_t ascii, std::string style);
  static State pass();
  static State fail();
  static State skip();
  static State flaky();
};

class StatusMatrix final : public vorn::Renderable {
 public:
  std::vector<std::string> column_labels;
  std::vector<std::pair<std::string, std::vector<std::string>>> rows;
  std::vector<State> states = {State::pass(), State::fail(), State::skip(), State::flaky()};
  bool legend = true;
  Charset charset = Charset::Auto;

  StatusMatrix& row(std::string label, std::vector<std::string> cells);
  StatusMatrix& columns(std::vector<std::string> labels);
  // Replaces the state of the same name in place, or appends it.
  StatusMatrix& state(State state);
  // (state name, count) for every name with at least one cell: known states in
  // their order, then unknown names in order of first appearance.
  std::vector<std::pair<std::string, std::size_t>> counts() const;
  // One legend entry per counted name: its symbol and " {name} {count}".
  std::vector<std::vector<Piece>> legend_entries(bool ascii, bool is_styled,
                                                 const vorn::Console& console) const;

  std::vector<vorn::Segment> vorn_render(const vorn::Console& console,
                                         const vorn::ConsoleOptions& options) const override;
  vorn::Measurement measure(const vorn::Console& console,
                            const vorn::ConsoleOptions& options) const override;

 private:
  std::size_t column_count() const;
};

}  // namespace vorn_ext::chart::status
