// Choice, Confirm and Pager: a question answered by one of a few buttons, and
// any renderable paged with a search.
#include <string>
#include <vector>

#include <fmt/format.h>

#include "pyvorn_native/interact/common.h"
#include "pyvorn_native/interact/frame.h"
#include "pyvorn_native/interact/parts.h"
#include "pyvorn_native/interact/tree.h"
#include "pyvorn_native/interact/widgets.h"
#include "pyvorn_native/py/class.h"
#include "pyvorn_native/py/object.h"
#include "pyvorn_native/renderable/object.h"
#include "vorn_interact/components/confirm.h"
#include "vorn_interact/components/pager.h"

namespace pyvorn_native::interact {

namespace cf = vorn_interact::components::confirm;
namespace pg = vorn_interact::components::pager;

// ---- shared helpers

py::Result<char32_t> one_char(std::string_view text, std::string_view role) {
  // Both rejections below, empty text and a wrong byte count, share this error, so `role` should
  // read as the subject of the sentence, as "a choice's key" does in make_choice.
  auto refuse = [&] {
    return py::err(py::value_error(fmt::format("{} must be one character, got {}", role, quoted(text))));
  };
  if (text.empty()) return refuse();
  const auto lead = static_cast<unsigned char>(text[0]);
  // The lead byte alone gives the length of the UTF-8 sequence. A value from 0x80 to 0xBF is a
  // continuation byte and can't start a character, so it gets size 0 and is refused.
  const std::size_t size = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
  // The whole text has to be that one sequence. "ab" has a one-byte lead but two bytes, so it is
  // refused, and so is a letter followed by a combining mark, because the limit is one code point
  // and not one visible glyph.
  if (size == 0 || text.size() != size) return refuse();
  // The mask strips the length marker from the lead byte, then the loop adds six bits per
  // continuation byte. For "é" (C3 A9), 0xC3 & 0x1F gives 3, and (3 << 6) | 0x29 gives 0xE9.
  char32_t c = size == 1 ? lead : size == 2 ? lead & 0x1F : size == 3 ? lead & 0x0F : lead & 0x07;
  for (std::size_t i = 1; i < size; ++i) c = (c << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
  return c;
}

namespace {

// The inverse of one_char: picks the sequence length by the size of the code point and spreads its
// bits six at a time, highest first. U+20AC takes the three-byte branch and becomes E2 82 AC.
std::string utf8_of(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

}  // namespace

// Puts one character between single quotes for a repr, leaving the escaping of everything but the
// two quote characters to quoted.
std::string quoted_char(char32_t c) {
  // Quote characters are settled before quoted is called, because its delimiters are swapped for
  // single quotes below and an escape chosen for one delimiter need not suit the other.
  if (c == U'\'') return "'\\''";
  if (c == U'"') return "'\"'";
  const std::string q = quoted(utf8_of(c));
  // Drops the first and last character of the quoted text, which relies on quoted adding exactly
  // one delimiter at each end.
  return "'" + q.substr(1, q.size() - 2) + "'";
}

namespace {

// ---- Choice

struct PyChoice {
  cf::Choice choice;
};

// Used by the Python constructor and by choice_item for plain tuples, so both routes apply the
// same one-character rule to the key. The id and label are taken as they come, even when empty.
py::Result<PyChoice> make_choice(std::string id, std::string label, std::string key) {
  py::Result<char32_t> k = one_char(key, "a choice's key");
  if (!k) return py::err(std::move(k).error());
  return PyChoice{cf::Choice{std::move(id), std::move(label), *k}};
}

std::string choice_id(const PyChoice& self) { return self.choice.id; }
std::string choice_label(const PyChoice& self) { return self.choice.label; }
std::string choice_key(const PyChoice& self) { return utf8_of(self.choice.key); }
std::string choice_repr(const PyChoice& self) {
  return fmt::format("Choice({}, {}, {})", quoted(self.choice.id), quoted(self.choice.label),
                     quoted_char(self.choice.key));
}

// The class object is a function-local static: it is built on the first call, and later calls
// return the same one.
const py::Class<PyChoice>& choice_class() {
  static const py::Class<PyChoice> cls(
      "pyvorn.interact.Choice",
      "`Choice(id, label, key)`: one answer of a `Confirm`. `key` (one\ncharacter) picks it directly; a run answers "
      "its `id`.",
      {
          py::init<&make_choice>("Choice(id, label, key)"),
          py::getter<&choice_id>("id", ""),
          py::getter<&choice_label>("label", ""),
          py::getter<&choice_key>("key", ""),
          py::repr<&choice_repr>(),
      });
  return cls;
}

// ---- Confirm

const std::vector<cf::Choice>& yes_no() {
  static const std::vector<cf::Choice> pair{{"yes", "Yes", U'y'}, {"no", "No", U'n'}};
  return pair;
}

// The settings as Python gave them, already checked by make_confirm. No component is kept here;
// confirm_builder makes one from these values when it is needed.
struct PyConfirm {
  std::string title;
  // The only member that holds Python references, and so the only one traverse and clear deal
  // with. A new member holding a py::Ref would have to be added to both.
  std::vector<py::Ref> body;
  std::vector<std::string> warnings;
  // Empty means that no choices were given, and the yes/no pair applies. When set, the list has at
  // least one entry.
  std::optional<std::vector<cf::Choice>> choices;
  // When set, this equals the id of one of the choices in force.
  std::optional<std::string> default_;
  std::optional<std::size_t> body_height;

  // A non-zero result from the visitor ends the walk and is handed straight back, as the garbage
  // collector's protocol requires.
  int traverse(visitproc visit, void* arg) const {
    for (const py::Ref& b : body)
      if (int r = b.visit(visit, arg)) return r;
    return 0;
  }
  // Breaks a reference cycle the collector found.
  void clear() { std::vector<py::Ref> gone = std::move(body); }
};

// Accepts a Choice, whose value is copied, or a tuple of three strings such as ("save", "Save",
// "s"), which goes through make_choice. Anything else gives an error naming Choice.
py::Result<cf::Choice> choice_item(py::Borrowed item) {
  if (is_instance<PyChoice>(item)) return py::instance_value<PyChoice>(item)->choice;
  if (!PyTuple_Check(item.get())) return py::err(py::not_an_instance(item, "Choice"));
  const Py_ssize_t n = PyTuple_Size(item.get());
  // Checked before the loop so that indexes 0 to 2 are valid for PyTuple_GetItem, which returns a
  // borrowed reference that needs no release here.
  if (n != 3)
    return py::err(py::value_error(fmt::format("expected tuple of length {}, but got tuple of length {}", 3, n)));
  std::string parts[3];
  for (Py_ssize_t i = 0; i < 3; ++i) {
    py::Result<std::string> s = py::from_python<std::string>(PyTuple_GetItem(item.get(), i));
    if (!s) return py::err(std::move(s).error());
    parts[i] = std::move(*s);
  }
  py::Result<PyChoice> c = make_choice(std::move(parts[0]), std::move(parts[1]), parts[2]);
  if (!c) return py::err(std::move(c).error());
  return std::move(c->choice);
}

// Converts and checks the arguments one by one and returns at the first failure, so a PyConfirm
// exists only if everything passed. The default is matched last because it needs the final list of
// choices.
py::Result<PyConfirm> make_confirm(py::Borrowed title, py::Borrowed body, py::Borrowed warnings,
                                   py::Borrowed choices, py::Borrowed default_, py::Borrowed body_height) {
  PyConfirm c;
  c.title = "Are you sure?";
  // Only an omitted title keeps the text above. Unlike body, warnings and choices, a None is not
  // treated as omitted here and goes on to the string conversion.
  if (title) {
    py::Result<std::string> t = arg_as<std::string>(title, "title");
    if (!t) return py::err(std::move(t).error());
    c.title = std::move(*t);
  }
  py::Result<std::optional<std::string>> d = arg_as<std::optional<std::string>>(default_, "default");
  if (!d) return py::err(std::move(d).error());
  c.default_ = std::move(*d);
  py::Result<std::optional<std::size_t>> h = arg_as<std::optional<std::size_t>>(body_height, "body_height");
  if (!h) return py::err(std::move(h).error());
  c.body_height = *h;
  if (warnings && !warnings.is_none()) {
    py::Result<std::vector<std::string>> w = texts(warnings, "warnings");
    if (!w) return py::err(std::move(w).error());
    c.warnings = std::move(*w);
  }
  if (body && !body.is_none()) {
    // Only lists and tuples are spread into parts. Any other object, including another kind of
    // iterable, is kept as a single part. Items are not checked as renderables here; they are
    // turned into renderables in confirm_builder.
    if (PyList_Check(body.get()) || PyTuple_Check(body.get())) {
      py::Result<py::Unit> r = py::for_each(body, [&](py::Borrowed item) -> py::Result<py::Unit> {
        c.body.push_back(py::Ref::borrow(item));
        return py::Unit{};
      });
      if (!r) return py::err(std::move(r).error());
    } else {
      c.body.push_back(py::Ref::borrow(body));
    }
  }
  // None or an omitted argument selects the yes/no pair, while an empty iterable is an error,
  // since a question without buttons could not be answered.
  if (choices && !choices.is_none()) {
    std::vector<cf::Choice> list;
    py::Result<py::Unit> r = py::for_each(choices, [&](py::Borrowed item) -> py::Result<py::Unit> {
      py::Result<cf::Choice> one = choice_item(item);
      if (!one) return py::err(std::move(one).error());
      list.push_back(std::move(*one));
      return py::Unit{};
    });
    if (!r) return py::err(std::move(r).error());
    if (list.empty()) return py::err(py::value_error("a Confirm needs at least one choice"));
    c.choices = std::move(list);
  }
  if (c.default_) {
    // With no choices given, the default is looked up in the yes/no pair: "no" passes, while
    // "cancel" is refused. The match is on the exact id, not on the label or key.
    const std::vector<cf::Choice>& ids = c.choices ? *c.choices : yes_no();
    bool found = false;
    for (const cf::Choice& one : ids) found = found || one.id == *c.default_;
    if (!found)
      return py::err(py::value_error(fmt::format("default {} is not one of the choices' ids", quoted(*c.default_))));
  }
  return c;
}

std::string confirm_title(const PyConfirm& self) { return self.title; }
py::Result<py::Ref> confirm_warnings(const PyConfirm& self) { return py::new_str_list(self.warnings); }
std::optional<std::string> confirm_default(const PyConfirm& self) { return self.default_; }
std::optional<std::size_t> confirm_body_height(const PyConfirm& self) { return self.body_height; }
// Builds a new list on each call, so changing the result does not change the Confirm. A body given
// as a single renderable comes back as a one-item list, and no body as an empty one.
py::Result<py::Ref> confirm_body(const PyConfirm& self) {
  py::Result<py::Ref> out = py::checked(PyList_New(0));
  if (!out) return out;
  for (const py::Ref& b : self.body)
    if (PyList_Append(out->get(), b.get()) < 0) return py::err(py::Error::fetch());
  return out;
}
// Asks for the Choice type before wrapping anything, so its class has been set up even if nothing
// has used Choice yet. Each entry is a new Choice object holding a copy.
py::Result<py::Ref> confirm_choices(const PyConfirm& self) {
  (void)choice_class().type();
  py::Result<py::Ref> out = py::checked(PyList_New(0));
  if (!out) return out;
  for (const cf::Choice& c : self.choices ? *self.choices : yes_no()) {
    py::Result<py::Ref> one = py::checked(py::to_python(PyChoice{c}));
    if (!one) return one;
    if (PyList_Append(out->get(), one->get()) < 0) return py::err(py::Error::fetch());
  }
  return out;
}

const py::Class<PyConfirm>& confirm_class() {
  static const py::Class<PyConfirm> cls(
      "pyvorn.interact.Confirm",
      "`Confirm(title=\"Are you sure?\", *, body=None, warnings=(), choices=None,\ndefault=None, body_height=None)`: "
      "a question answered by a button.\n`body` is a renderable or a list of them, scrollable, with `warnings`\nunder "
      "it. The choices default to `Choice(\"yes\", \"Yes\", \"y\")` and\n`Choice(\"no\", \"No\", \"n\")`. The answer "
      "is the chosen choice's `id`;\n`default` (an id) is focused first, and is the answer without a\nterminal when "
      "the fallback is `\"default\"`."
      "\n"
      "\n"
      "Arguments:\n"
      "  title=\"Are you sure?\"  the question.\n"
      "  body=None              the text under it, or None.\n"
      "  warnings=None          lines shown as warnings, or None.\n"
      "  choices=None           the yes and no labels, or None for the defaults.\n"
      "  default=None           the choice selected at first.\n"
      "  body_height=None       the rows of the body, or None.",
      {
          py::init<&make_confirm>(
              "Confirm(title=\"Are you sure?\", *, body=None, warnings=None, choices=None, default=None, body_height=None)"),
          py::getter<&confirm_title>("title", ""),
          py::getter<&confirm_warnings>("warnings", ""),
          py::getter<&confirm_default>("default", ""),
          py::getter<&confirm_body_height>("body_height", ""),
          py::getter<&confirm_body>("body", ""),
          py::getter<&confirm_choices>("choices", "The choices (the yes/no pair when none were given)."),
          py::method<&widget_ask>("ask", "ask($self, **options)", "Run the widget on the terminal and return the answer; `options` (its\n" "constructor's keywords) change its settings for this run."),
          py::method<&widget_headless>("headless", "headless($self, script=None, *, width=80, height=24)", WIDGET_HEADLESS_DOC),
      });
  return cls;
}

// ---- Pager

struct PyPager {
  // Null once clear has run, so pager_renderable and pager_builder both test it and fall back to
  // None.
  py::Ref renderable;
  std::optional<std::string> search;

  int traverse(visitproc visit, void* arg) const { return renderable.visit(visit, arg); }
  void clear() { py::Ref gone = std::move(renderable); }
};

// Stores the object without checking that it can be rendered; the conversion waits until
// pager_builder.
PyPager make_pager(py::Borrowed renderable, std::optional<std::string> search) {
  return PyPager{py::Ref::borrow(renderable), std::move(search)};
}
py::Ref pager_renderable(const PyPager& self) { return self.renderable ? self.renderable : py::Ref::none(); }
std::optional<std::string> pager_search(const PyPager& self) { return self.search; }

const py::Class<PyPager>& pager_class() {
  static const py::Class<PyPager> cls(
      "pyvorn.interact.Pager",
      "`Pager(renderable, *, search=None)`: pages any renderable, rendered at\nthe terminal's width. The arrows, "
      "Space and PageUp/PageDown scroll,\n`/` searches, `n` and `N` move between matches, `q` or Escape closes.\n"
      "Without a terminal the content is written out. The answer is `None`."
      "\n"
      "\n"
      "Arguments:\n"
      "  renderable   what to page through.\n"
      "  search=None  the text to find first, or None.",
      {
          py::init<&make_pager>("Pager(renderable, *, search=None)"),
          py::getter<&pager_renderable>("renderable", ""),
          py::getter<&pager_search>("search", ""),
          py::method<&widget_ask>("ask", "ask($self, **options)", "Run the widget on the terminal and return the answer; `options` (its\n" "constructor's keywords) change its settings for this run."),
          py::method<&widget_headless>("headless", "headless($self, script=None, *, width=80, height=24)", WIDGET_HEADLESS_DOC),
      });
  return cls;
}

// ---- snapshots and runs

using Shared = std::shared_ptr<const vorn::Renderable>;

// Takes a snapshot: the body is converted to shared renderables now and the other settings are
// copied into the closure. The closure keeps no pointer to `self`, so it can outlive the
// PyConfirm, and calling it again gives a fresh component with the same settings.
Builder<std::string> confirm_builder(const PyConfirm& self) {
  std::vector<Shared> body;
  body.reserve(self.body.size());
  for (const py::Ref& b : self.body) body.push_back(renderable::PyRenderable::shared(b, std::nullopt));
  return [title = self.title, body = std::move(body), warnings = self.warnings, choices = self.choices,
          default_ = self.default_,
          height = self.body_height]() -> std::unique_ptr<comp::Component<std::string>> {
    auto dialog = std::make_unique<cf::Confirm>(title);
    for (const Shared& part : body) dialog->with_body(part);
    for (const std::string& w : warnings) dialog->warning(w);
    // The optional settings are passed on only when present, otherwise the component keeps its
    // own. The choices go in before the default, so the id names an entry of a list already in
    // place.
    if (choices) dialog->with_choices(*choices);
    if (default_) dialog->with_default(*default_);
    if (height) dialog->with_body_height(*height);
    return dialog;
  };
}

Builder<vorn::Unit> pager_builder(const PyPager& self) {
  py::Borrowed object = self.renderable ? py::Borrowed(self.renderable) : py::Borrowed(Py_None);
  return [content = Shared(renderable::PyRenderable::shared(object, std::nullopt)),
          search = self.search]() -> std::unique_ptr<comp::Component<vorn::Unit>> {
    auto pager = std::make_unique<pg::Pager>(content);
    if (search) pager->with_query(*search);
    return pager;
  };
}

// Runs a built component to its end and turns the outcome into a record, with `convert` mapping
// the C++ answer to a Python object. `mode` is moved from, so the caller must not rely on its
// value afterwards.
template <typename T>
Driven run_built(Builder<T> build, Mode& mode, auto&& convert) {
  py::Result<Ran<T>> ran = execute<T>(std::move(build), std::move(mode));
  if (!ran) return py::Result<RecordData>(py::err(std::move(ran).error()));
  return record(std::move(*ran), convert);
}

}  // namespace

// Has three outcomes: nullopt when `obj` is neither a Confirm nor a Pager, an error, or the record
// of a run. `mode` is consumed only once a type has matched and its value exists, so after nullopt
// the caller can still use it.
Driven drive_dialog(py::Borrowed obj, Mode& mode) {
  if (is_instance<PyConfirm>(obj)) {
    const PyConfirm* c = py::instance_value<PyConfirm>(obj);
    if (!c) return py::Result<RecordData>(py::err(py::not_initialised()));
    return run_built<std::string>(confirm_builder(*c), mode,
                                  [](std::string id) -> py::Result<py::Ref> { return py::new_str(id); });
  }
  if (is_instance<PyPager>(obj)) {
    const PyPager* p = py::instance_value<PyPager>(obj);
    if (!p) return py::Result<RecordData>(py::err(py::not_initialised()));
    return run_built<vorn::Unit>(pager_builder(*p), mode,
                                 [](vorn::Unit) -> py::Result<py::Ref> { return py::Ref::none(); });
  }
  return std::nullopt;
}

// `confirm` says which of the two types is wanted. A Pager with `confirm` true, or a Confirm with
// it false, gives nullopt just as an unrelated object does.
Leaf dialog_leaf(py::Borrowed obj, bool confirm) {
  if (confirm && is_instance<PyConfirm>(obj)) {
    const PyConfirm* c = py::instance_value<PyConfirm>(obj);
    if (!c) return py::Result<Node>(py::err(py::not_initialised()));
    return py::Result<Node>(
        leaf<std::string>(confirm_builder(*c), [](std::string id) -> py::Result<py::Ref> { return py::new_str(id); }));
  }
  if (!confirm && is_instance<PyPager>(obj)) {
    const PyPager* p = py::instance_value<PyPager>(obj);
    if (!p) return py::Result<Node>(py::err(py::not_initialised()));
    return py::Result<Node>(
        leaf<vorn::Unit>(pager_builder(*p), [](vorn::Unit) -> py::Result<py::Ref> { return py::Ref::none(); }));
  }
  return std::nullopt;
}

// The settings are captured now, but a component is built only when the KeymapOf is called. It
// lives just long enough to be asked for its keymap, which the lambda returns by value, so nothing
// refers to the component afterwards.
std::optional<py::Result<KeymapOf>> dialog_keymap(py::Borrowed obj) {
  if (is_instance<PyConfirm>(obj)) {
    const PyConfirm* c = py::instance_value<PyConfirm>(obj);
    if (!c) return py::Result<KeymapOf>(py::err(py::not_initialised()));
    return py::Result<KeymapOf>(KeymapOf([b = confirm_builder(*c)]() { return b()->keymap(); }));
  }
  if (is_instance<PyPager>(obj)) {
    const PyPager* p = py::instance_value<PyPager>(obj);
    if (!p) return py::Result<KeymapOf>(py::err(py::not_initialised()));
    return py::Result<KeymapOf>(KeymapOf([b = pager_builder(*p)]() { return b()->keymap(); }));
  }
  return std::nullopt;
}

// Registers the three classes in turn and returns the first error without trying the rest.
py::Result<py::Unit> add_dialog_classes(PyObject* module) {
  py::Result<py::Unit> r = add_as_later<&choice_class>(module, "InteractChoice");
  if (!r) return r;
  r = add_as_later<&confirm_class>(module, "InteractConfirm");
  if (!r) return r;
  return add_as_later<&pager_class>(module, "InteractPager");
}

}  // namespace pyvorn_native::interact
