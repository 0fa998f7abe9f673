// Form: named text fields, choices and toggles answered together, the answer
// a dict.
#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "pyvorn_native/interact/common.h"
#include "pyvorn_native/interact/frame.h"
#include "pyvorn_native/interact/parts.h"
#include "pyvorn_native/interact/tree.h"
#include "pyvorn_native/interact/widgets.h"
#include "pyvorn_native/py/class.h"
#include "pyvorn_native/py/object.h"
#include "vorn_interact/components/form.h"
#include "vorn_interact/components/input.h"

namespace pyvorn_native::interact {

namespace fm = vorn_interact::components::form;

namespace {

// `options` holds at least one entry, since `form_choice` refuses an empty list before a
// ChoiceField is made; `form_builder` relies on that.
struct ChoiceField {
  std::string label;
  std::vector<std::string> options;
};
struct ToggleField {
  std::string label;
  bool on = false;
};
using FieldKind = std::variant<py::Ref, ChoiceField, ToggleField>;  // py::Ref: an Input object

// The Python-side form. `fields` keeps the order in which fields were added, and its names are
// unique because `push_field` refuses a repeat. A text field is a strong reference to a Python
// Input, while choices and toggles are plain C++ data.
struct PyForm {
  std::string title;
  std::vector<std::pair<std::string, FieldKind>> fields;

  // Reports the Input references to Python's cycle collector; the other two alternatives own no
  // Python objects. A non-zero result from `visit` stops the walk and is passed on, as the
  // collector's protocol requires.
  int traverse(visitproc visit, void* arg) const {
    for (const auto& [name, kind] : fields)
      if (const py::Ref* in = std::get_if<py::Ref>(&kind))
        if (int r = in->visit(visit, arg)) return r;
    return 0;
  }
  // Breaks a reference cycle the collector found: the form is left without
  // fields.
  void clear() { std::vector<std::pair<std::string, FieldKind>> gone = std::move(fields); }
};

using BuildKind = std::variant<InputBuild, ChoiceField, ToggleField>;
// A snapshot of a PyForm for one run, with each Input object replaced by its InputBuild. Fields
// added to the form afterwards do not reach a run that already has its snapshot.
struct FormBuild {
  std::string title;
  std::vector<std::pair<std::string, BuildKind>> fields;
};

PyForm make_form(std::string title) { return PyForm{std::move(title), {}}; }

// Appends the field unless the name is taken; returns the form.
py::Result<py::Ref> push_field(py::Borrowed self, std::string name, FieldKind kind) {
  // The exclusive borrow lasts until return, so the duplicate check and the append act as one
  // step. If the form is already borrowed, as while `form_prepare` reads it, the call fails
  // instead of changing the vector under the reader.
  py::ExclusiveBorrow hold(self.get());
  if (!hold.ok()) return py::err(py::already_borrowed());
  PyForm* form = py::instance_value<PyForm>(self);
  if (!form) return py::err(py::not_initialised());
  // A linear search that compares names exactly, so "Name" and "name" can coexist. A repeat
  // returns ValueError and leaves the form as it was.
  for (const auto& field : form->fields)
    if (field.first == name)
      return py::err(py::value_error(fmt::format("the form already has a field named {}", quoted(name))));
  form->fields.emplace_back(std::move(name), std::move(kind));
  // Hands back a new reference to the same form, which is what lets calls chain.
  return py::Ref::borrow(self);
}

// Builds a Python Input from the keywords and stores it through `push_field`, so a text field made
// here and one given to `form_input` are handled alike from then on.
py::Result<py::Ref> form_text(py::Borrowed self, std::string name, std::string label, py::Borrowed value,
                              std::optional<std::string> placeholder, std::optional<std::string> default_,
                              std::optional<std::string> help, py::Borrowed validate) {
  std::string text;
  // An absent `value` leaves `text` empty; one that is given must convert to a string, and a
  // failed conversion returns before an Input is created.
  if (value) {
    py::Result<std::string> v = arg_as<std::string>(value, "value");
    if (!v) return py::err(std::move(v).error());
    text = std::move(*v);
  }
  py::Result<py::Ref> in = new_input(std::move(label), std::move(text), std::move(placeholder), std::move(default_),
                                     std::move(help), false, validate);
  if (!in) return in;
  // The name is checked after the Input is built, so errors from `new_input` come before a
  // duplicate-name error. On a duplicate the new Input is simply released.
  return push_field(self, std::move(name), std::move(*in));
}

py::Result<py::Ref> form_masked(py::Borrowed self, std::string name, std::string label,
                                std::optional<std::string> default_, py::Borrowed validate) {
  // The `true` is the one setting that separates this from `form_text`, which passes false.
  // Starting text, placeholder and help are fixed as empty because the Python signature does not
  // offer them.
  py::Result<py::Ref> in =
      new_input(std::move(label), std::string(), std::nullopt, std::move(default_), std::nullopt, true, validate);
  if (!in) return in;
  return push_field(self, std::move(name), std::move(*in));
}

py::Result<py::Ref> form_input(py::Borrowed self, std::string name, py::Borrowed input) {
  if (!is_input(input)) {
    py::Error e = py::not_an_instance(input, "Input");
    e.while_processing("input");
    return py::err(std::move(e));
  }
  // Stores a reference to the caller's own Input, not a copy. Changes made to it after this call
  // are seen when `form_prepare` takes its snapshot, and the same Input may sit under two names.
  return push_field(self, std::move(name), py::Ref::borrow(input));
}

py::Result<py::Ref> form_choice(py::Borrowed self, std::string name, std::string label, py::Borrowed options) {
  // A Python string is itself a sequence, so without the first test "abc" would become the three
  // options "a", "b" and "c". Objects that are not sequences, such as a set or a generator, are
  // refused as well.
  if (PyUnicode_Check(options.get()) || !PySequence_Check(options.get())) {
    py::Error e = py::not_an_instance(options, "Sequence");
    e.while_processing("options");
    return py::err(std::move(e));
  }
  py::Result<std::vector<std::string>> list = texts(options, "options");
  if (!list) {
    py::Error e = std::move(list).error();
    e.while_processing("options");
    return py::err(std::move(e));
  }
  // Checked while adding, so the mistake surfaces at the `choice` call and not when the form runs.
  if (list->empty()) return py::err(py::value_error("a choice needs at least one option"));
  return push_field(self, std::move(name), ChoiceField{std::move(label), std::move(*list)});
}

py::Result<py::Ref> form_toggle(py::Borrowed self, std::string name, std::string label, bool on) {
  return push_field(self, std::move(name), ToggleField{std::move(label), on});
}

py::Result<py::Ref> form_fields(const PyForm& self) {
  std::vector<std::string> names;
  names.reserve(self.fields.size());
  // Copies names in the order of addition; the resulting list is separate from the form, so
  // editing it does not alter the fields.
  for (const auto& field : self.fields) names.push_back(field.first);
  return py::new_str_list(names);
}

const py::Class<PyForm>& form_class() {
  static const py::Class<PyForm> cls(
      "pyvorn.interact.Form",
      "`Form(title)`: named fields answered together. Add fields\nwith `text`, `masked`, `input`, `choice` and "
      "`toggle` (each returns the\nform, so calls chain). Tab and the arrows move between fields; Enter on\nthe last "
      "submits, after every field's validation passes. The answer is\na `dict` of field name to `str` (text and "
      "choices) or `bool` (toggles).",
      {
          py::init<&make_form>("Form(title)"),
          py::method<&form_text>(
              "text", "text($self, name, label, *, value=\"\", placeholder=None, default=None, help=None, validate=None)",
              "`text(name, label, *, value=\"\", placeholder=None, default=None,\nhelp=None, validate=None)`: a text field; the keywords are `Input`'s."
              "\n"
              "\n"
              "Arguments:\n"
              "  name              the field's key in the answer.\n"
              "  label             the label shown, or None for the name.\n"
              "  value=\"\"          the text to start with.\n"
              "  placeholder=None  the text shown while empty.\n"
              "  default=None      the answer when left empty, or None.\n"
              "  help=None         a line of help, or None.\n"
              "  validate=None     a callable checking the value, or None."),
          py::method<&form_masked>("masked", "masked($self, name, label, *, default=None, validate=None)",
                                   "A masked text field, for passwords and tokens."
                                   "\n"
                                   "\n"
                                   "Arguments:\n"
                                   "  name           the field's key in the answer.\n"
                                   "  label          the label shown, or None for the name.\n"
                                   "  default=None   the answer when left empty, or None.\n"
                                   "  validate=None  a callable checking the value, or None."),
          py::method<&form_input>("input", "input($self, name, input)",
                                  "A text field from a configured `Input`; its prompt is the label."
                                  "\n"
                                  "\n"
                                  "Arguments:\n"
                                  "  name   the field's key in the answer.\n"
                                  "  input  the Input component."),
          py::method<&form_choice>("choice", "choice($self, name, label, options)",
                                   "`choice(name, label, options)`: one of `options`, changed with Left,\nRight or Space."),
          py::method<&form_toggle>("toggle", "toggle($self, name, label, on=False)",
                                   "`toggle(name, label, on=False)`: yes or no, changed with Space, Left,\nRight, `y` and `n`."
                                   "\n"
                                   "\n"
                                   "Arguments:\n"
                                   "  name      the field's key in the answer.\n"
                                   "  label     the label shown, or None for the name.\n"
                                   "  on=False  the starting state."),
          py::getter<&form_fields>("fields", "The field names, in order."),
          py::method<&widget_ask>("ask", "ask($self, **options)", "Run the widget on the terminal and return the answer; `options` (its\n" "constructor's keywords) change its settings for this run."),
          py::method<&widget_headless>("headless", "headless($self, script=None, *, width=80, height=24)", WIDGET_HEADLESS_DOC),
      });
  return cls;
}

// Turns the Python form into a FormBuild while the interpreter lock is held. The drive, leaf and
// keymap functions below all begin with it, after their type check.
py::Result<FormBuild> form_prepare(py::Borrowed obj) {
  // The shared borrow covers the whole copy, so `push_field` cannot grow the vector during the
  // loop, even if preparing an Input were to run Python code.
  py::SharedBorrow hold(obj.get());
  if (!hold.ok()) return py::err(py::already_mutably_borrowed());
  const PyForm* form = py::instance_value<PyForm>(obj);
  if (!form) return py::err(py::not_initialised());
  FormBuild b;
  b.title = form->title;
  b.fields.reserve(form->fields.size());
  for (const auto& [name, kind] : form->fields) {
    if (const py::Ref* in = std::get_if<py::Ref>(&kind)) {
      // One Input that cannot be prepared fails the whole form; the partly filled build is
      // dropped.
      py::Result<InputBuild> snap = input_prepare(*in);
      if (!snap) return py::err(std::move(snap).error());
      b.fields.emplace_back(name, std::move(*snap));
    } else if (const auto* c = std::get_if<ChoiceField>(&kind)) {
      b.fields.emplace_back(name, *c);
    } else {
      // Ref and ChoiceField are ruled out by now, so `std::get` cannot throw for an ordinary
      // value.
      b.fields.emplace_back(name, std::get<ToggleField>(kind));
    }
  }
  return b;
}

Builder<fm::Answers> form_builder(FormBuild b) {
  // The lambda owns the snapshot and reads it as const, so it can be called more than once, each
  // call making a new engine form. `execute` calls it with the interpreter lock released, so code
  // added here must not touch Python objects without taking the lock.
  return [b = std::move(b)]() -> std::unique_ptr<comp::Component<fm::Answers>> {
    auto form = std::make_unique<fm::Form>(b.title);
    // Fields are added in snapshot order, which keeps the order the Python caller chose.
    for (const auto& [name, kind] : b.fields) {
      if (const auto* in = std::get_if<InputBuild>(&kind)) {
        form->input(name, std::move(*in->input()));
      } else if (const auto* c = std::get_if<ChoiceField>(&kind)) {
        (void)form->choice(name, c->label, c->options);  // never empty: checked when added
      } else {
        const auto& t = std::get<ToggleField>(kind);
        form->toggle(name, t.label, t.on);
      }
    }
    return form;
  };
}

}  // namespace

// Builds the answer dict, with the interpreter lock held. For a text field "name" answered "Ada"
// and a toggle "admin" left on, the result is {"name": "Ada", "admin": True}.
py::Result<py::Ref> form_answers(const fm::Answers& answers) {
  py::Result<py::Ref> out = py::checked(PyDict_New());
  if (!out) return out;
  for (const auto& [name, value] : answers) {
    py::Result<py::Ref> key = py::new_str(name);
    if (!key) return key;
    py::Ref v;
    if (const std::string* text = std::get_if<std::string>(&value)) {
      py::Result<py::Ref> s = py::new_str(*text);
      if (!s) return s;
      v = std::move(*s);
    } else {
      // Py_True and Py_False are shared objects and `v` releases a reference when it goes, so
      // `borrow` has to take one first.
      v = py::Ref::borrow(std::get<bool>(value) ? Py_True : Py_False);
    }
    // PyDict_SetItem takes its own references to key and value, so both `key` and `v` still
    // release theirs at the end of the iteration. On failure the pending Python exception becomes
    // the result and the partial dict is dropped.
    if (PyDict_SetItem(out->get(), key->get(), v.get()) < 0) return py::err(py::Error::fetch());
  }
  return out;
}

// There are three results: nullopt says the object is not a form, so another kind can be tried; an
// error says it is a form but could not be prepared or run; otherwise the run's record comes back.
Driven drive_form(py::Borrowed obj, Mode& mode) {
  if (!is_instance<PyForm>(obj)) return std::nullopt;
  py::Result<FormBuild> b = form_prepare(obj);
  if (!b) return py::Result<RecordData>(py::err(std::move(b).error()));
  // `mode` is moved from here, after the type check and the snapshot have succeeded, so a nullopt
  // return leaves it intact for the caller's next attempt.
  py::Result<Ran<fm::Answers>> ran = execute<fm::Answers>(form_builder(std::move(*b)), std::move(mode));
  if (!ran) return py::Result<RecordData>(py::err(std::move(ran).error()));
  // `record` calls the conversion for a finished answer; an interrupted or cancelled run gets an
  // outcome without a value.
  return record(std::move(*ran), [](fm::Answers a) -> py::Result<py::Ref> { return form_answers(a); });
}

// Makes the form usable as a node inside a larger component. It hands over the same builder and
// answer conversion as `drive_form` but runs nothing itself.
Leaf form_leaf(py::Borrowed obj) {
  if (!is_instance<PyForm>(obj)) return std::nullopt;
  py::Result<FormBuild> b = form_prepare(obj);
  if (!b) return py::Result<Node>(py::err(std::move(b).error()));
  return py::Result<Node>(leaf<fm::Answers>(form_builder(std::move(*b)),
                                            [](fm::Answers a) -> py::Result<py::Ref> { return form_answers(a); }));
}

std::optional<py::Result<KeymapOf>> form_keymap(py::Borrowed obj) {
  if (!is_instance<PyForm>(obj)) return std::nullopt;
  py::Result<FormBuild> b = form_prepare(obj);
  if (!b) return py::Result<KeymapOf>(py::err(std::move(b).error()));
  // The snapshot is taken now, but the engine form is built when the returned function is called.
  // That form is a temporary that lives just long enough to give its keymap, so no run state is
  // involved.
  return py::Result<KeymapOf>(KeymapOf([build = form_builder(std::move(*b))]() { return build()->keymap(); }));
}

py::Result<py::Unit> add_form_class(PyObject* module) { return add_as_later<&form_class>(module, "InteractForm"); }

}  // namespace pyvorn_native::interact
