// Panel: a border of box-drawing characters around a renderable, with an
// optional title and subtitle; drawn by the engine panel.
#include <memory>
#include <variant>

#include "pyvorn_native/box/box.h"
#include "pyvorn_native/convert.h"
#include "pyvorn_native/limits.h"
#include "pyvorn_native/renderable/object.h"
#include "pyvorn_native/renderable/registry.h"
#include "pyvorn_native/renderable/str.h"
#include "pyvorn_native/py/assign.h"
#include "pyvorn_native/renderables/common.h"
#include "pyvorn_native/style/convert.h"
#include "pyvorn_native/text/text.h"
#include "vorn/markup.h"
#include "vorn/panel.h"
#include "pyvorn_native/py/later.h"

namespace pyvorn_native::renderables {

namespace {

using py::Borrowed;
using py::Ref;
using py::Result;
using Unit = py::Unit;

using Title = Label;

// Holds the settings of a Python panel and builds an engine panel from them on demand. The
// constructor and fit both go through build, which uses the same converters as the property
// setters, so a value is checked alike on either path. Conversion happens in two stages: boxes,
// titles, alignments, styles and padding are converted when set, while title markup, width and
// height are checked only in to_renderable. That function copies the settings into a new
// vorn::Panel, leaving out optional ones that are unset so the engine's own defaults stand.
struct PyPanel {
  Ref renderable;
  vorn::Box box = vorn::box::ROUNDED;
  // A label may hold a std::string, a vorn::Text or neither. The string form is treated as markup
  // later, whereas a Text goes to the engine as it is.
  Title title, subtitle;
  vorn::HorizontalAlign title_align = vorn::HorizontalAlign::Center;
  vorn::HorizontalAlign subtitle_align = vorn::HorizontalAlign::Center;
  std::optional<bool> safe_box;
  bool expand = true;
  std::optional<vorn::StyleType> style, border_style;
  std::optional<uint64_t> width, height;
  // One blank cell left and right and no blank lines, in the order top, right, bottom, left. The
  // same default is repeated in set_padding_arg and, as (0, 1), in get_padding; the three must
  // agree.
  vorn::PaddingSizes padding{0, 1, 0, 1};
  // The object the caller passed as padding, kept so the property can return it instead of the
  // expanded sizes. It is null while the default applies, and is only changed together with
  // padding.
  Ref padding_arg;
  bool highlight = false;

  // Just the two Ref fields are visited here, since the others are held as C++ values. Any further
  // Ref field has to be added to both traverse and clear.
  int traverse(visitproc visit, void* arg) const { return visit_all(visit, arg, renderable, padding_arg); }
  void clear() {
    renderable.reset();
    padding_arg.reset();
  }
};

// The message is the only thing this adds to label_arg; title and subtitle share it in the
// constructor and the setters.
Result<Title> title_arg(Borrowed value) { return label_arg(value, "a title or subtitle must be a str or a Text"); }

// Maps the parsed name to the engine's enum. Center leaves the switch and reaches the final
// return, which also gives the function a value on every path.
Result<vorn::HorizontalAlign> align_arg(std::string_view text) {
  Result<convert::AlignMethod> a = convert::align(text);
  if (!a) return py::err(std::move(a).error());
  switch (*a) {
    case convert::AlignMethod::Left: return vorn::HorizontalAlign::Left;
    case convert::AlignMethod::Right: return vorn::HorizontalAlign::Right;
    case convert::AlignMethod::Center: break;
  }
  return vorn::HorizontalAlign::Center;
}

// The reverse of align_arg, used by the getters. It returns string literals, so the pointer stays
// valid for the life of the program.
const char* align_name(vorn::HorizontalAlign a) {
  switch (a) {
    case vorn::HorizontalAlign::Left: return "left";
    case vorn::HorizontalAlign::Right: return "right";
    case vorn::HorizontalAlign::Center: break;
  }
  return "center";
}

// Tells three cases apart: a null handle, for an argument that was not given, yields the rounded
// box; None is a ValueError; anything else is converted. The box setter comes through here too, so
// assigning None to the property fails in the same way.
Result<vorn::Box> box_value(Borrowed box) {
  if (!box) return vorn::box::ROUNDED;
  if (box.is_none()) return py::err(py::value_error("a Panel needs a box"));
  Result<std::optional<vorn::Box>> b = boxes::box_arg(box);
  if (!b) return py::err(std::move(std::move(b).error().while_processing("box")));
  // The first star opens the Result and the second the optional inside it. This relies on box_arg
  // giving a box for an object other than None, which is why None is turned away earlier.
  return **b;
}

// Changes both padding fields or neither: the conversion comes first, and a failure returns before
// the panel is touched.
Result<Unit> set_padding_arg(PyPanel& p, Borrowed padding) {
  // None means the default of one cell at each side, not zero padding. This differs from the
  // Padding class, where None leaves all four sides at 0.
  if (!padding || padding.is_none()) {
    p.padding = vorn::PaddingSizes{0, 1, 0, 1};
    p.padding_arg.reset();
    return Unit{};
  }
  Result<convert::Padding> sizes = convert::padding(padding);
  if (!sizes) return py::err(std::move(sizes).error());
  p.padding = vorn::PaddingSizes{sizes->top, sizes->right, sizes->bottom, sizes->left};
  p.padding_arg = Ref::borrow(padding);
  return Unit{};
}

// Converts the arguments in a fixed order, which decides the error reported when several are bad:
// a wrong box is reported before a wrong title, and a wrong style before wrong padding. The panel
// is a local value, so an early return discards what was set so far.
Result<PyPanel> build(Borrowed renderable, Borrowed box, Borrowed title, std::string title_align, Borrowed subtitle,
                      std::string subtitle_align, std::optional<bool> safe_box, bool expand, Borrowed style,
                      Borrowed border_style, std::optional<uint64_t> width, std::optional<uint64_t> height,
                      Borrowed padding, bool highlight) {
  PyPanel p;
  if (auto r = py::assign(p.box, box_value, box); !r) return py::err(std::move(r).error());
  if (auto r = py::assign(p.title, title_arg, title); !r) return py::err(std::move(r).error());
  if (auto r = py::assign(p.title_align, align_arg, title_align); !r) return py::err(std::move(r).error());
  if (auto r = py::assign(p.subtitle, title_arg, subtitle); !r) return py::err(std::move(r).error());
  if (auto r = py::assign(p.subtitle_align, align_arg, subtitle_align); !r) return py::err(std::move(r).error());
  if (auto r = py::assign(p.style, checked_style, style); !r) return py::err(std::move(r).error());
  if (auto r = py::assign(p.border_style, checked_style, border_style); !r) return py::err(std::move(r).error());
  if (auto r = set_padding_arg(p, padding); !r) return py::err(std::move(r).error());
  p.renderable = Ref::borrow(renderable);
  // Width and height are stored unchecked, just as their setters do; to_renderable applies the
  // limit.
  p.width = width;
  p.height = height;
  p.expand = expand;
  p.highlight = highlight;
  p.safe_box = safe_box;
  return p;
}

// The parameter order must match PANEL_SIGNATURE. The alignment strings are taken by value and
// moved on to build.
Result<PyPanel> make(Borrowed renderable, Borrowed box, Borrowed title, std::string title_align, Borrowed subtitle,
                     std::string subtitle_align, std::optional<bool> safe_box, bool expand, Borrowed style,
                     Borrowed border_style, std::optional<uint64_t> width, std::optional<uint64_t> height,
                     Borrowed padding, bool highlight) {
  return build(renderable, box, title, std::move(title_align), subtitle, std::move(subtitle_align), safe_box, expand,
               style, border_style, width, height, padding, highlight);
}

// Has no expand parameter and passes false in its place, so the panel fits its content. Apart from
// that it follows the same path as make, with the class argument unused.
Result<PyPanel> fit(py::TypeArg, Borrowed renderable, Borrowed box, Borrowed title, std::string title_align,
                    Borrowed subtitle, std::string subtitle_align, std::optional<bool> safe_box, Borrowed style,
                    Borrowed border_style, std::optional<uint64_t> width, std::optional<uint64_t> height,
                    Borrowed padding, bool highlight) {
  return build(renderable, box, title, std::move(title_align), subtitle, std::move(subtitle_align), safe_box, false,
               style, border_style, width, height, padding, highlight);
}

// An unset style reads back in Python as the str "none" and not as None.
Result<Ref> style_to_py(const std::optional<vorn::StyleType>& s) {
  if (!s) return py::new_str("none");
  return style_type_to_py(*s);
}

// A reference emptied by clear is replaced by a str, so the property and to_renderable both have
// an object to work with.
Result<Ref> get_renderable(const PyPanel& p) { return p.renderable ? Result<Ref>(p.renderable) : py::new_str(""); }
void set_renderable(PyPanel& p, Borrowed v) { p.renderable = Ref::borrow(v); }
Result<Ref> get_box(const PyPanel& p) { return boxes::to_py(p.box); }
// Like the other setters built on py::assign, this uses the converter that build uses. A new rule
// for a value therefore belongs in the converter, where both paths pick it up.
Result<Unit> set_box(PyPanel& p, Borrowed v) { return py::assign(p.box, box_value, v); }
Result<Ref> get_title(const PyPanel& p) { return label_to_py(p.title); }
Result<Unit> set_title(PyPanel& p, Borrowed v) { return py::assign(p.title, title_arg, v); }
Result<Ref> get_subtitle(const PyPanel& p) { return label_to_py(p.subtitle); }
Result<Unit> set_subtitle(PyPanel& p, Borrowed v) { return py::assign(p.subtitle, title_arg, v); }
std::string get_title_align(const PyPanel& p) { return align_name(p.title_align); }
Result<Unit> set_title_align(PyPanel& p, std::string v) { return py::assign(p.title_align, align_arg, v); }
std::string get_subtitle_align(const PyPanel& p) { return align_name(p.subtitle_align); }
Result<Unit> set_subtitle_align(PyPanel& p, std::string v) { return py::assign(p.subtitle_align, align_arg, v); }
std::optional<bool> get_safe_box(const PyPanel& p) { return p.safe_box; }
void set_safe_box(PyPanel& p, std::optional<bool> v) { p.safe_box = v; }
bool get_expand(const PyPanel& p) { return p.expand; }
void set_expand(PyPanel& p, bool v) { p.expand = v; }
bool get_highlight(const PyPanel& p) { return p.highlight; }
void set_highlight(PyPanel& p, bool v) { p.highlight = v; }
Result<Ref> get_style(const PyPanel& p) { return style_to_py(p.style); }
Result<Unit> set_style(PyPanel& p, Borrowed v) { return py::assign(p.style, checked_style, v); }
Result<Ref> get_border_style(const PyPanel& p) { return style_to_py(p.border_style); }
Result<Unit> set_border_style(PyPanel& p, Borrowed v) { return py::assign(p.border_style, checked_style, v); }
std::optional<uint64_t> get_width(const PyPanel& p) { return p.width; }
// Accepts any uint64_t, or no value for an automatic width. A number that is too large is stored
// without complaint and reported by to_renderable.
void set_width(PyPanel& p, std::optional<uint64_t> v) { p.width = v; }
std::optional<uint64_t> get_height(const PyPanel& p) { return p.height; }
void set_height(PyPanel& p, std::optional<uint64_t> v) { p.height = v; }
Result<Ref> get_padding(const PyPanel& p) {
  // Returns the caller's own object, so a padding given as 2 reads back as 2 and not as four
  // numbers.
  if (p.padding_arg) return p.padding_arg;
  // The short form of the default, vertical 0 and horizontal 1, which stands for the sizes 0, 1,
  // 0, 1.
  return py::checked(Py_BuildValue("(ii)", 0, 1));
}
Result<Unit> set_padding(PyPanel& p, Borrowed v) { return set_padding_arg(p, v); }

// Parses a string title only to learn whether it is valid, and drops the result. The panel still
// receives the raw string, while a markup error becomes a Python exception before any panel is
// built.
Result<Unit> check_title_markup(const Title& t) {
  const std::string* s = std::get_if<std::string>(&t);
  // Text labels and unset ones need no parsing, nor do strings without an opening bracket, since
  // no tag can start in them. "Report" returns here, while "[bold]Report" goes on to the parser.
  if (!s || s->find('[') == std::string::npos) return Unit{};
  vorn::VornResult<vorn::Text> parsed = vorn::markup::render(*s);
  if (!parsed) return py::err(renderable::markup_error(parsed.error()));
  return Unit{};
}

// Replaces a style that may still be a name with the parsed vorn::Style, so a definition that
// cannot be parsed fails here as a Python error and the engine panel receives a finished style.
Result<vorn::StyleType> concrete(const vorn::StyleType& s) {
  Result<vorn::Style> parsed = parsed_style(s);
  if (!parsed) return py::err(std::move(parsed).error());
  return vorn::StyleType(std::move(*parsed));
}

// Builds a fresh engine panel from the current settings. Both markup checks come before the
// content is converted, so a bad title is reported even if the content would fail too. On a later
// error the unique_ptr frees the partly filled panel.
Result<std::unique_ptr<vorn::Renderable>> to_renderable(const PyPanel& p) {
  if (auto r = check_title_markup(p.title); !r) return py::err(std::move(r).error());
  if (auto r = check_title_markup(p.subtitle); !r) return py::err(std::move(r).error());
  Result<Ref> content_obj = get_renderable(p);
  if (!content_obj) return py::err(std::move(content_obj).error());
  // The highlight flag is used twice: here for converting the content, and further down on the
  // panel itself.
  auto content = renderable::to_renderable(*content_obj, p.highlight);
  if (!content) return py::err(std::move(content).error());
  auto panel = std::make_unique<vorn::Panel>(std::move(content).value());
  panel->box = p.box;
  panel->padding = p.padding;
  panel->expand = p.expand;
  panel->title_align = p.title_align;
  panel->subtitle_align = p.subtitle_align;
  panel->safe_box = p.safe_box;
  // At most one of the two get_if tests matches, so either title or title_text is set. For an
  // unset label neither is, and the panel keeps its initial state. The subtitle is handled in the
  // same way.
  if (const std::string* s = std::get_if<std::string>(&p.title)) panel->title = *s;
  if (const vorn::Text* t = std::get_if<vorn::Text>(&p.title)) panel->title_text = *t;
  if (p.style) {
    Result<vorn::StyleType> s = concrete(*p.style);
    if (!s) return py::err(std::move(s).error());
    panel->style = std::move(s).value();
  }
  if (p.height) {
    // The limit is applied here because neither build nor set_height does so. The name passed in
    // tells the error which setting was too large.
    if (auto r = limits::check_size("height", *p.height, limits::MAX_DIMENSION); !r) return py::err(std::move(r).error());
    panel->height = *p.height;
  }
  if (p.highlight) panel->highlight = true;
  if (const std::string* s = std::get_if<std::string>(&p.subtitle)) panel->subtitle = *s;
  if (const vorn::Text* t = std::get_if<vorn::Text>(&p.subtitle)) panel->subtitle_text = *t;
  if (p.border_style) {
    Result<vorn::StyleType> s = concrete(*p.border_style);
    if (!s) return py::err(std::move(s).error());
    panel->border_style = std::move(s).value();
  }
  if (p.width) {
    if (auto r = limits::check_size("width", *p.width, limits::MAX_DIMENSION); !r) return py::err(std::move(r).error());
    panel->width = *p.width;
  }
  // The pointer is converted to the base type explicitly before it is wrapped in the Result.
  return std::unique_ptr<vorn::Renderable>(std::move(panel));
}

// The box default is written as "..." because None is not an accepted value for it, unlike the
// other optional settings. Names and order must stay in step with the parameters of make.
constexpr const char* PANEL_SIGNATURE =
    "Panel(renderable, box=..., *, title=None, title_align=\"center\", subtitle=None, subtitle_align=\"center\", "
    "safe_box=None, expand=True, style=None, border_style=None, width=None, height=None, padding=None, "
    "highlight=False)";

// Function-local static, so the description is built once, when first asked for. A new setting
// needs a field in PyPanel, a parameter in make, fit and build, a property entry here and a line
// in to_renderable.
const py::Class<PyPanel>& panel_class() {
  static const py::Class<PyPanel> cls(
      "pyvorn.panel.Panel", "`pyvorn.panel.Panel`: a border around any renderable."
      "\n"
      "\n"
      "Arguments:\n"
      "  renderable              the content.\n"
      "  box=...                 the border characters.\n"
      "  title=None              the title in the top border.\n"
      "  title_align=\"center\"    left, center or right.\n"
      "  subtitle=None           the subtitle in the bottom border.\n"
      "  subtitle_align=\"center\"\n"
      "                          left, center or right.\n"
      "  safe_box=None           use a box legacy terminals can draw.\n"
      "  expand=True             fill the width (else fit the content).\n"
      "  style=None              the style of the panel.\n"
      "  border_style=None       the style of the border.\n"
      "  width=None              the fixed width, or None.\n"
      "  height=None             the fixed height, or None.\n"
      "  padding=None            the space between border and content.\n"
      "  highlight=False         Highlight string content.",
      {
          py::init<&make>(PANEL_SIGNATURE),
          py::classmethod<&fit>(
              "fit",
              "fit($cls, renderable, box=..., *, title=None, title_align=\"center\", subtitle=None, "
              "subtitle_align=\"center\", safe_box=None, style=None, border_style=None, width=None, height=None, "
              "padding=None, highlight=False)",
              "`Panel.fit(...)`: a panel that fits its content (`expand=False`)."
              "\n"
              "\n"
              "Arguments:\n"
              "  renderable              the content.\n"
              "  box=...                 the border characters.\n"
              "  title=None              the title in the top border.\n"
              "  title_align=\"center\"    left, center or right.\n"
              "  subtitle=None           the subtitle in the bottom border.\n"
              "  subtitle_align=\"center\"\n"
              "                          left, center or right.\n"
              "  safe_box=None           use a box legacy terminals can draw.\n"
              "  style=None              the style of the panel.\n"
              "  border_style=None       the style of the border.\n"
              "  width=None              the fixed width, or None.\n"
              "  height=None             the fixed height, or None.\n"
              "  padding=None            the space between border and content.\n"
              "  highlight=False         Highlight string content."),
          py::property<&get_renderable, &set_renderable>("renderable", "The content."),
          py::property<&get_box, &set_box>("box", "The border characters."),
          py::property<&get_title, &set_title>("title", "The title in the top border."),
          py::property<&get_title_align, &set_title_align>("title_align", "left, center or right."),
          py::property<&get_subtitle, &set_subtitle>("subtitle", "The subtitle in the bottom border."),
          py::property<&get_subtitle_align, &set_subtitle_align>("subtitle_align", "left, center or right."),
          py::property<&get_safe_box, &set_safe_box>("safe_box", "Use a box legacy terminals can draw.", "safe_box"),
          py::property<&get_expand, &set_expand>("expand", "Fill the width (else fit the content).", "expand"),
          py::property<&get_style, &set_style>("style", "The style of the panel."),
          py::property<&get_border_style, &set_border_style>("border_style", "The style of the border."),
          py::property<&get_width, &set_width>("width", "The fixed width, or None."),
          py::property<&get_height, &set_height>("height", "The fixed height, or None."),
          py::property<&get_padding, &set_padding>("padding", "The space between border and content."),
          py::property<&get_highlight, &set_highlight>("highlight", "Highlight string content.", "highlight"),
      });
  return cls;
}

}  // namespace

// Passes the converter and the class function as template arguments, which ties drawing a Panel
// object to the to_renderable above.
py::Result<py::Unit> register_panel(PyObject* module) {
  return renderable::add_renderable_class_later<&to_renderable, &panel_class>(module, "Panel");
}

}  // namespace pyvorn_native::renderables
