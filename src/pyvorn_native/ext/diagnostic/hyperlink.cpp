// The Python classes Hyperlinker, FoundLink and NumberHighlighter.
#include <fmt/format.h>

#include "pyvorn_native/ext/common.h"
#include "pyvorn_native/ext/diagnostic/classes.h"
#include "pyvorn_native/text/text.h"
#include "vorn/protocol.h"
#include "vorn/text.h"
#include "vorn_ext/highlighter.h"

namespace pyvorn_native::ext::diagnostic {

namespace {

using py::Borrowed;
using py::Ref;

// A path-like base directory: a str, or what os.fspath gives (bytes decoded
// with the file-system encoding).
py::Result<std::optional<std::string>> base_dir_arg(Borrowed obj) {
  // This is a successful result holding an empty optional: no base directory was given, which is
  // not an error.
  if (!obj || obj.is_none()) return std::optional<std::string>();
  // PyOS_FSPath returns a new reference to a str or bytes object, and raises TypeError for an
  // object that is not path-like. The note added below tells the caller that base_dir was the
  // argument at fault.
  Ref path = Ref::steal(PyOS_FSPath(obj.get()));
  if (!path) {
    py::Error e = py::Error::fetch();
    e.while_processing("base_dir");
    return py::err(std::move(e));
  }
  if (PyBytes_Check(path.get())) {
    char* data = nullptr;
    Py_ssize_t n = 0;
    // Passing the length as well lets bytes with embedded zeros through. data points into the
    // bytes object that path owns, so it is valid only while path still holds that object.
    if (PyBytes_AsStringAndSize(path.get(), &data, &n) < 0) return py::err(py::Error::fetch());
    // The decoding runs before the assignment releases the old bytes object, so data is still
    // valid while it is being read.
    path = Ref::steal(PyUnicode_DecodeFSDefaultAndSize(data, n));
    if (!path) return py::err(py::Error::fetch());
  }
  auto s = py::from_python<std::string>(path);
  if (!s) return py::err(std::move(s).error());
  return std::optional<std::string>(std::move(*s));
}

py::Result<PyHyperlinker> hyperlinker_new(bool enabled, bool urls, bool paths, Borrowed base_dir,
                                          std::optional<std::string> editor, std::optional<std::string> repository) {
  auto base = base_dir_arg(base_dir);
  if (!base) return py::err(std::move(base).error());
  Hyperlinker h(enabled, urls, paths, std::move(*base), std::move(editor));
  // with_repository returns a hyperlinker instead of changing h, so its result must be assigned
  // back. Without a repository h stays as constructed.
  if (repository) h = h.with_repository(*repository);
  return PyHyperlinker{std::move(h)};
}

PyHyperlinker hyperlinker_disabled() { return PyHyperlinker{Hyperlinker::disabled()}; }
bool hyperlinker_enabled(const PyHyperlinker& h) { return h.core.enabled(); }

std::optional<std::string> hyperlinker_file_url(const PyHyperlinker& h, std::string path,
                                                std::optional<std::uint64_t> line,
                                                std::optional<std::uint64_t> column) {
  return h.core.file_url(path, line, column);
}

std::optional<std::string> hyperlinker_reference_url(const PyHyperlinker& h, std::uint64_t number,
                                                     std::optional<std::string> repo) {
  // The order of the arguments differs: Python passes the number first, the engine takes the
  // repository first. The string_view points into the repo parameter, which lives until the call
  // is over.
  return h.core.reference_url(repo ? std::optional<std::string_view>(*repo) : std::nullopt, number);
}

// The engine reports byte offsets, while Python counts characters, so both ends of each link go
// through a CharIndex built over the same text. In "é a.py" the é takes two bytes in UTF-8, so a
// link starting at byte 3 is reported with start 2.
py::Result<Ref> hyperlinker_find(const PyHyperlinker& h, std::string text) {
  std::vector<model::hyperlink::Link> links = h.core.find(text);
  const common::CharIndex index(text);
  auto list = py::checked(PyList_New(0));
  if (!list) return list;
  for (model::hyperlink::Link& l : links) {
    PyFoundLink found{std::move(l.url), index.char_of(l.start), index.char_of(l.end)};
    Ref item = Ref::steal(py::to_python(std::move(found)));
    // A null item stops the test before PyList_Append is reached, and in either case Python's
    // error is set for fetch. The list takes its own reference, so item may release its own at the
    // end of each pass.
    if (!item || PyList_Append(list->get(), item.get()) < 0) return py::err(py::Error::fetch());
  }
  return list;
}

// Changes the caller's Text through its editable spans and returns nothing, whereas
// hyperlinker_call leaves its argument alone and returns a new Text.
void hyperlinker_highlight(const PyHyperlinker& h, text::Text& text) { h.core.link(text.edit_spans()); }

// A str read as console markup, or a copy of a Text.
py::Result<vorn::Text> highlight_subject(Borrowed obj) {
  // Anything that is neither a str nor a Text goes to text_arg, and its result, be it a value or
  // an error, is passed on as it is.
  if (PyUnicode_Check(obj.get()) || text::core_of(obj)) return common::markup_or_text(obj);
  return common::text_arg(obj);
}

py::Result<Ref> hyperlinker_call(const PyHyperlinker& h, Borrowed text) {
  auto t = highlight_subject(text);
  if (!t) return py::err(std::move(t).error());
  // The links are added to the local t, so the Text that was passed in keeps its spans. The
  // finished value is then moved into a new Python Text.
  h.core.link(*t);
  return common::py_text(std::move(*t));
}

py::Result<Ref> hyperlinker_location(const PyHyperlinker& h, std::string path, std::optional<std::uint64_t> line,
                                     std::optional<std::uint64_t> column, std::string style) {
  return common::py_text(h.core.location(path, line, column, std::string_view(style)));
}

std::string hyperlinker_repr(const PyHyperlinker& h) { return h.core.to_string(); }

std::size_t link_start(const PyFoundLink& l) { return l.start; }
std::size_t link_end(const PyFoundLink& l) { return l.end; }
std::string link_url(const PyFoundLink& l) { return l.url; }
std::string link_repr(const PyFoundLink& l) {
  return fmt::format("FoundLink(start={}, end={}, url={})", l.start, l.end, vorn::protocol::quote_literal(l.url));
}
// Supports == and != only; the ordering operators get NotImplemented, which lets Python try the
// other operand and then raise TypeError.
Ref link_compare(const PyFoundLink& l, Borrowed other, int op) {
  if (op != Py_EQ && op != Py_NE) return py::not_implemented();
  // An object that is not a FoundLink gives a null pointer here, and so counts as unequal: link ==
  // 3 is False and link != 3 is True.
  const PyFoundLink* o = py::instance_value<PyFoundLink>(other);
  const bool equal = o && o->start == l.start && o->end == l.end && o->url == l.url;
  // One comparison serves both operators. For two equal links under !=, equal is true and op ==
  // Py_EQ is false, so the two differ and the answer is False.
  return Ref::borrow(equal == (op == Py_EQ) ? Py_True : Py_False);
}

PyNumberHighlighter number_highlighter_new() { return PyNumberHighlighter{}; }
// The Python object holds no settings that are read here, so its parameter is unnamed and a
// temporary engine highlighter does the work on each call.
void number_highlight(const PyNumberHighlighter&, text::Text& text) {
  vorn_ext::highlighter::NumberHighlighter().highlight(text.edit_spans());
}
// Accepts a str or a Text through highlight_subject, as hyperlinker_call does, and styles the
// local copy instead of the caller's object.
py::Result<Ref> number_call(const PyNumberHighlighter&, Borrowed text) {
  auto t = highlight_subject(text);
  if (!t) return py::err(std::move(t).error());
  vorn_ext::highlighter::NumberHighlighter().highlight(*t);
  return common::py_text(std::move(*t));
}

}  // namespace

const py::Class<PyHyperlinker>& hyperlinker_class() {
  static const py::Class<PyHyperlinker> cls(
      "pyvorn.ext.hyperlink.Hyperlinker",
      "`Hyperlinker`: OSC 8 links for URLs, paths (`path:line:col`) and issue\nreferences (`#123`), with editor URL "
      "templates.",
      {
          py::init<&hyperlinker_new>("Hyperlinker(*, enabled=True, urls=True, paths=True, base_dir=None, "
                                     "editor=None, repository=None)"),
          py::staticmethod<&hyperlinker_disabled>("disabled", "disabled()", "A hyperlinker that links nothing."),
          py::getter<&hyperlinker_enabled>("enabled", ""),
          py::method<&hyperlinker_file_url>("file_url", "file_url($self, path, line=None, column=None)",
                                            "The URL for `path` (and a line and column): the editor template\nfilled "
                                            "in, or a `file://` URL. `None` when disabled."),
          py::method<&hyperlinker_reference_url>(
              "reference_url", "reference_url($self, number, repo=None)",
              "The issue URL for `#number` (or `owner/repo#number`) in the repository."),
          py::method<&hyperlinker_find>("find", "find($self, text)", "Every link in `text`, with character offsets."),
          py::method<&hyperlinker_highlight>("highlight", "highlight($self, text)",
                                             "Add link styles to a `Text`, in place (as `Highlighter.highlight`)."),
          py::method<&hyperlinker_location>("location", "location($self, path, line=None, column=None, style=\"\")",
                                            "`path:line:column` as a `Text` linked to the location."),
          py::call<&hyperlinker_call>("__call__($self, text)"),
          py::repr<&hyperlinker_repr>(),
      });
  return cls;
}

// There is no init, so links come from hyperlinker_find. As == compares by value, the class is
// also marked unhashable, and a FoundLink cannot be a dict key or a set member.
const py::Class<PyFoundLink>& found_link_class() {
  static const py::Class<PyFoundLink> cls("pyvorn.ext.hyperlink.FoundLink",
                                          "A link [`Hyperlinker.find`] found: character offsets and the URL.",
                                          {
                                              py::getter<&link_start>("start", ""),
                                              py::getter<&link_end>("end", ""),
                                              py::getter<&link_url>("url", ""),
                                              py::repr<&link_repr>(),
                                              py::richcompare<&link_compare>(),
                                              py::unhashable(),
                                          });
  return cls;
}

const py::Class<PyNumberHighlighter>& number_highlighter_class() {
  static const py::Class<PyNumberHighlighter> cls(
      "pyvorn.ext.highlighter.NumberHighlighter", "`NumberHighlighter`: styles numbers in text (the default extension).",
      {
          py::init<&number_highlighter_new>("NumberHighlighter()"),
          py::method<&number_highlight>("highlight", "highlight($self, text)", "Style the numbers of `text` in place."),
          py::call<&number_call>("__call__($self, text)"),
      });
  return cls;
}

}  // namespace pyvorn_native::ext::diagnostic
