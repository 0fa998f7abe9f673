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
// A pager over `AnsiLines` (a text of any size, a file or a stream) keeps no
// laid-out lines: its place is the line at the top (by the byte where it
// starts) and the row of it there, it lays out the rows it shows when it
// shows them, goes to the end by reading back from there, and searches
// forward or back from its place as it reads, laying out only lines that
// are not one plain row. Its bottom row counts the text's lines, not rows;
// work not done at once (counting the lines and the matches, a search
// that reads on, following a stream to its end) goes on between events.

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
#include "vorn_interact/components/paged_text.h"
#include "vorn_interact/components/theme.h"
#include "vorn_interact/keymap.h"
#include "vorn_interact/viewport.h"

namespace vorn {
class Console;
class Renderable;
}

namespace vorn_interact::components::pager {

// One match of the committed query: the laid-out line and its cells
// [start, end). A match a wrap splits over rows of a source's line is one
// piece a row, `part` counting them from 0 on its first row.
struct Hit {
  std::size_t line = 0;
  std::size_t start = 0;
  std::size_t end = 0;
  std::size_t part = 0;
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

class Pager final : public component::Component<vorn::Unit> {
 public:
  // Over a renderable, laid out at the first context's width.
  explicit Pager(std::shared_ptr<const vorn::Renderable> content);
  // Over ready-made lines, without content.
  static Pager lines(vorn::Lines lines);
  // Over lines laid out as they are shown, at the first context's width.
  explicit Pager(std::shared_ptr<AnsiLines> source);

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
  std::optional<component::Duration> tick() override;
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
  // Lines of a source hold no rows in `viewport.lines` nor texts in `plain`,
  // and their matches are found where they are looked for, not in `hits`.
  std::shared_ptr<AnsiLines> source;

 private:
  Pager() = default;
  void layout(const component::Context& context);
  // The rows of laid-out lines (or of content laid out for this frame only).
  void render_lines(const component::Context& context, std::size_t rows, component::View& view);
  void render_source(const component::Context& context, std::size_t rows, component::View& view);
  std::string source_position(std::size_t rows);
  std::string source_match();

  // A row of a source: the line (where it starts) and the row within it.
  struct Spot {
    std::uint64_t line = 0;
    std::size_t row = 0;
    bool operator==(const Spot&) const = default;
  };
  // A match in a source: its first row and cells, and the rows after that
  // one it goes on to.
  struct Found {
    Spot spot;
    std::size_t start = 0;
    std::size_t end = 0;
    std::size_t more_rows = 0;
  };
  enum class Pending { None, Follow, Forward, Backward };

  std::shared_ptr<const vorn::Lines> rows_at(std::uint64_t line);
  std::size_t row_count(std::uint64_t line);
  std::optional<Spot> step_down(Spot spot);
  std::optional<Spot> step_up(Spot spot);
  Spot bottom_spot(std::size_t rows);
  void clamp_top(std::size_t rows);
  void scroll_source(const std::string& action, std::size_t rows);
  void show_found(std::size_t rows);
  // The matches in the line at `line`, looked for in its whole text: each
  // match's pieces, one a row it covers (Hit::line is the row), follow one
  // another.
  std::vector<Hit> line_hits(std::uint64_t line);
  // Searches on from where the last search stopped, for `budget` bytes.
  void search_on(std::size_t budget, std::size_t rows);
  void reset_search();
  // After the source took in more at its end (a file that grew).
  void took_more();
  // The matches counted again from the first line.
  void recount_matches();
  // From `from` (and its cell `start`) on; `show` scrolls the match found
  // into view.
  void start_search(Pending direction, Spot from, std::size_t start, std::size_t rows, bool show = true);
  void count_matches(std::size_t budget);
  void background(std::size_t rows);

  std::size_t shown_ = 0;
  // The console of the call in progress (start, handle, render, prompt).
  class HeldConsole;
  const vorn::Console* console_ = nullptr;
  bool refind_ = false;

  Spot top_;
  std::optional<Found> found_;
  bool no_match_ = false;
  Pending pending_ = Pending::None;
  // Where a pending search goes on from: the row and the first cell a match
  // may start at (forward) or must start before (backward); whether it has
  // gone round the end, and the line it started from.
  Spot search_from_;
  std::size_t search_start_ = 0;
  bool wrapped_ = false;
  bool show_ = true;
  std::uint64_t search_origin_ = 0;
  // Laid-out lines of a source, the newest last.
  std::vector<std::pair<std::uint64_t, std::shared_ptr<const vorn::Lines>>> cache_;
  std::size_t cached_rows_ = 0;
  // What the last frame showed: its last row's line and whether the end was
  // on it.
  std::uint64_t bottom_line_ = 0;
  bool end_shown_ = false;
  std::size_t rows_shown_ = 0;
  std::size_t page_rows_ = 1;
  // Matches counted per 64 KiB of lines (by where a line starts), up to the
  // line `counted_to_`; all of them once `counted_all_`.
  std::vector<std::size_t> match_counts_;
  std::uint64_t counted_to_ = 0;
  bool counted_all_ = false;
  std::optional<std::size_t> ordinal_;
};

}  // namespace vorn_interact::components::pager
