// vorn_art::figlet, layout: a text laid out as a FIGlet banner.
//
// Each character is drawn by its glyph; neighbouring glyphs move together and
// their touching characters merge as the font's layout word says; the banner
// wraps onto further banner lines at spaces when it reaches the width, and
// each output row is justified. Widths count characters (code points), not
// terminal cells.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorn_art::figlet {

class FigletFont;
struct Glyph;

enum class Justification { Left = 0, Center = 1, Right = 2 };

// The banner of `text` at `width`: every output row followed by a line feed,
// hardblanks as spaces. A banner line that reaches the width breaks at its
// latest space that follows a word, that space dropped (with the spaces that
// would start the next banner line), or else before the character that did
// not fit. Characters the font lacks are left out; a glyph that
// does not fit even on an empty banner line takes a banner line of its own,
// so a width narrower than a glyph gives one glyph per banner line and no
// text is lost. An empty text gives an empty string. Fails only as an
// allocation does (std::bad_alloc), for a centred or right-justified width
// beyond what memory holds. Rows hold at most width - 1 characters, except a
// banner line of one glyph that does not fit.
std::string render(std::string_view text, const FigletFont& font, std::size_t width,
                   Justification justification);

// The state of one layout (exposed for its tests).
class Builder {
 public:
  Builder(const FigletFont& font, std::size_t width, Justification justification = Justification::Left);

  // The merge of a left and a right character under the font's rules, or
  // nothing when they do not merge. A left character of nothing stands for a
  // position before the start of a row. Uses the previous and current widths.
  std::optional<char32_t> smush_chars(std::optional<char32_t> left, std::optional<char32_t> right) const;
  // How many columns `glyph` overlaps the current line.
  std::size_t smush_amount(const Glyph& glyph) const;

  // Lays out the codes and returns the output: each committed banner line's
  // rows justified, hardblanks as spaces, each followed by a line feed.
  std::string lay_out(const std::u32string& codes);

  void set_widths(std::size_t previous, std::size_t current) {
    previous_width_ = previous;
    current_width_ = current;
  }
  // The current line's rows (all of one length).
  const std::vector<std::u32string>& rows() const { return rows_; }
  // Appends `glyph` to the current line, overlapping `overlap` columns.
  void add_glyph(const Glyph& glyph, std::size_t overlap);

 private:
  struct Saved {
    std::size_t length;               // the rows' length when saved
    std::size_t position;             // the text position
    bool after_word;                  // a character other than a space precedes it on the line
  };
  struct Undo {
    std::size_t row, column;
    char32_t previous;
  };
  // Commits the current line and starts a new one; may move `position`. A
  // line feed commits the line as it is, even when empty; an overflow breaks
  // at the latest space that follows a word on the line, else before the
  // character that overflowed.
  void handle_new_line(std::size_t& position, bool line_feed = false);
  void save(std::size_t position);
  void reset_rows();
  // Writes the current line's rows to the output and empties them.
  void commit_current();

  const FigletFont& font_;
  std::size_t width_;
  Justification justification_;
  std::size_t height_;
  std::int64_t layout_;
  char32_t hardblank_;
  std::size_t previous_width_ = 0;
  std::size_t current_width_ = 0;
  std::vector<std::u32string> rows_;
  std::vector<std::ptrdiff_t> last_;  // per row: index of the last non-space, -1 for none
  // Only the latest saved word start is ever returned to: one entry, and the
  // changes smushing made since to characters it covers.
  std::optional<Saved> saved_;
  std::vector<Undo> undo_;
  bool word_on_line_ = false;  // a character other than a space is on the line
  bool dropping_spaces_ = false;  // the line broke at an overflow and holds no word yet
  std::string out_;
};

}  // namespace vorn_art::figlet
