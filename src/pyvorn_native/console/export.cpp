// Export of recorded output: plain or styled text, HTML and SVG, and the
// save_* methods that write them to files.
//
// A read with `clear` takes effect only once the document is made and, for
// the save methods, the file is written: a bad template or a failed write
// loses nothing. What other threads record meanwhile stays in the buffer.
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

// The recorded segments (a copy) and how many there were.
py::Result<std::vector<vorn::Segment>> read_buffer(PyConsole& c) { return recorded(c, false); }

// Removes the first `count` recorded segments (those the export read).
void drop_read(PyConsole& c, std::size_t count) {
  std::vector<vorn::Segment> removed;
  std::lock_guard<std::mutex> lock(c.core->state_mutex);
  auto& buf = c.core->state.record_buffer;
  count = std::min(count, buf.size());
  removed.assign(std::make_move_iterator(buf.begin()), std::make_move_iterator(buf.begin() + count));
  buf.erase(buf.begin(), buf.begin() + count);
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

// A document and the number of segments it was made from.
struct Document {
  std::string text;
  std::size_t read = 0;
};

py::Result<Document> make_text(PyConsole& c, bool styles) {
  auto segs = read_buffer(c);
  if (!segs) return py::err(std::move(segs).error());
  return Document{text_of(*segs, styles), segs->size()};
}

py::Result<Document> make_html(PyConsole& c, py::Borrowed theme, std::optional<std::string> code_format,
                               bool inline_styles) {
  auto t = theme_arg(theme, vorn::terminal_theme::DEFAULT_TERMINAL_THEME);
  if (!t) return py::err(std::move(t).error());
  auto segs = read_buffer(c);
  if (!segs) return py::err(std::move(segs).error());
  std::optional<std::string_view> tmpl;
  if (code_format) tmpl = *code_format;
  auto doc = vorn::export_::export_html_with(*segs, **t, tmpl, inline_styles);
  if (!doc) return py::err(format_error(doc.error()));
  return Document{std::move(*doc), segs->size()};
}

// A structural dump of one segment, for the default unique id.
void dump_segment(std::string& out, const vorn::Segment& s) {
  fmt::format_to(std::back_inserter(out), "Segment(text={:?}, style={}, control={})", s.text,
                 s.style ? fmt::format("Style({:?})", s.style->definition()) : std::string("None"),
                 s.control ? "True" : "False");
}

py::Result<Document> make_svg(PyConsole& c, std::string title, py::Borrowed theme,
                              std::optional<std::string> code_format, double font_aspect_ratio,
                              std::optional<std::string> unique_id) {
  auto t = theme_arg(theme, vorn::terminal_theme::SVG_EXPORT_THEME);
  if (!t) return py::err(std::move(t).error());
  std::size_t width;
  {
    std::lock_guard<std::mutex> lock(c.core->state_mutex);
    width = c.core->state.settings.width;
  }
  auto segs = read_buffer(c);
  if (!segs) return py::err(std::move(segs).error());
  std::string id;
  if (unique_id) {
    id = *unique_id;
  } else {
    std::string dump;
    for (const vorn::Segment& s : *segs) {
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
  auto doc = vorn::svg::export_svg_with(*segs, **t, title, font_aspect_ratio, id, width,
                                        code_format ? std::string_view(*code_format) : std::string_view(builtin));
  if (!doc) return py::err(format_error(doc.error()));
  return Document{std::move(*doc), segs->size()};
}

py::Result<std::string> finish(PyConsole& c, py::Result<Document> doc, bool clear) {
  if (!doc) return py::err(std::move(doc).error());
  if (clear) drop_read(c, doc->read);
  return std::move(doc->text);
}

py::Result<py::Unit> save(PyConsole& c, py::Borrowed path, py::Result<Document> doc, bool clear) {
  if (!doc) return py::err(std::move(doc).error());
  if (auto w = write_file(path, doc->text); !w) return w;
  if (clear) drop_read(c, doc->read);
  return py::Unit{};
}

}  // namespace

namespace exporting {

py::Result<std::string> export_text(py::Borrowed self, bool clear, bool styles) {
  PyConsole& c = self_of(self);
  return finish(c, make_text(c, styles), clear);
}
py::Result<py::Unit> save_text(py::Borrowed self, py::Borrowed path, bool clear, bool styles) {
  PyConsole& c = self_of(self);
  return save(c, path, make_text(c, styles), clear);
}
py::Result<std::string> export_html(py::Borrowed self, py::Borrowed theme, bool clear,
                                    std::optional<std::string> code_format, bool inline_styles) {
  PyConsole& c = self_of(self);
  return finish(c, make_html(c, theme, std::move(code_format), inline_styles), clear);
}
py::Result<py::Unit> save_html(py::Borrowed self, py::Borrowed path, py::Borrowed theme, bool clear,
                               std::optional<std::string> code_format, bool inline_styles) {
  PyConsole& c = self_of(self);
  return save(c, path, make_html(c, theme, std::move(code_format), inline_styles), clear);
}
py::Result<std::string> export_svg(py::Borrowed self, std::string title, py::Borrowed theme, bool clear,
                                   std::optional<std::string> code_format, double font_aspect_ratio,
                                   std::optional<std::string> unique_id) {
  PyConsole& c = self_of(self);
  return finish(c, make_svg(c, std::move(title), theme, std::move(code_format), font_aspect_ratio, std::move(unique_id)),
                clear);
}
py::Result<py::Unit> save_svg(py::Borrowed self, py::Borrowed path, std::string title, py::Borrowed theme, bool clear,
                              std::optional<std::string> code_format, double font_aspect_ratio,
                              std::optional<std::string> unique_id) {
  PyConsole& c = self_of(self);
  return save(c, path,
              make_svg(c, std::move(title), theme, std::move(code_format), font_aspect_ratio, std::move(unique_id)),
              clear);
}

}  // namespace exporting

}  // namespace pyvorn_native::console
