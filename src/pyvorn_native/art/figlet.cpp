// The Python face of the FIGlet fonts and banners.
#include "pyvorn_native/art/figlet.h"

#include <memory>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "pyvorn_native/art/art.h"
#include "pyvorn_native/errors.h"
#include "pyvorn_native/py/class.h"
#include "pyvorn_native/py/module.h"
#include "pyvorn_native/py/object.h"
#include "pyvorn_native/renderable/registry.h"
#include "pyvorn_native/style/convert.h"
#include "vorn/utf8.h"
#include "vorn_art/figlet/banner.h"
#include "vorn_art/figlet/font.h"
#include "vorn_art/figlet/layout.h"
#include "pyvorn_native/py/later.h"

namespace pyvorn_native::art::figlet {

namespace {

namespace fg = vorn_art::figlet;

using py::Borrowed;
using py::Ref;
using py::Result;

using FontPtr = std::shared_ptr<const fg::FigletFont>;

// ---- FigletFont

struct PyFigletFont {
  // The parsed font, const and never null in the values built here, since parsed() and the shared
  // standard font both fill it. Figlet objects hold this same pointer, so a large font is parsed
  // once however many banners use it.
  FontPtr font;
};

// The one way from font text to a Python font: the constructor, parse() and from_path() all end
// here. A text the engine cannot parse becomes a FigletFontError carrying the engine's message,
// and no object is made.
Result<PyFigletFont> parsed(std::string_view source) {
  auto font = fg::FigletFont::parse(source);
  if (!font) return py::err(errors::FigletFontError::new_err(font.error().message()));
  return PyFigletFont{std::make_shared<const fg::FigletFont>(std::move(font).value())};
}

// Only a missing source selects the built-in font. An empty string is still a source: it goes to
// the parser and is judged there like other text.
Result<PyFigletFont> font_new(std::optional<std::string> source) {
  if (!source) return PyFigletFont{fg::shared_standard_font()};
  return parsed(*source);
}

Result<PyFigletFont> font_parse(std::string source) { return parsed(source); }

PyFigletFont font_standard() { return PyFigletFont{fg::shared_standard_font()}; }

Result<PyFigletFont> font_from_path(Borrowed path) {
  Result<std::optional<std::string>> p = path_arg(path);
  if (!p) return py::err(std::move(p).error());
  // path_arg has two negative outcomes: an error, passed on above, and an empty optional for an
  // object that is not a path, which becomes the TypeError here.
  if (!*p) return py::err(py::type_error("expected a path"));
  Result<std::string> bytes = read_file(**p);
  if (!bytes) return py::err(std::move(bytes).error());
  // The whole file is tested, so one malformed byte sequence sends all of it through the Latin-1
  // reading below. The two encodings are never mixed within a font.
  if (vorn::utf8::is_valid(*bytes)) return parsed(*bytes);
  // Not UTF-8: read as ISO 8859-1, one character per byte.
  std::string text;
  // Twice the size is enough room: a byte below 0x80 stays one byte in UTF-8, and one from 0x80 to
  // 0xFF becomes two.
  text.reserve(bytes->size() * 2);
  // The loop variable must be unsigned, because its value is used as the code point. Byte 0xE9
  // becomes U+00E9, appended as C3 A9; as a signed char it would be negative and name no
  // character.
  for (unsigned char b : *bytes) vorn::utf8::append(text, b);
  return parsed(text);
}

std::int64_t font_height(const PyFigletFont& f) { return f.font->height(); }

// The font keeps the hardblank as a code point, so it is encoded here; outside ASCII the result is
// one character but several bytes.
std::string font_hard_blank(const PyFigletFont& f) {
  std::string out;
  vorn::utf8::append(out, f.font->hardblank());
  return out;
}

std::string font_repr(const PyFigletFont& f) { return fmt::format("<FigletFont height={}>", f.font->height()); }

// Built on the first call and kept for the life of the process, so each caller gets the same class
// object.
const py::Class<PyFigletFont>& font_class() {
  static const py::Class<PyFigletFont> cls(
      "pyvorn.art.FigletFont", "A FIGlet font (\"flf2a\" FIGfont), parsed once and shared by the banners drawn with it."
      "\n"
      "\n"
      "Arguments:\n"
      "  source=None  the font file's text, or None for the built-in font.",
      {
          py::init<&font_new>("FigletFont(source=None)"),
          py::staticmethod<&font_parse>("parse", "parse(source)",
                                        "The font whose text is `source`; raises `FigletFontError` when it does not "
                                        "read."),
          py::staticmethod<&font_standard>("standard", "standard()", "The standard FIGlet font."),
          py::staticmethod<&font_from_path>("from_path", "from_path(path)",
                                            "The font in the file at `path` (UTF-8, else Latin-1)."),
          py::getter<&font_height>("height", "Rows per glyph."),
          py::getter<&font_hard_blank>("hard_blank", "The hardblank character, drawn as a space."),
          py::repr<&font_repr>(),
      });
  return cls;
}

// ---- arguments shared by Figlet and figlet_render

Result<FontPtr> font_arg(Borrowed font) {
  // A null handle (argument not passed) and None mean the same thing, so callers need no test of
  // their own before handing the argument over.
  if (!font || font.is_none()) return fg::shared_standard_font();
  const PyFigletFont* f = py::instance_value<PyFigletFont>(font);
  if (!f) {
    py::Error e = py::not_an_instance(font, "FigletFont");
    // Names the argument in the error, so the user sees that it was the font that had the wrong
    // type.
    e.while_processing("font");
    return py::err(std::move(e));
  }
  // Copies the pointer, not the font; the result stays valid after the Python FigletFont is gone.
  return f->font;
}

// Names must match exactly, so "Left" is refused. "default" is accepted as another word for left,
// though the error text lists just the three main names.
Result<fg::Justification> justify_arg(const std::string& name) {
  if (name == "left" || name == "default") return fg::Justification::Left;
  if (name == "center") return fg::Justification::Center;
  if (name == "right") return fg::Justification::Right;
  return py::err(bad_choice("justify", name, "left, center or right"));
}

// The reverse of justify_arg, except that "default" is not remembered: a banner made with it reads
// back "left".
const char* justify_name(fg::Justification j) {
  switch (j) {
    case fg::Justification::Center:
      return "center";
    case fg::Justification::Right:
      return "right";
    case fg::Justification::Left:
      break;
  }
  return "left";
}

// ---- Figlet

struct PyFiglet {
  std::string text;
  FontPtr font;
  fg::Justification justification = fg::Justification::Left;
  std::optional<vorn::Style> style;
  // Empty means that the width is chosen when the banner is drawn. A width of 0 is a given value,
  // not an empty one.
  std::optional<std::size_t> width;
};

// Arguments are checked in the order font, justify, style, and the first bad one is reported.
// Nothing is laid out here, so the text itself is not examined until the banner is drawn.
Result<PyFiglet> figlet_new(std::string text, Borrowed font, std::string justify, Borrowed style,
                            std::optional<std::uint64_t> width) {
  Result<FontPtr> f = font_arg(font);
  if (!f) return py::err(std::move(f).error());
  Result<fg::Justification> j = justify_arg(justify);
  if (!j) return py::err(std::move(j).error());
  Result<std::optional<vorn::Style>> s = pyvorn_native::style::resolved_style(style);
  if (!s) return py::err(std::move(s).error());
  return PyFiglet{std::move(text), std::move(*f), *j, std::move(*s),
                  width ? std::optional<std::size_t>(static_cast<std::size_t>(*width)) : std::nullopt};
}

std::string figlet_text(const PyFiglet& f) { return f.text; }
// Wraps the same font pointer in a new Python object, so reading the property twice gives two
// objects over one parsed font.
PyFigletFont figlet_font(const PyFiglet& f) { return PyFigletFont{f.font}; }
std::string figlet_justify(const PyFiglet& f) { return justify_name(f.justification); }
std::optional<std::uint64_t> figlet_width(const PyFiglet& f) {
  return f.width ? std::optional<std::uint64_t>(*f.width) : std::nullopt;
}

std::string figlet_to_text(const PyFiglet& f, std::optional<std::uint64_t> width) {
  // The call's width wins, then the banner's own, then 80. A banner made with width=60 gives 60
  // for to_text() and 100 for to_text(100). The console is not consulted, and the style plays no
  // part in plain text.
  const std::size_t at = width ? static_cast<std::size_t>(*width) : f.width.value_or(80);
  return fg::render(f.text, *f.font, at, f.justification);
}

std::string figlet_repr(const PyFiglet& f) { return fmt::format("<Figlet {}>", repr_str(f.text)); }

// Makes a fresh engine banner from the Python object's values. The text is handed over, the font
// is shared, and an empty width is passed on as empty, which leaves the choice to the drawing
// side.
std::unique_ptr<vorn::Renderable> figlet_renderable(const PyFiglet& f) {
  auto banner = std::make_unique<fg::Figlet>(f.text);
  banner->font(f.font).justification(f.justification).width(f.width);
  if (f.style) banner->style(*f.style);
  return banner;
}

const py::Class<PyFiglet>& figlet_class() {
  static const py::Class<PyFiglet> cls(
      "pyvorn.art.Figlet",
      "A text drawn as a FIGlet banner: laid out at its width, or at the console's, wrapped at spaces."
      "\n"
      "\n"
      "Arguments:\n"
      "  text            the banner's text.\n"
      "  font=None       the font, sharing this banner's parsed font.\n"
      "  justify=\"left\"  \"left\", \"center\" or \"right\".\n"
      "  style=None      the style of the banner, or None.\n"
      "  width=None      the width to lay out at, or `None` for the console's.",
      {
          py::init<&figlet_new>("Figlet(text, *, font=None, justify=\"left\", style=None, width=None)"),
          py::getter<&figlet_text>("text", "The banner's text."),
          py::getter<&figlet_font>("font", "The font, sharing this banner's parsed font."),
          py::getter<&figlet_justify>("justify", "\"left\", \"center\" or \"right\"."),
          py::getter<&figlet_width>("width", "The width to lay out at, or `None` for the console's."),
          py::method<&figlet_to_text>("to_text", "to_text($self, width=None)",
                                      "The banner as plain text at `width` (else the banner's width, else 80)."
                                      "\n"
                                      "\n"
                                      "Arguments:\n"
                                      "  width=None  the width to lay out at, or `None` for the console's."),
          py::repr<&figlet_repr>(),
      });
  return cls;
}

// ---- figlet_render

Result<std::string> figlet_render(std::string text, Borrowed font, std::uint64_t width, std::string justify) {
  Result<FontPtr> f = font_arg(font);
  if (!f) return py::err(std::move(f).error());
  Result<fg::Justification> j = justify_arg(justify);
  if (!j) return py::err(std::move(j).error());
  return fg::render(text, **f, static_cast<std::size_t>(width), *j);
}

}  // namespace

// Stops at the first step that fails and returns its error; names added before that are not taken
// back here. Figlet is registered together with the function that makes it printable, while
// FigletFont is a plain class.
py::Result<py::Unit> register_(PyObject* m) {
  if (auto r = py::add_class_later<&font_class>(m, "FigletFont"); !r) return r;
  if (auto r = renderable::add_renderable_class_later<&figlet_renderable, &figlet_class>(m, "Figlet"); !r) return r;
  // Static, so the table outlives this call: CPython function objects point to their method
  // definition and do not copy it.
  static const py::Functions fns{{
      py::function<&figlet_render>("figlet_render", "figlet_render(text, font=None, width=80, justify=\"left\")",
                                   "The banner of `text` as plain text: each row followed by a line feed."
                                   "\n"
                                   "\n"
                                   "Arguments:\n"
                                   "  text            the banner's text.\n"
                                   "  font=None       a FigletFont, or None for the built-in font.\n"
                                   "  width=80        the width to lay out at.\n"
                                   "  justify=\"left\"  \"left\", \"center\" or \"right\"."),
  }};
  if (auto r = py::add_functions(m, fns); !r) return r;
  return py::add_string(m, "STANDARD_FONT", fg::standard_font_text());
}

}  // namespace pyvorn_native::art::figlet
