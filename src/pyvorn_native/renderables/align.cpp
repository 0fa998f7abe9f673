// Align and VerticalCenter: content placed by adding spaces and blank lines.
#include "pyvorn_native/renderables/align.h"

#include <algorithm>

#include <fmt/format.h>

#include "pyvorn_native/limits.h"
#include "pyvorn_native/renderable/object.h"
#include "pyvorn_native/renderable/registry.h"
#include "pyvorn_native/py/assign.h"
#include "pyvorn_native/renderables/classes.h"
#include "pyvorn_native/renderables/common.h"
#include "vorn/align.h"
#include "vorn/console.h"
#include "pyvorn_native/py/later.h"

namespace pyvorn_native::renderables {

namespace {

using py::Borrowed;
using py::Ref;
using py::Result;

// The engine side of Align: it owns the converted content and its own copy of the settings, so
// rendering does not read the PyAlign fields again.
class AlignRender final : public vorn::Renderable {
 public:
  AlignRender(std::unique_ptr<vorn::Renderable> content, AlignSettings settings)
      : content_(std::move(content)), settings_(std::move(settings)) {}

  Segments vorn_render(const vorn::Console& console, const vorn::ConsoleOptions& options) const override {
    vorn::AlignSpec spec;
    spec.width = settings_.width;
    spec.height = settings_.height;
    // The style is resolved at each render because the result depends on the console in hand.
    // Without a style the spec keeps its default.
    if (settings_.style) spec.style = resolve_style(console, settings_.style);
    spec.pad = settings_.pad;
    spec.align = settings_.align;
    spec.vertical = settings_.vertical;
    return spec.render(*content_, console, options);
  }
  // Reports the content's own measurement; the width and height settings take no part in it.
  vorn::Measurement measure(const vorn::Console& console, const vorn::ConsoleOptions& options) const override {
    return vorn::protocol::get_measurement(console, options, *content_);
  }

 private:
  std::unique_ptr<vorn::Renderable> content_;
  AlignSettings settings_;
};

// Draws the content at its natural height, then adds blank lines above and below until the
// available height is filled. The style goes on the added lines only, not on the content.
class VerticalCenterRender final : public vorn::Renderable {
 public:
  VerticalCenterRender(std::unique_ptr<vorn::Renderable> content, std::optional<vorn::StyleType> style)
      : content_(std::move(content)), style_(std::move(style)) {}

  Segments vorn_render(const vorn::Console& console, const vorn::ConsoleOptions& options) const override {
    std::optional<vorn::Style> style;
    if (style_) style = resolve_style(console, style_);
    vorn::ConsoleOptions child = options;
    // The content must not see the height it is being centred in, or it could fill that height
    // itself and leave nothing to centre. The original options keep the height for the calculation
    // below.
    child.height.reset();
    vorn::Lines lines = render_lines(*content_, console, child, std::nullopt, false);
    std::size_t blank_width = 0;
    // Blank lines are as wide as the widest content line, measured in terminal cells and not in
    // bytes. Content without lines gives a width of zero, so the blank lines are then empty
    // strings.
    for (const vorn::Line& line : lines) blank_width = std::max(blank_width, vorn::line_cell_length(line));
    const std::size_t height = ambient_height(console, options);
    const std::size_t n = lines.size();
    // With height 10 and 3 content lines, 7 lines are free: 3 go above and 4 below, so an odd line
    // ends up at the bottom. With height 5 and 7 lines both counts are zero and the content is
    // kept whole, not cropped. The comparisons also keep the unsigned subtractions from wrapping.
    const std::size_t above = height < n ? 0 : (height - n) / 2;
    const std::size_t below = height > above + n ? height - above - n : 0;
    vorn::Lines out;
    out.reserve(above + n + below);
    auto blank = [&] { return vorn::Line{vorn::Segment(std::string(blank_width, ' '), style)}; };
    for (std::size_t i = 0; i < above; ++i) out.push_back(blank());
    // The lines are moved out here, so anything measured from them, such as the blank width and
    // the count, has to be taken before this loop.
    for (vorn::Line& line : lines) out.push_back(std::move(line));
    for (std::size_t i = 0; i < below; ++i) out.push_back(blank());
    return join_lines(std::move(out));
  }
  vorn::Measurement measure(const vorn::Console& console, const vorn::ConsoleOptions& options) const override {
    return vorn::protocol::get_measurement(console, options, *content_);
  }

 private:
  std::unique_ptr<vorn::Renderable> content_;
  std::optional<vorn::StyleType> style_;
};

// The state behind the Python object. Alignment names stay as the text the caller gave, so the
// getters return them unchanged; they are parsed once to validate them and again when the object
// is converted for rendering.
struct PyAlign {
  Ref renderable;
  std::string align = "left";
  Ref style;
  std::optional<std::string> vertical;
  bool pad = true;
  std::optional<uint64_t> width;
  std::optional<uint64_t> height;

  // Reports the Python references to the garbage collector, and clear drops the same ones to break
  // cycles. A new Ref field has to be added to both, or a cycle through it could go uncollected.
  int traverse(visitproc visit, void* arg) const { return visit_all(visit, arg, renderable, style); }
  void clear() {
    renderable.reset();
    style.reset();
  }
};

// Follows the same collector rules as PyAlign: both references appear in traverse and in clear.
struct PyVerticalCenter {
  Ref renderable;
  Ref style;

  int traverse(visitproc visit, void* arg) const { return visit_all(visit, arg, renderable, style); }
  void clear() {
    renderable.reset();
    style.reset();
  }
};

// Shared by the constructor and the three class methods, so they all validate alike. Names and
// style are checked before the object is filled in, and the first failure is returned.
Result<PyAlign> build(Borrowed renderable, std::string align, Borrowed style, std::optional<std::string> vert,
                      bool pad, std::optional<uint64_t> width, std::optional<uint64_t> height) {
  // The parsed value is dropped; this call only makes a bad name fail at construction instead of
  // at render time.
  if (auto h = horizontal(align); !h) return py::err(std::move(h).error());
  if (auto v = vertical(vert); !v) return py::err(std::move(v).error());
  Result<Ref> kept = style_object(style);
  if (!kept) return py::err(std::move(kept).error());
  PyAlign a;
  a.renderable = Ref::borrow(renderable);
  a.align = std::move(align);
  a.style = std::move(kept).value();
  a.vertical = std::move(vert);
  a.pad = pad;
  a.width = width;
  a.height = height;
  return a;
}

// The parameters stand in the order of the signature text given to py::init in align_class; keep
// the two in step.
Result<PyAlign> make(Borrowed renderable, std::string align, Borrowed style, std::optional<std::string> vert,
                     bool pad, std::optional<uint64_t> width, std::optional<uint64_t> height) {
  return build(renderable, std::move(align), style, std::move(vert), pad, width, height);
}

// One body for left, center and right, with the alignment name fixed at compile time. The class
// argument is unnamed because the result does not depend on it.
template <const char* Which>
Result<PyAlign> aligned(py::TypeArg, Borrowed renderable, Borrowed style, std::optional<std::string> vert, bool pad,
                        std::optional<uint64_t> width, std::optional<uint64_t> height) {
  return build(renderable, Which, style, std::move(vert), pad, width, height);
}
// Named arrays are needed because a string literal cannot be a template argument, while the
// address of an array with static storage can.
constexpr char LEFT[] = "left";
constexpr char CENTER[] = "center";
constexpr char RIGHT[] = "right";

// The reference is null after clear, so the getter gives None in that case and callers get a
// usable object.
Ref get_renderable(const PyAlign& a) { return a.renderable ? a.renderable : Ref::none(); }
// Takes any object without a check; whether it can be rendered is found out in
// align_to_renderable.
void set_renderable(PyAlign& a, Borrowed v) { a.renderable = Ref::borrow(v); }
std::string get_align(const PyAlign& a) { return a.align; }
// The name is checked before the assignment, so a ValueError leaves the previous alignment in
// place.
Result<py::Unit> set_align(PyAlign& a, std::string v) {
  if (auto h = horizontal(v); !h) return py::err(std::move(h).error());
  a.align = std::move(v);
  return py::Unit{};
}
Ref get_style(const PyAlign& a) { return a.style ? a.style : Ref::none(); }
Result<py::Unit> set_style(PyAlign& a, Borrowed v) { return py::assign(a.style, style_object, v); }
std::optional<std::string> get_vertical(const PyAlign& a) { return a.vertical; }
// None passes the check and removes the vertical alignment; an unknown name fails and the old
// value stays.
Result<py::Unit> set_vertical(PyAlign& a, std::optional<std::string> v) {
  if (auto r = vertical(v); !r) return py::err(std::move(r).error());
  a.vertical = std::move(v);
  return py::Unit{};
}
bool get_pad(const PyAlign& a) { return a.pad; }
void set_pad(PyAlign& a, bool v) { a.pad = v; }
std::optional<uint64_t> get_width(const PyAlign& a) { return a.width; }
// No limit is applied here or in the height setter: an excessive value is stored, and the error
// comes when the object is converted for rendering.
void set_width(PyAlign& a, std::optional<uint64_t> v) { a.width = v; }
std::optional<uint64_t> get_height(const PyAlign& a) { return a.height; }
void set_height(PyAlign& a, std::optional<uint64_t> v) { a.height = v; }

// Uses the content's own Python repr, so Align("hi") shows as Align('hi', 'left'). An error raised
// by that repr is passed on.
Result<std::string> repr(const PyAlign& a) {
  Result<std::string> r = py::repr_of(get_renderable(a));
  if (!r) return r;
  return fmt::format("Align({}, '{}')", *r, a.align);
}

// Turns the Python object's present state into an engine renderable. The settings are copied, so
// changing the width, style or alignment afterwards affects later conversions and not one already
// made.
Result<std::unique_ptr<vorn::Renderable>> align_to_renderable(const PyAlign& a) {
  if (a.width) {
    // Both sizes are checked before the content is converted, so an excessive number fails without
    // running that conversion.
    if (auto r = limits::check_alloc("width", *a.width, limits::MAX_DIMENSION); !r) return py::err(std::move(r).error());
  }
  if (a.height) {
    if (auto r = limits::check_alloc("height", *a.height, limits::MAX_DIMENSION); !r)
      return py::err(std::move(r).error());
  }
  auto content = renderable::to_renderable(get_renderable(a));
  if (!content) return py::err(std::move(content).error());
  AlignSettings s;
  // Construction and the setter have already put this text through the same parser; parsing again
  // yields the enum value that the engine needs.
  if (auto r = py::assign(s.align, horizontal, a.align); !r) return py::err(std::move(r).error());
  if (auto r = py::assign(s.style, style_value, a.style); !r) return py::err(std::move(r).error());
  if (auto r = py::assign(s.vertical, vertical, a.vertical); !r) return py::err(std::move(r).error());
  s.width = a.width;
  s.height = a.height;
  s.pad = a.pad;
  return align_render(std::move(content).value(), std::move(s));
}

// The arguments the docstrings below share.
constexpr char ALIGNED_ARGUMENTS[] =
    "\n"
    "\n"
    "Arguments:\n"
    "  renderable     the content.\n"
    "  style=None     the style of the added space.\n"
    "  vertical=None  top, middle, bottom or None.\n"
    "  pad=True       add the trailing spaces and blank lines.\n"
    "  width=None     the widest the content is drawn.\n"
    "  height=None    the height to align within.";

// The class description is built on the first call and shared by later ones. Each property pairs a
// getter and a setter from above, so Python assignments go through the same name checks as
// construction.
const py::Class<PyAlign>& align_class() {
  static const char* const tail = "(renderable, style=None, *, vertical=None, pad=True, width=None, height=None)";
  // Adding 1 to the tail skips its opening parenthesis, so the result reads "left($cls,
  // renderable, style=None, ...". The strings are static and made before the class object, so they
  // outlive it.
  static const std::string left_sig = std::string("left($cls, ") + (tail + 1);
  static const std::string center_sig = std::string("center($cls, ") + (tail + 1);
  static const std::string right_sig = std::string("right($cls, ") + (tail + 1);
  static const py::Class<PyAlign> cls(
      "pyvorn.align.Align", "`pyvorn.align.Align`: align a renderable by adding spaces."
      "\n"
      "\n"
      "Arguments:\n"
      "  renderable     the content.\n"
      "  align=\"left\"   left, center or right.\n"
      "  style=None     the style of the added space.\n"
      "  vertical=None  top, middle, bottom or None.\n"
      "  pad=True       add the trailing spaces and blank lines.\n"
      "  width=None     the widest the content is drawn.\n"
      "  height=None    the height to align within.",
      {
          py::init<&make>("Align(renderable, align=\"left\", style=None, *, vertical=None, pad=True, width=None, "
                          "height=None)"),
          py::classmethod<&aligned<LEFT>>("left", left_sig, std::string("Align a renderable to the left.") + ALIGNED_ARGUMENTS),
          py::classmethod<&aligned<CENTER>>("center", center_sig, std::string("Align a renderable to the center.") + ALIGNED_ARGUMENTS),
          py::classmethod<&aligned<RIGHT>>("right", right_sig, std::string("Align a renderable to the right.") + ALIGNED_ARGUMENTS),
          py::property<&get_renderable, &set_renderable>("renderable", "The content.", "renderable"),
          py::property<&get_align, &set_align>("align", "left, center or right.", "align"),
          py::property<&get_style, &set_style>("style", "The style of the added space.", "style"),
          py::property<&get_vertical, &set_vertical>("vertical", "top, middle, bottom or None."),
          py::property<&get_pad, &set_pad>("pad", "Add the trailing spaces and blank lines.", "pad"),
          py::property<&get_width, &set_width>("width", "The widest the content is drawn.", "width"),
          py::property<&get_height, &set_height>("height", "The height to align within.", "height"),
          py::repr<&repr>(),
      });
  return cls;
}

// Only the style can fail here; the content is stored as given and judged at conversion.
Result<PyVerticalCenter> make_vc(Borrowed renderable, Borrowed style) {
  Result<Ref> kept = style_object(style);
  if (!kept) return py::err(std::move(kept).error());
  return PyVerticalCenter{Ref::borrow(renderable), std::move(kept).value()};
}
Ref vc_get_renderable(const PyVerticalCenter& v) { return v.renderable ? v.renderable : Ref::none(); }
void vc_set_renderable(PyVerticalCenter& v, Borrowed r) { v.renderable = Ref::borrow(r); }
Ref vc_get_style(const PyVerticalCenter& v) { return v.style ? v.style : Ref::none(); }
Result<py::Unit> vc_set_style(PyVerticalCenter& v, Borrowed s) { return py::assign(v.style, style_object, s); }
Result<std::string> vc_repr(const PyVerticalCenter& v) {
  Result<std::string> r = py::repr_of(vc_get_renderable(v));
  if (!r) return r;
  return fmt::format("VerticalCenter({})", *r);
}

// The content is converted before the style, so when both are bad the content's error is the one
// reported.
Result<std::unique_ptr<vorn::Renderable>> vc_to_renderable(const PyVerticalCenter& v) {
  auto content = renderable::to_renderable(vc_get_renderable(v));
  if (!content) return py::err(std::move(content).error());
  Result<std::optional<vorn::StyleType>> style = style_value(v.style);
  if (!style) return py::err(std::move(style).error());
  return std::unique_ptr<vorn::Renderable>(
      new VerticalCenterRender(std::move(content).value(), std::move(style).value()));
}

// Built once on the first call, as align_class is, but registration hands over this function
// without calling it.
const py::Class<PyVerticalCenter>& vertical_center_class() {
  static const py::Class<PyVerticalCenter> cls(
      "pyvorn.align.VerticalCenter",
      "`pyvorn.align.VerticalCenter`: centres a renderable vertically; prefer\n`Align(renderable, "
      "vertical=\"middle\")`."
      "\n"
      "\n"
      "Arguments:\n"
      "  renderable  the content.\n"
      "  style=None  the style of the blank lines.",
      {
          py::init<&make_vc>("VerticalCenter(renderable, style=None)"),
          py::property<&vc_get_renderable, &vc_set_renderable>("renderable", "The content.", "renderable"),
          py::property<&vc_get_style, &vc_set_style>("style", "The style of the blank lines.", "style"),
          py::repr<&vc_repr>(),
      });
  return cls;
}

}  // namespace

// The match is exact and case-sensitive, so "Left" is a ValueError. Construction, the setter and
// the conversion all come through here, which keeps the accepted names the same everywhere.
Result<vorn::HorizontalAlign> horizontal(std::string_view text) {
  if (text == "left") return vorn::HorizontalAlign::Left;
  if (text == "center") return vorn::HorizontalAlign::Center;
  if (text == "right") return vorn::HorizontalAlign::Right;
  return py::err(py::value_error(
      fmt::format("invalid value for align, expected \"left\", \"center\", or \"right\" (not '{}')", text)));
}

// No text is a valid input and succeeds with an empty value, which is different from failing. An
// empty string is a text like any other and is rejected, because it matches none of the three
// names.
Result<std::optional<vorn::VerticalAlign>> vertical(std::optional<std::string_view> text) {
  using Out = std::optional<vorn::VerticalAlign>;
  if (!text) return Out();
  if (*text == "top") return Out(vorn::VerticalAlign::Top);
  if (*text == "middle") return Out(vorn::VerticalAlign::Middle);
  if (*text == "bottom") return Out(vorn::VerticalAlign::Bottom);
  return py::err(py::value_error(
      fmt::format("invalid value for vertical, expected \"top\", \"middle\", or \"bottom\" (not '{}')", *text)));
}

// Lets native code align content without creating a Python Align object. It takes ownership of the
// content and does no size checks, as those are made in align_to_renderable.
std::unique_ptr<vorn::Renderable> align_render(std::unique_ptr<vorn::Renderable> content, AlignSettings settings) {
  return std::make_unique<AlignRender>(std::move(content), std::move(settings));
}

// Ties the Python class to its conversion function, and builds the class description right here by
// calling align_class.
py::Result<py::Unit> register_align(PyObject* module) {
  return renderable::add_renderable_class<&align_to_renderable>(module, align_class());
}

// Passes the class function itself as a template argument, so this line does not build the
// description; the name is therefore given separately and must match the class.
py::Result<py::Unit> register_vertical_center(PyObject* module) {
  return renderable::add_renderable_class_later<&vc_to_renderable, &vertical_center_class>(module, "VerticalCenter");
}

}  // namespace pyvorn_native::renderables
