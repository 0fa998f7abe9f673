// HexView, UnicodeView, GraphemeCluster and the byte and cluster rules.
#include <fmt/format.h>

#include "pyvorn_native/ext/inspect/inspect.h"

namespace pyvorn_native::ext::inspect {

using py::Borrowed;
using py::Ref;
namespace ui = vorn_ext::unicode_inspect;

namespace {

py::Result<Ref> new_bytes(std::string_view data) {
  // Copies by length into a new bytes object, so NUL bytes are kept and the result does not depend
  // on the lifetime of data.
  return py::checked(PyBytes_FromStringAndSize(data.data(), static_cast<Py_ssize_t>(data.size())));
}

// The bytes of a bytes object (or subclass); TypeError naming `param` else.
py::Result<std::string> bytes_arg(Borrowed obj, const char* param) {
  if (!PyBytes_Check(obj.get())) return py::err(std::move(py::not_an_instance(obj, "bytes").while_processing(param)));
  char* data = nullptr;
  Py_ssize_t size = 0;
  // Asking for the size as well makes CPython accept NUL bytes inside the data; without it they
  // would raise. The pointer leads into the bytes object, so the content is copied before
  // returning.
  if (PyBytes_AsStringAndSize(obj.get(), &data, &size) < 0) return py::err(py::Error::fetch());
  return std::string(data, static_cast<std::size_t>(size));
}

// A needle: bytes as they are, or a str read by the needle parser (its
// message as ValueError).
py::Result<std::string> needle_arg(Borrowed obj, const char* param) {
  // Bytes are taken literally and skip the parser: b"ff" searches for the two letters f, while the
  // str "ff" is left to the parser to interpret.
  if (PyBytes_Check(obj.get())) return bytes_arg(obj, param);
  if (!PyUnicode_Check(obj.get())) {
    return py::err(std::move(py::not_an_instance(obj, "str").while_processing(param)));
  }
  py::Result<std::string> text = py::from_python<std::string>(obj);
  if (!text) return py::err(std::move(text).error());
  // The engine's Result carries a plain message instead of a Python exception, so a failed parse
  // is turned into a ValueError here.
  vorn::Result<std::string, std::string> parsed = vorn_ext::hex::parse_needle(*text);
  if (!parsed) return py::err(py::value_error(parsed.error()));
  return std::move(parsed).value();
}

// A str as UTF-8; bytes or bytearray as they are; else a sequence of ints
// 0..255.
py::Result<std::string> data_arg(Borrowed obj) {
  // The order of the tests matters. A str can be iterated too, and without this branch it would
  // reach the loop below, which expects ints and not characters.
  if (PyUnicode_Check(obj.get())) return py::from_python<std::string>(obj);
  if (PyBytes_Check(obj.get())) return bytes_arg(obj, "data");
  if (PyByteArray_Check(obj.get())) {
    // Copied at once, because a bytearray can be changed or resized later by the Python code that
    // owns it.
    return std::string(PyByteArray_AsString(obj.get()), static_cast<std::size_t>(PyByteArray_Size(obj.get())));
  }
  std::string out;
  py::Result<py::Unit> r = py::for_each(obj, [&](Borrowed item) -> py::Result<py::Unit> {
    // The conversion to an 8-bit type does the range check, so 256 or -1 ends the loop with an
    // error. The list [72, 105] gives the two bytes of "Hi".
    py::Result<std::uint8_t> b = py::from_python<std::uint8_t>(item);
    if (!b) return py::err(std::move(b).error());
    out.push_back(static_cast<char>(*b));
    return py::Unit{};
  });
  // Names the argument in the error, whether an item was wrong or the object could not be iterated
  // at all.
  if (!r) return py::err(std::move(std::move(r).error().while_processing("data")));
  return out;
}

// ---- HexView

py::Result<PyHexView> hex_new(Borrowed data, std::uint64_t offset, std::optional<std::size_t> bytes_per_line,
                              std::size_t group, Borrowed highlight, bool ascii_panel, bool collapse) {
  // The data is read before the highlight, so when both are wrong the error is about the data.
  py::Result<std::string> bytes = data_arg(data);
  if (!bytes) return py::err(std::move(bytes).error());
  // The bytes go to the engine view for drawing and are also kept beside it, where the data
  // attribute reads them back.
  PyHexView v{vorn_ext::hex::HexView(*bytes), *bytes};
  v.core.offset(offset).bytes_per_line(bytes_per_line).group(group).ascii_panel(ascii_panel).collapse(collapse);
  // Left out and None mean the same here: no highlight is set. An empty needle is neither of these
  // and is still passed on.
  if (highlight && !highlight.is_none()) {
    py::Result<std::string> needle = needle_arg(highlight, "highlight");
    if (!needle) return py::err(std::move(needle).error());
    v.core.highlight(std::move(*needle));
  }
  return v;
}

// Each access makes a new bytes object. It holds what data_arg() produced, so a view built from a
// str returns its UTF-8 bytes and not the str.
py::Result<Ref> hex_data(const PyHexView& v) { return new_bytes(v.data); }
std::size_t hex_offset_digits(const PyHexView& v) { return v.core.offset_digits(); }
std::size_t hex_line_width(const PyHexView& v, std::size_t n) { return v.core.line_width(n); }
std::size_t hex_resolved(const PyHexView& v, std::size_t width) { return v.core.resolved_bytes_per_line(width); }

py::Result<Ref> find_all_fn(Borrowed haystack, Borrowed needle) {
  // The haystack has to be a bytes object. Unlike the data of a HexView, a str, a bytearray or a
  // list of ints is refused with a TypeError.
  py::Result<std::string> h = bytes_arg(haystack, "haystack");
  if (!h) return py::err(std::move(h).error());
  py::Result<std::string> n = needle_arg(needle, "needle");
  if (!n) return py::err(std::move(n).error());
  py::Result<Ref> list = py::checked(PyList_New(0));
  if (!list) return list;
  for (std::size_t at : vorn_ext::hex::find_all(*h, *n)) {
    Ref i = Ref::steal(PyLong_FromSize_t(at));
    // The null test comes first, so a failed int is never appended. Either failure leaves a Python
    // exception set, which fetch() then takes.
    if (!i || PyList_Append(list->get(), i.get()) < 0) return py::err(py::Error::fetch());
  }
  return list;
}

py::Result<std::string> byte_class_fn(std::int64_t b) {
  // The parameter is wider than a byte so that bad values arrive here intact. Cast without this
  // test, 256 would be classed as byte 0 and -1 as byte 255.
  if (b < 0 || b > 255) return py::err(py::integer_out_of_range());
  return std::string(vorn_ext::hex::byte_class(static_cast<std::uint8_t>(b)));
}

// ---- UnicodeView and GraphemeCluster

py::Result<PyUnicodeView> unicode_new(Borrowed text, std::optional<std::size_t> limit) {
  ui::UnicodeView view;
  // The type decides how the text is read: bytes may hold invalid UTF-8 and go to from_bytes(), a
  // str goes through its UTF-8 text to from_str(). A bytearray is refused, although HexView takes
  // one.
  if (PyBytes_Check(text.get())) {
    py::Result<std::string> b = bytes_arg(text, "text");
    if (!b) return py::err(std::move(b).error());
    view = ui::UnicodeView::from_bytes(*b);
  } else if (PyUnicode_Check(text.get())) {
    py::Result<std::string> s = py::from_python<std::string>(text);
    if (!s) return py::err(std::move(s).error());
    view = ui::UnicodeView::from_str(*s);
  } else {
    return py::err(std::move(py::not_an_instance(text, "str").while_processing("text")));
  }
  // Has to follow the branches: each of them assigns a whole new view, which would overwrite a
  // limit set earlier.
  view.limit = limit;
  return PyUnicodeView{std::move(view)};
}

py::Result<Ref> unicode_clusters(const PyUnicodeView& v) {
  py::Result<Ref> list = py::checked(PyList_New(0));
  if (!list) return list;
  for (std::size_t i = 0; i < v.core.size(); ++i) {
    // Every call wraps the clusters anew, so two calls to clusters() return different Python
    // objects for the same cluster.
    Ref item = Ref::steal(py::to_python(PyGraphemeCluster{v.core.cluster(i)}));
    if (!item || PyList_Append(list->get(), item.get()) < 0) return py::err(py::Error::fetch());
  }
  return list;
}

py::Result<Ref> unicode_summary(const PyUnicodeView& v) {
  const ui::Summary& s = v.core.summary;
  // Each "n" reads a Py_ssize_t from the variadic arguments, hence the casts. The keys keep this
  // order in the dict, and a count added here needs its own "sn" in the format.
  return py::checked(Py_BuildValue("{snsnsnsnsn}", "bytes", (Py_ssize_t)s.bytes, "cells", (Py_ssize_t)s.cells,
                                   "code_points", (Py_ssize_t)s.code_points, "graphemes", (Py_ssize_t)s.graphemes,
                                   "invalid", (Py_ssize_t)s.invalid));
}

std::string unicode_summary_text(const PyUnicodeView& v) { return v.core.summary.line(); }

py::Result<Ref> cluster_data(const PyGraphemeCluster& c) { return new_bytes(c.core.bytes); }
// The kind is exposed as its label text, the same text that classify_fn() returns and the repr
// shows.
std::string cluster_kind(const PyGraphemeCluster& c) { return std::string(ui::label(c.core.kind)); }
std::size_t cluster_width(const PyGraphemeCluster& c) { return c.core.width; }
std::size_t cluster_offset(const PyGraphemeCluster& c) { return c.core.offset; }
std::string cluster_code_points(const PyGraphemeCluster& c) { return c.core.code_points(); }
std::string cluster_hex(const PyGraphemeCluster& c) { return c.core.hex(); }
std::string cluster_escape(const PyGraphemeCluster& c) { return c.core.escape(); }
std::string cluster_display(const PyGraphemeCluster& c, bool ascii) { return c.core.display(ascii); }
std::string cluster_repr(const PyGraphemeCluster& c) {
  return fmt::format("<GraphemeCluster {} {}>", c.core.code_points(), ui::label(c.core.kind));
}

// The width is taken from the caller as given and not measured here, so the answer is only as good
// as the width passed in.
std::string classify_fn(std::string_view cluster, std::size_t width) {
  return std::string(ui::label(ui::classify(cluster, width)));
}

py::Result<std::optional<std::string>> control_picture_fn(Borrowed ch, bool ascii) {
  // The type must be settled before the length is asked for, since PyUnicode_GetLength works only
  // on a str.
  if (!PyUnicode_Check(ch.get())) {
    return py::err(std::move(py::not_an_instance(ch, "str").while_processing("char")));
  }
  // The length counts code points, not what is seen as one character: an "e" followed by a
  // combining accent has length 2 and is refused, while a single emoji code point passes. The
  // empty string is refused too, so index 0 below exists.
  if (PyUnicode_GetLength(ch.get()) != 1) return py::err(py::value_error("expected a string of length 1"));
  return ui::control_picture(static_cast<char32_t>(PyUnicode_ReadChar(ch.get(), 0)), ascii);
}

}  // namespace

// Hands out a separate copy that the caller owns, so drawing it does not depend on how long the
// Python object lives.
std::unique_ptr<vorn::Renderable> hex_view_renderable(const PyHexView& v) {
  return std::make_unique<vorn_ext::hex::HexView>(v.core);
}

// As for the hex view, the copy includes the limit, which is stored in the engine view itself.
std::unique_ptr<vorn::Renderable> unicode_view_renderable(const PyUnicodeView& v) {
  return std::make_unique<ui::UnicodeView>(v.core);
}

const py::Class<PyHexView>& hex_view_class() {
  // One description for the whole process, built on the first call. Later calls return the same
  // object, so references to it stay valid.
  static const py::Class<PyHexView> cls(
      "pyvorn.ext.hex.HexView",
      "`HexView(data, *, offset=0, bytes_per_line=None, group=8, highlight=None,\nascii_panel=True, "
      "collapse=True)`: a hex dump with an ASCII panel, bytes coloured\nby class, `highlight` (bytes, hex text or "
      "quoted text) marked, and repeated\nlines collapsed into `*`.",
      {
          py::init<&hex_new>("HexView(data, *, offset=0, bytes_per_line=None, group=8, highlight=None, "
                             "ascii_panel=True, collapse=True)"),
          py::getter<&hex_data>("data", ""),
          py::getter<&hex_offset_digits>("offset_digits", "Hex digits of the offset column (at least 8)."),
          py::method<&hex_line_width>("line_width", "line_width($self, n)", "Cells a line of `n` bytes takes."),
          py::method<&hex_resolved>("resolved_bytes_per_line", "resolved_bytes_per_line($self, width)",
                                    "Bytes per line at a console width."),
      });
  return cls;
}

const py::Class<PyGraphemeCluster>& grapheme_cluster_class() {
  // No constructor is registered for this class, unlike for the two views. The instances come from
  // UnicodeView.clusters().
  static const py::Class<PyGraphemeCluster> cls("pyvorn.ext.unicode_inspect.GraphemeCluster",
                                                "One grapheme cluster (or an invalid byte run).",
                                                {
                                                    py::getter<&cluster_data>("data", ""),
                                                    py::getter<&cluster_kind>("kind", ""),
                                                    py::getter<&cluster_width>("width", ""),
                                                    py::getter<&cluster_offset>("offset", ""),
                                                    py::getter<&cluster_code_points>("code_points", ""),
                                                    py::getter<&cluster_hex>("hex", ""),
                                                    py::getter<&cluster_escape>("escape", ""),
                                                    py::method<&cluster_display>(
                                                        "display", "display($self, ascii=False)",
                                                        "How the cluster shows in the view."),
                                                    py::repr<&cluster_repr>(),
                                                });
  return cls;
}

const py::Class<PyUnicodeView>& unicode_view_class() {
  // Both forms of the summary read the same counts: summary() returns them as a dict,
  // summary_text() as the line the engine formats.
  static const py::Class<PyUnicodeView> cls(
      "pyvorn.ext.unicode_inspect.UnicodeView",
      "`UnicodeView(text, *, limit=None)`: a `str` (or `bytes`, invalid UTF-8 kept\nvisible) as a table of "
      "grapheme clusters with offsets, code points, widths\nand kinds, then a summary; `limit` cuts the table.",
      {
          py::init<&unicode_new>("UnicodeView(text, *, limit=None)"),
          py::method<&unicode_clusters>("clusters", "clusters($self)", "Every cluster, as `GraphemeCluster`s."),
          py::method<&unicode_summary>("summary", "summary($self)",
                                       "The counts: bytes, cells, code points, graphemes, invalid."),
          py::method<&unicode_summary_text>("summary_text", "summary_text($self)", "The summary line."),
      });
  return cls;
}

const py::Functions& hex_functions() {
  // Both functions work without a HexView. find_all() reads its needle with the same needle_arg()
  // as the highlight argument, so one spelling means the same bytes in both places.
  static const py::Functions fns{{
      py::function<&find_all_fn>("find_all", "find_all(haystack, needle)",
                                 "Every offset of `needle` (bytes, hex text or quoted text) in `haystack`."),
      py::function<&byte_class_fn>("byte_class", "byte_class(byte)",
                                   "\"null\", \"whitespace\", \"control\", \"printable\" or \"high\"."),
  }};
  return fns;
}

const py::Functions& unicode_functions() {
  // Like the hex table, this is built once and returned by reference. The Python name
  // classify_cluster differs from the C++ name classify_fn, so a search for one does not find the
  // other.
  static const py::Functions fns{{
      py::function<&classify_fn>("classify_cluster", "classify_cluster(cluster, width)",
                                 "The kind of a cluster's text of `width` cells."),
      py::function<&control_picture_fn>("control_picture", "control_picture(char, ascii=False)",
                                        "The visible form of a control character, or None."),
  }};
  return fns;
}

}  // namespace pyvorn_native::ext::inspect
