// The Python classes ArgSpec, CommandSpec, HelpView, MarkdownReference and
// CompletionCatalog.
#include <fmt/format.h>

#include "pyvorn_native/ext/cli_doc/classes.h"
#include "pyvorn_native/ext/common.h"
#include "vorn/markdown.h"
#include "vorn/protocol.h"
#include "vorn/utf8.h"
#include "vorn_ext/cli_doc/docs.h"

namespace pyvorn_native::ext::cli_doc {

using model::ArgSpec;
using model::Choice;
using model::CommandSpec;
using model::ValueHint;
using py::Borrowed;
using py::Ref;

namespace detail {

// Reads a Python sequence of str into a vector, stopping at the first item that does not convert,
// so the caller gets the whole list or an error and no partial result. make_help uses it for the
// subcommand path.
py::Result<std::vector<std::string>> string_sequence(Borrowed obj) {
  // A str is itself iterable, so without this check a path of "add" would be read as the three
  // words a, d and d. This is stricter than common::strings, which takes a lone str as a list of
  // one.
  if (PyUnicode_Check(obj.get())) return py::err(py::type_error("expected a sequence of str, got a single str"));
  std::vector<std::string> out;
  py::Result<py::Unit> read = py::for_each(obj, [&](Borrowed item) -> py::Result<py::Unit> {
    py::Result<std::string> s = py::from_python<std::string>(item);
    if (!s) return py::err(std::move(s).error());
    out.push_back(std::move(*s));
    return py::Unit{};
  });
  if (!read) return py::err(std::move(read).error());
  return out;
}

// PyTuple_GetItem lends its reference, so nothing is released here. The index has to be inside the
// tuple; str_tuple makes sure of that by comparing the length before its loop.
py::Result<std::string> tuple_str(Borrowed tuple, Py_ssize_t index) {
  return py::from_python<std::string>(PyTuple_GetItem(tuple.get(), index));
}

}  // namespace detail

namespace {


// A tuple of `n` str items, as a list of strings.
py::Result<std::vector<std::string>> str_tuple(Borrowed item, Py_ssize_t n) {
  // The type test comes first because PyTuple_Size is only meaningful on a tuple. A list of two
  // strings is therefore refused, even though its items would fit.
  if (!PyTuple_Check(item.get())) return py::err(py::not_an_instance(item, "tuple"));
  const Py_ssize_t len = PyTuple_Size(item.get());
  // The length has to match exactly: with n = 2, a tuple of three fails here with "got a tuple of
  // length 3" before any item is converted.
  if (len != n) return py::err(py::type_error(fmt::format("expected a tuple of {} str, got a tuple of length {}", n, len)));
  std::vector<std::string> out;
  for (Py_ssize_t i = 0; i < n; ++i) {
    py::Result<std::string> s = detail::tuple_str(item, i);
    if (!s) return py::err(std::move(s).error());
    out.push_back(std::move(*s));
  }
  return out;
}

// A new (str, str) tuple.
py::Result<Ref> str_pair(std::string_view first, std::string_view second) {
  // Both strings are owned by local Refs until tuple_of has run, so an early return on failure
  // releases whatever was already created.
  py::Result<Ref> a = py::new_str(first);
  if (!a) return a;
  py::Result<Ref> b = py::new_str(second);
  if (!b) return b;
  return py::tuple_of({*a, *b});
}

// ---- ArgSpec

py::Result<std::optional<ValueHint::Kind>> kind_named(std::string_view name) {
  // The accepted spellings for the value keyword. The error text in apply_keyword repeats this
  // list by hand, so a kind added here has to be added there too. Choices have no name here
  // because they come through their own keyword.
  static constexpr std::pair<std::string_view, ValueHint::Kind> KINDS[] = {
      {"none", ValueHint::Kind::None}, {"any", ValueHint::Kind::Any},         {"file", ValueHint::Kind::File},
      {"dir", ValueHint::Kind::Dir},   {"path", ValueHint::Kind::Path},       {"command", ValueHint::Kind::Command},
      {"url", ValueHint::Kind::Url},
  };
  for (const auto& [n, k] : KINDS) {
    if (n == name) return std::optional<ValueHint::Kind>(k);
  }
  // An unknown name is an empty optional inside a successful Result, not an error. The caller
  // writes the message, since it knows which keyword was being read.
  return std::optional<ValueHint::Kind>();
}

// Accepts two shapes in one sequence: a plain str is a value alone, and a 2-tuple is a value with
// its help. For example ["auto", ("never", "no colour")] gives two choices, the second with help
// text.
py::Result<std::vector<Choice>> read_choices(Borrowed obj) {
  std::vector<Choice> out;
  py::Result<py::Unit> read = py::for_each(obj, [&](Borrowed item) -> py::Result<py::Unit> {
    if (PyUnicode_Check(item.get())) {
      py::Result<std::string> s = py::from_python<std::string>(item);
      if (!s) return py::err(std::move(s).error());
      out.emplace_back(std::move(*s));
      return py::Unit{};
    }
    // Anything that is not a str has to be a 2-tuple of str; str_tuple supplies the error for
    // other types and lengths.
    py::Result<std::vector<std::string>> pair = str_tuple(item, 2);
    if (!pair) return py::err(std::move(pair).error());
    out.emplace_back(std::move((*pair)[0]), std::move((*pair)[1]));
    return py::Unit{};
  });
  if (!read) return py::err(std::move(read).error());
  return out;
}

// Converts a str holding exactly one code point, whatever its length in bytes. It backs the short
// keyword, so a non-ASCII switch letter is accepted.
py::Result<char32_t> one_character(Borrowed obj) {
  py::Result<std::string> s = py::from_python<std::string>(obj);
  if (!s) return py::err(std::move(s).error());
  char32_t c = 0;
  // The empty string is handled apart so that scan is not asked to read at offset 0 of nothing; n
  // = 0 then falls into the error below.
  const std::size_t n = s->empty() ? 0 : vorn::utf8::scan(*s, 0, c);
  // The first character has to use up the whole string. "é" is two bytes and scan covers both, so
  // it passes; "ab" has size 2 but n = 1, so it fails. The message counts characters, not bytes,
  // to match what len() shows in Python.
  if (n == 0 || n != s->size()) {
    return py::err(py::type_error("expected a one-character str, got a str of length " +
                                  std::to_string(common::char_index(*s, s->size()))));
  }
  return c;
}

// Converts one keyword and stores it in the spec. The caller has already dropped None and checked
// the name with known_keyword, so the branches here only deal with the type of the value. On a
// conversion error the field being set is left as it was.
py::Result<py::Unit> apply_keyword(ArgSpec& a, std::string_view key, Borrowed value) {
  auto text = [&]() { return py::from_python<std::string>(value); };
  auto flag = [&]() { return py::from_python<bool>(value); };
  // These keywords share one conversion to str, so it is done once and the name is then tested
  // again to choose the field. At most one of the assignments below runs, which is why moving from
  // s in several of them is harmless.
  if (key == "long" || key == "help" || key == "long_help" || key == "value_name" || key == "env" ||
      key == "config_key" || key == "heading") {
    py::Result<std::string> s = text();
    if (!s) return py::err(std::move(s).error());
    if (key == "long") a.long_ = std::move(*s);
    if (key == "help") a.help = std::move(*s);
    if (key == "long_help") a.long_help = std::move(*s);
    // Unlike its neighbours this goes through the builder call instead of a plain field
    // assignment. The spec is moved into the call and assigned back from the result, so the
    // builder has to hand back the complete spec.
    if (key == "value_name") a = std::move(a).value_name(*s);
    if (key == "env") a.env_ = std::move(*s);
    if (key == "config_key") a.config_key_ = std::move(*s);
    if (key == "heading") a.heading_ = std::move(*s);
    return py::Unit{};
  }
  if (key == "short") {
    py::Result<char32_t> c = one_character(value);
    if (!c) return py::err(std::move(c).error());
    a.short_ = *c;
    return py::Unit{};
  }
  if (key == "value") {
    py::Result<std::string> s = text();
    if (!s) return py::err(std::move(s).error());
    py::Result<std::optional<ValueHint::Kind>> kind = kind_named(*s);
    // The outer Result needs no test because kind_named has no failing path; what is tested is the
    // optional inside it, which is empty for an unknown name.
    if (!*kind) {
      return py::err(py::value_error("invalid value hint " + vorn::protocol::quote_literal(*s) +
                                     "; expected none, any, file, dir, path, command or url (use choices= for a "
                                     "fixed set)"));
    }
    // The first star opens the Result and the second the optional. The choice list stays empty,
    // since a fixed set of values is given through the choices keyword instead.
    a = std::move(a).value(ValueHint{**kind, {}});
    return py::Unit{};
  }
  if (key == "choices") {
    py::Result<std::vector<Choice>> choices = read_choices(value);
    if (!choices) return py::err(std::move(choices).error());
    // Choices are stored as a value hint, through the same value builder as the value keyword.
    // arg_choices later reads them back from value_.
    a = std::move(a).value(ValueHint::of_choices(std::move(*choices)));
    return py::Unit{};
  }
  if (key == "default") {
    // Uses str_of instead of the strict str conversion the other text keywords use, so a default
    // that is not a str, such as the number 80, is stored as its text "80".
    py::Result<std::string> s = py::str_of(value);
    if (!s) return py::err(std::move(s).error());
    a.default_ = std::move(*s);
    return py::Unit{};
  }
  if (key == "aliases") {
    // A single str is accepted as one alias, because common::strings treats it as a list of one.
    py::Result<std::vector<std::string>> names = common::strings(value);
    if (!names) return py::err(std::move(names).error());
    // Appends to the aliases already in the spec and does not replace them, so any that the base
    // came with are kept.
    for (std::string& n : *names) a.aliases.push_back(std::move(n));
    return py::Unit{};
  }
  // global is a reserved word in Python and cannot be written as a keyword argument, hence the two
  // spellings global_ and is_global. Both set the same field.
  if (key == "required" || key == "multiple" || key == "hidden" || key == "global_" || key == "is_global") {
    py::Result<bool> b = flag();
    if (!b) return py::err(std::move(b).error());
    if (key == "required") a.required = *b;
    if (key == "multiple") a.multiple = *b;
    if (key == "hidden") a.hidden = *b;
    if (key == "global_" || key == "is_global") a.global = *b;
    return py::Unit{};
  }
  // Reached only when a name is listed in known_keyword but has no branch above. The two places
  // have to be changed together when a keyword is added.
  return py::err(py::internal_failure("an ArgSpec keyword without a conversion"));
}

// Separates a misspelt keyword, which is the caller's mistake and becomes a TypeError, from a
// listed keyword that apply_keyword does not handle, which is an internal failure.
bool known_keyword(std::string_view key) {
  static constexpr std::string_view KEYWORDS[] = {
      "long",  "short",      "help",    "long_help", "value_name", "value",    "choices", "default",
      "env",   "config_key", "heading", "aliases",   "required",   "multiple", "hidden",  "global_",
      "is_global",
  };
  for (std::string_view k : KEYWORDS) {
    if (k == key) return true;
  }
  return false;
}

// Applies the keywords in the order the call gave them; None leaves a field
// unchanged whatever the keyword.
py::Result<PyArgSpec> with_keywords(ArgSpec base, Borrowed kwargs) {
  // The base is taken by value and changed in place, then moved into the result. If a keyword
  // fails, the half-filled spec is dropped and the caller sees only the error. A null kwargs means
  // the call had no keywords, and the base is returned as it came.
  if (kwargs && PyDict_Check(kwargs.get())) {
    Py_ssize_t pos = 0;
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    // PyDict_Next lends the key and value, so neither is released here. pos is its private cursor
    // and must start at 0 and not be changed by the loop body.
    while (PyDict_Next(kwargs.get(), &pos, &key, &value)) {
      if (value == Py_None) continue;
      py::Result<std::string> name = py::from_python<std::string>(key);
      if (!name) return py::err(std::move(name).error());
      if (!known_keyword(*name)) {
        return py::err(
            py::type_error("ArgSpec got an unexpected keyword argument " + vorn::protocol::quote_literal(*name)));
      }
      py::Result<py::Unit> r = apply_keyword(base, *name, value);
      if (!r) {
        py::Error e = std::move(r).error();
        // Adds the keyword's name to the error, so a bad value can be traced to its argument when
        // several were passed in one call.
        e.while_processing(*name);
        return py::err(std::move(e));
      }
    }
  }
  return PyArgSpec{std::move(base)};
}

// The four constructors differ only in the base spec they start from; with_keywords does the rest.
// Since the keywords are applied after the base is built, a keyword can override what flag, option
// or positional has set.
py::Result<PyArgSpec> arg_new(std::string id, Borrowed kwargs) { return with_keywords(ArgSpec(std::move(id)), kwargs); }
py::Result<PyArgSpec> arg_flag(std::string name, Borrowed kwargs) { return with_keywords(ArgSpec::flag(name), kwargs); }
py::Result<PyArgSpec> arg_option(std::string name, Borrowed kwargs) {
  return with_keywords(ArgSpec::option(name), kwargs);
}
py::Result<PyArgSpec> arg_positional(std::string name, Borrowed kwargs) {
  return with_keywords(ArgSpec::positional(name), kwargs);
}

std::string arg_id(const PyArgSpec& a) { return a.core.id; }
std::optional<std::string> arg_long(const PyArgSpec& a) { return a.core.long_; }
std::optional<std::string> arg_short(const PyArgSpec& a) {
  // No short switch gives None in Python, not an empty str. Otherwise the stored code point is
  // encoded back to UTF-8, the reverse of one_character.
  if (!a.core.short_) return std::nullopt;
  std::string s;
  vorn::utf8::append(s, *a.core.short_);
  return s;
}
std::string arg_help(const PyArgSpec& a) { return a.core.help; }
// Judged by whether a value name is set, not by the value hint. Code that needs this answer to be
// true has to make sure value_name_ is filled.
bool arg_takes_value(const PyArgSpec& a) { return a.core.value_name_.has_value(); }
std::string arg_group(const PyArgSpec& a) {
  // An explicit heading wins over the default. Without one, a positional goes under "Arguments"
  // and everything else under "Options".
  if (a.core.heading_) return *a.core.heading_;
  return a.core.positional_ ? "Arguments" : "Options";
}
std::optional<std::string> arg_metavar(const PyArgSpec& a) { return a.core.metavar(); }
py::Result<Ref> arg_switches(const PyArgSpec& a) { return py::new_str_list(a.core.switches()); }
std::string arg_names(const PyArgSpec& a) { return a.core.names(); }
std::string arg_primary(const PyArgSpec& a) { return a.core.primary(); }
py::Result<Ref> arg_choices(const PyArgSpec& a) {
  py::Result<Ref> list = py::checked(PyList_New(0));
  // An argument without a fixed set of values gives an empty list, not None, so Python callers can
  // loop over the result without a test.
  if (!list || !a.core.value_.is_choices()) return list;
  for (const Choice& c : a.core.value_.choices) {
    py::Result<Ref> t = str_pair(c.value, c.help);
    if (!t) return t;
    // PyList_Append takes its own reference, so the tuple survives when t is released at the end
    // of the iteration.
    if (PyList_Append(list->get(), t->get()) < 0) return py::err(py::Error::fetch());
  }
  return list;
}

// ---- CommandSpec

template <typename T, typename Core>
py::Result<std::vector<Core>> instances(Borrowed obj, const char* class_name) {
  // Collects the C++ specs held by a sequence of wrapper objects. T is the Python-facing type and
  // Core the spec inside it; class_name is used only in the error for an item of another type.
  std::vector<Core> out;
  py::Result<py::Unit> read = py::for_each(obj, [&](Borrowed item) -> py::Result<py::Unit> {
    const T* v = py::instance_value<T>(item);
    if (!v) return py::err(py::not_an_instance(item, class_name));
    // The spec is copied, so the finished command does not depend on the Python objects it was
    // built from. For subcommands this copies the whole tree below each one.
    out.push_back(v->core);
    return py::Unit{};
  });
  if (!read) return py::err(std::move(read).error());
  return out;
}

// Reads examples and sections. Each item has to be a tuple of exactly two str; order and
// duplicates are kept as given.
py::Result<std::vector<std::pair<std::string, std::string>>> str_pairs(Borrowed obj) {
  std::vector<std::pair<std::string, std::string>> out;
  py::Result<py::Unit> read = py::for_each(obj, [&](Borrowed item) -> py::Result<py::Unit> {
    py::Result<std::vector<std::string>> pair = str_tuple(item, 2);
    if (!pair) return py::err(std::move(pair).error());
    out.emplace_back(std::move((*pair)[0]), std::move((*pair)[1]));
    return py::Unit{};
  });
  if (!read) return py::err(std::move(read).error());
  return out;
}

// Passes a good result through unchanged and adds the argument's name to a failed one. command_new
// and make_help wrap their conversions in it, so an error says which argument was being read.
template <typename T>
py::Result<T> named(py::Result<T> r, const char* name) {
  if (!r) {
    py::Error e = std::move(r).error();
    e.while_processing(name);
    return py::err(std::move(e));
  }
  return r;
}

// Treats a missing argument (null) and an explicit None alike. An empty sequence still counts as
// given and is read normally.
bool given(Borrowed o) { return o && !o.is_none(); }

// Builds a command from its Python arguments. The scalar ones arrive already converted and are
// moved in first; the sequences arrive as raw objects, so that None can mean not given, and are
// converted one by one. The first failure returns at once, and the partly filled local spec is
// discarded.
py::Result<PyCommandSpec> command_new(std::string name, std::string about, std::optional<std::string> version,
                                      std::optional<std::string> bin_name, std::optional<std::string> long_about,
                                      Borrowed aliases, Borrowed usage, Borrowed args, Borrowed subcommands,
                                      Borrowed examples, Borrowed sections, Borrowed heading_notes,
                                      std::optional<std::string> subcommand_heading, bool subcommand_required,
                                      bool hidden) {
  CommandSpec c(std::move(name));
  c.about_ = std::move(about);
  c.version_ = std::move(version);
  c.bin_name = std::move(bin_name);
  c.long_about_ = std::move(long_about);
  if (given(aliases)) {
    // A lone str is taken as one alias here, and as one usage line below, because common::strings
    // does not split it into characters.
    auto r = named(common::strings(aliases), "aliases");
    if (!r) return py::err(std::move(r).error());
    c.aliases = std::move(*r);
  }
  if (given(usage)) {
    auto r = named(common::strings(usage), "usage");
    if (!r) return py::err(std::move(r).error());
    c.usage_ = std::move(*r);
  }
  if (given(args)) {
    auto r = named(instances<PyArgSpec, ArgSpec>(args, "ArgSpec"), "args");
    if (!r) return py::err(std::move(r).error());
    c.args_ = std::move(*r);
  }
  if (given(subcommands)) {
    // Subcommands have to exist as CommandSpec objects before their parent, so a command tree is
    // built from the leaves upwards.
    auto r = named(instances<PyCommandSpec, CommandSpec>(subcommands, "CommandSpec"), "subcommands");
    if (!r) return py::err(std::move(r).error());
    c.subcommands = std::move(*r);
  }
  if (given(examples)) {
    auto r = named(str_pairs(examples), "examples");
    if (!r) return py::err(std::move(r).error());
    for (auto& [command, description] : *r) c.examples.push_back({std::move(command), std::move(description)});
  }
  if (given(sections)) {
    auto r = named(str_pairs(sections), "sections");
    if (!r) return py::err(std::move(r).error());
    for (auto& [title, body] : *r) c.sections.push_back({std::move(title), std::move(body)});
  }
  if (given(heading_notes)) {
    // Unlike examples and sections, this goes through common::pairs, so a dict of heading to text
    // works as well as a sequence of 2-tuples.
    auto r = named(common::pairs(heading_notes), "heading_notes");
    if (!r) return py::err(std::move(r).error());
    for (auto& [heading, text] : *r) {
      // common::pairs converts only the keys and leaves the values as Python objects, so the text
      // is converted here, under the same argument name for errors.
      auto t = named(py::from_python<std::string>(text), "heading_notes");
      if (!t) return py::err(std::move(t).error());
      c.heading_notes.push_back({std::move(heading), std::move(*t)});
    }
  }
  c.subcommand_heading = std::move(subcommand_heading);
  c.subcommand_required = subcommand_required;
  c.hidden = hidden;
  return PyCommandSpec{std::move(c)};
}

std::string cmd_name(const PyCommandSpec& c) { return c.core.name; }
std::string cmd_about(const PyCommandSpec& c) { return c.core.about_; }
std::optional<std::string> cmd_version(const PyCommandSpec& c) { return c.core.version_; }
std::string cmd_display_name(const PyCommandSpec& c) { return c.core.display_name(); }

// Wraps a copy of each spec in a new Python object. The args and subcommands getters therefore
// build a fresh list on each access, and appending to that list does not change the command.
template <typename Py, typename Core>
py::Result<Ref> new_objects(const std::vector<Core>& items) {
  py::Result<Ref> list = py::checked(PyList_New(0));
  if (!list) return list;
  for (const Core& item : items) {
    py::Result<Ref> o = py::checked(py::to_python(Py{item}));
    if (!o) return o;
    if (PyList_Append(list->get(), o->get()) < 0) return py::err(py::Error::fetch());
  }
  return list;
}

py::Result<Ref> cmd_args(const PyCommandSpec& c) { return new_objects<PyArgSpec>(c.core.args_); }
py::Result<Ref> cmd_subcommands(const PyCommandSpec& c) { return new_objects<PyCommandSpec>(c.core.subcommands); }

std::optional<PyCommandSpec> cmd_find(const PyCommandSpec& c, std::string name) {
  // The lookup gives a pointer into this command's own tree, null when nothing matches. The match
  // is copied into the result, so the object handed to Python stays valid after the parent is
  // gone.
  const CommandSpec* found = c.core.find_subcommand(name);
  if (!found) return std::nullopt;
  return PyCommandSpec{*found};
}
py::Result<Ref> cmd_usage_lines(const PyCommandSpec& c) { return py::new_str_list(c.core.usage_lines()); }
py::Result<Ref> cmd_switch_names(const PyCommandSpec& c) { return py::new_str_list(c.core.switch_names()); }
py::Result<Ref> cmd_subcommand_names(const PyCommandSpec& c) { return py::new_str_list(c.core.subcommand_names()); }

// Shared by the HelpView constructor and CommandSpec.help, so both treat path and report errors in
// the same way.
py::Result<PyHelpView> make_help(const CommandSpec& spec, bool long_form, Borrowed path) {
  // Without a path the view is of the command itself and no lookup is made, so this branch cannot
  // fail.
  if (!given(path)) {
    PyHelpView v{model::help::HelpView(spec)};
    v.core.long_form = long_form;
    return v;
  }
  py::Result<std::vector<std::string>> words = named(detail::string_sequence(path), "path");
  if (!words) return py::err(std::move(words).error());
  // Walks from the command down through the words. The view is empty when the path leads nowhere,
  // which is turned into a ValueError below.
  std::optional<model::help::HelpView> view = model::help::HelpView::for_path(spec, *words);
  if (!view) {
    std::string joined;
    // Joins the words with single spaces for the message: a path of ["remote", "add"] reads "no
    // subcommand remote add". The test on i keeps a space from being put before the first word.
    for (std::size_t i = 0; i < words->size(); ++i) joined += (i ? " " : "") + (*words)[i];
    return py::err(py::value_error("no subcommand " + joined));
  }
  // Set after the lookup because for_path takes only the spec and the words; the branch without a
  // path does the same by hand.
  view->long_form = long_form;
  return PyHelpView{std::move(*view)};
}

py::Result<PyHelpView> cmd_help(const PyCommandSpec& c, bool long_form, Borrowed path) {
  return make_help(c.core, long_form, path);
}

py::Result<std::string> cmd_completion(const PyCommandSpec& c, std::string shell) {
  auto parsed = model::completion::shell_from_str(shell);
  // The parser's error is already a finished message, so it becomes the ValueError text as it
  // stands. Generation starts only once the shell is known.
  if (!parsed) return py::err(py::value_error(parsed.error()));
  return model::completion::generate(c.core, *parsed);
}

PyCompletionCatalog cmd_catalog(const PyCommandSpec& c) {
  return PyCompletionCatalog{model::completion::CompletionCatalog::from_spec(c.core)};
}
std::string cmd_to_markdown(const PyCommandSpec& c) { return model::docs::to_markdown(c.core); }
// Hands over the spec itself and not finished text; markdown_reference_renderable makes the view
// from it when one is asked for. cmd_to_markdown is the variant that gives the text at once.
PyMarkdownReference cmd_markdown(const PyCommandSpec& c) { return PyMarkdownReference{c.core}; }
std::string cmd_to_man(const PyCommandSpec& c, std::string section, std::optional<std::string> date) {
  return model::docs::to_man(c.core, section, date);
}
py::Result<Ref> cmd_to_man_pages(const PyCommandSpec& c, std::string section, std::optional<std::string> date) {
  auto pages = model::docs::to_man_pages(c.core, section, date);
  // Making the set of pages can fail as a whole, unlike the single page of cmd_to_man, and the
  // reason is passed on as a ValueError. The Python list is created only after that has succeeded.
  if (!pages) return py::err(py::value_error(pages.error()));
  py::Result<Ref> list = py::checked(PyList_New(0));
  if (!list) return list;
  for (const auto& [file, page] : *pages) {
    py::Result<Ref> t = str_pair(file, page);
    if (!t) return t;
    if (PyList_Append(list->get(), t->get()) < 0) return py::err(py::Error::fetch());
  }
  return list;
}
PyCliError cmd_unknown(const PyCommandSpec& c, std::string argument) { return unknown_of(c, std::move(argument)); }
PyConfigReference cmd_config_reference(const PyCommandSpec& c) { return config_reference_of(c); }

// ---- HelpView, MarkdownReference, CompletionCatalog

py::Result<PyHelpView> help_new(const PyCommandSpec& spec, bool long_form, Borrowed path) {
  return make_help(spec.core, long_form, path);
}

// Flattens the catalogue into plain Python tuples of (path, word, description, group, kind), with
// path as a list of str and the rest as str. An empty catalogue gives an empty list.
py::Result<Ref> catalog_items(const PyCompletionCatalog& c) {
  py::Result<Ref> list = py::checked(PyList_New(0));
  if (!list) return list;
  for (const model::completion::CompletionItem& item : c.core.items) {
    py::Result<Ref> path = py::new_str_list(item.path);
    if (!path) return path;
    // Owns the four strings until the tuple has been made, so a failure part of the way through
    // releases those already created.
    std::vector<Ref> parts;
    // The order here fixes parts[0] to parts[3] below, and with them the positions Python callers
    // unpack. The views point into the item, which lives in the catalogue for the whole loop.
    for (std::string_view s : {std::string_view(item.word), std::string_view(item.description),
                               std::string_view(item.group), model::completion::kind_name(item.kind)}) {
      py::Result<Ref> r = py::new_str(s);
      if (!r) return r;
      parts.push_back(std::move(*r));
    }
    py::Result<Ref> t = py::tuple_of({*path, parts[0], parts[1], parts[2], parts[3]});
    if (!t) return t;
    if (PyList_Append(list->get(), t->get()) < 0) return py::err(py::Error::fetch());
  }
  return list;
}

}  // namespace

const py::Class<PyArgSpec>& arg_spec_class() {
  // A function-local static is built on the first call and the same object is returned afterwards,
  // so all callers share one class description. Python sees only what is listed here: a new
  // accessor above stays unreachable until it has an entry.
  static const py::Class<PyArgSpec> cls(
      "pyvorn.ext.cli_doc.ArgSpec",
      "`ArgSpec(id, *, long=None, short=None, ...)`: one argument.\n`ArgSpec.flag(\"verbose\")`, "
      "`ArgSpec.option(\"width\")` and\n`ArgSpec.positional(\"path\")` set the kind; the keywords fill the rest.",
      {
          py::init<&arg_new>("ArgSpec(id, **kwargs)"),
          py::staticmethod<&arg_flag>("flag", "flag(long, **kwargs)", "A `--long` switch taking no value."),
          py::staticmethod<&arg_option>("option", "option(long, **kwargs)", "A `--long <VALUE>` option."),
          py::staticmethod<&arg_positional>("positional", "positional(name, **kwargs)", "A positional argument."),
          py::getter<&arg_id>("id", ""),
          py::getter<&arg_long>("long", ""),
          py::getter<&arg_short>("short", ""),
          py::getter<&arg_help>("help", ""),
          py::getter<&arg_takes_value>("takes_value", ""),
          py::getter<&arg_group>("group", "The help group heading (`Options`, `Arguments` or its own)."),
          py::getter<&arg_metavar>("metavar", "`<VALUE>`, when it takes one."),
          py::getter<&arg_switches>("switches", "`[\"-w\", \"--width\"]`."),
          py::getter<&arg_names>("names", "`-w, --width <SIZE>` as help shows it."),
          py::getter<&arg_primary>("primary", "The main name (`--width`, or the positional's)."),
          py::getter<&arg_choices>("choices", "`(value, help)` for each allowed value."),
      });
  return cls;
}

const py::Class<PyCommandSpec>& command_spec_class() {
  // The constructor's signature string lists its parameters in the same order as command_new, so
  // the two should be changed together. Names may differ between the sides: the Python keyword
  // long is long_form in C++, where long is a reserved word.
  static const py::Class<PyCommandSpec> cls(
      "pyvorn.ext.cli_doc.CommandSpec",
      "`CommandSpec(name, *, about=\"\", version=None, args=(), subcommands=(),\nexamples=(), sections=(), ...)`: "
      "a command, its arguments and\nsubcommands. `examples` are `(command, description)` pairs, `sections`\n"
      "`(title, body)`, `heading_notes` `(heading, text)`.",
      {
          py::init<&command_new>(
              "CommandSpec(name, *, about=\"\", version=None, bin_name=None, long_about=None, aliases=None, "
              "usage=None, args=None, subcommands=None, examples=None, sections=None, heading_notes=None, "
              "subcommand_heading=None, subcommand_required=False, hidden=False)"),
          py::getter<&cmd_name>("name", ""),
          py::getter<&cmd_about>("about", ""),
          py::getter<&cmd_version>("version", ""),
          py::getter<&cmd_display_name>("display_name", "The binary name when set, else the name."),
          py::getter<&cmd_args>("args", ""),
          py::getter<&cmd_subcommands>("subcommands", ""),
          py::method<&cmd_find>("find_subcommand", "find_subcommand($self, name)",
                                "The subcommand called (or aliased) `name`."),
          py::method<&cmd_usage_lines>("usage_lines", "usage_lines($self)",
                                       "The usage lines (`vorn [OPTIONS] [RESOURCE]`)."),
          py::method<&cmd_switch_names>("switch_names", "switch_names($self)",
                                        "Every visible switch (`-w`, `--width`, ...), for suggestions."),
          py::method<&cmd_subcommand_names>("subcommand_names", "subcommand_names($self)",
                                            "Every visible subcommand name and alias."),
          py::method<&cmd_help>("help", "help($self, *, long=False, path=None)",
                                "The help (`long=True` for `--help`), for this command or the\nsubcommand at `path`."),
          py::method<&cmd_completion>("completion", "completion($self, shell)",
                                      "The completion script for `bash`, `zsh`, `fish` or `powershell`."),
          py::method<&cmd_catalog>("completion_catalog", "completion_catalog($self)",
                                   "Every completion as a renderable catalogue."),
          py::method<&cmd_to_markdown>("to_markdown", "to_markdown($self)",
                                       "A Markdown reference for the command and its subcommands."),
          py::method<&cmd_markdown>("markdown", "markdown($self)", "The Markdown reference as a renderable."),
          py::method<&cmd_to_man>("to_man", "to_man($self, section=\"1\", date=None)", "A man page (roff)."),
          py::method<&cmd_to_man_pages>("to_man_pages", "to_man_pages($self, section=\"1\", date=None)",
                                        "Man pages for the command and every subcommand: `(file name, page)`."),
          py::method<&cmd_unknown>("unknown", "unknown($self, argument)",
                                   "A `CliError` for an unknown `argument` (a switch or a subcommand),\nwith "
                                   "suggestions and usage."),
          py::method<&cmd_config_reference>("config_reference", "config_reference($self)",
                                            "The configuration reference its `config_key`/`env` arguments imply."),
      });
  return cls;
}

const py::Class<PyHelpView>& help_view_class() {
  // The constructor is the only entry, as a view has no accessors of its own. HelpView(spec,
  // path=...) and spec.help(path=...) give the same result because both end in make_help.
  static const py::Class<PyHelpView> cls(
      "pyvorn.ext.cli_doc.HelpView",
      "`HelpView(spec, *, long=False, path=None)`: the command's help:\nusage, about, argument groups, subcommands, "
      "examples.",
      {py::init<&help_new>("HelpView(spec, *, long=False, path=None)")});
  return cls;
}

const py::Class<PyMarkdownReference>& markdown_reference_class() {
  // The member list is empty, so there is no constructor entry; CommandSpec.markdown() is what
  // produces these objects.
  static const py::Class<PyMarkdownReference> cls("pyvorn.ext.cli_doc.MarkdownReference",
                                                  "A command's Markdown reference, printable.", {});
  return cls;
}

const py::Class<PyCompletionCatalog>& completion_catalog_class() {
  // There is no constructor entry here either. Instances come from
  // CommandSpec.completion_catalog(), and items() is the way to read the contents as data instead
  // of printing them.
  static const py::Class<PyCompletionCatalog> cls(
      "pyvorn.ext.cli_doc.CompletionCatalog", "Every completion of a command: subcommands, options and values.",
      {py::method<&catalog_items>("items", "items($self)",
                                  "`(path, word, description, group, kind)` per item, `kind` one of\n`subcommand`, "
                                  "`option`, `value`.")});
  return cls;
}

// Copies the view into a new heap object that the caller owns, so rendering does not depend on the
// Python object staying alive. The catalogue below is handled in the same way.
std::unique_ptr<vorn::Renderable> help_view_renderable(const PyHelpView& v) {
  return std::make_unique<model::help::HelpView>(v.core);
}
// The view is built anew from the stored value on each call; nothing is cached in the Python
// object.
std::unique_ptr<vorn::Renderable> markdown_reference_renderable(const PyMarkdownReference& v) {
  return model::docs::markdown_view(v.core);
}
std::unique_ptr<vorn::Renderable> completion_catalog_renderable(const PyCompletionCatalog& v) {
  return std::make_unique<model::completion::CompletionCatalog>(v.core);
}

}  // namespace pyvorn_native::ext::cli_doc
