/*
 * Holds the text being edited as a vector of lines plus a caret (row and byte offset), and turns
 * keys and pastes into edits of those lines. Incoming text passes through `clean`, then `insert`,
 * which applies the limit, and `splice`, which changes the lines. `rows` derives the soft-wrapped
 * display from the lines on demand, and `caret_at` places the caret in it. `follow` has to run
 * after a change of text, caret or size, because `scroll` counts display rows, which such a change
 * can shift. `prompt` bypasses the editor and reads whole lines from a line reader.
 */
#include "vorn_interact/components/text_area.h"

#include <algorithm>

#include "vorn/cells.h"
#include "vorn/utf8.h"
#include "vorn_interact/kit.h"

namespace vorn_interact::components::textarea {

using component::Flow;

// A CR becomes a line feed at once and swallows a line feed right behind it, so "a\r\nb\rc" gives
// "a\nb\nc" and a CR LF pair doesn't turn into two line breaks.
std::string clean(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = 0;
    i += vorn::utf8::decode(text, i, c);
    if (c == U'\r') {
      out += '\n';
      if (i < text.size() && text[i] == '\n') ++i;
    } else if (c == U'\n' || c == U'\t' || !kit::needs_picture(c)) {
      vorn::utf8::append(out, c);
    }
  }
  return out;
}

namespace {

// Whether every byte of `text` is printable ASCII or a tab: each is then a
// cluster of its own, one cell wide (a tab four).
bool plain_ascii(std::string_view text) {
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x7f || (c < 0x20 && c != '\t')) return false;
  }
  return true;
}

// Calls `each` with every cluster of `text` in order, as `graphemes` gives
// them, without gathering them.
template <typename F>
void each_cluster(std::string_view text, F each) {
  // The fast path skips segmentation, as byte offsets and clusters coincide here. A line feed
  // isn't plain, so text that holds one takes the slower path below.
  if (plain_ascii(text)) {
    for (std::size_t i = 0; i < text.size(); ++i) each(Cluster{i, i + 1, text[i] == '\t' ? std::size_t{4} : 1});
    return;
  }
  // Splits the text at tabs and segments only the runs between them, so that a tab is a cluster of
  // its own with a width of 4. For "é\tb" that is the run "é", the tab, then the run "b". Offsets
  // from a run are relative to it, hence `from +` on both ends.
  std::size_t from = 0;
  // `from` may equal the size when the text ends in a tab: the search then finds nothing, the run
  // is empty, and the loop breaks.
  while (from <= text.size()) {
    std::size_t tab = text.find('\t', from);
    const std::size_t to = tab == std::string_view::npos ? text.size() : tab;
    if (to > from) {
      kit::EditClusters clusters(text.substr(from, to - from));
      for (vorn::cells::GraphemeSpan span; clusters.next(span);) {
        each(Cluster{from + span.start, from + span.end, span.width});
      }
    }
    if (tab == std::string_view::npos) break;
    each(Cluster{tab, tab + 1, 4});
    from = tab + 1;
  }
}

std::size_t cluster_count(std::string_view text) {
  if (plain_ascii(text)) return text.size();
  std::size_t n = 0;
  each_cluster(text, [&](const Cluster&) { ++n; });
  return n;
}

}  // namespace

std::vector<Cluster> graphemes(std::string_view text) {
  std::vector<Cluster> out;
  each_cluster(text, [&](const Cluster& c) { out.push_back(c); });
  return out;
}

namespace {

// Calls `each` with every line of `text` (split at line feeds).
template <typename F>
void each_line(std::string_view text, F each) {
  // `each` runs at least once, even for empty text, and a trailing line feed yields a last empty
  // line: "a\n" gives ("a", true) and ("", false). The flag tells whether a line feed ended the
  // line. `set_text` and `splice` rely on getting at least one piece.
  std::size_t from = 0;
  for (;;) {
    const std::size_t lf = text.find('\n', from);
    if (lf == std::string_view::npos) {
      each(text.substr(from), false);
      return;
    }
    each(text.substr(from, lf - from), true);
    from = lf + 1;
  }
}

// A cluster counts in full if its start lies in [from, to), wherever its end is.
std::size_t cells_between(const std::vector<Cluster>& clusters, std::size_t from, std::size_t to) {
  std::size_t cells = 0;
  for (const Cluster& c : clusters) {
    if (c.start >= from && c.start < to) cells += c.cells;
  }
  return cells;
}

// Decimal digits of `n`, with 1 for zero: 9 gives 1 and 10 gives 2.
std::size_t digits(std::size_t n) {
  std::size_t d = 1;
  while (n >= 10) {
    n /= 10;
    ++d;
  }
  return d;
}

std::string tabs_as_spaces(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\t') {
      out += "    ";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::size_t length(std::string_view text) {
  std::size_t units = 0;
  each_line(text, [&](std::string_view line, bool lf) { units += cluster_count(line) + (lf ? 1 : 0); });
  return units;
}

// `r` is the number of units still to spend and `at` the byte where the cut falls. With "ab\ncd"
// and n = 4, the first line and its break use 3 units and 3 bytes, then r = 1 cuts before "d",
// giving "ab\nc".
std::string truncate(std::string_view text, std::size_t n) {
  std::size_t r = n;
  std::size_t at = 0;
  bool done = false;
  each_line(text, [&](std::string_view line, bool lf) {
    // `each_line` can't be stopped early, so the calls after the cut return at once.
    if (done) return;
    const std::vector<Cluster> clusters = graphemes(line);
    if (r < clusters.size()) {
      at += clusters[r].start;
      // An exact fit ends before the line feed, since the break would cost one unit more: "ab\ncd"
      // with n = 2 gives "ab". The last line has no break to pay for, so it is kept whole when the
      // budget exceeds it.
      done = true;
    } else if (r == clusters.size() || !lf) {
      at += line.size();
      done = true;
    } else {
      r -= clusters.size() + 1;
      at += line.size() + 1;
    }
  });
  return std::string(text.substr(0, at));
}

TextArea::TextArea(std::string_view prompt) : prompt_(prompt) {}

TextArea& TextArea::with_height(std::size_t n) & {
  height = std::max<std::size_t>(n, 1);
  return *this;
}

// `lines` is never left empty, as even empty text yields one empty line. The `lines.size() - 1`
// and `lines.back()` used throughout depend on that.
void TextArea::set_text(std::string_view cleaned) {
  lines.clear();
  each_line(cleaned, [&](std::string_view line, bool) { lines.emplace_back(line); });
  caret_row = lines.size() - 1;
  caret_column = lines.back().size();
}

TextArea& TextArea::with_char_limit(std::size_t n) & {
  char_limit = n;
  // Cutting the text already held, while `value` cuts new text to a limit already set, lets the
  // two builders be called in either order.
  set_text(clean(truncate(text(), n)));
  return *this;
}

TextArea& TextArea::value(std::string_view raw) & {
  std::string cleaned = clean(raw);
  if (char_limit) cleaned = truncate(cleaned, *char_limit);
  set_text(cleaned);
  return *this;
}

TextArea& TextArea::with_placeholder(std::string text) & {
  placeholder = std::move(text);
  return *this;
}

TextArea& TextArea::with_line_numbers(bool on) & {
  line_numbers = on;
  return *this;
}

TextArea& TextArea::with_submit_key(event::Key key) & {
  submit_key = key;
  return *this;
}

std::string TextArea::text() const {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i != 0) out += '\n';
    out += lines[i];
  }
  return out;
}

// Counts the same units as `length(text())` without joining the lines: one per cluster and one for
// each break between two lines.
std::size_t TextArea::total_length() const {
  std::size_t units = lines.size() - 1;
  for (const std::string& line : lines) units += cluster_count(line);
  return units;
}

// The byte offsets where the caret may stand, in ascending order: each cluster's start, then the
// line's end. "ab" gives 0, 1, 2 and an empty line gives just 0.
std::vector<std::size_t> TextArea::stops(std::string_view line) const {
  std::vector<std::size_t> out;
  for (const Cluster& c : graphemes(line)) out.push_back(c.start);
  if (out.empty() || out.back() != line.size()) out.push_back(line.size());
  return out;
}

// Inserts text at the caret and returns how many lines it added, which `insert` needs to undo it.
// With the caret at 2 in "hello", the piece "X\nY" leaves "heX" and "Yllo", the caret after "Y",
// and returns 1. The limit isn't checked here.
std::size_t TextArea::splice(std::string_view piece_text) {
  std::string& line = lines[caret_row];
  std::string tail = line.substr(caret_column);
  line.erase(caret_column);
  std::vector<std::string> pieces;
  each_line(piece_text, [&](std::string_view piece, bool) { pieces.emplace_back(piece); });
  line += pieces[0];
  // One insertion for all the new lines, so that a long paste costs its own
  // length plus one move of the lines after it.
  lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(caret_row) + 1, std::make_move_iterator(pieces.begin() + 1),
               std::make_move_iterator(pieces.end()));
  // From here the row is reached by index: the insertion may have reallocated `lines`, which would
  // leave the reference `line` dangling.
  const std::size_t row = caret_row + pieces.size() - 1;
  caret_row = row;
  // The caret is set before the tail is put back, so it lands behind the inserted text and not at
  // the end of the line.
  caret_column = lines[row].size();
  lines[row] += tail;
  snap();
  return pieces.size() - 1;
}

void TextArea::snap() {
  // A join can merge clusters (a piece before a combining mark, a line that
  // starts with one): the caret goes to the end of the cluster it fell into.
  for (std::size_t s : stops(lines[caret_row])) {
    if (s >= caret_column) {
      caret_column = s;
      return;
    }
  }
}

// With a limit, the units gained can't be told from the piece alone, because clusters may merge
// where it joins the line. So it inserts a prefix, measures the whole text, and on excess undoes
// it and tries one unit less.
void TextArea::insert(std::string_view piece_text) {
  if (piece_text.empty()) return;
  if (!char_limit) {
    splice(piece_text);
    return;
  }
  const std::size_t limit = *char_limit;
  const std::size_t current = total_length();
  // The 2 extra units allow for a merge at each end of the piece. With a limit of 10 and 8 units
  // present, n starts at 4: "abcdef" is tried as "abcd" (12 units), "abc" (11) and then "ab" (10),
  // which stays.
  std::size_t n = (current >= limit ? 0 : limit - current) + 2;
  for (;;) {
    const std::string piece = truncate(piece_text, n);
    if (piece.empty()) return;
    const std::size_t row = caret_row, column = caret_column;
    const std::string saved = lines[row];
    const std::size_t added = splice(piece);
    if (total_length() <= limit) return;
    // Undoes the splice: the added lines go, then the saved line and caret return. The caret must
    // be restored too, since the next try splices at it.
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(row) + 1,
                lines.begin() + static_cast<std::ptrdiff_t>(row + added) + 1);
    lines[row] = saved;
    caret_row = row;
    caret_column = column;
    // The piece has at most n units, so n shrinks on each round and the loop ends, at the latest
    // with an empty piece and the text unchanged.
    n = length(piece) - 1;
  }
}

// Steps to the last stop before the caret, so a cluster of several bytes is crossed in one move.
// At column 0 it goes to the end of the line above, and at the very start of the text it does
// nothing.
void TextArea::left() {
  if (caret_column > 0) {
    std::size_t best = 0;
    for (std::size_t s : stops(lines[caret_row])) {
      if (s < caret_column) best = s;
    }
    caret_column = best;
  } else if (caret_row > 0) {
    --caret_row;
    caret_column = lines[caret_row].size();
  }
}

void TextArea::right() {
  const std::string& line = lines[caret_row];
  if (caret_column < line.size()) {
    for (std::size_t s : stops(line)) {
      if (s > caret_column) {
        caret_column = s;
        break;
      }
    }
  } else if (caret_row + 1 < lines.size()) {
    ++caret_row;
    caret_column = 0;
  }
}

// Deletes the whole cluster before the caret, not one byte or code point. At column 0 it joins the
// line to the one above, with the caret at the seam.
void TextArea::backspace() {
  if (caret_column > 0) {
    std::size_t best = 0;
    for (std::size_t s : stops(lines[caret_row])) {
      if (s < caret_column) best = s;
    }
    lines[caret_row].erase(best, caret_column - best);
    caret_column = best;
    snap();
  } else if (caret_row > 0) {
    const std::size_t join = lines[caret_row - 1].size();
    lines[caret_row - 1] += lines[caret_row];
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(caret_row));
    --caret_row;
    caret_column = join;
    // The line moved up may begin with a combining mark that now belongs to the cluster before the
    // seam, so the caret may have to move past it.
    snap();
  }
}

// Deletes the cluster after the caret, or at the line's end pulls the next line up. At the end of
// the text nothing changes.
void TextArea::del() {
  std::string& line = lines[caret_row];
  if (caret_column < line.size()) {
    for (std::size_t s : stops(line)) {
      if (s > caret_column) {
        line.erase(caret_column, s - caret_column);
        break;
      }
    }
  } else if (caret_row + 1 < lines.size()) {
    line += lines[caret_row + 1];
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(caret_row) + 1);
  }
  snap();
}

// Goes back over spaces, then over the word before them: in "foo bar  " with the caret at 9, `i`
// passes 7 and stops at 4, leaving "foo ". Only the space character separates words, so a tab
// counts as part of one. At column 0 nothing is deleted and the lines aren't joined.
void TextArea::kill_word() {
  std::string& line = lines[caret_row];
  std::size_t i = caret_column;
  while (i > 0 && line[i - 1] == ' ') --i;
  while (i > 0 && line[i - 1] != ' ') --i;
  // A space that starts a cluster with marks after it: keep the cut on a boundary.
  std::size_t from = 0;
  for (std::size_t s : stops(line)) {
    if (s <= i) from = s;
  }
  line.erase(from, caret_column - from);
  caret_column = from;
  snap();
}

// Moves by lines of the text, not by wrapped display rows, and keeps the caret's cell column as
// far as the target line allows. The column isn't remembered, so passing through a short line
// loses it.
void TextArea::vertical(long long delta) {
  const long long last = static_cast<long long>(lines.size()) - 1;
  const long long target = std::clamp(static_cast<long long>(caret_row) + delta, 0LL, last);
  // A move that the clamp reduces to nothing, such as up on the first line, leaves the column as
  // it is.
  if (static_cast<std::size_t>(target) == caret_row) return;
  const std::size_t x = cells_between(graphemes(lines[caret_row]), 0, caret_column);
  const std::string& line = lines[static_cast<std::size_t>(target)];
  const std::vector<Cluster> clusters = graphemes(line);
  std::size_t column = 0, cells = 0;
  for (const Cluster& c : clusters) {
    // Stops before a cluster that would pass x. For x = 5 and a target of a tab followed by "ab",
    // the tab (4) and "a" (1) fit, so the byte column is 2.
    if (cells + c.cells > x) break;
    cells += c.cells;
    column = c.end;
  }
  caret_row = static_cast<std::size_t>(target);
  caret_column = column;
}

// Must match what `render` draws before the text: the digits plus " │ " (3 cells), or "│ " (2
// cells). With numbers on, 12 lines give 5.
std::size_t TextArea::gutter() const { return line_numbers ? digits(lines.size()) + 3 : 2; }

std::vector<DisplayRow> TextArea::rows(std::size_t width) const {
  const std::size_t g = gutter();
  // One cell on the right stays free for a caret behind a full row. With width 10 and gutter 2, w
  // is 7, and that caret sits in column 9, the last one.
  const std::size_t w = width > g + 1 ? width - (g + 1) : 1;
  std::vector<DisplayRow> out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::size_t start = 0, sum = 0;
    bool first = true, row_empty = true;
    each_cluster(lines[i], [&](const Cluster& c) {
      // Breaks before the cluster that would overflow, so clusters are never split. The
      // `row_empty` test lets a cluster wider than w have a row to itself instead of producing an
      // empty row before it.
      if (sum + c.cells > w && !row_empty) {
        out.push_back(DisplayRow{i, start, c.start, first});
        first = false;
        start = c.start;
        sum = 0;
      }
      sum += c.cells;
      row_empty = false;
    });
    // Closes the line's last row; an empty line still gets one, so the caret has a row to stand
    // on.
    out.push_back(DisplayRow{i, start, lines[i].size(), first});
  }
  return out;
}

// A caret on a wrap point belongs to the row that starts there. For rows [0,7) and [7,10), caret 7
// gives column 0 of the second row. Caret 10 lies inside neither, so the line's last row is used,
// at column 3 for single-cell clusters.
std::pair<std::size_t, std::size_t> TextArea::caret_at(const std::vector<DisplayRow>& display) const {
  std::optional<std::size_t> found, last;
  for (std::size_t r = 0; r < display.size(); ++r) {
    const DisplayRow& row = display[r];
    if (row.line != caret_row) continue;
    last = r;
    if (!found && row.start <= caret_column && row.end > caret_column) found = r;
  }
  const std::size_t r = found ? *found : last.value_or(0);
  if (r >= display.size()) return {0, 0};
  // The row starts on a cluster boundary, so its slice up to the caret has
  // the clusters the whole line has there: measuring the slice alone keeps a
  // key on a long line from walking the line once more.
  const std::string_view line = lines[display[r].line];
  const std::size_t start = std::min(display[r].start, line.size());
  const std::size_t caret = std::clamp(caret_column, start, line.size());
  std::size_t column = 0;
  each_cluster(line.substr(start, caret - start), [&](const Cluster& c) { column += c.cells; });
  return {r, column};
}

std::size_t TextArea::visible(const component::Context& context) const {
  // Two rows are set aside for the question and the footer. At least one text row is shown however
  // low the screen is.
  const std::size_t room = context.height >= 2 ? context.height - 2 : 0;
  return std::max<std::size_t>(std::min(height, room), 1);
}

// Scrolls by the least amount that shows the caret's row: with 5 visible rows and scroll 0, a
// caret in row 7 sets scroll to 3, which shows rows 3 to 7.
void TextArea::follow(const component::Context& context) {
  const std::size_t v = visible(context);
  const std::size_t t = caret_at(rows(context.width)).first;
  if (t < scroll) {
    scroll = t;
  } else if (t >= scroll + v) {
    scroll = t - v + 1;
  }
}

// Built anew on each call, so a change to `submit_key` or `keymap_` counts from the next key and
// the next footer.
keymap::Keymap TextArea::keymap() const {
  using keymap::keys;
  keymap::Keymap map = keymap::Keymap("textarea")
                           .bind("submit", std::vector<event::Key>{submit_key}, "submit")
                           .bind("cancel", keys("escape"), "cancel")
                           .bind("newline", keys("enter"), "new line")
                           .bind("indent", keys("tab"), "indent")
                           .bind("up", keys("up"), "line up")
                           .bind("down", keys("down"), "line down")
                           .bind("left", keys("left"), "move left")
                           .bind("right", keys("right"), "move right")
                           .bind("page-up", keys("pageup"), "page up")
                           .bind("page-down", keys("pagedown"), "page down")
                           .bind("home", keys("home ctrl+a"), "start of the line")
                           .bind("end", keys("end ctrl+e"), "end of the line")
                           .bind("top", keys("ctrl+home"), "start of the text")
                           .bind("bottom", keys("ctrl+end"), "end of the text")
                           .bind("delete-to-start", keys("ctrl+u"), "delete to the line's start")
                           .bind("delete-to-end", keys("ctrl+k"), "delete to the line's end")
                           .bind("delete-word", keys("ctrl+w"), "delete a word")
                           .bind("backspace", keys("backspace"), "delete back")
                           .bind("delete", keys("delete"), "delete forward");
  // The stored bindings replace the built-in ones of the same action.
  for (const keymap::Binding& binding : keymap_.declared()) map.add(binding);
  map.extend(keymap_);
  return map;
}

Flow<std::string> TextArea::start(const component::Context& context) {
  follow(context);
  return component::Continue{};
}

Flow<std::string> TextArea::handle(const event::Event& e, const component::Context& context) {
  if (const auto* key = std::get_if<event::Key>(&e)) {
    const keymap::Keymap map = keymap();
    std::optional<std::string> action = map.action(*key);
    // A modified key that isn't a character and has no binding of its own acts as the plain key,
    // so shift+left moves left while ctrl+home keeps its own action. Characters are left out, so a
    // ctrl+letter chord never triggers a binding of the bare letter.
    if (!action && key->code != event::KeyCode::Char && (key->ctrl || key->alt || key->shift)) {
      event::Key plain = *key;
      plain.ctrl = plain.alt = plain.shift = false;
      action = map.action(plain);
    }
    const std::string a = action.value_or("");
    const long long v = static_cast<long long>(visible(context));
    if (a == "submit") {
      std::string answer_text = text();
      // The answer is stored before the string is moved into the result; `render` needs it to draw
      // the finished question.
      answer = Answered{answer_text};
      return component::Done<std::string>{std::move(answer_text)};
    }
    if (a == "cancel") {
      answer = Cancelled{};
      return component::Cancel{};
    }
    if (a == "newline") {
      insert("\n");
    } else if (a == "indent") {
      // The Tab key inserts four spaces, four units, whereas a tab in pasted text stays a single
      // cluster.
      insert("    ");
    } else if (a == "up" || a == "down") {
      vertical(a == "up" ? -1 : 1);
    } else if (a == "page-up" || a == "page-down") {
      vertical(a == "page-up" ? -v : v);
    } else if (a == "left") {
      left();
    } else if (a == "right") {
      right();
    } else if (a == "home") {
      caret_column = 0;
    } else if (a == "end") {
      caret_column = lines[caret_row].size();
    } else if (a == "top") {
      caret_row = 0;
      caret_column = 0;
    } else if (a == "bottom") {
      caret_row = lines.size() - 1;
      caret_column = lines.back().size();
    } else if (a == "delete-to-start") {
      lines[caret_row].erase(0, caret_column);
      caret_column = 0;
    } else if (a == "delete-to-end") {
      lines[caret_row].erase(caret_column);
    } else if (a == "delete-word") {
      kill_word();
    } else if (a == "backspace") {
      backspace();
    } else if (a == "delete") {
      // Reached when no branch above matched the action. Shift isn't tested, so shifted characters
      // are typed. A character that `clean` drops leaves an empty string, which `insert` ignores.
      del();
    } else if (key->code == event::KeyCode::Char && !key->ctrl && !key->alt) {
      std::string typed;
      vorn::utf8::append(typed, key->character);
      insert(clean(typed));
    } else {
      return component::Ignored{};
    }
    // The edits and moves above meet here, so none of them has to adjust the scroll itself.
    follow(context);
    return component::Continue{};
  }
  if (const auto* paste = std::get_if<event::Paste>(&e)) {
    insert(clean(paste->text));
    follow(context);
    return component::Continue{};
  }
  // A new width wraps the lines differently, so the caret may be in another display row although
  // neither text nor caret changed.
  if (std::holds_alternative<event::Resize>(e)) follow(context);
  return component::Continue{};
}

component::View TextArea::render(const component::Context& context) {
  const std::size_t w = context.width;
  component::View view;
  vorn::Line first = kit::question(theme, kit::shown(prompt_));
  if (const auto* answered = std::get_if<Answered>(&answer)) {
    const std::string& a = answered->text;
    const std::size_t lf = a.find('\n');
    std::string shown_text = kit::shown(a.substr(0, lf == std::string::npos ? a.size() : lf));
    if (lf != std::string::npos) {
      std::size_t further = static_cast<std::size_t>(std::count(a.begin(), a.end(), '\n'));
      // A final line feed opens only an empty line, which isn't counted: "a\nb\nc" shows "+2
      // lines" and "a\nb\n" shows "+1 lines".
      if (a.back() == '\n') --further;
      if (further > 0) shown_text += " \u2026 (+" + std::to_string(further) + " lines)";
    }
    first.emplace_back(std::move(shown_text), theme.answer_style);
    view.lines.push_back(kit::fit(first, w));
    return view;
  }
  if (std::holds_alternative<Cancelled>(answer)) {
    first.emplace_back("cancelled", theme.muted_style);
    view.lines.push_back(kit::fit(first, w));
    return view;
  }
  view.lines.push_back(kit::fit(first, w));
  const std::size_t v = visible(context);
  const std::vector<DisplayRow> display = rows(w);
  // Keeps `top` on an existing row when the stored scroll lies beyond the display; the inner `max`
  // keeps the subtraction from wrapping below zero.
  const std::size_t top = std::min(scroll, std::max<std::size_t>(display.size(), 1) - 1);
  const std::size_t g = gutter();
  const std::size_t d = digits(lines.size());
  const bool empty = lines.size() == 1 && lines[0].empty();
  for (std::size_t k = 0; k < v; ++k) {
    const std::size_t r = top + k;
    vorn::Line line;
    if (r >= display.size()) {
      // The gutter is at least 2, so `g - 2` can't wrap. It puts the "~" in the column of the bar.
      line.emplace_back(std::string(g - 2, ' ') + "~", theme.border_style);
      view.lines.push_back(kit::fit(line, w));
      continue;
    }
    const DisplayRow& row = display[r];
    if (!line_numbers) {
      line.emplace_back("\u2502 ", theme.border_style);
    } else if (row.first) {
      // Right-aligns the number. It never exceeds the line count that `d` was taken from, so the
      // padding can't be negative. Continuation rows below get blanks of the same width.
      std::string number = std::to_string(row.line + 1);
      line.emplace_back(std::string(d - number.size(), ' ') + number + " \u2502 ", theme.border_style);
    } else {
      line.emplace_back(std::string(d, ' ') + " \u2502 ", theme.border_style);
    }
    if (empty) {
      if (placeholder) line.emplace_back(kit::shown(*placeholder), theme.muted_style);
    } else {
      // A tab is drawn as 4 spaces, the width `rows` and `caret_at` give it; with any other width,
      // the cursor and the wrapping would no longer fit the drawn text.
      line.emplace_back(
          tabs_as_spaces(std::string_view(lines[row.line]).substr(row.start, row.end - row.start)));
    }
    view.lines.push_back(kit::fit(line, w));
  }
  std::string footer = "  ";
  if (char_limit) footer += std::to_string(total_length()) + "/" + std::to_string(*char_limit) + " \u00b7 ";
  // Asks the merged keymap rather than `submit_key`, so the footer follows the stored bindings
  // too, and shows "-" if the action has no key.
  const std::vector<event::Key> submit = keymap().keys("submit");
  footer += "enter new line \u00b7 " + (submit.empty() ? std::string("-") : submit.front().to_string()) +
            " submit \u00b7 esc cancel";
  view.lines.push_back(kit::fit(vorn::Line{vorn::Segment(std::move(footer), theme.muted_style)}, w));
  const auto [t, column] = caret_at(display);
  if (t >= top && t < top + v) {
    // The 1 added to the row skips the question line. The column is held to the last cell, and to
    // 0 when the width is 0.
    view.cursor = std::make_pair(t - top + 1, std::min(std::max<std::size_t>(w, 1) - 1, g + column));
  }
  return view;
}

std::optional<std::string> TextArea::default_value() const {
  std::string joined = text();
  if (joined.empty()) return std::nullopt;
  return joined;
}

component::Prompted<std::string> TextArea::prompt(policy::LineIo& io) {
  io.write(kit::shown(prompt_) + " (end with Ctrl+D):\n");
  std::vector<std::string> kept;
  std::size_t used = 0;
  bool read_any = false;
  for (;;) {
    policy::LineResult read = io.read_line();
    // An error ends the prompt and the lines read so far are discarded.
    if (!read.ok()) return vorn::err(std::move(read).error());
    std::optional<std::string> line = std::move(read).value();
    if (!line) break;
    read_any = true;
    if (char_limit) used += length(*line) + 1;
    kept.push_back(clean(*line));
    if (char_limit && used > *char_limit) break;
  }
  // Input that ends before any line was read yields the preset text. A single blank line does
  // count as read and answers with an empty string instead.
  if (!read_any) return std::optional(text());
  std::string joined;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i != 0) joined += '\n';
    joined += kept[i];
  }
  // The cut comes after joining, as the breaks between the lines count towards the limit too.
  if (char_limit) joined = truncate(joined, *char_limit);
  return std::optional(std::move(joined));
}

}  // namespace vorn_interact::components::textarea
