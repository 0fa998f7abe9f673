#pragma once
// Markup printed with --print, drawn as the console's text of it draws. That
// text holds a span with its whole style for every tag and every match of
// the repr highlighter (one a byte or two in bracketed or numeric text), and
// their events again while it is drawn; here the styles they give are worked
// out once, as runs of a few bytes each over the text, and laid over each
// line as it is drawn, which draws the same.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/protocol/renderable.h"
#include "vorn/style.h"
#include "vorn/text.h"

namespace vorn {
class Regex;
}  // namespace vorn

namespace vorn_ext::transform {
class KeepLines;
}  // namespace vorn_ext::transform

namespace vorn_cli {

// Back-to-back byte ranges from byte 0, each with the index of the style the
// spans over it give, whether any span lies over it, and whether it is set
// apart from the range before only by spans that are empty (which cut a text
// only where it is drawn as one piece); a few bytes each.
class StyleRuns {
 public:
  struct Run {
    std::size_t start = 0;
    std::size_t end = 0;
    std::uint32_t style = 0;
    bool covered = false;
    bool soft = false;
  };

  // Adds a range of `length` (not 0) after the last.
  void push(std::size_t length, std::uint32_t style, bool covered, bool soft);
  bool empty() const { return bytes_.empty(); }

  class Reader {
   public:
    explicit Reader(const StyleRuns& runs);
    // The run read last (none past the last).
    const Run* current() const { return done_ ? nullptr : &current_; }
    void advance();

   private:
    const std::vector<std::uint8_t>* bytes_;
    std::size_t at_ = 0;
    Run current_;
    bool done_ = false;
  };

 private:
  std::vector<std::uint8_t> bytes_;
};

// A text and the runs of its styles, drawn as the text with those styles.
class PrintedMarkup final : public vorn::Renderable {
 public:
  PrintedMarkup(vorn::Text text, StyleRuns runs, std::vector<vorn::Style> styles)
      : text_(std::move(text)), runs_(std::move(runs)), styles_(std::move(styles)) {}

  // The text's own justification and wrapping, as a text's are set: always
  // measured with them, and drawn with them when `drawn` (a text printed
  // straight to the console prints without them).
  void set_layout(std::optional<vorn::Justify> justify, std::optional<bool> no_wrap, bool drawn);

  std::vector<vorn::Segment> vorn_render(const vorn::Console& console,
                                         const vorn::ConsoleOptions& options) const override;
  void vorn_render_stream(const vorn::Console& console, const vorn::ConsoleOptions& options,
                          vorn::SegmentSink& sink) const override;
  vorn::Measurement measure(const vorn::Console& console, const vorn::ConsoleOptions& options) const override;

  // The lines of the text `filter` keeps, with the runs over them, as the
  // filter keeps them from the text with a span a run (a text of one line
  // whole, with its empty spans; of more, the spans cut to each line and the
  // empty ones dropped); with `marked`, a span of `mark_style` over each of
  // its matches in what is kept laid over the rest. None where a search
  // fails or the text is not all UTF-8: the caller filters the text then.
  std::unique_ptr<PrintedMarkup> kept_lines(const vorn_ext::transform::KeepLines& filter,
                                            const vorn::Regex* marked = nullptr,
                                            const vorn::Style* mark_style = nullptr) const;

  // The text with a span a run of styles (as the console's text of the
  // markup draws), for the roads that change the text before it is laid out.
  vorn::Text spanned() const;

 private:
  // Draws `plain`, which has no tab, with `runs` over it.
  void draw(const std::string& plain, const StyleRuns& runs, const vorn::Console& console,
            const vorn::ConsoleOptions& options, vorn::SegmentSink& sink) const;

  vorn::Text text_;
  StyleRuns runs_;
  std::vector<vorn::Style> styles_;
  bool layout_drawn_ = false;
};

// The markup `content` as `console` builds the text it prints (markup with
// its emoji codes replaced when the console replaces them, then the repr
// highlighter when highlighting is on), held as runs of styles; with
// `marked`, a span of `mark_style` over each match of it laid over the rest
// (as --highlight lays them). None where this console builds it otherwise
// (markup off, highlighters of its own), where the runs cannot say it (a
// style with metadata, a highlighter's matches that overlap), where the
// markup does not read or the search for `marked` fails: the caller builds
// the text then.
std::unique_ptr<PrintedMarkup> printed_markup(const vorn::Console& console, std::string_view content,
                                              const vorn::Regex* marked = nullptr,
                                              const vorn::Style* mark_style = nullptr);

}  // namespace vorn_cli
