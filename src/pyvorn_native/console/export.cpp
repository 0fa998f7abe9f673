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

std::string text_of(const std::vector<vorn::Segment>& segs, bool styles) {
  std::string out;
  for (const vorn::Segment& s : segs) {
    if (!styles) {
      if (!s.control) out += s.text;
    } else if (s.style) {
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

py::Result<std::string> make_html(const std::vector<vorn::Segment>& segs, const vorn::TerminalTheme& theme,
                                  const std::optional<std::string>& code_format, bool inline_styles) {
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

py::Result<std::string> make_svg(const std::vector<vorn::Segment>& segs, const std::string& title,
                                 const vorn::TerminalTheme& theme, const std::optional<std::string>& code_format,
                                 double font_aspect_ratio, const std::optional<std::string>& unique_id,
                                 std::size_t width) {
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
