#pragma once
// vorn_ext::frame: the cell-level picture of rendered terminal output.
//
// A Frame is built from the segments of one render. It keeps every row as a
// range of styled runs over one text buffer, interns each style once, records
// the render regions the runs belong to and the images placed on its rows.
// Rows can be read as runs or as one Cell per column, two frames compared cell
// by cell (diff), and the frame or a span of one row written back as terminal
// output (encode, encode_span). Encoding a frame built from segments gives
// exactly what the engine console writes for those segments (control segments
// aside: a frame drops them).
//
// Row-indexed operations require a row below height(); callers check first.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vorn/color.h"
#include "vorn/style.h"

namespace vorn {
struct Segment;
}  // namespace vorn

namespace vorn_ext::frame {

// Index into a frame's StyleTable; 0 is the absent style.
using StyleId = std::uint32_t;

// A render region identifier (the engine's, stored in "vorn.region").
using RegionId = std::uint64_t;

// One styled piece of one row.
struct Run {
  static constexpr std::uint8_t BREAK_AFTER = 1;        // a line break followed, same segment
  static constexpr std::uint8_t CONTINUES_SEGMENT = 2;  // came after a break in the same segment

  std::uint32_t start = 0;  // byte offset in the frame's text
  std::uint32_t len = 0;    // byte length
  std::uint32_t cells = 0;  // width in cells
  StyleId style = 0;
  std::uint8_t flags = 0;

  bool break_after() const { return flags & BREAK_AFTER; }
  bool continues_segment() const { return flags & CONTINUES_SEGMENT; }
  bool operator==(const Run&) const = default;
};

// The styles of a frame, each stored once. Entry 0 is the absent style; a
// present but empty style is a different entry.
class StyleTable {
 public:
  StyleTable() : styles_(1) {}

  // The id of `style`, adding it when it is new. Absent is 0.
  StyleId intern(const std::optional<vorn::Style>& style);
  // The style of an id; nullptr for the absent style and for ids outside the table.
  const vorn::Style* get(StyleId id) const {
    return id < styles_.size() && styles_[id] ? &*styles_[id] : nullptr;
  }
  // Number of entries, entry 0 included.
  std::size_t size() const { return styles_.size(); }
  const std::vector<std::optional<vorn::Style>>& styles() const { return styles_; }
  // A copy whose styles have no colours, ids kept; for reading styles by id
  // (interning into it may store a style twice).
  StyleTable without_colors() const;

 private:
  std::vector<std::optional<vorn::Style>> styles_;
  std::unordered_map<std::uint64_t, std::vector<StyleId>> buckets_;
  StyleId last_ = 0;
};

// One column of a row. A wide character gives its own cell followed by
// continuation cells (empty text, width 0, same style).
struct Cell {
  std::string_view text;  // a slice of the frame's text
  std::uint8_t width = 0;
  StyleId style = 0;
};

// A span of differing cells: columns [start, end) of `row`.
struct Change {
  std::size_t row = 0;
  std::size_t start = 0;
  std::size_t end = 0;

  bool operator==(const Change&) const = default;
};

// An image that can be placed on frame rows (implemented by picture assets).
class Graphic {
 public:
  virtual ~Graphic() = default;
  // A description for diagnostics.
  virtual std::string debug() const = 0;
  // Identity of the picture: equal keys show the same picture.
  virtual std::uint64_t key() const = 0;
  // The escape output that draws frame `frame_index` at the cursor.
  virtual std::string draw(std::size_t frame_index) const = 0;
  // True when the graphic is made of the text cells themselves; false for an
  // image laid over the cells.
  virtual bool in_cells() const = 0;
};

// One image placed on a frame.
struct Placement {
  std::shared_ptr<const Graphic> graphic;
  std::size_t row = 0;
  std::size_t column = 0;
  std::size_t width = 0;
  std::size_t height = 0;
  std::size_t frame_index = 0;

  // Same rectangle and frame index, and graphics with equal keys.
  bool same_as(const Placement& other) const;
};

class Frame {
 public:
  // The empty frame: no rows, no runs, only the absent style.
  Frame() = default;

  // The frame of a render; control segments are skipped.
  static Frame from_segments(std::span<const vorn::Segment> segments);

  std::size_t height() const { return rows_.size(); }
  std::size_t run_count() const { return runs_.size(); }
  std::size_t style_count() const { return styles_.size(); }
  bool ends_with_newline() const { return ends_with_newline_; }
  const std::string& text() const { return text_; }
  const StyleTable& styles() const { return styles_; }
  // The distinct regions met, in order of first appearance.
  const std::vector<RegionId>& region_ids() const { return region_ids_; }
  // The region mark of run `index`: 0 for none, k for region_ids()[k - 1].
  std::uint32_t run_region(std::size_t index) const {
    return index < run_regions_.size() ? run_regions_[index] : 0;
  }
  const std::vector<Placement>& placements() const { return placements_; }

  // The runs of row `r`, in order.
  std::span<const Run> row(std::size_t r) const;
  std::string_view run_text(const Run& run) const { return {text_.data() + run.start, run.len}; }
  // Sum of the cells of row `r`.
  std::size_t row_width(std::size_t r) const;
  // The widest row; 0 without rows.
  std::size_t width() const;
  // One cell per column of row `r`.
  std::vector<Cell> cells(std::size_t r) const;
  // Spans of cells that differ from `previous`, in row then column order.
  std::vector<Change> diff(const Frame& previous) const;
  // Rows' texts joined by "\n", plus "\n" when the segments ended with one.
  std::string plain() const;
  // A copy in which adjacent runs of one style and region within a row are joined.
  Frame merged() const;
  // The terminal output of the whole frame: no styling without a colour
  // system; colours removed under `no_color`.
  std::string encode(std::optional<vorn::ColorSystem> color_system, bool no_color) const;
  // The output of columns [start, end) of row `r`, cell content only.
  std::string encode_span(std::size_t r, std::size_t start, std::size_t end,
                          std::optional<vorn::ColorSystem> color_system, bool no_color) const;
  // Replaces the placements.
  void set_placements(std::vector<Placement> placements) { placements_ = std::move(placements); }

  // Appends `text`, rendered with `style` when both it and the colour system
  // are present, else unchanged.
  static void flush(std::string& out, std::string_view text, const vorn::Style* style,
                    std::optional<vorn::ColorSystem> color_system);

 private:
  void record_mark(std::uint32_t mark);
  // The styles to write with: this frame's, or under no_color with a colour
  // system their colourless copies, made in `storage`.
  const StyleTable& styles_for(std::optional<vorn::ColorSystem> color_system, bool no_color,
                               StyleTable& storage) const;

  std::vector<std::pair<std::uint32_t, std::uint32_t>> rows_;
  std::vector<Run> runs_;
  std::string text_;
  StyleTable styles_;
  std::vector<RegionId> region_ids_;
  std::vector<std::uint32_t> run_regions_;
  std::unordered_map<RegionId, std::uint32_t> region_index_;
  std::vector<Placement> placements_;
  bool ends_with_newline_ = false;
};

}  // namespace vorn_ext::frame
