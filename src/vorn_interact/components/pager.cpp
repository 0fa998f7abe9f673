#include "vorn_interact/components/pager.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <chrono>
#include <cstdint>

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

// Whether a line's character shows as a character of its own picture (a
// tab as spaces, a control as its symbol) rather than as itself.
bool shown_otherwise(char32_t c) { return c < 0x20 || c == 0x7f || (c >= 0x80 && c <= 0x9f); }

// The matches `found` (byte ranges of `text`, in order) spread over `rows`,
// the texts of the rows `text` lays out to: one hit a row a match covers,
// appended in order. The rows' characters are lined up with the text's: a
// wrap drops the spaces it breaks at, a tab shows as spaces and a control as
// a symbol. False when a row shows a character the text does not account
// for (nothing is appended then).
bool spread_hits(std::string_view text, const std::vector<std::pair<std::size_t, std::size_t>>& found,
                 const std::vector<std::string>& rows, std::vector<Hit>& out) {
  std::vector<Hit> spread;
  std::size_t s = 0;       // the next byte of the text
  std::size_t last = 0;    // where the character shown last starts
  bool extends = false;    // whether that one shows as more than one
  std::size_t m = 0;       // the first match not yet passed
  std::size_t parts = 0;   // the pieces of match m so far
  for (std::size_t k = 0; k < rows.size(); ++k) {
    const std::string& row = rows[k];
    PrefixCells cells(row);
    std::optional<std::pair<std::size_t, std::size_t>> piece;  // bytes of the row
    auto close = [&] {
      if (!piece) return;
      const std::size_t from = cells.at(piece->first);
      spread.push_back(Hit{k, from, cells.at(piece->second), parts++});
      piece.reset();
    };
    for (std::size_t i = 0; i < row.size();) {
      char32_t c = 0;
      const std::size_t n = vorn::utf8::decode(row, i, c);
      char32_t t = 0;
      std::size_t tn = s < text.size() ? vorn::utf8::decode(text, s, t) : 0;
      if (tn > 0 && t != c && c != ' ' && (t == ' ' || t == '\t')) {
        while (s < text.size() && (text[s] == ' ' || text[s] == '\t')) ++s;
        tn = s < text.size() ? vorn::utf8::decode(text, s, t) : 0;
      }
      std::optional<std::size_t> at;
      if (tn > 0 && (t == c || shown_otherwise(t))) {
        at = s;
        extends = t != c;
        last = s;
        s += tn;
      } else if (extends && c == ' ') {
        at = last;  // the rest of a tab's spaces
      } else if (c != ' ') {
        return false;
      }
      if (at) {
        if (m < found.size() && found[m].second <= *at) close();
        while (m < found.size() && found[m].second <= *at) {
          ++m;
          parts = 0;
        }
      }
      if (at && m < found.size() && found[m].first <= *at) {
        if (piece) piece->second = i + n;
        else piece = std::make_pair(i, i + n);
      } else {
        close();
      }
      i += n;
    }
    close();
  }
  out.insert(out.end(), spread.begin(), spread.end());
  return true;
}

// The first pieces of the matches among `hits`.
std::size_t match_count(const std::vector<Hit>& hits) {
  return static_cast<std::size_t>(std::count_if(hits.begin(), hits.end(), [](const Hit& h) { return h.part == 0; }));
}

}  // namespace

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
  // An ASCII query matches ASCII characters only, but for the two whose
  // lower case holds an ASCII letter (U+0130 holds "i", the Kelvin sign is
  // "k"): without them, or without those letters in the query, the matches
  // are found on the bytes themselves, a byte of a longer character never
  // being one of the query's.
  if (ascii_only(query)) {
    const bool folded_in =
        std::any_of(query.begin(), query.end(), [](char c) { return ascii_lower(c) == 'i' || ascii_lower(c) == 'k'; });
    if (!folded_in ||
        (text.find("\xC4\xB0") == std::string_view::npos && text.find("\xE2\x84\xAA") == std::string_view::npos))
      return find_ascii(text, query);
  }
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

Pager::Pager(std::shared_ptr<AnsiLines> lines) {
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
    reset_search();
    // Outside a call that brings a console, the search waits for the next.
    if (console_ == nullptr || !width) {
      refind_ = true;
      return;
    }
    refind_ = false;
    start_search(Pending::Forward, Spot{}, 0, page_rows_);
    return;
  }
  for (std::size_t line = 0; line < plain.size(); ++line) add_hits(plain[line], *query, line, hits);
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

namespace {

// `line` with the matches [first, last) on it highlighted, `current` (when
// among them) as the current one.
vorn::Line highlight(const vorn::Line& line, const Hit* first, const Hit* last, const Hit* current_hit) {
  if (first == last) return line;
  const vorn::Style& current_style = parsed_style("black on yellow");
  const vorn::Style& other_style = parsed_style("reverse");
  vorn::Line out;
  std::size_t column = 0;
  const Hit* hit = first;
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

}  // namespace

vorn::Line Pager::mark(const vorn::Line& line, std::size_t index) const {
  const auto first = std::lower_bound(hits.begin(), hits.end(), index,
                                      [](const Hit& hit, std::size_t wanted) { return hit.line < wanted; });
  auto last = first;
  while (last != hits.end() && last->line == index) ++last;
  if (first == last) return line;
  const Hit* base = hits.data();
  return highlight(line, base + (first - hits.begin()), base + (last - hits.begin()),
                   base + std::min(current, hits.size()));
}

void Pager::layout(const component::Context& context) {
  if (source) {
    if (context.console == nullptr) return;
    console_ = context.console;
    page_rows_ = page_rows_for(context);
    if (width != context.width) {
      // The line at the top stays at the top at the new width, and the
      // current match is looked for again from its line.
      const bool first = !width;
      width = context.width;
      cache_.clear();
      cached_rows_ = 0;
      top_.row = 0;
      // A text of a few megabytes is counted at once.
      if (first) source->count_on(8u << 20);
      if (found_ && !refind_) {
        const std::uint64_t line = found_->spot.line;
        reset_search();
        start_search(Pending::Forward, Spot{line, 0}, 0, page_rows_, false);
      }
    }
    if (refind_) find();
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
  if (source) {
    // A stream's first screen: what arrives at once.
    if (source->open()) source->read_on(AnsiLines::LONG_LINE, 20);
    return component::Continue{};
  }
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
  if (source && std::holds_alternative<event::Tick>(e)) {
    background(rows);
    return component::Continue{};
  }
  // A key stops a search reading on and the following of a stream.
  if (source && key != nullptr) pending_ = Pending::None;
  if (search) {
    if (key == nullptr) return component::Continue{};
    const auto found = search_keymap.find(*key);
    const std::string action = found ? search_keymap.declared()[*found].action : std::string();
    if (action == "find") {
      query = std::move(*search);
      search.reset();
      if (source) {
        refind_ = false;
        reset_search();
        start_search(Pending::Forward, top_, 0, rows);
        return component::Continue{};
      }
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
    if (const auto* mouse = std::get_if<event::Mouse>(&e)) {
      if (source && mouse->kind == event::MouseKind::WheelUp) scroll_source("wheel-up", rows);
      else if (source && mouse->kind == event::MouseKind::WheelDown) scroll_source("wheel-down", rows);
      else if (!source) viewport.scroll.handle_mouse(*mouse, rows);
    }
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
    const bool forward = action == "next-match";
    if (!source) {
      jump(forward ? 1 : -1, rows);
    } else if (found_) {
      start_search(forward ? Pending::Forward : Pending::Backward, found_->spot,
                   forward ? found_->start + 1 : found_->start, rows);
    }
    return component::Continue{};
  }
  if (source) {
    if (action != "scroll-up" && action != "scroll-down" && action != "page-up" && action != "page-down" &&
        action != "top" && action != "bottom")
      return component::Ignored{};
    scroll_source(action, rows);
    return component::Continue{};
  }
  if (viewport.scroll.act(action, rows)) return component::Continue{};
  return component::Ignored{};
}

std::string Pager::status_text(std::size_t rows, std::size_t shown_lines) const {
  const kit::ScrollState& scroll = viewport.scroll;
  std::string position;
  if (source) {
    position = const_cast<Pager*>(this)->source_position(rows);
  } else if (content && viewport.lines.empty()) {
    position = fmt::format("all {} lines", shown_lines);
  } else if (scroll.total > rows) {
    position = fmt::format("lines {}\u2013{} of {}", scroll.offset + 1, std::min(scroll.offset + rows, scroll.total),
                           scroll.total);
  } else {
    position = fmt::format("all {} lines", scroll.total);
  }
  std::string found;
  if (source) {
    found = const_cast<Pager*>(this)->source_match();
  } else if (query && !hits.empty()) {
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
    render_source(context, rows, view);
  } else {
    render_lines(context, rows, view);
  }
  if (search) {
    vorn::Line line{vorn::Segment("/", theme.prompt_style), vorn::Segment(kit::shown(*search))};
    const std::size_t row = view.lines.size();
    view.lines.push_back(kit::fit(line, context.width));
    view.cursor = std::make_pair(row, vorn::cells::cell_len(kit::shown(*search)) + 1);
  } else {
    const std::size_t n = source ? 0 : shown_;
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
    if (!width) width = console.width();
    while (source->open()) source->read_on(64u << 20, 1000);
    for (std::optional<std::uint64_t> line = 0; line; line = source->next(*line)) {
      for (const vorn::Line& row : *rows_at(*line)) {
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

// ---- a source laid out as it is shown

std::optional<component::Duration> Pager::tick() {
  if (!source) return std::nullopt;
  const bool busy = pending_ != Pending::None || refind_ || (!source->open() && !source->settled()) ||
                    (query && !query->empty() && !counted_all_ && !source->open());
  return busy ? std::chrono::milliseconds(10) : std::chrono::milliseconds(100);
}

std::shared_ptr<const vorn::Lines> Pager::rows_at(std::uint64_t line) {
  for (auto it = cache_.rbegin(); it != cache_.rend(); ++it)
    if (it->first == line) return it->second;
  vorn::Lines rows = source->layout(line, *console_, width.value_or(1));
  if (rows.empty()) rows.emplace_back();
  for (vorn::Line& row : rows) sanitize_in_place(row);
  auto shared = std::make_shared<const vorn::Lines>(std::move(rows));
  // The last line of a stream may still grow: laid out again each time.
  if (!source->whole(line)) return shared;
  // A few screens' worth is kept, counted in rows: a long line lays out to
  // many.
  cached_rows_ += shared->size();
  cache_.emplace_back(line, shared);
  std::size_t drop = 0;
  while (cache_.size() - drop > 1 && (cache_.size() - drop > 512 || cached_rows_ > 4096)) {
    cached_rows_ -= cache_[drop].second->size();
    ++drop;
  }
  if (drop > 0) cache_.erase(cache_.begin(), cache_.begin() + static_cast<std::ptrdiff_t>(drop));
  return shared;
}

std::size_t Pager::row_count(std::uint64_t line) {
  if (source->single(line, width.value_or(1))) return 1;
  return rows_at(line)->size();
}

std::optional<Pager::Spot> Pager::step_down(Spot spot) {
  if (spot.row + 1 < row_count(spot.line)) return Spot{spot.line, spot.row + 1};
  const std::optional<std::uint64_t> next = source->next(spot.line);
  if (!next) return std::nullopt;
  return Spot{*next, 0};
}

std::optional<Pager::Spot> Pager::step_up(Spot spot) {
  if (spot.row > 0) return Spot{spot.line, spot.row - 1};
  const std::optional<std::uint64_t> previous = source->previous(spot.line);
  if (!previous) return std::nullopt;
  return Spot{*previous, row_count(*previous) - 1};
}

Pager::Spot Pager::bottom_spot(std::size_t rows) {
  const std::uint64_t last = source->last();
  Spot spot{last, row_count(last) - 1};
  for (std::size_t i = 1; i < rows; ++i) {
    const std::optional<Spot> up = step_up(spot);
    if (!up) break;
    spot = *up;
  }
  return spot;
}

void Pager::clamp_top(std::size_t rows) {
  Spot spot = top_;
  for (std::size_t i = 1; i < rows; ++i) {
    const std::optional<Spot> down = step_down(spot);
    if (!down) {
      top_ = bottom_spot(rows);
      return;
    }
    spot = *down;
  }
}

void Pager::scroll_source(const std::string& action, std::size_t rows) {
  if (console_ == nullptr || !width) return;
  auto down = [&](std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      const std::optional<Spot> next = step_down(top_);
      if (!next) break;
      top_ = *next;
    }
    clamp_top(rows);
  };
  auto up = [&](std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      const std::optional<Spot> previous = step_up(top_);
      if (!previous) break;
      top_ = *previous;
    }
  };
  const std::size_t page = std::max<std::size_t>(rows, 1);
  if (action == "top") {
    top_ = Spot{};
  } else if (action == "bottom") {
    // A stream is followed to its end, what has arrived shown meanwhile; a
    // file shows what was written to it since (a log still written to).
    if (source->open()) {
      source->read_on(8u << 20, 0);
      if (source->open()) pending_ = Pending::Follow;
    } else if (source->grow()) {
      took_more();
    }
    top_ = bottom_spot(rows);
  } else if (action == "page-down") {
    down(page);
  } else if (action == "page-up") {
    up(page);
  } else if (action == "scroll-down") {
    down(1);
  } else if (action == "scroll-up") {
    up(1);
  } else if (action == "wheel-down") {
    down(3);
  } else if (action == "wheel-up") {
    up(3);
  }
}

std::vector<Hit> Pager::line_hits(std::uint64_t line) {
  std::vector<Hit> out;
  if (!query || query->empty()) return out;
  if (const std::optional<std::string> text = source->single(line, width.value_or(1))) {
    add_hits(*text, *query, 0, out);
    return out;
  }
  // The rows show the line's text in pieces: it is searched whole, so a
  // match a wrap splits is found, and its pieces are marked on their rows.
  // A row may show what the text does not hold (a control made visible, a
  // tab as spaces, which a query of neither spaces nor tabs cannot match):
  // those rows are searched as they show too.
  bool controls = false;
  const std::string text = source->plain(line, controls);
  const bool tabs_shown = text.find('\t') != std::string::npos && query->find_first_of(" \t") != std::string::npos;
  const auto found = find_in(text, *query);
  if (!controls && !tabs_shown && found.empty()) return out;
  const std::shared_ptr<const vorn::Lines> rows = rows_at(line);
  std::vector<std::string> texts;
  texts.reserve(rows->size());
  for (const vorn::Line& row : *rows) texts.push_back(plain_of(row));
  // A line still holding raw controls is searched as its rows show it: the
  // pictures they are drawn as can take the place of text the decoder
  // keeps, and its rows cannot be lined up with the text safely.
  const bool spread = found.empty() || (!controls && spread_hits(text, found, texts, out));
  if (spread && !controls && !tabs_shown) return out;
  std::vector<Hit> shown;
  for (std::size_t k = 0; k < texts.size(); ++k) add_hits(texts[k], *query, k, shown);
  if (!spread) return shown;
  // What the rows show beyond the text, after the matches of the text (a
  // match overlapping one of those is that one).
  const std::size_t pieces = out.size();
  for (const Hit& hit : shown) {
    auto on = std::lower_bound(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(pieces), hit.line,
                               [](const Hit& h, std::size_t row) { return h.line < row; });
    bool overlaps = false;
    for (; on != out.begin() + static_cast<std::ptrdiff_t>(pieces) && on->line == hit.line; ++on)
      overlaps = overlaps || (on->start < hit.end && hit.start < on->end);
    if (!overlaps) out.push_back(hit);
  }
  return out;
}

void Pager::took_more() {
  // The old last line may have run on: laid out again, and the matches
  // counted again (the current one stays).
  cache_.clear();
  cached_rows_ = 0;
  recount_matches();
}

void Pager::recount_matches() {
  match_counts_.clear();
  counted_to_ = 0;
  counted_all_ = false;
  ordinal_.reset();
}

void Pager::reset_search() {
  found_.reset();
  no_match_ = false;
  pending_ = Pending::None;
  recount_matches();
}

void Pager::start_search(Pending direction, Spot from, std::size_t start, std::size_t rows, bool show) {
  if (console_ == nullptr || !width) return;
  pending_ = direction;
  show_ = show;
  search_from_ = from;
  search_start_ = start;
  wrapped_ = false;
  search_origin_ = from.line;
  search_on(32u << 20, rows);
  if (!counted_all_) count_matches(16u << 20);
}

void Pager::search_on(std::size_t budget, std::size_t rows) {
  const bool forward = pending_ == Pending::Forward;
  Spot from = search_from_;
  std::size_t start = search_start_;
  std::uint64_t spent = 0;
  auto none = [&] {
    found_.reset();
    ordinal_.reset();
    no_match_ = true;
    pending_ = Pending::None;
  };
  while (spent < budget) {
    if (wrapped_ && (forward ? from.line > search_origin_ : from.line < search_origin_)) return none();
    const std::vector<Hit> found = line_hits(from.line);
    // The nearest match after (or before) the place, by its first piece.
    const Hit* pick = nullptr;
    auto before = [](const Hit& a, std::size_t row, std::size_t cell) {
      return a.line < row || (a.line == row && a.start < cell);
    };
    for (const Hit& hit : found) {
      if (hit.part != 0) continue;
      const bool after = !before(hit, from.row, start);
      if (forward && after && (pick == nullptr || before(hit, pick->line, pick->start))) pick = &hit;
      if (!forward && !after && (pick == nullptr || before(*pick, hit.line, hit.start))) pick = &hit;
    }
    if (pick != nullptr) {
      const Hit* tail = pick;
      while (tail + 1 != found.data() + found.size() && tail[1].part != 0) ++tail;
      found_ = Found{Spot{from.line, pick->line}, pick->start, pick->end, tail->line - pick->line};
      ordinal_.reset();
      no_match_ = false;
      pending_ = Pending::None;
      if (show_) show_found(rows);
      return;
    }
    if (forward) {
      std::optional<std::uint64_t> next = source->next(from.line);
      if (!next) {
        if (source->open()) break;  // on when more arrives
        if (wrapped_) return none();
        wrapped_ = true;
        next = 0;
      }
      spent += *next > from.line ? *next - from.line : 1;
      from = Spot{*next, 0};
      start = 0;
    } else {
      std::optional<std::uint64_t> previous = source->previous(from.line);
      if (!previous) {
        if (wrapped_) return none();
        wrapped_ = true;
        previous = source->last();
      }
      spent += from.line > *previous ? from.line - *previous : 1;
      from = Spot{*previous, SIZE_MAX};
      start = SIZE_MAX;
    }
  }
  search_from_ = from;
  search_start_ = start;
}

void Pager::show_found(std::size_t rows) {
  if (!found_) return;
  // The whole match when its rows fit, else its first row at the top.
  const Spot target = found_->spot;
  Spot last = target;
  const std::size_t more = std::min(found_->more_rows, rows > 0 ? rows - 1 : 0);
  for (std::size_t i = 0; i < more; ++i) {
    const std::optional<Spot> down = step_down(last);
    if (!down) break;
    last = *down;
  }
  Spot spot = top_;
  bool first_shown = false;
  for (std::size_t i = 0; i < rows; ++i) {
    first_shown = first_shown || spot == target;
    if (first_shown && spot == last) return;
    const std::optional<Spot> down = step_down(spot);
    if (!down) break;
    spot = *down;
  }
  const bool above = target.line < top_.line || (target.line == top_.line && target.row < top_.row);
  if (above || found_->more_rows >= rows) {
    top_ = target;
  } else {
    Spot first = last;
    for (std::size_t i = 1; i < rows; ++i) {
      const std::optional<Spot> up = step_up(first);
      if (!up) break;
      first = *up;
    }
    top_ = first;
  }
  clamp_top(rows);
}

void Pager::count_matches(std::size_t budget) {
  std::uint64_t spent = 0;
  while (spent < budget && !counted_all_) {
    const std::uint64_t line = counted_to_;
    const std::optional<std::uint64_t> next = source->next(line);
    // The last line of a stream may still grow: counted once it has ended.
    if (!next && source->open()) return;
    const auto block = static_cast<std::size_t>(line / AnsiLines::BLOCK);
    if (match_counts_.size() <= block) match_counts_.resize(block + 1, 0);
    match_counts_[block] += match_count(line_hits(line));
    if (!next) {
      counted_all_ = true;
      return;
    }
    spent += *next - line;
    counted_to_ = *next;
  }
}

void Pager::background(std::size_t rows) {
  if (console_ == nullptr || !width) return;
  constexpr std::size_t SLICE = 8u << 20;
  // Following a stream or searching on in it, what goes on arriving is
  // taken for a few milliseconds of each tick (keys are read between them).
  constexpr int STREAM_MS = 8;
  if (pending_ == Pending::Follow) {
    source->read_on(SLICE, 0, STREAM_MS);
    top_ = bottom_spot(rows);
    if (!source->open()) pending_ = Pending::None;
  } else if (pending_ == Pending::Forward || pending_ == Pending::Backward) {
    if (pending_ == Pending::Forward && source->open()) source->read_on(SLICE, 0, STREAM_MS);
    search_on(SLICE, rows);
  } else if (source->open() && end_shown_ && rows_shown_ < rows) {
    // A screen not yet full takes what has arrived.
    source->read_on(AnsiLines::LONG_LINE, 0);
  }
  source->count_on(SLICE);
  if (query && !query->empty() && !counted_all_) count_matches(SLICE / 2);
}

void Pager::render_source(const component::Context& context, std::size_t rows, component::View& view) {
  end_shown_ = false;
  rows_shown_ = 0;
  if (console_ == nullptr || !width) {
    view.lines.resize(1);
    return;
  }
  Spot spot = top_;
  bottom_line_ = spot.line;
  std::size_t last_row = 0;
  std::size_t rows_of_last = 1;
  for (;;) {
    const std::shared_ptr<const vorn::Lines> laid = rows_at(spot.line);
    const std::vector<Hit> found = line_hits(spot.line);
    // The current match's pieces, marked as current.
    std::vector<std::pair<Hit, bool>> marks;
    marks.reserve(found.size());
    bool now = false;
    for (const Hit& hit : found) {
      if (hit.part == 0)
        now = found_ && found_->spot == Spot{spot.line, hit.line} && found_->start == hit.start;
      marks.emplace_back(hit, now);
    }
    std::stable_sort(marks.begin(), marks.end(), [](const auto& a, const auto& b) {
      return a.first.line < b.first.line || (a.first.line == b.first.line && a.first.start < b.first.start);
    });
    auto next_mark = marks.begin();
    for (std::size_t k = spot.row; k < laid->size() && view.lines.size() < rows; ++k) {
      while (next_mark != marks.end() && next_mark->first.line < k) ++next_mark;
      std::vector<Hit> on;
      std::optional<std::size_t> current_at;
      for (; next_mark != marks.end() && next_mark->first.line == k; ++next_mark) {
        if (next_mark->second) current_at = on.size();
        on.push_back(next_mark->first);
      }
      const Hit* first = on.data();
      const Hit* current_hit = current_at ? first + *current_at : nullptr;
      view.lines.push_back(kit::fit(highlight((*laid)[k], first, first + on.size(), current_hit), context.width));
      last_row = k;
    }
    bottom_line_ = spot.line;
    rows_of_last = laid->size();
    if (view.lines.size() >= rows) break;
    const std::optional<std::uint64_t> next = source->next(spot.line);
    if (!next) break;
    spot = Spot{*next, 0};
  }
  end_shown_ = last_row + 1 >= rows_of_last && !source->next(bottom_line_);
  rows_shown_ = view.lines.size();
  view.lines.resize(std::min(rows, std::max<std::size_t>(view.lines.size(), 1)));
}

std::string Pager::source_position(std::size_t rows) {
  const std::optional<std::size_t> total = source->count();
  if (top_ == Spot{} && end_shown_ && rows_shown_ <= rows && total) return fmt::format("all {} lines", *total);
  const std::optional<std::size_t> first = source->number(top_.line);
  const std::optional<std::size_t> last = source->number(bottom_line_);
  const std::string from = first ? std::to_string(*first + 1) : std::string("?");
  const std::string to = last ? std::to_string(*last + 1) : std::string("?");
  // Lines not all counted yet: at least those.
  const std::string of = total ? std::to_string(*total)
                               : std::to_string(std::max(source->counted(), last ? *last + 1 : 0)) + "+";
  return fmt::format("lines {}\u2013{} of {}", from, to, of);
}

std::string Pager::source_match() {
  if (!query) return std::string();
  const std::string quoted = kit::shown(vorn::detail::quote_literal(*query));
  if (pending_ == Pending::Forward || pending_ == Pending::Backward) return " \u00b7 searching for " + quoted;
  if (!found_) return no_match_ || query->empty() ? " \u00b7 no match for " + quoted : std::string();
  std::size_t total = 0;
  for (const std::size_t n : match_counts_) total += n;
  std::string ordinal = "?";
  const bool found_counted = counted_all_ || counted_to_ > found_->spot.line;
  // Matches not all counted yet: at least those, and the one shown when the
  // count has not reached it.
  if (!found_counted) ++total;
  if (found_counted) {
    if (!ordinal_) {
      const auto block = static_cast<std::size_t>(found_->spot.line / AnsiLines::BLOCK);
      std::size_t k = 0;
      for (std::size_t b = 0; b < block && b < match_counts_.size(); ++b) k += match_counts_[b];
      // The lines of its block before it, then its own matches before it.
      const std::uint64_t from = std::uint64_t{block} * AnsiLines::BLOCK;
      for (std::optional<std::uint64_t> line = source->previous(found_->spot.line); line && *line >= from;
           line = source->previous(*line))
        k += match_count(line_hits(*line));
      for (const Hit& hit : line_hits(found_->spot.line)) {
        if (hit.part == 0 && (hit.line < found_->spot.row || (hit.line == found_->spot.row && hit.start < found_->start)))
          ++k;
      }
      ordinal_ = k + 1;
    }
    ordinal = std::to_string(*ordinal_);
  }
  return fmt::format(" \u00b7 match {}/{}{} \u00b7 n/N", ordinal, total, counted_all_ ? "" : "+");
}

}  // namespace vorn_interact::components::pager
