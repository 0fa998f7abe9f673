// Rule: a horizontal line, optionally with a title, drawn by the engine rule.
#include "pyvorn_native/renderables/rule.h"

#include <memory>

#include <fmt/format.h>

#include "pyvorn_native/renderable/registry.h"
#include "pyvorn_native/renderable/str.h"
#include "pyvorn_native/py/assign.h"
#include "pyvorn_native/renderables/classes.h"
#include "pyvorn_native/renderables/common.h"
#include "pyvorn_native/text/text.h"
#include "vorn/cells.h"
#include "vorn/rule.h"
#include "pyvorn_native/py/later.h"

namespace pyvorn_native::renderables {

namespace {

using py::Borrowed;
using py::Ref;
using py::Result;

// Only `title` and `style` are Python references; the strings are owned natively. `make`,
// `set_characters` and `set_align` all check before they store, so a finished rule has
// `characters` at least one cell wide and `align` equal to one of three exact words.
// `to_renderable` relies on both without checking again.
struct PyRule {
  std::string characters;
  std::string end;
  std::string align;
  Ref title;
  Ref style;

  // A new `Ref` field must be added both here and in `clear`, or the garbage collector could
  // neither see nor break a cycle that runs through it.
  int traverse(visitproc visit, void* arg) const { return visit_all(visit, arg, title, style); }
  void clear() {
    title.reset();
    style.reset();
  }
};

// The limit is on display cells, not bytes or code points: an empty string measures 0 and is
// refused, since repeating it would never fill a line.
Result<py::Unit> check_characters(const std::string& characters) {
  if (vorn::cells::cell_len(characters) < 1)
    return py::err(py::value_error("'characters' argument must have a cell width of at least 1"));
  return py::Unit{};
}

// The match is exact and case-sensitive, so "Left" is an error.
Result<py::Unit> check_align(const std::string& align) {
  if (align == "left" || align == "center" || align == "right") return py::Unit{};
  return py::err(py::value_error(
      fmt::format("invalid value for align, expected \"left\", \"center\", \"right\" (not '{}')", align)));
}

// The checks work on a local `PyRule`, so a failure at any step returns only the error. An absent
// title and a title of None both become an empty str, so `title` then reads back as "" rather than
// None.
Result<PyRule> make(Borrowed title, std::string characters, Borrowed style, std::string end, std::string align) {
  PyRule r;
  r.characters = std::move(characters);
  r.end = std::move(end);
  r.align = std::move(align);
  if (title && !title.is_none()) {
    r.title = Ref::borrow(title);
  } else {
    Result<Ref> empty = py::new_str("");
    if (!empty) return py::err(std::move(empty).error());
    r.title = std::move(empty).value();
  }
  if (auto c = check_characters(r.characters); !c) return py::err(std::move(c).error());
  if (auto a = check_align(r.align); !a) return py::err(std::move(a).error());
  Ref given;
  if (style && !style.is_none()) {
    given = Ref::borrow(style);
  } else {
    Result<Ref> name = py::new_str("rule.line");
    if (!name) return py::err(std::move(name).error());
    given = std::move(name).value();
  }
  // The default name "rule.line" takes the same `style_object` path as a style given by the
  // caller.
  if (auto stored = py::assign(r.style, style_object, given); !stored) return py::err(std::move(stored).error());
  return r;
}

Ref get_title(const PyRule& r) { return r.title; }
// No type check happens here. An unsuitable title is accepted now and reported as a TypeError when
// `to_renderable` runs. None set this way stays None, and draws as an untitled line because it is
// false.
void set_title(PyRule& r, Borrowed v) { r.title = Ref::borrow(v); }
std::string get_characters(const PyRule& r) { return r.characters; }
Result<py::Unit> set_characters(PyRule& r, std::string v) {
  // Checking before the move means a refused value leaves the old characters in place.
  if (auto c = check_characters(v); !c) return c;
  r.characters = std::move(v);
  return py::Unit{};
}
// The reference is null after `clear`, and Python code must get None in that case.
Ref get_style(const PyRule& r) { return r.style ? r.style : Ref::none(); }
Result<py::Unit> set_style(PyRule& r, Borrowed v) { return py::assign(r.style, style_object, v); }
std::string get_end(const PyRule& r) { return r.end; }
void set_end(PyRule& r, std::string v) { r.end = std::move(v); }
std::string get_align(const PyRule& r) { return r.align; }
Result<py::Unit> set_align(PyRule& r, std::string v) {
  if (auto a = check_align(v); !a) return a;
  r.align = std::move(v);
  return py::Unit{};
}

// Both values are quoted by Python's own repr, which is why the native `characters` is first
// turned into a str. A title "A" with characters "=" gives Rule('A', '=').
Result<std::string> repr(const PyRule& r) {
  Result<std::string> title = py::repr_of(r.title);
  if (!title) return title;
  Result<Ref> chars = py::new_str(r.characters);
  if (!chars) return py::err(std::move(chars).error());
  Result<std::string> c = py::repr_of(*chars);
  if (!c) return c;
  return fmt::format("Rule({}, {})", *title, *c);
}

// The title is tried as a Text first, then as a str of markup, and last by its truth value.
Result<std::unique_ptr<vorn::Renderable>> to_renderable(const PyRule& r) {
  vorn::Rule rule;
  Result<std::optional<vorn::Text>> text = text::as_text(r.title);
  if (!text) return py::err(std::move(text).error());
  if (*text) {
    rule = vorn::Rule::with_title_text(std::move(**text));
  } else if (PyUnicode_Check(r.title.get())) {
    Result<std::string> s = py::From<std::string>::convert(r.title);
    if (!s) return py::err(std::move(s).error());
    Result<std::string> markup = renderable::render_str_markup(std::move(*s));
    if (!markup) return py::err(std::move(markup).error());
    // An empty result keeps the default `vorn::Rule`, which is the untitled line.
    if (!markup->empty()) rule = vorn::Rule(std::move(*markup));
  } else {
    // Any other false object, such as None or 0, counts as no title, while a true one such as 5 is
    // a TypeError. An error raised by the truth test itself is passed on.
    Result<bool> truth = py::truth(r.title);
    if (!truth) return py::err(std::move(truth).error());
    if (*truth) return py::err(py::type_error("a Rule title must be a str or a Text"));
  }
  Result<std::optional<vorn::StyleType>> style = style_value(r.style);
  if (!style) return py::err(std::move(style).error());
  // The remaining fields are set only now because the title branches above replace the whole
  // `rule` object, which would discard anything set earlier.
  rule.style = *style ? std::move(**style) : vorn::StyleType(vorn::Style());
  // Center is the fallback branch, reached only for "center" because `check_align` lets no fourth
  // word in.
  rule.align = r.align == "left"    ? vorn::HorizontalAlign::Left
               : r.align == "right" ? vorn::HorizontalAlign::Right
                                    : vorn::HorizontalAlign::Center;
  rule.characters = r.characters;
  rule.end = r.end;
  return std::unique_ptr<vorn::Renderable>(new vorn::Rule(std::move(rule)));
}

const py::Class<PyRule>& rule_class() {
  static const py::Class<PyRule> cls(
      "pyvorn.rule.Rule", "`pyvorn.rule.Rule`: a horizontal line, optionally with a title."
      "\n"
      "\n"
      "Arguments:\n"
      "  title=None      the title (a str of console markup, or a Text), or None.\n"
      "  characters=\"─\"  the text the line repeats.\n"
      "  style=None      the line's style.\n"
      "  end=\"\\n\"        the text written after the rule.\n"
      "  align=\"center\"  where the title sits: left, center or right.",
      {
          py::init<&make>("Rule(title=None, *, characters=\"\\u2500\", style=None, end=\"\\n\", align=\"center\")"),
          py::property<&get_title, &set_title>("title", "The title: a `str` (console markup) or a `Text`."),
          py::property<&get_characters, &set_characters>("characters", "The text the line repeats."),
          py::property<&get_style, &set_style>("style", "The line's style."),
          py::property<&get_end, &set_end>("end", "The text written after the rule."),
          py::property<&get_align, &set_align>("align", "Where the title sits: left, center or right."),
          py::repr<&repr>(),
      });
  return cls;
}

}  // namespace

// With title "A", an `end` of "" gives true and an `end` of "\n" gives false. With title "" the
// answer is false whatever `end` is. An object that is not a Rule also gives false.
bool rule_ends_inline(py::Borrowed obj) {
  const PyRule* r = py::instance_value<PyRule>(obj);
  if (!r) return false;
  if (!r->end.empty() && r->end.back() == '\n') return false;
  // This keeps its own reference because the truth test can run Python code, which might replace
  // the rule's title meanwhile.
  Ref title = r->title;
  if (!title) return false;
  Result<bool> truth = py::truth(title);
  return truth && *truth;
}

py::Result<py::Unit> register_rule(PyObject* module) {
  return renderable::add_renderable_class_later<&to_renderable, &rule_class>(module, "Rule");
}

}  // namespace pyvorn_native::renderables
