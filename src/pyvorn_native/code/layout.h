// Small renderables the code classes assemble their pictures from, and the
// line routines they share.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vorn/padding.h"
#include "vorn/protocol.h"
#include "vorn/segment.h"
#include "vorn/style.h"

namespace pyvorn_native::code::layout {

using Segments = std::vector<vorn::Segment>;
using SharedRenderable = std::shared_ptr<const vorn::Renderable>;

// The segments cut into lines at "\n": empty text segments dropped, control
// segments kept whole; no segments give no line, a final "\n" an empty last
// line.
vorn::Lines split_keep(const Segments& segments);
// The lines joined by "\n" segments (none after the last); an empty line is
// one empty segment.
Segments join_lines(const vorn::Lines& lines);

// The measurement of `r` within the options' maximum width: (0, 0) at width 0
// or for a renderable that measures 0 wide.
vorn::Measurement measure_within(const vorn::Renderable& r, const vorn::Console& console,
                                 const vorn::ConsoleOptions& options);

// Children drawn one below the other, each with no fixed height.
class Stack final : public vorn::Renderable {
 public:
  Stack() = default;
  explicit Stack(std::vector<std::unique_ptr<vorn::Renderable>> children) : children(std::move(children)) {}
  Segments vorn_render(const vorn::Console& console, const vorn::ConsoleOptions& options) const override;
  vorn::Measurement measure(const vorn::Console& console, const vorn::ConsoleOptions& options) const override;

  std::vector<std::unique_ptr<vorn::Renderable>> children;
};

// An engine panel made afresh for every render and measure: the content, a
// title (markup), a border style resolved through the console (the panel's
// default when it does not resolve), padding, expansion and an optional width.
class NamedPanel final : public vorn::Renderable {
 public:
  Segments vorn_render(const vorn::Console& console, const vorn::ConsoleOptions& options) const override;
  vorn::Measurement measure(const vorn::Console& console, const vorn::ConsoleOptions& options) const override;

  std::optional<std::size_t> width;
  std::optional<std::string> title;
  vorn::StyleType border_style;
  SharedRenderable content;
  vorn::PaddingSizes padding{0, 1, 0, 1};
  bool expand = true;
};

// One empty line.
class Blank final : public vorn::Renderable {
 public:
  Segments vorn_render(const vorn::Console&, const vorn::ConsoleOptions&) const override {
    return {vorn::Segment(std::string())};
  }
  vorn::Measurement measure(const vorn::Console&, const vorn::ConsoleOptions&) const override { return {0, 0}; }
};

// A shared renderable drawn as itself.
class Shared final : public vorn::Renderable {
 public:
  explicit Shared(SharedRenderable inner) : inner_(std::move(inner)) {}
  Segments vorn_render(const vorn::Console& console, const vorn::ConsoleOptions& options) const override {
    return inner_->vorn_render(console, options);
  }
  vorn::Measurement measure(const vorn::Console& console, const vorn::ConsoleOptions& options) const override {
    return inner_->measure(console, options);
  }

 private:
  SharedRenderable inner_;
};

}  // namespace pyvorn_native::code::layout
