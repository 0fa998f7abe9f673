// The highlighter classes and the routines that apply them.
#include "pyvorn_native/code/highlighter.h"

#include <span>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "pyvorn_native/text/ops.h"
#include "pyvorn_native/text/text.h"
#include "vorn/highlighter.h"
#include "vorn/json.h"
#include "vorn/text.h"
#include "vorn/repr_patterns.h"

namespace pyvorn_native::code::highlighter {

namespace {

using py::Borrowed;
using py::Ref;
using py::Result;
using py::Unit;

// The classes, made once, on first use (a module attribute, or a
// highlighter the native code makes), and kept for the process.
struct Classes {
  // make_classes and lazy_attr pair these fields with CLASS_NAMES by position, each through its
  // own slot array, so a new class needs an entry at the same index in all of them.
  Ref base_cls, null_cls, regex_cls, repr_cls, json_cls, iso_cls;
};
// Stays null until make_classes has run to its end, so a failed attempt leaves nothing half filled
// and the next call tries again. regex_highlight and builtin_json also read it directly: while it
// is null there is no built-in list that a highlighter could be carrying.
Classes* classes = nullptr;

// The order also decides the order in which register_ declares the names.
constexpr const char* CLASS_NAMES[] = {"Highlighter",     "NullHighlighter", "RegexHighlighter",
                                       "ReprHighlighter", "JSONHighlighter", "ISO8601Highlighter"};

Result<const Classes*> made_classes();

// Meant for error messages: a repr that itself raises gives an empty string, so that the error
// being reported is not replaced by another one.
std::string repr_or_empty(Borrowed obj) {
  Result<std::string> r = py::repr_of(obj);
  return r ? *r : std::string();
}

// The engine text of a Python Text argument (a copy), or TypeError `message`.
Result<vorn::Text> text_arg(Borrowed obj) {
  // Three outcomes: an error is passed on, an empty optional means the object is some other type
  // and becomes the TypeError, and otherwise the text is moved out to the caller.
  Result<std::optional<vorn::Text>> t = text::as_text(obj);
  if (!t) return py::err(std::move(t).error());
  if (!*t) return py::err(py::type_error(fmt::format("highlight() needs a Text, not {}", repr_or_empty(obj))));
  return std::move(**t);
}

// Replaces the content of the Python Text `obj` with `text`.
Result<Unit> write_back(Borrowed obj, vorn::Text text) {
  text::Text* value = py::instance_value<text::Text>(obj);
  if (!value) return py::err(py::not_an_instance(obj, "Text"));
  // Held until the return, so the content is not swapped while something else has the object
  // borrowed. In that case the caller gets the borrow error and the object keeps its old content.
  py::ExclusiveBorrow hold(obj.get());
  if (!hold.ok()) return py::err(py::already_borrowed());
  value->replace(std::move(text));
  return Unit{};
}

// Whether `attr` of the highlighter is the very list its built-in class holds.
bool is_builtin_list(Borrowed highlights, const Ref& cls) {
  if (!cls) return false;
  // The lists are compared by identity, not by content. A subclass that merely inherits
  // `highlights` passes, since the lookup yields the same object, while one that defines an equal
  // list of its own does not and goes through `re`. A failed lookup counts as a plain no.
  Result<Ref> own = py::optional_attr(cls, "highlights");
  return own && *own && own->get() == highlights.get();
}

// ---- the native halves of the Python methods

Result<Ref> copy_for_call(Borrowed text) {
  // Backs Highlighter.__call__, which hands the result to highlight() and returns it, so the
  // caller's own object is not the one that gets styled. A str becomes a new Text without spans, a
  // Text is copied, and other types raise TypeError.
  if (PyUnicode_Check(text.get())) {
    Result<std::string> s = py::from_python<std::string>(text);
    if (!s) return py::err(std::move(s).error());
    return new_text(vorn::Text(std::string_view(*s)));
  }
  Result<std::optional<vorn::Text>> t = text::as_text(text);
  if (!t) return py::err(std::move(t).error());
  if (!*t) {
    Result<std::string> r = py::repr_of(text);
    if (!r) return py::err(std::move(r).error());
    return py::err(py::type_error(fmt::format("str or Text instance required, not {}", *r)));
  }
  return new_text(std::move(**t));
}

// Highlights a copy of the Python Text `text` and writes it back, so that a
// failing highlighter leaves the text as it was.
template <Result<Unit> (*Highlight)(Borrowed, vorn::Text&)>
Result<Unit> in_place(Borrowed self, Borrowed text) {
  // Highlight may run Python code, so it works on the engine copy; write_back takes its exclusive
  // borrow after that code has finished and keeps it just for the swap.
  Result<vorn::Text> copy = text_arg(text);
  if (!copy) return py::err(std::move(copy).error());
  if (auto r = Highlight(self, *copy); !r) return r;
  return write_back(text, std::move(*copy));
}

// Run by make_classes, which first has to put the underscore names used here into the namespace.
// `_copy`, `_regex` and `_json` are looked up when a method runs, but `_repr_patterns`,
// `_json_str` and `_json_pattern` are read while the class bodies run. The `highlights` lists made
// here are the very objects is_builtin_list compares with later. Calling a highlighter works on a
// copy, whereas highlight() changes the Text it is given.
constexpr const char* SOURCE = R"PY(
class Highlighter:
    """`pyvorn.highlighter.Highlighter`: calling one highlights a copy of a `str`
or `Text` with `highlight(text)`, which subclasses implement."""

    __slots__ = ()

    def __new__(cls, *_args, **_kwargs):
        return object.__new__(cls)

    def __call__(self, text):
        copy = _copy(text)
        self.highlight(copy)
        return copy

    def highlight(self, _text):
        """Apply highlighting in place to `text`; subclasses implement it.

        Arguments:
          _text  the Text to highlight.
        """
        raise NotImplementedError("Highlighter is abstract: subclasses implement highlight(text)")


class NullHighlighter(Highlighter):
    """`pyvorn.highlighter.NullHighlighter`: highlights nothing."""

    __slots__ = ()

    def highlight(self, _text):
        """Highlights nothing.

        Arguments:
          _text  the Text (left as it is).
        """
        return None


class RegexHighlighter(Highlighter):
    """`pyvorn.highlighter.RegexHighlighter`: applies the named-group patterns in
`highlights`, styling each group `{base_style}{name}`."""

    __slots__ = ()
    highlights = []
    base_style = ""

    def highlight(self, text):
        """Styles `text` in place with the patterns of `highlights`."""
        _regex(self, text)


class ReprHighlighter(RegexHighlighter):
    """`pyvorn.highlighter.ReprHighlighter`: highlights `repr`-style text."""

    __slots__ = ()
    base_style = "repr."
    highlights = list(_repr_patterns)


class JSONHighlighter(RegexHighlighter):
    """`pyvorn.highlighter.JSONHighlighter`: highlights JSON, keys included."""

    __slots__ = ()
    JSON_STR = _json_str
    JSON_WHITESPACE = {" ", "\n", "\r", "\t"}
    base_style = "json."
    highlights = [_json_pattern]

    def highlight(self, text):
        """Styles `text` in place: the JSON patterns, then keys as "json.key"."""
        _json(self, text)


class ISO8601Highlighter(RegexHighlighter):
    """`pyvorn.highlighter.ISO8601Highlighter`: highlights ISO 8601 dates and times."""

    __slots__ = ()
    base_style = "iso8601."
    highlights = [
        r"^(?P<year>[0-9]{4})-(?P<month>1[0-2]|0[1-9])$",
        r"^(?P<date>(?P<year>[0-9]{4})(?P<month>1[0-2]|0[1-9])(?P<day>3[01]|0[1-9]|[12][0-9]))$",
        r"^(?P<date>(?P<year>[0-9]{4})-?(?P<day>36[0-6]|3[0-5][0-9]|[12][0-9]{2}|0[1-9][0-9]|00[1-9]))$",
        r"^(?P<date>(?P<year>[0-9]{4})-?W(?P<week>5[0-3]|[1-4][0-9]|0[1-9]))$",
        r"^(?P<date>(?P<year>[0-9]{4})-?W(?P<week>5[0-3]|[1-4][0-9]|0[1-9])-?(?P<day>[1-7]))$",
        r"^(?P<time>(?P<hour>2[0-3]|[01][0-9]):?(?P<minute>[0-5][0-9]))$",
        r"^(?P<time>(?P<hour>2[0-3]|[01][0-9])(?P<minute>[0-5][0-9])(?P<second>[0-5][0-9]))$",
        r"^(?P<timezone>(Z|[+-](?:2[0-3]|[01][0-9])(?::?(?:[0-5][0-9]))?))$",
        r"^(?P<time>(?P<hour>2[0-3]|[01][0-9])(?P<minute>[0-5][0-9])(?P<second>[0-5][0-9]))(?P<timezone>Z|[+-](?:2[0-3]|[01][0-9])(?::?(?:[0-5][0-9]))?)$",
        r"^(?P<date>(?P<year>[0-9]{4})(?P<hyphen>-)?(?P<month>1[0-2]|0[1-9])(?(hyphen)-)(?P<day>3[01]|0[1-9]|[12][0-9])) (?P<time>(?P<hour>2[0-3]|[01][0-9])(?(hyphen):)(?P<minute>[0-5][0-9])(?(hyphen):)(?P<second>[0-5][0-9]))$",
        r"^(?P<date>(?P<year>-?(?:[1-9][0-9]*)?[0-9]{4})-(?P<month>1[0-2]|0[1-9])-(?P<day>3[01]|0[1-9]|[12][0-9]))(?P<timezone>Z|[+-](?:2[0-3]|[01][0-9]):[0-5][0-9])?$",
        r"^(?P<time>(?P<hour>2[0-3]|[01][0-9]):(?P<minute>[0-5][0-9]):(?P<second>[0-5][0-9])(?P<frac>\.[0-9]+)?)(?P<timezone>Z|[+-](?:2[0-3]|[01][0-9]):[0-5][0-9])?$",
        r"^(?P<date>(?P<year>-?(?:[1-9][0-9]*)?[0-9]{4})-(?P<month>1[0-2]|0[1-9])-(?P<day>3[01]|0[1-9]|[12][0-9]))T(?P<time>(?P<hour>2[0-3]|[01][0-9]):(?P<minute>[0-5][0-9]):(?P<second>[0-5][0-9])(?P<ms>\.[0-9]+)?)(?P<timezone>Z|[+-](?:2[0-3]|[01][0-9]):[0-5][0-9])?$",
    ]


def _no_parameters():
    # The constructor takes and ignores whatever subclasses are given, so
    # that they may take their own; called as it is, it takes nothing.
    from inspect import Parameter, Signature

    Highlighter.__new__.__signature__ = Signature([Parameter("cls", Parameter.POSITIONAL_ONLY)])


_no_parameters()
del _no_parameters
)PY";

// A quoted string with an optional b prefix, ending at the first quote that has no backslash
// before it: in "a\"b" the inner quote is passed over and the whole is one match. json_highlight
// searches with it to find keys, and builtin_json compares an instance's JSON_STR with it by
// content.
constexpr const char* JSON_STR = R"re((?<![\\\w])(?P<str>b?\".*?(?<!\\)\"))re";
// Each group name becomes a style after "json.": {"a": true} gives brace, str, bool_true and
// brace. A string is consumed as one match, so a word such as true inside quotes is not matched
// again as a boolean.
constexpr const char* JSON_PATTERN =
    R"re((?P<brace>[\{\[\(\)\]\}])|\b(?P<bool_true>true)\b|\b(?P<bool_false>false)\b|\b(?P<null>null)\b|(?P<number>(?<!\w)\-?[0-9]+\.?[0-9]*(e[\-\+]?\d+?)?\b|0x[0-9a-fA-F]*)|(?<![\\\w])(?P<str>b?\".*?(?<!\\)\"))re";

Result<Ref> tuple_of_strings(std::span<const std::string_view> items) {
  Ref t = Ref::steal(PyTuple_New(static_cast<Py_ssize_t>(items.size())));
  if (!t) return py::err(py::Error::fetch());
  for (std::size_t i = 0; i < items.size(); ++i) {
    Result<Ref> s = py::new_str(items[i]);
    if (!s) return py::err(std::move(s).error());
    // PyTuple_SetItem takes over the reference even when it fails, which is why it is released
    // here and not cleaned up afterwards.
    if (PyTuple_SetItem(t.get(), static_cast<Py_ssize_t>(i), s->release()) < 0) return py::err(py::Error::fetch());
  }
  return t;
}

Result<Unit> set_item(Borrowed dict, const char* name, Borrowed value) {
  // The dict takes a reference of its own, so the caller's value is still the caller's to release.
  if (PyDict_SetItemString(dict.get(), name, value.get()) < 0) return py::err(py::Error::fetch());
  return Unit{};
}

}  // namespace

py::Borrowed null_highlighter_class() {
  // The borrowed class does not dangle, because `classes` owns it and is never freed. The error of
  // a failed attempt is dropped here, and the caller sees just a null.
  Result<const Classes*> made = made_classes();
  return made ? Borrowed((*made)->null_cls) : Borrowed();
}
py::Borrowed repr_highlighter_class() {
  Result<const Classes*> made = made_classes();
  return made ? Borrowed((*made)->repr_cls) : Borrowed();
}

Result<Ref> new_text(vorn::Text text) { return text::from_core(std::move(text)); }

namespace {

// The iterator of re.finditer(pattern, plain).
Result<Ref> find_all(Borrowed pattern, const std::string& plain) {
  // Going through Python's `re` lets a pattern be a string or a compiled pattern object. The
  // positions in the matches count characters, not bytes, so callers have to convert them.
  Result<Ref> plain_obj = py::new_str(plain);
  if (!plain_obj) return py::err(std::move(plain_obj).error());
  Result<Ref> finditer = py::import_attr("re", "finditer");
  if (!finditer) return py::err(std::move(finditer).error());
  return py::call(*finditer, pattern, *plain_obj);
}

}  // namespace

Result<Unit> highlight_regex(vorn::Text& text, Borrowed pattern, std::string_view base_style) {
  const std::string plain = text.plain();
  // Python's match positions count characters while the engine's spans count bytes of UTF-8: in
  // "é1" the digit is character 1 to 2 but byte 2 to 3. Styling adds spans and leaves the
  // characters alone, so one index serves all the matches.
  text::ops::CharIndex index(plain);
  Result<Ref> matches = find_all(pattern, plain);
  if (!matches) return py::err(std::move(matches).error());
  std::string style;
  return py::for_each(*matches, [&](Borrowed match) -> Result<Unit> {
    // groupdict lists named groups alone, so a numbered group without a name adds no style.
    Result<Ref> groups = py::call_method(match, "groupdict");
    if (!groups) return py::err(std::move(groups).error());
    if (!PyDict_Check(groups->get())) return py::err(py::not_an_instance(*groups, "dict"));
    Result<Ref> span = py::getattr(match, "span");
    if (!span) return py::err(std::move(span).error());
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    Py_ssize_t pos = 0;
    // The keys are copied out with references of their own before anything is called: PyDict_Next
    // lends its keys, and the dict must not change during the walk, which the Python calls below
    // could otherwise cause.
    std::vector<Ref> names;
    while (PyDict_Next(groups->get(), &pos, &key, &value)) names.push_back(Ref::borrow(key));
    for (const Ref& name : names) {
      Result<Ref> se = py::call(*span, name);
      if (!se) return py::err(std::move(se).error());
      // Read as signed numbers, since span() gives (-1, -1) for a group that took no part in the
      // match.
      Result<std::pair<int64_t, int64_t>> range = [&]() -> Result<std::pair<int64_t, int64_t>> {
        if (!PyTuple_Check(se->get()) || PyTuple_Size(se->get()) != 2)
          return py::err(py::not_an_instance(*se, "tuple"));
        Result<int64_t> a = py::from_python<int64_t>(PyTuple_GetItem(se->get(), 0));
        if (!a) return py::err(std::move(a).error());
        Result<int64_t> b = py::from_python<int64_t>(PyTuple_GetItem(se->get(), 1));
        if (!b) return py::err(std::move(b).error());
        return std::pair<int64_t, int64_t>{*a, *b};
      }();
      if (!range) return py::err(std::move(range).error());
      auto [start, end] = *range;
      // This has to come before to_byte, whose argument is unsigned: -1 would turn into a huge
      // index. An empty match such as (3, 3) is dropped here too.
      if (start < 0 || start >= end) continue;
      Result<std::string> n = py::from_python<std::string>(name);
      if (!n) return py::err(std::move(n).error());
      // With base "iso8601." and group "year" the style name is "iso8601.year". The string is
      // reused from match to match to save allocations.
      style.assign(base_style);
      style += *n;
      text.stylize(vorn::StyleType(style), index.to_byte(static_cast<std::size_t>(start)),
                   index.to_byte(static_cast<std::size_t>(end)));
    }
    return Unit{};
  });
}

Result<Unit> regex_highlight(Borrowed highlighter, vorn::Text& text) {
  // Both attributes are looked up through Python on the object itself, so values set by a subclass
  // win over the built-in ones, and a property that raises ends the call.
  Result<Ref> highlights = py::getattr(highlighter, "highlights");
  if (!highlights) return py::err(std::move(highlights).error());
  Result<Ref> base = py::getattr(highlighter, "base_style");
  if (!base) return py::err(std::move(base).error());
  Result<std::string> base_style = py::from_python<std::string>(*base);
  if (!base_style) return py::err(std::move(base_style).error());
  if (classes) {
    // The list and the base style must both be the built-in ones. The engine is not told of
    // `base_style`, so a subclass that keeps the list but changes the prefix must take the general
    // route below to get its own style names.
    if (*base_style == "repr." && is_builtin_list(*highlights, classes->repr_cls)) {
      static const vorn::ReprHighlighter engine;
      engine.highlight(text);
      return Unit{};
    }
    if (*base_style == "iso8601." && is_builtin_list(*highlights, classes->iso_cls)) {
      static const vorn::ISO8601Highlighter engine;
      engine.highlight(text);
      return Unit{};
    }
  }
  // Each pattern searches the whole text again, and its spans are added after those of the
  // patterns before it in the list.
  return py::for_each(*highlights, [&](Borrowed pattern) { return highlight_regex(text, pattern, *base_style); });
}

Result<Unit> json_highlight(Borrowed highlighter, vorn::Text& text) {
  // The patterns come first so that a "json.key" span is added after the "json.str" span of the
  // same range. There is no engine branch for the "json." base, so the built-in JSON patterns run
  // through `re` here; json_dumped exists to spare that search.
  if (auto r = regex_highlight(highlighter, text); !r) return r;
  Result<Ref> json_str = py::getattr(highlighter, "JSON_STR");
  if (!json_str) return py::err(std::move(json_str).error());
  const std::string plain = text.plain();
  text::ops::CharIndex index(plain);
  Result<Ref> matches = find_all(*json_str, plain);
  if (!matches) return py::err(std::move(matches).error());
  return py::for_each(*matches, [&](Borrowed match) -> Result<Unit> {
    Result<Ref> se = py::call_method(match, "span");
    if (!se) return py::err(std::move(se).error());
    if (!PyTuple_Check(se->get()) || PyTuple_Size(se->get()) != 2) return py::err(py::not_an_instance(*se, "tuple"));
    Result<std::size_t> a = py::from_python<std::size_t>(PyTuple_GetItem(se->get(), 0));
    if (!a) return py::err(std::move(a).error());
    Result<std::size_t> b = py::from_python<std::size_t>(PyTuple_GetItem(se->get(), 1));
    if (!b) return py::err(std::move(b).error());
    std::size_t start = index.to_byte(*a), end = index.to_byte(*b);
    // Looks past blanks for a colon. In {"a" : 1} the string covers bytes 1 to 4, k moves from 4
    // to 5 and finds ":", so bytes 1 to 4 become a key. In ["a", 1] it finds a comma and adds
    // nothing. A string at the very end of the text stops at the size check.
    std::size_t k = end;
    while (k < plain.size() && (plain[k] == ' ' || plain[k] == '\t' || plain[k] == '\n' || plain[k] == '\r')) ++k;
    if (k < plain.size() && plain[k] == ':') text.stylize(vorn::StyleType(std::string("json.key")), start, end);
    return Unit{};
  });
}

Result<Unit> json(vorn::Text& text) {
  // Works by pattern search alone, so the text need not be valid JSON. The instance is made at the
  // first call because its class is itself made on first use.
  static py::OnceCell cell;
  Result<Borrowed> shared = cell.get([]() -> Result<Ref> {
    Result<const Classes*> made = made_classes();
    if (!made) return py::err(std::move(made).error());
    return py::call((*made)->json_cls);
  });
  if (!shared) return py::err(std::move(shared).error());
  return json_highlight(*shared, text);
}

// Whether the JSON highlighter uses the built-in patterns: its own class's
// list, the "json." base and the built-in string pattern.
Result<bool> builtin_json(Borrowed highlighter) {
  // The attributes are read afresh on each call, so an assignment to JSONHighlighter.highlights or
  // JSON_STR at run time is noticed and turns the short way in json_dumped off.
  if (!classes) return false;
  Result<Ref> highlights = py::getattr(highlighter, "highlights");
  if (!highlights) return py::err(std::move(highlights).error());
  Result<Ref> base = py::getattr(highlighter, "base_style");
  if (!base) return py::err(std::move(base).error());
  Result<Ref> json_str = py::getattr(highlighter, "JSON_STR");
  if (!json_str) return py::err(std::move(json_str).error());
  // A compiled pattern, or another object that is not a str, is no error: it means the attribute
  // was replaced, and the general route can still use it.
  if (!PyUnicode_Check(base->get()) || !PyUnicode_Check(json_str->get())) return false;
  Result<std::string> base_style = py::from_python<std::string>(*base);
  if (!base_style) return py::err(std::move(base_style).error());
  Result<std::string> str_pattern = py::from_python<std::string>(*json_str);
  if (!str_pattern) return py::err(std::move(str_pattern).error());
  // The string pattern is compared by content and the list by identity.
  return *base_style == "json." && *str_pattern == JSON_STR && is_builtin_list(*highlights, classes->json_cls);
}

namespace {

// The process-wide JSONHighlighter instance.
Result<Borrowed> shared_json() {
  static py::OnceCell cell;
  return cell.get([]() -> Result<Ref> {
    Result<const Classes*> made = made_classes();
    if (!made) return py::err(std::move(made).error());
    return py::call((*made)->json_cls);
  });
}

}  // namespace

Result<bool> json_writer_spans() {
  Result<Borrowed> shared = shared_json();
  if (!shared) return py::err(std::move(shared).error());
  return builtin_json(*shared);
}

Result<Unit> json_dumped(vorn::Text& text, const std::optional<std::string>& indent, bool ensure_ascii) {
  // Must precede builtin_json: getting the instance is what fills `classes`, and while that is
  // null builtin_json answers false.
  Result<Borrowed> shared = shared_json();
  if (!shared) return py::err(std::move(shared).error());
  Result<bool> builtin = builtin_json(*shared);
  if (!builtin) return py::err(std::move(builtin).error());
  // The text must have no spans yet, because set_spans below replaces whatever is there instead of
  // adding to it.
  if (text.spans().empty() && *builtin) {
    vorn::VornResult<vorn::json::Node> tree = vorn::json::Parser::parse(text.plain());
    // Text that does not parse is not an error; it falls through to the pattern search at the end.
    if (tree.ok()) {
      vorn::json::JsonOptions options;
      options.indent = indent;
      options.ensure_ascii = ensure_ascii;
      const vorn::json::Dumped dumped = vorn::json::dumps(tree.value(), options);
      // The writer's spans are offsets into its own output, so they fit this text only if both are
      // the same byte for byte. One blank more or less would shift each span after it, and such
      // text goes to the patterns instead.
      if (dumped.spans_exact && dumped.text == text.plain()) {
        text.set_spans(vorn::json::text_spans(dumped));
        return Unit{};
      }
    }
  }
  return json_highlight(*shared, text);
}

namespace {

// Runs the classes' source in a namespace of its own.
Result<const Classes*> make_classes() {
  // Static because the function objects made below keep pointers to these definitions and live as
  // long as the classes do. The order must match fn_names, since the two are paired by index.
  static const py::Functions fns{{
      py::function<&copy_for_call>("_copy", "_copy(text)", ""),
      py::function<&in_place<regex_highlight>>("_regex", "_regex(self, text)", ""),
      py::function<&in_place<json_highlight>>("_json", "_json(self, text)", ""),
  }};
  Result<Ref> ns = py::checked(PyDict_New());
  if (!ns) return py::err(std::move(ns).error());
  Result<Ref> name = py::new_str("pyvorn.highlighter");
  if (!name) return py::err(std::move(name).error());
  // Python takes a class's __module__ from this name, so the classes report themselves as
  // belonging to pyvorn.highlighter.
  if (auto r = set_item(*ns, "__name__", *name); !r) return py::err(std::move(r).error());
  // The source needs the interpreter's builtins for `object`, `list` and the class statement
  // itself.
  if (auto r = set_item(*ns, "__builtins__", PyEval_GetBuiltins()); !r) return py::err(std::move(r).error());
  const char* fn_names[] = {"_copy", "_regex", "_json"};
  for (std::size_t i = 0; i < 3; ++i) {
    Result<Ref> f = py::checked(PyCFunction_NewEx(&fns.defs()[i], nullptr, nullptr));
    if (!f) return py::err(std::move(f).error());
    if (auto r = set_item(*ns, fn_names[i], *f); !r) return py::err(std::move(r).error());
  }
  Result<Ref> repr = tuple_of_strings(vorn::repr_patterns::REPR_PATTERNS);
  if (!repr) return py::err(std::move(repr).error());
  Result<Ref> json_str = py::new_str(JSON_STR);
  if (!json_str) return py::err(std::move(json_str).error());
  Result<Ref> json_pattern = py::new_str(JSON_PATTERN);
  if (!json_pattern) return py::err(std::move(json_pattern).error());
  // These three values are read while the class bodies run, so they have to be in the namespace
  // before the code is evaluated.
  if (auto r = set_item(*ns, "_repr_patterns", *repr); !r) return py::err(std::move(r).error());
  if (auto r = set_item(*ns, "_json_str", *json_str); !r) return py::err(std::move(r).error());
  if (auto r = set_item(*ns, "_json_pattern", *json_pattern); !r) return py::err(std::move(r).error());
  Result<Ref> code = py::checked(Py_CompileString(SOURCE, "<pyvorn.highlighter>", Py_file_input));
  if (!code) return py::err(std::move(code).error());
  // One dict serves as globals and locals, so the classes land where the functions look names up.
  // With two dicts `_no_parameters` would not find Highlighter.
  Result<Ref> run = py::checked(PyEval_EvalCode(code->get(), ns->get(), ns->get()));
  if (!run) return py::err(std::move(run).error());
  Classes made;
  Ref* slots[] = {&made.base_cls, &made.null_cls, &made.regex_cls, &made.repr_cls, &made.json_cls, &made.iso_cls};
  for (std::size_t i = 0; i < std::size(CLASS_NAMES); ++i) {
    // PyDict_GetItemString lends its result and gives null for a missing name without raising,
    // hence the reference taken here and the error made by hand below.
    Ref obj = Ref::borrow(PyDict_GetItemString(ns->get(), CLASS_NAMES[i]));
    if (!obj) return py::err(py::internal_failure(fmt::format("{} was not defined", CLASS_NAMES[i])));
    *slots[i] = std::move(obj);
  }
  classes = new Classes(std::move(made));  // kept for the life of the process
  return classes;
}

Result<const Classes*> made_classes() {
  // The usual path once the classes exist; the source is compiled again only if an earlier attempt
  // failed.
  if (classes) return static_cast<const Classes*>(classes);
  return make_classes();
}

}  // namespace

std::optional<Result<Ref>> lazy_attr(std::string_view name) {
  for (std::size_t i = 0; i < std::size(CLASS_NAMES); ++i) {
    // A name that is not in the list returns without making the classes, so looking up unrelated
    // attributes stays cheap.
    if (name != CLASS_NAMES[i]) continue;
    Result<const Classes*> made = made_classes();
    // A failure is returned as a filled optional that holds the error, which keeps it apart from
    // nullopt, the answer for an unknown name.
    if (!made) return Result<Ref>(py::err(std::move(made).error()));
    const Ref* slots[] = {&(*made)->base_cls, &(*made)->null_cls, &(*made)->regex_cls,
                          &(*made)->repr_cls, &(*made)->json_cls, &(*made)->iso_cls};
    return Result<Ref>(*slots[i]);
  }
  return std::nullopt;
}

// The classes are made on first use: the step lists their names.
Result<Unit> register_(PyObject* module) {
  for (const char* name : CLASS_NAMES) {
    if (auto r = py::declare(module, name); !r) return r;
  }
  return Unit{};
}

}  // namespace pyvorn_native::code::highlighter
