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

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/result.h"
#include "vorn/segment.h"
#include "vorn_interact/component.h"
#include "vorn_interact/components/names.h"
#include "vorn_interact/components/theme.h"
#include "vorn_interact/keymap.h"
#include "vorn_interact/viewport.h"

namespace vorn {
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

class Pager final : public component::Component<vorn::Unit> {
 public:
  // Over a renderable, laid out at the first context's width.
  explicit Pager(std::shared_ptr<const vorn::Renderable> content);
  // Over ready-made lines, without content.
  static Pager lines(vorn::Lines lines);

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

 private:
  Pager() = default;
  void layout(const component::Context& context);
};

}  // namespace vorn_interact::components::pager
