/*
 * Asks a question on a console until the answer converts to the wanted type, as a Python base
 * class with four derived classes for `str`, `int`, `float` and `bool`. Calling an instance loops
 * over `pre_prompt`, `make_prompt`, `get_input` and `process_response`, looked up by name so that
 * a subclass can replace them. A bad answer is raised as `InvalidResponse`, which the loop
 * catches, passes to `on_validate_error` and then asks again; other errors leave the loop.
 * Settings are Python attributes: `init` sets them on the instance, and the `finish_` functions
 * put defaults on the classes.
 */
#include "pyvorn_native/live/prompt.h"

#include <fmt/format.h>

#include "pyvorn_native/live/mod.h"
#include "pyvorn_native/live/util.h"
#include "pyvorn_native/py/class.h"
#include "pyvorn_native/renderable/str.h"
#include "pyvorn_native/py/later.h"

namespace pyvorn_native::live::prompt {

namespace {

// The value types hold nothing: a prompt keeps its state in its __dict__.
template <int N>
struct PromptValue {
  // No Python reference is held here, so there is nothing to visit or clear. `N` is not used
  // inside; it just gives the five classes distinct C++ types.
  int traverse(visitproc, void*) const { return 0; }
  void clear() {}
};
using BaseValue = PromptValue<0>;
using PromptV = PromptValue<1>;
using IntValue = PromptValue<2>;
using FloatValue = PromptValue<3>;
using ConfirmValue = PromptValue<4>;

// Ignores its arguments, since `__init__` does the work. A Python subclass may thus take other
// constructor arguments and pass the right ones on to `__init__`.
template <int N>
PromptValue<N> make(py::Borrowed, py::Borrowed) {
  return {};
}

// Ellipsis stands for "no default", which leaves None free to be a real default. An empty
// reference is not Ellipsis, so callers replace it first.
bool is_ellipsis(py::Borrowed o) { return o && o.get() == Py_Ellipsis; }

py::Result<py::Unit> set(py::Borrowed obj, const char* name, py::Borrowed value) {
  if (PyObject_SetAttrString(obj.get(), name, value.get()) < 0) return py::err(py::Error::fetch());
  return py::Unit{};
}

py::Borrowed boolean(bool v) { return py::Borrowed(v ? Py_True : Py_False); }

py::Result<py::Ref> str_method(py::Borrowed s, const char* name) { return py::call_method(s, name); }

// `str(obj)` as a Python str.
py::Result<py::Ref> str_obj(py::Borrowed obj) { return py::checked(PyObject_Str(obj.get())); }

// The comparison can run Python code and fail, so it has three outcomes: error, equal and not
// equal.
py::Result<bool> equal(py::Borrowed a, py::Borrowed b) {
  int r = PyObject_RichCompareBool(a.get(), b.get(), Py_EQ);
  if (r < 0) return py::err(py::Error::fetch());
  return r == 1;
}

// An InvalidResponse carrying the instance's attribute `message_attr`.
py::Error invalid_response(py::Borrowed self, const char* message_attr) {
  py::Result<py::Ref> cls = glue_attr("InvalidResponse");
  if (!cls) return std::move(cls).error();
  py::Result<py::Ref> message = py::getattr(self, message_attr);
  if (!message) return std::move(message).error();
  py::Result<py::Ref> exc = py::call(*cls, *message);
  if (!exc) return std::move(exc).error();
  return py::Error::of_instance(*exc);
}

// Takes the outer whitespace off, so " yes " becomes "yes". A value that is not a `str` is a type
// error and not an invalid answer, so it is not asked again.
py::Result<py::Ref> value_arg(py::Borrowed value) {
  if (!PyUnicode_Check(value.get())) return py::err(py::not_an_instance(value, "str").while_processing("value"));
  return str_method(value, "strip");
}

// Stores the settings as attributes. The prompt ends up as an object in any case: a missing one
// becomes an empty text in the prompt style, a string is read as markup, and anything else is kept
// as it is.
py::Result<py::Unit> init(py::Borrowed self, py::Borrowed prompt, py::Borrowed console, bool password,
                          py::Borrowed choices, bool case_sensitive, bool show_default, bool show_choices) {
  py::Result<py::Ref> c = console_or_global(console);
  if (!c) return py::err(std::move(c).error());
  if (auto r = set(self, "console", *c); !r) return r;
  py::Ref question;
  if (!prompt || prompt.is_none()) {
    py::Result<py::Ref> t = new_text(vorn::Text::styled("", vorn::StyleType("prompt")));
    if (!t) return py::err(std::move(t).error());
    question = std::move(*t);
  } else if (PyUnicode_Check(prompt.get())) {
    py::Result<std::string> s = to_str(prompt);
    if (!s) return py::err(std::move(s).error());
    py::Result<vorn::Text> t = renderable::render_str_with(*s, true, true, false, {}, py::Borrowed(), std::nullopt);
    if (!t) return py::err(std::move(t).error());
    // Set as the base style, so that styles from the markup lie on top of it.
    t->set_base_style(vorn::StyleType("prompt"));
    py::Result<py::Ref> made = new_text(std::move(*t));
    if (!made) return py::err(std::move(made).error());
    question = std::move(*made);
  } else {
    question = py::Ref::borrow(prompt);
  }
  if (auto r = set(self, "prompt", question); !r) return r;
  if (auto r = set(self, "password", boolean(password)); !r) return r;
  // Set just when given. Otherwise the class attribute shows through: None for most prompts, but
  // the yes and no answers for `Confirm`, which storing None here would hide.
  if (choices && !choices.is_none()) {
    if (auto r = set(self, "choices", choices); !r) return r;
  }
  if (auto r = set(self, "case_sensitive", boolean(case_sensitive)); !r) return r;
  if (auto r = set(self, "show_default", boolean(show_default)); !r) return r;
  return set(self, "show_choices", boolean(show_choices));
}

// The `tp_init` slot reports success as 0 and failure as -1 with an error set. The object that the
// call returns is released by `r`.
int init_slot(PyObject* self, PyObject* args, PyObject* kwargs) {
  py::Ref r = py::Ref::steal(py::detail::call_slot<&init>(self, args, kwargs));
  return r ? 0 : -1;
}

// Made like an ordinary method, for its name and signature, and then turned into a type slot,
// since Python calls `__init__` through `tp_init` when an instance is created.
py::Member init_row() {
  py::Member m = py::method<&init>("__init__",
                                   "__init__($self, prompt=None, *, console=None, password=False, choices=None, "
                                   "case_sensitive=True, show_default=True, show_choices=True)",
                                   "");
  m.kind = py::Member::Kind::Slot;
  m.flags = Py_tp_init;
  m.fn = reinterpret_cast<void*>(&init_slot);
  return m;
}

// Creates an instance of the class it was called on and calls it at once, so `IntPrompt.ask`
// converts with `IntPrompt`. Arguments pass through the Python call, so a subclass's own
// `__init__` sees them too.
py::Result<py::Ref> ask(py::TypeArg cls, py::Borrowed prompt, py::Borrowed console, py::Borrowed password,
                        py::Borrowed choices, py::Borrowed case_sensitive, py::Borrowed show_default,
                        py::Borrowed show_choices, py::Borrowed default_, py::Borrowed stream) {
  py::Ref question;
  if (!prompt || prompt.is_none()) {
    py::Result<py::Ref> e = py::new_str("");
    if (!e) return e;
    question = std::move(*e);
  } else {
    question = py::Ref::borrow(prompt);
  }
  py::Result<py::Ref> made = py::call_kw(py::Borrowed(reinterpret_cast<PyObject*>(cls.type)), {question},
                                         {{"console", console ? console : py::Borrowed(Py_None)},
                                          {"password", password},
                                          {"choices", choices ? choices : py::Borrowed(Py_None)},
                                          {"case_sensitive", case_sensitive},
                                          {"show_default", show_default},
                                          {"show_choices", show_choices}});
  if (!made) return made;
  // An omitted default becomes Ellipsis, while an explicit None is passed on and is returned for
  // an empty answer.
  return py::call_kw(*made, {}, {{"default", default_ ? default_ : py::Borrowed(Py_Ellipsis)},
                                 {"stream", stream ? stream : py::Borrowed(Py_None)}});
}

// The answer without its line break. Read from a stream, an answer that is
// the empty string (no line break at all) is the end of the input.
py::Result<py::Ref> trim_answer(py::Borrowed answer, bool from_stream) {
  // Anything but a string is passed through; `value_arg` refuses it later with a type error.
  if (!PyUnicode_Check(answer.get())) return py::Ref::borrow(answer);
  Py_ssize_t n = PyUnicode_GetLength(answer.get());
  if (n == 0) {
    // A stream at its end keeps giving empty strings. Without the error, a prompt that refuses an
    // empty answer would go round for ever.
    if (from_stream) {
      PyErr_SetString(PyExc_EOFError, "the prompt's input stream ended");
      return py::err(py::Error::fetch());
    }
    return py::Ref::borrow(answer);
  }
  // At most one line break is taken off. "yes\r\n" has length 5: the line feed at index 4 sets
  // `end` to 4, the carriage return at index 3 lowers it to 3, and "yes" is left. "\n" alone gives
  // an empty answer, and a carriage return without a line feed stays.
  if (PyUnicode_ReadChar(answer.get(), n - 1) != '\n') return py::Ref::borrow(answer);
  Py_ssize_t end = n - 1;
  if (end > 0 && PyUnicode_ReadChar(answer.get(), end - 1) == '\r') --end;
  return py::checked(PyUnicode_Substring(answer.get(), 0, end));
}

// The loop behind `__call__`. It ends with a value, with the default, or with an error other than
// `InvalidResponse`; there is no limit on the number of tries.
py::Result<py::Ref> call(py::Borrowed self, py::Borrowed default_, py::Borrowed stream) {
  // Looked up once before the loop, so a failure shows before the user is asked.
  py::Result<py::Ref> invalid = glue_attr("InvalidResponse");
  if (!invalid) return invalid;
  py::Borrowed def = default_ ? default_ : py::Borrowed(Py_Ellipsis);
  py::Borrowed str_stream = stream ? stream : py::Borrowed(Py_None);
  for (;;) {
    if (auto r = py::call_method(self, "pre_prompt"); !r) return r;
    py::Result<py::Ref> question = py::call_method(self, "make_prompt", def);
    if (!question) return question;
    // Read again in each round, so a hook that changes the instance, such as `on_validate_error`,
    // takes effect at the next question.
    py::Result<py::Ref> console = py::getattr(self, "console");
    if (!console) return console;
    py::Result<py::Ref> password = py::getattr(self, "password");
    if (!password) return password;
    py::Result<py::Ref> get_input = py::getattr(self, "get_input");
    if (!get_input) return get_input;
    py::Result<py::Ref> raw = py::call_kw(*get_input, {*console, *question, *password}, {{"stream", str_stream}});
    if (!raw) return raw;
    py::Result<py::Ref> answer = trim_answer(*raw, !str_stream.is_none());
    if (!answer) return answer;
    // An empty answer returns the default object itself, with no conversion and no check against
    // the choices: a default of None comes back as None even from `IntPrompt`. An answer of blanks
    // is not empty here and goes on to `process_response`.
    if (!is_ellipsis(def)) {
      py::Result<py::Ref> empty = py::new_str("");
      if (!empty) return empty;
      py::Result<bool> blank = equal(*answer, *empty);
      if (!blank) return py::err(std::move(blank).error());
      if (*blank) return py::Ref::borrow(def);
    }
    py::Result<py::Ref> value = py::call_method(self, "process_response", *answer);
    if (value) return value;
    py::Error e = std::move(value).error();
    // A refused answer is the one error that leads to another round. A keyboard interrupt or the
    // end of the stream goes to the caller.
    if (!e.matches(invalid->get())) return py::err(std::move(e));
    py::Ref exc = e.instance();
    if (!exc) return py::err(py::Error::fetch());
    // Gets the answer as typed, without its line break, together with the exception. An error
    // raised by the hook ends the prompt.
    if (auto r = py::call_method(self, "on_validate_error", *answer, exc); !r) return r;
  }
}

py::Member call_row() { return py::call<&call>("__call__($self, *, default=..., stream=None)"); }

void pre_prompt(py::Borrowed) {}

// Joins the parts in a fixed order. The prompt "Name" with choices "a" and "b", the default "a"
// and the suffix ": " gives "Name [a/b] (a): ".
py::Result<py::Ref> make_prompt(py::Borrowed self, py::Borrowed default_) {
  py::Result<py::Ref> prompt = py::getattr(self, "prompt");
  if (!prompt) return prompt;
  vorn::Text out;
  // A text object keeps its styles; any other prompt object is turned into a plain string.
  if (std::optional<vorn::Text> t = core_text(*prompt)) {
    out = std::move(*t);
  } else {
    py::Result<std::string> s = to_str(*prompt);
    if (!s) return py::err(std::move(s).error());
    out = vorn::Text(*s);
  }
  py::Result<py::Ref> choices = py::getattr(self, "choices");
  if (!choices) return choices;
  py::Result<bool> show_choices = flag(self, "show_choices");
  if (!show_choices) return py::err(std::move(show_choices).error());
  if (*show_choices) {
    // Tested by truth, so None and an empty list both leave the brackets out.
    py::Result<bool> any = py::truth(*choices);
    if (!any) return py::err(std::move(any).error());
    if (*any) {
      std::string joined;
      bool first = true;
      py::Result<py::Unit> r = py::for_each(*choices, [&](py::Borrowed item) -> py::Result<py::Unit> {
        py::Result<std::string> s = to_str(item);
        if (!s) return py::err(std::move(s).error());
        // The separator goes before each item but the first, so a single choice gives "[a]".
        if (!first) joined += "/";
        first = false;
        joined += *s;
        return py::Unit{};
      });
      if (!r) return py::err(std::move(r).error());
      out.append(" ");
      out.append(fmt::format("[{}]", joined), vorn::StyleType("prompt.choices"));
    }
  }
  py::Result<py::Ref> response_type = py::getattr(self, "response_type");
  if (!response_type) return response_type;
  if (!is_ellipsis(default_)) {
    py::Result<bool> show_default = flag(self, "show_default");
    if (!show_default) return py::err(std::move(show_default).error());
    if (*show_default) {
      // A default is shown if it is a string or already has the response type. For `IntPrompt`, 5
      // is shown as "(5)" and None is left out, although an empty answer still returns it.
      bool shown = PyUnicode_Check(default_.get());
      if (!shown) {
        int r = PyObject_IsInstance(default_.get(), response_type->get());
        if (r < 0) return py::err(py::Error::fetch());
        shown = r == 1;
      }
      if (shown) {
        // Called by name, so that `Confirm` or a Python subclass can show the default in its own
        // way.
        py::Result<py::Ref> rendered = py::call_method(self, "render_default", default_);
        if (!rendered) return rendered;
        out.append(" ");
        if (std::optional<vorn::Text> t = core_text(*rendered)) {
          out.append_text(*t);
        } else {
          py::Result<std::string> s = to_str(*rendered);
          if (!s) return py::err(std::move(s).error());
          out.append(*s);
        }
      }
    }
  }
  // Added last and without a space of its own; the spacing is part of the attribute.
  py::Result<py::Ref> suffix = py::getattr(self, "prompt_suffix");
  if (!suffix) return suffix;
  py::Result<std::string> s = to_str(*suffix);
  if (!s) return py::err(std::move(s).error());
  out.append(*s);
  return new_text(std::move(out));
}

// Shared by the base class and `Confirm`, which differ in the value they pass: the default itself,
// or the choice that stands for it.
py::Result<py::Ref> default_text(py::Borrowed value) {
  py::Result<std::string> s = to_str(value);
  if (!s) return py::err(std::move(s).error());
  return new_text(vorn::Text::styled(fmt::format("({})", *s), vorn::StyleType("prompt.default")));
}

py::Result<py::Ref> render_default(py::Borrowed, py::Borrowed default_) { return default_text(default_); }

// A class method that uses nothing of the class, so it can be replaced to feed answers from
// elsewhere. The console does the reading and gets None when there is no stream.
py::Result<py::Ref> get_input(py::TypeArg, py::Borrowed console, py::Borrowed prompt, bool password,
                              py::Borrowed stream) {
  py::Result<py::Ref> fn = py::getattr(console, "input");
  if (!fn) return fn;
  return py::call_kw(*fn, {prompt}, {{"password", boolean(password)}, {"stream", stream ? stream : py::Borrowed(Py_None)}});
}

// Compares text with text: choices of 1 and 2 given as integers match the answer "1". The choices
// must not be None, as they are iterated; `process_response` tests for that before it calls.
py::Result<bool> check_choice(py::Borrowed self, py::Borrowed value) {
  py::Result<py::Ref> stripped = value_arg(value);
  if (!stripped) return py::err(std::move(stripped).error());
  py::Result<bool> case_sensitive = flag(self, "case_sensitive");
  if (!case_sensitive) return case_sensitive;
  py::Result<py::Ref> choices = py::getattr(self, "choices");
  if (!choices) return py::err(std::move(choices).error());
  py::Ref wanted = *stripped;
  // Both sides are lowered, so that "YES" matches a choice written "Yes".
  if (!*case_sensitive) {
    py::Result<py::Ref> low = str_method(wanted, "lower");
    if (!low) return py::err(std::move(low).error());
    wanted = std::move(*low);
  }
  bool found = false;
  py::Result<py::Unit> r = py::for_each(*choices, [&](py::Borrowed item) -> py::Result<py::Unit> {
    // The iteration has no early stop, so the remaining items are skipped once one has matched.
    if (found) return py::Unit{};
    py::Result<py::Ref> s = str_obj(item);
    if (!s) return py::err(std::move(s).error());
    py::Ref candidate = std::move(*s);
    if (!*case_sensitive) {
      py::Result<py::Ref> low = str_method(candidate, "lower");
      if (!low) return py::err(std::move(low).error());
      candidate = std::move(*low);
    }
    py::Result<bool> eq = equal(candidate, wanted);
    if (!eq) return py::err(std::move(eq).error());
    found = *eq;
    return py::Unit{};
  });
  if (!r) return py::err(std::move(r).error());
  return found;
}

// Three steps: convert the answer, check it against the choices and, if case is ignored, return
// the choice in its own spelling. A refusal in either of the first two steps is an
// `InvalidResponse`, with a different message for each.
py::Result<py::Ref> process_response(py::Borrowed self, py::Borrowed value) {
  py::Result<py::Ref> stripped = value_arg(value);
  if (!stripped) return stripped;
  py::Result<py::Ref> response_type = py::getattr(self, "response_type");
  if (!response_type) return response_type;
  // The response type is called with the stripped text, as in `int("42")`.
  py::Result<py::Ref> converted = py::call(*response_type, *stripped);
  if (!converted) {
    py::Error e = std::move(converted).error();
    // A `ValueError`, such as from `int("abc")`, means a bad answer. Other errors are passed on,
    // as they do not come from a mistyped value.
    if (e.matches(PyExc_ValueError)) return py::err(invalid_response(self, "validate_error_message"));
    return py::err(std::move(e));
  }
  py::Result<py::Ref> choices = py::getattr(self, "choices");
  if (!choices) return choices;
  // None accepts whatever converts. An empty list is not None, so `check_choice` then finds no
  // match and refuses the answer.
  if (choices->is_none()) return converted;
  // Checks the typed text and not the converted value: with the choice "1", the answer "01"
  // converts to 1 but is refused. Called by name, so a subclass may accept more than the list.
  py::Result<py::Ref> ok = py::call_method(self, "check_choice", *stripped);
  if (!ok) return ok;
  py::Result<bool> okay = py::truth(*ok);
  if (!okay) return py::err(std::move(okay).error());
  if (!*okay) return py::err(invalid_response(self, "illegal_choice_message"));
  py::Result<bool> case_sensitive = flag(self, "case_sensitive");
  if (!case_sensitive) return py::err(std::move(case_sensitive).error());
  // With case respected, an accepted answer has the spelling of its choice already.
  if (*case_sensitive) return converted;
  py::Result<py::Ref> wanted = str_method(*stripped, "lower");
  if (!wanted) return wanted;
  py::Ref match;
  // With the choices "Paul" and "Anna", the answer "paul" is converted first, then found again
  // here, and "Paul" is what gets returned. If two choices differ just in case, the earlier one
  // wins.
  py::Result<py::Unit> r = py::for_each(*choices, [&](py::Borrowed item) -> py::Result<py::Unit> {
    if (match) return py::Unit{};
    py::Result<py::Ref> s = str_obj(item);
    if (!s) return py::err(std::move(s).error());
    py::Result<py::Ref> low = str_method(*s, "lower");
    if (!low) return py::err(std::move(low).error());
    py::Result<bool> eq = equal(*low, *wanted);
    if (!eq) return py::err(std::move(eq).error());
    if (*eq) match = py::Ref::borrow(item);
    return py::Unit{};
  });
  if (!r) return py::err(std::move(r).error());
  if (match) return py::call(*response_type, match);
  // Reached when an overriding `check_choice` accepted an answer that is not in the list.
  return converted;
}

py::Result<py::Unit> on_validate_error(py::Borrowed self, py::Borrowed, py::Borrowed error) {
  py::Result<py::Ref> console = py::getattr(self, "console");
  if (!console) return py::err(std::move(console).error());
  py::Result<py::Ref> fn = py::getattr(*console, "print");
  if (!fn) return py::err(std::move(fn).error());
  // Markup is turned on so that tags in the messages, such as [prompt.invalid], are read as
  // styles.
  py::Result<py::Ref> r = py::call_kw(*fn, {error}, {{"markup", py::Borrowed(Py_True)}});
  if (!r) return py::err(std::move(r).error());
  return py::Unit{};
}

// ---- Confirm

py::Result<py::Ref> confirm_render_default(py::Borrowed self, py::Borrowed default_) {
  py::Result<py::Ref> choices = py::getattr(self, "choices");
  if (!choices) return choices;
  // Position carries the meaning: item 0 is yes and item 1 is no. A sequence with fewer than two
  // items fails here with an index error.
  py::Result<py::Ref> yes = py::checked(PySequence_GetItem(choices->get(), 0));
  if (!yes) return yes;
  py::Result<py::Ref> no = py::checked(PySequence_GetItem(choices->get(), 1));
  if (!no) return no;
  py::Result<bool> t = py::truth(default_);
  if (!t) return py::err(std::move(t).error());
  return default_text(*t ? *yes : *no);
}

// Replaces the base conversion, because `bool("n")` would be true like that of any other non-empty
// string. Case is ignored whatever `case_sensitive` says, and `check_choice` is not called.
py::Result<bool> confirm_process_response(py::Borrowed self, py::Borrowed value) {
  py::Result<py::Ref> stripped = value_arg(value);
  if (!stripped) return py::err(std::move(stripped).error());
  py::Result<py::Ref> lowered = str_method(*stripped, "lower");
  if (!lowered) return py::err(std::move(lowered).error());
  py::Result<py::Ref> choices = py::getattr(self, "choices");
  if (!choices) return py::err(std::move(choices).error());
  std::vector<py::Ref> items;
  py::Result<py::Unit> r = py::for_each(*choices, [&](py::Borrowed item) -> py::Result<py::Unit> {
    // The answer is lowered, so the choices are too: "Y" and "N" were never
    // matched, and the question was asked for ever.
    py::Result<py::Ref> s = str_obj(item);
    if (!s) return py::err(std::move(s).error());
    py::Result<py::Ref> low = str_method(*s, "lower");
    if (!low) return py::err(std::move(low).error());
    items.push_back(std::move(*low));
    return py::Unit{};
  });
  if (!r) return py::err(std::move(r).error());
  // The first choice means true and any later one false. With "y" and "n", the answer "N" is
  // lowered to "n", matches index 1, does not equal item 0 and so gives false.
  for (std::size_t i = 0; i < items.size(); ++i) {
    py::Result<bool> eq = equal(*lowered, items[i]);
    if (!eq) return eq;
    if (*eq) {
      if (i == 0) return true;
      py::Result<bool> first = equal(*lowered, items[0]);
      if (!first) return first;
      return *first;
    }
  }
  // Nothing matched, which includes an empty answer without a default; the question is asked
  // again.
  return py::err(invalid_response(self, "validate_error_message"));
}

// ---- the classes

// The arguments the docstrings below share.
constexpr char PROMPT_ARGUMENTS_1[] =
    "\n"
    "\n"
    "Arguments:\n"
    "  value  the answer as typed.";

// The arguments of `ask` that the classes' docstrings share, around the line
// that says what `choices` are.
#define PROMPT_ARGUMENTS_BEFORE_CHOICES \
  "\n"                                  \
  "\n"                                  \
  "Arguments:\n"                        \
  "  prompt=None          the question (console markup or Text).\n" \
  "  console=None         the console to use; None: a new or the global console.\n" \
  "  password=False       do not echo what is typed.\n"
// Starts right after the line on the choices, so the text put between the two macros must end with
// a newline.
#define PROMPT_ARGUMENTS_AFTER_CHOICES                                \
  "  case_sensitive=True  choices must match with the same case.\n" \
  "  show_default=True    show the default in the prompt.\n"        \
  "  show_choices=True    show the choices in the prompt."
// The version for classes whose choices default to None. `Confirm` puts its own line between the
// two macros.
constexpr char PROMPT_ARGUMENTS_2[] = PROMPT_ARGUMENTS_BEFORE_CHOICES
    "  choices=None         the only answers accepted, or None for any.\n" PROMPT_ARGUMENTS_AFTER_CHOICES;

// The full set of methods, given to the base class alone. The derived classes inherit them and add
// their own constructor entry, and `Confirm` also replaces two of the methods.
std::vector<py::Member> base_members() {
  return {
      py::init<&make<0>>("PromptBase(*_args, **_kwargs)"),
      init_row(),
      call_row(),
      py::classmethod<&ask>("ask",
                            "ask($cls, prompt=None, *, console=None, password=False, choices=None, "
                            "case_sensitive=True, show_default=True, show_choices=True, default=..., stream=None)",
                            std::string("Build a prompt and ask it: `Prompt.ask(\"Name\", default=\"x\")`.") +
                                PROMPT_ARGUMENTS_2 +
                                "\n"
                                "  default=...          returned for an empty answer; without it an answer is\n"
                            "                       required.\n"
                            "  stream=None          a file to read the answer from, or None for standard\n"
                            "                       input."),
      py::method<&pre_prompt>("pre_prompt", "pre_prompt($self)", "Called before each prompt (nothing, unless overridden)."),
      py::method<&make_prompt>("make_prompt", "make_prompt($self, default)",
                               "The prompt text: the prompt, the choices, the default and the suffix."),
      py::method<&render_default>("render_default", "render_default($self, default)",
                                  "The default as shown in the prompt: `(default)`."),
      py::classmethod<&get_input>("get_input", "get_input($cls, console, prompt, password, stream=None)",
                                  "Read the input: `console.input(prompt, password=..., stream=...)`."
                                  "\n"
                                  "\n"
                                  "Arguments:\n"
                                  "  console      the console.\n"
                                  "  prompt       the prompt Text.\n"
                                  "  password     do not echo what is typed.\n"
                                  "  stream=None  a file to read the answer from, or None for standard input."),
      py::method<&check_choice>("check_choice", "check_choice($self, value)", "Whether `value` is one of the choices."),
      py::method<&process_response>("process_response", "process_response($self, value)",
                                    std::string("Convert and check the response, or raise `InvalidResponse`.") + PROMPT_ARGUMENTS_1),
      py::method<&on_validate_error>("on_validate_error", "on_validate_error($self, _value, error)",
                                     "Show the error message of an invalid response."
                                     "\n"
                                     "\n"
                                     "Arguments:\n"
                                     "  _value  the answer as typed.\n"
                                     "  error   the InvalidResponse."),
  };
}

// Sets the attributes in order and stops at the first failure, leaving the earlier ones set.
py::Result<py::Unit> set_class_attrs(PyTypeObject* type, std::initializer_list<std::pair<const char*, py::Ref>> attrs) {
  for (const auto& [name, value] : attrs) {
    // The callers build the values in place without testing them, so a string that could not be
    // made arrives here as an empty reference with the Python error set.
    if (!value) return py::err(py::Error::fetch());
    if (PyObject_SetAttrString(reinterpret_cast<PyObject*>(type), name, value.get()) < 0)
      return py::err(py::Error::fetch());
  }
  return py::Unit{};
}

// May be empty if memory runs out; `set_class_attrs` and `finish_confirm` test for it.
py::Ref text(const char* s) { return py::Ref::steal(PyUnicode_FromString(s)); }
// Takes a reference of its own, which the `Ref` gives back when it goes.
py::Ref builtin_type(PyObject* t) { return py::Ref::borrow(t); }


// The class attributes of each prompt class, set when the class is made.
py::Result<py::Unit> finish_base(PyTypeObject* type) {
  // The defaults that the other prompts fall back on. `choices` has to exist here, because
  // `make_prompt` and `process_response` read it even when the instance was given none.
  return set_class_attrs(type, {{"response_type", builtin_type(reinterpret_cast<PyObject*>(&PyUnicode_Type))},
                                {"validate_error_message", text("[prompt.invalid]Please enter a valid value")},
                                {"illegal_choice_message",
                                 text("[prompt.invalid.choice]Please select one of the available options")},
                                {"prompt_suffix", text(": ")},
                                {"choices", py::Ref::none()}});
}

py::Result<py::Unit> finish_prompt(PyTypeObject* type) {
  return set_class_attrs(type, {{"response_type", builtin_type(reinterpret_cast<PyObject*>(&PyUnicode_Type))}});
}

// Sets what differs from the base; the suffix, the choices and the message for a wrong choice are
// inherited.
py::Result<py::Unit> finish_int(PyTypeObject* type) {
  return set_class_attrs(type, {{"response_type", builtin_type(reinterpret_cast<PyObject*>(&PyLong_Type))},
                                {"validate_error_message", text("[prompt.invalid]Please enter a valid integer number")}});
}

// The type decides what is accepted, so "1e3" is a valid answer and gives 1000.0.
py::Result<py::Unit> finish_float(PyTypeObject* type) {
  return set_class_attrs(type, {{"response_type", builtin_type(reinterpret_cast<PyObject*>(&PyFloat_Type))},
                                {"validate_error_message", text("[prompt.invalid]Please enter a number")}});
}

py::Result<py::Unit> finish_confirm(PyTypeObject* type) {
  // One list for the whole class: instances made without choices of their own share it, so a
  // change to it shows in each of them.
  py::Ref choices = py::Ref::steal(PyList_New(0));
  if (!choices) return py::err(py::Error::fetch());
  // The order matters, since `confirm_render_default` and `confirm_process_response` take the
  // first item for yes.
  for (const char* c : {"y", "n"}) {
    py::Ref s = text(c);
    // The list takes a reference of its own, so `s` can drop its one at the end of the round.
    if (!s || PyList_Append(choices.get(), s.get()) < 0) return py::err(py::Error::fetch());
  }
  return set_class_attrs(type, {{"response_type", builtin_type(reinterpret_cast<PyObject*>(&PyBool_Type))},
                                {"validate_error_message", text("[prompt.invalid]Please enter Y or N")},
                                {"choices", choices}});
}

// The instance dictionary is needed because `init` stores the settings as attributes.
constexpr py::ClassOptions DERIVED{.subclassable = true, .weakrefs = false, .dict = true, .base = nullptr};

// Copies the common options and adds what differs per class: its base, which is null for
// `PromptBase`, and the function that fills in its attributes.
py::ClassOptions derived_from(PyTypeObject* base, py::Result<py::Unit> (*finish)(PyTypeObject*)) {
  py::ClassOptions o = DERIVED;
  o.base = base;
  o.finish = finish;
  return o;
}

// Built on the first call. The derived classes ask for its type while they are being built, so the
// base is made before them whichever class is used first.
const py::Class<BaseValue>& base_class() {
  static const py::Class<BaseValue> cls("pyvorn.prompt.PromptBase",
                                        std::string("`pyvorn.prompt.PromptBase`: ask for a value, validate it, ask again.") + PROMPT_ARGUMENTS_2,
                                        base_members(), derived_from(nullptr, &finish_base));
  return cls;
}

const py::Class<PromptV>& prompt_class() {
  // Gives no methods of its own beyond the constructor, so the question loop and the checks are
  // those of the base.
  static const py::Class<PromptV> cls("pyvorn.prompt.Prompt", std::string("`pyvorn.prompt.Prompt`: a prompt returning a `str`.") + PROMPT_ARGUMENTS_2,
                                      {py::init<&make<1>>("Prompt(*_args, **_kwargs)")},
                                      derived_from(base_class().type(), &finish_prompt));
  return cls;
}

const py::Class<IntValue>& int_class() {
  static const py::Class<IntValue> cls("pyvorn.prompt.IntPrompt",
                                       std::string("`pyvorn.prompt.IntPrompt`: a prompt returning an `int`.") + PROMPT_ARGUMENTS_2,
                                       {py::init<&make<2>>("IntPrompt(*_args, **_kwargs)")},
                                       derived_from(base_class().type(), &finish_int));
  return cls;
}

const py::Class<FloatValue>& float_class() {
  static const py::Class<FloatValue> cls("pyvorn.prompt.FloatPrompt",
                                         std::string("`pyvorn.prompt.FloatPrompt`: a prompt returning a `float`.") + PROMPT_ARGUMENTS_2,
                                         {py::init<&make<3>>("FloatPrompt(*_args, **_kwargs)")},
                                         derived_from(base_class().type(), &finish_float));
  return cls;
}

const py::Class<ConfirmValue>& confirm_class() {
  // The two methods listed here stand in for those of the base class. The inherited loop finds
  // them because it calls by name.
  static const py::Class<ConfirmValue> cls(
      "pyvorn.prompt.Confirm", "`pyvorn.prompt.Confirm`: a yes / no prompt returning a `bool`."
      PROMPT_ARGUMENTS_BEFORE_CHOICES "  choices=None         the yes and no answers.\n" PROMPT_ARGUMENTS_AFTER_CHOICES,
      {
          py::init<&make<4>>("Confirm(*_args, **_kwargs)"),
          py::method<&confirm_render_default>("render_default", "render_default($self, default)", "`(y)` or `(n)`."
          "\n"
          "\n"
          "Arguments:\n"
          "  default  the default answer."),
          py::method<&confirm_process_response>("process_response", "process_response($self, value)",
                                                std::string("`True` for the first choice, `False` for the second.") + PROMPT_ARGUMENTS_1),
      },
      derived_from(base_class().type(), &finish_confirm));
  return cls;
}

}  // namespace

// Stops at the first class that cannot be registered and returns its error; classes registered
// before it are not removed.
py::Result<py::Unit> register_(PyObject* module) {
  // The classes are made on first use, each with its class attributes.
  if (auto r = py::add_class_later<&base_class>(module, "PromptBase"); !r) return r;
  if (auto r = py::add_class_later<&prompt_class>(module, "Prompt"); !r) return r;
  if (auto r = py::add_class_later<&int_class>(module, "IntPrompt"); !r) return r;
  if (auto r = py::add_class_later<&float_class>(module, "FloatPrompt"); !r) return r;
  return py::add_class_later<&confirm_class>(module, "Confirm");
}

}  // namespace pyvorn_native::live::prompt
