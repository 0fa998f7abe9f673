/*
 * Builds and prints a report on any Python object. The switches given from Python are first
 * resolved into a PyInspect, which holds the object and its options; the report routine later
 * reads the attributes through Python's own inspect module and stacks signature, documentation,
 * value and attribute table inside one titled panel. An attribute that raises when read becomes a
 * row of the table, while errors in the other steps end the report. The print function goes
 * through the same class, so both ways share one rendering.
 */
#include "pyvorn_native/code/inspect/inspect.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "pyvorn_native/code/pretty/layout.h"
#include "pyvorn_native/code/pretty/pretty.h"
#include "pyvorn_native/errors.h"
#include "pyvorn_native/py/py.h"
#include "pyvorn_native/renderable/registry.h"
#include "pyvorn_native/text/text.h"
#include "vorn/containers.h"
#include "vorn/highlighter.h"
#include "vorn/markup.h"
#include "vorn/panel.h"
#include "vorn/table.h"
#include "vorn/text_render.h"
#include "pyvorn_native/py/later.h"

namespace pyvorn_native::code::inspect {

namespace {

using RenderablePtr = std::unique_ptr<vorn::Renderable>;
using SharedPtr = std::shared_ptr<const vorn::Renderable>;

// Holds the options after resolve has applied their implications, so the report can test each flag
// alone.
struct PyInspect {
  py::Ref obj;
  py::Ref title;  // null: a title made from the object
  bool help = false, methods = false, docs = true, private_ = false, dunder = false, sort = true, value = true;

  // Reports the held references to Python's cycle collector; a nonzero answer from a visit has to
  // be returned at once.
  int traverse(visitproc visit, void* arg) const {
    if (int e = obj.visit(visit, arg)) return e;
    return title.visit(visit, arg);
  }
  void clear() {
    // Set to None and not to null, so that code reading `obj` after the collector has cleared it
    // still finds an object.
    obj = py::Ref::none();
    title.reset();
  }
};

// The switches as the caller gave them. They are filled by position and are all bool, so a wrong
// order would compile: here `value` comes before `all`, while the Python signatures have `all`
// before `value`.
struct Switches {
  bool help, methods, docs, private_, dunder, sort, value, all;
};

PyInspect resolve(py::Borrowed obj, py::Borrowed title, Switches s) {
  PyInspect out;
  out.obj = py::Ref::borrow(obj);
  // None and an absent title both leave the field null, which makes the report derive a title from
  // the object.
  if (title && !title.is_none()) out.title = py::Ref::borrow(title);
  out.help = s.help;
  out.methods = s.methods || s.all;
  out.dunder = s.dunder || s.all;
  // Dunder names also start with a single underscore, so the report's private test would drop them
  // again. With dunder=True alone, private_ becomes true as well and __init__ is kept.
  out.private_ = s.private_ || s.all || out.dunder;
  // `help` just lengthens the documentation, so it would do nothing without `docs`.
  out.docs = s.docs || s.help;
  out.sort = s.sort;
  out.value = s.value;
  return out;
}

// One empty line.
class Blank final : public vorn::Renderable {
 public:
  std::vector<vorn::Segment> vorn_render(const vorn::Console&, const vorn::ConsoleOptions&) const override {
    return {vorn::Segment(std::string())};
  }
  // Zero width, so a blank line does not widen the panel it stands in.
  vorn::Measurement measure(const vorn::Console&, const vorn::ConsoleOptions&) const override { return {0, 0}; }
};

// Text from an object's own strings, highlighted, without control characters.
vorn::Text repr_text(std::string_view s) {
  static const vorn::ReprHighlighter highlighter;
  // Control characters are replaced before highlighting, so the spans are computed on the
  // characters that are finally shown.
  vorn::Text t{s};
  pretty::replace_control_characters(t);
  highlighter.highlight(t);
  return t;
}

SharedPtr shared_text(vorn::Text t) { return std::make_shared<vorn::TextRenderable>(std::move(t)); }

// Markup that renders back to the same text: the plain text escaped, each span
// an opening and a closing tag around its range.
std::string to_markup(const vorn::Text& text) {
  // A start or an end of a span; `index` points into `names`, so the two events of a span share
  // one tag name.
  struct Event {
    std::size_t at;
    bool open;
    std::size_t index;
  };
  std::vector<std::string> names;
  std::vector<Event> events;
  for (const vorn::Span& span : text.spans()) {
    // An empty span must go: the sort puts closes before opens at one place, so its closing tag
    // would come out before its opening one.
    if (span.start >= span.end) continue;
    std::string name;
    if (const std::string* n = span.style.as_name()) name = *n;
    else if (const vorn::Style* st = span.style.as_style()) name = st->definition();
    // A style with neither a name nor a definition has nothing to write in a tag, so its text
    // stays plain.
    if (name.empty()) continue;
    events.push_back({span.start, true, names.size()});
    events.push_back({span.end, false, names.size()});
    names.push_back(std::move(name));
  }
  // On "wxyz", a span `a` over 0 to 2 and a span `b` over 2 to 4 give [a]wx[/a][b]yz[/b]. The
  // stable sort keeps events of one kind at one place in the order of the spans.
  std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
    if (a.at != b.at) return a.at < b.at;
    return !a.open && b.open;  // closes before opens at one place
  });
  std::string out;
  const std::string& plain = text.plain();
  std::size_t pos = 0;
  for (const Event& e : events) {
    if (e.at > pos) {
      // The text between two events is escaped, so brackets in the object's own strings are not
      // read as tags.
      out += vorn::markup::escape(std::string_view(plain).substr(pos, e.at - pos));
      pos = e.at;
    }
    // Closing tags carry the name, because overlapping spans need not close in the reverse of the
    // order they opened.
    out += e.open ? fmt::format("[{}]", names[e.index]) : fmt::format("[/{}]", names[e.index]);
  }
  if (pos < plain.size()) out += vorn::markup::escape(std::string_view(plain).substr(pos));
  return out;
}

// Calls a predicate of the given module and takes the truth of its answer. A predicate that raises
// is an error, not a no.
py::Result<bool> ask(py::Borrowed module, const char* fn, py::Borrowed obj) {
  py::Result<py::Ref> answer = py::call_method(module, fn, obj);
  if (!answer) return py::err(std::move(answer).error());
  return py::truth(*answer);
}

struct Inspector {
  py::Ref inspect;  // the interpreter's inspect module
  bool help = false;

  // The signature text of a callable, or none when it has none.
  py::Result<std::optional<vorn::Text>> signature(const std::string& name, py::Borrowed obj) const {
    std::string sig_text;
    // The kind of failure decides the result. A ValueError means a callable whose signature cannot
    // be told, shown as "(...)"; a TypeError means the object is not supported, and the caller
    // gets no signature; another exception is passed on. On success f(a, b=1) yields "(a, b=1):".
    py::Result<py::Ref> sig = py::call_method(inspect, "signature", obj);
    if (sig) {
      py::Result<std::string> s = py::str_of(*sig);
      if (!s) return py::err(std::move(s).error());
      sig_text = *s + ":";
    } else if (sig.error().matches(PyExc_ValueError)) {
      sig_text = "(...)";
    } else if (sig.error().matches(PyExc_TypeError)) {
      return std::optional<vorn::Text>();
    } else {
      return py::err(std::move(sig).error());
    }
    vorn::Text highlighted = repr_text(sig_text);
    std::string qualname = name;
    // The report passes an empty name for the inspected object itself and the attribute's name for
    // a table row. An object with neither attribute as a str keeps an empty name.
    if (qualname.empty()) {
      for (const char* attr : {"__qualname__", "__name__"}) {
        py::Result<py::Ref> v = py::optional_attr(obj, attr);
        if (!v) return py::err(std::move(v).error());
        if (*v && PyUnicode_Check(v->get())) {
          py::Result<std::string> s = py::from_python<std::string>(*v);
          if (!s) return py::err(std::move(s).error());
          qualname = std::move(s).value();
          break;
        }
      }
    }
    std::string prefix = "def";
    // Classes are settled first, so the coroutine test is not made for them.
    py::Result<bool> is_class = ask(inspect, "isclass", obj);
    if (!is_class) return py::err(std::move(is_class).error());
    if (*is_class) {
      prefix = "class";
    } else {
      py::Result<bool> is_async = ask(inspect, "iscoroutinefunction", obj);
      if (!is_async) return py::err(std::move(is_async).error());
      if (*is_async) prefix = "async def";
    }
    std::string style = "inspect." + prefix;
    // Style names hold no blanks: "async def" becomes "inspect.async_def".
    std::replace(style.begin(), style.end(), ' ', '_');
    vorn::Text out;
    out.append(prefix + " ", vorn::StyleType(style));
    out.append(qualname, vorn::StyleType("inspect.callable"));
    out.append_text(highlighted);
    pretty::replace_control_characters(out);
    return std::optional<vorn::Text>(std::move(out));
  }

  // The documentation of an object (its first paragraph unless help is on).
  py::Result<std::optional<std::string>> formatted_doc(py::Borrowed obj) const {
    py::Result<py::Ref> doc = py::call_method(inspect, "getdoc", obj);
    if (!doc) return py::err(std::move(doc).error());
    if (doc->is_none()) return std::optional<std::string>();
    py::Result<py::Ref> clean = py::call_method(inspect, "cleandoc", *doc);
    if (!clean) return py::err(std::move(clean).error());
    if (!PyUnicode_Check(clean->get())) return py::err(py::not_an_instance(*clean, "str"));
    py::Result<py::Ref> stripped = py::call_method(*clean, "strip");
    if (!stripped) return py::err(std::move(stripped).error());
    py::Result<std::string> text = py::from_python<std::string>(*stripped);
    if (!text) return py::err(std::move(text).error());
    std::string s = std::move(text).value();
    // Without help the text ends at the first empty line: "Adds.\n\nMore." is cut to "Adds.". The
    // strip above has removed leading blank lines, so the cut does not leave an empty paragraph.
    if (!help) {
      std::size_t cut = s.find("\n\n");
      if (cut != std::string::npos) s.resize(cut);
    }
    std::string out;
    out.reserve(s.size());
    // These control characters are spelled out as visible escapes, such as a backslash and an r
    // for a carriage return. Newlines and tabs pass unchanged.
    for (char c : s) {
      switch (c) {
        case '\a': out += "\\a"; break;
        case '\b': out += "\\b"; break;
        case '\v': out += "\\v"; break;
        case '\f': out += "\\f"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
      }
    }
    return std::optional<std::string>(std::move(out));
  }
};

// The pretty view of a value: a NativePretty with the repr highlighter.
py::Result<pretty::Layout> pretty_layout(py::Borrowed obj, const pretty::Limits& limits, bool guides) {
  // The value is walked here, before a renderable exists, so an error in the walk comes back as a
  // Result that the report can pass on.
  py::Result<pretty::Node> tree = pretty::traverse_tree(obj, limits);
  if (!tree) return py::err(std::move(tree).error());
  py::Result<std::string> label = pretty::type_repr(obj);
  if (!label) return py::err(std::move(label).error());
  pretty::Layout layout;
  layout.node = std::move(tree).value();
  layout.type_label = std::move(label).value();
  layout.indent_guides = guides;
  layout.no_wrap = false;
  return layout;
}

// The limits of every value the report shows, its own and its attributes': a
// function's __globals__ or a module's namespace can hold anything, and a
// report shows a summary of each value, not all of it.
const pretty::Limits SHOWN_LIMITS{10, 60, std::nullopt};

py::Result<vorn::Cell> pretty_cell(py::Borrowed obj) {
  // Cells are drawn without indent guides; the panel for the object's own value turns them on.
  py::Result<pretty::Layout> layout = pretty_layout(obj, SHOWN_LIMITS, false);
  if (!layout) return py::err(std::move(layout).error());
  return vorn::Cell(pretty::shared_repr(pretty::Highlight::repr(), std::move(layout).value()));
}

// The lower-cased name without its leading and trailing underscores.
py::Result<std::string> sort_name(py::Borrowed name) {
  // "__init__" sorts as "init" and "_Foo" as "foo". Python's own str methods do the work, so
  // lower-casing is not limited to ASCII.
  py::Result<py::Ref> under = py::new_str("_");
  if (!under) return py::err(std::move(under).error());
  py::Result<py::Ref> stripped = py::call_method(name, "strip", *under);
  if (!stripped) return py::err(std::move(stripped).error());
  py::Result<py::Ref> lower = py::call_method(*stripped, "lower");
  if (!lower) return py::err(std::move(lower).error());
  return py::from_python<std::string>(*lower);
}

// One attribute that passed the name filter. `key` is filled only when sorting is on, and `index`
// keeps the place in dir()'s order to settle equal keys.
struct Item {
  std::string name;
  py::Ref value;  // or the exception raised reading it
  bool failed = false;
  bool callable = false;
  std::string key;
  std::size_t index = 0;
};

py::Result<RenderablePtr> report(const PyInspect& self) {
  py::Result<py::Ref> inspect_module = py::import("inspect");
  if (!inspect_module) return py::err(std::move(inspect_module).error());
  Inspector in{std::move(inspect_module).value(), self.help};
  // Python's dir() is asked, so an object's own __dir__ decides which names are considered.
  py::Result<py::Ref> dir = py::import_attr("builtins", "dir");
  if (!dir) return py::err(std::move(dir).error());
  py::Result<py::Ref> names = py::call(*dir, self.obj);
  if (!names) return py::err(std::move(names).error());
  // A str can be iterated too and would be taken as one attribute name per character.
  if (PyUnicode_Check(names->get())) return py::err(py::not_an_instance(*names, "Sequence"));
  std::size_t total = 0;
  std::vector<Item> items;
  py::Result<py::Unit> listed = py::for_each(*names, [&](py::Borrowed name_obj) -> py::Result<py::Unit> {
    py::Result<std::string> name = py::from_python<std::string>(name_obj);
    if (!name) return py::err(std::move(name).error());
    // Counted before the filter, so that the difference from the number of items tells how many
    // names were dropped.
    ++total;
    const std::string& n = *name;
    // A leading double underscore is enough to count as dunder here, whatever the name ends with.
    if (!self.dunder && n.size() >= 2 && n.compare(0, 2, "__") == 0) return py::Unit{};
    if (!self.private_ && !n.empty() && n[0] == '_') return py::Unit{};
    Item item;
    item.name = n;
    item.index = items.size();
    // Read after the name tests, so the getters of hidden attributes do not run.
    PyObject* value = PyObject_GetAttr(self.obj.get(), name_obj.get());
    if (value) {
      item.value = py::Ref::steal(value);
      item.callable = PyCallable_Check(value) != 0;
    } else {
      // The exception itself is the item's value.
      PyObject *t = nullptr, *v = nullptr, *tb = nullptr;
      // Fetching clears Python's error state, so the loop can go on to the next name. Normalizing
      // makes sure the value is a real exception object, whose repr the table shows.
      PyErr_Fetch(&t, &v, &tb);
      PyErr_NormalizeException(&t, &v, &tb);
      // Fetch hands over its references; the type and the traceback are owned here just to be
      // released.
      py::Ref type = py::Ref::steal(t), trace = py::Ref::steal(tb);
      item.value = v ? py::Ref::steal(v) : py::Ref::none();
      item.failed = true;
    }
    if (self.sort) {
      py::Result<std::string> key = sort_name(name_obj);
      if (!key) return py::err(std::move(key).error());
      item.key = std::move(key).value();
    }
    items.push_back(std::move(item));
    return py::Unit{};
  });
  if (!listed) return py::err(std::move(listed).error());
  // With 30 names from dir() of which 26 are filtered out, this is 26. Callables left out of the
  // table further down are items, so they are not part of it.
  const std::size_t hidden = total - items.size();
  if (self.sort && items.size() >= 2) {
    // Data comes before callables, then the keys decide. `_a` and `a` share the key "a", and the
    // index keeps them in dir()'s order, which std::sort alone would not promise. Attributes that
    // failed to read are not marked callable, so they sort among the data.
    std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
      if (a.callable != b.callable) return !a.callable;
      if (a.key != b.key) return a.key < b.key;
      return a.index < b.index;
    });
  }
  py::Result<bool> is_class = ask(in.inspect, "isclass", self.obj);
  if (!is_class) return py::err(std::move(is_class).error());
  py::Result<bool> is_module = ask(in.inspect, "ismodule", self.obj);
  if (!is_module) return py::err(std::move(is_module).error());
  const bool is_callable = PyCallable_Check(self.obj.get()) != 0;

  std::vector<SharedPtr> parts;
  // The parts are stacked in the order they are pushed, each of the first three followed by a
  // blank line. An object without a signature adds neither the text nor the blank.
  if (is_callable) {
    py::Result<std::optional<vorn::Text>> sig = in.signature("", self.obj);
    if (!sig) return py::err(std::move(sig).error());
    if (*sig) {
      parts.push_back(shared_text(std::move(**sig)));
      parts.push_back(std::make_shared<Blank>());
    }
  }
  if (self.docs) {
    py::Result<std::optional<std::string>> doc = in.formatted_doc(self.obj);
    if (!doc) return py::err(std::move(doc).error());
    if (*doc) {
      vorn::Text t = vorn::Text::styled(**doc, "inspect.help");
      pretty::replace_control_characters(t);
      static const vorn::ReprHighlighter highlighter;
      highlighter.highlight(t);
      parts.push_back(shared_text(std::move(t)));
      parts.push_back(std::make_shared<Blank>());
    }
  }
  // The value panel is for plain instances: classes, modules and callables are left out even when
  // `value` is on.
  if (self.value && !*is_class && PyCallable_Check(self.obj.get()) == 0 && !*is_module) {
    py::Result<pretty::Layout> layout = pretty_layout(self.obj, SHOWN_LIMITS, true);
    if (!layout) return py::err(std::move(layout).error());
    auto view = std::make_unique<pretty::NativePretty>(pretty::Highlight::repr(), std::move(layout).value());
    vorn::Panel panel(std::move(view));
    panel.border_style = vorn::StyleType("inspect.value.border");
    panel.padding = vorn::PaddingSizes{0, 1, 0, 1};
    panel.expand = true;
    parts.push_back(std::make_shared<vorn::Panel>(std::move(panel)));
    parts.push_back(std::make_shared<Blank>());
  }
  // Two columns: the attribute name with its equals sign, aligned right, and the value, signature
  // or error.
  vorn::Table table = vorn::Table::grid();
  table.padding = vorn::PaddingSizes{0, 1, 0, 1};
  table.expand = false;
  vorn::ColumnOptions right;
  right.justify = vorn::Justify::Right;
  table.add_column_with(vorn::Cell(std::string()), right);
  table.add_column_with(vorn::Cell(std::string()), vorn::ColumnOptions());
  bool any_row = false;
  for (const Item& item : items) {
    const bool dunder = item.name.size() >= 2 && item.name.compare(0, 2, "__") == 0;
    vorn::Text key;
    key.append(item.name, vorn::StyleType(dunder ? "inspect.attr.dunder" : "inspect.attr"));
    key.append(" =", vorn::StyleType("inspect.equals"));
    pretty::replace_control_characters(key);
    if (item.failed) {
      // Laid over the whole "name =" text, after the attribute styles, to mark a row whose value
      // is the exception.
      key.stylize(vorn::StyleType("inspect.error"), 0, key.plain().size());
      py::Result<std::string> r = py::repr_of(item.value);
      if (!r) return py::err(std::move(r).error());
      table.add_row_cells({vorn::Cell(std::move(key)), vorn::Cell(repr_text(*r))});
      any_row = true;
      continue;
    }
    // Skipped silently: with `methods` off a callable gets no row, and any_row stays false if
    // nothing else does.
    if (item.callable && !self.methods) continue;
    if (item.callable) {
      py::Result<std::optional<vorn::Text>> sig = in.signature(item.name, item.value);
      if (!sig) return py::err(std::move(sig).error());
      // A callable for which no signature could be made is shown like ordinary data, by its pretty
      // form.
      if (!*sig) {
        py::Result<vorn::Cell> cell = pretty_cell(item.value);
        if (!cell) return py::err(std::move(cell).error());
        table.add_row_cells({vorn::Cell(std::move(key)), std::move(cell).value()});
        any_row = true;
        continue;
      }
      vorn::Text sig_text = std::move(**sig);
      if (self.docs) {
        py::Result<std::optional<std::string>> doc = in.formatted_doc(item.value);
        if (!doc) return py::err(std::move(doc).error());
        if (*doc) {
          // A one-line doc continues on the signature's line, as in "def f(x): Adds."; a longer
          // one starts on a line of its own so that its lines stay aligned.
          sig_text.append((*doc)->find('\n') != std::string::npos ? "\n" : " ");
          vorn::Text d = repr_text(**doc);
          d.stylize(vorn::StyleType("inspect.doc"), 0, d.plain().size());
          sig_text.append_text(d);
        }
      }
      table.add_row_cells({vorn::Cell(std::move(key)), vorn::Cell(std::move(sig_text))});
      any_row = true;
      continue;
    }
    py::Result<vorn::Cell> cell = pretty_cell(item.value);
    if (!cell) return py::err(std::move(cell).error());
    table.add_row_cells({vorn::Cell(std::move(key)), std::move(cell).value()});
    any_row = true;
  }
  // An empty table is never added. The line with the count replaces it when names were filtered
  // out; if none were, the report has neither.
  if (any_row) {
    parts.push_back(std::make_shared<vorn::Table>(std::move(table)));
  } else if (hidden != 0) {
    vorn::VornResult<vorn::Text> line = vorn::markup::render(fmt::format(
        "[b cyan]{}[/][i] attribute(s) not shown.[/i] Run [b][magenta]inspect[/]([not b]inspect[/])[/b] for options.",
        hidden));
    if (!line) return py::err(errors::MarkupError::new_err(line.error().message()));
    parts.push_back(shared_text(std::move(line).value()));
  }
  // The title.
  std::string title;
  if (self.title) {
    py::Result<std::optional<vorn::Text>> t = text::as_text(self.title);
    if (!t) return py::err(std::move(t).error());
    if (*t) {
      // The panel takes its title as a string, so a Text is turned into markup to keep its styles.
      title = to_markup(**t);
    } else {
      // Other titles are used as their str() without escaping, unlike the Text above and the
      // derived title below.
      py::Result<std::string> s = py::str_of(self.title);
      if (!s) return py::err(std::move(s).error());
      title = std::move(s).value();
    }
  } else {
    const bool as_itself = *is_class || is_callable || *is_module;
    // Classes, callables and modules are named by their own str(), other objects by that of their
    // type: 5 is titled <class 'int'>. The type is borrowed, which holds because self.obj keeps it
    // alive.
    py::Borrowed named = as_itself ? py::Borrowed(self.obj) : py::Borrowed(reinterpret_cast<PyObject*>(Py_TYPE(self.obj.get())));
    py::Result<std::string> s = py::str_of(named);
    if (!s) return py::err(std::move(s).error());
    title = to_markup(repr_text(*s));
  }
  vorn::Panel outer(std::make_unique<vorn::Renderables>(std::move(parts)));
  outer.title = std::move(title);
  outer.border_style = vorn::StyleType("scope.border");
  outer.padding = vorn::PaddingSizes{0, 1, 0, 1};
  outer.expand = false;
  return RenderablePtr(std::make_unique<vorn::Panel>(std::move(outer)));
}

py::Result<PyInspect> inspect_new(py::Borrowed obj, py::Borrowed title, bool help, bool methods, bool docs,
                                  bool private_, bool dunder, bool sort, bool all, bool value) {
  return resolve(obj, title, Switches{help, methods, docs, private_, dunder, sort, value, all});
}

py::Ref inspect_obj(const PyInspect& self) { return self.obj; }

const py::Class<PyInspect>& inspect_class() {
  // The class defaults `all` to True, so methods, private and dunder attributes are shown unless
  // it is turned off. The inspect function below defaults it to False.
  static const py::Class<PyInspect> cls(
      "pyvorn._inspect.Inspect", "`pyvorn._inspect.Inspect`: a renderable report on an object.",
      {
          py::init<&inspect_new>("Inspect(obj, *, title=None, help=False, methods=False, docs=True, private=False, "
                                 "dunder=False, sort=True, all=True, value=True)"),
          py::getter<&inspect_obj>("obj", "The object reported on."),
      });
  return cls;
}

py::Result<py::Unit> inspect_fn(py::Borrowed obj, py::Borrowed console, py::Borrowed title, bool help, bool methods,
                                bool docs, bool private_, bool dunder, bool sort, bool all, bool value) {
  // Resolved first, so a bad console argument fails before a report is made.
  py::Result<py::Ref> target = pretty::console_or_global(console);
  if (!target) return py::err(std::move(target).error());
  py::Result<py::Ref> package = py::import("pyvorn");
  if (!package) return py::err(std::move(package).error());
  PyObject* own = PyObject_GetAttrString(package->get(), "inspect");
  py::Ref own_fn = py::Ref::steal(own);
  // The package may not have the attribute; the pending error must be cleared, or it would disturb
  // the Python calls that follow.
  if (!own) PyErr_Clear();
  // Inspecting the package's own `inspect` function shows its full help, whatever switches were
  // passed. The comparison is by identity.
  if (own && own == obj.get()) help = methods = docs = true;
  PyTypeObject* type = inspect_class().type();
  if (!type) return py::err(py::Error::fetch());
  // Makes the same object that calling Inspect(...) from Python would, with the switches going
  // through the same resolve.
  py::Result<py::Ref> report_obj = py::checked(
      py::new_instance(type, resolve(obj, title, Switches{help, methods, docs, private_, dunder, sort, value, all})));
  if (!report_obj) return py::err(std::move(report_obj).error());
  // Looked up as a Python attribute, so a console that overrides print() receives the report.
  py::Result<py::Ref> print = py::getattr(*target, "print");
  if (!print) return py::err(std::move(print).error());
  py::Result<py::Ref> done = py::call(*print, *report_obj);
  if (!done) return py::err(std::move(done).error());
  return py::Unit{};
}

}  // namespace

py::Result<py::Unit> register_(PyObject* module) {
  // Ties the report routine to the class, so that printing an Inspect object is what runs it.
  py::Result<py::Unit> r = renderable::add_renderable_class_later<&report, &inspect_class>(module, "Inspect");
  if (!r) return r;
  // Static because Python's function objects keep pointers to their definitions.
  static const py::Functions fns{{
      py::function<&inspect_fn>("inspect",
                                "inspect(obj, *, console=None, title=None, help=False, methods=False, docs=True, "
                                "private=False, dunder=False, sort=True, all=False, value=True)",
                                "`pyvorn.inspect`: print a report on any object (the package's `inspect`\n"
                                "calls this with its console)."),
  }};
  return py::add_functions(module, fns);
}

}  // namespace pyvorn_native::code::inspect
