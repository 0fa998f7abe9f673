#include "vorn/wrap.h"

#include <algorithm>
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
  const long long limit = static_cast<long long>(width);
  long long offset = 0;
  std::size_t i = 0;       // byte position
  std::size_t chars = 0;   // character index of i
  char32_t c;
  while (i < line.size()) {
    const std::size_t word_byte = i;
    const std::size_t word_start = chars;
    // Leading white space (only the first word can have it).
    while (i < line.size()) {
      const std::size_t n = decode(line, i, c);
      if (!is_unicode_space(c)) break;
      i += n;
      ++chars;
    }
    if (i >= line.size()) break;  // white space only: no word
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
    const std::string_view word = line.substr(word_byte, i - word_byte);
    const long long length =
        static_cast<long long>(cells::cell_len(line.substr(word_byte, body_end - word_byte)));
    const long long remaining = limit - offset;
    if (remaining >= length) {
      offset += static_cast<long long>(cells::cell_len(word));
    } else if (length > limit) {
      if (fold) {
        std::vector<std::string> parts = cells::chop_cells(word, width);
        // Empty parts (a cluster wider than the width) hold nothing to place.
        std::erase_if(parts, [](const std::string& p) { return p.empty(); });
        std::size_t start = word_start;
        if (parts.empty()) {
          if (start != 0) breaks.push_back(start);
          offset = static_cast<long long>(cells::cell_len(word));
        }
        for (std::size_t k = 0; k < parts.size(); ++k) {
          if (start != 0) breaks.push_back(start);
          if (k + 1 == parts.size()) {
            offset = static_cast<long long>(cells::cell_len(parts[k]));
          } else {
            start += char_count(parts[k]);
          }
        }
      } else {
        if (word_start != 0) breaks.push_back(word_start);
        offset = static_cast<long long>(cells::cell_len(word));
      }
    } else {
      breaks.push_back(word_start);
      offset = static_cast<long long>(cells::cell_len(word));
    }
  }
  return breaks;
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

std::vector<std::vector<std::size_t>> assign_spans(const std::vector<Span>& spans,
                                                   const std::vector<Piece>& pieces) {
  std::vector<std::vector<std::size_t>> assigned(pieces.size());
  for (std::size_t k = 0; k < spans.size(); ++k) {
    const Span& s = spans[k];
    if (s.start < s.end && !pieces.empty()) {
      auto first = std::partition_point(pieces.begin(), pieces.end(),
                                        [&](const Piece& p) { return p.end <= s.start; });
      auto last = std::partition_point(first, pieces.end(),
                                       [&](const Piece& p) { return p.start < s.end; });
      for (auto it = first; it != last; ++it) {
        if (std::max(it->start, s.start) < std::min(it->end, s.end)) {
          assigned[static_cast<std::size_t>(it - pieces.begin())].push_back(k);
        }
      }
    } else if (s.start == s.end && pieces.size() == 1) {
      assigned[0].push_back(k);
    }
  }
  return assigned;
}

Line line_segments(const Text& text, const std::vector<Style>& span_styles, std::size_t start,
                   std::size_t end, const Style& base,
                   const std::vector<std::size_t>& span_indexes) {
  Line out;
  const std::string& plain = text.plain();
  start = utf8::floor_boundary(plain, start);
  end = utf8::floor_boundary(plain, end);
  if (start >= end) return out;
  if (span_indexes.empty()) {
    out.emplace_back(plain.substr(start, end - start), base);
    return out;
  }

  const std::vector<Span>& spans = text.spans();
  using Event = std::tuple<std::size_t, bool, std::size_t>;  // offset, leaving, index
  std::vector<Event> events;
  events.reserve(span_indexes.size() * 2);
  for (std::size_t k : span_indexes) {
    if (k >= spans.size() || k >= span_styles.size()) continue;
    const Span& s = spans[k];
    if (s.start == s.end && start < s.start && s.start < end) {
      events.emplace_back(s.start, false, k);
      events.emplace_back(s.start, true, k);
      continue;
    }
    const std::size_t cs = std::max(s.start, start);
    const std::size_t ce = std::min(s.end, end);
    if (cs < ce) {
      events.emplace_back(cs, false, k);
      events.emplace_back(ce, true, k);
    }
  }
  std::sort(events.begin(), events.end());

  std::vector<std::size_t> active;
  std::size_t pos = start;
  auto emit = [&](std::size_t to) {
    Style style = base;
    for (std::size_t k : active) style = Style::combine(style, span_styles[k]);
    out.emplace_back(plain.substr(pos, to - pos), std::move(style));
    pos = to;
  };
  for (const auto& [offset, leaving, index] : events) {
    if (offset > pos) emit(std::min(offset, end));
    auto at = std::lower_bound(active.begin(), active.end(), index);
    if (!leaving) {
      if (at == active.end() || *at != index) active.insert(at, index);
    } else if (at != active.end() && *at == index) {
      active.erase(at);
    }
  }
  if (pos < end) emit(end);
  return out;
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
