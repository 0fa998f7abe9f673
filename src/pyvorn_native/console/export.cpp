// Export of recorded output: plain or styled text, HTML and SVG, and the
// save_* methods that write them to files.
//
// A read with `clear` takes the whole buffer in one step, so that exports on
// several threads never hand on the same segments twice. When the document
// cannot be made (a bad template) or its file cannot be written, the taken
// segments go back in front of what was recorded meanwhile: nothing is lost.
#include <fmt/format.h>

#include <optional>
#include <string>

#include "pyvorn_native/console/internal.h"
#include "pyvorn_native/terminal_theme/terminal_theme.h"
#include "vorn/export.h"
#include "vorn/svg.h"
#include "vorn/terminal_theme.h"

namespace pyvorn_native::console {

namespace {

// Puts segments taken by a failed export back before those recorded since.
void put_back(PyConsole& c, std::vector<vorn::Segment> segments) {
  if (segments.empty()) return;
  std::lock_guard<std::mutex> lock(c.core->state_mutex);
  auto& buf = c.core->state.record_buffer;
  buf.insert(buf.begin(), std::make_move_iterator(segments.begin()), std::make_move_iterator(segments.end()));
}

py::Result<const vorn::TerminalTheme*> theme_arg(py::Borrowed theme, const vorn::TerminalTheme& fallback) {
  if (!theme || theme.is_none()) return &fallback;
  const vorn::TerminalTheme* t = terminal_theme::as_terminal_theme(theme);
  if (!t) return py::err(py::not_an_instance(theme, "TerminalTheme").while_processing("theme"));
  return t;
}

py::Error format_error(const vorn::ExportFormatError& e) { return py::key_error(e.to_string()); }

// The cursor codes a live display draws its frames with: a carriage return,
// cursor up and down, and erasing the whole line. `codes` is a control
// segment's text; false when it holds any other code (it is then kept as it
// is), else each code is handed to `apply` as (final byte, count): 'A', 'B',
// 'K' (count 2 only) or '\r'.
template <typename Apply>
bool replay_codes(std::string_view codes, Apply&& apply) {
  std::size_t i = 0;
  while (i < codes.size()) {
    if (codes[i] == '\r') {
      apply('\r', 0);
      ++i;
      continue;
    }
    if (codes[i] != '\x1b' || i + 1 >= codes.size() || codes[i + 1] != '[') return false;
    std::size_t j = i + 2;
    std::size_t n = 0;
    bool digits = false;
    while (j < codes.size() && codes[j] >= '0' && codes[j] <= '9' && n < 100000) {
      n = n * 10 + static_cast<std::size_t>(codes[j] - '0');
      digits = true;
      ++j;
    }
    if (j >= codes.size()) return false;
    const char final = codes[j];
    if (final == 'K' ? n != 2 : (final != 'A' && final != 'B')) return false;
    apply(final, digits ? n : 1);
    i = j + 1;
  }
  return true;
}

// What the terminal shows of the recorded output. A live display (a
// progress bar, a status) draws every frame over the last one, moving the
// cursor up and erasing lines; the record holds all of them, so an export
// made from it showed every frame one after another on the same line.
// Replayed here, each erased line gives way to what was written over it and
// the export holds the last frame with the output printed above it, as the
// terminal does. Output that never moves the cursor up comes back unchanged
// (nothing: the caller keeps its segments).
std::optional<std::vector<vorn::Segment>> settled(const std::vector<vorn::Segment>& segs) {
  bool moves_up = false;
  for (const vorn::Segment& s : segs) {
    if (!s.control || s.text.find('A') == std::string::npos) continue;
    replay_codes(s.text, [&](char final, std::size_t) { moves_up = moves_up || final == 'A'; });
    if (moves_up) break;
  }
  if (!moves_up) return std::nullopt;
  std::vector<vorn::Line> rows(1);
  std::size_t row = 0;
  for (const vorn::Segment& s : segs) {
    if (s.control) {
      const bool replayed = replay_codes(s.text, [&](char final, std::size_t n) {
        if (final == 'A') row = n > row ? 0 : row - n;
        if (final == 'B') row = std::min(rows.size() - 1, row + n);
        if (final == 'K') rows[row].clear();
      });
      if (!replayed) rows[row].push_back(s);
      continue;
    }
    std::string_view text = s.text;
    while (true) {
      const std::size_t nl = text.find('\n');
      std::string_view piece = text.substr(0, nl);
      if (!piece.empty()) rows[row].emplace_back(std::string(piece), s.style);
      if (nl == std::string_view::npos) break;
      if (++row == rows.size()) rows.emplace_back();
      text.remove_prefix(nl + 1);
    }
  }
  // Lines erased below where the cursor stopped show nothing.
  while (rows.size() > row + 1 && rows.back().empty()) rows.pop_back();
  std::vector<vorn::Segment> out;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i > 0) out.push_back(vorn::Segment::line());
    for (vorn::Segment& seg : rows[i]) out.push_back(std::move(seg));
  }
  return out;
}


std::string text_of(const std::vector<vorn::Segment>& segs, bool styles) {
  std::string out;
  if (!styles) {
    const std::optional<std::vector<vorn::Segment>> settled_segs = settled(segs);
    for (const vorn::Segment& s : settled_segs ? *settled_segs : segs)
      if (!s.control) out += s.text;
    return out;
  }
  // With its styles the text keeps every code, the cursor's too: written to
  // a terminal, it shows what the terminal showed.
  for (const vorn::Segment& s : segs) {
    if (s.style) {
      out += s.style->render(s.text, vorn::ColorSystem::Truecolor);
    } else {
      out += s.text;
    }
  }
  return out;
}

// The document of one export: made from segments read from the buffer
// (taken from it with `clear`), which go back there when the export fails.
// `make` is called with the segments once they are read.
template <typename Make>
py::Result<std::string> export_with(PyConsole& c, bool clear, Make&& make) {
  auto segs = recorded(c, clear);
  if (!segs) return py::err(std::move(segs).error());
  py::Result<std::string> doc = make(*segs);
  if (!doc && clear) put_back(c, std::move(*segs));
  return doc;
}

// The same document written to `path` (a failed write is a failed export).
template <typename Make>
py::Result<py::Unit> save_with(PyConsole& c, py::Borrowed path, bool clear, Make&& make) {
  py::Result<std::string> done = export_with(c, clear, [&](const std::vector<vorn::Segment>& segs) {
    py::Result<std::string> doc = make(segs);
    if (!doc) return doc;
    if (py::Result<py::Unit> w = write_file(path, *doc); !w) return py::Result<std::string>(py::err(std::move(w).error()));
    return py::Result<std::string>(std::string());
  });
  if (!done) return py::err(std::move(done).error());
  return py::Unit{};
}

// The documents show the record as the terminal showed it (see `settled`).
py::Result<std::string> make_html(const std::vector<vorn::Segment>& recorded_segs, const vorn::TerminalTheme& theme,
                                  const std::optional<std::string>& code_format, bool inline_styles) {
  const std::optional<std::vector<vorn::Segment>> settled_segs = settled(recorded_segs);
  const std::vector<vorn::Segment>& segs = settled_segs ? *settled_segs : recorded_segs;
  std::optional<std::string_view> tmpl;
  if (code_format) tmpl = *code_format;
  auto doc = vorn::export_::export_html_with(segs, theme, tmpl, inline_styles);
  if (!doc) return py::err(format_error(doc.error()));
  return std::move(*doc);
}

// A structural dump of one segment, for the default unique id.
void dump_segment(std::string& out, const vorn::Segment& s) {
  fmt::format_to(std::back_inserter(out), "Segment(text={:?}, style={}, control={})", s.text,
                 s.style ? fmt::format("Style({:?})", s.style->definition()) : std::string("None"),
                 s.control ? "True" : "False");
}

py::Result<std::string> make_svg(const std::vector<vorn::Segment>& recorded_segs, const std::string& title,
                                 const vorn::TerminalTheme& theme, const std::optional<std::string>& code_format,
                                 double font_aspect_ratio, const std::optional<std::string>& unique_id,
                                 std::size_t width) {
  const std::optional<std::vector<vorn::Segment>> settled_segs = settled(recorded_segs);
  const std::vector<vorn::Segment>& segs = settled_segs ? *settled_segs : recorded_segs;
  std::string id;
  if (unique_id) {
    id = *unique_id;
  } else {
    std::string dump;
    for (const vorn::Segment& s : segs) {
      if (!s.control) dump_segment(dump, s);
    }
    dump += title;
    auto zlib = py::import("zlib");
    if (!zlib) return py::err(std::move(zlib).error());
    py::Ref bytes = py::Ref::steal(PyBytes_FromStringAndSize(dump.data(), static_cast<Py_ssize_t>(dump.size())));
    if (!bytes) return py::err(py::Error::fetch());
    auto sum = py::checked(PyObject_CallMethod(zlib->get(), "adler32", "O", bytes.get()));
    if (!sum) return py::err(std::move(sum).error());
    auto n = py::from_python<uint64_t>(*sum);
    if (!n) return py::err(std::move(n).error());
    id = fmt::format("terminal-{}", *n);
  }
  std::string builtin;
  if (!code_format) builtin = vorn::svg::svg_template();
  auto doc = vorn::svg::export_svg_with(segs, theme, title, font_aspect_ratio, id, width,
                                        code_format ? std::string_view(*code_format) : std::string_view(builtin));
  if (!doc) return py::err(format_error(doc.error()));
  return std::move(*doc);
}

std::size_t width_of(PyConsole& c) {
  std::lock_guard<std::mutex> lock(c.core->state_mutex);
  return c.core->state.settings.width;
}

}  // namespace

namespace exporting {

py::Result<std::string> export_text(py::Borrowed self, bool clear, bool styles) {
  PyConsole& c = self_of(self);
  return export_with(c, clear, [&](const std::vector<vorn::Segment>& segs) -> py::Result<std::string> {
    return text_of(segs, styles);
  });
}
py::Result<py::Unit> save_text(py::Borrowed self, py::Borrowed path, bool clear, bool styles) {
  PyConsole& c = self_of(self);
  return save_with(c, path, clear, [&](const std::vector<vorn::Segment>& segs) -> py::Result<std::string> {
    return text_of(segs, styles);
  });
}
py::Result<std::string> export_html(py::Borrowed self, py::Borrowed theme, bool clear,
                                    std::optional<std::string> code_format, bool inline_styles) {
  PyConsole& c = self_of(self);
  auto t = theme_arg(theme, vorn::terminal_theme::DEFAULT_TERMINAL_THEME);
  if (!t) return py::err(std::move(t).error());
  return export_with(c, clear, [&](const std::vector<vorn::Segment>& segs) {
    return make_html(segs, **t, code_format, inline_styles);
  });
}
py::Result<py::Unit> save_html(py::Borrowed self, py::Borrowed path, py::Borrowed theme, bool clear,
                               std::optional<std::string> code_format, bool inline_styles) {
  PyConsole& c = self_of(self);
  auto t = theme_arg(theme, vorn::terminal_theme::DEFAULT_TERMINAL_THEME);
  if (!t) return py::err(std::move(t).error());
  return save_with(c, path, clear, [&](const std::vector<vorn::Segment>& segs) {
    return make_html(segs, **t, code_format, inline_styles);
  });
}
py::Result<std::string> export_svg(py::Borrowed self, std::string title, py::Borrowed theme, bool clear,
                                   std::optional<std::string> code_format, double font_aspect_ratio,
                                   std::optional<std::string> unique_id) {
  PyConsole& c = self_of(self);
  auto t = theme_arg(theme, vorn::terminal_theme::SVG_EXPORT_THEME);
  if (!t) return py::err(std::move(t).error());
  const std::size_t width = width_of(c);
  return export_with(c, clear, [&](const std::vector<vorn::Segment>& segs) {
    return make_svg(segs, title, **t, code_format, font_aspect_ratio, unique_id, width);
  });
}
py::Result<py::Unit> save_svg(py::Borrowed self, py::Borrowed path, std::string title, py::Borrowed theme, bool clear,
                              std::optional<std::string> code_format, double font_aspect_ratio,
                              std::optional<std::string> unique_id) {
  PyConsole& c = self_of(self);
  auto t = theme_arg(theme, vorn::terminal_theme::SVG_EXPORT_THEME);
  if (!t) return py::err(std::move(t).error());
  const std::size_t width = width_of(c);
  return save_with(c, path, clear, [&](const std::vector<vorn::Segment>& segs) {
    return make_svg(segs, title, **t, code_format, font_aspect_ratio, unique_id, width);
  });
}

}  // namespace exporting

}  // namespace pyvorn_native::console
