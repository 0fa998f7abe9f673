// The line diff view: the renderable line diff of two texts (plain, ANSI, or
// already styled lines) with hunks, line numbers, optional titles and word
// emphasis, unified or side by side. With ANSI input it also finds the lines
// whose text is equal but whose styling changed ("~" rows).
//
// The view is a plain value: it keeps lines, ops and settings, builds its
// blocks afresh on every render and measure, and holds no console.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn/protocol/renderable.h"
#include "vorn/text.h"
#include "vorn_ext/diff/engine.h"
#include "vorn_ext/diff/render.h"

namespace vorn_ext::diff {

enum class Tag : uint8_t { Equal = 0, Delete = 1, Insert = 2, Restyled = 3 };
enum class Side : uint8_t { Old = 0, New = 1 };

struct ViewOp {
  Range old;
  Tag tag = Tag::Equal;
  Range new_;
  bool operator==(const ViewOp&) const = default;
};

// The URL of a line's number, given its side and 1-based number.
using LineLink = std::function<std::optional<std::string>(Side, std::size_t)>;

struct BlockSource;

class DiffView final : public vorn::Renderable {
 public:
  // Two plain texts: lines compared with their terminators ("\r\n" differs
  // from "\n"), displayed without them.
  static DiffView make(std::string_view old_text, std::string_view new_text);
  // Two texts holding ANSI escape sequences: lines compared by their decoded
  // text ("\r\n" and "\n" endings alike), restyled lines found.
  static DiffView ansi(std::string_view old_text, std::string_view new_text);
  // Displayed lines and the strings compared for them (one per line, with
  // terminators); `ansi` splits the equal runs into equal and restyled lines.
  static DiffView from_parts(std::vector<vorn::Text> old_lines, std::vector<vorn::Text> new_lines,
                             const std::vector<std::string>& old_compared,
                             const std::vector<std::string>& new_compared, bool ansi);
  // Lines and ops taken as they are (ranges are clamped to the lines when
  // drawn); the compared strings give the missing-newline flags.
  static DiffView from_ops(std::vector<vorn::Text> old_lines, std::vector<vorn::Text> new_lines,
                           std::vector<ViewOp> ops, const std::vector<std::string>& old_compared,
                           const std::vector<std::string>& new_compared);
  // A view of a text diff, keeping its context.
  static DiffView from_diff(const TextDiff& diff);

  DiffView& titles(std::string old_title, std::string new_title);

  // (added, removed, restyled) line counts.
  std::tuple<std::size_t, std::size_t, std::size_t> stats() const;
  bool is_equal() const;
  // The 1-based new-side lines of the restyled runs.
  std::vector<std::size_t> style_changed_lines() const;
  std::vector<Block> blocks() const;

  std::vector<vorn::Segment> vorn_render(const vorn::Console& console,
                                         const vorn::ConsoleOptions& options) const override;
  void vorn_render_stream(const vorn::Console& console, const vorn::ConsoleOptions& options,
                          vorn::SegmentSink& sink) const override;
  vorn::Measurement measure(const vorn::Console& console, const vorn::ConsoleOptions& options) const override;

  const std::vector<vorn::Text>& old_lines() const { return old_lines_; }
  const std::vector<vorn::Text>& new_lines() const { return new_lines_; }
  const std::vector<ViewOp>& ops() const { return ops_; }
  bool old_missing_newline() const { return old_missing_newline_; }
  bool new_missing_newline() const { return new_missing_newline_; }

  // Settings, read at render time.
  std::optional<std::pair<std::string, std::string>> title_pair;
  std::size_t context = 3;
  std::shared_ptr<const LineLink> line_link;
  DiffLayout layout = DiffLayout::Unified;
  bool line_numbers = true;
  bool wrap = true;
  bool emphasis = true;

 private:
  BlockSource block_source() const;

  std::vector<vorn::Text> old_lines_, new_lines_;
  std::vector<ViewOp> ops_;
  bool old_missing_newline_ = false, new_missing_newline_ = false;
};

// What the blocks of a line diff are made from: the ops, both sides' line
// counts and missing-newline flags, and each shown line, asked for only when a
// block shows it (by side and 0-based index).
struct BlockSource {
  std::span<const ViewOp> ops;
  std::size_t old_count = 0, new_count = 0;
  bool old_missing_newline = false, new_missing_newline = false;
  std::function<vorn::Text(Side, std::size_t)> line;
  // Optional: a shown line as printable ASCII read in place (see Row::view),
  // or an empty view for a line that `line` is to make.
  std::function<std::string_view(Side, std::size_t)> view;
};
// The hunks of the ops as groups of line ranges, `context` lines around each
// change (as the blocks show them).
std::vector<Group> line_groups(std::span<const ViewOp> ops, std::size_t context);
// The hunks of the ops as display blocks, `context` lines around each change.
std::vector<Block> line_blocks(const BlockSource& source, std::size_t context,
                               const std::shared_ptr<const LineLink>& line_link, bool emphasis);
// Line-diff blocks drawn as the line diff view draws them: "no differences"
// without blocks, the lines cut to the options' height.
std::vector<vorn::Segment> draw_blocks(const vorn::Console& console, const vorn::ConsoleOptions& options,
                                       const std::vector<Block>& blocks, const RenderOptions& render_options);
// The blocks of line_blocks drawn as stream_blocks draws them, each unified
// row made as it is drawn and none held (the other layouts and a drawing cut
// to a height take the blocks whole).
void stream_line_blocks(const vorn::Console& console, const vorn::ConsoleOptions& options, const BlockSource& source,
                        std::size_t context, const std::shared_ptr<const LineLink>& line_link, bool emphasis,
                        const RenderOptions& render_options, vorn::SegmentSink& sink);
// The same drawing handed to `sink` line by line.
void stream_blocks(const vorn::Console& console, const vorn::ConsoleOptions& options,
                   const std::vector<Block>& blocks, const RenderOptions& render_options, vorn::SegmentSink& sink);
vorn::Measurement measure_blocks(const vorn::ConsoleOptions& options, const std::vector<Block>& blocks,
                                 const RenderOptions& render_options);

// One styled text cut into line texts, spans kept: divided after every "\n"
// but one that ends the text, each piece without its "\n" and then "\r".
std::vector<vorn::Text> text_lines(const vorn::Text& text);
// The styling fingerprint of a line: its segments (default theme, empty
// base), empty ones dropped, neighbours of equal style merged.
std::vector<vorn::Segment> signature(const vorn::Text& line);

}  // namespace vorn_ext::diff
