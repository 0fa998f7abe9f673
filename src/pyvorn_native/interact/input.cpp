// Input: the one-line text input with a mask, a Python validator, a history
// and a fixed list of suggestions.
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
#include "vorn_interact/components/input.h"

namespace pyvorn_native::interact {

namespace in = vorn_interact::components::input;

namespace {

// The mask `build_input` falls back on when `password` is set and no `mask` was given.
constexpr char32_t BULLET = U'\u2022';

// Holds only the settings, not a live widget: `InputBuild::input()` makes a new field from them
// for each run, so one Python object can be run again. The validator is the one Python reference
// reported to the collector, and it may lead back to this object, for instance through a bound
// method or a closure.
struct PyInput {
  InputBuild b;
  int traverse(visitproc visit, void* arg) const {
    // Null when no validator was given, and then there is nothing to visit. A nonzero result of
    // `visit` must be passed on, as the collector uses it to stop the walk.
    PyObject* v = b.validate.get();
    return v ? visit(v, arg) : 0;
  }
  // Breaks a reference cycle the collector found.
  void clear() { PyValue gone = std::move(b.validate); }
};

// Reads the suggestions in the order given; the first bad item ends the reading and its error is
// returned in place of the list. A bare str is refused first because it is itself iterable: "abc"
// would otherwise become the three suggestions "a", "b" and "c".
py::Result<std::vector<std::pair<std::string, std::optional<std::string>>>> suggestions_arg(py::Borrowed obj) {
  if (PyUnicode_Check(obj.get())) return py::err(py::type_error("suggestions must be an iterable, not a str"));
  std::vector<std::pair<std::string, std::optional<std::string>>> out;
  py::Result<py::Unit> r = py::for_each(obj, [&](py::Borrowed item) -> py::Result<py::Unit> {
    if (PyUnicode_Check(item.get())) {
      py::Result<std::string> s = py::from_python<std::string>(item);
      if (!s) return py::err(std::move(s).error());
      out.emplace_back(std::move(*s), std::nullopt);
      return py::Unit{};
    }
    // Tuple subclasses such as named tuples pass, but a two-item list does not.
    if (!PyTuple_Check(item.get())) return py::err(py::not_an_instance(item, "tuple"));
    const Py_ssize_t n = PyTuple_Size(item.get());
    // The length is checked before the items are fetched, since `PyTuple_GetItem` returns null
    // with an IndexError set when the index is out of range.
    if (n != 2)
      return py::err(py::value_error(fmt::format("expected tuple of length {}, but got tuple of length {}", 2, n)));
    py::Result<std::string> value = py::from_python<std::string>(PyTuple_GetItem(item.get(), 0));
    if (!value) return py::err(std::move(value).error());
    py::Result<std::optional<std::string>> why =
        py::from_python<std::optional<std::string>>(PyTuple_GetItem(item.get(), 1));
    if (!why) return py::err(std::move(why).error());
    out.emplace_back(std::move(*value), std::move(*why));
    return py::Unit{};
  });
  if (!r) return py::err(std::move(r).error());
  return out;
}

// The checking constructor behind Input(...), the form's text and masked
// fields.
py::Result<PyInput> build_input(std::string prompt, std::string value, std::optional<std::string> placeholder,
                                std::optional<std::string> default_, std::optional<std::string> help, bool password,
                                std::optional<std::string> mask, py::Borrowed validate, py::Borrowed history,
                                py::Borrowed suggestions, std::size_t limit) {
  PyInput in;
  InputBuild& b = in.b;
  // An empty `Borrowed` means the argument was left out (`new_input` passes these), and None means
  // the same, so both are tested here and for `validate` and `suggestions` below.
  if (history && !history.is_none()) {
    py::Result<std::vector<std::string>> h = texts(history, "history");
    if (!h) return py::err(std::move(h).error());
    b.history = std::move(*h);
  }
  // An explicit mask wins over `password` and masks on its own: `mask="*"` gives `*` whether
  // `password` is true or false, and `password=True` alone gives the bullet.
  if (mask) {
    py::Result<char32_t> c = one_char(*mask, "mask");
    if (!c) return py::err(std::move(c).error());
    b.mask = *c;
  } else if (password) {
    b.mask = BULLET;
  }
  if (validate && !validate.is_none()) {
    // Checked at construction, so a wrong argument fails in the caller's own line and not in the
    // middle of a run.
    if (!PyCallable_Check(validate.get())) return py::err(py::type_error("validate must be callable"));
    b.validate = PyValue(py::Ref::borrow(validate));
  }
  if (suggestions && !suggestions.is_none()) {
    auto s = suggestions_arg(suggestions);
    if (!s) return py::err(std::move(s).error());
    b.suggestions = std::move(*s);
    // Records that the argument was given, even if it held nothing: `suggestions=[]` still makes
    // `input()` hand the field an empty list, while None leaves the field's suggestions alone.
    b.has_suggestions = true;
  }
  b.prompt = std::move(prompt);
  b.value = std::move(value);
  b.placeholder = std::move(placeholder);
  b.default_ = std::move(default_);
  b.help = std::move(help);
  b.limit = limit;
  return in;
}

// The constructor called from Python. `value` comes in as a raw object so that leaving it out
// (null, an empty start text) differs from passing something; whatever is passed, None included,
// goes through `arg_as`, which is given the argument's name.
py::Result<PyInput> make_input(std::string prompt, py::Borrowed value,
                               std::optional<std::string> placeholder, std::optional<std::string> default_,
                               std::optional<std::string> help, bool password, std::optional<std::string> mask,
                               py::Borrowed validate, py::Borrowed history, py::Borrowed suggestions,
                               std::size_t limit) {
  std::string text;
  if (value) {
    py::Result<std::string> v = arg_as<std::string>(value, "value");
    if (!v) return py::err(std::move(v).error());
    text = std::move(*v);
  }
  return build_input(std::move(prompt), std::move(text), std::move(placeholder),
                     std::move(default_), std::move(help), password, std::move(mask), validate, history, suggestions,
                     limit);
}

std::string input_prompt(const PyInput& self) { return self.b.prompt; }
std::string input_value(const PyInput& self) { return self.b.value; }
std::optional<std::string> input_placeholder(const PyInput& self) { return self.b.placeholder; }
std::optional<std::string> input_default(const PyInput& self) { return self.b.default_; }
std::optional<std::string> input_help(const PyInput& self) { return self.b.help; }
py::Result<py::Ref> input_history(const PyInput& self) { return py::new_str_list(self.b.history); }
std::size_t input_limit(const PyInput& self) { return self.b.limit; }
// Derived from the mask, as the `password` flag itself is not stored: `Input("p", mask="*")`
// reports True here though `password` was never passed.
bool input_password(const PyInput& self) { return self.b.mask.has_value(); }
// None when nothing is masked, else a str of one character. The cast loses nothing for a code
// point, whose highest value is 0x10FFFF.
py::Result<py::Ref> input_mask(const PyInput& self) {
  if (!self.b.mask) return py::Ref::none();
  return py::checked(PyUnicode_FromOrdinal(static_cast<int>(*self.b.mask)));
}
// Builds a new list at each read, so changing it in Python leaves the widget as it was. Items
// always come back as pairs: a suggestion given as "a" reads as ("a", None).
py::Result<py::Ref> input_suggestions(const PyInput& self) {
  py::Result<py::Ref> out = py::checked(PyList_New(0));
  if (!out) return out;
  for (const auto& [value, why] : self.b.suggestions) {
    py::Result<py::Ref> v = py::new_str(value);
    if (!v) return v;
    py::Ref w = py::Ref::none();
    if (why) {
      py::Result<py::Ref> d = py::new_str(*why);
      if (!d) return d;
      w = std::move(*d);
    }
    py::Result<py::Ref> pair = py::tuple_of({*v, w});
    if (!pair) return pair;
    // `PyList_Append` takes its own reference, so the one held by `pair` is released at the end of
    // each pass.
    if (PyList_Append(out->get(), pair->get()) < 0) return py::err(py::Error::fetch());
  }
  return out;
}

// The class is described once, on the first call, and later calls return the same object;
// `new_input` and `add_input_class` both go through here and so share one type.
const py::Class<PyInput>& input_class() {
  static const py::Class<PyInput> cls(
      "pyvorn.interact.Input",
      "`Input(prompt, *, value=\"\", placeholder=None, default=None, help=None,\npassword=False, mask=None, "
      "validate=None, history=(), suggestions=(),\nlimit=5)`: one line of text with shell-like editing. "
      "`password=True`\nmasks what is typed with `\u2022` (`mask` picks another character).\n`validate(text)` "
      "returns `None`/`True` to accept, or a message (or\n`False`, or raises `ValueError`) to refuse. `suggestions` "
      "are `str`s\nor `(value, description)` pairs, filtered as you type; Tab accepts\none. A masked input keeps "
      "its `history` and `suggestions` unused: a\nsecret is never ranked, shown as a match or recalled."
      "\n"
      "\n"
      "Arguments:\n"
      "  prompt            the question shown before the field.\n"
      "  value=\"\"          the text to start with.\n"
      "  placeholder=None  the text shown while empty.\n"
      "  default=None      the answer when left empty, or None.\n"
      "  help=None         a line of help, or None.\n"
      "  password=False    mask what is typed.\n"
      "  mask=None         the character shown for each typed one.\n"
      "  validate=None     a callable checking the value, or None.\n"
      "  history=None      earlier answers (up and down keys), or None.\n"
      "  suggestions=None  completions offered, or None.\n"
      "  limit=5           the most suggestions shown at once.",
      {
          py::init<&make_input>("Input(prompt, *, value=\"\", placeholder=None, default=None, help=None, "
                                "password=False, mask=None, validate=None, history=None, suggestions=None, limit=5)"),
          py::getter<&input_prompt>("prompt", ""),
          py::getter<&input_value>("value", ""),
          py::getter<&input_placeholder>("placeholder", ""),
          py::getter<&input_default>("default", ""),
          py::getter<&input_help>("help", ""),
          py::getter<&input_history>("history", ""),
          py::getter<&input_limit>("limit", ""),
          py::getter<&input_mask>("mask", ""),
          py::getter<&input_password>("password", "Whether what is typed is masked."),
          py::getter<&input_suggestions>("suggestions", ""),
          py::method<&widget_ask>("ask", "ask($self, **options)", "Run the widget on the terminal and return the answer; `options` (its\n" "constructor's keywords) change its settings for this run."),
          py::method<&widget_headless>("headless", "headless($self, script=None, *, width=80, height=24)", WIDGET_HEADLESS_DOC),
      });
  return cls;
}

// The display form of an exception: its type's qualified name, ": ", its
// str() text.
std::string display_form(py::Borrowed exc) {
  // Stays in place when the qualified name can't be read, so a message is still made. A KeyError
  // raised with "x" gives `KeyError: 'x'`, since its str() is the repr of the key.
  std::string name = "?";
  if (py::Ref q = py::Ref::steal(PyType_GetQualName(Py_TYPE(exc.get())))) {
    py::Result<std::string> n = py::str_of(q);
    if (n) name = std::move(*n);
  }
  // A failed name lookup may leave an error set, and `str_of` can run Python code, which must not
  // start with one pending. The clear after it does the same for an exception whose own `__str__`
  // raises.
  if (PyErr_Occurred()) PyErr_Clear();
  py::Result<std::string> text = py::str_of(exc);
  if (PyErr_Occurred()) PyErr_Clear();
  return name + ": " + (text ? *text : std::string("<exception str() failed>"));
}

// The validation protocol: nothing accepts, a message refuses. Takes the
// interpreter lock for the call.
std::optional<std::string> run_validator(const PyValue& fn, const std::string& candidate) {
  // Declared first and so destroyed last: the references below are all dropped while the lock is
  // still held. What is returned is a plain C++ string that needs no lock.
  py::Gil gil;
  // With an error already pending, the text is refused without calling the validator.
  if (renderable::has_pending()) return std::string("invalid value");
  py::Result<py::Ref> arg = py::new_str(candidate);
  if (!arg) {
    renderable::report_error(std::move(arg).error());
    return std::string("invalid value");
  }
  py::Result<py::Ref> result = py::call(py::Borrowed(fn.get()), *arg);
  if (!result) {
    py::Error e = std::move(result).error();
    py::Ref exc = e.instance();
    if (!exc) return std::string("invalid value");
    // A ValueError or a subclass is the validator's way to refuse, so its text becomes the message
    // and nothing is reported: `int("x")` inside the validator refuses with Python's own wording.
    // Other exceptions are reported as errors and also refuse the text.
    if (PyErr_GivenExceptionMatches(exc.get(), PyExc_ValueError)) {
      py::Result<std::string> text = py::str_of(exc);
      if (!text) {
        PyErr_Clear();
        return std::string("invalid value");
      }
      return std::move(*text);
    }
    std::string message = display_form(exc);
    renderable::report_error(py::Error::of_instance(exc));
    return message;
  }
  if (result->is_none()) return std::nullopt;
  // A str refuses even when it is empty: the optional then holds "", which is not the same as
  // nullopt.
  if (PyUnicode_Check(result->get())) {
    py::Result<std::string> text = py::str_of(*result);
    if (!text) {
      renderable::report_error(std::move(text).error());
      return std::string("invalid value");
    }
    return std::move(*text);
  }
  // Compared by identity, so only the two bool objects count. A returned 1 equals True in Python
  // but is not accepted here; it falls through to the TypeError below.
  if (result->get() == Py_True) return std::nullopt;
  if (result->get() == Py_False) return std::string("invalid value");
  // Any other result is a mistake in the validator (a count, a list...), not
  // an answer: the run ends with a TypeError naming it.
  py::Result<std::string> shown = py::repr_of(*result);
  // The repr may itself raise; the error is dropped and the type name alone describes the result.
  if (!shown) PyErr_Clear();
  const std::string what = shown ? fmt::format("{} ({})", *shown, type_name(*result)) : type_name(*result);
  py::Error e = py::type_error(fmt::format("validate must return None, True, False or a str, not {}", what));
  py::Ref exc = e.instance();
  if (!exc) return std::string("invalid value");
  std::string message = display_form(exc);
  renderable::report_error(py::Error::of_instance(exc));
  return message;
}

}  // namespace

// Makes a new field at each call and gives it to the caller. The settings are only copied from,
// never moved, so the builder and the keymap function can call this repeatedly on the same
// `InputBuild`.
std::unique_ptr<in::Input> InputBuild::input() const {
  auto field = std::make_unique<in::Input>(prompt);
  field->with_limit(limit);
  if (mask) field->with_mask(*mask);
  if (!value.empty()) field->value(value);
  if (placeholder) field->with_placeholder(*placeholder);
  if (default_) field->with_default(*default_);
  if (help) field->with_help(*help);
  // The closure keeps its own `PyValue`, so the field can call the validator even after this
  // `InputBuild` is gone.
  if (validate.get())
    field->validate([fn = validate](const std::string& candidate) { return run_validator(fn, candidate); });
  // A masked input is a secret: its history and suggestions stay unused.
  if (!mask) {
    if (!history.empty()) field->with_history(history);
    if (has_suggestions) {
      in::Suggestions list;
      list.reserve(suggestions.size());
      for (const auto& [v, why] : suggestions) list.push_back(in::Suggestion{v, why});
      field->with_suggestions(std::move(list));
    }
  }
  return field;
}

bool is_input(py::Borrowed obj) { return is_instance<PyInput>(obj); }

// Returns a copy of the settings, so a run does not depend on the Python object staying alive. An
// object that holds no `PyInput` value gives the not-initialised error.
py::Result<InputBuild> input_prepare(py::Borrowed obj) {
  const PyInput* in = py::instance_value<PyInput>(obj);
  if (!in) return py::err(py::not_initialised());
  return in->b;
}

// The way for C++ code to make an `Input` object. It offers no mask character, history or
// suggestions: `password` selects the bullet, the empty `Borrowed`s count as left out, and 5 is
// the default limit of the Python constructor.
py::Result<py::Ref> new_input(std::string prompt, std::string value, std::optional<std::string> placeholder,
                              std::optional<std::string> default_, std::optional<std::string> help, bool password,
                              py::Borrowed validate) {
  py::Result<PyInput> in = build_input(std::move(prompt), std::move(value), std::move(placeholder),
                                       std::move(default_), std::move(help), password, std::nullopt, validate,
                                       py::Borrowed(), py::Borrowed(), 5);
  if (!in) return py::err(std::move(in).error());
  (void)input_class().type();
  // The call above makes sure the class exists before `to_python` wraps the value in an instance
  // of it.
  return py::checked(py::to_python(std::move(*in)));
}

namespace {

// The closure owns the settings and builds a separate field each time it is called.
Builder<std::string> input_builder(InputBuild b) {
  return [b = std::move(b)]() -> std::unique_ptr<comp::Component<std::string>> { return b.input(); };
}

}  // namespace

// Nullopt means only that `obj` is not an `Input`, so the caller can try another kind of widget; a
// failure is a filled optional that holds an error.
Driven drive_input(py::Borrowed obj, Mode& mode) {
  if (!is_input(obj)) return std::nullopt;
  py::Result<InputBuild> b = input_prepare(obj);
  if (!b) return py::Result<RecordData>(py::err(std::move(b).error()));
  // `mode` is moved from only here, after the type test and the copy have succeeded, so a caller
  // that got nullopt still has it whole.
  py::Result<Ran<std::string>> ran = execute<std::string>(input_builder(std::move(*b)), std::move(mode));
  if (!ran) return py::Result<RecordData>(py::err(std::move(ran).error()));
  return record(std::move(*ran), [](std::string text) -> py::Result<py::Ref> { return py::new_str(text); });
}

// The counterpart of `drive_input` for a widget inside a tree: it runs nothing, but pairs the
// builder with the function that turns the answer into a Python str.
Leaf input_leaf(py::Borrowed obj) {
  if (!is_input(obj)) return std::nullopt;
  py::Result<InputBuild> b = input_prepare(obj);
  if (!b) return py::Result<Node>(py::err(std::move(b).error()));
  return py::Result<Node>(leaf<std::string>(input_builder(std::move(*b)),
                                            [](std::string text) -> py::Result<py::Ref> { return py::new_str(text); }));
}

std::optional<py::Result<KeymapOf>> input_keymap(py::Borrowed obj) {
  if (!is_input(obj)) return std::nullopt;
  py::Result<InputBuild> b = input_prepare(obj);
  if (!b) return py::Result<KeymapOf>(py::err(std::move(b).error()));
  // The keymap is read from a field built for the purpose at each call. The closure returns by
  // value, so the result is formed before that temporary field is destroyed.
  return py::Result<KeymapOf>(KeymapOf([b = std::move(*b)]() { return b.input()->keymap(); }));
}

// The name passed here, `InteractInput`, differs from the type's own, `pyvorn.interact.Input`.
py::Result<py::Unit> add_input_class(PyObject* module) { return add_as_later<&input_class>(module, "InteractInput"); }

}  // namespace pyvorn_native::interact
