#pragma once
// The matches of --highlight drawn where they are. Laying a span of the
// highlight's style over each match holds a span with its whole style a
// match, and its events again while the text is drawn; here the matches are
// kept as a few bytes each and laid over the segments the text's own spans
// give as each line is drawn, which draws the same.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/protocol/renderable.h"
#include "vorn/result.h"
#include "vorn/style.h"
#include "vorn/text.h"

namespace vorn {
class Regex;
}  // namespace vorn

namespace vorn_cli {

// Ascending byte ranges that do not overlap and are not empty, kept as the
// gap before each and its length, in a few bytes each.
class MatchMarks {
 public:
  struct Range {
    std::size_t start = 0;
    std::size_t end = 0;
  };

  // Adds [start, end): start no earlier than the end of the last range added,
  // end past start.
  void push(std::size_t start, std::size_t end);
  bool empty() const { return bytes_.empty(); }

  // The ranges in order, read across the texts drawn one after another.
  class Reader {
   public:
    explicit Reader(const MatchMarks& marks);
    // The range read last (none past the last): the next one still to draw.
    const Range* current() const { return done_ ? nullptr : &current_; }
    void advance();

   private:
    const std::vector<std::uint8_t>* bytes_;
    std::size_t at_ = 0;
    Range current_;
    bool done_ = false;
  };

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t end_ = 0;
};

// The non-empty matches of `pattern` in `plain`, left to right, as the
// highlight finds them; "highlight failed: {engine message}" when a search
// fails.
vorn::Result<MatchMarks, std::string> find_marks(const vorn::Regex& pattern, std::string_view plain);

// Draws `text`, whose first byte is byte `offset` of the text the marks were
// found in, as text_render::render_stream draws it with a span of `style`
// over each mark after its own spans: the marks that end in the text are
// read. With `cropped` (what is drawn is cut at the width, as padding cuts
// its rows), what lies past the width of a line that is not cut here may be
// drawn without its marks.
void render_marked(const vorn::Text& text, std::size_t offset, MatchMarks::Reader& marks, const vorn::Style& style,
                   const vorn::Console& console, const vorn::ConsoleOptions& options, vorn::SegmentSink& sink,
                   bool cropped = false);

// A text and the marks found in it, drawn as the text with a span of `style`
// over each mark.
class MarkedText final : public vorn::Renderable {
 public:
  MarkedText(vorn::Text text, MatchMarks marks, vorn::Style style)
      : text_(std::move(text)), marks_(std::move(marks)), style_(std::move(style)) {}

  std::vector<vorn::Segment> vorn_render(const vorn::Console& console,
                                         const vorn::ConsoleOptions& options) const override;
  void vorn_render_stream(const vorn::Console& console, const vorn::ConsoleOptions& options,
                          vorn::SegmentSink& sink) const override;
  vorn::Measurement measure(const vorn::Console& console, const vorn::ConsoleOptions& options) const override;
  // The text with its marks as spans, printed as a text is; none when the
  // text prints as it draws (no base style, no layout settings of its own).
  std::optional<vorn::Text> printed_text() const override;

 private:
  vorn::Text text_;
  MatchMarks marks_;
  vorn::Style style_;
};

}  // namespace vorn_cli
