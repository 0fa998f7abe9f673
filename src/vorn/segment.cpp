#include "vorn/segment.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "vorn/cells.h"
#include "vorn/interrupt.h"

namespace vorn {

namespace {

// Where a line has to be cut to fit `width`: segments [0, keep) stay whole, and
// when `cut` is set, the segment at index `keep` is replaced by a piece of text
// `cut` in its style and everything after it is dropped.
struct CropPlan {
  std::size_t keep = 0;
  std::optional<std::string> cut;
};

// Measures each non-control segment once. A line whose width is at most `width`
// gives keep == size and no cut.
CropPlan plan_crop(std::span<const Segment> line, std::size_t width) {
  std::size_t pos = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const Segment& s = line[i];
    if (s.control) continue;
    const std::size_t w = cells::cell_len(s.text);
    if (pos + w < width) {
      pos += w;
      continue;
    }
    if (pos + w == width) {
      // Exactly at the edge: the line fits unless something wider follows.
      bool rest_visible = false;
      for (std::size_t j = i + 1; j < line.size() && !rest_visible; ++j) {
        rest_visible = !line[j].control && cells::cell_len(line[j].text) != 0;
      }
      if (!rest_visible) break;
    }
    return {i, cells::set_cell_size(s.text, width - pos)};
  }
  return {line.size(), std::nullopt};
}

// Whether a line with `bytes` bytes of text is at most `width` cells wide
// (cropping it cuts nothing). No character takes more cells than it has bytes
// (a wide one has three or four, a malformed byte counts as one U+FFFD), so a
// line of at most `width` bytes fits without being measured.
bool fits(std::span<const Segment> line, std::size_t bytes, std::size_t width) {
  return bytes <= width || line_cell_length(line) <= width;
}

// The length of the line at the start of `segments` with its newline segment
// when cropping hands both over unchanged: the line fits `width` and ends in a
// newline segment of its own, unstyled (as the one cropping puts there). 0
// for any other line, and when no newline ends the line within `segments`.
std::size_t kept_line(std::span<const Segment> segments, std::size_t width) {
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const Segment& s = segments[i];
    if (s.control) continue;
    if (s.text.find('\n') == std::string::npos) {
      bytes += s.text.size();
      continue;
    }
    if (s.text != "\n" || s.style || !fits(segments.first(i), bytes, width)) return 0;
    return i + 1;
  }
  return 0;
}

bool has_newline(const Segment& s) { return !s.control && s.text.find('\n') != std::string::npos; }

// Whether crop_lines(segments, width) equals `segments`: every line is kept
// whole, the last one (without newline) included.
bool crop_keeps(std::span<const Segment> segments, std::size_t width) {
  while (const std::size_t n = kept_line(segments, width)) segments = segments.subspan(n);
  std::size_t bytes = 0;
  for (const Segment& s : segments) {
    if (has_newline(s)) return false;
    if (!s.control) bytes += s.text.size();
  }
  return fits(segments, bytes, width);
}

// Appends the line cropped to `width` to `out`, moving from `line`.
void append_cropped(Line& line, std::size_t width, std::vector<Segment>& out) {
  CropPlan plan = plan_crop(line, width);
  for (std::size_t i = 0; i < plan.keep; ++i) out.push_back(std::move(line[i]));
  if (plan.cut) out.emplace_back(std::move(*plan.cut), std::move(line[plan.keep].style));
}


// Calls on_piece(text) for every non-empty piece between newlines of `text` and
// on_newline() at every "\n".
template <typename OnPiece, typename OnNewline>
void for_each_piece(std::string_view text, OnPiece&& on_piece, OnNewline&& on_newline) {
  std::size_t start = 0;
  while (true) {
    const std::size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) {
      if (start < text.size()) on_piece(text.substr(start));
      return;
    }
    if (nl > start) on_piece(text.substr(start, nl - start));
    on_newline();
    start = nl + 1;
  }
}

}  // namespace

Segment Segment::make_control(std::string text) {
  Segment s(std::move(text));
  s.control = true;
  return s;
}

Segment Segment::line() { return Segment("\n"); }

std::size_t Segment::cell_length() const { return control ? 0 : cells::cell_len(text); }

std::size_t line_cell_length(std::span<const Segment> line) {
  std::size_t total = 0;
  for (const Segment& s : line) {
    if (!s.control) total += cells::cell_len(s.text);
  }
  return total;
}

std::vector<Segment> Segment::apply_style(std::span<const Segment> segments,
                                          const Style& style) {
  std::vector<Segment> out;
  out.reserve(segments.size());
  for (const Segment& s : segments) {
    if (s.control || s.text == "\n") {
      out.push_back(s);
    } else if (s.style) {
      out.emplace_back(s.text, Style::combine(style, *s.style));
    } else {
      out.emplace_back(s.text, style);
    }
  }
  return out;
}

std::vector<Segment> Segment::remove_color(std::span<const Segment> segments) {
  std::vector<Segment> out;
  out.reserve(segments.size());
  for (const Segment& s : segments) {
    Segment copy = s;
    if (copy.style) copy.style = copy.style->without_color();
    out.push_back(std::move(copy));
  }
  return out;
}

namespace {

// split_lines over segments that are copied (Source = const Segment) or
// moved (Source = Segment) into the lines.
template <typename Source>
Lines split_lines_of(std::span<Source> segments) {
  Lines lines;
  Line current;
  // The first line can hold every segment (capped like the later lines).
  current.reserve(std::min<std::size_t>(segments.size(), 32));
  bool pending = false;
  for (Source& s : segments) {
    if (s.control) {
      if (!s.text.empty()) current.push_back(std::move(s));
      continue;
    }
    if (s.text.empty()) {
      if (current.empty() && !lines.empty()) pending = true;
      continue;
    }
    if (s.text.find('\n') == std::string::npos) {
      current.push_back(std::move(s));
      continue;
    }
    for_each_piece(
        s.text, [&](std::string_view piece) { current.emplace_back(std::string(piece), s.style); },
        [&] {
          lines.push_back(std::move(current));
          current = Line();
          // Lines of one output tend to have alike lengths (capped, so that one
          // long line does not make every later one reserve as much).
          current.reserve(std::min<std::size_t>(lines.back().size(), 32));
        });
    pending = false;
  }
  if (!current.empty() || pending) lines.push_back(std::move(current));
  return lines;
}

}  // namespace

Lines Segment::split_lines(std::span<const Segment> segments) { return split_lines_of(segments); }

Lines Segment::split_lines(std::vector<Segment>&& segments) {
  return split_lines_of(std::span<Segment>(segments));
}

Line Segment::crop_line(std::span<const Segment> line, std::size_t width) {
  CropPlan plan = plan_crop(line, width);
  if (!plan.cut) return Line(line.begin(), line.end());
  Line out;
  out.reserve(plan.keep + 1);
  out.insert(out.end(), line.begin(), line.begin() + plan.keep);
  out.emplace_back(std::move(*plan.cut), line[plan.keep].style);
  return out;
}

std::vector<Segment> Segment::crop_lines(std::span<const Segment> segments,
                                         std::size_t width) {
  if (crop_keeps(segments, width)) return std::vector<Segment>(segments.begin(), segments.end());
  SegmentCollector collected;
  LineCropper cropper(width, collected);
  // The cropper moves from what it is given, so it gets copies a line at a time.
  std::vector<Segment> chunk;
  for (const Segment& s : segments) {
    chunk.push_back(s);
    if (!s.control && s.text.find('\n') != std::string::npos) {
      cropper.write(chunk);
      chunk.clear();
    }
  }
  cropper.write(chunk);
  cropper.finish();
  return collected.take();
}

std::vector<Segment> Segment::crop_lines(std::vector<Segment>&& segments, std::size_t width) {
  if (crop_keeps(segments, width)) return std::move(segments);
  SegmentCollector collected;
  LineCropper cropper(width, collected);
  cropper.write(segments);
  cropper.finish();
  return collected.take();
}

void SegmentCollector::write(std::span<Segment> segments) {
  if (segments_.empty()) segments_.reserve(segments.size());
  segments_.insert(segments_.end(), std::make_move_iterator(segments.begin()),
                   std::make_move_iterator(segments.end()));
}

void LineCropper::end_line(bool newline) {
  append_cropped(current_, width_, ready_);
  current_.clear();
  if (newline) ready_.push_back(Segment::line());
  out_.write(ready_);
  ready_.clear();
}

void LineCropper::write(std::span<Segment> segments) {
  interrupt::poll();
  std::size_t i = 0;
  while (i < segments.size()) {
    if (current_.empty()) {
      // A whole line that cropping keeps as it is goes through untouched.
      if (const std::size_t n = kept_line(segments.subspan(i), width_)) {
        out_.write(segments.subspan(i, n));
        i += n;
        continue;
      }
    }
    Segment& s = segments[i++];
    if (!has_newline(s)) {
      current_.push_back(std::move(s));
      continue;
    }
    for_each_piece(
        s.text, [&](std::string_view piece) { current_.emplace_back(std::string(piece), s.style); },
        [&] { end_line(true); });
  }
}

void write_line(SegmentSink& sink, std::vector<Segment>& chunk, std::span<Segment> line, bool& first) {
  chunk.clear();
  chunk.reserve(line.size() + 1);
  if (!first) chunk.push_back(Segment::line());
  first = false;
  chunk.insert(chunk.end(), std::make_move_iterator(line.begin()), std::make_move_iterator(line.end()));
  sink.write(chunk);
}

void JoinedLines::add(Line line) {
  if (held_) send(false);
  held_line_ = std::move(line);
  held_ = true;
}

void JoinedLines::finish() {
  if (held_) send(true);
}

void JoinedLines::send(bool last) {
  if (!sent_ && !held_line_.empty()) {
    // The first line needs no newline before it: it goes as it is.
    sent_ = true;
    held_ = false;
    sink_.write(held_line_);
    return;
  }
  chunk_.clear();
  if (sent_) chunk_.push_back(Segment::line());
  if (last && held_line_.empty()) {
    chunk_.emplace_back(std::string());
  } else {
    chunk_.insert(chunk_.end(), std::make_move_iterator(held_line_.begin()), std::make_move_iterator(held_line_.end()));
  }
  sent_ = true;
  held_ = false;
  sink_.write(chunk_);
}

void SegmentSink::write_runs(bool newline, std::string_view text, std::span<const StyledRun> runs,
                             std::size_t) {
  std::vector<Segment> segments;
  segments.reserve(runs.size() + (newline ? 1 : 0));
  if (newline) segments.push_back(Segment::line());
  std::size_t at = 0;
  for (const StyledRun& run : runs) {
    std::optional<Style> style;
    if (run.style != nullptr) style = *run.style;
    segments.emplace_back(std::string(text.substr(at, run.length)), std::move(style));
    at += run.length;
  }
  write(segments);
}

bool LineCropper::pass_runs(bool& newline, std::size_t cells) {
  // A line of runs is short work: the interrupt check is made every 16 lines.
  if ((run_lines_++ & 15) == 0) interrupt::poll();
  if (cells > width_ || (!newline && !current_.empty())) return false;
  // The newline ends the line held so far, as write() does on meeting it; the
  // new line is not cut.
  if (newline && !current_.empty()) {
    end_line(true);
    newline = false;
  }
  return true;
}

void LineCropper::write_runs(bool newline, std::string_view text, std::span<const StyledRun> runs,
                             std::size_t cells) {
  if (pass_runs(newline, cells)) out_.write_runs(newline, text, runs, cells);
  else SegmentSink::write_runs(newline, text, runs, cells);
}

void LineCropper::write_inert_runs(bool newline, std::string_view text, std::span<const StyledRun> runs,
                                   std::size_t cells) {
  if (pass_runs(newline, cells)) out_.write_inert_runs(newline, text, runs, cells);
  else SegmentSink::write_runs(newline, text, runs, cells);
}

void LineCropper::finish() {
  if (!current_.empty()) end_line(false);
}

Line Segment::adjust_line_length(std::span<const Segment> line, std::size_t length,
                                 const std::optional<Style>& style) {
  const std::size_t width = line_cell_length(line);
  if (width < length) {
    Line out;
    out.reserve(line.size() + 1);
    out.insert(out.end(), line.begin(), line.end());
    out.emplace_back(std::string(length - width, ' '), style);
    return out;
  }
  // A line exactly `length` wide has nothing after the edge to cut.
  if (width == length) return Line(line.begin(), line.end());
  return crop_line(line, length);
}

void Segment::fit_line(Line& line, std::size_t length, const std::optional<Style>& style) {
  const std::size_t width = line_cell_length(line);
  if (width < length) {
    line.emplace_back(std::string(length - width, ' '), style);
  } else if (width > length) {
    Line cropped;
    cropped.reserve(line.size());
    append_cropped(line, length, cropped);
    line = std::move(cropped);
  }
}

Lines Segment::set_shape(Lines lines, std::size_t width, std::size_t height) {
  if (lines.size() > height) lines.resize(height);
  for (Line& line : lines) fit_line(line, width);
  while (lines.size() < height) lines.push_back(Line{Segment(std::string(width, ' '))});
  return lines;
}

std::vector<Segment> Segment::simplify(std::span<const Segment> segments) {
  std::vector<Segment> out;
  out.reserve(segments.size());
  for (const Segment& s : segments) {
    if (!out.empty() && out.back().control == s.control && out.back().style == s.style) {
      out.back().text += s.text;
    } else {
      out.push_back(s);
    }
  }
  return out;
}

}  // namespace vorn
