/*
 * Turns JSON text or Python data into highlighted, unwrapped JSON by one of two roads. `make`
 * first offers its source to `streamed_document`, where the engine reads and writes it without
 * Python's json module; an empty optional from there means "take the general road", while an error
 * is a Python exception to pass on. The general road is `json.loads` followed by `encode`, so
 * Python settles the result or the error. `from_data` starts from a Python value and goes straight
 * to `encode`. Both leave a `PyJson` that holds either a shared document or a finished text, and
 * `text_of` and `to_renderable` choose by which one is set.
 */
#include "pyvorn_native/code/json.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pyvorn_native/code/highlighter.h"
#include "pyvorn_native/py/gil.h"
#include "pyvorn_native/renderable/registry.h"
#include "pyvorn_native/text/text.h"
#include "vorn/console.h"
#include "vorn/json_source.h"
#include "vorn/text_render.h"

namespace pyvorn_native::code::json {

namespace {

using py::Borrowed;
using py::Ref;
using py::Result;

// Python reads deeper documents with more recursion than its default limit
// allows; those stay on the general road, which reports it as Python does.
constexpr std::size_t STREAMED_DEPTH = 200;
// Python refuses to read integers of more digits (its default limit).
constexpr std::size_t INTEGER_DIGITS = 4300;

// The indent json.dumps writes for `indent` (none for one line); no value
// for an indent the streamed road leaves to the general one.
std::optional<std::optional<std::string>> written_indent(py::Borrowed indent) {
  // Two optionals are nested: the outer one says whether the streamed road can take the indent,
  // the inner one whether there is an indent at all. None gives a filled outer and an empty inner
  // value; std::nullopt below empties the outer one.
  if (indent.is_none()) return std::optional<std::string>();
  // Exact ints only: True is an instance of a subclass of int, so it falls through to the last
  // return and the general road.
  if (PyLong_CheckExact(indent.get())) {
    const long long n = PyLong_AsLongLong(indent.get());
    // -1 is a valid result as well as the error mark, so the pending exception decides. It is
    // cleared because an int too large for long long is no error here, and the general road must
    // start without one.
    if (n == -1 && PyErr_Occurred()) {
      PyErr_Clear();
      return std::nullopt;
    }
    if (n >= 4096) return std::nullopt;
    // 4 gives four spaces; 0 and -3 give an empty string, which is not the same as None:
    // json.dumps still breaks lines for it, without indenting them.
    return std::optional<std::string>(std::string(n > 0 ? static_cast<std::size_t>(n) : 0, ' '));
  }
  if (PyUnicode_CheckExact(indent.get())) {
    Py_ssize_t size = 0;
    const char* data = PyUnicode_AsUTF8AndSize(indent.get(), &size);
    if (!data) {
      PyErr_Clear();
      return std::nullopt;
    }
    const std::string_view text(data, static_cast<std::size_t>(size));
    // Blanks keep the writer's spans exact, as the general road finds them.
    if (text.find_first_not_of(" \t") != std::string_view::npos) return std::nullopt;
    return std::optional<std::string>(std::string(text));
  }
  return std::nullopt;
}

// Whether a string is written as json.dumps writes it: DEL and the C1
// controls are written raw by Python and escaped by the engine's writer.
bool writes_alike(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == 0x7F) return false;
    // U+0080 to U+009F are the byte C2 followed by 80 to 9F in UTF-8. U+0085 (C2 85) is caught
    // here, while U+00A9 (C2 A9) passes.
    if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) <= 0x9F) return false;
  }
  return true;
}

// Whether Python reads the tree as the engine did and writes it alike: not
// too deep, no integer past Python's digit limit, no string the writers
// write apart.
bool python_alike(const vorn::json::Node& root) {
  using Node = vorn::json::Node;
  // An explicit stack instead of recursion, so a deeply nested document cannot exhaust the C++
  // stack before its depth is checked. The pointers stay valid because the tree is const and
  // outlives the walk; the order of visits is free, as one failing node settles the answer.
  std::vector<std::pair<const Node*, std::size_t>> work{{&root, 0}};
  while (!work.empty()) {
    const auto [node, depth] = work.back();
    work.pop_back();
    switch (node->kind()) {
      case Node::Kind::Number:
        // The whole text of the number is measured, for floats too. That can send a number to
        // Python that its digit limit would have allowed, but lets no longer integer through.
        if (node->text().size() > INTEGER_DIGITS) return false;
        break;
      case Node::Kind::String:
        if (!writes_alike(node->text())) return false;
        break;
      case Node::Kind::Array:
        // The root has depth 0, so containers at depths 0 to 199 pass, 200 nested levels in all,
        // and one at depth 200 is refused even when it is empty.
        if (depth >= STREAMED_DEPTH) return false;
        for (const Node& child : node->elements()) work.emplace_back(&child, depth + 1);
        break;
      case Node::Kind::Object:
        if (depth >= STREAMED_DEPTH) return false;
        for (const Node::Member& member : node->members()) {
          // Keys are plain strings beside the child nodes and are never pushed on the stack, so
          // they have to be checked here.
          if (!writes_alike(member.first)) return false;
          work.emplace_back(&member.second, depth + 1);
        }
        break;
      default: break;
    }
  }
  return true;
}

// A JSON renderable: the engine's document where it writes what json.dumps
// writes (shared by every renderable made of it), else the highlighted text
// of json.dumps.
struct PyJson {
  // Null means that `text` is the one to use; when it is set, `text` stays empty and is not read.
  std::shared_ptr<vorn::json::Json> document;
  vorn::Text text;
};

// The engine's document drawn as the text of json.dumps is: never wrapped.
class Unwrapped final : public vorn::Renderable {
 public:
  explicit Unwrapped(std::shared_ptr<vorn::json::Json> document) : document_(std::move(document)) {}
  std::vector<vorn::Segment> vorn_render(const vorn::Console& console,
                                         const vorn::ConsoleOptions& options) const override {
    return document_->vorn_render(console, unwrapped(options));
  }
  void vorn_render_stream(const vorn::Console& console, const vorn::ConsoleOptions& options,
                          vorn::SegmentSink& sink) const override {
    document_->vorn_render_stream(console, unwrapped(options), sink);
  }
  vorn::Measurement measure(const vorn::Console& console, const vorn::ConsoleOptions& options) const override {
    return document_->measure(console, options);
  }

 private:
  // Takes the options by value, so the change stays in this copy and the caller's options keep
  // their own wrapping.
  static vorn::ConsoleOptions unwrapped(vorn::ConsoleOptions options) {
    options.no_wrap = true;
    return options;
  }
  std::shared_ptr<vorn::json::Json> document_;
};

// The text json.dumps writes, highlighted, from the engine's document: the
// written text with its spans in their order.
vorn::Text document_text(const vorn::json::Json& document) {
  const vorn::json::Json::Written& written = document.written();
  vorn::Text out;
  if (written.compact) {
    // Copied because `document` is const and the marks need not be stored in the order in which
    // their spans are to be laid.
    std::vector<vorn::json::Mark> marks = written.marks;
    std::sort(marks.begin(), marks.end(),
              [](const vorn::json::Mark& a, const vorn::json::Mark& b) { return a.order < b.order; });
    std::vector<vorn::Span> spans;
    spans.reserve(marks.size());
    // A mark holds its style as an index into `written.styles`, which the span needs resolved.
    for (const vorn::json::Mark& m : marks) spans.push_back(vorn::Span{m.start, m.end, written.styles[m.style]});
    out = vorn::Text(written.plain);
    out.set_spans(std::move(spans));
  } else {
    // Without the compact form the text is joined from the lines, with a newline before each line
    // but the first: three lines get two newlines and none at the end.
    const std::vector<vorn::Text>& lines = document.lines();
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (i) out.append_text(vorn::Text("\n"));
      out.append_text(lines[i]);
    }
  }
  // Set after both branches, since the compact one replaces `out` as a whole.
  out.set_no_wrap(true);
  return out;
}

Borrowed flag(bool b) { return b ? Py_True : Py_False; }

// Keeps an omitted indent (a null `Borrowed`) apart from an explicit None: the first becomes 2
// spaces, the second passes through and means one line.
Result<Ref> default_indent(Borrowed indent) {
  if (indent) return Ref::borrow(indent);
  return py::checked(PyLong_FromLong(2));
}

Result<PyJson> make(Borrowed json, Borrowed indent, bool highlight, bool skip_keys, bool ensure_ascii,
                    bool check_circular, bool allow_nan, Borrowed default_, bool sort_keys) {
  {
    Result<Ref> ind = default_indent(indent);
    if (!ind) return py::err(std::move(ind).error());
    // `skip_keys`, `check_circular` and `default_` are not handed over because they cannot matter
    // for parsed JSON: its keys are all str, it has no cycles and it holds no value that JSON has
    // no form for.
    auto made = streamed_document(json, *ind, highlight, ensure_ascii, allow_nan, sort_keys);
    if (!made) return py::err(std::move(made).error());
    if (*made) {
      PyJson out;
      out.document = std::make_shared<vorn::json::Json>(std::move(**made));
      return out;
    }
  }
  // Reached by whatever the streamed road declined, including bytes, str subclasses and malformed
  // text, for which `json.loads` raises its own error.
  Result<Ref> loads = py::import_attr("json", "loads");
  if (!loads) return py::err(std::move(loads).error());
  Result<Ref> data = py::call(*loads, json);
  if (!data) return py::err(std::move(data).error());
  // Resolved a second time, as the first `ind` ended with its block.
  Result<Ref> ind = default_indent(indent);
  if (!ind) return py::err(std::move(ind).error());
  Result<vorn::Text> t =
      encode(*data, *ind, highlight, skip_keys, ensure_ascii, check_circular, allow_nan, default_, sort_keys);
  if (!t) return py::err(std::move(t).error());
  return PyJson{nullptr, std::move(*t)};
}

// Unlike parsed text, `data` may hold cycles, odd keys or values without a JSON form, so all the
// options count here.
Result<PyJson> from_data(py::TypeArg, Borrowed data, Borrowed indent, bool highlight, bool skip_keys,
                         bool ensure_ascii, bool check_circular, bool allow_nan, Borrowed default_, bool sort_keys) {
  Result<Ref> ind = default_indent(indent);
  if (!ind) return py::err(std::move(ind).error());
  Result<vorn::Text> t =
      encode(data, *ind, highlight, skip_keys, ensure_ascii, check_circular, allow_nan, default_, sort_keys);
  if (!t) return py::err(std::move(t).error());
  return PyJson{nullptr, std::move(*t)};
}

// Serves both the `text` getter and `__vorn__`. With a document, the text is put together again at
// each call and not kept.
Result<Ref> text_of(const PyJson& j) {
  return highlighter::new_text(j.document ? document_text(*j.document) : j.text);
}

// `register_` passes this to the registry as the way from a `PyJson` to something drawable. The
// document is shared with the renderable, which keeps it alive by itself; a finished text is
// copied.
std::unique_ptr<vorn::Renderable> to_renderable(const PyJson& j) {
  if (j.document) return std::make_unique<Unwrapped>(j.document);
  return std::make_unique<vorn::TextRenderable>(j.text);
}

// Closes the parenthesis that the prefixes in `json_class` open. The indent is shown as `...`
// because leaving it out is not the same as passing None.
constexpr const char* OPTIONS =
    "indent=..., highlight=True, skip_keys=False, ensure_ascii=False, check_circular=True, allow_nan=True, "
    "default=None, sort_keys=False)";
// What the options of OPTIONS do, for the docstrings that take them.
constexpr const char OPTIONS_DOC[] =
    "  indent=...           spaces per level, a str, or None for one line.\n"
    "  highlight=True       highlight the JSON.\n"
    "  skip_keys=False      skip keys that are not str, int, float, bool or None.\n"
    "  ensure_ascii=False   escape non-ASCII characters.\n"
    "  check_circular=True  check for circular references.\n"
    "  allow_nan=True       allow NaN and infinities.\n"
    "  default=None         a callable encoding values that JSON has no form for,\n"
    "                       or None.\n"
    "  sort_keys=False      sort the keys of objects.";

// The local statics are built once, on the first call, in the order written, so the strings exist
// before `cls` and are destroyed after it.
const py::Class<PyJson>& json_class() {
  static const std::string init_sig = std::string("JSON(json, ") + OPTIONS;
  static const std::string from_sig = std::string("from_data($cls, data, ") + OPTIONS;
  static const std::string init_doc = std::string(
                                          "`pyvorn.json.JSON`: pretty-printed, highlighted JSON.\n"
                                          "\n"
                                          "Arguments:\n"
                                          "  json                 the JSON source text.\n") +
                                      OPTIONS_DOC;
  static const std::string from_doc = std::string(
                                          "Encode any Json-able `data`.\n"
                                          "\n"
                                          "Arguments:\n"
                                          "  data                 the value to encode.\n") +
                                      OPTIONS_DOC;
  static const py::Class<PyJson> cls(
      "pyvorn.json.JSON", init_doc,
      {
          py::init<&make>(init_sig),
          py::classmethod<&from_data>("from_data", from_sig, from_doc),
          py::getter<&text_of>("text", "The highlighted text (a copy)."),
          py::method<&text_of>("__vorn__", "__vorn__($self)", "The highlighted text (a copy)."),
      },
      py::ClassOptions{.subclassable = true});
  return cls;
}

}  // namespace

// A null `indent` means None here, hence one line; the default of 2 is the callers' business,
// through `default_indent`.
Result<vorn::Text> encode(Borrowed data, Borrowed indent, bool highlight, bool skip_keys, bool ensure_ascii,
                          bool check_circular, bool allow_nan, Borrowed default_, bool sort_keys) {
  Result<Ref> dumps = py::import_attr("json", "dumps");
  if (!dumps) return py::err(std::move(dumps).error());
  Result<Ref> dumped = py::call_kw(*dumps, {data},
                                   {{"indent", indent ? indent : Borrowed(Py_None)},
                                    {"skipkeys", flag(skip_keys)},
                                    {"ensure_ascii", flag(ensure_ascii)},
                                    {"check_circular", flag(check_circular)},
                                    {"allow_nan", flag(allow_nan)},
                                    {"default", default_ ? default_ : Borrowed(Py_None)},
                                    {"sort_keys", flag(sort_keys)}});
  if (!dumped) return py::err(std::move(dumped).error());
  // The steps below read a str, so any other result, possible if `json.dumps` has been replaced,
  // ends in an error here.
  if (!PyUnicode_Check(dumped->get())) return py::err(py::not_an_instance(*dumped, "str"));
  // Without ensure_ascii a lone surrogate is written as itself, which has no
  // UTF-8 form: it becomes its \uXXXX escape, the same JSON.
  Result<std::string> encoded = py::utf8_escaping_surrogates(*dumped);
  if (!encoded) return py::err(std::move(encoded).error());
  vorn::Text t{std::string_view(*encoded)};
  if (highlight) {
    // The indent as json.dumps uses it: none, a string, or that many spaces.
    std::optional<std::string> written_indent;
    // Turns false when the indent cannot be told for sure; the highlighter then gets the text
    // alone, without a claim about how it was indented.
    bool known_indent = true;
    if (indent && indent.get() != Py_None) {
      if (PyUnicode_Check(indent.get())) {
        Result<std::string> s = py::from_python<std::string>(indent);
        if (s) written_indent = std::move(*s);
        else known_indent = false;
      } else if (PyLong_Check(indent.get())) {
        const long long n = PyLong_AsLongLong(indent.get());
        if (n == -1 && PyErr_Occurred()) {
          PyErr_Clear();
          known_indent = false;
        } else {
          // For 5000 this builds an empty string that goes unused, because the next line marks the
          // indent as not known.
          written_indent = std::string(n > 0 && n < 4096 ? static_cast<std::size_t>(n) : 0, ' ');
          known_indent = n < 4096;
        }
      } else {
        known_indent = false;
      }
    }
    auto r = known_indent ? highlighter::json_dumped(t, written_indent, ensure_ascii) : highlighter::json(t);
    if (!r) return py::err(std::move(r).error());
  }
  t.set_no_wrap(true);
  return t;
}

Result<std::optional<vorn::json::Json>> streamed_document(Borrowed text, Borrowed indent, bool highlight,
                                                          bool ensure_ascii, bool allow_nan, bool sort_keys) {
  using Document = std::optional<vorn::json::Json>;
  if (!text || !PyUnicode_CheckExact(text.get())) return Document();
  std::optional<std::optional<std::string>> written = written_indent(indent);
  if (!written) return Document();
  if (highlight) {
    // The one step that can return an error rather than no value. A false answer leaves the text
    // to `encode`, which runs the highlighter itself.
    auto spans = highlighter::json_writer_spans();
    if (!spans) return py::err(std::move(spans).error());
    if (!*spans) return Document();
  }
  Py_ssize_t size = 0;
  // The bytes belong to the str object, so `text` has to stay alive until the function returns.
  const char* data = PyUnicode_AsUTF8AndSize(text.get(), &size);
  if (!data) {
    PyErr_Clear();  // a lone surrogate: Python reads it
    return Document();
  }
  vorn::json::JsonOptions options;
  options.indent = std::move(*written);
  options.highlight = highlight;
  options.ensure_ascii = ensure_ascii;
  options.sort_keys = sort_keys;
  options.allow_nan = allow_nan;
  // No Python call may follow: the GIL is released from here until the function returns, by
  // whichever return. Reading `data` meanwhile is sound because a str is immutable.
  py::AllowThreads nogil;
  const std::string_view source(data, static_cast<std::size_t>(size));
  if (std::optional<vorn::json::SourceFacts> facts = vorn::json::check_source(source, options)) {
    // Written straight from the text, without a tree.
    if (facts->depth > STREAMED_DEPTH || facts->integer_digits > INTEGER_DIGITS || facts->raw_controls) {
      return Document();
    }
    // The source is copied because the document may outlive the Python str that the view points
    // into.
    vorn::VornResult<vorn::json::Json> made = vorn::json::Json::from_checked_source(std::string(source), options, *facts);
    // A non-finite number without allow_nan: Python's error.
    if (!made) return Document();
    return Document(std::move(made).value());
  }
  // Sources for which the scan gave no facts are read into a tree instead.
  vorn::VornResult<vorn::json::Node> read = vorn::json::Parser::parse(source);
  // Text Python refuses is refused there, with its own error.
  if (!read || !python_alike(*read)) return Document();
  vorn::VornResult<vorn::json::Json> made = vorn::json::Json::from_node(std::move(read).value(), options);
  if (!made) return Document();
  return Document(std::move(made).value());
}

Result<py::Unit> register_(PyObject* module) {
  return renderable::add_renderable_class<&to_renderable>(module, json_class());
}

}  // namespace pyvorn_native::code::json
