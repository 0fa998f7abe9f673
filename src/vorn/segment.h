// vorn::segment: the unit of rendered output and the line operations on lists of
// segments.
//
// A Segment is a piece of text with an optional style, or (with `control` set) a
// terminal control sequence that occupies no cells: control segments are written
// as is, never measured, split, cut or styled. A line is a list of segments and
// a list of lines is a list of such lists.
//
// Every operation here is pure: it returns new lists and leaves its input
// untouched. Copies keep text, style and control flag; pieces cut out of a
// segment keep its style and are not control segments. Widths are terminal cells
// as measured by vorn::cells::cell_len. None of these operations can fail; all
// accept empty lists, empty texts and a width of 0.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/style.h"

namespace vorn {

struct Segment;

// A line of segments, and a list of lines.
using Line = std::vector<Segment>;
using Lines = std::vector<Line>;

struct Segment {
  std::string text;
  std::optional<Style> style;
  bool control = false;

  Segment() = default;
  // A plain (non-control) segment.
  Segment(std::string text, std::optional<Style> style = std::nullopt)
      : text(std::move(text)), style(std::move(style)) {}

  // A control segment carrying the escape sequence `text`, with no style.
  static Segment make_control(std::string text);

  // The newline segment: "\n", no style, not control.
  static Segment line();

  // Width in cells: 0 for a control segment, else cell_len of the text.
  std::size_t cell_length() const;

  // Every segment with `style` laid under its own style (its own settings win);
  // an unstyled segment gets a copy of `style`. Control segments and segments
  // whose text is exactly "\n" are copied unchanged.
  static std::vector<Segment> apply_style(std::span<const Segment> segments,
                                          const Style& style);

  // Copies without foreground and background colours; attributes, link and
  // metadata stay, and unstyled segments stay unstyled.
  static std::vector<Segment> remove_color(std::span<const Segment> segments);

  // Splits at every "\n" of non-control text into lines. Empty non-control
  // segments are dropped; text ending in "\n" gives no trailing empty line, but
  // an empty segment after that newline does; only empty segments give no lines.
  // Control segments are never split, and empty ones are dropped.
  static Lines split_lines(std::span<const Segment> segments);
  // The same, moving the segments into the lines (they are left unspecified,
  // apart from their `control` flags and the texts of segments not taken).
  static Lines split_lines(std::vector<Segment>&& segments);

  // The line cropped to at most `width` cells. A line that fits comes back as an
  // unchanged copy (never padded). Otherwise the segment reaching the edge is cut
  // to end exactly at `width` (a wide character straddling the edge becomes a
  // space) and everything after it, control segments included, is dropped.
  static Line crop_line(std::span<const Segment> line, std::size_t width);

  // Every line of `segments` (separated by "\n" in non-control text) cropped to
  // `width`, as one list with an unstyled newline segment for each newline of
  // the input. Not padded; a final line without newline gets none.
  static std::vector<Segment> crop_lines(std::span<const Segment> segments,
                                         std::size_t width);
  // The same, taking the segments: when every line already fits, they come
  // back as they are, with nothing copied.
  static std::vector<Segment> crop_lines(std::vector<Segment>&& segments, std::size_t width);

  // The line padded with spaces in `style` (unstyled when absent) or cropped to
  // exactly `length` cells. An exact fit comes back unchanged.
  static Line adjust_line_length(std::span<const Segment> line, std::size_t length,
                                 const std::optional<Style>& style = std::nullopt);
  // adjust_line_length of a line owned by the caller, done where it is.
  static void fit_line(Line& line, std::size_t length, const std::optional<Style>& style = std::nullopt);

  // Exactly `height` lines of exactly `width` cells: the first `height` lines
  // fitted with adjust_line_length (no padding style), then blank lines of
  // `width` unstyled spaces.
  static Lines set_shape(Lines lines, std::size_t width, std::size_t height);

  // Neighbouring segments with equal style (both absent, or equal styles) and
  // equal control flag merged into one, keeping the first one's style and flag.
  static std::vector<Segment> simplify(std::span<const Segment> segments);

  bool operator==(const Segment&) const = default;
};

// Width of a line: the sum of cell_len over its non-control segments.
std::size_t line_cell_length(std::span<const Segment> line);

// A piece of a line's text in a style, for SegmentSink::write_runs. The style
// is borrowed for the call.
struct StyledRun {
  std::size_t length = 0;
  const Style* style = nullptr;
};

// A receiver of output handed over in pieces, in order (a streamed render). The
// pieces are the receiver's to move from.
class SegmentSink {
 public:
  virtual void write(std::span<Segment> segments) = 0;

  // One line handed over as its text in styled runs, for a sink that can encode
  // it without making segments: the runs cover `text` in order, each its
  // `length` bytes in its style (unstyled when `style` is null); `text` holds no
  // line feed, and its runs take at most `cells` cells in all. With `newline` a
  // newline segment comes first. It means exactly the newline segment and a
  // segment per run handed to write(), which is what the default does.
  virtual void write_runs(bool newline, std::string_view text, std::span<const StyledRun> runs,
                          std::size_t cells);
  // write_runs of a line its producer has made inert: `text` is well-formed
  // UTF-8 holding no character a terminal could obey (utf8::terminal_safe_prefix
  // takes all of it) and every run starts on a character. A sink that looks
  // for such characters before it encodes may take the line as it is; the
  // default is write_runs.
  virtual void write_inert_runs(bool newline, std::string_view text, std::span<const StyledRun> runs,
                                std::size_t cells) {
    write_runs(newline, text, runs, cells);
  }

 protected:
  ~SegmentSink() = default;
};

// Hands the segments of `line` (moved out) to `sink` in one write, led by a
// newline segment unless `first`, which then turns false; `chunk` is the
// buffer the write is made in, reused from line to line.
void write_line(SegmentSink& sink, std::vector<Segment>& chunk, std::span<Segment> line, bool& first);

// Lines handed to a sink as a text's render hands them: each line after the
// first preceded by its newline segment, one line held back so that an empty
// last line can be shown by one empty segment.
class JoinedLines {
 public:
  explicit JoinedLines(SegmentSink& sink) : sink_(sink) {}
  void add(Line line);
  void finish();

 private:
  void send(bool last);

  SegmentSink& sink_;
  Line held_line_;
  bool held_ = false;
  bool sent_ = false;
  std::vector<Segment> chunk_;
};

// A stream of segments cut into lines as Segment::split_lines cuts the whole
// of it: `cut` moves the pieces into the open line and calls `line_done()`
// whenever one ends, the open line then in `current()` (emptied after).
class LineCutter {
 public:
  template <typename LineDone>
  void cut(std::span<Segment> segments, LineDone&& line_done) {
    for (Segment& s : segments) {
      any_ = true;
      if (s.control || !s.text.empty()) all_blank_ = false;
      if (s.control) {
        if (!s.text.empty()) current_.push_back(std::move(s));
        continue;
      }
      if (s.text.empty()) {
        if (current_.empty() && lines_ > 0) pending_ = true;
        continue;
      }
      const std::size_t nl = s.text.find('\n');
      if (nl == std::string::npos) {
        current_.push_back(std::move(s));
        continue;
      }
      const std::string_view text = s.text;
      std::size_t start = 0;
      for (std::size_t at = nl; at != std::string_view::npos; at = text.find('\n', start)) {
        if (at > start) current_.emplace_back(std::string(text.substr(start, at - start)), s.style);
        end_line(line_done);
        start = at + 1;
      }
      if (start < text.size()) current_.emplace_back(std::string(text.substr(start)), s.style);
      pending_ = false;
    }
  }
  // Ends the line still open, when there is one, as split_lines ends the
  // last; with `blank_content_line`, content of nothing but empty text is one
  // empty line, as Console::render_lines makes it.
  template <typename LineDone>
  void finish(LineDone&& line_done, bool blank_content_line) {
    if (!current_.empty() || pending_ || (blank_content_line && lines_ == 0 && any_ && all_blank_))
      end_line(line_done);
  }

  Line& current() { return current_; }
  // Lines ended so far.
  std::size_t lines() const { return lines_; }
  // Anything was written; all of it was empty text.
  bool any() const { return any_; }
  bool all_blank() const { return all_blank_; }

 private:
  template <typename LineDone>
  void end_line(LineDone& line_done) {
    ++lines_;
    line_done();
    current_.clear();
  }

  Line current_;
  std::size_t lines_ = 0;
  bool pending_ = false;
  bool any_ = false;
  bool all_blank_ = true;
};

// A sink that collects every piece into one list.
class SegmentCollector final : public SegmentSink {
 public:
  void write(std::span<Segment> segments) override;
  std::vector<Segment> take() { return std::move(segments_); }

 private:
  std::vector<Segment> segments_;
};

// Segment::crop_lines as a stream: cuts each line to `width` cells and hands
// the result to `out` a line at a time (the line, then its newline segment),
// holding only the line being read. finish() hands over a final line without
// newline; the pieces handed over are exactly crop_lines of everything written.
class LineCropper final : public SegmentSink {
 public:
  LineCropper(std::size_t width, SegmentSink& out) : width_(width), out_(out) {}
  void write(std::span<Segment> segments) override;
  // A line that fits, with nothing of a line before it held back, goes on as
  // runs.
  void write_runs(bool newline, std::string_view text, std::span<const StyledRun> runs,
                  std::size_t cells) override;
  void write_inert_runs(bool newline, std::string_view text, std::span<const StyledRun> runs,
                        std::size_t cells) override;
  void finish();

 private:
  void end_line(bool newline);
  // Whether a line of runs goes on whole (the newline of one that does then
  // ends the line held before it, which is handed on first).
  bool pass_runs(bool& newline, std::size_t cells);

  std::size_t width_;
  SegmentSink& out_;
  Line current_;
  std::vector<Segment> ready_;
  unsigned run_lines_ = 0;  // lines of runs passed, for polling every 16th
};

}  // namespace vorn
