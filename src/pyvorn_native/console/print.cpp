// The print road's driver and the printing methods of Console: print, out,
// line, rule and input.
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <array>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "pyvorn_native/code/markdown.h"
#include "pyvorn_native/code/pretty/pretty.h"
#include "pyvorn_native/code/syntax.h"
#include "pyvorn_native/console/piece_sink.h"
#include "pyvorn_native/console/print.h"
#include "pyvorn_native/console/styled_sink.h"
#include "pyvorn_native/convert.h"
#include "pyvorn_native/errors.h"
#include "pyvorn_native/ext/diff/streamed.h"
#include "pyvorn_native/ext/tables/streamed.h"
#include "pyvorn_native/limits.h"
#include "pyvorn_native/plugins/installed.h"
#include "pyvorn_native/renderable/str.h"
#include "pyvorn_native/renderables/table.h"
#include "pyvorn_native/style/convert.h"
#include "vorn/align.h"
#include "vorn/cells.h"
#include "vorn/interrupt.h"
#include "vorn/text_filter.h"
#include "vorn/text_render.h"
#include "vorn/theme.h"
#include "vorn/verbatim.h"
#include "vorn/wrap.h"
#include "vorn_interact/tty.h"

namespace pyvorn_native::console {

namespace {

std::string style_text(const vorn::StyleType& st) {
  std::string raw = st.as_name() ? *st.as_name() : st.as_style()->definition();
  std::string out;
  for (char c : raw) {
    if (c == '\\') out += "\\\\";
    else out += c;
  }
  std::string quoted;
  for (char c : out) {
    if (c == '\'') quoted += "\\'";
    else quoted += c;
  }
  return quoted;
}

std::size_t line_count(const Segments& segs) {
  std::string text;
  for (const vorn::Segment& s : segs) text += s.text;
  py::Ref str = py::Ref::steal(py::str_from_utf8(text));
  if (!str) {
    PyErr_Clear();
    return 0;
  }
  py::Ref lines = py::Ref::steal(PyObject_CallMethod(str.get(), "splitlines", nullptr));
  if (!lines) {
    PyErr_Clear();
    return 0;
  }
  Py_ssize_t n = PyList_Size(lines.get());
  return n < 0 ? 0 : static_cast<std::size_t>(n);
}

}  // namespace

py::Result<vorn::Style> resolve_style(const vorn::Console& engine, const vorn::StyleType& st) {
  auto r = engine.get_style(st);
  if (!r) return py::err(errors::MissingStyle::new_err(
      fmt::format("Failed to get style '{}'; {}", style_text(st), r.error().message())));
  return std::move(*r);
}

py::Result<std::optional<vorn::Style>> resolve_style(const vorn::Console& engine,
                                                     const std::optional<vorn::StyleType>& st) {
  if (!st) return std::optional<vorn::Style>();
  auto r = resolve_style(engine, *st);
  if (!r) return py::err(std::move(r).error());
  return std::optional<vorn::Style>(std::move(*r));
}

renderable::Ambient base_ambient(py::Borrowed console, const Snapshot& snap, std::string encoding) {
  renderable::Ambient a;
  a.encoding = std::move(encoding);
  a.size = {snap.settings.width, snap.settings.height};
  a.max_height = snap.settings.height;
  a.legacy_windows = snap.settings.legacy_windows;
  a.is_terminal = snap.settings.is_terminal;
  a.console = py::Ref::borrow(console);
  a.highlighter = snap.highlighter;
  a.emoji = snap.settings.emoji;
  a.markup = snap.settings.markup;
  a.highlight = snap.settings.highlight;
  a.emoji_variant = snap.settings.emoji_variant;
  return a;
}

Switches switches_of(const Snapshot& snap, const PrintArgs& args) {
  Switches sw;
  sw.highlighter = snap.highlighter;
  sw.emoji_variant = snap.settings.emoji_variant;
  sw.emoji = args.emoji.value_or(snap.settings.emoji);
  sw.markup = args.markup.value_or(snap.settings.markup);
  sw.highlight = args.highlight.value_or(snap.settings.highlight);
  return sw;
}

// Soft wrapping turns wrapping and cropping off.
void apply_soft_wrap(const Snapshot& snap, PrintArgs& args) {
  if (args.soft_wrap.value_or(snap.settings.soft_wrap)) {
    if (!args.no_wrap) args.no_wrap = true;
    if (!args.overflow) args.overflow = vorn::Overflow::Ignore;
    args.crop = false;
  }
}

namespace {

// The output text of the pieces handed over.
class TextSink final : public vorn::SegmentSink {
 public:
  explicit TextSink(const vorn::Console& console) : encoder_(console) {}
  void write(std::span<vorn::Segment> segments) override { encoder_.get().append(text_, segments); }
  void write_runs(bool newline, std::string_view text, std::span<const vorn::StyledRun> runs,
                  std::size_t) override {
    encoder_.get().append_runs(text_, newline, text, runs);
  }
  const std::string& text() const { return text_; }
  std::string take() { return std::move(text_); }

 private:
  EncoderLease encoder_;
  std::string text_;
};

// Whether cropping the render of a text item at `options` to the console
// width leaves it as it is: the text is one line without tabs, at most as many
// bytes as the render width (no character takes more cells than it has bytes,
// so no piece of it can be wider either, and it renders unwrapped to its own
// characters), justified by default (no padding), and the item ends with a
// bare line break or nothing.
bool renders_within(const Item& item, const vorn::ConsoleOptions& options, std::size_t console_width) {
  if (!item.end.empty() && item.end != "\n") return false;
  if (item.text.justify().value_or(options.justify) != vorn::Justify::Default) return false;
  const std::string& plain = item.text.plain();
  return plain.size() <= std::min(options.max_width, console_width) && plain.find_first_of("\n\t") == std::string::npos;
}

// What render_item, the console style and the crop make of a text item,
// handed to `out` a line at a time.
void stream_text_item(const Item& item, const vorn::Console& engine, const vorn::ConsoleOptions& options,
                      const std::optional<vorn::Style>& console_style, bool crop, vorn::SegmentSink& out) {
  if (options.max_width == 0) return;
  const bool within = renders_within(item, options, engine.width());
  std::optional<vorn::LineCropper> cropper;
  if (crop && !within) cropper.emplace(engine.width(), out);
  StyledSink styled(console_style, cropper ? static_cast<vorn::SegmentSink&>(*cropper) : out);
  const std::string& plain = item.text.plain();
  if (within && !plain.empty() && !vorn::text_filter_active()) {
    // A line that fits is neither wrapped nor truncated: its render is the
    // walk over its spans alone, as one line.
    const vorn::wrap::ResolvedStyles styles =
        vorn::wrap::resolve_styles(item.text, vorn::text_render::resolver(engine), vorn::Style());
    vorn::wrap::SegmentWalk walk(item.text, styles.spans, styles.base, true);
    vorn::Line line = walk.next(0, plain.size());
    styled.write(line);
  } else {
    vorn::text_render::render_stream(item.text, engine, options, styled);
  }
  if (!item.end.empty()) {
    vorn::Segment end(item.end);
    styled.write(std::span<vorn::Segment>(&end, 1));
  }
  if (cropper) cropper->finish();
}

// The output text of a text item, as stream_text_item hands it to a
// TextSink. Without a colour system only the texts of the segments are
// written, and a line that renders within the width renders to its own text:
// then the text is the item's text and end, with no render.
std::string text_item_output(const Item& item, const vorn::Console& engine, const vorn::ConsoleOptions& options,
                             const std::optional<vorn::Style>& console_style, bool crop) {
  if (options.max_width != 0 && !engine.color_system() && !vorn::text_filter_active() &&
      renders_within(item, options, engine.width())) {
    const std::string& plain = item.text.plain();
    std::string out;
    out.reserve(plain.size() + item.end.size());
    out += plain;
    out += item.end;
    return out;
  }
  TextSink text(engine);
  stream_text_item(item, engine, options, console_style, crop, text);
  return text.take();
}

std::atomic<uint64_t> STREAMED_TABLES{0};
std::atomic<uint64_t> STREAMED_DOCUMENTS{0};

// Passes everything on, noting whether any segment went by.
class SeenSink final : public vorn::SegmentSink {
 public:
  explicit SeenSink(vorn::SegmentSink& out) : out_(out) {}
  void write(std::span<vorn::Segment> segments) override {
    seen_ |= !segments.empty();
    out_.write(segments);
  }
  void write_runs(bool newline, std::string_view text, std::span<const vorn::StyledRun> runs,
                  std::size_t cells) override {
    seen_ |= newline || !runs.empty();
    out_.write_runs(newline, text, runs, cells);
  }
  bool seen() const { return seen_; }

 private:
  vorn::SegmentSink& out_;
  bool seen_ = false;
};

// What render_item makes of a block renderable, with the console style and
// the crop, handed to `out` as it renders.
void stream_block(const vorn::Renderable& r, const vorn::Console& engine, const vorn::ConsoleOptions& options,
                  const std::optional<vorn::Style>& console_style, bool crop, vorn::SegmentSink& out) {
  if (options.max_width == 0) return;
  vorn::ConsoleOptions opts = options;
  if (opts.justify == vorn::Justify::Default && r.fit_to_measurement()) {
    vorn::Measurement m = r.measure(engine, opts);
    opts.max_width = std::max<std::size_t>(1, std::min(opts.max_width, m.maximum));
  }
  std::optional<vorn::LineCropper> cropper;
  if (crop) cropper.emplace(engine.width(), out);
  StyledSink styled(console_style, cropper ? static_cast<vorn::SegmentSink&>(*cropper) : out);
  SeenSink seen(styled);
  r.vorn_render_stream(engine, opts, seen);
  if (seen.seen()) {
    vorn::Segment end = vorn::Segment::line();
    styled.write(std::span<vorn::Segment>(&end, 1));
  }
  if (cropper) cropper->finish();
}

// The lines of a streamed render, each encoded as it comes, with its width.
class EncodedLines final : public vorn::SegmentSink {
 public:
  struct Line {
    std::string text;
    std::size_t cells = 0;
  };

  explicit EncodedLines(vorn::OutputEncoder& encoder) : encoder_(encoder) {}
  void write(std::span<vorn::Segment> segments) override {
    for (const vorn::Segment& s : segments) {
      if (!s.control && s.text == "\n") {
        start_line(true);
        continue;
      }
      start_line(false);
      lines_.back().cells += s.cell_length();
      encoder_.append(lines_.back().text, std::span<const vorn::Segment>(&s, 1));
    }
  }
  void write_runs(bool newline, std::string_view text, std::span<const vorn::StyledRun> runs,
                  std::size_t) override {
    start_line(newline);
    Line& line = lines_.back();
    std::size_t at = 0;
    for (const vorn::StyledRun& run : runs) {
      const std::size_t length = std::min(run.length, text.size() - at);
      line.cells += vorn::cells::cell_len(text.substr(at, length));
      at += length;
    }
    encoder_.append_runs(line.text, false, text, runs);
  }
  const std::vector<Line>& lines() const { return lines_; }

 private:
  // The first piece opens the first line; a line break opens the next.
  void start_line(bool line_break) {
    if (lines_.empty()) lines_.emplace_back();
    if (line_break) lines_.emplace_back();
  }

  vorn::OutputEncoder& encoder_;
  std::vector<Line> lines_;
};

// The alignment block of a print's justify name: padded, no vertical
// placement (as collect makes it).
vorn::AlignSpec align_spec(vorn::HorizontalAlign align) {
  vorn::AlignSpec spec;
  spec.align = align;
  spec.pad = true;
  return spec;
}

RenderablePtr aligned_block(RenderablePtr block, vorn::HorizontalAlign align) {
  return std::make_unique<vorn::Align>(std::shared_ptr<const vorn::Renderable>(std::move(block)), align_spec(align));
}

// A lone table printed with a justify name that aligns blocks, written as
// text without the segments of its render: the table drawn at its measured
// width, each line brought to the widest line's width and placed across the
// width, as the alignment block of the full print (vorn::AlignSpec, padded,
// no vertical placement) places it. False, with nothing written, when the
// lines would be cropped; the caller then takes another way. The table is
// drawn without the console style.
bool stream_aligned_table(const vorn::Renderable& table, vorn::HorizontalAlign align, const vorn::Console& engine,
                          const vorn::ConsoleOptions& options, bool crop, std::string& out) {
  if (options.max_width == 0) return true;
  const std::size_t content_width = std::min(table.measure(engine, options).maximum, options.max_width);
  if (content_width == 0) return true;  // drawn at no width, it shows nothing
  vorn::ConsoleOptions child = options.update_width(content_width);
  child.height.reset();
  EncoderLease lease(engine);
  vorn::OutputEncoder& encoder = lease.get();
  EncodedLines drawn(encoder);
  table.vorn_render_stream(engine, child, drawn);
  if (drawn.lines().empty()) return true;
  std::size_t shape_width = 0;
  for (const EncodedLines::Line& line : drawn.lines()) shape_width = std::max(shape_width, line.cells);
  if (crop && shape_width > engine.width()) return false;
  const std::size_t excess = options.max_width > shape_width ? options.max_width - shape_width : 0;
  std::size_t before = 0, after = 0;
  switch (align) {
    case vorn::HorizontalAlign::Left:
      after = excess;
      break;
    case vorn::HorizontalAlign::Center:
      before = excess / 2;
      after = excess - before;
      break;
    case vorn::HorizontalAlign::Right:
      before = excess;
      break;
  }
  auto put = [&](vorn::Segment segment) { encoder.append(out, std::span<const vorn::Segment>(&segment, 1)); };
  bool first = true;
  for (const EncodedLines::Line& line : drawn.lines()) {
    if (!first) out += '\n';
    first = false;
    if (before > 0) put(vorn::Segment(std::string(before, ' '), vorn::Style()));
    out += line.text;
    if (line.cells < shape_width) put(vorn::Segment(std::string(shape_width - line.cells, ' ')));
    if (after > 0) put(vorn::Segment(std::string(after, ' '), vorn::Style()));
  }
  out += '\n';
  return true;
}

// The options a print renders its items at.
vorn::ConsoleOptions print_options(const vorn::Console& engine, const PrintArgs& args, vorn::Justify justify) {
  vorn::ConsoleOptions options = engine.options();
  options.justify = justify;
  options.overflow = args.overflow;
  options.no_wrap = args.no_wrap;
  if (args.width) {
    std::size_t w = std::min(*args.width, engine.width());
    options.min_width = w;
    options.max_width = w;
  }
  options.height = args.height;
  return options;
}

// Ctrl+C during a print: Python's signal handlers run at the render's safe
// points, and the exception one raises stops the print.
bool signal_raised(void*) { return PyErr_CheckSignals() != 0; }

}  // namespace

py::Result<py::Unit> print_objects(py::Borrowed self, std::vector<py::Ref> objects, PrintArgs args) {
  auto nesting = renderable::PrintNesting::enter();
  if (!nesting) return py::err(std::move(nesting).error());
  const vorn::interrupt::Scope stop(&signal_raised, nullptr);
  PyConsole& c = self_of(self);
  Snapshot snap = snapshot(c);
  auto hook_locks = hold_hook_locks(c, snap);
  if (!hook_locks) return py::err(std::move(hook_locks).error());
  Switches sw = switches_of(snap, args);
  sw.styles_unseen = !snap.settings.color_system && !snap.settings.record && snap.render_hooks.empty() &&
                     !holds_back(c);
  apply_soft_wrap(snap, args);
  std::optional<std::string_view> jt;
  if (args.justify) jt = *args.justify;
  auto justify = convert::justify(jt);
  if (!justify) return py::err(std::move(justify).error());
  const vorn::Console& engine = snap.engine(sw.emoji, sw.highlight);
  for (const auto& h : engine.highlighters()) sw.installed.push_back(h.get());
  auto encoding = snap.encoding();
  if (!encoding) return py::err(std::move(encoding).error());
  renderable::Ambient amb = base_ambient(self, snap, std::move(*encoding));
  amb.highlight_override = args.highlight;
  amb.markup_override = args.markup;

  // A lone text run that no hook, print style, hold-back buffer or record
  // sees is written as text made a line at a time; so is a lone table that
  // draws without Python, rendered within the render scope; a lone Markdown
  // document or Syntax that draws without Python is drawn after the scope,
  // its text written in pieces as it is made.
  std::optional<Item> lone;
  std::optional<TextSink> streamed;
  std::string aligned_text;
  RenderablePtr block;
  RenderablePtr piece_block;
  std::optional<vorn::Style> block_style;
  const vorn::ConsoleOptions block_options = print_options(engine, args, *justify);
  // A lone object printed with a justify name that aligns blocks is
  // collected unaligned, so that a lone table can take the streamed road;
  // any other lone block is aligned after, as collect aligns it.
  const std::optional<vorn::HorizontalAlign> block_align = alignment_of(args.justify);
  const bool align_later = block_align && objects.size() == 1;
  auto out = renderable::scope(std::move(amb), [&]() -> py::Result<Segments> {
    std::vector<Item> items;
    if (objects.empty() && args.end == "\n") {
      Item it;
      it.kind = Item::Kind::RawSegments;
      it.segments.push_back(vorn::Segment::line());
      items.push_back(std::move(it));
    } else {
      if (objects.empty()) objects.push_back(py::Ref::steal(py::str_from_utf8("")));
      auto collected = collect(objects, args.sep, args.end, args.justify, sw, !align_later);
      if (!collected) return py::err(std::move(collected).error());
      items = std::move(*collected);
    }
    if (snap.render_hooks.empty() && !args.style && !args.new_line_start && items.size() == 1 &&
        items[0].kind == Item::Kind::TextRun && writes_unrecorded(c)) {
      drain_orphans();
      lone = std::move(items[0]);
      return Segments{};
    }
    if (snap.render_hooks.empty() && !args.style && !args.new_line_start && items.size() == 1 &&
        items[0].kind == Item::Kind::NativeObject && !items[0].ends_inline && writes_unrecorded(c)) {
      drain_orphans();
      auto console_style = resolve_style(engine, snap.settings.style);
      if (!console_style) return py::err(std::move(console_style).error());
      auto table = renderables::native_table(items[0].object);
      if (!table) return py::err(std::move(table).error());
      const bool is_table = *table != nullptr;
      if (!is_table) {
        table = ext::diff::streamed_renderable(items[0].object);
        if (!table) return py::err(std::move(table).error());
      }
      bool typed_table = false;
      if (!is_table && !*table) {
        table = ext::tables::streamed_renderable(items[0].object);
        if (!table) return py::err(std::move(table).error());
        typed_table = *table != nullptr;
      }
      if (!*table) {
        table = code::markdown::streamed_renderable(items[0].object, engine, sw.styles_unseen);
        if (!table) return py::err(std::move(table).error());
        if (!*table) table = code::syntax::streamed_renderable(items[0].object, engine);
        if (!table) return py::err(std::move(table).error());
        if (!*table) table = code::pretty::streamed_renderable(items[0].object);
        if (!table) return py::err(std::move(table).error());
        if (*table) {
          piece_block = align_later ? aligned_block(std::move(*table), *block_align) : std::move(*table);
          block_style = std::move(*console_style);
          return Segments{};
        }
      }
      if (*table) {
        block = std::move(*table);
        block_style = std::move(*console_style);
        if (align_later) {
          // The table placed across the width: straight into the text when
          // nothing styles or crops its lines, else drawn whole inside the
          // alignment block.
          if (block_style || !stream_aligned_table(*block, *block_align, engine, block_options, args.crop,
                                                   aligned_text)) {
            aligned_text.clear();
            block = aligned_block(std::move(block), *block_align);
            streamed.emplace(engine);
            stream_block(*block, engine, block_options, block_style, args.crop, *streamed);
          }
        } else {
          streamed.emplace(engine);
          stream_block(*block, engine, block_options, block_style, args.crop, *streamed);
        }
        if (is_table || typed_table) STREAMED_TABLES.fetch_add(1, std::memory_order_relaxed);
        return Segments{};
      }
    }
    if (align_later) {
      for (Item& item : items) {
        if (item.kind == Item::Kind::TextRun) continue;
        auto wrapped = aligned_item(std::move(item), *block_align);
        if (!wrapped) return py::err(std::move(wrapped).error());
        item = std::move(*wrapped);
      }
    }
    auto shared = apply_hooks(snap.render_hooks, std::move(items), sw);
    if (!shared) return py::err(std::move(shared).error());
    auto console_style = resolve_style(engine, snap.settings.style);
    if (!console_style) return py::err(std::move(console_style).error());
    vorn::ConsoleOptions options = print_options(engine, args, *justify);
    auto print_style = resolve_style(engine, args.style);
    if (!print_style) return py::err(std::move(print_style).error());
    auto rendered = render_items(*shared, engine, options, *console_style, *print_style);
    if (!rendered) return py::err(std::move(rendered).error());
    Segments output = std::move(*rendered);
    if (args.new_line_start && line_count(output) > 1) output.insert(output.begin(), vorn::Segment::line());
    if (args.crop) output = vorn::Segment::crop_lines(std::move(output), engine.width());
    return output;
  });
  if (!out) return py::err(std::move(out).error());
  if (piece_block) {
    STREAMED_DOCUMENTS.fetch_add(1, std::memory_order_relaxed);
    return write_drawn(c, snap, engine, [&](vorn::SegmentSink& sink) {
      stream_block(*piece_block, engine, block_options, block_style, args.crop, sink);
    });
  }
  if (block) {
    // Drawing the table again for the record runs no Python.
    return write_encoded(c, snap, streamed ? streamed->text() : aligned_text, [&] {
      if (!streamed) {
        vorn::Align aligned(std::shared_ptr<const vorn::Renderable>(std::shared_ptr<void>(), block.get()),
                            align_spec(*block_align));
        vorn::SegmentCollector collected;
        stream_block(aligned, engine, block_options, block_style, args.crop, collected);
        return collected.take();
      }
      vorn::SegmentCollector collected;
      stream_block(*block, engine, block_options, block_style, args.crop, collected);
      return collected.take();
    });
  }
  if (!lone) return emit(c, snap, std::move(*out));
  auto console_style = resolve_style(engine, snap.settings.style);
  if (!console_style) return py::err(std::move(console_style).error());
  const vorn::ConsoleOptions options = print_options(engine, args, *justify);
  const std::string text = text_item_output(*lone, engine, options, *console_style, args.crop);
  return write_encoded(c, snap, text, [&] {
    vorn::SegmentCollector collected;
    stream_text_item(*lone, engine, options, *console_style, args.crop, collected);
    return collected.take();
  });
}


py::Result<py::Unit> print_item(py::Borrowed self, Item item, PrintArgs args) {
  auto nesting = renderable::PrintNesting::enter();
  if (!nesting) return py::err(std::move(nesting).error());
  PyConsole& c = self_of(self);
  Snapshot snap = snapshot(c);
  auto hook_locks = hold_hook_locks(c, snap);
  if (!hook_locks) return py::err(std::move(hook_locks).error());
  PrintArgs own;
  Switches sw = switches_of(snap, own);
  apply_soft_wrap(snap, args);
  const vorn::Console& engine = snap.engine();
  auto encoding = snap.encoding();
  if (!encoding) return py::err(std::move(encoding).error());
  if (item.kind == Item::Kind::TextRun && snap.render_hooks.empty() && writes_unrecorded(c)) {
    // Straight to the file: only the output text is held, not the segments
    // of the whole render.
    auto console_style = resolve_style(engine, snap.settings.style);
    if (!console_style) return py::err(std::move(console_style).error());
    vorn::ConsoleOptions options = engine.options();
    options.overflow = args.overflow;
    options.no_wrap = args.no_wrap;
    const std::string text = text_item_output(item, engine, options, *console_style, args.crop);
    return write_encoded(c, snap, text, [&] {
      vorn::SegmentCollector collected;
      stream_text_item(item, engine, options, *console_style, args.crop, collected);
      return collected.take();
    });
  }
  renderable::Ambient amb = base_ambient(self, snap, std::move(*encoding));
  auto out = renderable::scope(std::move(amb), [&]() -> py::Result<Segments> {
    std::vector<Item> items;
    items.push_back(std::move(item));
    auto shared = apply_hooks(snap.render_hooks, std::move(items), sw);
    if (!shared) return py::err(std::move(shared).error());
    auto console_style = resolve_style(engine, snap.settings.style);
    if (!console_style) return py::err(std::move(console_style).error());
    vorn::ConsoleOptions options = engine.options();
    options.overflow = args.overflow;
    options.no_wrap = args.no_wrap;
    auto rendered = render_items(*shared, engine, options, *console_style, std::nullopt);
    if (!rendered) return py::err(std::move(rendered).error());
    Segments output = std::move(*rendered);
    if (args.crop) output = vorn::Segment::crop_lines(std::move(output), engine.width());
    return output;
  });
  if (!out) return py::err(std::move(out).error());
  return emit(c, snap, std::move(*out));
}

std::vector<py::Ref> tuple_items(py::Borrowed tuple) {
  std::vector<py::Ref> out;
  Py_ssize_t n = PyTuple_Size(tuple.get());
  for (Py_ssize_t i = 0; i < n; ++i) out.push_back(py::Ref::borrow(PyTuple_GetItem(tuple.get(), i)));
  return out;
}

namespace {

std::atomic<uint64_t> PLAIN_PRINTS{0};
std::atomic<uint64_t> LINE_PRINTS{0};

// The newline a plain print ends with, made once for the process.
PyObject* newline() {
  static PyObject* made = PyUnicode_InternFromString("\n");
  return made;
}

}  // namespace

namespace printing {

namespace {

std::string_view str_view(PyObject* str) {
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(str, &size);  // known to succeed (read when the call was)
  return {data, static_cast<std::size_t>(size)};
}

}  // namespace

namespace {

// The keyword a name is; Other for a name that is none of the quick ones.
Keyword keyword_of(PyObject* name) {
  static constexpr const char* NAMES[KEYWORDS] = {"markup", "highlight", "emoji", "soft_wrap", "no_wrap",
                                                  "crop", "new_line_start", "end", "sep", "style",
                                                  "justify", "overflow", "width", "height"};
  // Interned once for the process: a call's keyword names are interned, so
  // they are found by identity.
  static PyObject* const* const interned = [] {
    static PyObject* made[KEYWORDS];
    for (std::size_t k = 0; k < KEYWORDS; ++k) made[k] = PyUnicode_InternFromString(NAMES[k]);
    return made;
  }();
  for (std::size_t k = 0; k < KEYWORDS; ++k)
    if (name == interned[k]) return static_cast<Keyword>(k);
  for (std::size_t k = 0; k < KEYWORDS; ++k)
    if (PyUnicode_CompareWithASCIIString(name, NAMES[k]) == 0) return static_cast<Keyword>(k);
  return Keyword::Other;
}

// The separator a print joins its objects with by default, made once for the
// process.
PyObject* space() {
  static PyObject* made = PyUnicode_InternFromString(" ");
  return made;
}

// An exact int in 64 bits.
bool quick_int(PyObject* value, int64_t& into) {
  if (!PyLong_CheckExact(value)) return false;
  int overflow = 0;
  const long long v = PyLong_AsLongLongAndOverflow(value, &overflow);
  if (overflow || (v == -1 && PyErr_Occurred())) {
    PyErr_Clear();
    return false;
  }
  into = v;
  return true;
}

// The names of the justify and overflow keywords, in the order of their
// values.
constexpr std::array<const char*, 5> JUSTIFY_NAMES = {"default", "left", "center", "right", "full"};
constexpr std::array<const char*, 4> OVERFLOW_NAMES = {"fold", "crop", "ellipsis", "ignore"};
static_assert(static_cast<int>(vorn::Overflow::Ignore) == 3 && static_cast<int>(vorn::Justify::Full) == 4);

// The names interned, and the empty str, made before the first names are
// kept (so before any value is read): a literal name is interned, so it is
// found by identity first.
std::array<PyObject*, 5> justify_names;
std::array<PyObject*, 4> overflow_names;
PyObject* empty_str;

void intern_values() {
  static const bool made = [] {
    for (std::size_t i = 0; i < JUSTIFY_NAMES.size(); ++i) justify_names[i] = PyUnicode_InternFromString(JUSTIFY_NAMES[i]);
    for (std::size_t i = 0; i < OVERFLOW_NAMES.size(); ++i)
      overflow_names[i] = PyUnicode_InternFromString(OVERFLOW_NAMES[i]);
    empty_str = PyUnicode_InternFromString("");
    return true;
  }();
  (void)made;
}

// The place of `value` among `names` compared by their text; -1 when it is
// none of them or not an exact str.
template <std::size_t N>
[[gnu::noinline]] int name_index_by_text(PyObject* value, const std::array<const char*, N>& names) {
  if (!PyUnicode_CheckExact(value)) return -1;
  for (std::size_t i = 0; i < N; ++i)
    if (PyUnicode_CompareWithASCIIString(value, names[i]) == 0) return static_cast<int>(i);
  PyErr_Clear();
  return -1;
}

template <std::size_t N>
int name_index(PyObject* value, const std::array<PyObject*, N>& interned, const std::array<const char*, N>& names) {
  for (std::size_t i = 0; i < N; ++i)
    if (value == interned[i]) return static_cast<int>(i);
  return name_index_by_text(value, names);
}

// The readers of the keywords after the switches (see VALUE_READERS).

// `end` or `sep` given a str other than its default.
template <bool END>
int read_text(PyObject* value, QuickArgs& into) {
  const char* data = "";
  Py_ssize_t size = 0;
  if (value != empty_str) {
    if (!PyUnicode_CheckExact(value)) return -1;
    // The general binding reports a str without a UTF-8 form.
    data = PyUnicode_AsUTF8AndSize(value, &size);
    if (!data) {
      PyErr_Clear();
      return -1;
    }
  }
  (END ? into.end_data : into.sep_data) = data;
  (END ? into.end_size : into.sep_size) = static_cast<std::size_t>(size);
  return 1;
}

int read_style(PyObject* value, QuickArgs& into) {
  into.style = value;
  return 1;
}

int read_justify(PyObject* value, QuickArgs& into) {
  const int found = name_index(value, justify_names, JUSTIFY_NAMES);
  if (found < 0) return -1;
  into.justify = value;
  return found == 0 ? 0 : 1;  // "default" is none
}

int read_overflow(PyObject* value, QuickArgs& into) {
  const int found = name_index(value, overflow_names, OVERFLOW_NAMES);
  if (found < 0) return -1;
  into.overflow = static_cast<vorn::Overflow>(found);
  return 1;
}

// `width` or `height` given an int.
template <bool WIDTH>
int read_number(PyObject* value, QuickArgs& into) {
  int64_t v = 0;
  if (!quick_int(value, v)) return -1;
  if (WIDTH) {
    into.width = v;
  } else {
    // The general binding reports a height past the largest.
    if (v > static_cast<int64_t>(MAX_SIZE)) return -1;
    into.height = v;
  }
  return 1;
}

}  // namespace

KnownNames known_names[KNOWN_NAMES];

const KnownNames* find_names(PyObject* kwnames) {
  // The latest first: the others move down a place, the last one leaves.
  std::size_t found = KNOWN_NAMES - 1;
  for (std::size_t k = 1; k < KNOWN_NAMES; ++k) {
    if (known_names[k].names == kwnames) {
      found = k;
      break;
    }
  }
  if (known_names[found].names != kwnames) {
    const Py_ssize_t n = PyTuple_Size(kwnames);
    if (n <= 0 || static_cast<std::size_t>(n) > KEYWORDS) {
      PyErr_Clear();
      return nullptr;
    }
    intern_values();
    KnownNames made;
    made.count = n;
    made.newline = newline();
    made.space = space();
    for (Py_ssize_t i = 0; i < n; ++i) {
      made.keys[i] = keyword_of(PyTuple_GetItem(kwnames, i));
      if (made.keys[i] == Keyword::Other) return nullptr;
    }
    made.names = Py_NewRef(kwnames);
    PyObject* old = std::exchange(known_names[found].names, nullptr);
    known_names[found] = made;
    Py_XDECREF(old);
  }
  std::rotate(known_names, known_names + found, known_names + found + 1);
  return &known_names[0];
}

const ValueReader VALUE_READERS[KEYWORDS - SWITCHES] = {
    &read_text<true>, &read_text<false>, &read_style, &read_justify, &read_overflow, &read_number<true>,
    &read_number<false>};

namespace {

// Whether `plain` holds a character that str.splitlines breaks at besides
// "\n": "\r", vertical tab, form feed, 0x1C to 0x1E, U+0085, U+2028, U+2029.
bool has_other_line_break(std::string_view plain) {
  for (std::size_t i = 0; i < plain.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(plain[i]);
    if (c == '\r' || c == '\v' || c == '\f' || (c >= 0x1C && c <= 0x1E)) return true;
    if (c == 0xC2 && i + 1 < plain.size() && static_cast<unsigned char>(plain[i + 1]) == 0x85) return true;
    if (c == 0xE2 && i + 2 < plain.size() && static_cast<unsigned char>(plain[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(plain[i + 2]) == 0xA8 || static_cast<unsigned char>(plain[i + 2]) == 0xA9))
      return true;
  }
  return false;
}

// Up to N values built in place, none before it is added: a line's few
// styles without a heap list or the cost of N empty ones.
template <class T, std::size_t N>
class FewValues {
 public:
  FewValues() = default;
  FewValues(const FewValues&) = delete;
  FewValues& operator=(const FewValues&) = delete;
  ~FewValues() {
    for (std::size_t i = 0; i < size_; ++i) at(i).~T();
  }
  T& add(T value) {
    T* made = new (storage_ + size_ * sizeof(T)) T(std::move(value));
    ++size_;
    return *made;
  }

 private:
  T& at(std::size_t i) { return *std::launder(reinterpret_cast<T*>(storage_ + i * sizeof(T))); }
  alignas(T) unsigned char storage_[N * sizeof(T)];
  std::size_t size_ = 0;
};

// The styled runs of a text that renders as one line of its own characters,
// cut and styled exactly as the walk over its spans (vorn::wrap::SegmentWalk
// over the one piece) cuts its segments: at every change of the covering
// spans, each run in the text's base style with the covering spans' styles on
// top in span order. For a text of a few spans; make() refuses more.
class LineRuns {
 public:
  static constexpr std::size_t SPANS = 8;

  bool make(const vorn::Text& text, const vorn::Theme& theme) {
    const std::vector<vorn::Span>& spans = text.spans();
    if (spans.size() > SPANS) return false;
    const std::size_t count = spans.size();
    for (std::size_t k = 0; k < count; ++k) span_styles_[k] = &lookup(spans[k].style, theme);
    // The base: the text's own style over the null style, which it is.
    base_ = &lookup(text.style(), theme);
    base_bare_ = base_->same_parts(vorn::Style());
    for (std::size_t k = 0; k < count; ++k) {
      const vorn::Span& s = spans[k];
      if (s.start <= s.end) {
        events_[events_count_++] = {s.start, false, k};
        events_[events_count_++] = {s.end, true, k};
      }
    }
    std::sort(events_, events_ + events_count_);
    const std::size_t end = text.plain().size();
    std::size_t pos = 0;
    for (std::size_t e = 0; e < events_count_ && events_[e].offset < end; ++e) {
      const Event& event = events_[e];
      if (event.offset > pos) {
        add_run(event.offset - pos);
        pos = event.offset;
      }
      apply(event);
    }
    if (pos < end) add_run(end - pos);
    return true;
  }

  std::span<const vorn::StyledRun> runs() const { return {runs_, runs_count_}; }

 private:
  using Event = vorn::wrap::SegmentWalk::Event;

  const vorn::Style& lookup(const vorn::StyleType& st, const vorn::Theme& theme) {
    if (const vorn::Style* s = st.as_style()) return *s;
    return made_.add(theme.get_style_or_null(st));
  }

  // A span enters once and leaves once; repeats change nothing.
  void apply(const Event& event) {
    const std::uint32_t bit = std::uint32_t{1} << event.index;
    if (((active_ & bit) != 0) != event.leaving) return;
    active_ ^= bit;
    style_ = nullptr;
  }

  // The style of the covering spans over the base (null, the base alone, is
  // never asked for twice in a row without a change in between).
  const vorn::Style* covering_style() {
    const vorn::Style* first = nullptr;
    std::optional<vorn::Style> folded;
    for (std::size_t k = 0; k < SPANS; ++k) {
      if (!(active_ >> k & 1u)) continue;
      if (!first) {
        first = span_styles_[k];
      } else {
        folded = vorn::Style::combine(folded ? *folded : *first, *span_styles_[k]);
      }
    }
    if (!first) return base_;
    // Laid over a base without parts, a style is itself.
    if (folded) return &made_.add(base_bare_ ? std::move(*folded) : vorn::Style::combine(*base_, *folded));
    return base_bare_ ? first : &made_.add(vorn::Style::combine(*base_, *first));
  }

  void add_run(std::size_t length) {
    if (!style_) style_ = covering_style();
    runs_[runs_count_++] = {length, style_};
  }

  FewValues<vorn::Style, 3 * SPANS + 2> made_;
  const vorn::Style* span_styles_[SPANS] = {};
  const vorn::Style* base_ = nullptr;
  bool base_bare_ = true;
  Event events_[2 * SPANS];
  std::size_t events_count_ = 0;
  std::uint32_t active_ = 0;
  const vorn::Style* style_ = nullptr;
  vorn::StyledRun runs_[2 * SPANS + 1];
  std::size_t runs_count_ = 0;
};

// A console with what encoding reads: the colour system, colour switch and
// terminal flag.
std::unique_ptr<vorn::Console> encoding_console(std::optional<vorn::ColorSystem> system, bool no_color,
                                                bool is_terminal) {
  vorn::ConsoleBuilder b;
  b.color_system = system;
  b.no_color = no_color;
  b.is_terminal = is_terminal;
  b.width = 80;
  b.height = 25;
  return std::make_unique<vorn::Console>(b.build());
}

// An output encoder for consoles of one colour system, colour switch and
// terminal flag (all that encoding reads), kept by the thread with the
// sequences of the styles it has encoded.
class LineEncoder {
 public:
  LineEncoder(std::optional<vorn::ColorSystem> system, bool no_color, bool is_terminal) {
    thread_local Kept kept[4];
    thread_local std::size_t next = 0;
    for (Kept& k : kept) {
      if (k.console && !k.leased && k.system == system && k.no_color == no_color && k.is_terminal == is_terminal) {
        kept_ = &k;
        break;
      }
    }
    if (!kept_) {
      Kept& k = kept[next];
      if (!k.leased) {
        next = (next + 1) % 4;
        k.encoder.reset();
        k.console = encoding_console(system, no_color, is_terminal);
        k.encoder = std::make_unique<vorn::OutputEncoder>(*k.console);
        k.system = system;
        k.no_color = no_color;
        k.is_terminal = is_terminal;
        kept_ = &k;
      } else {
        own_console_ = encoding_console(system, no_color, is_terminal);
        own_ = std::make_unique<vorn::OutputEncoder>(*own_console_);
      }
    }
    if (kept_) kept_->leased = true;
  }
  ~LineEncoder() {
    if (kept_) kept_->leased = false;
  }
  LineEncoder(const LineEncoder&) = delete;
  LineEncoder& operator=(const LineEncoder&) = delete;
  vorn::OutputEncoder& get() { return kept_ ? *kept_->encoder : *own_; }

 private:
  struct Kept {
    std::optional<vorn::ColorSystem> system;
    bool no_color = false, is_terminal = false, leased = false;
    std::unique_ptr<vorn::Console> console;
    std::unique_ptr<vorn::OutputEncoder> encoder;
  };
  Kept* kept_ = nullptr;
  std::unique_ptr<vorn::Console> own_console_;
  std::unique_ptr<vorn::OutputEncoder> own_;
};

// The segments of a line print_line wrote from the text's spans, as the print
// road renders them (for a record buffer that recording started into
// meanwhile): the string read again, its one line walked, then the end.
struct LineSource {
  std::string_view source;
  bool emoji, markup, highlight, newline;
  std::optional<vorn::emoji::EmojiVariant> variant;
  const vorn::Theme* theme;
};

Segments line_segments(const LineSource& line) {
  Segments out;
  auto text = renderable::render_str_with(line.source, line.emoji, line.markup, line.highlight, {}, py::Borrowed(),
                                          line.variant);
  if (!text) return out;  // it was read once already
  const vorn::Theme* theme = line.theme;
  const vorn::StyleResolver resolve = [theme](const vorn::StyleType& st) { return theme->get_style_or_null(st); };
  const vorn::wrap::ResolvedStyles styles = vorn::wrap::resolve_styles(*text, resolve, vorn::Style());
  vorn::wrap::SegmentWalk walk(*text, styles.spans, styles.base, true);
  out = walk.next(0, text->plain().size());
  if (line.newline) out.emplace_back(std::string("\n"));
  return out;
}

}  // namespace

py::Result<bool> print_line(py::Borrowed self, PyObject* str, const QuickArgs& given) {
  const vorn::cells::ProfileScope widths(widths_of(self));
  // The end is "\n" or nothing; sep joins nothing with one object. A style
  // or a justify other than the default lays the line out otherwise; on a
  // line that fits, overflow, wrapping, cropping and the height change
  // nothing.
  bool newline_end = true;
  if (given.has(Keyword::End)) {
    const std::string_view end = given.end();
    if (!end.empty() && end != "\n") return false;
    newline_end = !end.empty();
  }
  if (given.has(Keyword::Style) || given.has(Keyword::Justify)) return false;
  PyConsole* c = py::instance_value<PyConsole>(self);
  if (!c) return false;
  auto nesting = renderable::PrintNesting::enter();
  if (!nesting) return py::err(std::move(nesting).error());
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(str, &size);
  if (!data) {
    PyErr_Clear();  // the full print reports it
    return false;
  }
  const std::string_view source(data, static_cast<std::size_t>(size));
  // The width the print asks for, at most the console's.
  const std::size_t print_width =
      given.has(Keyword::Width) ? static_cast<std::size_t>(std::max<int64_t>(0, given.width)) : SIZE_MAX;
  const uint64_t thread = thread_number();
  py::Ref file;
  std::shared_ptr<const vorn::Theme> theme;
  std::size_t width = 0;
  std::optional<vorn::ColorSystem> system;
  std::optional<vorn::emoji::EmojiVariant> variant;
  bool to_stderr = false, no_color = false, is_terminal = false, emoji = true, markup = true, highlight = true;
  {
    std::lock_guard<std::mutex> lock(c->core->state_mutex);
    ConsoleState& st = c->core->state;
    follow_terminal(st.settings);
    const Settings& s = st.settings;
    // Nothing between the text and the file: no hooks, hold-back buffer of
    // this thread, recording or console style (and not quiet).
    if (!st.render_hooks.empty() || s.quiet || s.record || s.style) return false;
    for (const ThreadBuffer& b : st.buffers)
      if (b.thread == thread) return false;
    emoji = given.switch_of(Keyword::Emoji).value_or(s.emoji);
    markup = given.switch_of(Keyword::Markup).value_or(s.markup);
    highlight = given.switch_of(Keyword::Highlight).value_or(s.highlight);
    // A highlighter of the console's own runs Python.
    if (highlight && st.highlighter) return false;
    width = std::min(s.width, print_width);
    system = s.color_system;
    no_color = s.no_color;
    is_terminal = s.is_terminal;
    variant = s.emoji_variant;
    to_stderr = s.stderr_;
    file = st.file;
    if (!st.themes.empty()) theme = st.themes.back();
  }
  // Installed extensions highlight too.
  if (plugins::installed(c->core.get())) return false;
  // The built-in highlighting adds styles alone: without colour they are unseen.
  highlight = highlight && system.has_value();
  const bool verbatim = !highlight && vorn::prints_verbatim(source, width, markup, emoji);
  if (!verbatim && (width == 0 || vorn::text_filter_active())) return false;
  drain_orphans();
  auto target_file = target(file ? py::Borrowed(file) : py::Borrowed(), to_stderr);
  if (!target_file) return py::err(std::move(target_file).error());
  if (auto e = check_encoding(*target_file); !e) return py::err(std::move(e).error());
  if (verbatim) {
    // The string prints as itself.
    py::Ref out = newline_end ? py::Ref::steal(PyUnicode_Concat(str, newline())) : py::Ref::borrow(str);
    if (!out) return py::err(py::Error::fetch());
    const std::pair<std::string_view, bool> line{source, newline_end};
    auto written = write_str(*c, *target_file, out, [&line] {
      Segments segments{vorn::Segment(std::string(line.first))};
      if (line.second) segments.push_back(vorn::Segment::line());
      return segments;
    });
    if (!written) return py::err(std::move(written).error());
    PLAIN_PRINTS.fetch_add(1, std::memory_order_relaxed);
    return true;
  }
  vorn::Text made;
  auto kept = renderable::render_str_kept(source, emoji, markup, highlight, variant, made);
  if (!kept) return py::err(std::move(kept).error());
  const vorn::Text& text = **kept;
  const std::string& plain = text.plain();
  // One line that fits, laid out as it is: no wrapping, padding or cropping
  // (see renders_within); an empty one renders otherwise.
  if (plain.empty() || plain.size() > width || plain.find_first_of("\n\t") != std::string::npos) return false;
  if (text.justify().value_or(vorn::Justify::Default) != vorn::Justify::Default) return false;
  // A line break splitlines sees would make new_line_start add one.
  if (given.new_line_start() && has_other_line_break(plain)) return false;
  const vorn::Theme& theme_used = theme ? *theme : vorn::Theme::default_shared();
  std::string out;
  if (!system) {
    out.reserve(plain.size() + 1);
    out += plain;
  } else {
    LineRuns runs;
    if (!runs.make(text, theme_used)) return false;
    LineEncoder encoder(system, no_color, is_terminal);
    encoder.get().append_runs(out, false, plain, runs.runs());
  }
  if (newline_end) out += '\n';
  py::Ref written_str = py::Ref::steal(py::str_from_utf8(out));
  if (!written_str) return py::err(py::Error::fetch());
  // What the record takes, should recording start meanwhile (one reference
  // held, so the function needs no room of its own).
  const LineSource line{source, emoji, markup, highlight, newline_end, variant, &theme_used};
  auto written = write_str(*c, *target_file, written_str, [&line] { return line_segments(line); });
  if (!written) return py::err(std::move(written).error());
  LINE_PRINTS.fetch_add(1, std::memory_order_relaxed);
  return true;
}

uint64_t plain_print_count() { return PLAIN_PRINTS.load(std::memory_order_relaxed); }
uint64_t line_print_count() { return LINE_PRINTS.load(std::memory_order_relaxed); }

uint64_t streamed_table_count() { return STREAMED_TABLES.load(std::memory_order_relaxed); }
uint64_t streamed_document_count() { return STREAMED_DOCUMENTS.load(std::memory_order_relaxed); }

py::Result<py::Unit> print(py::Borrowed self, py::Borrowed objects, std::string sep, std::string end,
                           py::Borrowed style, std::optional<std::string> justify,
                           std::optional<std::string> overflow, std::optional<bool> no_wrap,
                           std::optional<bool> emoji, std::optional<bool> markup, std::optional<bool> highlight,
                           std::optional<int64_t> width, std::optional<int64_t> height, bool crop,
                           std::optional<bool> soft_wrap, bool new_line_start) {
  const vorn::cells::ProfileScope widths(widths_of(self));
  PrintArgs a;
  if (width) a.width = static_cast<std::size_t>(std::max<int64_t>(0, *width));
  if (height) {
    uint64_t h = static_cast<uint64_t>(std::max<int64_t>(0, *height));
    if (auto r = limits::check_size("height", h, MAX_SIZE); !r) return r;
    a.height = h;
  }
  auto st = style::style_type(style);
  if (!st) return py::err(std::move(st).error());
  a.style = std::move(*st);
  if (overflow) {
    auto o = convert::overflow(*overflow);
    if (!o) return py::err(std::move(o).error());
    a.overflow = *o;
  }
  a.justify = std::move(justify);
  a.sep = std::move(sep);
  a.end = std::move(end);
  a.crop = crop;
  a.new_line_start = new_line_start;
  a.no_wrap = no_wrap;
  a.emoji = emoji;
  a.markup = markup;
  a.highlight = highlight;
  a.soft_wrap = soft_wrap;
  return print_objects(self, tuple_items(objects), std::move(a));
}

py::Result<py::Unit> print_positional(py::Borrowed self, PyObject* const* args, Py_ssize_t nargs,
                                      const QuickArgs& given) {
  const vorn::cells::ProfileScope widths(widths_of(self));
  // The objects are the caller's for the whole call.
  std::vector<py::Ref> objects;
  objects.reserve(static_cast<std::size_t>(nargs));
  for (Py_ssize_t i = 0; i < nargs; ++i) objects.push_back(py::Ref::borrow(args[i]));
  // The values were checked when read: only the style is converted here,
  // where the general binding converts it (after the height is checked and
  // before the overflow is).
  PrintArgs a;
  if (given.has(Keyword::Sep)) a.sep = given.sep();
  if (given.has(Keyword::End)) a.end = given.end();
  if (given.has(Keyword::Width)) a.width = static_cast<std::size_t>(std::max<int64_t>(0, given.width));
  if (given.has(Keyword::Height)) a.height = static_cast<std::size_t>(std::max<int64_t>(0, given.height));
  if (given.has(Keyword::Style)) {
    auto st = style::style_type(given.style);
    if (!st) return py::err(std::move(st).error());
    a.style = std::move(*st);
  }
  if (given.has(Keyword::Overflow)) a.overflow = given.overflow;
  if (given.has(Keyword::Justify)) a.justify = std::string(str_view(given.justify));
  a.crop = given.crop();
  a.new_line_start = given.new_line_start();
  a.no_wrap = given.switch_of(Keyword::NoWrap);
  a.emoji = given.switch_of(Keyword::Emoji);
  a.markup = given.switch_of(Keyword::Markup);
  a.highlight = given.switch_of(Keyword::Highlight);
  a.soft_wrap = given.switch_of(Keyword::SoftWrap);
  return print_objects(self, std::move(objects), std::move(a));
}

py::Result<py::Unit> out(py::Borrowed self, py::Borrowed objects, std::string sep, std::string end,
                         py::Borrowed style, std::optional<bool> highlight) {
  const vorn::cells::ProfileScope widths(widths_of(self));
  std::string joined;
  Py_ssize_t n = PyTuple_Size(objects.get());
  for (Py_ssize_t i = 0; i < n; ++i) {
    auto s = py::checked(PyObject_Str(PyTuple_GetItem(objects.get(), i)));
    if (!s) return py::err(std::move(s).error());
    auto text = py::from_python<std::string_view>(*s);
    if (!text) return py::err(std::move(text).error());
    if (i) joined += sep;
    joined += *text;
  }
  auto st = style::style_type(style);
  if (!st) return py::err(std::move(st).error());
  PrintArgs a;
  a.end = std::move(end);
  a.style = std::move(*st);
  a.overflow = vorn::Overflow::Ignore;
  a.no_wrap = true;
  a.emoji = false;
  a.markup = false;
  a.highlight = highlight;
  a.crop = false;
  std::vector<py::Ref> objs{py::Ref::steal(py::str_from_utf8(joined))};
  if (!objs[0]) return py::err(py::Error::fetch());
  return print_objects(self, std::move(objs), std::move(a));
}

py::Result<py::Unit> line(py::Borrowed self, uint64_t count) {
  if (auto r = limits::check_size("count", count, limits::MAX_NEW_LINES); !r) return r;
  Item it;
  it.kind = Item::Kind::RawSegments;
  it.segments.emplace_back(std::string(count, '\n'));
  return print_item(self, std::move(it), PrintArgs{});
}

py::Result<py::Unit> rule(py::Borrowed self, py::Borrowed title, std::string characters, py::Borrowed style,
                          std::string align) {
  const vorn::cells::ProfileScope widths(widths_of(self));
  auto cls = py::import_attr("pyvorn._native", "Rule");
  if (!cls) return py::err(std::move(cls).error());
  auto chars = py::new_str(characters);
  if (!chars) return py::err(std::move(chars).error());
  auto al = py::new_str(align);
  if (!al) return py::err(std::move(al).error());
  auto t = title && !title.is_none() ? py::Result<py::Ref>(py::Ref::borrow(title)) : py::new_str("");
  if (!t) return py::err(std::move(t).error());
  py::Borrowed given_style = style && !style.is_none() ? style : py::Borrowed();
  auto r = py::call_kw(*cls, {*t}, {{"characters", *chars}, {"align", *al}, {"style", given_style}});
  if (!r) return py::err(std::move(r).error());
  return print_objects(self, {std::move(*r)}, PrintArgs{});
}

namespace {

// Whether `obj` is a terminal at file descriptor `fd`; errors are dropped.
bool terminal_at(py::Borrowed obj, long fd) {
  if (!obj || obj.is_none()) return false;
  py::Result<py::Ref> no = py::call_method<"fileno">(obj);
  if (!no || !PyLong_Check(no->get()) || PyLong_AsLong(no->get()) != fd) {
    PyErr_Clear();
    return false;
  }
  py::Result<py::Ref> tty = py::call_method<"isatty">(obj);
  if (!tty) return false;
  py::Result<bool> on = py::truth(*tty);
  return on && *on;
}

// Whether the built-in input() edits the line with readline on the terminal
// this console writes to: readline is loaded, standard input and output are
// the process's terminal and the console writes to that standard output.
// A recording or quiet console, or one holding its output back, keeps its
// own road for the prompt.
bool readline_edits(py::Borrowed self) {
  PyObject* modules = PySys_GetObject("modules");  // borrowed
  if (!modules || !PyDict_Check(modules) || !PyDict_GetItemString(modules, "readline")) return false;
  if (holds_back(self_of(self))) return false;
  Snapshot snap = snapshot(self_of(self));
  if (snap.settings.quiet || snap.settings.record) return false;
  py::Result<py::Ref> file = snap.output();
  if (!file) return false;
  py::Borrowed out(PySys_GetObject("stdout"));
  return file->get() == out.get() && terminal_at(out, 1) && terminal_at(py::Borrowed(PySys_GetObject("stdin")), 0);
}

// The rendered prompt for readline: each escape sequence between \x01 and
// \x02, so readline counts only the cells that show.
std::string readline_prompt(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 16);
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '\x1b') {
      out += text[i++];
      continue;
    }
    std::size_t end = i + 1;
    if (end < text.size() && text[end] == '[') {
      ++end;
      while (end < text.size() && !(text[end] >= 0x40 && text[end] <= 0x7e)) ++end;
      end = std::min(end + 1, text.size());
    } else if (end < text.size() && text[end] == ']') {
      ++end;
      while (end < text.size() && text[end] != '\a' && !(text[end] == '\x1b' && end + 1 < text.size() && text[end + 1] == '\\'))
        ++end;
      end = std::min(end + (end < text.size() && text[end] == '\x1b' ? 2 : 1), text.size());
    } else {
      end = std::min(end + 1, text.size());
    }
    out += '\x01';
    out.append(text.substr(i, end - i));
    out += '\x02';
    i = end;
  }
  return out;
}

py::Result<py::Ref> read_line(py::Borrowed self, py::Borrowed prompt, bool markup, bool emoji, bool password,
                              py::Borrowed stream) {
  bool has_stream = stream && !stream.is_none();
  // With readline editing the line, the prompt is given to input(): printed
  // before it, readline knew nothing of it and wrote over it as it redrew the
  // line (Ctrl+U, Ctrl+A, the history's Up arrow left the answer alone at the
  // start of the line).
  bool to_readline = !password && !has_stream && readline_edits(self);
  std::string rendered;
  if (prompt && !prompt.is_none()) {
    int truth = PyObject_IsTrue(prompt.get());
    if (truth < 0) PyErr_Clear();
    if (truth > 0) {
      PrintArgs a;
      a.end = "";
      a.markup = markup;
      a.emoji = emoji;
      if (to_readline) enter_buffer(self_of(self));
      py::Result<py::Unit> r = print_objects(self, {py::Ref::borrow(prompt)}, std::move(a));
      if (to_readline) {
        py::Result<std::string> text = end_capture(self_of(self));
        if (!r) return py::err(std::move(r).error());
        if (!text) return py::err(std::move(text).error());
        rendered = readline_prompt(*text);
      }
      if (!r) return py::err(std::move(r).error());
    }
  }
  if (to_readline) {
    auto b = py::import("builtins");
    if (!b) return b;
    py::Ref text = py::Ref::steal(py::str_from_utf8(rendered));
    if (!text) return py::err(py::Error::fetch());
    return py::checked(PyObject_CallMethod(b->get(), "input", "O", text.get()));
  }
  // A password is read from a stream that is no terminal as any line: getpass
  // reads the terminal and only writes to its stream, so the stream's answer
  // was never read and the question waited on the keyboard.
  bool stream_terminal = false;
  if (has_stream && password) {
    // A stream without isatty (any object with readline) is no terminal.
    py::Ref isatty = py::Ref::steal(PyObject_GetAttrString(stream.get(), "isatty"));
    if (!isatty) {
      if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return py::err(py::Error::fetch());
      PyErr_Clear();
    } else {
      py::Result<py::Ref> tty = py::call(isatty);
      if (!tty) return tty;
      py::Result<bool> on = py::truth(*tty);
      if (!on) return py::err(std::move(on).error());
      stream_terminal = *on;
    }
  }
  if (!password || (has_stream && !stream_terminal)) {
    if (has_stream) return py::checked(PyObject_CallMethod(stream.get(), "readline", nullptr));
    auto b = py::import("builtins");
    if (!b) return b;
    return py::checked(PyObject_CallMethod(b->get(), "input", nullptr));
  }
  auto gp = py::import("getpass");
  if (!gp) return gp;
  auto fn = py::getattr_named<"getpass">(*gp);
  if (!fn) return fn;
  py::Ref args = py::Ref::steal(Py_BuildValue("(s)", ""));
  // getpass writes to its stream (the line break after the answer) and reads
  // the terminal: the input stream given here is no place to write.
  py::Ref kwargs = py::Ref::steal(Py_BuildValue("{sO}", "stream", Py_None));
  if (!args || !kwargs) return py::err(py::Error::fetch());
  // getpass does not turn echo off again when the job is continued after Ctrl+Z.
  const vorn_interact::tty::EchoKeptOff echo_off;
  py::Result<py::Ref> secret = py::checked(PyObject_Call(fn->get(), args.get(), kwargs.get()));
  // Read for a stream, the answer is a line as the stream gives it, with its
  // line break: an empty answer is then no end of the input.
  if (!secret || !has_stream || !PyUnicode_Check(secret->get())) return secret;
  return py::checked(PyUnicode_FromFormat("%U\n", secret->get()));
}

}  // namespace

py::Result<py::Ref> input(py::Borrowed self, py::Borrowed prompt, bool markup, bool emoji, bool password,
                          py::Borrowed stream) {
  // A running display steps off the screen while the line is read: drawn
  // after the prompt, it took the cursor away from it (the prompt hidden,
  // what was typed written after the display).
  py::Ref display = interactive_live(self);
  if (display) {
    py::Ref begun = py::Ref::steal(PyObject_CallMethod(display.get(), "_reading_input", "O", Py_True));
    if (!begun) return py::err(py::Error::fetch());
  }
  py::Result<py::Ref> line = read_line(self, prompt, markup, emoji, password, stream);
  if (display) {
    py::Ref ended = py::Ref::steal(PyObject_CallMethod(display.get(), "_reading_input", "O", Py_False));
    if (!ended) {
      if (line) return py::err(py::Error::fetch());
      PyErr_Clear();  // the reading's own error is the one raised
    }
  }
  return line;
}

}  // namespace printing

}  // namespace pyvorn_native::console
