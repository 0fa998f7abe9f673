// Drawing a trace: panels of frames with source excerpts, syntax errors,
// exception lines, notes, group members and the sentences of the chain.
#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <map>
#include <mutex>
#include <tuple>
#include <unordered_set>

#include "pyvorn_native/code/highlighter.h"
#include "pyvorn_native/code/syntax.h"
#include "pyvorn_native/code/traceback/model.h"
#include "pyvorn_native/code/traceback/traceback.h"
#include "pyvorn_native/code/traceback/view.h"
#include "pyvorn_native/renderable/str.h"
#include "pyvorn_native/text/ops.h"
#include "vorn/cells.h"
#include "vorn/highlighter.h"
#include "vorn/markup.h"
#include "vorn/syntax/grammar_adapter.h"
#include "vorn/text_render.h"
#include "vorn_ext/sanitize.h"

namespace pyvorn_native::code::traceback {

namespace {

using py::Borrowed;
using py::Ref;
using py::Result;
using Owned = std::unique_ptr<vorn::Renderable>;
using List = std::vector<Owned>;

// For a text a line of its own holds (a frame's file and function): a line
// feed in it is shown as a character ("\u240A"), not as a break.
std::string inert_line(std::string_view text) {
  std::string shown = inert(text);
  for (std::size_t at = shown.find('\n'); at != std::string::npos; at = shown.find('\n', at + 3))
    shown.replace(at, 1, "\xE2\x90\x8A");
  return shown;
}

vorn::StyleType name(const char* n) { return vorn::StyleType(std::string(n)); }

Owned text_item(vorn::Text t) { return std::make_unique<vorn::TextRenderable>(std::move(t)); }

// line + delta held at the ends of the 64-bit range: an excerpt of
// extra_lines near the largest count shows the whole file, not nothing.
std::int64_t add_held(std::int64_t line, std::int64_t delta) {
  std::int64_t sum = 0;
  if (!__builtin_add_overflow(line, delta, &sum)) return sum;
  return delta < 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
}

std::int64_t sub_held(std::int64_t line, std::int64_t delta) {
  std::int64_t diff = 0;
  if (!__builtin_sub_overflow(line, delta, &diff)) return diff;
  return delta > 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
}

vorn::Text repr_highlighted(std::string_view s) {
  vorn::Text t{std::string_view(inert(s))};
  static const vorn::ReprHighlighter repr;
  repr.highlight(t);
  return t;
}

Result<vorn::Text> from_markup(std::string_view markup) {
  vorn::VornResult<vorn::Text> t = vorn::markup::render(markup);
  if (!t) return py::err(renderable::markup_error(t.error()));
  return std::move(*t);
}

Owned panel(std::optional<std::uint64_t> width, std::optional<std::uint64_t> own_width,
            std::optional<std::string> title, const char* border, List content) {
  auto p = std::make_shared<layout::NamedPanel>();
  if (own_width) p->width = static_cast<std::size_t>(*own_width);
  p->title = std::move(title);
  p->border_style = name(border);
  p->content = std::make_shared<layout::Stack>(std::move(content));
  p->padding = vorn::PaddingSizes{0, 1, 0, 1};
  p->expand = true;
  return std::make_unique<Constrained>(width, std::move(p));
}

// The items of a list that must all be of one model class.
template <typename Check>
Result<std::vector<Ref>> items_of(Borrowed list, const char* expected, Check check) {
  std::vector<Ref> out;
  Result<py::Unit> r = py::for_each(list, [&](Borrowed item) -> Result<py::Unit> {
    if (!check(item)) return py::err(py::not_an_instance(item, expected));
    out.push_back(Ref::borrow(item));
    return py::Unit{};
  });
  if (!r) return py::err(std::move(r).error());
  return out;
}

// The part of a path after its last "/" in bold, the part before it dim.
Result<py::Unit> path_styles(vorn::Text& t) {
  Result<Ref> pattern = py::new_str("(?P<dim>.*/)(?P<bold>.+)");
  if (!pattern) return py::err(std::move(pattern).error());
  return highlighter::highlight_regex(t, *pattern, "");
}

Result<bool> exists(const Ref& exists_fn, const std::string& filename) {
  Result<Ref> f = py::new_str(filename);
  if (!f) return py::err(std::move(f).error());
  Result<Ref> e = py::call(exists_fn, *f);
  if (!e) return py::err(std::move(e).error());
  return py::truth(*e);
}

// A frame names a file unless its name is a pseudo-file ("<stdin>",
// "<frozen ...>"): the path is shown whether or not it opens, as the
// interpreter shows it (a module inside a zip archive has no file of its own).
bool has_path(std::string_view filename) { return !filename.empty() && filename != "?" && !filename.starts_with('<'); }

std::size_t char_len(std::string_view s) { return text::ops::char_count(s); }

// What goes before the syntax error's marker to put it under character
// `count` of `line`: a space for every cell the characters before it take as
// drawn (a control character as its visible form), and their tabs kept, so
// that both lines expand their tabs to the same stops.
std::string marker_padding(std::string_view line, std::size_t count) {
  std::string out;
  std::size_t i = 0;
  for (std::size_t n = 0; n < count && i < line.size(); ++n) {
    std::size_t j = i + 1;
    while (j < line.size() && (static_cast<unsigned char>(line[j]) & 0xC0) == 0x80) ++j;
    const std::string_view ch = line.substr(i, j - i);
    if (ch == "\t") {
      out.push_back('\t');
    } else {
      out.append(vorn::cells::cell_len(inert(ch)), ' ');
    }
    i = j;
  }
  return out;
}

// A syntax error's source line with the "▲" under the character the error
// names. A line too long for the width (a minified file, a generated one) is
// shown from a little before that character, its cut-off start as "…", so
// that the marker is on screen: cropped at the right edge, it was not.
class MarkedLine final : public vorn::Renderable {
 public:
  // `padding` is what goes before the marker: a space per cell of the
  // characters before it, their tabs kept (marker_padding).
  MarkedLine(vorn::Text line, std::string padding) : line_(std::move(line)), padding_(std::move(padding)) {}

  std::vector<vorn::Segment> vorn_render(const vorn::Console& console,
                                         const vorn::ConsoleOptions& options) const override {
    return vorn::TextRenderable(shown(console, options.max_width)).vorn_render(console, options);
  }
  vorn::Measurement measure(const vorn::Console& console, const vorn::ConsoleOptions& options) const override {
    return vorn::TextRenderable(joined(line_, padding_)).measure(console, options);
  }

 private:
  static vorn::Text joined(const vorn::Text& line, const std::string& padding) {
    vorn::Text t = line;
    vorn::Text marker = vorn::Text::styled("\n" + padding, vorn::StyleType());
    marker.append("▲", name("traceback.offset"));
    marker.set_base_style(name("pygments.text"));
    t.append_text(marker);
    t.set_no_wrap(true);
    return t;
  }

  vorn::Text shown(const vorn::Console& console, std::size_t width) const {
    const std::size_t tab_size = line_.tab_size().value_or(console.tab_size());
    vorn::Text pad{std::string_view(padding_)};
    pad.expand_tabs(tab_size == 0 ? 8 : tab_size);
    const std::size_t marker = vorn::cells::cell_len(pad.plain());
    if (marker < width || width < 4) return joined(line_, padding_);
    vorn::Text line = line_;
    line.expand_tabs(tab_size == 0 ? 8 : tab_size);
    // Keep about half the width before the marker.
    const std::size_t from_cell = marker - width / 2;
    std::size_t cell = 0, at = 0;
    vorn::cells::GraphemeCursor cursor(line.plain());
    for (vorn::cells::GraphemeSpan g; cell < from_cell && cursor.next(g);) {
      cell += g.width;
      at = g.end;
    }
    const std::size_t offsets[] = {at};
    vorn::Text tail = line.divide(offsets)[1];
    vorn::Text cut = vorn::Text::styled("…", name("dim"));
    cut.append_text(tail);
    return joined(cut, std::string(marker - cell + 1, ' '));
  }

  vorn::Text line_;
  std::string padding_;
};

}  // namespace

std::string inert(std::string_view text) {
  if (!vorn_ext::sanitize::has_terminal_or_bidi_controls(text)) return std::string(text);
  return vorn_ext::sanitize::sanitize_terminal_and_bidi_controls(text);
}

std::int64_t drawn_column(std::string_view line, std::int64_t offset, std::uint64_t tab_size) {
  const std::size_t end = offset <= 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(offset), line.size());
  std::uint64_t column = 0;
  for (std::size_t i = 0; i < end; ++i) {
    const auto byte = static_cast<unsigned char>(line[i]);
    if (byte == '\t') {
      if (tab_size > 0) column += tab_size - column % tab_size;
    } else if ((byte & 0xC0) != 0x80) {
      ++column;
    }
  }
  return static_cast<std::int64_t>(column);
}

namespace {

// str() of the exception an error stands for.
Result<std::string> error_text(py::Error e) {
  std::move(e).restore();
  PyObject *type = nullptr, *value = nullptr, *tb = nullptr;
  PyErr_Fetch(&type, &value, &tb);
  PyErr_NormalizeException(&type, &value, &tb);
  Ref t = Ref::steal(type), v = Ref::steal(value), b = Ref::steal(tb);
  return py::str_of(v);
}

// The excerpt of every frame that shows the same line of the same file with
// the same failing expression (the frames of a recursion): its lines are made
// once for the console and options they are asked for, not once per frame.
class RepeatedExcerpt final : public vorn::Renderable {
 public:
  explicit RepeatedExcerpt(std::shared_ptr<const vorn::Renderable> inner) : inner_(std::move(inner)) {}
  std::vector<vorn::Segment> vorn_render(const vorn::Console& console,
                                         const vorn::ConsoleOptions& options) const override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (console_ != &console || !options_ || !(*options_ == options)) {
      segments_ = inner_->vorn_render(console, options);
      console_ = &console;
      options_ = options;
    }
    return segments_;
  }
  vorn::Measurement measure(const vorn::Console& console, const vorn::ConsoleOptions& options) const override {
    return inner_->measure(console, options);
  }

 private:
  std::shared_ptr<const vorn::Renderable> inner_;
  mutable std::mutex mutex_;
  mutable const vorn::Console* console_ = nullptr;
  mutable std::optional<vorn::ConsoleOptions> options_;
  mutable std::vector<vorn::Segment> segments_;
};

// Files longer than this are highlighted from a line near the excerpt.
constexpr std::int64_t WHOLE_FILE_LINES = 2000;

// The first line of the code an excerpt is highlighted from. Highlighting
// reads a file from its start to the lines shown, so a traceback through the
// far ends of a long file (a hundred frames of a 50000-line module) took time
// frames times file length. For a long file it begins at the last line at
// the left margin that starts a definition ("def", "class", a decorator)
// before the lines shown: at the top level, where no bracket or block of the
// code before it carries on (a line so written inside a multi-line string is
// taken too, and the excerpt after it may then be coloured as code rather
// than as the string's rest); 1 for a short file, a frame whose lines lie outside
// the file, when there is no such line, or without a code width (the
// excerpt is then as wide as the file's widest line).
std::int64_t excerpt_start(const std::vector<std::string>& lines, const Frame& f, std::int64_t extra_lines,
                           bool measured_by_widest_line) {
  const std::int64_t count = static_cast<std::int64_t>(lines.size());
  if (measured_by_widest_line || count <= WHOLE_FILE_LINES || f.lineno < 1 || f.lineno > count || extra_lines < 0 ||
      extra_lines >= f.lineno)
    return 1;
  std::int64_t from = f.lineno - extra_lines;
  if (f.last_instruction) {
    const auto& li = *f.last_instruction;
    if (li[0] < 1 || li[2] < li[0] || li[2] > count) return 1;
    from = std::min(from, li[0]);
  }
  for (std::int64_t l = from; l > 1; --l) {
    const std::string_view text = lines[static_cast<std::size_t>(l - 1)];
    for (std::string_view head : {"def ", "class ", "async def ", "@"})
      if (text.starts_with(head)) return l;
  }
  return 1;
}

using ExcerptKey = std::tuple<std::string, std::int64_t, std::optional<std::array<std::int64_t, 4>>>;

struct Drawer {
  const View& v;
  Ref exists_fn, getlines;
  int depth = 0;  // of the groups whose members are being drawn
  Ref checkcache;
  // The files whose cached lines were checked against the disk in this render.
  std::unordered_set<std::string> checked;
  // The excerpts made in this render (none for a file without source).
  std::map<ExcerptKey, std::shared_ptr<const vorn::Renderable>> excerpts;

  Result<List> frames(const ExcStack& stack) {
    Result<std::vector<Ref>> frames = items_of(stack.frames, "Frame", [](Borrowed o) { return as_frame(o) != nullptr; });
    if (!frames) return py::err(std::move(frames).error());
    std::size_t n = frames->size();
    std::size_t h = v.max_frames / 2, e = h > n ? 0 : n - h;
    bool hiding = v.max_frames != 0 && h < e;
    List out;
    bool after_hidden = false;
    for (std::size_t i = 0; i < n; ++i) {
      if (hiding && i >= h && i < e) {
        after_hidden = true;
        continue;
      }
      if (after_hidden) {
        vorn::Text t = vorn::Text::styled(fmt::format("\n... {} frames hidden ...", e - h), name("traceback.error"));
        t.set_justify(vorn::Justify::Center);
        out.push_back(text_item(std::move(t)));
        after_hidden = false;
      }
      // A copy of the frame's fields: Python code runs below.
      Frame f;
      {
        const Frame* src = as_frame((*frames)[i]);
        f.filename = src->filename;
        f.lineno = src->lineno;
        f.name = src->name;
        f.locals = src->locals;
        f.last_instruction = src->last_instruction;
      }
      bool suppressed = false;
      for (const std::string& s : v.suppress) suppressed = suppressed || is_under(f.filename, s);
      vorn::Text header = vorn::Text::styled("", name("pygments.text"));
      std::string shown_name = inert_line(f.name);
      if (has_path(f.filename)) {
        vorn::Text file{std::string_view(inert_line(f.filename))};
        file.set_base_style(name("pygments.string"));
        if (auto r = path_styles(file); !r) return py::err(std::move(r).error());
        vorn::Text styled_file = vorn::Text::styled("", name("pygments.string"));
        std::size_t start = header.plain().size();
        header.append(file.plain(), name("pygments.string"));
        for (const vorn::Span& sp : file.spans()) header.stylize(sp.style, start + sp.start, start + sp.end);
        header.append(":", name("pygments.text"));
        header.append(fmt::format("{}", f.lineno), name("pygments.number"));
        header.append(" in ");
        header.append(shown_name, name("pygments.function"));
      } else {
        header.append("in ");
        header.append(shown_name, name("pygments.function"));
        header.append(":", name("pygments.text"));
        header.append(fmt::format("{}", f.lineno), name("pygments.number"));
      }
      bool internal = f.filename.starts_with("<");
      if (i != 0 && !internal) out.push_back(std::make_unique<layout::Blank>());
      out.push_back(text_item(std::move(header)));
      std::shared_ptr<const vorn::Renderable> locals_panel;
      if (f.locals && PyDict_Size(f.locals.get()) > 0) {
        Result<std::shared_ptr<const vorn::Renderable>> p =
            render_scope(f.locals, std::string("locals"), v.indent_guides,
                         ScopeLimits{v.locals_max_length, v.locals_max_string, v.locals_max_depth}, v.locals_overflow);
        if (!p) return py::err(std::move(p).error());
        locals_panel = std::move(*p);
      }
      if (internal) {
        if (locals_panel) out.push_back(std::make_unique<layout::Shared>(locals_panel));
        continue;
      }
      if (suppressed) continue;
      Result<std::optional<Owned>> excerpt = source(f, locals_panel);
      if (!excerpt) return py::err(std::move(excerpt).error());
      if (*excerpt) {
        out.push_back(std::make_unique<layout::Blank>());
        out.push_back(std::move(**excerpt));
      }
    }
    return out;
  }

  // The excerpt of the frame's source (none when there is no source); an
  // error while reading it is shown in its place.
  Result<std::optional<Owned>> source(const Frame& f, const std::shared_ptr<const vorn::Renderable>& locals_panel) {
    Result<std::optional<Owned>> built = excerpt(f, locals_panel);
    if (built) return built;
    Result<std::string> message = error_text(std::move(built).error());
    if (!message) return py::err(std::move(message).error());
    return std::optional<Owned>(
        text_item(vorn::Text::styled(fmt::format("\n{}", inert(*message)), name("traceback.error"))));
  }

  Result<std::optional<Owned>> excerpt(const Frame& f, const std::shared_ptr<const vorn::Renderable>& locals_panel) {
    ExcerptKey key{f.filename, f.lineno, f.last_instruction};
    std::shared_ptr<const vorn::Renderable> render;
    if (auto found = excerpts.find(key); found != excerpts.end()) {
      render = found->second;
    } else {
      Result<std::shared_ptr<const vorn::Renderable>> made = make_excerpt(f);
      if (!made) return py::err(std::move(made).error());
      render = *made;
      excerpts.emplace(std::move(key), render);
    }
    if (!render) return std::optional<Owned>();
    if (locals_panel) {
      return std::optional<Owned>(std::make_unique<FrameColumns>(
          std::vector<layout::SharedRenderable>{std::move(render), locals_panel}));
    }
    return std::optional<Owned>(std::make_unique<layout::Shared>(std::move(render)));
  }

  // The source excerpt of a frame; none when the file has no source.
  Result<std::shared_ptr<const vorn::Renderable>> make_excerpt(const Frame& f) {
    Result<Ref> filename = py::new_str(f.filename);
    if (!filename) return py::err(std::move(filename).error());
    // Lines cached for a file that has changed since (a module reloaded
    // after an edit) are read again, once per file and render.
    if (checked.insert(f.filename).second) {
      Result<Ref> fresh = py::call(checkcache, *filename);
      if (!fresh) return py::err(std::move(fresh).error());
    }
    Result<Ref> lines = py::call(getlines, *filename);
    if (!lines) return py::err(std::move(lines).error());
    Result<std::vector<std::string>> text_lines = string_list(*lines);
    if (!text_lines) return py::err(std::move(text_lines).error());
    // A source file is any text: its bidirectional formatting characters
    // are shown as escapes, so that no line is drawn reordered.
    const bool bidi = std::any_of(text_lines->begin(), text_lines->end(), [](const std::string& l) {
      return vorn_ext::sanitize::find_bidi_control(l) != l.size();
    });
    std::vector<std::string> shown_lines;
    if (bidi) {
      shown_lines.reserve(text_lines->size());
      for (const std::string& l : *text_lines) shown_lines.push_back(vorn_ext::sanitize::escape_bidi_controls(l));
    }
    const std::vector<std::string>& drawn_lines = bidi ? shown_lines : *text_lines;
    const std::int64_t count = static_cast<std::int64_t>(text_lines->size());
    const std::int64_t first = excerpt_start(drawn_lines, f, v.extra_lines, !v.code_width);
    // From there to the last line shown (or marked); the lines after it are
    // left empty, so that the line numbers keep the width of the file's last
    // one, as in every excerpt of the file.
    std::int64_t last = count;
    if (first > 1) {
      last = std::min(count, f.lineno + v.extra_lines);
      if (f.last_instruction) last = std::max(last, (*f.last_instruction)[2]);
    }
    std::string code;
    for (std::int64_t l = first; l <= last; ++l) code += drawn_lines[static_cast<std::size_t>(l - 1)];
    code.append(static_cast<std::size_t>(count - last), '\n');
    if (code.empty()) return std::shared_ptr<const vorn::Renderable>();
    Result<std::string> lexer = guess_lexer(f.filename, first > 1 ? std::string_view(drawn_lines.front()) : code);
    if (!lexer) return py::err(std::move(lexer).error());
    syntax::Spec spec = syntax::Spec::make(std::move(code), std::move(*lexer));
    spec.theme = v.theme;
    spec.line_numbers = true;
    spec.start_line = first;
    spec.line_range = vorn::syntax::LineRange{sub_held(f.lineno, v.extra_lines) - (first - 1),
                                              add_held(f.lineno, v.extra_lines) - (first - 1)};
    spec.highlight_lines = {f.lineno};
    spec.word_wrap = v.word_wrap;
    spec.code_width = v.code_width;
    spec.indent_guides = v.indent_guides;
    if (f.last_instruction) {
      const auto& li = *f.last_instruction;
      for (const auto& [line, c1_in, c2_in] : syntax_lines(li[0], li[1], li[2], li[3])) {
        std::int64_t index = line - 1;
        if (index < 0) index += count;
        if (index < 0 || index >= count) continue;
        const std::string& original = (*text_lines)[static_cast<std::size_t>(index)];
        const std::string& src = drawn_lines[static_cast<std::size_t>(index)];
        // The interpreter's byte columns, moved past the escapes before them.
        auto escaped = [&](std::int64_t column) {
          if (!bidi || column <= 0) return column;
          const std::size_t end = std::min<std::size_t>(static_cast<std::size_t>(column), original.size());
          return static_cast<std::int64_t>(vorn_ext::sanitize::escape_bidi_controls(original.substr(0, end)).size()) +
                 (column - static_cast<std::int64_t>(end));
        };
        std::int64_t c1 = escaped(c1_in), c2 = c2_in == -1 ? -1 : escaped(c2_in);
        if (c1 == 0) {
          std::size_t k = 0;
          while (k < src.size() && (src[k] == ' ' || src[k] == '\t' || src[k] == '\n' || src[k] == '\r' ||
                                    src[k] == '\f' || src[k] == '\v'))
            ++k;
          c1 = static_cast<std::int64_t>(k);
        }
        if (c2 == -1) c2 = static_cast<std::int64_t>(src.size());
        // The interpreter counts code columns in bytes of the UTF-8 line;
        // the excerpt places ranges by characters of its tab-expanded code.
        c1 = drawn_column(src, c1, spec.tab_size);
        c2 = drawn_column(src, c2, spec.tab_size);
        const std::int64_t at = line - (first - 1);
        spec.styled_ranges.push_back(
            vorn::syntax::StylizedRange{name("traceback.error_range"), {at, c1}, {at, c2}, false});
      }
    }
    return std::shared_ptr<const vorn::Renderable>(
        std::make_shared<RepeatedExcerpt>(std::make_shared<syntax::Render>(std::move(spec))));
  }

  Result<List> syntax_error(const SyntaxErrorInfo& se) {
    List out;
    if (se.filename != "<stdin>") {
      Result<bool> found = exists(exists_fn, se.filename);
      if (!found) return py::err(std::move(found).error());
      // Code compiled from a string ("<generated>", "<string>") or from a
      // file since removed names no file on disk; its line is the only way
      // to find the error in it, as the interpreter shows it.
      const bool named = !se.filename.empty() && se.filename != "?" && se.lineno > 0;
      if (*found || named) {
        vorn::Text t = vorn::Text::styled("", name("pygments.text"));
        t.append(fmt::format(" {}", inert_line(se.filename)), name("pygments.string"));
        t.append(":", name("pygments.text"));
        t.append(fmt::format("{}", se.lineno), name("pygments.number"));
        if (auto r = path_styles(t); !r) return py::err(std::move(r).error());
        out.push_back(text_item(std::move(t)));
      }
    }
    std::string line = se.line;
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\n' || line.back() == '\r' ||
                             line.back() == '\f' || line.back() == '\v'))
      line.pop_back();
    // An error that names no source line (an XML ParseError, a file's
    // encoding problem) has nothing for the marker to point at.
    if (line.empty()) return out;
    vorn::Text t = repr_highlighted(line);
    std::int64_t k = std::min<std::int64_t>(se.offset - 1, static_cast<std::int64_t>(char_len(t.plain())));
    if (k < 0) k = 0;
    out.push_back(std::make_unique<MarkedLine>(std::move(t), marker_padding(line, static_cast<std::size_t>(k))));
    return out;
  }

  static vorn::Text exception_line(const std::string& type, const std::string& message) {
    vorn::Text t;
    t.append(fmt::format("{}: ", inert(type)), name("traceback.exc_type"));
    t.append_text(repr_highlighted(message));
    return t;
  }

  Result<List> stack(Borrowed stack_obj, bool last) {
    ExcStack s;
    {
      const ExcStack* src = as_stack(stack_obj);
      s.exc_type = src->exc_type;
      s.exc_value = src->exc_value;
      s.syntax_error = src->syntax_error;
      s.is_cause = src->is_cause;
      s.frames = src->frames;
      s.notes = src->notes;
      s.is_group = src->is_group;
      s.exceptions = src->exceptions;
    }
    List out;
    if (PyList_Size(s.frames.get()) > 0) {
      Result<List> f = frames(s);
      if (!f) return py::err(std::move(f).error());
      out.push_back(panel(v.width, std::nullopt, std::string("[traceback.title]Traceback [dim](most recent call last)"),
                          "traceback.border", std::move(*f)));
    }
    if (const SyntaxErrorInfo* se_ptr = s.syntax_error ? as_syntax_error(s.syntax_error) : nullptr) {
      SyntaxErrorInfo se = *se_ptr;
      Result<List> body = syntax_error(se);
      if (!body) return py::err(std::move(body).error());
      if (!body->empty())
        out.push_back(panel(v.width, v.width, std::nullopt, "traceback.border.syntax_error", std::move(*body)));
      out.push_back(text_item(exception_line(s.exc_type, se.msg)));
    } else if (!s.exc_value.empty()) {
      out.push_back(text_item(exception_line(s.exc_type, s.exc_value)));
    } else {
      out.push_back(text_item(vorn::Text::styled(inert(s.exc_type), name("traceback.exc_type"))));
    }
    for (const std::string& note : s.notes) {
      vorn::Text t;
      t.append("[NOTE] ", name("traceback.note"));
      t.append_text(repr_highlighted(note));
      out.push_back(text_item(std::move(t)));
    }
    if (s.is_group && depth < MOST_NESTED_GROUPS) {
      ++depth;
      Result<std::vector<Ref>> members =
          items_of(s.exceptions, "Trace", [](Borrowed o) { return as_trace(o) != nullptr; });
      if (!members) return py::err(std::move(members).error());
      std::size_t number = 0;
      for (const Ref& member : *members) {
        ++number;
        Ref stacks = as_trace(member)->stacks;
        Result<std::vector<Ref>> list =
            items_of(stacks, "Stack", [](Borrowed o) { return as_stack(o) != nullptr; });
        if (!list) return py::err(std::move(list).error());
        // A member's chain is drawn as the whole traceback is: its first
        // cause or context first, the member itself last.
        List parts;
        for (std::size_t i = list->size(); i-- > 0;) {
          Result<List> part = stack((*list)[i], i == 0);
          if (!part) return py::err(std::move(part).error());
          parts.push_back(std::make_unique<layout::Stack>(std::move(*part)));
        }
        out.push_back(std::make_unique<layout::Blank>());
        out.push_back(panel(v.width, std::nullopt, fmt::format("Sub-exception #{}", number), "traceback.group.border",
                            std::move(parts)));
      }
      --depth;
    }
    if (!last) {
      Result<vorn::Text> sentence =
          from_markup(s.is_cause ? "\n[i]The above exception was the direct cause of the following exception:\n"
                                 : "\n[i]During handling of the above exception, another exception occurred:\n");
      if (!sentence) return py::err(std::move(sentence).error());
      out.push_back(text_item(std::move(*sentence)));
    }
    return out;
  }
};

}  // namespace

bool is_under(std::string_view filename, std::string_view path) {
  if (path.empty() || !filename.starts_with(path)) return false;
  return filename.size() == path.size() || path.back() == '/' || filename[path.size()] == '/';
}

std::vector<std::array<std::int64_t, 3>> syntax_lines(std::int64_t s, std::int64_t c1, std::int64_t e,
                                                      std::int64_t c2) {
  if (s == e) return {{s, c1, c2}};
  if (e < s) return {};
  std::vector<std::array<std::int64_t, 3>> out{{s, c1, -1}};
  for (std::int64_t l = s + 1; l < e; ++l) out.push_back({l, 0, -1});
  out.push_back({e, 0, c2});
  return out;
}

Result<std::string> guess_lexer(const std::string& filename, std::string_view code) {
  Result<Ref> splitext = py::import_attr("os.path", "splitext");
  if (!splitext) return py::err(std::move(splitext).error());
  Result<Ref> f = py::new_str(filename);
  if (!f) return py::err(std::move(f).error());
  Result<Ref> parts = py::call(*splitext, *f);
  if (!parts) return py::err(std::move(parts).error());
  Ref ext_obj = Ref::steal(PySequence_GetItem(parts->get(), 1));
  if (!ext_obj) return py::err(py::Error::fetch());
  Result<std::string> ext = py::from_python<std::string>(ext_obj);
  if (!ext) return py::err(std::move(ext).error());
  if (*ext == ".py") return std::string("python");
  if (*ext == ".pxd" || *ext == ".pyx") return std::string("cython");
  if (*ext == ".pxi") return std::string("pyrex");
  if (ext->empty()) {
    // A file without a line break is all first line.
    std::string_view first = code.substr(0, code.find('\n'));
    if (first.size() >= 2 && first.starts_with("#!")) {
      std::string lower(first);
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (lower.find("python") != std::string::npos) return std::string("python");
    }
    return std::string("text");
  }
  std::optional<std::string> language = vorn::syntax::GrammarHighlighter::shared()->language_for_path(filename);
  return language ? *language : std::string("text");
}

Result<std::unique_ptr<vorn::Renderable>> View::render(Borrowed trace) const {
  Ref stacks_list = as_trace(trace)->stacks;
  Result<std::vector<Ref>> stacks = items_of(stacks_list, "Stack", [](Borrowed o) { return as_stack(o) != nullptr; });
  if (!stacks) return py::err(std::move(stacks).error());
  Drawer d{*this, {}, {}, 0, {}, {}, {}};
  Result<Ref> exists_fn = py::import_attr("os.path", "exists");
  if (!exists_fn) return py::err(std::move(exists_fn).error());
  Result<Ref> getlines = py::import_attr("linecache", "getlines");
  if (!getlines) return py::err(std::move(getlines).error());
  Result<Ref> checkcache = py::import_attr("linecache", "checkcache");
  if (!checkcache) return py::err(std::move(checkcache).error());
  d.exists_fn = std::move(*exists_fn);
  d.getlines = std::move(*getlines);
  d.checkcache = std::move(*checkcache);
  List outer;
  for (std::size_t i = stacks->size(); i-- > 0;) {
    Result<List> part = d.stack((*stacks)[i], i == 0);
    if (!part) return py::err(std::move(part).error());
    outer.push_back(std::make_unique<layout::Stack>(std::move(*part)));
  }
  return std::unique_ptr<vorn::Renderable>(std::make_unique<layout::Stack>(std::move(outer)));
}

}  // namespace pyvorn_native::code::traceback
