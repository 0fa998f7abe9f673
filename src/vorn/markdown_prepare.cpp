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

enum class PieceKind { Event, Source, TildePair, StrikeStart, StrikeEnd };

struct Piece {
  PieceKind kind = PieceKind::Source;
  std::size_t start = 0;
  std::size_t end = 0;
  std::size_t event = 0;  // PieceKind::Event only: the index of its event in the input
};

struct Delimiter {
  bool matched = false;
  std::size_t partner = 0;
  std::size_t piece = 0;
  std::uint64_t scope = 0;
  bool can_open = false;
  bool can_close = false;
};

using Group = std::vector<Delimiter>;

void match_group(Group& d) {
  const auto n = static_cast<std::int64_t>(d.size());
  std::vector<std::int64_t> skip(d.size(), 0);
  std::int64_t floor_opening = -1, floor_closing = -1;
  std::int64_t r = 0;
  bool previous_closed = false;
  for (std::int64_t i = 0; i < n; ++i) {
    Delimiter& di = d[static_cast<std::size_t>(i)];
    if (i == 0 || previous_closed || di.piece != d[static_cast<std::size_t>(i - 1)].piece + 1) r = i;
    previous_closed = false;
    if (!di.can_close) continue;
    const std::int64_t c = r - 1 - skip[static_cast<std::size_t>(r)];
    std::int64_t& floor = di.can_open ? floor_opening : floor_closing;
    std::int64_t j = c;
    bool found = false;
    while (j > floor && j >= 0) {
      const Delimiter& dj = d[static_cast<std::size_t>(j)];
      if (dj.can_open && !dj.matched && dj.scope == di.scope) {
        found = true;
        break;
      }
      j = j - 1 - skip[static_cast<std::size_t>(j)];
    }
    if (found) {
      std::int64_t base = 0;
      if (j > 0 && !d[static_cast<std::size_t>(j - 1)].can_open) base = skip[static_cast<std::size_t>(j - 1)] + 1;
      skip[static_cast<std::size_t>(i)] = base + i - j;
      skip[static_cast<std::size_t>(j)] = base;
      di.can_open = false;
      Delimiter& dj = d[static_cast<std::size_t>(j)];
      dj.matched = true;
      dj.partner = static_cast<std::size_t>(i);
      dj.can_close = false;
      previous_closed = true;
    } else if (c != -1) {
      floor = c;
    }
  }
}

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
// its end, its slice parsed again in its place.
class TableCheck final : public EventSink {
 public:
  TableCheck(std::string_view source, EventSink& next) : source_(source), next_(next) {}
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
  EventSink& next_;
  std::size_t depth_ = 0;
  bool skipping_ = false;
};

// Pass 2 as a stage: every event gives at most one.
class LinkCheck final : public EventSink {
 public:
  LinkCheck(std::string_view source, EventSink& next) : source_(source), next_(next) {}
  void event(Event&& e) override {
    const bool link_like = e.tag == Tag::Link || e.tag == Tag::Image;
    if (e.kind == EventKind::Start && link_like) {
      const bool autolink = e.tag == Tag::Link &&
                            (e.link_type == LinkType::Autolink || e.link_type == LinkType::Email);
      const std::string dest = e.link_type == LinkType::Email ? "mailto:" + e.dest() : e.dest();
      if (markdown_url::validate_link(markdown_url::normalize_link(dest))) {
        stack_.push_back({});
        emit(std::move(e));
      } else if (autolink) {
        stack_.push_back({Entry::Kind::RejectedAutolink});
        emit(text_event(slice(e.start, e.end), e.start, e.end));
      } else {
        const std::size_t text_end = std::min(e.start + (e.tag == Tag::Image ? 2 : 1), e.end);
        stack_.push_back({Entry::Kind::RejectedLink, text_end, e.start, e.end});
        emit(text_event(slice(e.start, text_end), e.start, text_end));
      }
      return;
    }
    if (e.kind == EventKind::End && link_like) {
      if (stack_.empty()) {
        emit(std::move(e));
        return;
      }
      const Entry entry = stack_.back();
      stack_.pop_back();
      if (entry.kind == Entry::Kind::Kept) {
        emit(std::move(e));
      } else if (entry.kind == Entry::Kind::RejectedLink) {
        const std::size_t from = std::min(entry.text_end, entry.link_end);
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
    std::size_t text_end = 0;
    std::size_t link_start = 0;
    std::size_t link_end = 0;
  };
  std::string slice(std::size_t a, std::size_t b) const {
    a = std::min(a, source_.size());
    b = std::clamp(b, a, source_.size());
    return std::string(source_.substr(a, b - a));
  }
  void emit(Event&& e) {
    const std::size_t end = e.end;
    next_.event(std::move(e));
    for (Entry& entry : stack_) {
      if (entry.kind == Entry::Kind::RejectedLink && end > entry.text_end) entry.text_end = end;
    }
  }
  std::string_view source_;
  EventSink& next_;
  std::vector<Entry> stack_;
};

struct Collect final : EventSink {
  std::vector<Event> events;
  void event(Event&& e) override { events.push_back(std::move(e)); }
};

}  // namespace

std::vector<Event> reject_invalid_tables(std::vector<Event> events, std::string_view source) {
  Collect out;
  out.events.reserve(events.size());
  TableCheck stage(source, out);
  for (Event& e : events) stage.event(std::move(e));
  return std::move(out.events);
}

std::vector<Event> check_links(std::vector<Event> events, std::string_view source) {
  Collect out;
  out.events.reserve(events.size());
  LinkCheck stage(source, out);
  for (Event& e : events) stage.event(std::move(e));
  return std::move(out.events);
}

namespace {

// Without "~~" in the source no delimiter can form, and with no empty Text
// event none is dropped: the pass then only merges adjacent Text events, which
// is done in place so no second list is held.
bool merge_texts_only(std::vector<Event>& events, bool tildes) {
  if (tildes) return false;
  for (const Event& e : events) {
    if (e.kind == EventKind::Text && e.text.empty()) return false;
  }
  std::size_t written = 0;
  for (std::size_t i = 0; i < events.size(); ++i) {
    Event& e = events[i];
    if (e.kind == EventKind::Text && written > 0 && events[written - 1].kind == EventKind::Text) {
      Event& last = events[written - 1];
      last.text += e.text;
      last.start = std::min(last.start, e.start);
      last.end = std::max(last.end, e.end);
      continue;
    }
    if (written != i) events[written] = std::move(e);
    ++written;
  }
  events.erase(events.begin() + static_cast<std::ptrdiff_t>(written), events.end());
  return true;
}

// Pass 3 over a run of events that no delimiter pair can cross (see
// StrikeMarks); `tildes` tells whether the source holds "~~" at all.
std::vector<Event> mark_run(std::vector<Event> events, std::string_view source, bool tildes) {
  if (merge_texts_only(events, tildes)) return events;
  std::vector<Piece> pieces;
  pieces.reserve(events.size());
  std::vector<Group> groups(1);
  std::vector<Group> finished;
  std::vector<std::uint64_t> scopes;
  std::uint64_t scope_counter = 1;
  bool in_code_block = false, in_autolink = false, in_table_cell = false;
  std::size_t image_depth = 0;

  auto boundary = [&] {
    for (Group& g : groups) {
      if (!g.empty()) finished.push_back(std::move(g));
    }
    groups.assign(1, Group());
    scopes.clear();
  };
  auto push_event = [&](const Event& e) {
    pieces.push_back({PieceKind::Event, e.start, e.end, static_cast<std::size_t>(&e - events.data())});
  };
  auto push_source = [&](std::size_t a, std::size_t b) {
    if (a < b) pieces.push_back({PieceKind::Source, a, b, {}});
  };
  auto char_before = [&](std::size_t i) -> char32_t {
    if (i == 0 || i > source.size()) return U' ';
    char32_t c = decode_before(source, i);
    return in_table_cell && c == U'|' ? U' ' : c;
  };
  auto char_at = [&](std::size_t i) -> char32_t {
    if (i >= source.size()) return U' ';
    std::size_t len = 0;
    char32_t c = decode_at(source, i, len);
    return in_table_cell && c == U'|' ? U' ' : c;
  };
  auto is_punct = [](char32_t c) { return is_ascii_punct(c) || is_punct_char(c); };

  for (Event& e : events) {
    if (image_depth > 0) {
      if (e.kind == EventKind::Start && e.tag == Tag::Image) ++image_depth;
      if (e.kind == EventKind::End && e.tag == Tag::Image) --image_depth;
      push_event(e);
      continue;
    }
    if (e.kind == EventKind::Start || e.kind == EventKind::End) {
      const bool start = e.kind == EventKind::Start;
      switch (e.tag) {
        case Tag::Image:
          if (start) {
            image_depth = 1;
          } else {
            boundary();
          }
          break;
        case Tag::Emphasis:
        case Tag::Strong:
          if (start) {
            scopes.push_back(scope_counter++);
          } else if (!scopes.empty()) {
            scopes.pop_back();
          }
          break;
        case Tag::Link:
          if (start) {
            in_autolink = e.link_type == LinkType::Autolink || e.link_type == LinkType::Email;
            groups.emplace_back();
          } else {
            in_autolink = false;
            if (groups.size() > 1) {
              if (!groups.back().empty()) finished.push_back(std::move(groups.back()));
              groups.pop_back();
            }
          }
          break;
        case Tag::CodeBlock:
          in_code_block = start;
          boundary();
          break;
        case Tag::TableCell:
          in_table_cell = start;
          boundary();
          break;
        default:
          boundary();
          break;
      }
      push_event(e);
      continue;
    }
    if (e.kind == EventKind::Html || e.kind == EventKind::Rule) {
      boundary();
      push_event(e);
      continue;
    }
    if (e.kind != EventKind::Text) {
      push_event(e);
      continue;
    }
    const std::size_t s = std::min(e.start, source.size());
    const std::size_t end = std::clamp(e.end, s, source.size());
    if (in_code_block || in_autolink || e.text != source.substr(s, end - s)) {
      push_event(e);
      continue;
    }
    std::size_t plain = s;
    std::size_t scan = s;
    if (!pieces.empty() && pieces.back().kind == PieceKind::Source && pieces.back().end == s) {
      plain = pieces.back().start;
      pieces.pop_back();
      scan = s;
      while (scan > plain && source[scan - 1] == '~') --scan;
    }
    std::size_t i = scan;
    while (i < end) {
      if (source[i] != '~') {
        ++i;
        continue;
      }
      std::size_t r1 = i;
      while (r1 < end && source[r1] == '~') ++r1;
      const std::size_t r0 = i;
      i = r1;
      if (r1 - r0 < 2) continue;
      push_source(plain, r0);
      const char32_t prev = char_before(r0), next = char_at(r1);
      const bool prev_space = is_white_space(prev), next_space = is_white_space(next);
      const bool can_open = !next_space && (!is_punct(next) || prev_space || is_punct(prev));
      const bool can_close = !prev_space && (!is_punct(prev) || next_space || is_punct(next));
      std::size_t at = r0;
      if ((r1 - r0) % 2 == 1) {
        push_source(r0, r0 + 1);
        ++at;
      }
      for (; at + 1 < r1 + 1 && at < r1; at += 2) {
        Delimiter d;
        d.piece = pieces.size();
        d.scope = scopes.empty() ? 0 : scopes.back();
        d.can_open = can_open;
        d.can_close = can_close;
        groups.back().push_back(d);
        pieces.push_back({PieceKind::TildePair, at, at + 2, {}});
      }
      plain = r1;
    }
    push_source(plain, end);
  }
  boundary();

  std::vector<std::size_t> remembered;
  for (Group& g : finished) {
    match_group(g);
    for (const Delimiter& d : g) {
      if (!d.matched) continue;
      pieces[d.piece].kind = PieceKind::StrikeStart;
      const std::size_t close = g[d.partner].piece;
      pieces[close].kind = PieceKind::StrikeEnd;
      if (close > 0) {
        const Piece& before = pieces[close - 1];
        if (before.kind == PieceKind::Source && before.end - before.start == 1 &&
            source[before.start] == '~') {
          remembered.push_back(close - 1);
        }
      }
    }
  }
  std::sort(remembered.begin(), remembered.end());
  remembered.erase(std::unique(remembered.begin(), remembered.end()), remembered.end());
  for (auto it = remembered.rbegin(); it != remembered.rend(); ++it) {
    const std::size_t p = *it;
    std::size_t q = p + 1;
    while (q < pieces.size() && pieces[q].kind == PieceKind::StrikeEnd) ++q;
    std::rotate(pieces.begin() + static_cast<std::ptrdiff_t>(p),
                pieces.begin() + static_cast<std::ptrdiff_t>(p + 1),
                pieces.begin() + static_cast<std::ptrdiff_t>(q));
  }

  std::vector<Event> out;
  out.reserve(pieces.size());
  for (Piece& p : pieces) {
    Event e;
    switch (p.kind) {
      case PieceKind::Event:
        e = std::move(events[p.event]);
        break;
      case PieceKind::Source:
      case PieceKind::TildePair:
        e = text_event(std::string(source.substr(p.start, p.end - p.start)), p.start, p.end);
        break;
      case PieceKind::StrikeStart:
      case PieceKind::StrikeEnd:
        e.kind = p.kind == PieceKind::StrikeStart ? EventKind::Start : EventKind::End;
        e.tag = Tag::Strikethrough;
        e.start = p.start;
        e.end = p.end;
        break;
    }
    if (e.kind == EventKind::Text && !out.empty() && out.back().kind == EventKind::Text) {
      out.back().text += e.text;
      out.back().start = std::min(out.back().start, e.start);
      out.back().end = std::max(out.back().end, e.end);
      continue;
    }
    out.push_back(std::move(e));
  }
  return out;
}

// Pass 3 as a stage. No delimiter pair crosses a block's start or end, an HTML
// line or a thematic break, and none of them is a Text event to merge with, so
// the events are marked a run at a time: each run starts at such an event and
// holds what follows up to the next one.
class StrikeMarks final : public EventSink {
 public:
  StrikeMarks(std::string_view source, EventSink& next)
      : source_(source), next_(next), tildes_(source.find("~~") != std::string_view::npos) {}
  void event(Event&& e) override {
    if (!tildes_) {
      pass(std::move(e));
      return;
    }
    if (image_depth_ > 0) {
      if (e.kind == EventKind::Start && e.tag == Tag::Image) ++image_depth_;
      if (e.kind == EventKind::End && e.tag == Tag::Image) --image_depth_;
    } else if (e.kind == EventKind::Start && e.tag == Tag::Image) {
      image_depth_ = 1;
    } else if (splits(e)) {
      flush();
    }
    run_.push_back(std::move(e));
  }
  void flush() {
    if (held_) {
      next_.event(std::move(*held_));
      held_.reset();
    }
    if (run_.empty()) return;
    // Without "~~" in the source the run only has its texts merged, in place,
    // so the run's buffer is kept for the next one.
    if (merge_texts_only(run_, tildes_)) {
      for (Event& e : run_) next_.event(std::move(e));
    } else {
      for (Event& e : mark_run(std::move(run_), source_, tildes_)) next_.event(std::move(e));
    }
    run_.clear();
  }

 private:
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
  // as they come, as marking each run gives them (a Text that stands for its
  // source bytes is those bytes, dropped when it covers none, outside code
  // blocks, autolinks and images; neighbouring Texts are merged), and only
  // the last Text is held.
  void pass(Event&& e) {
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
      if (e.tag == Tag::CodeBlock) in_code_block_ = start;
      if (e.tag == Tag::Link)
        in_autolink_ = start && (e.link_type == LinkType::Autolink || e.link_type == LinkType::Email);
    } else if (e.kind == EventKind::Text && !in_code_block_ && !in_autolink_) {
      const std::size_t from = std::min(e.start, source_.size());
      const std::size_t to = std::clamp(e.end, from, source_.size());
      if (from == to && e.text.empty()) return;
    }
    if (e.kind != EventKind::Text) {
      if (held_) {
        next_.event(std::move(*held_));
        held_.reset();
      }
      next_.event(std::move(e));
      return;
    }
    if (!held_) {
      held_ = std::move(e);
      return;
    }
    held_->text += e.text;
    held_->start = std::min(held_->start, e.start);
    held_->end = std::max(held_->end, e.end);
  }

  std::string_view source_;
  EventSink& next_;
  bool tildes_;
  std::size_t image_depth_ = 0;
  std::vector<Event> run_;
  // Without "~~": the last Text, and where the events are.
  std::optional<Event> held_;
  bool in_code_block_ = false;
  bool in_autolink_ = false;
};

}  // namespace

std::vector<Event> mark_strikethrough(std::vector<Event> events, std::string_view source) {
  Collect out;
  out.events.reserve(events.size());
  StrikeMarks stage(source, out);
  for (Event& e : events) stage.event(std::move(e));
  stage.flush();
  return std::move(out.events);
}

void prepare_events(std::string_view source, EventSink& sink) {
  ParserOptions options;
  options.tables = true;
  StrikeMarks marks(source, sink);
  LinkCheck links(source, marks);
  TableCheck tables(source, links);
  parse_events(source, options, tables);
  marks.flush();
}

std::vector<Event> prepare_events(std::string_view source) {
  Collect out;
  prepare_events(source, out);
  return std::move(out.events);
}

}  // namespace vorn::markdown
