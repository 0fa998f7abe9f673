// One named emoji as a renderable, console markup to Text, and markup escaping.
#include "pyvorn_native/color/emoji.h"

#include <optional>
#include <string>

#include <fmt/format.h>

#include "pyvorn_native/color/convert.h"
#include "pyvorn_native/convert.h"
#include "pyvorn_native/errors.h"
#include "pyvorn_native/py/object.h"
#include "pyvorn_native/style/convert.h"
#include "pyvorn_native/text/text.h"
#include "vorn/color.h"
#include "vorn/console.h"
#include "vorn/emoji.h"
#include "vorn/markup.h"
#include "vorn/text.h"
#include "pyvorn_native/py/later.h"

namespace pyvorn_native::color::emoji {

namespace {

// Turns emoji names into renderables that print as one segment, and console markup into Text
// objects for Python. A name is checked and looked up at construction, in make, which stores the
// resulting characters; str() and printing then use what was stored. To print an Emoji,
// to_renderable copies its characters and converts its style into an EmojiSegment, which resolves
// the style through the console when it is rendered. render_markup does not use the class: it
// builds the text in one of three ways and then sets the base style.
constexpr std::string_view TEXT_SELECTOR = "\xef\xb8\x8e";   // U+FE0E
constexpr std::string_view EMOJI_SELECTOR = "\xef\xb8\x8f";  // U+FE0F

// character is worked out from name and variant at construction. The setters of name and variant
// change their own field alone, so str() and printing go on using the characters found by make.
struct PyEmoji {
  std::string name;
  std::string character;
  std::optional<std::string> variant;
  py::Ref style;

  // The style can be any Python object, as both make and set_style store it unchecked, so the
  // cycle collector has to see it. After clear the reference is null, which get_style hands out as
  // None.
  int traverse(visitproc visit, void* arg) const { return style.visit(visit, arg); }
  void clear() { style.reset(); }
};

py::Error no_emoji(std::string_view name) {
  return errors::NoEmoji::new_err(fmt::format("No emoji called {}", python_repr(name)));
}

// Asks white_space_at at every byte offset and takes any nonzero answer as a hit. An empty string
// gives false, so make tests for the empty name on its own.
bool has_white_space(std::string_view s) {
  for (size_t i = 0; i < s.size(); ++i)
    if (vorn::detail::white_space_at(s, i) != 0) return true;
  return false;
}

// Looks a name up by writing it as a code and running the text replacement over it: "heart"
// becomes ":heart:", and whatever comes back is the emoji. Every failure to find one ends in
// NoEmoji with the name as it was given.
py::Result<PyEmoji> make(std::string name, py::Borrowed style, std::optional<std::string> variant) {
  py::Result<py::Ref> s = py::new_str(name);
  if (!s) return py::err(std::move(s).error());
  // Lower-casing is done by Python's own str.lower, so names outside ASCII follow Python's case
  // rules.
  py::Result<py::Ref> lowered = py::call_method(*s, "lower");
  if (!lowered) return py::err(std::move(lowered).error());
  py::Result<std::string> lower = py::from_python<std::string>(*lowered);
  if (!lower) return py::err(std::move(lower).error());
  // These names are refused before the lookup. "Heart" fails because its lower-case form differs.
  // A colon inside the name would let the text built below hold a second code, and then a change
  // in the text would no longer prove that the whole name was found.
  if (*lower != name || name.empty() || name.ends_with("-emoji") || name.ends_with("-text") ||
      name.find(':') != std::string::npos || has_white_space(name))
    return py::err(no_emoji(name));
  std::string code = ":" + name + ":";
  std::string character = vorn::emoji::replace(code);
  // The replacement leaves an unknown code as it stands, so unchanged text means that there is no
  // such emoji.
  if (character == code) return py::err(no_emoji(name));
  if (variant && *variant == "text") character += TEXT_SELECTOR;
  else if (variant && *variant == "emoji") character += EMOJI_SELECTOR;
  PyEmoji e;
  e.name = std::move(name);
  e.character = std::move(character);
  e.variant = std::move(variant);
  // A missing style and None are both stored as the str "none", which is also what the style
  // property then returns. Any other object is kept as it is; its type is checked in
  // to_renderable, so a wrong one raises when the emoji is printed and not here.
  if (!style || style.is_none()) {
    py::Result<py::Ref> none = py::new_str("none");
    if (!none) return py::err(std::move(none).error());
    e.style = std::move(none).value();
  } else {
    e.style = py::Ref::borrow(style);
  }
  return e;
}

std::string cls_replace(py::TypeArg, std::string_view text) { return vorn::emoji::replace(text); }

std::string get_name(const PyEmoji& e) { return e.name; }
void set_name(PyEmoji& e, std::string name) { e.name = std::move(name); }
py::Ref get_style(const PyEmoji& e) { return e.style ? e.style : py::Ref::none(); }
void set_style(PyEmoji& e, py::Ref style) { e.style = std::move(style); }
std::optional<std::string> get_variant(const PyEmoji& e) { return e.variant; }
void set_variant(PyEmoji& e, std::optional<std::string> v) { e.variant = std::move(v); }
std::string str(const PyEmoji& e) { return e.character; }
std::string repr(const PyEmoji& e) { return fmt::format("<emoji {}>", python_repr(e.name)); }

// The class description is a function-local static, built on the first call, so emoji_type and
// register_ get the same type object.
const py::Class<PyEmoji>& emoji_class() {
  static const py::Class<PyEmoji> cls(
      "pyvorn.emoji.Emoji", "One emoji, by name: Emoji(name, style=\"none\", variant=None)."
      "\n"
      "\n"
      "Arguments:\n"
      "  name          the emoji's name.\n"
      "  style=None    the style the emoji is shown in.\n"
      "  variant=None  \"text\", \"emoji\" or None.",
      {
          py::init<&make>("Emoji(name, style=None, variant=None)"),
          py::classmethod<&cls_replace>("replace", "replace($cls, text)",
                                        "`text` with every emoji code written :name: replaced by its emoji."),
          py::property<&get_name, &set_name>("name", "The emoji's name.", "name"),
          py::property<&get_style, &set_style>("style", "The style the emoji is shown in.", "style"),
          py::property<&get_variant, &set_variant>("variant", "\"text\", \"emoji\" or None.", "variant"),
          py::str<&str>(),
          py::repr<&repr>(),
      });
  return cls;
}

// What an Emoji prints as: one segment, no line break.
class EmojiSegment final : public vorn::Renderable {
 public:
  // Owns its character and style, so rendering needs neither the Python object nor a borrow of it.
  EmojiSegment(std::string character, std::optional<vorn::StyleType> style)
      : character_(std::move(character)), style_(std::move(style)) {}

  // A style that cannot be resolved does not fail the print: the segment gets a default Style
  // instead. With no style at all the segment carries none, and the console is not asked.
  std::vector<vorn::Segment> vorn_render(const vorn::Console& console, const vorn::ConsoleOptions&) const override {
    std::optional<vorn::Style> style;
    if (style_) {
      vorn::VornResult<vorn::Style> resolved = console.get_style(*style_);
      style = resolved ? std::move(resolved).value() : vorn::Style();
    }
    return {vorn::Segment(character_, std::move(style))};
  }
  // The answer does not depend on the character: with a max_width of 80 it is 0 to 80.
  vorn::Measurement measure(const vorn::Console&, const vorn::ConsoleOptions& options) const override {
    return vorn::Measurement{0, options.max_width};
  }

 private:
  std::string character_;
  std::optional<vorn::StyleType> style_;
};

// ---- render_markup

py::Result<vorn::StyleType> base_style(py::Borrowed obj) {
  // Nothing given, None and "" all mean the default StyleType. Any other str is kept as text and
  // not looked up here, so an unknown style name is no error at this point.
  if (!obj || obj.is_none()) return vorn::StyleType();
  if (const style::PyStyle* s = style::as_style(obj)) return vorn::StyleType(s->core);
  if (PyUnicode_Check(obj.get())) {
    py::Result<std::string> name = py::from_python<std::string>(obj);
    if (!name) return py::err(std::move(name).error());
    if (name->empty()) return vorn::StyleType();
    return vorn::StyleType(std::move(name).value());
  }
  return py::err(style::style_type_error());
}

// The variant is checked first, then the text is built, then the style is read. The first failure
// is the one raised, so a bad variant is reported even when the markup is wrong too.
py::Result<py::Ref> render_markup(std::string_view markup, py::Borrowed style, bool emoji,
                                  std::optional<std::string_view> emoji_variant) {
  std::optional<vorn::emoji::EmojiVariant> variant;
  if (emoji_variant) {
    if (*emoji_variant == "text") variant = vorn::emoji::EmojiVariant::Text;
    else if (*emoji_variant == "emoji") variant = vorn::emoji::EmojiVariant::Emoji;
    else
      return py::err(py::value_error(fmt::format("invalid emoji variant {}; expected 'emoji' or 'text'",
                                                 convert::quoted(*emoji_variant))));
  }
  vorn::Text text;
  // Tags need a '[', so text without one skips the markup parser.
  if (markup.find('[') != std::string_view::npos) {
    vorn::VornResult<vorn::Text> parsed = emoji ? vorn::markup::render_emoji(markup) : vorn::markup::render(markup);
    if (!parsed) {
      const vorn::VornError& e = parsed.error();
      // A markup error passes on its bare message; an error of another kind is written out with
      // to_string. Both reach Python as MarkupError.
      return py::err(errors::MarkupError::new_err(e.kind() == vorn::VornError::Kind::Markup ? e.message()
                                                                                            : e.to_string()));
    }
    text = std::move(parsed).value();
  } else if (emoji) {
    text = vorn::Text(vorn::emoji::replace_with_variant(markup, variant));
  } else {
    text = vorn::Text(markup);
  }
  py::Result<vorn::StyleType> base = base_style(style);
  if (!base) return py::err(std::move(base).error());
  text.set_base_style(std::move(base).value());
  return pyvorn_native::text::from_core(std::move(text));
}

std::string escape(std::string_view markup) { return vorn::markup::escape(markup); }

}  // namespace

PyTypeObject* emoji_type() { return emoji_class().type(); }

py::Result<std::unique_ptr<vorn::Renderable>> to_renderable(py::Borrowed obj) {
  const PyEmoji* e = py::instance_value<PyEmoji>(obj);
  if (!e) return py::err(py::not_an_instance(obj, "Emoji"));
  // The shared borrow is held while the style and the characters are read, so a setter cannot
  // change them halfway. If the object is mutably borrowed already, the call fails instead of
  // waiting. The segment gets its own copies, so the borrow can end with this function.
  py::SharedBorrow hold(obj.get());
  if (!hold.ok()) return py::err(py::already_mutably_borrowed());
  py::Result<std::optional<vorn::StyleType>> style = style::style_type(e->style);
  if (!style) return py::err(std::move(style).error());
  return std::unique_ptr<vorn::Renderable>(new EmojiSegment(e->character, std::move(style).value()));
}

py::Result<py::Unit> register_(PyObject* module) {
  py::Result<py::Unit> r = errors::add_family(module, errors::Family::Emoji);
  if (!r) return r;
  r = py::add_class_later<&emoji_class>(module, "Emoji");
  if (!r) return r;
  // The variation selectors by name.
  py::Ref variants = py::Ref::steal(PyDict_New());
  py::Result<py::Ref> t = py::new_str(TEXT_SELECTOR);
  py::Result<py::Ref> e = py::new_str(EMOJI_SELECTOR);
  // VARIANTS maps "text" and "emoji" to the same selectors that make appends for those variants.
  // It is set on the type object and so is shared by all instances.
  if (!variants || !t || !e || PyDict_SetItemString(variants.get(), "text", t->get()) < 0 ||
      PyDict_SetItemString(variants.get(), "emoji", e->get()) < 0 ||
      PyObject_SetAttrString(reinterpret_cast<PyObject*>(emoji_class().type()), "VARIANTS", variants.get()) < 0)
    return py::err(py::Error::fetch());
  static const py::Functions fns{{
      py::function<&render_markup>(
          "render_markup", "render_markup(markup, style=None, emoji=True, emoji_variant=None)",
          "render_markup(markup, style=\"\", emoji=True, emoji_variant=None)\n\n"
          "Console markup as a Text: the markup module's `render`."
          "\n"
          "\n"
          "Arguments:\n"
          "  markup              the console markup.\n"
          "  style=None          the base style.\n"
          "  emoji=True          replace emoji codes.\n"
          "  emoji_variant=None  \"text\" or \"emoji\" presentation of emoji, or None."),
  }};
  return py::add_functions(module, fns);
}

py::Result<py::Unit> register_escape(PyObject* module) {
  static const py::Functions fns{{
      py::function<&escape>("escape", "escape(markup)",
                            "`pyvorn.markup.escape`: backslash-escape `[` so text is not read as markup."),
  }};
  return py::add_functions(module, fns);
}

}  // namespace pyvorn_native::color::emoji
