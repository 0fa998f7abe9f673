#include "vorn_cli/decorate.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fmt/format.h>

#include "vorn/cells.h"
#include "vorn/console.h"
#include "vorn/constrain.h"
#include "vorn/emoji.h"
#include "vorn/export.h"
#include "vorn/interrupt.h"
#include "vorn/line_ends.h"
#include "vorn/markup.h"
#include "vorn/padding.h"
#include "vorn/pager.h"
#include "vorn/panel.h"
#include "vorn/protocol/region.h"
#include "vorn/replace_file.h"
#include "vorn/styled.h"
#include "vorn/svg.h"
#include "vorn/terminal_theme.h"
#include "vorn/text_render.h"
#include "vorn_cli/args.h"
#include "vorn_cli/micro/drawing.h"
#include "vorn_cli/options.h"
#include "vorn_cli/output.h"
#include "vorn_cli/report.h"
#include "vorn_cli/watch_capture.h"
#include "vorn/utf8.h"

namespace vorn_cli {

std::vector<vorn::Segment> ForceWidth::vorn_render(const vorn::Console& console,
                                                   const vorn::ConsoleOptions& options) const {
  return console.render(*inner_, options.update_width(width_));
}

void ForceWidth::vorn_render_stream(const vorn::Console& console, const vorn::ConsoleOptions& options,
                                    vorn::SegmentSink& sink) const {
  const vorn::ConsoleOptions at_width = options.update_width(width_);
  if (at_width.max_width == 0) return;
  inner_->vorn_render_stream(console, at_width, sink);
}

vorn::Measurement ForceWidth::measure(const vorn::Console&, const vorn::ConsoleOptions&) const {
  return {width_, width_};
}

std::size_t Aligned::available(const vorn::ConsoleOptions& options) {
  return std::max<std::size_t>(options.max_width, 1);
}

vorn::ConsoleOptions Aligned::inner_options(const vorn::ConsoleOptions& options) const {
  return options.update_width(width_ == 0 ? 1 : std::min(width_, available(options)));
}

std::pair<std::size_t, std::size_t> Aligned::margins(std::size_t widest, std::size_t available) const {
  const std::size_t free = widest > available ? 0 : available - widest;
  if (alignment_ == 3) return {free, 0};
  if (alignment_ == 2) return {free / 2, free - free / 2};
  return {0, free};
}

std::vector<vorn::Segment> Aligned::vorn_render(const vorn::Console& console,
                                                const vorn::ConsoleOptions& options) const {
  const vorn::Lines lines = console.render_lines(*inner_, inner_options(options), false);
  std::size_t widest = 0;
  for (const vorn::Line& line : lines) widest = std::max(widest, vorn::line_cell_length(line));
  const auto [left, right] = margins(widest, available(options));
  std::vector<vorn::Segment> out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (left > 0) out.emplace_back(std::string(left, ' '));
    out.insert(out.end(), lines[i].begin(), lines[i].end());
    const std::size_t own = vorn::line_cell_length(lines[i]);
    const std::size_t pad = widest + right > own ? widest + right - own : 0;
    if (pad > 0) out.emplace_back(std::string(pad, ' '));
    if (i + 1 < lines.size()) out.push_back(vorn::Segment::line());
  }
  return out;
}

namespace {

// A stream cut into the lines Console::render_lines gives for the whole of it
// (unpadded), each handed to `on_line` as it ends.
template <typename OnLine>
class StreamedLines final : public vorn::SegmentSink {
 public:
  explicit StreamedLines(OnLine on_line) : on_line_(std::move(on_line)) {}
  void write(std::span<vorn::Segment> segments) override {
    cutter_.cut(segments, [&] { on_line_(cutter_.current()); });
  }
  void finish() {
    cutter_.finish([&] { on_line_(cutter_.current()); }, true);
  }

 private:
  OnLine on_line_;
  vorn::LineCutter cutter_;
};

}  // namespace

void Aligned::vorn_render_stream(const vorn::Console& console, const vorn::ConsoleOptions& options,
                                 vorn::SegmentSink& sink) const {
  // Drawing the content twice would report its regions twice.
  if (vorn::protocol::reports_regions(console)) {
    std::vector<vorn::Segment> segments = vorn_render(console, options);
    sink.write(segments);
    return;
  }
  const vorn::ConsoleOptions inner = inner_options(options);
  std::size_t widest = 0;
  {
    StreamedLines measured([&](vorn::Line& line) { widest = std::max(widest, vorn::line_cell_length(line)); });
    inner_->vorn_render_stream(console, inner, measured);
    measured.finish();
  }
  // Plain names, not a structured binding: the lambda below captures them.
  const std::pair<std::size_t, std::size_t> margin = margins(widest, available(options));
  const std::size_t left = margin.first, right = margin.second;
  bool first = true;
  std::vector<vorn::Segment> chunk;
  StreamedLines placed([&](vorn::Line& line) {
    chunk.clear();
    if (!first) chunk.push_back(vorn::Segment::line());
    first = false;
    if (left > 0) chunk.emplace_back(std::string(left, ' '));
    const std::size_t own = vorn::line_cell_length(line);
    for (vorn::Segment& s : line) chunk.push_back(std::move(s));
    const std::size_t pad = widest + right > own ? widest + right - own : 0;
    if (pad > 0) chunk.emplace_back(std::string(pad, ' '));
    sink.write(chunk);
  });
  inner_->vorn_render_stream(console, inner, placed);
  placed.finish();
}

namespace {

// The widest line of a drawing in cells, as its lines cut whole would give
// it, taken as the drawing is made.
class WidestLine final : public vorn::SegmentSink {
 public:
  void write(std::span<vorn::Segment> segments) override {
    for (const vorn::Segment& s : segments) {
      if (s.control) continue;
      std::string_view rest = s.text;
      for (std::size_t nl = rest.find('\n'); nl != std::string_view::npos; nl = rest.find('\n')) {
        current_ += vorn::cells::cell_len(rest.substr(0, nl));
        widest_ = std::max(widest_, current_);
        current_ = 0;
        rest.remove_prefix(nl + 1);
      }
      current_ += vorn::cells::cell_len(rest);
    }
  }
  std::size_t widest() const { return std::max(widest_, current_); }

 private:
  std::size_t widest_ = 0, current_ = 0;
};

}  // namespace

std::size_t measure_rendered(const vorn::Console& console, const vorn::Renderable& renderable) {
  const vorn::ConsoleOptions options = console.options();
  if (options.max_width == 0) return 0;
  WidestLine widest;
  renderable.vorn_render_stream(console, options, widest);
  return widest.widest();
}

void make_inert(std::span<vorn::Segment> segments) {
  for (vorn::Segment& s : segments) {
    if (s.control) continue;
    std::string& text = s.text;
    std::size_t i = vorn::utf8::terminal_safe_prefix(text);
    char32_t c = 0;
    if (i == text.size()) continue;
    std::string kept = text.substr(0, i);
    while (i < text.size()) {
      const std::size_t n = vorn::utf8::scan(text, i, c);
      if (n == 0) {
        vorn::utf8::append(kept, vorn::utf8::REPLACEMENT);
        ++i;
        continue;
      }
      // What a terminal could obey has no cell width: dropping it keeps the layout.
      if (!vorn::utf8::terminal_obeys(c)) kept.append(text, i, n);
      i += n;
    }
    text = std::move(kept);
  }
}

namespace {

// An export file written as its page is made: prepared when the first piece
// comes, or at the close when none did, and put in place of what the name
// held only once the page is whole (vorn::FileReplacement); the first failure
// is kept, nothing more is written after it, and nothing of the page is left.
class ExportFile final : public vorn::export_::PageSink {
 public:
  explicit ExportFile(const std::string& word) : word_(word) {}
  ExportFile(const ExportFile&) = delete;
  ExportFile& operator=(const ExportFile&) = delete;

  void write(std::string_view bytes) override {
    if (!open()) return;
    if (!file_->write(bytes)) failure_ = os_failure(file_->error());
  }
  // The page put in place: the text of its first failure, or nothing.
  std::optional<std::string> close() {
    if (open()) {
      if (const int e = file_->commit()) failure_ = os_failure(e);
    }
    file_.reset();
    return failure_;
  }

 private:
  static std::string os_failure(int e) { return fmt::format("{} (os error {})", std::strerror(e), e); }
  // Whether the file is ready and nothing has failed; prepares it the first time.
  bool open() {
    if (failure_) return false;
    if (file_) return true;
    const std::string path = fs_path(word_);
    if (path.find('\0') != std::string::npos) {
      failure_ = "the path holds a NUL character";
      return false;
    }
    vorn::Result<vorn::FileReplacement, int> opened = vorn::FileReplacement::open(path);
    if (!opened) {
      failure_ = os_failure(opened.error());
      return false;
    }
    file_.emplace(std::move(opened).value());
    return true;
  }

  const std::string& word_;
  std::optional<vorn::FileReplacement> file_;
  std::optional<std::string> failure_;
};

// save_exports for what was recorded, each page written to its file as it
// is made.
std::optional<std::string> save_exports(const vorn::Console& console, const OutputSettings& output,
                                        const vorn::export_::Record& record) {
  std::optional<std::string> failure;
  if (output.export_html) {
    ExportFile file(*output.export_html);
    // The built-in template always fills.
    (void)vorn::export_::write_html(record, vorn::terminal_theme::DEFAULT_TERMINAL_THEME, std::nullopt, false, file);
    if (std::optional<std::string> e = file.close()) failure = fmt::format("failed to save HTML: {}", *e);
  }
  if (output.export_svg) {
    ExportFile file(*output.export_svg);
    auto svg = vorn::svg::write_svg(record, vorn::terminal_theme::SVG_EXPORT_THEME, output.export_title, 0.61,
                                    "vorn-cli", console.width(), vorn::svg::builtin_template(), file);
    // A template that does not fill writes nothing, and no file is made.
    std::optional<std::string> e = svg ? file.close() : std::optional<std::string>("the SVG template could not be filled");
    if (e && !failure) failure = fmt::format("failed to save SVG: {}", *e);
  }
  return failure;
}

}  // namespace

std::optional<std::string> save_exports(const vorn::Console& console, const OutputSettings& output,
                                        std::span<const vorn::Segment> segments) {
  if (!output.export_html && !output.export_svg) return std::nullopt;
  vorn::export_::Record record;
  for (const vorn::Segment& s : segments)
    if (!s.control) record.add(s.text, s.style ? &*s.style : nullptr);
  return save_exports(console, output, record);
}

namespace {

// Soft wrapping: the renderable drawn unwrapped and uncropped (lines longer
// than the width are the terminal's to wrap), handed to `draw` with the
// options it is drawn at.
template <class Draw>
void soft_wrapped(const vorn::Console& console, const vorn::Renderable& renderable, vorn::ConsoleOptions options,
                  Draw&& draw) {
  if (!options.no_wrap) options.no_wrap = true;
  if (!options.overflow) options.overflow = vorn::Overflow::Ignore;
  // A text whose printed form is itself (nothing of its own to give up but a
  // tab size that comes to the console's) is drawn where it is, not copied.
  const auto* as_is = dynamic_cast<const vorn::TextRenderable*>(&renderable);
  if (as_is) {
    const vorn::Text& t = as_is->text();
    const auto tabs = [](std::size_t size) { return size == 0 ? std::size_t{8} : size; };
    if (!(t.style() == vorn::StyleType()) || t.no_wrap() || t.overflow() || t.justify() ||
        (t.tab_size() && tabs(*t.tab_size()) != tabs(console.tab_size())))
      as_is = nullptr;
  }
  std::optional<vorn::TextRenderable> text;
  if (!as_is)
    if (std::optional<vorn::Text> printed = renderable.printed_text()) text.emplace(std::move(*printed));
  const vorn::Renderable& target = text ? static_cast<const vorn::Renderable&>(*text) : renderable;
  if (target.fit_to_measurement())
    options.max_width = std::max<std::size_t>(target.measure(console, options).maximum, 1);
  if (options.max_width != 0) draw(target, options);
}

std::vector<vorn::Segment> soft_wrap_segments(const vorn::Console& console, const vorn::Renderable& renderable,
                                              const vorn::ConsoleOptions& options) {
  std::vector<vorn::Segment> out;
  soft_wrapped(console, renderable, options, [&](const vorn::Renderable& target, const vorn::ConsoleOptions& o) {
    out = target.vorn_render(console, o);
  });
  return out;
}

// Notes whether any piece of a drawing holds text, passing every piece on.
class TextSeen final : public vorn::SegmentSink {
 public:
  explicit TextSeen(vorn::SegmentSink& out) : out_(out) {}
  void write(std::span<vorn::Segment> segments) override {
    if (!seen)
      for (const vorn::Segment& s : segments) seen = seen || !s.text.empty();
    out_.write(segments);
  }
  bool seen = false;

 private:
  vorn::SegmentSink& out_;
};

// The header lines dimmed, each ending in a line feed, as the console encodes them.
std::string header_text(const vorn::Console& console, const std::vector<std::string>& header) {
  std::string out;
  if (header.empty()) return out;
  static const vorn::Style dim = vorn::Style::parse("dim").value_or(vorn::Style());
  vorn::OutputEncoder encoder(console);
  for (const std::string& line : header) {
    std::vector<vorn::Segment> segments{vorn::Segment(line, dim), vorn::Segment::line()};
    make_inert(segments);
    encoder.append(out, segments);
  }
  return out;
}

// What a print of the render sends: the output text of each line as it is
// made, with no segments kept. Output for a pipe or a file goes out in pieces of
// about 64 KiB (a pipe's buffer; one buffer that size is reused, where a larger
// one, or one grown to it by doubling, would cost a fresh page per 4 KiB
// written at first). Output for a terminal is held until the pager decision can
// be made: without paging it is held whole; with the pager it goes to the pager
// as soon as it is known to be taller than `page_after` lines (at once with
// `--pager`), so that the pager shows the first screen while the rest is made.
constexpr std::size_t STDOUT_PIECE = 1u << 16;

// Piped output without colour carries no padding at the ends of its lines:
// spaces there show nothing and only cost the reader (a background colour
// on a terminal keeps them).
bool strips_padding(const vorn::Console& console) {
  return vorn::strips_line_ends(::isatty(1) != 0, console.color_system().has_value());
}

using vorn::strip_line_ends;

bool all_spaces(std::string_view text) {
  static constexpr std::string_view SPACES = "                                ";
  while (text.size() >= SPACES.size()) {
    if (text.substr(0, SPACES.size()) != SPACES) return false;
    text.remove_prefix(SPACES.size());
  }
  return text == SPACES.substr(0, text.size());
}

// Stripped output (no terminal, no colour: the bytes are the texts of the
// segments that are not control segments) loses the spaces before each line
// feed: segments of spaces alone that a line feed follows are emptied
// beforehand, so that their bytes are neither made inert, nor encoded, nor
// stripped.
void drop_blanks_before_breaks(std::span<vorn::Segment> segments) {
  bool before_break = false;  // whether the next text starts with a line feed
  for (std::size_t i = segments.size(); i-- > 0;) {
    vorn::Segment& s = segments[i];
    if (s.control || s.text.empty()) continue;
    if (before_break && all_spaces(s.text)) {
      s.text.clear();
      continue;
    }
    before_break = s.text.front() == '\n';
  }
}

class EmitSink final : public vorn::SegmentSink {
 public:
  enum class To { Stdout, Held, Pager };

  EmitSink(const vorn::Console& console, To to, std::optional<std::size_t> page_after, std::string header)
      : encoder_(console), to_(to), page_after_(page_after), header_(std::move(header)),
        strip_(to == To::Stdout && strips_padding(console)) {}

  void write(std::span<vorn::Segment> segments) override {
    count_ += segments.size();
    if (closed_) return;
    if (strip_) drop_blanks_before_breaks(segments);
    make_inert(segments);
    const std::size_t from = text_.size();
    encoder_.append(text_, segments);
    written(from);
  }
  // A line with nothing to make inert is encoded from its runs; any other
  // goes through its segments.
  void write_runs(bool newline, std::string_view text, std::span<const vorn::StyledRun> runs,
                  std::size_t cells) override {
    put_runs(newline, text, runs, cells, false);
  }
  // A line made inert by its producer is encoded from its runs without
  // being looked at again.
  void write_inert_runs(bool newline, std::string_view text, std::span<const vorn::StyledRun> runs,
                        std::size_t cells) override {
    put_runs(newline, text, runs, cells, true);
  }
  // A reader that went away ends the output quietly: nothing more is
  // encoded or written, and the run is no failure.
  void flush() {
    if (to_ == To::Pager) {
      if (pager_ && !text_.empty()) {
        pager_->write(text_);
        if (pager_->quit()) closed_ = true;
      }
    } else if (!failure_ && !closed_ && !text_.empty()) {
      if (std::optional<WriteError> e = write_stdout_interruptible(text_)) {
        if (e->broken_pipe()) closed_ = true;
        else failure_ = fmt::format("could not write output: {}", e->text);
      }
    }
    text_.clear();
  }
  // The end of the output: what is still held goes to the pager when it is
  // taller than `page_after` (or to standard output), then the pager is
  // waited for.
  std::optional<std::string> finish() {
    if (to_ == To::Held) {
      if (page_after_ && lines_ > *page_after_) page();
      else to_ = To::Stdout;
    }
    flush();
    if (pager_) {
      vorn::PagerResult done = pager_->finish();
      if (!done) return fmt::format("cannot page output: {}", done.error().message);
    }
    return failure_;
  }

  std::size_t count() const { return count_; }

 private:
  // A line of runs, `inert` when its producer made it so; any other is
  // looked at for characters to make inert first.
  void put_runs(bool newline, std::string_view text, std::span<const vorn::StyledRun> runs, std::size_t cells,
                bool inert) {
    if (closed_) {
      count_ += runs.size() + (newline ? 1 : 0);
      return;
    }
    // Stripped output loses the spaces the line ends in: they are cut off
    // first and held as strip_line_ends would hold them, never encoded.
    std::string_view kept = text;
    if (strip_) {
      std::size_t end = text.size();
      // Padding runs long: 32 spaces at a time first, then 8.
      constexpr std::uint64_t SPACES = 0x2020202020202020ULL;
      auto spaces_before = [&](std::size_t at) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + at - 8, 8);
        return word == SPACES;
      };
      while (end >= 32 && spaces_before(end) && spaces_before(end - 8) && spaces_before(end - 16) &&
             spaces_before(end - 24))
        end -= 32;
      while (end >= 8 && spaces_before(end)) end -= 8;
      while (end > 0 && text[end - 1] == ' ') --end;
      kept = text.substr(0, end);
    }
    // The text is looked at whole (in one pass): safe text whose runs all
    // start on a character is safe in every run (the runs past the kept
    // text start at its end). Anything else takes the segment road, which
    // writes the same bytes for runs that need nothing made inert.
    bool safe = inert || vorn::utf8::terminal_safe_prefix(kept) == kept.size();
    std::size_t at = 0;
    for (std::size_t k = 0; !inert && safe && k + 1 < runs.size() && at < kept.size(); ++k) {
      at += runs[k].length;
      safe = at >= kept.size() || (static_cast<unsigned char>(kept[at]) & 0xC0) != 0x80;
    }
    if (!safe) {
      vorn::SegmentSink::write_runs(newline, text, runs, cells);
      return;
    }
    count_ += runs.size() + (newline ? 1 : 0);
    if (strip_) {
      // Without colour the runs are the text as it is. The kept text holds
      // no line feed and ends in no space: of what strip_line_ends does,
      // only the spaces held before go back, ahead of text that goes on
      // the same line; then the line's own last spaces are held.
      if (!newline && !kept.empty() && !held_.empty()) text_ += held_;
      held_.clear();
      if (newline) text_ += '\n';
      text_ += kept;
      if (kept.size() < text.size()) held_.append(text.size() - kept.size(), ' ');
      stdout_held();
      return;
    }
    const std::size_t from = text_.size();
    encoder_.append_runs(text_, newline, text, runs);
    written(from);
  }
  // Standard output goes out a piece at a time. Past its first few KiB the
  // text held takes the room of a whole piece at once, rather than doubling
  // into ever larger fresh blocks (each one more pages to fault in).
  void stdout_held() {
    if (text_.size() >= STDOUT_PIECE) return flush();
    if (text_.size() > 4096 && text_.capacity() < STDOUT_PIECE) text_.reserve(STDOUT_PIECE + STDOUT_PIECE / 8);
  }
  void written(std::size_t from) {
    if (strip_) strip_line_ends(text_, from, held_);
    // Lines are counted for the pager's decisions only.
    if (to_ == To::Stdout) {
      stdout_held();
      return;
    }
    const std::size_t breaks = static_cast<std::size_t>(std::count(text_.begin() + static_cast<std::ptrdiff_t>(from), text_.end(), '\n'));
    lines_ += breaks;
    if (to_ == To::Held) {
      if (page_after_ && lines_ > *page_after_) page();
      return;
    }
    // The pager's first screens go out line by line, the rest in pieces.
    const std::size_t piece = to_ == To::Pager && lines_ < 256 ? 1 : (1u << 16);
    if (text_.size() >= piece) flush();
  }
  // The pager started with the header and what is held; where none starts,
  // the output goes to standard output as the pager would have shown it.
  void page() {
    pager_ = vorn::SystemPager().open();
    if (!pager_) {
      to_ = To::Stdout;
      return;
    }
    to_ = To::Pager;
    pager_->write(header_);
    flush();
  }

  vorn::OutputEncoder encoder_;
  To to_;
  std::optional<std::size_t> page_after_;
  std::string header_;
  std::optional<vorn::PagerStream> pager_;
  std::string text_;
  std::size_t count_ = 0;
  std::size_t lines_ = 0;
  bool closed_ = false;
  std::optional<std::string> failure_;
  bool strip_ = false;
  std::string held_;  // spaces at the end of what was encoded, maybe padding
};

// The lines after which a print to a terminal is paged: none when not paged;
// with --pager at once, whatever its height; with --auto-pager when taller
// than the terminal less one line (a terminal of unknown height: always).
std::optional<std::size_t> paged_after(const vorn::Console& console, const OutputSettings& output, bool terminal) {
  if (terminal && output.pager) return 0;
  if (terminal && output.auto_pager) return console.height() == 0 ? 0 : console.height() - 1;
  return std::nullopt;
}

// emit_segments of the print render with a final newline, without exports,
// streamed through EmitSink.
std::optional<std::string> emit_streamed(const vorn::Console& console, const OutputSettings& output,
                                         const vorn::Renderable& renderable, const vorn::ConsoleOptions& options) {
  const bool terminal = ::isatty(1) != 0;
  const std::optional<std::size_t> page_after = paged_after(console, output, terminal);
  EmitSink sink(console, terminal ? EmitSink::To::Held : EmitSink::To::Stdout, page_after,
                page_after ? header_text(console, output.header) : std::string());
  console.render_segments_stream(renderable, options, sink);
  if (sink.count() == 0) return std::nullopt;
  vorn::Segment newline = vorn::Segment::line();
  sink.write(std::span<vorn::Segment>(&newline, 1));
  return sink.finish();
}

// The soft-wrapped drawing written out as it is made, for output that is no
// terminal (which the pager decision needs whole): what emit_segments writes
// for soft_wrap_segments and a final line break, a drawing of no text at all
// writing nothing.
std::optional<std::string> emit_soft_streamed(const vorn::Console& console, const vorn::Renderable& renderable,
                                              const vorn::ConsoleOptions& options) {
  EmitSink sink(console, EmitSink::To::Stdout, std::nullopt, std::string());
  TextSeen seen(sink);
  soft_wrapped(console, renderable, options, [&](const vorn::Renderable& target, const vorn::ConsoleOptions& o) {
    target.vorn_render_stream(console, o, seen);
  });
  if (!seen.seen) return std::nullopt;
  vorn::Segment newline = vorn::Segment::line();
  sink.write(std::span<vorn::Segment>(&newline, 1));
  return sink.finish();
}

// What a drawing hands on, recorded for the exports as the terminal's output
// is made of it (inert), then passed to `out`.
class RecordingSink final : public vorn::SegmentSink {
 public:
  RecordingSink(vorn::export_::Record& record, vorn::SegmentSink& out) : record_(record), out_(out) {}
  void write(std::span<vorn::Segment> segments) override {
    make_inert(segments);
    for (const vorn::Segment& s : segments)
      if (!s.control) record_.add(s.text, s.style ? &*s.style : nullptr);
    out_.write(segments);
  }
  // A line with nothing to make inert (well-formed, without a character a
  // terminal obeys, every run starting on a character) is recorded from its
  // runs; any other goes through its segments.
  void write_runs(bool newline, std::string_view text, std::span<const vorn::StyledRun> runs,
                  std::size_t cells) override {
    bool inert = vorn::utf8::terminal_safe_prefix(text) == text.size();
    std::size_t at = 0;
    for (std::size_t k = 0; inert && k + 1 < runs.size(); ++k) {
      at += runs[k].length;
      inert = at >= text.size() || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
    }
    if (!inert) {
      vorn::SegmentSink::write_runs(newline, text, runs, cells);
      return;
    }
    record_runs(newline, text, runs);
    out_.write_runs(newline, text, runs, cells);
  }
  void write_inert_runs(bool newline, std::string_view text, std::span<const vorn::StyledRun> runs,
                        std::size_t cells) override {
    record_runs(newline, text, runs);
    out_.write_inert_runs(newline, text, runs, cells);
  }

 private:
  void record_runs(bool newline, std::string_view text, std::span<const vorn::StyledRun> runs) {
    if (newline) record_.add("\n", nullptr);
    std::size_t at = 0;
    for (const vorn::StyledRun& run : runs) {
      record_.add(text.substr(at, run.length), run.style);
      at += run.length;
    }
  }

  vorn::export_::Record& record_;
  vorn::SegmentSink& out_;
};

// emit_streamed (or, `soft`, the soft-wrapped drawing) with the drawing and
// its final newline recorded for the exports; false when nothing at all was
// drawn (soft: no text), and then nothing written.
bool emit_recorded(const vorn::Console& console, const OutputSettings& output, const vorn::Renderable& renderable,
                   const vorn::ConsoleOptions& options, bool soft, vorn::export_::Record& record,
                   std::optional<std::string>& failure) {
  const bool terminal = ::isatty(1) != 0;
  const std::optional<std::size_t> page_after = paged_after(console, output, terminal);
  EmitSink sink(console, terminal ? EmitSink::To::Held : EmitSink::To::Stdout, page_after,
                page_after ? header_text(console, output.header) : std::string());
  RecordingSink recording(record, sink);
  if (soft) {
    TextSeen seen(recording);
    soft_wrapped(console, renderable, options, [&](const vorn::Renderable& target, const vorn::ConsoleOptions& o) {
      target.vorn_render_stream(console, o, seen);
    });
    if (!seen.seen) return false;
  } else {
    console.render_segments_stream(renderable, options, recording);
    if (sink.count() == 0) return false;
  }
  vorn::Segment newline = vorn::Segment::line();
  recording.write(std::span<vorn::Segment>(&newline, 1));
  failure = sink.finish();
  return true;
}

}  // namespace

std::optional<std::string> emit_segments(const vorn::Console& console, const OutputSettings& output,
                                         std::vector<vorn::Segment> segments) {
  // A watched file's rendering goes to its region, nothing else is written.
  if (watch::capturing()) {
    (void)watch::capture_segments(std::move(segments));
    return std::nullopt;
  }
  make_inert(segments);
  std::string text = console.segments_to_string(segments);
  if (strips_padding(console)) {
    std::string held;  // spaces that end the output: dropped, as when streamed
    strip_line_ends(text, 0, held);
  }
  std::size_t lines = 0;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (text[i] == '\n') ++lines;
  if (!text.empty() && text.back() != '\n') ++lines;
  const bool terminal = ::isatty(1) != 0;
  const std::size_t height = console.height();
  const bool page = terminal && (output.pager || (output.auto_pager && (height == 0 || lines > height - 1)));
  std::optional<std::string> failure;
  if (page) {
    vorn::PagerResult shown = vorn::SystemPager().show(header_text(console, output.header) + text);
    if (!shown) failure = fmt::format("cannot page output: {}", shown.error().message);
  } else if (!text.empty()) {
    // A reader that went away is no failure.
    if (std::optional<WriteError> e = write_stdout_interruptible(text); e && !e->broken_pipe())
      failure = fmt::format("could not write output: {}", e->text);
  }
  std::optional<std::string> exported = save_exports(console, output, segments);
  return failure ? failure : exported;
}

namespace {

// A record's drawing encoded as it is made: held whole up to RECORD_PIECE
// (one write, as a record is written), past that written out a piece at a
// time with a look at Ctrl+C between pieces, so a record of any size neither
// waits whole in memory nor keeps writing after an interrupt. A failed write
// ends the drawing.
class RecordSink final : public vorn::SegmentSink {
 public:
  static constexpr std::size_t RECORD_PIECE = std::size_t{1} << 20;
  struct Stopped {};

  explicit RecordSink(const vorn::Console& console) : encoder_(console) {}

  void write(std::span<vorn::Segment> segments) override {
    if (segments.empty()) return;
    seen_ = true;
    make_inert(segments);
    encoder_.append(text_, segments);
    if (text_.size() >= RECORD_PIECE) {
      flush();
      vorn::interrupt::poll();
    }
  }

  void flush() {
    if (text_.empty()) return;
    failure_ = write_stdout_checked(text_);
    text_.clear();
    if (failure_) throw Stopped{};
  }

  // The rest, with the line feed that ends a record that drew anything.
  std::optional<WriteError> finish() {
    if (seen_) text_ += '\n';
    if (!failure_) {
      try {
        flush();
      } catch (const Stopped&) {
      }
    }
    return failure_;
  }

  const std::optional<WriteError>& failure() const { return failure_; }

 private:
  vorn::OutputEncoder encoder_;
  std::string text_;
  bool seen_ = false;
  std::optional<WriteError> failure_;
};

}  // namespace

std::optional<WriteError> write_rendered_stdout(const vorn::Console& console, const vorn::Renderable& renderable,
                                                bool whole) {
  // As Console::render: a console of no width draws nothing.
  if (console.width() == 0) return std::nullopt;
  RecordSink sink(console);
  try {
    const vorn::cells::ProfileScope widths(console.width_profile());
    if (whole)
      soft_wrapped(console, renderable, console.options(),
                   [&](const vorn::Renderable& target, const vorn::ConsoleOptions& o) {
                     target.vorn_render_stream(console, o, sink);
                   });
    else
      renderable.vorn_render_stream(console, console.options(), sink);
  } catch (const RecordSink::Stopped&) {
    return sink.failure();
  }
  return sink.finish();
}

bool uses_content_width(const Cli& cli) { return cli.padding || cli.panel || cli.align; }

std::uint8_t decorate_and_emit(const Cli& cli, const vorn::Console& console, const OutputSettings& output,
                               std::unique_ptr<vorn::Renderable> renderable,
                               std::optional<std::size_t> content_width, bool report_success) {
  const std::size_t C = console.width();
  std::optional<std::size_t> W = content_width;
  const bool fit = !cli.expand && !cli.width;
  if (cli.panel) {
    for (const std::optional<std::string>* label : {&cli.title, &cli.caption}) {
      if (!*label) continue;
      vorn::VornResult<vorn::Text> parsed = vorn::markup::render(**label);
      if (!parsed) return fail(cli, ExitClass::Data, parsed.error().to_string());
    }
  }
  if (cli.padding) {
    const vorn::PaddingSizes p = *cli.padding;
    renderable = std::make_unique<vorn::Padding>(std::move(renderable), p);
    if (W) W = std::min(*W + p.left + p.right, C);
    if (fit) renderable = std::make_unique<vorn::Constrain>(std::move(renderable), W);
  }
  if (cli.panel) {
    auto panel = std::make_unique<vorn::Panel>(std::move(renderable));
    panel->box = *cli.panel;
    // A label naming micro assets comes ready, their placeholders in place.
    std::optional<vorn::Text> title, caption;
    if (cli.title) title = micro::panel_label(console, *cli.title, cli.micro_project);
    if (cli.caption) caption = micro::panel_label(console, *cli.caption, cli.micro_project);
    if (title) panel->title_text = *title;
    else if (cli.title) panel->title = *cli.title;
    if (caption) panel->subtitle_text = std::move(*caption);
    else if (cli.caption) panel->subtitle = *cli.caption;
    if (cli.panel_style) panel->border_style = vorn::StyleType(*cli.panel_style);
    std::size_t inner = C > 4 ? C - 4 : 0;
    if (W) inner = std::min(inner, *W);
    if (cli.title) {
      std::string plain = title ? title->plain() : vorn::markup::render(vorn::emoji::replace(*cli.title))->plain();
      std::replace(plain.begin(), plain.end(), '\n', ' ');
      vorn::Text t(plain);
      t.expand_tabs(8);
      inner = std::max(inner, t.cell_len() + 2);
    }
    W = inner + 4;
    renderable = std::move(panel);
    if (fit) renderable = std::make_unique<vorn::Constrain>(std::move(renderable), W);
  }
  if (cli.style) renderable = std::make_unique<vorn::Styled>(std::move(renderable), *cli.style);
  if (cli.width && !cli.pager) {
    renderable = std::make_unique<ForceWidth>(std::move(renderable), static_cast<std::size_t>(*cli.width));
    W = static_cast<std::size_t>(*cli.width);
  }
  if (cli.align) renderable = std::make_unique<Aligned>(std::move(renderable), W.value_or(C), static_cast<int>(*cli.align));
  // Micro assets are drawn only on output that goes straight to a terminal;
  // the pending drawing is taken (and so released) whatever happens.
  if (micro::SharedRegistry pending = micro::take_drawing()) {
    const bool direct = !watch::capturing() && !cli.watch && !output.export_html && !output.export_svg &&
                        !output.pager && !output.auto_pager;
    if (direct) renderable = micro::drawn(console, std::move(pending), std::move(renderable));
  }

  vorn::ConsoleOptions options = console.options();
  if (cli.max_width && *cli.max_width > 0)
    options.max_width = std::min<std::size_t>(options.max_width, static_cast<std::size_t>(*cli.max_width));

  std::vector<vorn::Segment> segments;
  const bool exports = output.export_html || output.export_svg;
  if (cli.soft && !exports && !watch::capturing() && ::isatty(1) == 0) {
    if (std::optional<std::string> e = emit_soft_streamed(console, *renderable, options))
      return fail(cli, ExitClass::Input, *e);
    if (report_success) emit_success_report(cli.report == ReportFormat::Json);
    return 0;
  } else if (exports && !watch::capturing()) {
    // The exports are made from a record of the drawing, written to the
    // terminal as it is made; a drawing of nothing at all (soft: of no
    // text) takes the road of segments, which pages even nothing with
    // --pager.
    vorn::export_::Record record;
    std::optional<std::string> failure;
    const bool drawn = emit_recorded(console, output, *renderable, options, cli.soft, record, failure);
    renderable.reset();
    std::optional<std::string> e;
    if (drawn) {
      std::optional<std::string> exported = save_exports(console, output, record);
      e = failure ? failure : exported;
    } else {
      e = emit_segments(console, output, {});
    }
    if (e) return fail(cli, ExitClass::Input, *e);
    if (report_success) emit_success_report(cli.report == ReportFormat::Json);
    return 0;
  } else if (cli.soft) {
    segments = soft_wrap_segments(console, *renderable, options);
    // Output with no text at all writes nothing, not a lone line break.
    const bool empty = std::all_of(segments.begin(), segments.end(),
                                   [](const vorn::Segment& s) { return s.text.empty(); });
    if (empty) segments.clear();
    else segments.push_back(vorn::Segment::line());
  } else if (!output.export_html && !output.export_svg && !watch::capturing()) {
    if (std::optional<std::string> e = emit_streamed(console, output, *renderable, options))
      return fail(cli, ExitClass::Input, *e);
    if (report_success) emit_success_report(cli.report == ReportFormat::Json);
    return 0;
  } else {
    segments = console.render_segments_with(*renderable, options);
    if (!segments.empty()) segments.push_back(vorn::Segment::line());
  }
  if (std::optional<std::string> e = emit_segments(console, output, std::move(segments)))
    return fail(cli, ExitClass::Input, *e);
  if (report_success) emit_success_report(cli.report == ReportFormat::Json);
  return 0;
}

std::optional<std::string> write_export_file(const std::string& word, std::string_view text) {
  ExportFile file(word);
  file.write(text);
  return file.close();
}

}  // namespace vorn_cli
