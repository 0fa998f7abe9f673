// The Python class Style: an engine style with the metadata as Python gave it
// and a link id, and the style-argument rule shared by every class.
#include "pyvorn_native/style/style.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "pyvorn_native/color/convert.h"
#include "pyvorn_native/errors.h"
#include "pyvorn_native/py/object.h"
#include "pyvorn_native/terminal_theme/terminal_theme.h"
#include "vorn/terminal_theme.h"
#include "pyvorn_native/py/later.h"

namespace pyvorn_native::style {

using py::checked;

namespace {

// Implements the Python classes Style and StyleStack over native values. Building, copying and
// combining styles lead to PyStyle::with_meta, which rebuilds the engine metadata from the marshal
// bytes and draws a link id from the counter below, the state that styles share. Arguments come in
// through style_type, resolved_style and parse_style; the last asks the engine first and walks the
// words a second time only to explain a failure. Rendering runs from render or test into
// render_with, which puts escape codes and then the hyperlink around the text. StyleStack keeps
// running sums made with PyStyle::add.
std::atomic<uint64_t> next_link_id{1};

// fetch_add returns the value before the increment, so the first id is "1", the next "2". Relaxed
// order is enough: ids have to differ between threads, but they order no other memory.
std::string draw_link_id() { return std::to_string(next_link_id.fetch_add(1, std::memory_order_relaxed)); }

}  // namespace

// Takes its arguments by value so that callers can move them in. It has no error result: metadata
// the engine cannot hold is not a failure, it just stays in `meta_bytes` alone. Passing no bytes
// does not clear metadata already in `core`; a caller who wants it gone must clear it there first,
// as without_color does.
PyStyle PyStyle::with_meta(vorn::Style core, std::optional<std::string> meta_bytes, bool meta_truthy) {
  if (meta_bytes) {
    py::Result<py::Ref> decoded = load_meta(*meta_bytes);
    if (decoded) {
      py::Result<vorn::Meta> meta = core_meta(*decoded);
      // Replaces the engine metadata as a whole, and only after every key and value has been
      // converted.
      if (meta) core.set_meta(std::move(meta).value());
    }
    // Any failure leaves the engine metadata as it was; the Python side keeps
    // the metadata in full.
    if (PyErr_Occurred()) PyErr_Clear();
  }
  PyStyle s;
  // Has to run before the two moves below, which empty `core` and `meta_bytes`. Bytes count even
  // when they hold an empty dictionary, so such a style gets an id although it is null.
  if (core.link() || meta_bytes) s.link_id = draw_link_id();
  s.core = std::move(core);
  s.meta_bytes = std::move(meta_bytes);
  // Keeps the rule that a truthy flag implies bytes. add picks its branch by the flag alone and
  // then takes or decodes the bytes of that side.
  s.meta_truthy = s.meta_bytes ? meta_truthy : false;
  return s;
}

// Has no way to report an error, so each step that fails ends in a style without metadata bytes,
// while the engine style keeps its own metadata. The id is new on each call: converting the same
// linked engine style twice gives two different link ids.
PyStyle PyStyle::from_core(const vorn::Style& core) {
  std::optional<std::string> bytes;
  bool truthy = false;
  if (const vorn::Meta* meta = core.meta()) {
    py::Ref dict = py::Ref::steal(PyDict_New());
    bool ok = static_cast<bool>(dict);
    for (const auto& [key, value] : meta->entries) {
      // After the first failure no further Python calls are made, since an exception may be
      // pending.
      if (!ok) break;
      py::Result<py::Ref> k = py::new_str(key);
      py::Result<py::Ref> v = meta_value_to_py(value);
      ok = k && v && PyDict_SetItem(dict.get(), k->get(), v->get()) == 0;
    }
    if (ok) {
      py::Result<std::string> dumped = dump_meta(dict);
      if (dumped) {
        bytes = std::move(dumped).value();
        // Empty engine metadata still yields bytes, but counts as falsy, so it does not keep the
        // style from being null.
        truthy = !meta->entries.empty();
      }
    }
    // Callers get a plain value and would not look for an exception, so a pending one must not
    // outlive this function.
    if (PyErr_Occurred()) PyErr_Clear();
  }
  return with_meta(core, std::move(bytes), truthy);
}

py::Result<PyStyle> PyStyle::add(const PyStyle& left, const PyStyle& right) {
  // A null operand returns the other side unchanged, link id included; no new id is drawn. As
  // is_null ignores empty metadata, a right side with nothing but an empty dictionary is dropped
  // here.
  if (right.is_null()) return left;
  if (left.is_null()) return right;
  vorn::Style combined = vorn::Style::combine(left.core, right.core);
  std::optional<std::string> bytes;
  bool truthy = false;
  // Only two truthy sides need merging. With {"a": 1, "b": 2} on the left and {"b": 3} on the
  // right, the update gives {"a": 1, "b": 3}: the right side wins for shared keys, and nested
  // values are replaced, not merged.
  if (left.meta_truthy && right.meta_truthy) {
    py::Result<py::Ref> l = meta_dict(left);
    if (!l) return py::err(std::move(l).error());
    py::Result<py::Ref> r = meta_dict(right);
    if (!r) return py::err(std::move(r).error());
    // Writes into the left dictionary, which meta_dict has just decoded for this call, so the left
    // style itself does not change.
    if (PyDict_Update(l->get(), r->get()) < 0) return py::err(py::Error::fetch());
    py::Result<std::string> dumped = dump_meta(*l);
    if (!dumped) return py::err(std::move(dumped).error());
    bytes = std::move(dumped).value();
    truthy = true;
  } else if (left.meta_truthy) {
    // With one truthy side its bytes are reused as they are, which saves decoding and serialising
    // them again.
    bytes = left.meta_bytes;
    truthy = true;
  } else {
    // Here the left side is falsy. The right side decides alone, so an empty dictionary on the
    // left is lost when the right has no metadata.
    bytes = right.meta_bytes;
    truthy = right.meta_truthy;
  }
  // The engine metadata is rebuilt from the merged bytes; if they do not convert, whatever
  // Style::combine produced stays. A link on the combined style, or bytes, brings a new id, so the
  // sum does not share the id of either operand.
  return with_meta(std::move(combined), std::move(bytes), truthy);
}

py::Error style_type_error() { return py::type_error("style must be a str or a Style"); }

// ---- style arguments

namespace {

// Declared ahead because to_python needs the class object, while its definition lists functions
// that come further down.
const py::Class<PyStyle>& style_class();

}  // namespace

const PyStyle* as_style(py::Borrowed obj) { return py::instance_value<PyStyle>(obj); }

py::Result<std::optional<vorn::StyleType>> style_type(py::Borrowed obj) {
  using Out = std::optional<vorn::StyleType>;
  if (!obj || obj.is_none()) return Out();
  // Only the engine part is taken; the marshal bytes and the link id stay behind with the Python
  // object.
  if (const PyStyle* s = as_style(obj)) return Out(vorn::StyleType(s->core));
  if (PyUnicode_Check(obj.get())) {
    py::Result<std::string> name = py::from_python<std::string>(obj);
    if (!name) return py::err(std::move(name).error());
    // The name is not checked at this point, so a misspelt definition passes here and fails only
    // when it is resolved. resolved_style is the variant that reports it at once.
    return Out(vorn::StyleType(std::move(name).value()));
  }
  return py::err(style_type_error());
}

namespace {

// An exact, case-sensitive match, so the answer depends on whether the caller passes the raw or
// the lower-cased form of a word.
bool is_attribute_word(std::string_view w) {
  static constexpr std::string_view words[] = {
      "b",     "d",      "i",      "u",      "r",       "c",       "s",        "o",
      "uu",    "dim",    "bold",   "blink",  "frame",   "italic",  "blink2",   "strike",
      "reverse", "conceal", "encircle", "overline", "underline", "underline2"};
  for (std::string_view x : words)
    if (x == w) return true;
  return false;
}

// The words of `definition` (str.split()), each as written and lower-cased.
struct Word {
  // blame classifies by `lower` and reads the word after "not" or "on" from `raw`. Its messages
  // follow suit: "on FOO" quotes FOO, while a lone FOO is quoted as foo.
  std::string raw, lower;
};

// Splitting and lower-casing go through Python's own str methods, so whitespace and case follow
// Unicode rules, not ASCII ones. A blank definition gives an empty vector.
py::Result<std::vector<Word>> split_words(std::string_view definition) {
  py::Result<py::Ref> text = py::new_str(definition);
  if (!text) return py::err(std::move(text).error());
  // A null format means a call without arguments, which splits on runs of whitespace and yields no
  // empty words.
  py::Result<py::Ref> parts = checked(PyObject_CallMethod(text->get(), "split", nullptr));
  if (!parts) return py::err(std::move(parts).error());
  std::vector<Word> out;
  Py_ssize_t n = PyList_Size(parts->get());
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject* w = PyList_GetItem(parts->get(), i);  // borrowed
    py::Result<std::string> raw = py::from_python<std::string>(w);
    if (!raw) return py::err(std::move(raw).error());
    py::Result<py::Ref> lowered = py::call_method(w, "lower");
    if (!lowered) return py::err(std::move(lowered).error());
    py::Result<std::string> lower = py::from_python<std::string>(*lowered);
    if (!lower) return py::err(std::move(lower).error());
    out.push_back({std::move(raw).value(), std::move(lower).value()});
  }
  return out;
}

// The message that explains why `definition` does not parse, or nothing.
py::Result<std::optional<std::string>> blame(std::string_view definition) {
  using Out = std::optional<std::string>;
  // There are three outcomes: an error result for a Python exception, a message for the first word
  // that cannot be accepted, and an empty optional when the walk finds nothing to object to. For
  // "bold not red", "bold" passes, "not" looks ahead, and "red" is no attribute, so the message
  // names red.
  py::Result<std::vector<Word>> words = split_words(definition);
  if (!words) return py::err(std::move(words).error());
  const std::vector<Word>& w = *words;
  for (size_t i = 0; i < w.size(); ++i) {
    const std::string& word = w[i].lower;
    if (is_attribute_word(word)) continue;
    if (word == "not") {
      // At the end of the definition there is no next word, and the message then reports an empty
      // string.
      std::string next = i + 1 < w.size() ? w[i + 1].raw : std::string();
      if (i + 1 < w.size() && is_attribute_word(next)) {
        // Skips the attribute just consumed; the loop's own increment then moves past it.
        ++i;
        continue;
      }
      return Out(fmt::format("expected style attribute after 'not', found {}", color::python_repr(next)));
    }
    if (word == "link") {
      if (i + 1 < w.size()) {
        // Whatever follows "link" is taken as the target unread, so in "link bold" the second word
        // is a URL and not an attribute.
        ++i;
        continue;
      }
      return Out(std::string("URL expected after 'link'"));
    }
    if (word == "on") {
      if (i + 1 >= w.size()) return Out(std::string("color expected after 'on'"));
      const std::string& next = w[i + 1].raw;
      py::Result<vorn::Color> c = color::parse(next);
      if (!c) {
        // A fetched error is a real Python exception and is passed on unchanged. Other errors only
        // supply the reason text for the message.
        if (c.error().is_fetched()) return py::err(std::move(c).error());
        return Out(fmt::format("unable to parse {} as background color; {}", color::python_repr(next),
                               c.error().message()));
      }
      ++i;
      continue;
    }
    // A word that is neither an attribute nor a keyword can only be a foreground colour.
    py::Result<vorn::Color> c = color::parse(word);
    if (!c) {
      if (c.error().is_fetched()) return py::err(std::move(c).error());
      return Out(fmt::format("unable to parse {} as color; {}", color::python_repr(word), c.error().message()));
    }
  }
  return Out();
}

}  // namespace

// The engine's verdict decides whether the definition is valid; blame only words the error, so a
// valid definition is never walked twice. An exception raised while explaining takes the place of
// the StyleSyntaxError.
py::Result<vorn::Style> parse_style(std::string_view definition) {
  vorn::VornResult<vorn::Style> parsed = vorn::Style::parse(definition);
  if (parsed) return std::move(parsed).value();
  py::Result<std::optional<std::string>> why = blame(definition);
  if (!why) return py::err(std::move(why).error());
  std::string message;
  if (*why) {
    message = std::move(**why);
  } else {
    // Reached when the engine refused a definition in which blame found no bad word. For the two
    // parsing kinds the bare message is used, for other kinds the full text of the error.
    const vorn::VornError& e = parsed.error();
    using K = vorn::VornError::Kind;
    message = (e.kind() == K::ColorParse || e.kind() == K::StyleSyntax) ? e.message() : e.to_string();
  }
  return py::err(errors::StyleSyntaxError::new_err(std::move(message)));
}

py::Result<std::optional<vorn::Style>> resolved_style(py::Borrowed obj) {
  using Out = std::optional<vorn::Style>;
  if (!obj || obj.is_none()) return Out();
  if (const PyStyle* s = as_style(obj)) return Out(s->core);
  if (PyUnicode_Check(obj.get())) {
    // A view is enough, because the definition is parsed before this function returns and the
    // caller holds `obj` until then.
    py::Result<std::string_view> text = py::from_python<std::string_view>(obj);
    if (!text) return py::err(std::move(text).error());
    py::Result<vorn::Style> s = parse_style(*text);
    if (!s) return py::err(std::move(s).error());
    return Out(std::move(s).value());
  }
  return py::err(style_type_error());
}

// Wraps the value as it stands, link id included, unlike the overload for engine styles, which
// goes through from_core. The object is always a plain Style, so adding instances of a subclass
// does not give the subclass back.
py::Result<py::Ref> to_python(PyStyle value) {
  PyTypeObject* t = style_class().type();
  if (!t) return py::err(py::Error::fetch());
  return checked(py::new_instance(t, std::move(value)));
}

py::Result<py::Ref> to_python(const vorn::Style& style) { return to_python(PyStyle::from_core(style)); }

// ---- the class

namespace {

// Sets the foreground and background colours given; None or absent leaves
// that one unset.
py::Result<py::Unit> set_colors(vorn::Style& core, py::Borrowed color, py::Borrowed bgcolor) {
  // The foreground goes first, so when the background fails `core` already has its new foreground.
  // Both callers discard it on error.
  if (color && !color.is_none()) {
    py::Result<vorn::Color> c = color::core_color(color);
    if (!c) return py::err(std::move(c).error());
    core.set_color(std::move(c).value());
  }
  if (bgcolor && !bgcolor.is_none()) {
    py::Result<vorn::Color> c = color::core_color(bgcolor);
    if (!c) return py::err(std::move(c).error());
    core.set_bgcolor(std::move(c).value());
  }
  return py::Unit{};
}

// Arguments are handled in a fixed order (attributes, colours, link, metadata) and the first
// failure ends construction, so with several bad arguments only the earliest in that order is
// reported. The link id is left to with_meta at the end.
py::Result<PyStyle> construct(py::Borrowed color, py::Borrowed bgcolor, py::Borrowed bold, py::Borrowed dim,
                              py::Borrowed italic, py::Borrowed underline, py::Borrowed blink, py::Borrowed blink2,
                              py::Borrowed reverse, py::Borrowed conceal, py::Borrowed strike,
                              py::Borrowed underline2, py::Borrowed frame, py::Borrowed encircle,
                              py::Borrowed overline, std::optional<std::string> link, py::Borrowed meta) {
  vorn::Style core;
  // The position in this array is the engine's attribute index: at i = 2 the loop reads `italic`
  // and sets attribute 2. The order must match the engine's numbering, and the array must have at
  // least ATTRIBUTE_COUNT entries.
  const py::Borrowed attrs[] = {bold,   dim,    italic, underline,  blink, blink2,   reverse,
                                conceal, strike, underline2, frame, encircle, overline};
  for (size_t i = 0; i < vorn::ATTRIBUTE_COUNT; ++i) {
    if (!attrs[i] || attrs[i].is_none()) continue;
    // Any object with a truth value is accepted. 0 sets the attribute to False, which differs from
    // leaving it unset: a False can switch off what a style below turned on.
    py::Result<bool> t = py::truth(attrs[i]);
    if (!t) return py::err(std::move(t).error());
    core.set_attr(i, *t);
  }
  if (auto r = set_colors(core, color, bgcolor); !r) return py::err(std::move(r).error());
  // An empty string counts as no link.
  if (link && !link->empty()) core.set_link(*link);
  std::optional<std::string> bytes;
  bool truthy = false;
  if (meta && !meta.is_none()) {
    // A value marshal cannot serialise raises here, so it is refused at construction and not when
    // the metadata is read later.
    py::Result<std::string> dumped = dump_meta(meta);
    if (!dumped) return py::err(std::move(dumped).error());
    py::Result<bool> t = py::truth(meta);
    if (!t) return py::err(std::move(t).error());
    // An empty dictionary ends up with bytes and a false flag: it is kept, compared and pickled as
    // metadata, yet the style still counts as null.
    bytes = std::move(dumped).value();
    truthy = *t;
  }
  return PyStyle::with_meta(std::move(core), std::move(bytes), truthy);
}

PyStyle cls_null(py::TypeArg) { return PyStyle{}; }

py::Result<PyStyle> cls_from_color(py::TypeArg, py::Borrowed color, py::Borrowed bgcolor) {
  vorn::Style core;
  if (auto r = set_colors(core, color, bgcolor); !r) return py::err(std::move(r).error());
  // Neither link nor bytes are present, so the link id stays empty.
  return PyStyle::with_meta(std::move(core), std::nullopt, false);
}

// Shared by from_meta and on. Bytes are passed on in each successful case, so the style gets a
// link id even for an empty dictionary.
py::Result<PyStyle> from_meta_object(py::Borrowed meta) {
  py::Result<std::string> dumped = dump_meta(meta);
  if (!dumped) return py::err(std::move(dumped).error());
  py::Result<bool> t = py::truth(meta);
  if (!t) return py::err(std::move(t).error());
  return PyStyle::with_meta(vorn::Style(), std::move(dumped).value(), *t);
}

py::Result<PyStyle> cls_from_meta(py::TypeArg, py::Borrowed meta) { return from_meta_object(meta); }

py::Result<PyStyle> cls_on(py::TypeArg, py::Borrowed meta, py::Borrowed handlers) {
  py::Ref dict;
  if (!meta || meta.is_none()) {
    dict = py::Ref::steal(PyDict_New());
    if (!dict) return py::err(py::Error::fetch());
  } else if (PyDict_Check(meta.get())) {
    dict = py::Ref::borrow(meta);
  } else {
    return py::err(py::not_an_instance(meta, "dict").while_processing("meta"));
  }
  if (handlers && PyDict_Check(handlers.get())) {
    Py_ssize_t pos = 0;
    PyObject *key, *value;
    // PyDict_Next hands out borrowed references and needs the walked dictionary to keep its size;
    // the new keys go into `dict`, not into `handlers`. A handler replaces an entry of the same
    // name: with "@click" already in the metadata, `click=f` overwrites it.
    while (PyDict_Next(handlers.get(), &pos, &key, &value)) {
      py::Result<std::string> k = py::from_python<std::string>(key);
      if (!k) return py::err(std::move(k).error());
      py::Result<py::Ref> name = py::new_str("@" + *k);
      if (!name) return py::err(std::move(name).error());
      if (PyDict_SetItem(dict.get(), name->get(), value) < 0) return py::err(py::Error::fetch());
    }
  }
  return from_meta_object(dict);
}

py::Result<PyStyle> cls_parse(py::TypeArg, std::string_view definition) {
  py::Result<vorn::Style> s = parse_style(definition);
  if (!s) return py::err(std::move(s).error());
  // The engine result goes through from_core so that a definition with a link also gets a link id.
  return PyStyle::from_core(*s);
}

std::string cls_normalize(py::TypeArg, std::string_view style) { return vorn::Style::normalize(style); }

// Tests for None only. A null style is falsy but still counts as a value and is returned, and the
// object comes back itself, not as a copy.
py::Result<py::Ref> cls_pick_first(py::TypeArg, py::Borrowed values) {
  Py_ssize_t n = PyTuple_Size(values.get());
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject* v = PyTuple_GetItem(values.get(), i);
    if (v && v != Py_None) return py::Ref::borrow(v);
  }
  return py::err(py::value_error("expected at least one non-None style"));
}

// Folds from the left, so later styles lie over earlier ones. An item that is not a Style raises
// TypeError; names are not resolved here.
py::Result<PyStyle> combine_iterable(py::Borrowed styles) {
  std::optional<PyStyle> acc;
  py::Result<py::Unit> added = py::for_each(styles, [&](py::Borrowed item) -> py::Result<py::Unit> {
    const PyStyle* s = as_style(item);
    if (!s) return py::err(py::not_an_instance(item, "Style"));
    // The first style is taken over whole instead of being added to a null style, so an iterable
    // with one style gives back its value with the same link id.
    if (!acc) {
      acc = *s;
      return py::Unit{};
    }
    py::Result<PyStyle> r = PyStyle::add(*acc, *s);
    if (!r) return py::err(std::move(r).error());
    acc = std::move(r).value();
    return py::Unit{};
  });
  if (!added) return py::err(std::move(added).error());
  if (!acc) {
    // An empty iterable has no first style to start from and ends in StopIteration, not in a null
    // style.
    PyErr_SetNone(PyExc_StopIteration);
    return py::err(py::Error::fetch());
  }
  return std::move(*acc);
}

py::Result<PyStyle> cls_combine(py::TypeArg, py::Borrowed styles) { return combine_iterable(styles); }
// The arguments arrive as a tuple, which is just another iterable, so both methods share the fold.
py::Result<PyStyle> cls_chain(py::TypeArg, py::Borrowed styles) { return combine_iterable(styles); }

// ---- properties

template <vorn::Attr A>
std::optional<bool> attr_of(const PyStyle& s) {
  // One template gives a separate function per attribute, which the getter table needs because it
  // binds functions at compile time.
  return s.core.attr(A);
}

py::Result<py::Ref> color_of(const PyStyle& s) {
  if (!s.core.color()) return py::Ref::none();
  return color::py_color(*s.core.color());
}
py::Result<py::Ref> bgcolor_of(const PyStyle& s) {
  if (!s.core.bgcolor()) return py::Ref::none();
  return color::py_color(*s.core.bgcolor());
}
std::optional<std::string> link_of(const PyStyle& s) {
  if (!s.core.link()) return std::nullopt;
  return *s.core.link();
}
std::string link_id_of(const PyStyle& s) { return s.link_id; }
bool transparent_background(const PyStyle& s) {
  const vorn::Color* bg = s.core.bgcolor();
  return !bg || bg->kind == vorn::ColorType::Default;
}
// Starts from an empty engine style and copies only the background, so attributes, link and
// metadata fall away without being cleared one by one.
PyStyle background_style(const PyStyle& s) {
  vorn::Style core;
  if (s.core.bgcolor()) core.set_bgcolor(*s.core.bgcolor());
  return PyStyle::with_meta(std::move(core), std::nullopt, false);
}
py::Result<py::Ref> meta_of(const PyStyle& s) { return meta_dict(s); }
PyStyle without_color(const PyStyle& s) {
  if (s.is_null()) return PyStyle{};
  vorn::Style core = s.core.without_color();
  // with_meta leaves the engine metadata alone when it gets no bytes, so it must be removed here.
  // A link survives, and the result then gets a new id.
  core.set_meta(std::nullopt);
  return PyStyle::with_meta(std::move(core), std::nullopt, false);
}

PyStyle copy(const PyStyle& s) {
  if (s.is_null()) return PyStyle{};
  // Passing the stored bytes on spares a serialisation; they are decoded once more to rebuild the
  // engine metadata.
  return PyStyle::with_meta(s.core, s.meta_bytes, s.meta_truthy);
}
// pickle makes a style again from its settings and its metadata (empty
// metadata included, which is not the same as none); the link id is drawn
// anew, as for a copy.
py::Result<py::Ref> style_reduce(py::Borrowed self) {
  // "meta" is left out of this list because its getter returns an empty dictionary for a style
  // without any, which would turn "none" into "empty" on the way through pickle. It is added below
  // only when bytes exist.
  py::Result<py::Ref> made = py::reduce_from_attributes(
      self, {}, {"color", "bgcolor", "bold", "dim", "italic", "underline", "blink", "blink2", "reverse", "conceal",
                 "strike", "underline2", "frame", "encircle", "overline", "link"});
  if (!made) return made;
  const PyStyle* s = py::instance_value<PyStyle>(self);
  if (s && s->meta_bytes) {
    py::Result<py::Ref> meta = meta_dict(*s);
    if (!meta) return meta;
    // Both lookups return borrowed references into `made`, so setting a key here changes the
    // tuple's own dictionary and nothing has to be put back.
    PyObject* keywords = PyTuple_GetItem(PyTuple_GetItem(made->get(), 1), 2);  // (make, (class, args, keywords))
    if (PyDict_SetItemString(keywords, "meta", meta->get()) < 0) return py::err(py::Error::fetch());
  }
  return made;
}
PyStyle clear_meta_and_links(const PyStyle& s) {
  if (s.is_null()) return PyStyle{};
  // With link and bytes both gone the result has an empty link id.
  return PyStyle::with_meta(s.core.clear_meta_and_links(), std::nullopt, false);
}
PyStyle update_link(const PyStyle& s, std::optional<std::string> link) {
  vorn::Style core = s.core;
  if (link && !link->empty()) core.set_link(*link);
  else core.set_link(std::nullopt);
  // The metadata is carried over, and its bytes alone are enough for a new id. Removing the link
  // from a style with metadata therefore still leaves a non-empty link id.
  return PyStyle::with_meta(std::move(core), s.meta_bytes, s.meta_truthy);
}

py::Result<std::string> get_html_style(const PyStyle& s, py::Borrowed theme) {
  if (!theme || theme.is_none()) return s.core.get_html_style(vorn::terminal_theme::DEFAULT_TERMINAL_THEME);
  const vorn::TerminalTheme* t = terminal_theme::as_terminal_theme(theme);
  // while_processing ties the TypeError to the argument "theme".
  if (!t) return py::err(py::not_an_instance(theme, "TerminalTheme").while_processing("theme"));
  return s.core.get_html_style(*t);
}

// The OSC 8 target of `link` as the engine writes it: controls and malformed
// bytes percent-encoded, so the target cannot end the sequence.
std::string safe_link(const std::string& link) {
  // A style with nothing but the link is rendered around a dummy "x", so the engine does the
  // encoding and this function only cuts the target out. If the output starts with the opener,
  // whose length is 5, a target "ab" lies at 5 and 6, the terminator is found at 7, and substr(5,
  // 2) returns "ab".
  vorn::Style only_link;
  only_link.set_link(link);
  std::string out = only_link.render("x", vorn::ColorSystem::Truecolor);
  constexpr std::string_view open = "\x1b]8;;";
  size_t start = out.find(open);
  // Without an opener or a terminator the target is an empty string.
  if (start == std::string::npos) return std::string();
  start += open.size();
  size_t end = out.find("\x1b\\", start);
  if (end == std::string::npos) return std::string();
  return out.substr(start, end - start);
}

py::Result<std::string> render_with(const PyStyle& s, std::string_view text, vorn::ColorSystem system,
                                    bool legacy_windows) {
  // Empty text yields no escape codes and no hyperlink, even for a style that sets both.
  if (text.empty()) return std::string();
  std::string codes;
  if (system == vorn::ColorSystem::Windows) {
    // For the Windows system the two colours are downgraded one by one, so the attribute codes
    // come from a style without colours; otherwise each colour would be written twice.
    codes = s.core.without_color().ansi_codes(vorn::ColorSystem::Truecolor);
    // The last argument tells foreground (true) from background (false).
    if (const vorn::Color* fg = s.core.color()) color::downgrade(*fg, system).append_ansi_codes(codes, true);
    if (const vorn::Color* bg = s.core.bgcolor()) color::downgrade(*bg, system).append_ansi_codes(codes, false);
  } else {
    codes = s.core.ansi_codes(system);
  }
  std::string out;
  // Without codes the text stays bare, so there is no reset sequence that would cancel formatting
  // around it.
  if (codes.empty()) {
    out = std::string(text);
  } else {
    // The 8 covers the fixed parts: 2 characters before the codes, the "m", and 4 for the reset, 7
    // in all. Codes "1" around "hi" need 10 characters and 11 are reserved.
    out.reserve(text.size() + codes.size() + 8);
    out += "\x1b[";
    out += codes;
    out += 'm';
    out += text;
    out += "\x1b[0m";
  }
  // The hyperlink is wrapped around the finished text, outside the colour codes, and is left out
  // for legacy Windows consoles.
  if (!legacy_windows && s.core.written_link()) {
    std::string wrapped = "\x1b]8;id=";
    // Terminals treat cells with the same id and target as one link, so text rendered in several
    // pieces from one style is highlighted together. That is why copies and sums draw new ids.
    wrapped += s.link_id;
    wrapped += ';';
    wrapped += safe_link(*s.core.written_link());
    wrapped += "\x1b\\";
    wrapped += out;
    // An empty target closes the hyperlink; without it the text that follows would belong to the
    // link too.
    wrapped += "\x1b]8;;\x1b\\";
    return wrapped;
  }
  return out;
}

py::Result<py::Ref> render(const PyStyle& s, std::string_view text, py::Borrowed color_system, bool legacy_windows) {
  vorn::ColorSystem system = vorn::ColorSystem::Truecolor;
  // Three cases: an absent argument means true colour, an explicit None means no styling at all,
  // so the text comes back bare and without its link, and a number selects the system.
  if (color_system) {
    if (color_system.is_none()) return py::new_str(text);
    py::Result<int64_t> n = py::from_python<int64_t>(color_system);
    if (!n) return py::err(std::move(n).error().while_processing("color_system"));
    py::Result<vorn::ColorSystem> cs = color::core_system(*n);
    if (!cs) return py::err(std::move(cs).error());
    system = *cs;
  }
  py::Result<std::string> out = render_with(s, text, system, legacy_windows);
  if (!out) return py::err(std::move(out).error());
  return py::new_str(*out);
}

py::Result<py::Ref> test(const PyStyle& s, std::optional<std::string> text) {
  // Without text, or with an empty one, the style's own definition serves as the sample;
  // render_with would return nothing for an empty string.
  std::string t = text && !text->empty() ? *text : s.core.definition();
  py::Result<std::string> out = render_with(s, t, vorn::ColorSystem::Truecolor, false);
  if (!out) return py::err(std::move(out).error());
  *out += '\n';
  // sys.stdout is looked up on each call, so output follows a stream that was replaced or
  // redirected at run time.
  py::Result<py::Ref> stdout_ = py::import_attr("sys", "stdout");
  if (!stdout_) return stdout_;
  py::Result<py::Ref> write = py::getattr(*stdout_, "write");
  if (!write) return write;
  py::Result<py::Ref> line = py::new_str(*out);
  if (!line) return line;
  py::Result<py::Ref> r = py::call(*write, *line);
  if (!r) return r;
  return py::Ref::none();
}

// ---- slots

py::Result<py::Ref> add_slot(py::Borrowed a, py::Borrowed b) {
  // Python may call this slot with the Style on either side, so the left operand needs a check
  // too. NotImplemented lets the other operand try, and Python raises TypeError if neither can
  // add.
  const PyStyle* left = as_style(a);
  if (!left) return py::not_implemented();
  // Adding None gives a new object with the same value, link id included.
  if (b.is_none()) return to_python(*left);
  const PyStyle* right = as_style(b);
  if (!right) return py::not_implemented();
  py::Result<PyStyle> r = PyStyle::add(*left, *right);
  if (!r) return py::err(std::move(r).error());
  return to_python(std::move(r).value());
}

// Metadata compared by value: equal bytes are equal; otherwise both sides are
// decoded and compared as Python objects.
py::Result<bool> meta_equal(const PyStyle& a, const PyStyle& b) {
  // Presence is part of the value: a style with an empty dictionary differs from one without
  // metadata.
  if (a.meta_bytes.has_value() != b.meta_bytes.has_value()) return false;
  // The comparison of bytes is the cheap way out. {"a": 1, "b": 2} and the same entries inserted
  // in reverse order serialise differently, so unequal bytes still need the decoded comparison
  // below.
  if (!a.meta_bytes || *a.meta_bytes == *b.meta_bytes) return true;
  py::Result<py::Ref> x = load_meta(*a.meta_bytes);
  if (!x) return py::err(std::move(x).error());
  py::Result<py::Ref> y = load_meta(*b.meta_bytes);
  if (!y) return py::err(std::move(y).error());
  // Returns -1 when a comparison raises, which must not be read as a truth value.
  int eq = PyObject_RichCompareBool(x->get(), y->get(), Py_EQ);
  if (eq < 0) return py::err(py::Error::fetch());
  return eq == 1;
}

py::Result<py::Ref> richcompare(const PyStyle& self, py::Borrowed other, int op) {
  // Only equality is defined; for "<" and the like Python ends up raising TypeError.
  if (op != Py_EQ && op != Py_NE) return py::not_implemented();
  const PyStyle* o = as_style(other);
  if (!o) return py::not_implemented();
  // The link id takes no part, so a style and its copy compare equal although their ids differ.
  // Metadata is decoded only when the engine styles already match.
  bool eq = self.core == o->core;
  if (eq) {
    py::Result<bool> m = meta_equal(self, *o);
    if (!m) return py::err(std::move(m).error());
    eq = *m;
  }
  // One expression serves both operators: for unequal styles and !=, `eq` is false and so is `op
  // == Py_EQ`, and false == false gives True.
  return py::Ref::borrow((eq == (op == Py_EQ)) ? Py_True : Py_False);
}

int64_t hash(const PyStyle& s) {
  // Metadata bytes take part only through their presence: two serialisations
  // of equal metadata may differ, and equal styles must hash alike.
  uint64_t h = s.core.hash();
  // Must stay in step with meta_equal, which tells present from absent metadata. Styles that
  // differ only in the contents of their bytes may collide here, and richcompare then separates
  // them.
  h ^= (s.meta_bytes ? 0x9e3779b97f4a7c15ull : 0x632be59bd9b4e019ull) + (h << 6) + (h >> 2);
  return static_cast<int64_t>(h);
}

// Follows is_null, so a style whose only setting is an empty metadata dictionary is false.
bool truth(const PyStyle& s) { return !s.is_null(); }

std::string str(const PyStyle& s) { return s.core.definition(); }

// Lists only what is set, so a null style without metadata bytes prints as "Style()". The link id
// is not shown.
py::Result<std::string> repr(const PyStyle& s) {
  std::vector<std::string> parts;
  if (const vorn::Color* c = s.core.color()) {
    py::Result<py::Ref> py_c = color::py_color(*c);
    if (!py_c) return py::err(std::move(py_c).error());
    py::Result<std::string> r = py::repr_of(*py_c);
    if (!r) return r;
    parts.push_back("color=" + *r);
  }
  if (const vorn::Color* c = s.core.bgcolor()) {
    py::Result<py::Ref> py_c = color::py_color(*c);
    if (!py_c) return py::err(std::move(py_c).error());
    py::Result<std::string> r = py::repr_of(*py_c);
    if (!r) return r;
    parts.push_back("bgcolor=" + *r);
  }
  for (size_t i = 0; i < vorn::ATTRIBUTE_COUNT; ++i) {
    std::optional<bool> a = s.core.attr(i);
    // An attribute set to False is printed, since it is not the same as an unset one.
    if (a) parts.push_back(fmt::format("{}={}", vorn::attribute_name(i), *a ? "True" : "False"));
  }
  if (const std::string* link = s.core.link()) parts.push_back("link=" + color::python_repr(*link));
  // Tests the bytes and not the flag, so an empty dictionary appears as "meta={}".
  if (s.meta_bytes) {
    py::Result<py::Ref> d = meta_dict(s);
    if (!d) return py::err(std::move(d).error());
    py::Result<std::string> r = py::repr_of(*d);
    if (!r) return r;
    parts.push_back("meta=" + *r);
  }
  return fmt::format("Style({})", fmt::join(parts, ", "));
}

constexpr const char* STYLE_DOC =
    "A terminal style: colours, attributes, a link and metadata.\n\n"
    "Styles are immutable; combine them with `+`."
    "\n"
    "\n"
    "Arguments:\n"
    "  color=None       the foreground Color, or None.\n"
    "  bgcolor=None     the background Color, or None.\n"
    "  bold=None        bold: None (unset), True or False.\n"
    "  dim=None         dim: None (unset), True or False.\n"
    "  italic=None      italic: None (unset), True or False.\n"
    "  underline=None   underline: None (unset), True or False.\n"
    "  blink=None       blink: None (unset), True or False.\n"
    "  blink2=None      blink2: None (unset), True or False.\n"
    "  reverse=None     reverse: None (unset), True or False.\n"
    "  conceal=None     conceal: None (unset), True or False.\n"
    "  strike=None      strike: None (unset), True or False.\n"
    "  underline2=None  underline2: None (unset), True or False.\n"
    "  frame=None       frame: None (unset), True or False.\n"
    "  encircle=None    encircle: None (unset), True or False.\n"
    "  overline=None    overline: None (unset), True or False.\n"
    "  link=None        the link, or None.\n"
    "  meta=None        the metadata as a new dictionary.";

// The class object is a function-local static: it is built on the first call, exactly once even
// with several threads, and later calls return the same one. The table fixes the Python names,
// signatures and help texts, so a change to a function's parameters has to be repeated in its
// signature string.
const py::Class<PyStyle>& style_class() {
  using A = vorn::Attr;
  static const py::Class<PyStyle> cls(
      "pyvorn.style.Style", STYLE_DOC,
      {
          py::init<&construct>(
              "Style(*, color=None, bgcolor=None, bold=None, dim=None, italic=None, underline=None, blink=None, "
              "blink2=None, reverse=None, conceal=None, strike=None, underline2=None, frame=None, encircle=None, "
              "overline=None, link=None, meta=None)"),
          py::classmethod<&cls_null>("null", "null($cls)", "The null style: nothing set."),
          py::classmethod<&cls_from_color>("from_color", "from_color($cls, color=None, bgcolor=None)",
                                           "A style with only the given colours."
                                           "\n"
                                           "\n"
                                           "Arguments:\n"
                                           "  color=None    the foreground Color, or None.\n"
                                           "  bgcolor=None  the background Color, or None."),
          py::classmethod<&cls_from_meta>("from_meta", "from_meta($cls, meta)",
                                          "A style that carries only `meta`."),
          py::classmethod<&cls_on>("on", "on($cls, meta=None, **handlers)",
                                   "A style carrying `meta` plus one \"@\" key per keyword handler."
                                   "\n"
                                   "\n"
                                   "Arguments:\n"
                                   "  meta=None   a dict of metadata, or None.\n"
                                   "  **handlers  handlers by event name (`click=...` becomes \"@click\")."),
          py::classmethod<&cls_parse>("parse", "parse($cls, style_definition)",
                                      "Parses a style definition such as \"bold red on white\"."
                                      "\n"
                                      "\n"
                                      "Arguments:\n"
                                      "  style_definition  a definition such as \"bold red on white\"."),
          py::classmethod<&cls_normalize>("normalize", "normalize($cls, style)",
                                          "The canonical text of a style definition."),
          py::classmethod<&cls_pick_first>("pick_first", "pick_first($cls, *values)",
                                           "The first value that is not None."
                                           "\n"
                                           "\n"
                                           "Arguments:\n"
                                           "  *values  styles or None."),
          py::classmethod<&cls_combine>("combine", "combine($cls, styles)",
                                        "The styles added together, left to right."),
          py::classmethod<&cls_chain>("chain", "chain($cls, *styles)",
                                      "The arguments added together, left to right."
                                      "\n"
                                      "\n"
                                      "Arguments:\n"
                                      "  *styles  the styles, each over the ones before."),
          py::getter<&attr_of<A::Bold>>("bold", "bold: None (unset), True or False."),
          py::getter<&attr_of<A::Dim>>("dim", "dim: None (unset), True or False."),
          py::getter<&attr_of<A::Italic>>("italic", "italic: None (unset), True or False."),
          py::getter<&attr_of<A::Underline>>("underline", "underline: None (unset), True or False."),
          py::getter<&attr_of<A::Blink>>("blink", "blink: None (unset), True or False."),
          py::getter<&attr_of<A::Blink2>>("blink2", "blink2: None (unset), True or False."),
          py::getter<&attr_of<A::Reverse>>("reverse", "reverse: None (unset), True or False."),
          py::getter<&attr_of<A::Conceal>>("conceal", "conceal: None (unset), True or False."),
          py::getter<&attr_of<A::Strike>>("strike", "strike: None (unset), True or False."),
          py::getter<&attr_of<A::Underline2>>("underline2", "underline2: None (unset), True or False."),
          py::getter<&attr_of<A::Frame>>("frame", "frame: None (unset), True or False."),
          py::getter<&attr_of<A::Encircle>>("encircle", "encircle: None (unset), True or False."),
          py::getter<&attr_of<A::Overline>>("overline", "overline: None (unset), True or False."),
          py::getter<&color_of>("color", "The foreground Color, or None."),
          py::getter<&bgcolor_of>("bgcolor", "The background Color, or None."),
          py::getter<&link_of>("link", "The link, or None."),
          py::getter<&link_id_of>("link_id", "The id written into the style's hyperlink (empty without one)."),
          py::getter<&transparent_background>("transparent_background",
                                              "True when there is no background or it is the default colour."),
          py::getter<&background_style>("background_style", "A style with only this style's background."),
          py::getter<&meta_of>("meta", "The metadata as a new dictionary."),
          py::getter<&without_color>("without_color", "This style without colours and metadata."),
          py::method<&copy>("copy", "copy($self)", "A copy of this style (with a new link id)."),
          py::method<&py::same_instance>("__copy__", "__copy__($self)", "This style: it never changes."),
          py::method<&py::same_instance_for_memo>("__deepcopy__", "__deepcopy__($self, memo, /)",
                                                   "This style: it never changes."),
          py::method<&style_reduce>("__reduce__", "__reduce__($self)",
                                     "The arguments that make this style again, for pickle."),
          py::method<&clear_meta_and_links>("clear_meta_and_links", "clear_meta_and_links($self)",
                                            "This style without link and metadata."),
          py::method<&update_link>("update_link", "update_link($self, link=None)",
                                   "This style with its link replaced (None removes it)."
                                   "\n"
                                   "\n"
                                   "Arguments:\n"
                                   "  link=None  the link, or None."),
          py::method<&get_html_style>("get_html_style", "get_html_style($self, theme=None)",
                                      "The CSS declarations of this style."
                                      "\n"
                                      "\n"
                                      "Arguments:\n"
                                      "  theme=None  the TerminalTheme giving colours their RGB value, or None."),
          py::method<&render>("render", "render($self, text=\"\", *, color_system=..., legacy_windows=False)",
                              "`text` wrapped in this style's escape sequences."
                              "\n"
                              "\n"
                              "Arguments:\n"
                              "  text=\"\"               the text to style.\n"
                              "  color_system=...      the colour system of the terminal.\n"
                              "  legacy_windows=False  render for a legacy Windows console."),
          py::method<&test>("test", "test($self, text=None)", "Writes `text` in this style to standard output."
          "\n"
          "\n"
          "Arguments:\n"
          "  text=None  the text, or None for a sample."),
          py::number<Py_nb_add, &add_slot>(),
          py::richcompare<&richcompare>(),
          py::hash<&hash>(),
          py::boolean<&truth>(),
          py::str<&str>(),
          py::repr<&repr>(),
      },
      py::ClassOptions{.subclassable = true, .weakrefs = false});
  return cls;
}

// ---- StyleStack

struct StyleStack {
  // Each entry is the full sum of everything up to it, not just the style that was pushed, so the
  // current style is simply the last entry.
  std::vector<PyStyle> stack;
};

StyleStack stack_new(const PyStyle& default_style) { return StyleStack{{default_style}}; }

// Returns a copy, so it stays valid when the stack changes; an empty stack gives the null style.
PyStyle stack_current(const StyleStack& s) { return s.stack.empty() ? PyStyle{} : s.stack.back(); }

py::Result<py::Unit> stack_push(StyleStack& s, const PyStyle& style) {
  PyStyle top = s.stack.empty() ? PyStyle{} : s.stack.back();
  // The sum is made before the vector is touched, so a failed addition leaves the stack as it was.
  // Pushing red on a stack whose top is bold stores "bold and red"; pushing a null style stores
  // the top once more.
  py::Result<PyStyle> r = PyStyle::add(top, style);
  if (!r) return py::err(std::move(r).error());
  s.stack.push_back(std::move(r).value());
  return py::Unit{};
}

py::Result<PyStyle> stack_pop(StyleStack& s) {
  if (s.stack.empty()) return py::err(py::index_error("list index out of range"));
  s.stack.pop_back();
  // The check is needed again after the removal, because back() on an empty vector is undefined.
  // From two entries, one pop leaves the bottom one and returns a copy of it.
  if (s.stack.empty()) return py::err(py::index_error("list index out of range"));
  return s.stack.back();
}

py::Result<std::string> stack_repr(const StyleStack& s) {
  std::vector<std::string> parts;
  for (const PyStyle& st : s.stack) {
    // Uses the same text as the repr of a single Style; the first entry that fails ends the whole
    // call with its error.
    py::Result<std::string> r = repr(st);
    if (!r) return r;
    parts.push_back(std::move(r).value());
  }
  return fmt::format("<stylestack [{}]>", fmt::join(parts, ", "));
}

// Built on first use like style_class, but without class options.
const py::Class<StyleStack>& stack_class() {
  static const py::Class<StyleStack> cls(
      "pyvorn.style.StyleStack", "A stack of styles; each pushed style is added to the one below it."
      "\n"
      "\n"
      "Arguments:\n"
      "  default_style  the style at the bottom of the stack.",
      {
          py::init<&stack_new>("StyleStack(default_style)"),
          py::getter<&stack_current>("current", "The style on top of the stack."),
          py::method<&stack_push>("push", "push($self, style)", "Pushes `style` added to the current top."),
          py::method<&stack_pop>("pop", "pop($self)", "Removes the top style and returns the new top."),
          py::repr<&stack_repr>(),
      });
  return cls;
}

}  // namespace

// The trailing underscore is there because `register` is a reserved word in C++. Style is built
// and added here, while StyleStack is handed over as the function that builds it, not as a
// finished class.
py::Result<py::Unit> register_(PyObject* module) {
  py::Result<py::Unit> r = py::add_class(module, style_class());
  if (!r) return r;
  return py::add_class_later<&stack_class>(module, "StyleStack");
}

}  // namespace pyvorn_native::style
