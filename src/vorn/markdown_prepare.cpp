#include "vorn/markdown_prepare.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "vorn/markdown/chars.h"
#include "vorn/markdown_url.h"

namespace vorn::markdown {
namespace {

using detail::decode_at;
using detail::decode_before;
using detail::is_ascii_punct;

std::size_t char_len_before(std::string_view s, std::size_t i) {
  std::size_t j = i;
  while (j > 0 && i - j < 4) {
    --j;
    if ((static_cast<unsigned char>(s[j]) & 0xC0) != 0x80) break;
  }
  return i - j;
}

bool is_white_space(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)) != 0; }
bool is_trim_space(char32_t c) { return is_white_space(c) || (c >= 0x1C && c <= 0x1F); }

std::string_view trim_cell(std::string_view s) {
  while (!s.empty()) {
    std::size_t len = 0;
    if (!is_trim_space(decode_at(s, 0, len))) break;
    s.remove_prefix(len);
  }
  while (!s.empty()) {
    if (!is_trim_space(decode_before(s, s.size()))) break;
    s.remove_suffix(char_len_before(s, s.size()));
  }
  return s;
}

// ---- Pass 1 ----

bool delimiter_cell_ok(std::string_view cell) {
  std::size_t i = 0;
  if (i < cell.size() && cell[i] == ':') ++i;
  std::size_t dashes = 0;
  while (i < cell.size() && cell[i] == '-') {
    ++i;
    ++dashes;
  }
  if (dashes == 0) return false;
  if (i < cell.size() && cell[i] == ':') ++i;
  return i == cell.size();
}

// The number of columns of a well-formed delimiter row, or none.
std::optional<std::size_t> delimiter_columns(std::string_view row) {
  while (!row.empty() && (row.front() == ' ' || row.front() == '\t')) row.remove_prefix(1);
  if (row.size() < 2) return std::nullopt;
  const char first = row[0], second = row[1];
  if (first != '-' && first != '|' && first != ':') return std::nullopt;
  const bool second_ok = second == '-' || second == ':' || second == '|' ||
                         ((second == ' ' || second == '\t') && first != '-');
  if (!second_ok) return std::nullopt;
  for (std::size_t i = 2; i < row.size(); ++i) {
    const char c = row[i];
    if (c != '-' && c != ':' && c != '|' && c != ' ' && c != '\t') return std::nullopt;
  }
  std::vector<std::string_view> pieces;
  std::size_t from = 0;
  for (std::size_t i = 0; i <= row.size(); ++i) {
    if (i == row.size() || row[i] == '|') {
      pieces.push_back(trim_cell(row.substr(from, i - from)));
      from = i + 1;
    }
  }
  std::size_t columns = 0;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (pieces[i].empty()) {
      if (i == 0 || i + 1 == pieces.size()) continue;
      return std::nullopt;
    }
    if (!delimiter_cell_ok(pieces[i])) return std::nullopt;
    ++columns;
  }
  return columns;
}

std::optional<std::size_t> header_cells(std::string_view line) {
  line = trim_cell(line);
  if (line.find('|') == std::string_view::npos) return std::nullopt;
  std::vector<std::string> cells(1);
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '|') {
      if (!cells.back().empty() && i > 0 && line[i - 1] == '\\') {
        cells.back().back() = '|';
      } else {
        cells.emplace_back();
      }
    } else {
      cells.back().push_back(line[i]);
    }
  }
  if (!cells.empty() && cells.front().empty()) cells.erase(cells.begin());
  if (!cells.empty() && cells.back().empty()) cells.pop_back();
  return cells.size();
}

bool table_is_valid(std::string_view slice) {
  std::size_t nl = slice.find('\n');
  std::string_view header = slice.substr(0, nl);
  std::string_view delimiter;
  if (nl != std::string_view::npos) {
    std::string_view after = slice.substr(nl + 1);
    delimiter = after.substr(0, after.find('\n'));
  }
  while (!header.empty() && header.back() == '\r') header.remove_suffix(1);
  while (!delimiter.empty() && delimiter.back() == '\r') delimiter.remove_suffix(1);
  std::optional<std::size_t> columns = delimiter_columns(delimiter);
  if (!columns) return false;
  std::optional<std::size_t> cells = header_cells(header);
  return cells && *cells >= 1 && *cells == *columns;
}

bool is_container(const Event& e) {
  return e.tag == Tag::BlockQuote || e.tag == Tag::List;
}

// ---- Pass 3 ----

Event text_event(std::string text, std::size_t start, std::size_t end) {
  Event e;
  e.kind = EventKind::Text;
  e.text = std::move(text);
  e.start = start;
  e.end = end;
  return e;
}

}  // namespace

bool is_punct_char(char32_t c) {
  if (c < 0x80) return is_ascii_punct(c);
  const auto u = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(u, UCHAR_ALPHABETIC)) return false;
  const int8_t type = u_charType(u);
  if (type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER) return false;
  if (is_white_space(c)) return false;
  if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) return false;
  return true;
}

namespace {

// Events with their ranges moved by `shift`, handed on.
class Shifted final : public EventSink {
 public:
  Shifted(EventSink& next, std::size_t shift) : next_(next), shift_(shift) {}
  void event(Event&& e) override {
    e.start += shift_;
    e.end += shift_;
    next_.event(std::move(e));
  }

 private:
  EventSink& next_;
  std::size_t shift_;
};

// Pass 1 as a stage: a table at depth 0 that fails the check is dropped up to
// its end, its slice parsed again in its place. Each stage knows the type of
// the next, whose event() it calls directly.
template <typename Next>
class TableCheck final : public EventSink {
 public:
  TableCheck(std::string_view source, Next& next) : source_(source), next_(next) {}
  void event(Event&& e) override {
    if (skipping_) {
      if (e.kind == EventKind::End && e.tag == Tag::Table) skipping_ = false;
      return;
    }
    if (e.kind == EventKind::Start && is_container(e)) ++depth_;
    if (e.kind == EventKind::End && is_container(e) && depth_ > 0) --depth_;
    if (e.kind == EventKind::Start && e.tag == Tag::Table && depth_ == 0) {
      const std::size_t start = std::min(e.start, source_.size());
      const std::size_t end = std::clamp(e.end, start, source_.size());
      const std::string_view slice = source_.substr(start, end - start);
      if (!table_is_valid(slice)) {
        Shifted shifted(next_, start);
        parse_events(slice, ParserOptions{}, shifted);
        skipping_ = true;
        return;
      }
    }
    next_.event(std::move(e));
  }

 private:
  std::string_view source_;
  Next& next_;
  std::size_t depth_ = 0;
  bool skipping_ = false;
};

// Pass 2 as a stage: every event gives at most one.
template <typename Next>
class LinkCheck final : public EventSink {
 public:
  LinkCheck(std::string_view source, Next& next) : source_(source), next_(next) {}
  [[gnu::always_inline]] void event(Event&& e) override {
    const bool link_like = e.tag == Tag::Link || e.tag == Tag::Image;
    if (e.kind == EventKind::Start && link_like) {
      const bool autolink = e.tag == Tag::Link &&
                            (e.link_type == LinkType::Autolink || e.link_type == LinkType::Email);
      std::string link =
          markdown_url::normalize_link(e.link_type == LinkType::Email ? "mailto:" + e.dest() : e.dest());
      if (markdown_url::validate_link(link)) {
        e.extra.value().normalized = std::move(link);
        push({});
        emit(std::move(e));
      } else if (autolink) {
        push({Entry::Kind::RejectedAutolink});
        emit(text_event(slice(e.start, e.end), e.start, e.end));
      } else {
        const std::size_t text_end = std::min(e.start + (e.tag == Tag::Image ? 2 : 1), e.end);
        push({Entry::Kind::RejectedLink, 1, text_end, e.start, e.end});
        emit(text_event(slice(e.start, text_end), e.start, text_end));
      }
      return;
    }
    if (e.kind == EventKind::End && link_like) {
      if (stack_.empty()) {
        emit(std::move(e));
        return;
      }
      const Entry entry = pop();
      if (entry.kind == Entry::Kind::Kept) {
        emit(std::move(e));
      } else if (entry.kind == Entry::Kind::RejectedLink) {
        const std::size_t from = std::min(std::max(entry.text_end, entry.seen), entry.link_end);
        emit(text_event(slice(from, entry.link_end), from, entry.link_end));
      }
      return;
    }
    if (!stack_.empty() && stack_.back().kind == Entry::Kind::RejectedAutolink) return;
    emit(std::move(e));
  }

 private:
  struct Entry {
    enum class Kind { Kept, RejectedAutolink, RejectedLink } kind = Kind::Kept;
    // Kept links nested one in another share an entry: only what was
    // written inside the outermost matters, to the entry below it.
    std::uint32_t count = 1;
    std::size_t text_end = 0;
    std::size_t link_start = 0;
    std::size_t link_end = 0;
    // The furthest end of what was written while this entry was on top; an
    // entry's own is complete once those above it are gone.
    std::size_t seen = 0;
  };
  void push(const Entry& entry) {
    if (entry.kind == Entry::Kind::Kept && !stack_.empty() && stack_.back().kind == Entry::Kind::Kept &&
        stack_.back().count < UINT32_MAX) {
      ++stack_.back().count;
      return;
    }
    stack_.push_back(entry);
  }
  Entry pop() {
    Entry& top = stack_.back();
    if (top.count > 1) {
      --top.count;
      return top;
    }
    const Entry entry = top;
    stack_.pop_back();
    // What was written after this entry came was written after the one
    // below it came too.
    if (!stack_.empty()) stack_.back().seen = std::max(stack_.back().seen, entry.seen);
    return entry;
  }
  std::string slice(std::size_t a, std::size_t b) const {
    a = std::min(a, source_.size());
    b = std::clamp(b, a, source_.size());
    return std::string(source_.substr(a, b - a));
  }
  // Writes an event on. A rejected link's text resumes after the furthest
  // end written since it began: kept on the top entry alone and handed down
  // as entries go, so that nesting costs nothing per event.
  void emit(Event&& e) {
    const std::size_t end = e.end;
    next_.event(std::move(e));
    if (!stack_.empty()) stack_.back().seen = std::max(stack_.back().seen, end);
  }
  std::string_view source_;
  Next& next_;
  std::vector<Entry> stack_;
};

// Events collected into a list hold their text: the list may outlive the
// source.
struct Collect final : EventSink {
  std::vector<Event> events;
  void event(Event&& e) override {
    e.own();
    events.push_back(std::move(e));
  }
};

}  // namespace

std::vector<Event> reject_invalid_tables(std::vector<Event> events, std::string_view source) {
  Collect out;
  out.events.reserve(events.size());
  TableCheck<Collect> stage(source, out);
  for (Event& e : events) stage.event(std::move(e));
  return std::move(out.events);
}

std::vector<Event> check_links(std::vector<Event> events, std::string_view source) {
  Collect out;
  out.events.reserve(events.size());
  LinkCheck<Collect> stage(source, out);
  for (Event& e : events) stage.event(std::move(e));
  return std::move(out.events);
}

namespace {

// Pass 3 as a stage, taking the events as they come. Delimiters are matched
// as they are found: a closer pairs at once with the nearest opener it can
// reach, as a pass over a whole run would pair it, since nothing after a
// closer changes what it pairs with. What follows a "~~" that may still open
// waits with it; once no opener waits (each has paired, cannot open, lies in
// an emphasis or a link that has ended, or a block has ended), the pieces
// held so far are final and are handed on, and the delimiters found so far
// are forgotten: none of them can pair again, so later closers find the
// openers they would have found among all of them.
template <typename Next>
class StrikeMarks final : public EventSink {
 public:
  // `whole`: nothing is handed on before `flush`, as for one pass over all
  // the events (to compare the stage with).
  StrikeMarks(std::string_view source, Next& next, bool whole = false)
      : source_(source),
        next_(next),
        tildes_(source.find("~~") != std::string_view::npos),
        whole_(whole),
        last_closer_(tildes_ ? last_closer(source) : std::string_view::npos) {
    groups_.push_back(new_group());
  }
  [[gnu::always_inline]] void event(Event&& e) override {
    if (!tildes_) {
      pass(std::move(e));
      return;
    }
    if (mark(std::move(e)) && !whole_ && !waiting()) hand_on();
  }
  void flush() {
    if (tildes_) {
      boundary();
      hand_on();
    }
    if (holding_) {
      holding_ = false;
      next_.event(std::move(held_));
    }
  }

 private:
  enum class PieceKind { Event, Source, TildePair, StrikeStart, StrikeEnd };
  struct Piece {
    PieceKind kind = PieceKind::Source;
    std::size_t start = 0;
    std::size_t end = 0;
    std::size_t event = 0;  // PieceKind::Event only: the index of its event in `events_`
  };
  struct Delimiter {
    bool matched = false;
    bool can_open = false;
    bool can_close = false;
    bool ended = false;       // its emphasis has ended, or no "~~" after it closes: it can no longer pair
    std::size_t piece = 0;    // index of its piece, counted from the first piece of the pass
    std::uint64_t scope = 0;  // the innermost emphasis or strong around it, 0 for none
  };
  // The delimiters that may pair with each other (those of one link's text,
  // or of the text around links), with the state of their matching: a skip
  // count per delimiter, the floors below which closers that can or cannot
  // open search no more, the start of the run of adjacent pairs.
  struct Group {
    std::uint64_t serial = 0;
    std::vector<Delimiter> d;
    std::vector<std::int64_t> skip;
    std::int64_t floor_opening = -1, floor_closing = -1, run = 0;
    bool previous_closed = false;
    std::size_t waiting = 0;  // openers that may still pair

    void forget() {
      d.clear();
      skip.clear();
      floor_opening = floor_closing = -1;
      run = 0;
      previous_closed = false;
    }
  };
  // An open emphasis or strong: its scope's waiting openers, by index in the
  // group that was innermost when it opened.
  struct Scope {
    std::uint64_t id = 0;
    std::uint64_t group = 0;
    std::vector<std::size_t> openers;
  };

  Group new_group() {
    Group g;
    g.serial = serial_++;
    return g;
  }

  static bool opener_waits(const Delimiter& d) { return d.can_open && !d.matched && !d.ended; }

  // The last "~~" of `source` that may close: one that no white space is
  // right before (a "~" is not). npos when there is none.
  static std::size_t last_closer(std::string_view source) {
    for (std::size_t q = source.rfind("~~"); q != std::string_view::npos && q > 0;
         q = source.rfind("~~", q - 1)) {
      if (!is_white_space(decode_before(source, q))) return q;
    }
    return std::string_view::npos;
  }

  bool waiting() const {
    for (const Group& g : groups_) {
      if (g.waiting != 0) return true;
    }
    return false;
  }

  Piece& piece(std::size_t index) { return pieces_[index - first_piece_]; }
  std::size_t piece_count() const { return first_piece_ + pieces_.size(); }

  // A block boundary: no delimiter before it pairs with one after it.
  void boundary() {
    groups_.clear();
    groups_.push_back(new_group());
    scopes_.clear();
  }

  // The matching of the delimiter just added to `g` as a closer: the nearest
  // opener of its scope it can reach, skipping the pairs already made. The
  // index of that opener in `g`, or -1.
  static std::int64_t match_last(Group& g) {
    const auto i = static_cast<std::int64_t>(g.d.size()) - 1;
    auto at = [&g](std::int64_t k) -> Delimiter& { return g.d[static_cast<std::size_t>(k)]; };
    auto skip = [&g](std::int64_t k) -> std::int64_t& { return g.skip[static_cast<std::size_t>(k)]; };
    if (i == 0 || g.previous_closed || at(i).piece != at(i - 1).piece + 1) g.run = i;
    g.previous_closed = false;
    Delimiter& di = at(i);
    if (!di.can_close) return -1;
    const std::int64_t c = g.run - 1 - skip(g.run);
    std::int64_t& floor = di.can_open ? g.floor_opening : g.floor_closing;
    std::int64_t j = c;
    bool found = false;
    while (j > floor && j >= 0) {
      const Delimiter& dj = at(j);
      if (dj.can_open && !dj.matched && dj.scope == di.scope) {
        found = true;
        break;
      }
      j = j - 1 - skip(j);
    }
    if (!found) {
      if (c != -1) floor = c;
      return -1;
    }
    std::int64_t base = 0;
    if (j > 0 && !at(j - 1).can_open) base = skip(j - 1) + 1;
    skip(i) = base + i - j;
    skip(j) = base;
    di.can_open = false;
    Delimiter& dj = at(j);
    if (opener_waits(dj)) --g.waiting;
    dj.matched = true;
    dj.can_close = false;
    g.previous_closed = true;
    return j;
  }

  void add_delimiter(std::size_t at, bool can_open, bool can_close) {
    Group& g = groups_.back();
    Delimiter d;
    d.piece = piece_count();
    d.scope = scopes_.empty() ? 0 : scopes_.back().id;
    d.can_open = can_open;
    d.can_close = can_close;
    // An opener with no "~~" after it that may close never pairs: what
    // follows need not wait for it.
    d.ended = last_closer_ == std::string_view::npos || last_closer_ <= at;
    g.d.push_back(d);
    g.skip.push_back(0);
    pieces_.push_back({PieceKind::TildePair, at, at + 2, {}});
    const std::int64_t j = match_last(g);
    if (j >= 0) {
      const Delimiter& di = g.d.back();
      piece(g.d[static_cast<std::size_t>(j)].piece).kind = PieceKind::StrikeStart;
      piece(di.piece).kind = PieceKind::StrikeEnd;
      // A single "~" just before the closing pair goes after the closing
      // pairs there, once they are all known (so "~~~a~~~" reads "~", struck
      // "a", "~").
      if (di.piece > first_piece_) {
        const Piece& before = piece(di.piece - 1);
        if (before.kind == PieceKind::Source && before.end - before.start == 1 && source_[before.start] == '~')
          remembered_.push_back(di.piece - 1);
      }
    }
    if (opener_waits(g.d.back())) {
      ++g.waiting;
      if (!scopes_.empty() && scopes_.back().group == g.serial) scopes_.back().openers.push_back(g.d.size() - 1);
    }
  }

  // An emphasis or strong ends: the openers inside it can no longer pair.
  void end_scope() {
    if (scopes_.empty()) return;
    Scope s = std::move(scopes_.back());
    scopes_.pop_back();
    Group& g = groups_.back();
    if (g.serial != s.group) return;
    for (const std::size_t k : s.openers) {
      Delimiter& d = g.d[k];
      if (!opener_waits(d)) continue;
      d.ended = true;
      --g.waiting;
    }
  }

  // Takes one event into the pieces; true when it ended as a piece of its
  // own (an event piece), after which the pieces held can be handed on.
  bool mark(Event&& e) {
    auto push_event = [&] {
      pieces_.push_back({PieceKind::Event, e.start, e.end, events_.size()});
      events_.push_back(std::move(e));
      return true;
    };
    if (image_depth_ > 0) {
      if (e.kind == EventKind::Start && e.tag == Tag::Image) ++image_depth_;
      if (e.kind == EventKind::End && e.tag == Tag::Image) --image_depth_;
      return push_event();
    }
    if (e.kind == EventKind::Start || e.kind == EventKind::End) {
      const bool start = e.kind == EventKind::Start;
      switch (e.tag) {
        case Tag::Image:
          if (start) {
            image_depth_ = 1;
          } else {
            boundary();
          }
          break;
        case Tag::Emphasis:
        case Tag::Strong:
          if (start) {
            scopes_.push_back({scope_counter_++, groups_.back().serial, {}});
          } else {
            end_scope();
          }
          break;
        case Tag::Link:
          if (start) {
            in_autolink_ = e.link_type == LinkType::Autolink || e.link_type == LinkType::Email;
            groups_.push_back(new_group());
          } else {
            in_autolink_ = false;
            if (groups_.size() > 1) groups_.pop_back();
          }
          break;
        case Tag::CodeBlock:
          in_code_block_ = start;
          boundary();
          break;
        case Tag::TableCell:
          in_table_cell_ = start;
          boundary();
          break;
        default:
          boundary();
          break;
      }
      return push_event();
    }
    if (e.kind == EventKind::Html || e.kind == EventKind::Rule) {
      boundary();
      return push_event();
    }
    if (e.kind != EventKind::Text) return push_event();
    const std::size_t s = std::min(e.start, source_.size());
    const std::size_t end = std::clamp(e.end, s, source_.size());
    if (in_code_block_ || in_autolink_ || e.view() != source_.substr(s, end - s)) return push_event();
    scan(s, end);
    return false;
  }

  // Whether the run of "~" at source [r0, r1) may open, and whether it may
  // close.
  std::pair<bool, bool> run_flags(std::size_t r0, std::size_t r1) const {
    auto char_before = [&](std::size_t i) -> char32_t {
      if (i == 0 || i > source_.size()) return U' ';
      const char32_t c = decode_before(source_, i);
      return in_table_cell_ && c == U'|' ? U' ' : c;
    };
    auto char_at = [&](std::size_t i) -> char32_t {
      if (i >= source_.size()) return U' ';
      std::size_t len = 0;
      const char32_t c = decode_at(source_, i, len);
      return in_table_cell_ && c == U'|' ? U' ' : c;
    };
    auto is_punct = [](char32_t c) { return is_ascii_punct(c) || is_punct_char(c); };
    const char32_t prev = char_before(r0), next = char_at(r1);
    const bool prev_space = is_white_space(prev), next_space = is_white_space(next);
    const bool can_open = !next_space && (!is_punct(next) || prev_space || is_punct(prev));
    const bool can_close = !prev_space && (!is_punct(prev) || next_space || is_punct(next));
    return {can_open, can_close};
  }

  // The source text [s, end) of a Text event: runs of "~" become delimiters,
  // the rest source pieces.
  void scan(std::size_t s, std::size_t end) {
    auto push_source = [&](std::size_t a, std::size_t b) {
      if (a < b) pieces_.push_back({PieceKind::Source, a, b, {}});
    };
    // When this text holds the last "~~" of the source that may close, the
    // openers waiting that its rest leaves unpaired are found once, and wait
    // no more.
    bool settled = last_closer_ == std::string_view::npos || last_closer_ + 2 > end;
    std::size_t plain = s;
    std::size_t scan = s;
    // Text that goes on where the last source piece ends continues it: a run
    // of "~" may go on across the two.
    if (!pieces_.empty() && pieces_.back().kind == PieceKind::Source && pieces_.back().end == s) {
      plain = pieces_.back().start;
      pieces_.pop_back();
      while (scan > plain && source_[scan - 1] == '~') --scan;
    }
    std::size_t i = scan;
    while (i < end) {
      if (source_[i] != '~') {
        ++i;
        continue;
      }
      std::size_t r1 = i;
      while (r1 < end && source_[r1] == '~') ++r1;
      const std::size_t r0 = i;
      i = r1;
      if (r1 - r0 < 2) continue;
      push_source(plain, r0);
      const auto [can_open, can_close] = run_flags(r0, r1);
      std::size_t at = r0;
      if ((r1 - r0) % 2 == 1) {
        push_source(r0, r0 + 1);
        ++at;
      }
      for (; at < r1; at += 2) add_delimiter(at, can_open, can_close);
      plain = r1;
      // Once no opener waits, the pieces so far are final, so a long text of
      // closed pairs is not held whole. The text that follows in this event
      // keeps the next run apart from this one.
      if (!whole_ && r1 < end && pieces_.size() >= HAND_ON_PIECES) {
        if (!settled && waiting()) {
          settled = true;
          settle(r1, end);
        }
        if (!waiting()) hand_on();
      }
    }
    push_source(plain, end);
  }

  // The rest [from, end) of the text being read holds the last "~~" of the
  // source that may close: the openers waiting that no delimiter of that
  // rest pairs with never pair, and wait no more. Which do is found by
  // matching the rest's delimiters on a copy of the innermost group, as
  // scan() goes on to match them; the openers of the groups around it have
  // no closer left.
  void settle(std::size_t from, std::size_t end) {
    Group g = groups_.back();
    const std::size_t held = g.d.size();
    std::vector<bool> pairs(held, false);
    const std::uint64_t scope = scopes_.empty() ? 0 : scopes_.back().id;
    std::size_t count = piece_count(), plain = from;
    for (std::size_t i = from; i < end;) {
      if (source_[i] != '~') {
        ++i;
        continue;
      }
      const std::size_t r0 = i;
      while (i < end && source_[i] == '~') ++i;
      if (i - r0 < 2) continue;
      // The pieces scan() makes: the source before the run, a single "~",
      // then a piece for each pair.
      if (plain < r0) ++count;
      const auto [can_open, can_close] = run_flags(r0, i);
      std::size_t at = r0;
      if ((i - r0) % 2 == 1) {
        ++count;
        ++at;
      }
      for (; at < i; at += 2) {
        Delimiter d;
        d.piece = count++;
        d.scope = scope;
        d.can_open = can_open;
        d.can_close = can_close;
        g.d.push_back(d);
        g.skip.push_back(0);
        const std::int64_t j = match_last(g);
        if (j >= 0 && static_cast<std::size_t>(j) < held) pairs[static_cast<std::size_t>(j)] = true;
      }
      plain = i;
    }
    for (std::size_t k = 0; k < groups_.size(); ++k) {
      Group& group = groups_[k];
      const bool innermost = k + 1 == groups_.size();
      for (std::size_t x = 0; x < group.d.size(); ++x) {
        Delimiter& d = group.d[x];
        if (!opener_waits(d) || (innermost && pairs[x])) continue;
        d.ended = true;
        --group.waiting;
      }
    }
  }

  // Pieces a Text event holds before it hands them on.
  static constexpr std::size_t HAND_ON_PIECES = 4096;

  // The pieces held, final now, handed on as events; the delimiters found so
  // far forgotten.
  void hand_on() {
    std::sort(remembered_.begin(), remembered_.end());
    remembered_.erase(std::unique(remembered_.begin(), remembered_.end()), remembered_.end());
    for (auto it = remembered_.rbegin(); it != remembered_.rend(); ++it) {
      const std::size_t p = *it - first_piece_;
      std::size_t q = p + 1;
      while (q < pieces_.size() && pieces_[q].kind == PieceKind::StrikeEnd) ++q;
      std::rotate(pieces_.begin() + static_cast<std::ptrdiff_t>(p),
                  pieces_.begin() + static_cast<std::ptrdiff_t>(p + 1),
                  pieces_.begin() + static_cast<std::ptrdiff_t>(q));
    }
    remembered_.clear();
    for (Piece& p : pieces_) {
      Event e;
      switch (p.kind) {
        case PieceKind::Event:
          e = std::move(events_[p.event]);
          break;
        case PieceKind::Source:
        case PieceKind::TildePair:
          e.kind = EventKind::Text;
          e.slice = source_.substr(p.start, p.end - p.start);
          e.start = p.start;
          e.end = p.end;
          break;
        case PieceKind::StrikeStart:
        case PieceKind::StrikeEnd:
          e.kind = p.kind == PieceKind::StrikeStart ? EventKind::Start : EventKind::End;
          e.tag = Tag::Strikethrough;
          e.start = p.start;
          e.end = p.end;
          break;
      }
      emit(std::move(e));
    }
    first_piece_ += pieces_.size();
    pieces_.clear();
    events_.clear();
    for (Group& g : groups_) g.forget();
    for (Scope& s : scopes_) s.openers.clear();
  }

  // Neighbouring Text events are merged: the last one is held.
  [[gnu::always_inline]] void emit(Event&& e) {
    if (e.kind == EventKind::Text) {
      if (!holding_) {
        held_ = std::move(e);
        holding_ = true;
        return;
      }
      // Slices of the source that meet make one slice; other texts are
      // joined in the held event's own text.
      if (held_.slice.data() != nullptr && e.slice.data() == held_.slice.data() + held_.slice.size()) {
        held_.slice = std::string_view(held_.slice.data(), held_.slice.size() + e.slice.size());
      } else {
        held_.own();
        // A code block's lines join into one text: room for them all at once.
        if (code_room_ != 0) {
          held_.text.reserve(code_room_);
          code_room_ = 0;
        }
        held_.text += e.view();
      }
      held_.start = std::min(held_.start, e.start);
      held_.end = std::max(held_.end, e.end);
      return;
    }
    if (holding_) {
      holding_ = false;
      next_.event(std::move(held_));
    }
    next_.event(std::move(e));
  }

  static bool splits(const Event& e) {
    if (e.kind == EventKind::Html || e.kind == EventKind::Rule) return true;
    if (e.kind != EventKind::Start && e.kind != EventKind::End) return false;
    switch (e.tag) {
      case Tag::Image:
      case Tag::Emphasis:
      case Tag::Strong:
      case Tag::Link:
      case Tag::Strikethrough:
        return false;
      default:
        return true;
    }
  }
  // Without "~~" in the source no delimiter forms: the events are handed on
  // as they come, as marking gives them (a Text that stands for its source
  // bytes is those bytes, dropped when it covers none, outside code blocks,
  // autolinks and images; neighbouring Texts are merged), and only the last
  // Text is held.
  [[gnu::always_inline]] void pass(Event&& e) {
    if (image_depth_ == 0 && splits(e)) {
      in_code_block_ = false;
      in_autolink_ = false;
    }
    if (image_depth_ > 0) {
      if (e.kind == EventKind::Start && e.tag == Tag::Image) ++image_depth_;
      if (e.kind == EventKind::End && e.tag == Tag::Image) --image_depth_;
    } else if (e.kind == EventKind::Start || e.kind == EventKind::End) {
      const bool start = e.kind == EventKind::Start;
      if (e.tag == Tag::Image && start) image_depth_ = 1;
      if (e.tag == Tag::CodeBlock) {
        in_code_block_ = start;
        code_room_ = start ? e.end - std::min(e.start, e.end) : 0;
      }
      if (e.tag == Tag::Link)
        in_autolink_ = start && (e.link_type == LinkType::Autolink || e.link_type == LinkType::Email);
    } else if (e.kind == EventKind::Text && !in_code_block_ && !in_autolink_) {
      const std::size_t from = std::min(e.start, source_.size());
      const std::size_t to = std::clamp(e.end, from, source_.size());
      if (from == to && e.view().empty()) return;
    }
    emit(std::move(e));
  }

  std::string_view source_;
  Next& next_;
  bool tildes_;
  bool whole_;
  std::size_t last_closer_;  // see last_closer()
  std::size_t image_depth_ = 0;
  bool in_code_block_ = false;
  bool in_autolink_ = false;
  bool in_table_cell_ = false;
  // The bytes of the code block that starts, while its lines are not yet
  // joined (0 otherwise).
  std::size_t code_room_ = 0;
  // With "~~": the pieces not yet handed on (the first of them the
  // `first_piece_`th of the pass), the events of their event pieces, the
  // single "~" pieces to move after closing pairs.
  std::vector<Piece> pieces_;
  std::size_t first_piece_ = 0;
  std::vector<Event> events_;
  std::vector<std::size_t> remembered_;
  // The group of the text around links first, then one per open link.
  std::vector<Group> groups_;
  std::uint64_t serial_ = 0;
  std::vector<Scope> scopes_;
  std::uint64_t scope_counter_ = 1;
  // The last Text handed on, held to merge with a Text that follows.
  // (An event moved into and handed on again, never destroyed between.)
  Event held_;
  bool holding_ = false;
};

}  // namespace

std::vector<Event> mark_strikethrough(std::vector<Event> events, std::string_view source) {
  Collect out;
  out.events.reserve(events.size());
  StrikeMarks<Collect> stage(source, out);
  for (Event& e : events) stage.event(std::move(e));
  stage.flush();
  return std::move(out.events);
}

std::vector<Event> mark_strikethrough_whole(std::vector<Event> events, std::string_view source) {
  Collect out;
  out.events.reserve(events.size());
  StrikeMarks<Collect> stage(source, out, true);
  for (Event& e : events) stage.event(std::move(e));
  stage.flush();
  return std::move(out.events);
}

void prepare_events(std::string_view source, EventSink& sink) {
  ParserOptions options;
  options.tables = true;
  // The strikethrough pass joins a code block's lines, and the block
  // builder an HTML block's.
  options.joined_lines = true;
  StrikeMarks<EventSink> marks(source, sink);
  LinkCheck<StrikeMarks<EventSink>> links(source, marks);
  TableCheck<LinkCheck<StrikeMarks<EventSink>>> tables(source, links);
  parse_events(source, options, tables);
  marks.flush();
}

std::vector<Event> prepare_events(std::string_view source) {
  Collect out;
  prepare_events(source, out);
  return std::move(out.events);
}

}  // namespace vorn::markdown
