#pragma once
// vorn_interact::components::pager: any renderable as a scrollable page with
// a search.
//
// The content is laid out once per width (the first start or event, and again
// when the width changes). The arrows, Space and Page Up/Down scroll; "/"
// opens a search field on the bottom row, Enter commits it and "n" / "N" walk
// the matches, which are highlighted in place (the current one black on
// yellow, the others reversed); "q" or Escape closes the pager. The search
// compares full lower-case mappings character by character (no case folding:
// "straße" does not find "STRASSE"), takes matches leftmost first without
// overlap, and gives their columns in cells. The bottom row tells the
// position, the current match and the newest link clicked. Without a terminal
// the content is written out as plain lines. The pager answers no value.
//
// A pager over a `LineSource` (a large text) keeps no laid-out lines: it
// counts the rows of each source line once per width (laying out only lines
// that may wrap), lays out the rows it shows when it shows them, and searches
// the source lines' text, laying out only lines that are not one plain row.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/ansi.h"
#include "vorn/result.h"
#include "vorn/segment.h"
#include "vorn_interact/component.h"
#include "vorn_interact/components/names.h"
#include "vorn_interact/components/theme.h"
#include "vorn_interact/keymap.h"
#include "vorn_interact/viewport.h"

namespace vorn {
class Console;
class Renderable;
}

namespace vorn_interact::components::pager {

// One match of the committed query: the laid-out line and its cells
// [start, end).
struct Hit {
  std::size_t line = 0;
  std::size_t start = 0;
  std::size_t end = 0;
  bool operator==(const Hit&) const = default;
};

// Context "pager": quit "q escape", search "/", next-match "n",
// previous-match "N", then the scroll bindings of the context.
keymap::Keymap pager_keymap();
// Context "pager-search": find "enter", cancel "escape", delete "backspace".
keymap::Keymap pager_search_keymap();

// The matches of `query` in `text` (byte ranges, leftmost first, no overlap),
// compared on full lower-case mappings; none for an empty query. Linear in
// the text and the query.
std::vector<std::pair<std::size_t, std::size_t>> find_in(std::string_view text, std::string_view query);

// Content laid out one source line at a time, each line as a render of the
// whole content lays it out.
class LineSource {
 public:
  virtual ~LineSource() = default;
  // The number of source lines.
  virtual std::size_t size() const = 0;
  // The rows of source line `index` at `width` cells (not yet sanitised).
  virtual vorn::Lines layout(std::size_t index, const vorn::Console& console, std::size_t width) const = 0;
  // The text of source line `index` when it lays out at `width` as one row of
  // that text alone, unstyled; none when it may not.
  virtual std::optional<std::string_view> single(std::size_t index, std::size_t width) const = 0;
  // How many rows source line `index` takes at `width`.
  virtual std::size_t rows(std::size_t index, const vorn::Console& console, std::size_t width) const;
};

// The lines of a text whose colours are terminal escapes, as `vorn::from_ansi`
// reads the whole text (the style in force carries from line to line). Holds
// the text, the start of every line and, when the text has escapes, the style
// each line starts in; nothing is decoded until a line is asked for.
class AnsiLines final : public LineSource {
 public:
  explicit AnsiLines(std::string text);
  std::size_t size() const override { return starts_.empty() ? wide_starts_.size() : starts_.size(); }
  vorn::Lines layout(std::size_t index, const vorn::Console& console, std::size_t width) const override;
  std::optional<std::string_view> single(std::size_t index, std::size_t width) const override;
  std::size_t rows(std::size_t index, const vorn::Console& console, std::size_t width) const override;
  // How many lines were laid out so far (to count, search or show them).
  std::size_t layouts() const { return layouts_; }

 private:
  std::string_view line(std::size_t index) const;
  // The line read as the whole text's decoder reads it.
  vorn::Text decode(std::size_t index) const;

  std::size_t start_of(std::size_t index) const { return starts_.empty() ? wide_starts_[index] : starts_[index]; }

  std::string text_;
  // Where each line starts: in 32 bits, or for a text past 4 GiB in full.
  std::vector<std::uint32_t> starts_;
  std::vector<std::size_t> wide_starts_;
  // With escapes in the text: the index into styles_ of each line's style.
  std::vector<std::uint32_t> style_of_;
  std::vector<vorn::AnsiDecoder> styles_;
  mutable std::size_t layouts_ = 0;
};

class Pager final : public component::Component<vorn::Unit> {
 public:
  // Over a renderable, laid out at the first context's width.
  explicit Pager(std::shared_ptr<const vorn::Renderable> content);
  // Over ready-made lines, without content.
  static Pager lines(vorn::Lines lines);
  // Over a source laid out as it is shown, at the first context's width.
  explicit Pager(std::shared_ptr<const LineSource> source);

  // Builder: `text` as the committed query, its matches found.
  Pager& with_query(std::string_view text) &;
  Pager&& with_query(std::string_view text) && { return std::move(with_query(text)); }

  // Replaces the laid-out lines (sanitised) and finds the matches again.
  void set(vorn::Lines lines);
  // The matches of the committed query; the first becomes current.
  void find();
  // Moves the current match by `delta`, wrapping, and scrolls it into a view
  // of `rows` rows.
  void jump(long long delta, std::size_t rows);
  // A copy of `line` (laid-out line `index`) with its matches highlighted.
  vorn::Line mark(const vorn::Line& line, std::size_t index) const;

  // The bottom row's text when the search field is closed.
  std::string status_text(std::size_t rows, std::size_t shown_lines) const;

  component::Flow<vorn::Unit> start(const component::Context& context) override;
  component::Flow<vorn::Unit> handle(const event::Event& e, const component::Context& context) override;
  component::View render(const component::Context& context) override;
  keymap::Keymap keymap() const override { return search ? search_keymap : keymap_; }
  component::Prompted<vorn::Unit> prompt(policy::LineIo& io) override;

  std::optional<std::size_t> width;
  viewport::Viewport viewport;
  keymap::Keymap keymap_ = pager_keymap();
  keymap::Keymap search_keymap = pager_search_keymap();
  std::vector<std::string> plain;
  std::vector<Hit> hits;
  Theme theme = Theme::default_theme();
  // The newest link clicked: the only one the status line shows.
  std::optional<std::string> link;
  std::optional<std::string> search;
  std::optional<std::string> query;
  std::shared_ptr<const vorn::Renderable> content;
  std::size_t current = 0;
  // Lines of a source hold no rows in `viewport.lines` nor texts in `plain`.
  std::shared_ptr<const LineSource> source;

 private:
  Pager() = default;
  void layout(const component::Context& context);
  // A source's row index at `width` with the console it lays out with.
  void index_source(const vorn::Console& console, std::size_t width);
  // The sanitised rows of source line `index` at the laid-out width.
  vorn::Lines source_rows(std::size_t index) const;
  void find_in_source();
  // The rows of laid-out lines (or of content laid out for this frame only).
  void render_lines(const component::Context& context, std::size_t rows, component::View& view);

  // For a source: the first row of each source line, then the number of rows.
  std::vector<std::size_t> first_row_;
  class HeldConsole;
  // The console of the call in progress (start, handle, render, prompt).
  const vorn::Console* console_ = nullptr;
  bool refind_ = false;
  std::size_t shown_ = 0;
};

}  // namespace vorn_interact::components::pager
