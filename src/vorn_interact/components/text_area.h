#pragma once
// vorn_interact::components::textarea: the multi-line text editor.
//
// A TextArea is a question over a box of a few rows in which the user types
// several lines: soft wrapping, optional line numbers and placeholder, an
// optional limit, and a footer that counts and names the keys. Enter starts a
// new line, the submit key (ctrl+d unless changed) answers the lines joined by
// line feeds, Escape cancels. Without a terminal it reads every line of input.
//
// Lengths and the limit count units: each grapheme cluster is one (a tab is
// one, four cells wide) and each line break is one. The text always has a
// line and the caret (a byte offset) sits on a cluster boundary.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn/segment.h"
#include "vorn_interact/component.h"
#include "vorn_interact/components/names.h"
#include "vorn_interact/components/theme.h"
#include "vorn_interact/keymap.h"

namespace vorn_interact::components::textarea {

struct Cluster {
  std::size_t start = 0;
  std::size_t end = 0;
  std::size_t cells = 0;
  bool operator==(const Cluster&) const = default;
};

// CR LF and lone CR become LF; other C0 controls but tab and LF, DEL and the
// C1 controls are dropped; malformed bytes become U+FFFD.
std::string clean(std::string_view text);
// The clusters of `text`: each tab one cluster of 4 cells.
std::vector<Cluster> graphemes(std::string_view text);
// The units of `text`: its clusters plus one per line feed.
std::size_t length(std::string_view text);
// The longest prefix of at most `n` units, cut on a cluster boundary.
std::string truncate(std::string_view text, std::size_t n);

// One screen row of wrapped text: bytes [start, end) of line `line`.
struct DisplayRow {
  std::size_t line = 0;
  std::size_t start = 0;
  std::size_t end = 0;
  bool first = false;
  bool operator==(const DisplayRow&) const = default;
};

class TextArea final : public component::Component<std::string> {
 public:
  explicit TextArea(std::string_view prompt);

  // Builders. A height of 0 counts as 1.
  TextArea& with_height(std::size_t n) &;
  TextArea&& with_height(std::size_t n) && { return std::move(with_height(n)); }
  // Cuts the current text to the limit; the caret goes to the end.
  TextArea& with_char_limit(std::size_t n) &;
  TextArea&& with_char_limit(std::size_t n) && { return std::move(with_char_limit(n)); }
  // The text, cleaned and cut to the limit; the caret goes to the end.
  TextArea& value(std::string_view text) &;
  TextArea&& value(std::string_view text) && { return std::move(value(text)); }
  TextArea& with_placeholder(std::string text) &;
  TextArea&& with_placeholder(std::string text) && { return std::move(with_placeholder(std::move(text))); }
  TextArea& with_line_numbers(bool on) &;
  TextArea&& with_line_numbers(bool on) && { return std::move(with_line_numbers(on)); }
  TextArea& with_submit_key(event::Key key) &;
  TextArea&& with_submit_key(event::Key key) && { return std::move(with_submit_key(key)); }

  // The lines joined with line feeds.
  std::string text() const;
  std::size_t total_length() const;

  // Editing steps.
  std::vector<std::size_t> stops(std::string_view line) const;
  std::size_t splice(std::string_view text);
  void insert(std::string_view text);
  void left();
  void right();
  void backspace();
  void del();
  void kill_word();
  void vertical(long long delta);

  // The display rows for a width, and the caret's row and cell column in them.
  std::vector<DisplayRow> rows(std::size_t width) const;
  std::pair<std::size_t, std::size_t> caret_at(const std::vector<DisplayRow>& display) const;
  // The gutter's cells.
  std::size_t gutter() const;

  // Scrolls so that the caret (at the end of a given value) is on screen
  // from the first frame.
  component::Flow<std::string> start(const component::Context& context) override;
  component::Flow<std::string> handle(const event::Event& e, const component::Context& context) override;
  component::View render(const component::Context& context) override;
  // The "textarea" bindings with the stored ones merged in.
  keymap::Keymap keymap() const override;
  std::optional<std::string> default_value() const override;
  component::Prompted<std::string> prompt(policy::LineIo& io) override;

  std::string prompt_;
  std::vector<std::string> lines{std::string()};
  std::size_t caret_row = 0;
  std::size_t caret_column = 0;
  std::size_t scroll = 0;
  std::size_t height = 5;
  std::optional<std::size_t> char_limit;
  std::optional<std::string> placeholder;
  bool line_numbers = false;
  event::Key submit_key = event::Key::chr(U'd', false, true);
  keymap::Keymap keymap_{"textarea"};
  Theme theme = Theme::default_theme();
  Answer answer;

 private:
  std::size_t visible(const component::Context& context) const;
  void snap();
  void set_text(std::string_view cleaned);
  void follow(const component::Context& context);
};

}  // namespace vorn_interact::components::textarea
