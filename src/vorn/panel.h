// vorn::panel: a frame of box-drawing characters around a renderable, with an
// optional title in the top line and subtitle in the bottom line.
//
// `style` is the inside (content, padding, blank fill); `border_style` is the
// frame, laid over `style`. With `expand` the panel fills the width offered,
// otherwise it fits its content (a title may widen it until it shows whole).
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/box.h"
#include "vorn/measure.h"
#include "vorn/padding.h"
#include "vorn/protocol/renderable.h"
#include "vorn/segment.h"
#include "vorn/style.h"
#include "vorn/text.h"

namespace vorn {

class Panel final : public Renderable {
 public:
  // An expanding ROUNDED panel with padding (0, 1, 0, 1).
  explicit Panel(std::unique_ptr<Renderable> renderable) : renderable(std::move(renderable)) {}
  static Panel create(std::unique_ptr<Renderable> renderable) {
    return Panel(std::move(renderable));
  }
  // As create, fitting its content.
  static Panel fit(std::unique_ptr<Renderable> renderable) {
    Panel p(std::move(renderable));
    p.expand = false;
    return p;
  }

  // Builder steps.
  Panel&& with_title(std::string markup) && {
    title = std::move(markup);
    return std::move(*this);
  }
  Panel&& with_subtitle(std::string markup) && {
    subtitle = std::move(markup);
    return std::move(*this);
  }
  // A style name (or definition), resolved through the theme when drawn.
  Panel&& with_border_style(std::string name) && {
    border_style = StyleType(std::move(name));
    return std::move(*this);
  }
  Panel&& title_as_text(Text text) && {
    title_text = std::move(text);
    return std::move(*this);
  }
  Panel&& subtitle_as_text(Text text) && {
    subtitle_text = std::move(text);
    return std::move(*this);
  }

  // The framed panel's segments; every row is the same width.
  std::vector<Segment> render_panel(const Console& console, const ConsoleOptions& options) const;
  // render_panel inside a panel region labelled with the title.
  std::vector<Segment> vorn_render(const Console& console,
                                   const ConsoleOptions& options) const override;
  // The same rows, a row at a time as the content draws them (whole when a
  // height is fixed or regions are reported).
  void vorn_render_stream(const Console& console, const ConsoleOptions& options,
                          SegmentSink& sink) const override;
  // (w, w): `width` when set, else content (or title) plus padding and frame.
  Measurement measure(const Console& console, const ConsoleOptions& options) const override;

  // The label of the top and bottom lines, when there is one.
  std::optional<Text> title_label(const Console& console) const;
  std::optional<Text> subtitle_label(const Console& console) const;

  std::unique_ptr<Renderable> renderable;
  Box box = vorn::box::ROUNDED;
  std::optional<std::string> title;
  std::optional<Text> title_text;
  HorizontalAlign title_align = HorizontalAlign::Center;
  std::optional<std::string> subtitle;
  std::optional<Text> subtitle_text;
  HorizontalAlign subtitle_align = HorizontalAlign::Center;
  std::optional<bool> safe_box;
  bool expand = true;
  StyleType style = StyleType(Style());
  StyleType border_style = StyleType(Style());
  std::optional<std::size_t> width;
  std::optional<std::size_t> height;
  PaddingSizes padding{0, 1, 0, 1};
  bool highlight = false;

 private:
  struct Shape;
  Shape shape(const Console& console, const ConsoleOptions& options) const;
};

namespace panel {

using vorn::Panel;

// A one-line label from markup: emoji codes replaced, markup parsed (on a
// markup error the string as plain text, control codes removed), then
// label_from_text.
Text label_text(std::string_view markup, const Console& console);
// A one-line label from a text: line feeds as spaces, control codes removed,
// tabs expanded at 8, one space added on each side.
Text label_from_text(const Text& text);
// The top or bottom line: left, fill and right characters with the label
// placed by `align` (dropped when the inner width is 2 or less).
Line border_line(const Console& console, const Style& frame_style, std::size_t inner_width,
                 char32_t left, char32_t fill, char32_t right, std::optional<Text> label,
                 HorizontalAlign align);

}  // namespace panel

}  // namespace vorn
