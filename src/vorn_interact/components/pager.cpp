#include "vorn_interact/components/pager.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <algorithm>

#include <fmt/format.h>

#include "vorn/cells.h"
#include "vorn/color.h"
#include "vorn/console.h"
#include "vorn/protocol/renderable.h"
#include "vorn/style.h"
#include "vorn/text_render.h"
#include "vorn/utf8.h"
#include "vorn_interact/fatal.h"
#include "vorn_interact/kit.h"
#include "vorn_interact/paint.h"

namespace vorn_interact::components::pager {

namespace {

// One character of a lower-cased text and the bytes of the source character
// it came from.
struct Lowered {
  char32_t c;
  std::size_t start;
  std::size_t end;
};

// The full lower-case mapping of `c` (one to three characters) appended.
void append_lowered(char32_t c, std::size_t start, std::size_t end, std::vector<Lowered>& out) {
  if (c < 0x80) {
    out.push_back({(c >= 'A' && c <= 'Z') ? c + 32 : c, start, end});
    return;
  }
  if (!u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_CHANGES_WHEN_LOWERCASED)) {
    out.push_back({c, start, end});
    return;
  }
  UChar source[2];
  int32_t length = 0;
  UBool error = false;
  U16_APPEND(source, length, 2, static_cast<UChar32>(c), error);
  UChar lowered[8];
  UErrorCode status = U_ZERO_ERROR;
  const int32_t n = error ? 0 : u_strToLower(lowered, 8, source, length, "", &status);
  if (error || U_FAILURE(status) || n > 8) {
    out.push_back({c, start, end});
    return;
  }
  for (int32_t i = 0; i < n;) {
    UChar32 cp;
    U16_NEXT(lowered, i, n, cp);
    out.push_back({static_cast<char32_t>(cp), start, end});
  }
}

std::vector<Lowered> lowered_text(std::string_view text) {
  std::vector<Lowered> out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = 0;
    const std::size_t n = vorn::utf8::decode(text, i, c);
    append_lowered(c, i, i + n, out);
    i += n;
  }
  return out;
}

// The cells before byte offsets given in non-decreasing order, in linear
// time over the line.
class PrefixCells {
 public:
  // Printable ASCII needs no clusters: one cell per byte.
  explicit PrefixCells(std::string_view text)
      : text_(text), ascii_(vorn::utf8::printable_ascii(text)),
        clusters_(ascii_ ? vorn::cells::Graphemes() : vorn::cells::split_graphemes(text)) {}

  std::size_t at(std::size_t offset) {
    if (ascii_) return offset;
    const auto& spans = clusters_.spans;
    while (next_ < spans.size() && spans[next_].end <= offset) {
      done_ += spans[next_].width;
      ++next_;
    }
    if (next_ < spans.size() && spans[next_].start < offset) {
      // Inside a cluster: measure the part before the offset, at most a few
      // hundred bytes of it, so a hostile cluster cannot make this quadratic.
      const std::size_t from = spans[next_].start;
      const std::size_t to = vorn::utf8::floor_boundary(text_, std::min(offset, from + 256));
      return done_ + vorn::cells::cell_len(text_.substr(from, to - from));
    }
    return done_;
  }

 private:
  std::string_view text_;
  bool ascii_;
  vorn::cells::Graphemes clusters_;
  std::size_t next_ = 0;
  std::size_t done_ = 0;
};

bool ascii_only(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// find_in over ASCII text and query: every character maps to one, so the
// matches are found on the bytes themselves.
std::vector<std::pair<std::size_t, std::size_t>> find_ascii(std::string_view text, std::string_view query) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  const std::size_t m = query.size();
  std::string q(query);
  for (char& c : q) c = ascii_lower(c);
  std::vector<std::size_t> border(m, 0);
  for (std::size_t i = 1, k = 0; i < m; ++i) {
    while (k > 0 && q[i] != q[k]) k = border[k - 1];
    if (q[i] == q[k]) ++k;
    border[i] = k;
  }
  for (std::size_t i = 0, k = 0; i < text.size(); ++i) {
    const char c = ascii_lower(text[i]);
    while (k > 0 && c != q[k]) k = border[k - 1];
    if (c == q[k]) ++k;
    if (k == m) {
      out.emplace_back(i + 1 - m, i + 1);
      k = 0;
    }
  }
  return out;
}

const vorn::Style& parsed_style(std::string_view text) {
  static const vorn::Style current = [] {
    auto s = vorn::Style::parse("black on yellow");
    if (!s.ok()) fatal::internal_error("a built-in style");
    return s.ok() ? std::move(s).value() : vorn::Style();
  }();
  static const vorn::Style other = [] {
    auto s = vorn::Style::parse("reverse");
    if (!s.ok()) fatal::internal_error("a built-in style");
    return s.ok() ? std::move(s).value() : vorn::Style();
  }();
  return text == "reverse" ? other : current;
}

std::size_t page_rows_for(const component::Context& context) { return std::max<std::size_t>(context.height, 2) - 1; }

// A laid-out line made safe to paint, as `set` makes its lines.
void sanitize_in_place(vorn::Line& line) {
  for (const vorn::Segment& segment : line) {
    if (!segment.control && !vorn::utf8::printable_ascii(segment.text)) {
      line = paint::sanitize_line(line);
      return;
    }
  }
}

std::string plain_of(const vorn::Line& line) {
  std::string text;
  for (const vorn::Segment& s : line) {
    if (!s.control) text += s.text;
  }
  return text;
}

// The hits of `query` in `text`, the text of laid-out line `row`.
void add_hits(std::string_view text, std::string_view query, std::size_t row, std::vector<Hit>& hits) {
  const auto found = find_in(text, query);
  if (found.empty()) return;
  PrefixCells cells(text);
  for (const auto& [start, end] : found) {
    const std::size_t from = cells.at(start);
    hits.push_back(Hit{row, from, cells.at(end)});
  }
}

// The length of the SGR sequence (ESC "[", digits, ";" and ":", then "m")
// at `at`, or 0 when none starts there.
std::size_t sgr_at(std::string_view text, std::size_t at) {
  if (at + 1 >= text.size() || text[at] != '\x1b' || text[at + 1] != '[') return 0;
  std::size_t i = at + 2;
  while (i < text.size() && ((text[i] >= '0' && text[i] <= '9') || text[i] == ';' || text[i] == ':')) ++i;
  return i < text.size() && text[i] == 'm' ? i + 1 - at : 0;
}

// A line of printable ASCII and SGR sequences alone: the cells it shows and
// whether its last sequence is a reset ("ESC [ 0 m"), after which the null
// style is in force whatever came before.
struct Colored {
  std::size_t cells = 0;
  bool ends_reset = false;
};

std::optional<Colored> colored_ascii(std::string_view line) {
  Colored out;
  for (std::size_t i = 0; i < line.size();) {
    const auto c = static_cast<unsigned char>(line[i]);
    if (c == 0x1b) {
      const std::size_t n = sgr_at(line, i);
      if (n == 0) return std::nullopt;
      out.ends_reset = line.substr(i + 2, n - 3) == "0";
      i += n;
      continue;
    }
    if (c < 0x20 || c > 0x7e) return std::nullopt;
    ++out.cells;
    ++i;
  }
  return out;
}

}  // namespace

std::size_t LineSource::rows(std::size_t index, const vorn::Console& console, std::size_t width) const {
  if (single(index, width)) return 1;
  return std::max<std::size_t>(layout(index, console, width).size(), 1);
}

AnsiLines::AnsiLines(std::string text) : text_(std::move(text)) {
  // Offsets in 32 bits where they fit: half the index of a large text.
  const std::size_t lines = static_cast<std::size_t>(std::count(text_.begin(), text_.end(), '\n')) + 1;
  const bool narrow = text_.size() <= UINT32_MAX;
  if (narrow) starts_.reserve(lines);
  else wide_starts_.reserve(lines);
  for (std::size_t at = 0; at != std::string::npos;) {
    if (narrow) starts_.push_back(static_cast<std::uint32_t>(at));
    else wide_starts_.push_back(at);
    at = text_.find('\n', at);
    if (at != std::string::npos) ++at;
  }
  if (text_.find('\x1b') == std::string::npos) return;
  // The style each line starts in: a line with escapes may change it for the
  // lines after it, as one decoder reading the whole text would.
  vorn::AnsiDecoder decoder;
  styles_.push_back(decoder);
  style_of_.reserve(size());
  for (std::size_t i = 0; i < size(); ++i) {
    style_of_.push_back(static_cast<std::uint32_t>(styles_.size() - 1));
    const std::string_view shown = line(i);
    if (shown.find('\x1b') == std::string_view::npos) continue;
    // A coloured line that ends in a reset needs no decoding here.
    if (const std::optional<Colored> colored = colored_ascii(shown); colored && colored->ends_reset) {
      decoder = vorn::AnsiDecoder();
    } else {
      (void)decoder.decode_line(shown);
    }
    if (!(decoder.style() == styles_.back().style())) styles_.push_back(decoder);
  }
}

std::string_view AnsiLines::line(std::size_t index) const {
  const std::size_t start = start_of(index);
  if (index + 1 == size()) return std::string_view(text_).substr(start);
  std::string_view shown = std::string_view(text_).substr(start, start_of(index + 1) - 1 - start);
  // A carriage return before the line feed belongs to the line break.
  if (!shown.empty() && shown.back() == '\r') shown.remove_suffix(1);
  return shown;
}

vorn::Text AnsiLines::decode(std::size_t index) const {
  vorn::AnsiDecoder decoder = style_of_.empty() ? vorn::AnsiDecoder() : styles_[style_of_[index]];
  vorn::Text text = decoder.decode_line(line(index));
  // The whole text's tab size (from_ansi joins its lines in a text of 8).
  text.set_tab_size(8);
  return text;
}

vorn::Lines AnsiLines::layout(std::size_t index, const vorn::Console& console, std::size_t width) const {
  ++layouts_;
  const vorn::TextRenderable rendered(decode(index));
  return console.render_lines(rendered, console.options().update_width(width == 0 ? 1 : width), false);
}

std::optional<std::string_view> AnsiLines::single(std::size_t index, std::size_t width) const {
  const std::string_view shown = line(index);
  // Printable ASCII: one cell a byte, nothing to decode or make visible; a
  // space at the end could be trimmed and is left to the layout.
  if (shown.size() > width || (!shown.empty() && shown.back() == ' ') || !vorn::utf8::printable_ascii(shown))
    return std::nullopt;
  return shown;
}

std::size_t AnsiLines::rows(std::size_t index, const vorn::Console& console, std::size_t width) const {
  if (single(index, width)) return 1;
  if (const std::optional<Colored> colored = colored_ascii(line(index)); colored && colored->cells <= width) return 1;
  const vorn::Text text = decode(index);
  // A line that fits is one row, whatever it holds; wider or tabbed ones are
  // laid out.
  if (text.plain().find('\t') == std::string::npos && vorn::cells::cell_len(text.plain()) <= width) return 1;
  ++layouts_;
  const vorn::TextRenderable rendered(std::move(text));
  return std::max<std::size_t>(
      console.render_lines(rendered, console.options().update_width(width == 0 ? 1 : width), false).size(), 1);
}

keymap::Keymap pager_keymap() {
  using keymap::keys;
  keymap::Keymap map("pager");
  map.bind("quit", keys("q escape"), "quit")
      .bind("search", keys("/"), "search")
      .bind("next-match", keys("n"), "next match")
      .bind("previous-match", keys("N"), "previous match");
  map.extend(kit::ScrollState::keymap("pager"));
  return map;
}

keymap::Keymap pager_search_keymap() {
  using keymap::keys;
  return keymap::Keymap("pager-search")
      .bind("find", keys("enter"), "find")
      .bind("cancel", keys("escape"), "stop searching")
      .bind("delete", keys("backspace"), "delete a character");
}

std::vector<std::pair<std::size_t, std::size_t>> find_in(std::string_view text, std::string_view query) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  if (query.empty() || text.empty()) return out;
  if (ascii_only(text) && ascii_only(query)) return find_ascii(text, query);
  std::vector<char32_t> q;
  for (const Lowered& l : lowered_text(query)) q.push_back(l.c);
  const std::size_t m = q.size();
  // Knuth-Morris-Pratt: the longest proper border of each prefix of q.
  std::vector<std::size_t> border(m, 0);
  for (std::size_t i = 1, k = 0; i < m; ++i) {
    while (k > 0 && q[i] != q[k]) k = border[k - 1];
    if (q[i] == q[k]) ++k;
    border[i] = k;
  }
  const std::vector<Lowered> t = lowered_text(text);
  const std::size_t n = t.size();
  std::size_t k = 0;
  for (std::size_t i = 0; i < n; ++i) {
    while (k > 0 && t[i].c != q[k]) k = border[k - 1];
    if (t[i].c == q[k]) ++k;
    if (k < m) continue;
    const std::size_t first = i + 1 - m;
    const std::size_t end = t[i].end;
    out.emplace_back(t[first].start, end);
    // Past the rest of a source character only partly matched.
    std::size_t p = i + 1;
    while (p < n && t[p].start < end) ++p;
    i = p - 1;
    k = 0;
  }
  return out;
}

Pager::Pager(std::shared_ptr<const vorn::Renderable> renderable) {
  set({});
  content = std::move(renderable);
}

Pager::Pager(std::shared_ptr<const LineSource> lines) {
  set({});
  source = std::move(lines);
}

Pager Pager::lines(vorn::Lines given) {
  Pager pager;
  pager.set(std::move(given));
  return pager;
}

Pager& Pager::with_query(std::string_view text) & {
  query = std::string(text);
  find();
  return *this;
}

void Pager::set(vorn::Lines given) {
  plain.clear();
  plain.reserve(given.size());
  for (vorn::Line& line : given) {
    sanitize_in_place(line);
    plain.push_back(plain_of(line));
  }
  viewport.scroll.total = given.size();
  viewport.scroll.offset = given.empty() ? 0 : std::min(viewport.scroll.offset, given.size() - 1);
  viewport.lines = std::move(given);
  find();
}

void Pager::find() {
  hits.clear();
  current = 0;
  if (!query || query->empty()) return;
  if (source) {
    find_in_source();
    return;
  }
  for (std::size_t line = 0; line < plain.size(); ++line) add_hits(plain[line], *query, line, hits);
}

void Pager::find_in_source() {
  if (!width) return;
  // Outside a call that brings a console, the matches wait for the next.
  if (console_ == nullptr) {
    refind_ = true;
    return;
  }
  refind_ = false;
  const std::size_t n = source->size();
  for (std::size_t i = 0; i < n; ++i) {
    if (const std::optional<std::string_view> text = source->single(i, *width)) {
      add_hits(*text, *query, first_row_[i], hits);
      continue;
    }
    const vorn::Lines rows = source_rows(i);
    for (std::size_t k = 0; k < rows.size(); ++k) add_hits(plain_of(rows[k]), *query, first_row_[i] + k, hits);
  }
}

void Pager::index_source(const vorn::Console& console, std::size_t at) {
  console_ = &console;
  // The source line at the top stays at the top at the new width.
  std::optional<std::size_t> top;
  if (first_row_.size() > 1 && viewport.scroll.offset > 0) {
    const auto after = std::upper_bound(first_row_.begin(), first_row_.end() - 1, viewport.scroll.offset);
    top = static_cast<std::size_t>(after - first_row_.begin()) - 1;
  }
  width = at;
  const std::size_t n = source->size();
  first_row_.assign(n + 1, 0);
  std::size_t total = 0;
  for (std::size_t i = 0; i < n; ++i) {
    first_row_[i] = total;
    total += source->rows(i, console, at);
  }
  first_row_[n] = total;
  viewport.scroll.total = total;
  if (top && *top < n) viewport.scroll.offset = first_row_[*top];
  viewport.scroll.offset = total == 0 ? 0 : std::min(viewport.scroll.offset, total - 1);
  find();
}

vorn::Lines Pager::source_rows(std::size_t index) const {
  vorn::Lines rows = source->layout(index, *console_, width.value_or(1));
  if (rows.empty()) rows.emplace_back();
  for (vorn::Line& row : rows) sanitize_in_place(row);
  return rows;
}

void Pager::jump(long long delta, std::size_t rows) {
  if (hits.empty()) return;
  const auto count = static_cast<long long>(hits.size());
  long long next = (static_cast<long long>(current) + delta % count) % count;
  if (next < 0) next += count;
  current = static_cast<std::size_t>(next);
  const std::size_t line = hits[current].line;
  kit::ScrollState& scroll = viewport.scroll;
  if (line >= scroll.offset && line < scroll.offset + rows) return;
  const std::size_t wanted = line < scroll.offset ? line : line + 1 - rows;
  scroll.offset = std::min(wanted, scroll.total > rows ? scroll.total - rows : 0);
}

vorn::Line Pager::mark(const vorn::Line& line, std::size_t index) const {
  const auto first = std::lower_bound(hits.begin(), hits.end(), index,
                                      [](const Hit& hit, std::size_t wanted) { return hit.line < wanted; });
  auto last = first;
  while (last != hits.end() && last->line == index) ++last;
  if (first == last) return line;
  const vorn::Style& current_style = parsed_style("black on yellow");
  const vorn::Style& other_style = parsed_style("reverse");
  const auto current_hit = hits.begin() + static_cast<std::ptrdiff_t>(std::min(current, hits.size()));
  vorn::Line out;
  std::size_t column = 0;
  auto hit = first;
  for (const vorn::Segment& segment : line) {
    if (segment.control) {
      out.push_back(segment);
      continue;
    }
    for (std::size_t i = 0; i < segment.text.size();) {
      char32_t c = 0;
      const std::size_t n = vorn::utf8::decode(segment.text, i, c);
      while (hit != last && hit->end <= column) ++hit;
      std::optional<vorn::Style> style = segment.style;
      if (hit != last && hit->start <= column && column < hit->end) {
        const vorn::Style& light = hit == current_hit ? current_style : other_style;
        style = segment.style ? vorn::Style::combine(*segment.style, light) : light;
      }
      if (!out.empty() && !out.back().control && out.back().style == style) {
        out.back().text.append(segment.text, i, n);
      } else {
        out.emplace_back(segment.text.substr(i, n), style);
      }
      column += vorn::cells::char_cell_width(c);
      i += n;
    }
  }
  return out;
}

void Pager::layout(const component::Context& context) {
  if (source) {
    if (context.console == nullptr) return;
    console_ = context.console;
    if (width != context.width) index_source(*context.console, context.width);
    else if (refind_) find();
    return;
  }
  if (!content || width == context.width) return;
  vorn::Lines laid = context.lines_at(*content, context.width);
  width = context.width;
  set(std::move(laid));
}

// The console of the call in progress; a source is laid out only with it.
class Pager::HeldConsole {
 public:
  explicit HeldConsole(Pager& pager) : pager_(pager) {}
  ~HeldConsole() { pager_.console_ = nullptr; }
  HeldConsole(const HeldConsole&) = delete;
  HeldConsole& operator=(const HeldConsole&) = delete;

 private:
  Pager& pager_;
};

component::Flow<vorn::Unit> Pager::start(const component::Context& context) {
  const HeldConsole held(*this);
  layout(context);
  if (!hits.empty()) {
    current %= hits.size();
    jump(0, page_rows_for(context));
  }
  return component::Continue{};
}

component::Flow<vorn::Unit> Pager::handle(const event::Event& e, const component::Context& context) {
  const HeldConsole held(*this);
  layout(context);
  const std::size_t rows = page_rows_for(context);
  if (const auto* clicked = std::get_if<event::Link>(&e)) {
    link = clicked->url;
    return component::Continue{};
  }
  const auto* key = std::get_if<event::Key>(&e);
  if (search) {
    if (key == nullptr) return component::Continue{};
    const auto found = search_keymap.find(*key);
    const std::string action = found ? search_keymap.declared()[*found].action : std::string();
    if (action == "find") {
      query = std::move(*search);
      search.reset();
      find();
      for (std::size_t i = 0; i < hits.size(); ++i) {
        if (hits[i].line >= viewport.scroll.offset) {
          current = i;
          break;
        }
      }
      jump(0, rows);
    } else if (action == "cancel") {
      search.reset();
    } else if (action == "delete") {
      if (search->empty()) {
        search.reset();
      } else {
        search->erase(vorn::utf8::floor_boundary(*search, search->size() - 1));
      }
    } else if (key->code == event::KeyCode::Char) {
      vorn::utf8::append(*search, key->character);
    }
    return component::Continue{};
  }
  if (key == nullptr) {
    if (const auto* mouse = std::get_if<event::Mouse>(&e)) viewport.scroll.handle_mouse(*mouse, rows);
    return component::Continue{};
  }
  const auto found = keymap_.find(*key);
  if (!found) return component::Ignored{};
  const std::string& action = keymap_.declared()[*found].action;
  if (action == "quit") return component::Done<vorn::Unit>{vorn::Unit{}};
  if (action == "search") {
    search = std::string();
    return component::Continue{};
  }
  if (action == "next-match" || action == "previous-match") {
    jump(action == "next-match" ? 1 : -1, rows);
    return component::Continue{};
  }
  if (viewport.scroll.act(action, rows)) return component::Continue{};
  return component::Ignored{};
}

std::string Pager::status_text(std::size_t rows, std::size_t shown_lines) const {
  const kit::ScrollState& scroll = viewport.scroll;
  std::string position;
  if (content && !source && viewport.lines.empty()) {
    position = fmt::format("all {} lines", shown_lines);
  } else if (scroll.total > rows) {
    position = fmt::format("lines {}\u2013{} of {}", scroll.offset + 1, std::min(scroll.offset + rows, scroll.total),
                           scroll.total);
  } else {
    position = fmt::format("all {} lines", scroll.total);
  }
  std::string found;
  if (query && !hits.empty()) {
    found = fmt::format(" \u00b7 match {}/{} \u00b7 n/N", current + 1, hits.size());
  } else if (query) {
    found = " \u00b7 no match for " + kit::shown(vorn::detail::quote_literal(*query));
  }
  std::string clicked;
  if (link) clicked = " \u00b7 link " + kit::shown(*link);
  return position + found + clicked + " \u00b7 / search \u00b7 q quit";
}

component::View Pager::render(const component::Context& context) {
  const std::size_t rows = page_rows_for(context);
  component::View view;
  const HeldConsole held(*this);
  if (source) {
    layout(context);
    // The rows shown, each source line laid out once for all its rows.
    const std::size_t total = viewport.scroll.total;
    std::size_t row = viewport.scroll.offset;
    if (row < total && console_ != nullptr && width) {
      std::size_t index =
          static_cast<std::size_t>(std::upper_bound(first_row_.begin(), first_row_.end(), row) - first_row_.begin()) - 1;
      while (row < total && view.lines.size() < rows) {
        const vorn::Lines laid = source_rows(index);
        for (std::size_t k = row - first_row_[index]; k < laid.size() && view.lines.size() < rows; ++k, ++row)
          view.lines.push_back(kit::fit(mark(laid[k], row), context.width));
        row = first_row_[++index];
      }
    }
    view.lines.resize(std::min(rows, std::max<std::size_t>(total, 1)));
  } else {
    render_lines(context, rows, view);
  }
  if (search) {
    vorn::Line line{vorn::Segment("/", theme.prompt_style), vorn::Segment(kit::shown(*search))};
    const std::size_t row = view.lines.size();
    view.lines.push_back(kit::fit(line, context.width));
    view.cursor = std::make_pair(row, vorn::cells::cell_len(kit::shown(*search)) + 1);
  } else {
    const std::size_t n = source ? viewport.scroll.total : shown_;
    view.lines.push_back(kit::fit(vorn::Line{vorn::Segment(status_text(rows, n), theme.muted_style)}, context.width));
  }
  return view;
}

void Pager::render_lines(const component::Context& context, std::size_t rows, component::View& view) {
  vorn::Lines fresh;
  const vorn::Lines* shown = &viewport.lines;
  std::size_t first = viewport.scroll.offset;
  if (content && !width) {
    fresh = context.lines_at(*content, context.width);
    for (vorn::Line& line : fresh) line = paint::sanitize_line(line);
    shown = &fresh;
    first = 0;
  }
  const std::size_t n = shown->size();
  for (std::size_t i = first; i < n && view.lines.size() < rows; ++i) {
    const vorn::Line marked = shown == &fresh ? (*shown)[i] : mark((*shown)[i], i);
    view.lines.push_back(kit::fit(marked, context.width));
  }
  view.lines.resize(std::min(rows, std::max<std::size_t>(n, 1)));
  shown_ = n;
}

component::Prompted<vorn::Unit> Pager::prompt(policy::LineIo& io) {
  if (source) {
    const vorn::Console console = vorn::ConsoleBuilder().build();
    const HeldConsole held(*this);
    console_ = &console;
    index_source(console, width.value_or(console.width()));
    for (std::size_t i = 0; i < source->size(); ++i) {
      for (const vorn::Line& row : source_rows(i)) {
        io.write(plain_of(row));
        io.write("\n");
      }
    }
    return std::optional<vorn::Unit>(vorn::Unit{});
  }
  if (content && !width) {
    const vorn::Console console = vorn::ConsoleBuilder().build();
    set(console.render_lines(*content, console.options(), false));
  }
  for (const std::string& line : plain) {
    io.write(line);
    io.write("\n");
  }
  return std::optional<vorn::Unit>(vorn::Unit{});
}

}  // namespace vorn_interact::components::pager
