#include "vorn/wrap.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <iterator>
#include <limits>
#include <tuple>
#include <utility>

#include "vorn/cells.h"
#include "vorn/utf8.h"

namespace vorn::wrap {

namespace detail {

using utf8::char_count;
using utf8::decode;
using utf8::floor_boundary;

std::size_t line_chars(const Line& line) {
  std::size_t n = 0;
  for (const Segment& s : line) n += char_count(s.text);
  return n;
}

std::size_t trailing_space_chars(const Line& line) {
  std::size_t count = 0;
  for (auto it = line.rbegin(); it != line.rend(); ++it) {
    const std::string_view t = it->text;
    std::size_t end = t.size();
    while (end > 0) {
      const std::size_t start = floor_boundary(t, end - 1);
      char32_t c;
      decode(t, start, c);
      if (!text::is_python_space(c)) return count;
      ++count;
      end = start;
    }
  }
  return count;
}

}  // namespace detail

using utf8::char_count;
using utf8::decode;
using utf8::is_unicode_space;

// ---- break positions and pieces ----

std::vector<std::size_t> divide_line(std::string_view line, std::size_t width, bool fold) {
  std::vector<std::size_t> breaks;
  LineDivider divider(line, width, fold);
  for (std::size_t b = divider.next(); b != LineDivider::END; b = divider.next()) breaks.push_back(b);
  return breaks;
}

LineDivider::LineDivider(std::string_view line, std::size_t width, bool fold)
    : LineDivider(line, width, fold, PrintableAscii{}) {
  ascii_ = ascii_ && utf8::printable_ascii(line);
}

LineDivider::LineDivider(std::string_view line, std::size_t width, bool fold, PrintableAscii)
    : line_(line), width_(width), limit_(static_cast<long long>(width)), fold_(fold) {
  // No character takes more cells than it has bytes: a line of at most
  // `width` bytes fits whole.
  done_ = line.size() <= width;
  // The same walk for printable ASCII, where a character is a byte and a
  // cell, the only white space is the space, and a folded word is cut every
  // `width` bytes.
  ascii_ = !done_ && width > 0;
}

std::size_t LineDivider::next() { return ascii_ ? next_ascii() : next_general(); }

std::size_t LineDivider::next_ascii() {
  const std::string_view line = line_;
  const std::size_t n = line.size();
  while (true) {
    while (folds_ > 0) {
      const std::size_t start = fold_start_;
      --folds_;
      if (folds_ == 0) offset_ = fold_whole_ - static_cast<long long>(fold_index_ * width_);
      else fold_start_ += width_;
      ++fold_index_;
      if (start != 0) return start;
    }
    if (done_) return END;
    std::size_t i = i_;
    // The words that fit go by at once. The line so far starts `offset_`
    // bytes before i_, so a word fits when it ends at most `limit_` bytes
    // after that start (its `edge`): those before the first word that does
    // not are passed over, without a look at each of their bytes, and the
    // walk resumes at that word.
    std::size_t first = i;
    while (first < n && line[first] == ' ') ++first;
    if (first >= n) {
      done_ = true;
      return END;
    }
    const long long edge = static_cast<long long>(i) - offset_ + limit_;
    if (edge > static_cast<long long>(first)) {
      if (edge >= static_cast<long long>(n)) {
        done_ = true;
        return END;
      }
      auto e = static_cast<std::size_t>(edge);
      std::size_t word = e;
      if (line[e] == ' ') {
        while (word < n && line[word] == ' ') ++word;
        if (word >= n) {
          done_ = true;
          return END;
        }
      } else {
        while (word > first && line[word - 1] != ' ') --word;
      }
      if (word > first) {
        offset_ += static_cast<long long>(word - i);
        i = word;
      }
    }
    const std::size_t word_start = i;
    while (i < n && line[i] == ' ') ++i;
    if (i >= n) {
      done_ = true;
      return END;
    }
    while (i < n && line[i] != ' ') ++i;
    const auto length = static_cast<long long>(i - word_start);
    while (i < n && line[i] == ' ') ++i;
    i_ = i;
    const auto whole = static_cast<long long>(i - word_start);
    if (limit_ - offset_ >= length) {
      offset_ += whole;
    } else if (length > limit_ && fold_) {
      folds_ = (i - word_start + width_ - 1) / width_;
      fold_start_ = word_start;
      fold_index_ = 0;
      fold_whole_ = whole;
    } else {
      offset_ = whole;
      if (length <= limit_ || word_start != 0) return word_start;
    }
  }
}

std::size_t LineDivider::next_general() {
  const std::string_view line = line_;
  char32_t c;
  while (true) {
    if (chunks_) {
      // The pieces of a folded word: each starts a line but the word's first
      // at the line's start; the last one's cells are where the line stands.
      std::size_t start = 0, end = 0;
      if (!chunks_->next(start, end)) {
        chunks_.reset();
        offset_ = static_cast<long long>(cells::cell_len(word_.substr(chunk_start_, chunk_end_ - chunk_start_)));
        continue;
      }
      if (chunk_seen_) chunk_char_ += char_count(word_.substr(chunk_start_, chunk_end_ - chunk_start_));
      chunk_seen_ = true;
      chunk_start_ = start;
      chunk_end_ = end;
      if (chunk_char_ != 0) return chunk_char_;
      continue;
    }
    if (done_ || i_ >= line.size()) {
      done_ = true;
      return END;
    }
    std::size_t i = i_;
    std::size_t chars = chars_;
    const std::size_t word_byte = i;
    const std::size_t word_start = chars;
    // Leading white space (only the first word can have it).
    while (i < line.size()) {
      const std::size_t n = decode(line, i, c);
      if (!is_unicode_space(c)) break;
      i += n;
      ++chars;
    }
    if (i >= line.size()) {  // white space only: no word
      done_ = true;
      return END;
    }
    while (i < line.size()) {
      const std::size_t n = decode(line, i, c);
      if (is_unicode_space(c)) break;
      i += n;
      ++chars;
    }
    const std::size_t body_end = i;
    while (i < line.size()) {
      const std::size_t n = decode(line, i, c);
      if (!is_unicode_space(c)) break;
      i += n;
      ++chars;
    }
    i_ = i;
    chars_ = chars;
    const std::string_view word = line.substr(word_byte, i - word_byte);
    const long long length =
        static_cast<long long>(cells::cell_len(line.substr(word_byte, body_end - word_byte)));
    const long long remaining = limit_ - offset_;
    if (remaining >= length) {
      offset_ += static_cast<long long>(cells::cell_len(word));
    } else if (length > limit_) {
      if (fold_) {
        chunks_.emplace(word, width_);
        word_ = word;
        chunk_char_ = word_start;
        chunk_seen_ = false;
      } else {
        offset_ = static_cast<long long>(cells::cell_len(word));
        if (word_start != 0) return word_start;
      }
    } else {
      offset_ = static_cast<long long>(cells::cell_len(word));
      return word_start;
    }
  }
}

void wrapped_ranges(std::string_view plain, std::size_t start, std::size_t end,
                    const std::vector<std::size_t>& breaks, std::vector<Piece>& out) {
  end = std::min(end, plain.size());
  start = std::min(start, end);
  std::size_t pos = start;
  std::size_t chars = 0;
  std::size_t piece_start = start;
  char32_t c;
  for (std::size_t b : breaks) {
    while (chars < b && pos < end) {
      pos += decode(plain, pos, c);
      ++chars;
    }
    pos = std::min(pos, end);
    out.push_back({piece_start, pos});
    piece_start = pos;
  }
  out.push_back({piece_start, end});
}

// ---- spans to segments ----

ResolvedStyles resolve_styles(const Text& text, const StyleResolver& resolve, const Style& base) {
  auto lookup = [&](const StyleType& st) -> Style {
    if (const Style* s = st.as_style()) return *s;
    return resolve ? resolve(st) : Style();
  };
  ResolvedStyles out;
  out.spans.reserve(text.spans().size());
  for (const Span& span : text.spans()) out.spans.push_back(lookup(span.style));
  out.base = Style::combine(base, lookup(text.style()));
  return out;
}

namespace {

// A hash of what a style is made of, for styles that share their parts:
// a style value's parts by where they are, a name by its text.
std::size_t parts_hash(const StyleType& style) {
  const Style* s = style.as_style();
  if (s == nullptr) return std::hash<std::string>{}(*style.as_name());
  std::size_t h = static_cast<std::size_t>(s->attr_set_mask()) << 16 | s->attr_on_bits();
  for (const void* part : {static_cast<const void*>(s->color()), static_cast<const void*>(s->bgcolor()),
                           static_cast<const void*>(s->link()), static_cast<const void*>(s->meta())}) {
    h = (h ^ reinterpret_cast<std::uintptr_t>(part)) * 0x9E3779B97F4A7C15ULL;
    h ^= h >> 29;
  }
  return h;
}

// Whether two styles are one by their parts (then equal): the same parts of
// a style value, or the same name.
bool same_parts(const StyleType& a, const StyleType& b) {
  const Style* x = a.as_style();
  const Style* y = b.as_style();
  if (x != nullptr && y != nullptr) return x->same_parts(*y);
  return x == nullptr && y == nullptr && *a.as_name() == *b.as_name();
}

}  // namespace

ResolvedStyles resolve_shared_styles(const Text& text, const StyleResolver& resolve, const Style& base) {
  const std::vector<Span>& spans = text.spans();
  if (spans.size() >= std::numeric_limits<std::uint32_t>::max()) return resolve_styles(text, resolve, base);
  auto lookup = [&](const StyleType& st) -> Style {
    if (const Style* s = st.as_style()) return *s;
    return resolve ? resolve(st) : Style();
  };
  ResolvedStyles out;
  out.places.reserve(spans.size());
  // A span whose style is that of one of the last few spans of another
  // style shares its resolved style: a text whose styles take turns
  // (coloured text of a few colours) resolves each of them once.
  constexpr std::size_t RECENT = 8;
  std::array<std::size_t, RECENT> recent{};  // spans, each the first of its style among them
  std::size_t recent_count = 0, next = 0;
  std::size_t after = 0;  // the one looked at first: the one after the last found, as styles in turn come
  constexpr std::uint32_t EMPTY = std::numeric_limits<std::uint32_t>::max();
  // The first span of each style value, by the hash of its parts; at most
  // half full. A style is looked for, and placed, within a few slots of its
  // own; one that is not is resolved anew, which draws the same. Names are
  // resolved anew each time they are not among the recent ones.
  constexpr std::size_t PROBES = 32;
  std::vector<std::uint32_t> table;
  auto put = [&](std::uint32_t first) {
    const std::size_t mask = table.size() - 1;
    std::size_t at = parts_hash(spans[first].style) & mask;
    for (std::size_t i = 0; i < PROBES; ++i, at = (at + 1) & mask) {
      if (table[at] == EMPTY) {
        table[at] = first;
        return;
      }
    }
  };
  for (std::size_t k = 0; k < spans.size(); ++k) {
    if (k > 0 && spans[k].style == spans[k - 1].style) {
      out.places.push_back(out.places.back());
      continue;
    }
    bool shared = false;
    for (std::size_t i = 0; i < recent_count && !shared; ++i) {
      const std::size_t r = (after + i) % recent_count;
      if (spans[recent[r]].style == spans[k].style) {
        out.places.push_back(out.places[recent[r]]);
        shared = true;
        after = (r + 1) % recent_count;
      }
    }
    if (shared) continue;
    // Any other style made of the very parts of one met before (as a
    // decoder that keeps each style once makes them) is found in the table
    // of them all: a text whose styles take turns among many (every colour
    // of a palette) still resolves each once. While the recent ones are all
    // there have been, one that is not among them is new.
    std::uint32_t place = EMPTY;
    std::size_t slot = 0;
    bool free_slot = false;  // `slot` is where the style goes in the table
    const bool tabled = out.spans.size() >= RECENT && spans[k].style.is_style();
    if (tabled) {
      if (table.empty()) {
        // The first time: the recent ones are every style so far.
        table.assign(4 * RECENT, EMPTY);
        for (const std::size_t first : recent) put(static_cast<std::uint32_t>(first));
      }
      const std::size_t mask = table.size() - 1;
      slot = parts_hash(spans[k].style) & mask;
      for (std::size_t i = 0; i < PROBES; ++i, slot = (slot + 1) & mask) {
        if (table[slot] == EMPTY) {
          free_slot = true;
          break;
        }
        if (same_parts(spans[table[slot]].style, spans[k].style)) {
          place = out.places[table[slot]];
          break;
        }
      }
    }
    if (place == EMPTY) {
      place = static_cast<std::uint32_t>(out.spans.size());
      out.spans.push_back(lookup(spans[k].style));
      if (tabled) {
        if (out.spans.size() * 2 > table.size()) {
          // Grown, every style is placed anew.
          std::vector<std::uint32_t> old(2 * table.size(), EMPTY);
          old.swap(table);
          for (const std::uint32_t first : old)
            if (first != EMPTY) put(first);
          put(static_cast<std::uint32_t>(k));
        } else if (free_slot) {
          table[slot] = static_cast<std::uint32_t>(k);
        }
      }
    }
    out.places.push_back(place);
    recent[next] = k;
    next = (next + 1) % RECENT;
    recent_count = std::min(recent_count + 1, RECENT);
  }
  out.base = Style::combine(base, lookup(text.style()));
  return out;
}

namespace {

// Spans up to which a walk sorts its events in place rather than merging the
// sorted entries and exits.
constexpr std::size_t FEW_SPANS = 8;

}  // namespace

bool SegmentWalk::Event::operator<(const Event& other) const {
  return std::tie(offset, leaving, index) < std::tie(other.offset, other.leaving, other.index);
}

SegmentWalk::SegmentWalk(const Text& text, SpanStyles span_styles, const Style& base, bool one_piece)
    : plain_(text.plain()), span_styles_(span_styles), base_(base), combined_(base) {
  const std::vector<Span>& spans = text.spans();
  const std::size_t count = std::min(spans.size(), span_styles.size());
  auto walked = [one_piece](const Span& s) { return s.start < s.end || (s.start == s.end && one_piece); };
  // Each walked span's entry and exit, sorted.
  auto sort_events = [&] {
    events_.reserve(2 * count);
    for (std::size_t k = 0; k < count; ++k) {
      const Span& s = spans[k];
      if (walked(s)) {
        events_.push_back({s.start, false, k});
        events_.push_back({s.end, true, k});
      }
    }
    std::sort(events_.begin(), events_.end());
  };
  if (count <= FEW_SPANS) {
    // A few spans: their events sorted in place.
    sort_events();
    if (!events_.empty()) {
      span_count_ = count;
      active_.assign(count, false);
    }
    return;
  }
  // Spans in order (a highlighter's) give entries and exits each in order:
  // the walk takes the earlier of the next of each, as merging the two would;
  // the order is total, so sorting all events gives the same.
  std::size_t walked_count = 0;
  bool in_order = true;
  for (std::size_t k = 0, start = 0, end = 0; k < count && in_order; ++k) {
    const Span& s = spans[k];
    if (!walked(s)) continue;
    in_order = walked_count == 0 || (s.start >= start && s.end >= end);
    start = s.start;
    end = s.end;
    ++walked_count;
  }
  if (in_order) {
    in_order_ = &spans;
    in_order_count_ = count;
    one_piece_ = one_piece;
    skip_unwalked(entering_);
    skip_unwalked(leaving_);
    ahead_ = 2 * walked_count;
  } else {
    sort_events();
    ahead_ = events_.size();
  }
  if (ahead_ > 0) {
    span_count_ = count;
    active_.assign(count, false);
  }
}

void SegmentWalk::skip_unwalked(std::size_t& k) const {
  const std::vector<Span>& spans = *in_order_;
  while (k < in_order_count_ && !(spans[k].start < spans[k].end || (spans[k].start == spans[k].end && one_piece_))) ++k;
}

SegmentWalk::Event SegmentWalk::peek() const {
  if (in_order_ == nullptr) return events_[next_event_];
  const std::vector<Span>& spans = *in_order_;
  if (entering_ < in_order_count_) {
    const Event enter{spans[entering_].start, false, entering_};
    if (leaving_ >= in_order_count_) return enter;
    const Event leave{spans[leaving_].end, true, leaving_};
    return enter < leave ? enter : leave;
  }
  return {spans[leaving_].end, true, leaving_};
}

namespace {

// Spans covering one position up to which their styles are combined one by
// one for each segment; beyond it the walk keeps a tree of combined styles.
constexpr std::size_t FEW_COVERING = 16;

}  // namespace

void SegmentWalk::apply(const Event& event) {
  // A span enters once and leaves once; repeats change nothing.
  if (active_[event.index] != event.leaving) return;
  active_[event.index] = !event.leaving;
  covering_ = event.leaving ? covering_ - 1 : covering_ + 1;
  combined_stale_ = true;
  if (tree_.empty()) {
    const auto at = std::lower_bound(covering_list_.begin(), covering_list_.end(), event.index);
    if (event.leaving) {
      covering_list_.erase(at);
      return;
    }
    covering_list_.insert(at, event.index);
    if (covering_list_.size() <= FEW_COVERING) return;
    // Many open spans: from here on their combination is kept up to date in
    // logarithmic steps.
    leaves_ = std::bit_ceil(span_count_);
    tree_.resize(2 * leaves_);
    for (const std::size_t index : covering_list_) tree_[leaves_ + index] = span_styles_[index];
    for (std::size_t at = leaves_ - 1; at >= 1; --at) tree_[at] = Style::combine(tree_[2 * at], tree_[2 * at + 1]);
    covering_list_.clear();
    return;
  }
  std::size_t at = leaves_ + event.index;
  tree_[at] = event.leaving ? Style() : span_styles_[event.index];
  for (at /= 2; at >= 1; at /= 2) tree_[at] = Style::combine(tree_[2 * at], tree_[2 * at + 1]);
}

void SegmentWalk::emit(Line& out, std::size_t to) {
  if (combined_stale_) {
    if (!tree_.empty()) {
      combined_ = Style::combine(base_, tree_[1]);
    } else if (covering_list_.empty()) {
      combined_ = base_;
    } else {
      Style covering = span_styles_[covering_list_[0]];
      for (std::size_t k = 1; k < covering_list_.size(); ++k) {
        covering = Style::combine(covering, span_styles_[covering_list_[k]]);
      }
      combined_ = Style::combine(base_, covering);
    }
    combined_stale_ = false;
  }
  if (covering_ != 0) covered_runs_.push_back({pos_, to});
  out.emplace_back(plain_.substr(pos_, to - pos_), combined_);
  pos_ = to;
}

Line SegmentWalk::next(std::size_t start, std::size_t end) {
  std::size_t to = 0;
  return next_part(start, end, static_cast<std::size_t>(-1), to);
}

Line SegmentWalk::next_part(std::size_t start, std::size_t end, std::size_t most, std::size_t& to) {
  Line out;
  covered_runs_.clear();
  start = utf8::floor_boundary(plain_, start);
  end = utf8::floor_boundary(plain_, end);
  to = end;
  if (start >= end) return out;
  // Each event ahead can end a segment; room for the usual few at once.
  const std::size_t ahead = in_order_ ? ahead_ : events_.size() - next_event_;
  out.reserve(std::min<std::size_t>(ahead, 15) + 1);
  pos_ = start;
  // The part ends where the last segment made ends, on a character.
  auto full = [&] { return out.size() >= most && utf8::floor_boundary(plain_, pos_) == pos_; };
  if (in_order_ == nullptr) {
    while (next_event_ < events_.size() && events_[next_event_].offset < end) {
      if (full()) {
        to = pos_;
        return out;
      }
      const Event& event = events_[next_event_++];
      if (event.offset > pos_) emit(out, event.offset);
      apply(event);
    }
  } else {
    while (ahead_ > 0) {
      const Event event = peek();
      if (event.offset >= end) break;
      if (full()) {
        to = pos_;
        return out;
      }
      --ahead_;
      if (event.leaving) {
        ++leaving_;
        skip_unwalked(leaving_);
      } else {
        ++entering_;
        skip_unwalked(entering_);
      }
      if (event.offset > pos_) emit(out, event.offset);
      apply(event);
    }
  }
  if (pos_ < end) emit(out, end);
  return out;
}

void write_unwrapped_lines(const std::string& plain, SegmentWalk& walk, SegmentSink& sink) {
  // Parts of a long line of this many segments or a few more.
  constexpr std::size_t PART = 1024;
  Line part;
  for (std::size_t start = 0;;) {
    const std::size_t nl = plain.find('\n', start);
    const std::size_t end = nl == std::string::npos ? plain.size() : nl;
    // As JoinedLines: a newline before each line but the first, every line
    // handed on when it ends, an empty last line as one empty segment.
    if (start > 0) part.push_back(Segment::line());
    bool drawn = false;
    for (std::size_t pos = start; pos < end;) {
      std::size_t to = end;
      Line segments = walk.next_part(pos, end, PART, to);
      drawn = drawn || !segments.empty();
      if (part.empty()) {
        part = std::move(segments);
      } else {
        part.insert(part.end(), std::make_move_iterator(segments.begin()), std::make_move_iterator(segments.end()));
      }
      if (to < end) {
        sink.write(part);
        part.clear();
      }
      if (to <= pos) break;
      pos = to;
    }
    if (nl == std::string::npos && !drawn) part.emplace_back(std::string());
    sink.write(part);
    part.clear();
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
}

bool SegmentWalk::covered(std::size_t at) const {
  auto it = std::partition_point(covered_runs_.begin(), covered_runs_.end(),
                                 [at](const Piece& run) { return run.end <= at; });
  return it != covered_runs_.end() && it->start <= at;
}

// ---- justification and truncation ----

void push_joined(Line& line, Segment segment, bool merge) {
  if (merge && !line.empty() && !line.back().control && line.back().style == segment.style) {
    line.back().text += segment.text;
    return;
  }
  line.push_back(std::move(segment));
}

namespace {

Line full_justify(const Line& line, std::size_t width, const Style& base) {
  // Words as ranges of their non-empty parts; a part is a slice of one segment.
  struct Part {
    std::size_t segment, start, length;
  };
  std::vector<Part> parts;
  std::vector<std::size_t> word_starts;  // index into parts of each word's first part
  word_starts.push_back(0);
  for (std::size_t i = 0; i < line.size(); ++i) {
    const std::string_view t = line[i].text;
    std::size_t pos = 0;
    while (true) {
      const std::size_t sp = t.find(' ', pos);
      const std::size_t end = sp == std::string_view::npos ? t.size() : sp;
      if (end > pos) parts.push_back({i, pos, end - pos});
      if (sp == std::string_view::npos) break;
      word_starts.push_back(parts.size());
      pos = sp + 1;
    }
  }
  std::size_t words = word_starts.size();
  auto word_end = [&](std::size_t w) { return w + 1 < words ? word_starts[w + 1] : parts.size(); };
  if (word_starts.back() == parts.size()) --words;  // a trailing empty word
  if (words == 0) return {};

  std::size_t words_size = 0;
  for (std::size_t w = 0; w < words; ++w) {
    for (std::size_t p = word_starts[w]; p < word_end(w); ++p) {
      const Part& part = parts[p];
      words_size += cells::cell_len(std::string_view(line[part.segment].text).substr(part.start, part.length));
    }
  }
  const std::size_t gaps = words - 1;
  std::vector<std::size_t> spaces(gaps, 1);
  if (gaps >= 1) {
    std::size_t total = words_size + gaps;
    std::size_t i = 0;
    while (total < width) {
      ++spaces[gaps - 1 - i];
      i = (i + 1) % gaps;
      ++total;
    }
  }

  Line out;
  out.reserve(parts.size() + gaps);
  for (std::size_t w = 0; w < words; ++w) {
    const std::size_t first = word_starts[w];
    const std::size_t last = word_end(w);
    for (std::size_t p = first; p < last; ++p) {
      const Part& part = parts[p];
      const Segment& seg = line[part.segment];
      out.emplace_back(seg.text.substr(part.start, part.length), seg.style);
    }
    if (w + 1 == words) break;
    const std::size_t next_first = word_starts[w + 1];
    const std::size_t next_last = word_end(w + 1);
    const std::optional<Style>* left = first < last ? &line[parts[last - 1].segment].style : nullptr;
    const std::optional<Style>* right =
        next_first < next_last ? &line[parts[next_first].segment].style : nullptr;
    if (left && right && left->has_value() && right->has_value() && **left == **right) {
      out.emplace_back(std::string(spaces[w], ' '), *left);
    } else {
      out.emplace_back(std::string(spaces[w], ' '), base);
    }
  }
  return out;
}

}  // namespace

Line justify_line(Line line, std::size_t width, Justify justify, Overflow overflow,
                  const Style& base, bool last_line, const CoverageTest& covered) {
  if (justify == Justify::Full) {
    if (last_line) return line;
    return full_justify(line, width, base);
  }
  Line l = std::move(line);
  if (justify == Justify::Center || justify == Justify::Right) {
    right_crop_line(l, detail::trailing_space_chars(l));
    l = truncate_line(std::move(l), width, overflow);
  }
  const std::size_t count = detail::line_chars(l);
  bool merge_before = false;
  bool merge_after = true;
  if (count != 0) {
    merge_before = !(covered && covered(0));
    merge_after = !(covered && covered(count - 1));
  }
  const std::size_t total = line_cell_length(l);
  const std::size_t pad = total < width ? width - total : 0;

  switch (justify) {
    case Justify::Default:
    case Justify::Left:
    case Justify::Full:
      if (pad > 0) push_joined(l, Segment(std::string(pad, ' '), base), merge_after);
      return l;
    case Justify::Center: {
      Line out;
      out.reserve(l.size() + 2);
      const std::size_t left = pad / 2;
      if (left > 0) out.emplace_back(std::string(left, ' '), base);
      for (std::size_t i = 0; i < l.size(); ++i) {
        if (i == 0) {
          push_joined(out, std::move(l[0]), merge_before);
        } else {
          out.push_back(std::move(l[i]));
        }
      }
      const std::size_t now = line_cell_length(out);
      if (now < width) push_joined(out, Segment(std::string(width - now, ' '), base), merge_after);
      return out;
    }
    case Justify::Right: {
      Line out;
      out.reserve(l.size() + 1);
      if (pad > 0) out.emplace_back(std::string(pad, ' '), base);
      for (std::size_t i = 0; i < l.size(); ++i) {
        if (i == 0) {
          push_joined(out, std::move(l[0]), merge_before);
        } else {
          out.push_back(std::move(l[i]));
        }
      }
      return out;
    }
  }
  return l;
}

Line truncate_line(Line line, std::size_t width, Overflow overflow) {
  std::string plain;
  for (const Segment& s : line) plain += s.text;
  if (cells::cell_len(plain) <= width) return line;
  // Nothing fits in no cells, not even the ellipsis.
  if (width == 0) return {};
  const bool ellipsis = overflow == Overflow::Ellipsis;
  const std::string cut = cells::set_cell_size(plain, ellipsis ? width - 1 : width);

  Line out;
  std::optional<Style> ellipsis_style;
  if (!line.empty()) ellipsis_style = line.back().style;
  std::size_t p = 0;
  for (const Segment& seg : line) {
    if (p >= cut.size()) {
      ellipsis_style = seg.style;
      break;
    }
    const std::size_t e = p + seg.text.size();
    if (!seg.text.empty()) {
      const std::size_t to = std::min(e, cut.size());
      out.emplace_back(cut.substr(p, to - p), seg.style);
      p = to;
    }
    if (e > cut.size()) {
      ellipsis_style = seg.style;
      break;
    }
  }
  if (ellipsis) {
    if (!out.empty() && !out.back().control && out.back().style == ellipsis_style) {
      out.back().text += "\u2026";
    } else {
      out.emplace_back("\u2026", ellipsis_style);
    }
  }
  return out;
}

void right_crop_line(Line& line, std::size_t count) {
  while (count > 0 && !line.empty()) {
    Segment& last = line.back();
    const std::size_t chars = char_count(last.text);
    if (chars <= count) {
      count -= chars;
      line.pop_back();
      continue;
    }
    last.text.resize(text::char_to_byte(last.text, chars - count));
    break;
  }
}

}  // namespace vorn::wrap
