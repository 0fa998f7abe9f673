// The Python ImageArt, ImageOptions and RenderCapabilities classes, the strict
// renderable a printed ImageArt becomes, and sixel_is_probably_supported.
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "pyvorn_native/art/art.h"
#include "pyvorn_native/art/image.h"
#include "pyvorn_native/errors.h"
#include "pyvorn_native/py/class.h"
#include "pyvorn_native/py/gil.h"
#include "pyvorn_native/py/module.h"
#include "pyvorn_native/py/object.h"
#include "pyvorn_native/renderable/registry.h"
#include "pyvorn_native/renderable/state.h"
#include "vorn/color.h"
#include "vorn/console.h"
#include "vorn_art/image_art.h"
#include "vorn_art/sixel.h"
#include "pyvorn_native/py/later.h"

namespace pyvorn_native::art::image {

namespace {

namespace ia = vorn_art::image_art;
namespace ic = vorn_art::image_color;
using py::Borrowed;
using py::Ref;
using py::Result;

// Parses and checks the arguments of a Python image art, then renders it strictly. Names, colours
// and numbers become engine values, art_new gathers them in one engine ImageArt behind a shared
// pointer, and the getters turn its fields back into Python values. Printing wraps that same
// pointer in a Renderable, so the pixels are not copied, and a render failure is reported as a
// Python error with nothing drawn. The options and capability classes are thin values over engine
// structs, which art_new and resolve_mode read. The engine's errors all pass through
// image_art_error, so they share one Python form.
py::Error art_error(ia::ImageArtError e) { return image_art_error(e); }

// Several spellings lead to one mode, and only the mode is stored, so an art made with
// "half-block" later reports the engine's name for Blocks.
Result<ia::ImageMode> mode_arg(std::string_view name) {
  const std::string n = normalized(name);
  if (n == "auto") return ia::ImageMode::Auto;
  if (n == "ascii" || n == "art") return ia::ImageMode::Ascii;
  if (n == "blocks" || n == "block" || n == "half-block" || n == "half-blocks") return ia::ImageMode::Blocks;
  if (n == "braille") return ia::ImageMode::Braille;
  if (n == "quadrants" || n == "quadrant") return ia::ImageMode::Quadrants;
  if (n == "sixel") return ia::ImageMode::Sixel;
  return py::err(bad_choice("image mode", name, "auto, ascii, blocks, braille, quadrants or sixel"));
}

// A missing fit never gets here: art_new keeps it as an empty optional, which brings different
// size checks from any of these four.
Result<ia::ImageFit> fit_arg(std::string_view name) {
  const std::string n = normalized(name);
  if (n == "contain") return ia::ImageFit::Contain;
  if (n == "cover") return ia::ImageFit::Cover;
  if (n == "stretch") return ia::ImageFit::Stretch;
  if (n == "native") return ia::ImageFit::Native;
  return py::err(bad_choice("fit", name, "contain, cover, stretch or native"));
}

Result<vorn_art::graphics::Anchor> anchor_arg(std::string_view name) {
  using vorn_art::graphics::Anchor;
  std::string n = normalized(name);
  // The British spelling is rewritten before the search, so the table needs a single entry for the
  // centre.
  if (n == "centre") n = "center";
  // Names are compared through anchor_name, the function the getter uses, so parsing and reading
  // back agree. An anchor left out of this table cannot be chosen from Python.
  static constexpr Anchor ALL[] = {Anchor::Center,  Anchor::Top,      Anchor::Bottom,     Anchor::Left,
                                   Anchor::Right,   Anchor::TopLeft,  Anchor::TopRight,   Anchor::BottomLeft,
                                   Anchor::BottomRight};
  for (Anchor a : ALL)
    if (n == vorn_art::graphics::anchor_name(a)) return a;
  return py::err(bad_choice("anchor", name,
                            "center, top, bottom, left, right, top-left, top-right, bottom-left or bottom-right"));
}

constexpr const char* BACKGROUND_TYPE_ERROR =
    "background must be a colour string, an (r, g, b) tuple, \"default\" or \"checkerboard\"";

// Takes a keyword, a colour string or a tuple of three integers. None is filtered out by art_new;
// it would fail the tuple test here.
Result<ia::Background> background_arg(Borrowed obj) {
  if (PyUnicode_Check(obj.get())) {
    Result<std::string> text = py::from_python<std::string>(obj);
    if (!text) return py::err(std::move(text).error());
    const std::string n = normalized(*text);
    // The two keyword kinds carry zeros in rgb only to fill the field; art_background does not
    // read it for them.
    if (n == "checkerboard") return ia::Background{ia::BackgroundKind::Checkerboard, {0, 0, 0}};
    if (n == "default" || n == "terminal") return ia::Background{ia::BackgroundKind::Default, {0, 0, 0}};
    // The colour parser gets the text as written, not the normalised form used for the keywords,
    // and the error below quotes it the same way.
    vorn::VornResult<vorn::Color> c = vorn::Color::parse(*text);
    if (!c) {
      return py::err(py::value_error(fmt::format("invalid background {}: {}; expected a colour, 'default' or "
                                                 "'checkerboard'",
                                                 repr_str(*text), c.error().message())));
    }
    vorn::ColorTriplet rgb;
    // A solid background stores three bytes, so a colour known only by its number must be looked
    // up in a palette here.
    switch (c->kind) {
      case vorn::ColorType::Truecolor:
        rgb = c->triplet.value_or(vorn::ColorTriplet{});
        break;
      case vorn::ColorType::Standard:
      case vorn::ColorType::EightBit:
        // Both kinds index the same table, and a missing number counts as entry 0.
        rgb = vorn::EIGHT_BIT_PALETTE[c->number.value_or(0)];
        break;
      case vorn::ColorType::Windows:
        // The remainder keeps the index within 0 to 15, so 17 would select entry 1.
        rgb = vorn::WINDOWS_PALETTE[c->number.value_or(0) % 16];
        break;
      case vorn::ColorType::Default:
        // The word "default" was taken as a keyword above. Other text that parses to the default
        // colour ends here, because that colour has no RGB value to store.
        return py::err(bad_choice("background", *text, "a colour with an RGB value"));
    }
    return ia::Background{ia::BackgroundKind::Solid, {rgb.red, rgb.green, rgb.blue}};
  }
  // The type is tested first because PyTuple_Size sets an exception when given something that is
  // not a tuple.
  if (!PyTuple_Check(obj.get()) || PyTuple_Size(obj.get()) != 3) return py::err(py::type_error(BACKGROUND_TYPE_ERROR));
  ia::Background bg{ia::BackgroundKind::Solid, {0, 0, 0}};
  for (Py_ssize_t i = 0; i < 3; ++i) {
    PyObject* item = PyTuple_GetItem(obj.get(), i);
    // A bool passes, since Python's bool is a subclass of int, and True counts as 1. A float such
    // as 255.0 is refused.
    if (!PyLong_Check(item)) return py::err(py::type_error(BACKGROUND_TYPE_ERROR));
    int overflow = 0;
    // An integer too large for a long sets overflow instead of raising, so it gets the same
    // TypeError as 256 or -1.
    const long v = PyLong_AsLongAndOverflow(item, &overflow);
    if (overflow != 0 || v < 0 || v > 255) {
      PyErr_Clear();
      return py::err(py::type_error(BACKGROUND_TYPE_ERROR));
    }
    // The range test above makes this narrowing lossless.
    bg.rgb[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v);
  }
  return bg;
}

// The colour-option rule of rendering, applied to the configured mode.
bool colour_options_fit(ia::ImageMode mode, ic::ColorMode color_mode, ic::Dither dither, ic::ColorDistance distance) {
  // Dithering and the colour distance need a reduced palette, so both are refused with truecolor,
  // and with Braille too. Floyd-Steinberg with ansi256 in Blocks passes; the same with truecolor
  // does not.
  if (dither != ic::Dither::None || distance != ic::ColorDistance::Rgb)
    return mode != ia::ImageMode::Braille && color_mode != ic::ColorMode::Truecolor;
  // With neither option set, the one refused pair is Braille with a reduced palette. Auto counts
  // as not Braille here, since the test sees the configured mode and not the resolved one.
  return !(mode == ia::ImageMode::Braille && color_mode != ic::ColorMode::Truecolor);
}

// An empty value stays empty and is not turned into 0, because art_new treats an unset size and a
// zero size differently.
std::optional<std::size_t> count_of(std::optional<std::uint64_t> v) {
  return v ? std::optional<std::size_t>(static_cast<std::size_t>(*v)) : std::nullopt;
}
std::optional<std::uint64_t> count_out(std::optional<std::size_t> v) {
  return v ? std::optional<std::uint64_t>(*v) : std::nullopt;
}

// ---- ImageOptions

struct PyImageOptions {
  ia::ImageOptions options;
};

// Only the mode name can fail here. The sizes are stored as given, even 0, and are judged when
// art_new uses the options.
Result<PyImageOptions> options_new(std::string mode, std::optional<std::uint64_t> width,
                                   std::optional<std::uint64_t> height, bool color) {
  Result<ia::ImageMode> m = mode_arg(mode);
  if (!m) return py::err(std::move(m).error());
  ia::ImageOptions o;
  o.mode = *m;
  o.width = count_of(width);
  o.height = count_of(height);
  o.color = color;
  return PyImageOptions{o};
}

std::string options_mode(const PyImageOptions& o) { return std::string(ia::mode_name(o.options.mode)); }
std::optional<std::uint64_t> options_width(const PyImageOptions& o) { return count_out(o.options.width); }
std::optional<std::uint64_t> options_height(const PyImageOptions& o) { return count_out(o.options.height); }
bool options_color(const PyImageOptions& o) { return o.options.color; }

// Writes an unset count as Python does, so a width of 80 with no height prints as width=80,
// height=None.
std::string opt_count(std::optional<std::size_t> v) { return v ? fmt::format("{}", *v) : "None"; }

std::string options_repr(const PyImageOptions& o) {
  return fmt::format("ImageOptions(mode={}, width={}, height={}, color={})", repr_str(ia::mode_name(o.options.mode)),
                     opt_count(o.options.width), opt_count(o.options.height), o.options.color ? "True" : "False");
}

// The fields have getters and no setters, so from Python an options object stays as it was built.
const py::Class<PyImageOptions>& options_class() {
  static const py::Class<PyImageOptions> cls(
      "pyvorn.art.ImageOptions", "`vorn_art::ImageOptions`: the backend and size shared by every mode."
      "\n"
      "\n"
      "Arguments:\n"
      "  mode=\"auto\"  the backend's name.\n"
      "  width=None   Columns, or `None`.\n"
      "  height=None  rows, or `None`.\n"
      "  color=False  whether character-ramp art is coloured.",
      {
          py::init<&options_new>("ImageOptions(mode=\"auto\", width=None, height=None, color=False)"),
          py::getter<&options_mode>("mode", "The backend's name."),
          py::getter<&options_width>("width", "Columns, or `None`."),
          py::getter<&options_height>("height", "Rows, or `None`."),
          py::getter<&options_color>("color", "Whether character-ramp art is coloured."),
          py::repr<&options_repr>(),
      });
  return cls;
}

// ---- RenderCapabilities

struct PyCapabilities {
  ia::RenderCapabilities caps;
};

// The inner braces fill the engine struct by position: colour first, then Sixel. Both are bools,
// so swapping them would still compile and silently exchange their meaning.
PyCapabilities caps_new(bool color, bool sixel_supported) { return PyCapabilities{{color, sixel_supported}}; }
bool caps_color(const PyCapabilities& c) { return c.caps.color; }
// The setters change the value in place, and the next resolve_mode call given this object sees the
// change.
void caps_set_color(PyCapabilities& c, bool v) { c.caps.color = v; }
bool caps_sixel(const PyCapabilities& c) { return c.caps.sixel_supported; }
void caps_set_sixel(PyCapabilities& c, bool v) { c.caps.sixel_supported = v; }

std::string caps_repr(const PyCapabilities& c) {
  return fmt::format("RenderCapabilities(color={}, sixel_supported={})", c.caps.color ? "True" : "False",
                     c.caps.sixel_supported ? "True" : "False");
}

// Takes a snapshot: the result holds two bools of its own and does not follow later changes to the
// console.
Result<PyCapabilities> caps_from_console(Borrowed console) {
  Result<vorn::Console> c = core_console(console);
  if (!c) return py::err(std::move(c).error());
  return PyCapabilities{ia::RenderCapabilities::from_console(*c)};
}

const py::Class<PyCapabilities>& caps_class() {
  static const py::Class<PyCapabilities> cls(
      "pyvorn.art.RenderCapabilities", "`vorn_art::RenderCapabilities`: what resolves `mode=\"auto\"`."
      "\n"
      "\n"
      "Arguments:\n"
      "  color=False            whether the output shows colour.\n"
      "  sixel_supported=False  whether the output shows Sixel graphics.",
      {
          py::init<&caps_new>("RenderCapabilities(color=False, sixel_supported=False)"),
          py::property<&caps_color, &caps_set_color>("color", "Whether the output shows colour."),
          py::property<&caps_sixel, &caps_set_sixel>("sixel_supported", "Whether the output shows Sixel graphics."),
          py::staticmethod<&caps_from_console>("from_console", "from_console(console)",
                                               "Read them off a console: colour from its colour system, and "
                                               "Sixel\nfrom `VORN_GRAPHICS` / `VORN_SIXEL` and the terminal's name."),
          py::repr<&caps_repr>(),
      });
  return cls;
}

// ---- ImageArt

struct PyImageArt {
  // Kept beside the art so that the image getter and the repr can reach the source. The engine art
  // is built from the same shared pointer.
  vorn_art::SharedImage source;
  // Const from the moment art_new returns, so a renderable can hold and read it while Python still
  // uses the object.
  std::shared_ptr<const ia::ImageArt> art;
};

// Printing is strict: what the art cannot honour becomes the print call's
// ImageArtError, and nothing is drawn for it.
class StrictImage final : public vorn::Renderable {
 public:
  // The renderable owns a share of the art, so a print can finish even if the Python ImageArt is
  // gone by then.
  explicit StrictImage(std::shared_ptr<const ia::ImageArt> art) : art_(std::move(art)) {}
  std::vector<vorn::Segment> vorn_render(const vorn::Console& console,
                                         const vorn::ConsoleOptions& options) const override {
    ia::ArtResult<ia::Segments> r = art_->render(console, options);
    if (r) {
      std::vector<vorn::Segment> segments = std::move(r).value();
      // Removes only a plain "\n" that directly follows a control segment; the line break after a
      // row of text stays.
      drop_sixel_line_break(segments);
      return segments;
    }
    // Building a Python error needs the interpreter lock, and rendering may run without it. Only
    // the failing path takes it.
    py::Gil gil;
    // vorn_render can return nothing but segments, so the error is handed to report_error and an
    // empty list is drawn in its place.
    renderable::report_error(art_error(r.error()));
    return {};
  }

 private:
  std::shared_ptr<const ia::ImageArt> art_;
};

// The order of the steps decides which error a caller sees when several arguments are wrong, so
// moving one changes behaviour. Everything is checked before the engine art is made, and a failure
// leaves nothing half built.
Result<PyImageArt> art_new(Borrowed image, std::string mode, std::optional<std::uint64_t> width,
                           std::optional<std::uint64_t> height, std::optional<std::string> fit, std::string anchor,
                           Borrowed background, bool color, std::string color_mode, std::optional<std::string> dither,
                           std::string color_distance, std::int64_t rotate, bool flip_horizontal, bool flip_vertical,
                           bool grayscale, double brightness, double contrast, double gamma,
                           std::optional<std::uint64_t> max_width, std::optional<std::uint64_t> max_height,
                           Borrowed options) {
  const PyImageOptions* given = nullptr;
  // A null reference and None both mean that no options were given.
  if (options && !options.is_none()) {
    // This pointer looks into the Python object, which the caller's argument keeps alive during
    // the call; the options are copied out further down.
    given = py::instance_value<PyImageOptions>(options);
    // Tested before the image is loaded, so a wrong options object fails without reading or
    // decoding a file.
    if (!given) {
      py::Error e = py::not_an_instance(options, "ImageOptions");
      e.while_processing("options");
      return py::err(std::move(e));
    }
  }
  // 1. The image.
  Result<vorn_art::SharedImage> source = load_image(image);
  if (!source) return py::err(std::move(source).error());
  // 2. Mode and size, from the options when given.
  ia::ImageOptions o;
  // Given options replace the separate mode, width, height and color arguments completely. Those
  // four are not merged or even parsed, so an unknown mode name passes unnoticed beside a valid
  // options object.
  if (given) {
    o = given->options;
  } else {
    Result<ia::ImageMode> m = mode_arg(mode);
    if (!m) return py::err(std::move(m).error());
    o.mode = *m;
    o.width = count_of(width);
    o.height = count_of(height);
    o.color = color;
  }
  // 3-7. The names, the background and the rotation.
  std::optional<ia::ImageFit> f;
  // Without a fit the optional stays empty, and the size is then checked against the cell budget
  // instead of as a fitting box.
  if (fit) {
    Result<ia::ImageFit> parsed = fit_arg(*fit);
    if (!parsed) return py::err(std::move(parsed).error());
    f = *parsed;
  }
  Result<vorn_art::graphics::Anchor> a = anchor_arg(anchor);
  if (!a) return py::err(std::move(a).error());
  std::optional<ia::Background> bg;
  // No background and the "default" background differ: the first leaves bg empty, the second
  // stores the Default kind.
  if (background && !background.is_none()) {
    Result<ia::Background> parsed = background_arg(background);
    if (!parsed) return py::err(std::move(parsed).error());
    bg = *parsed;
  }
  Result<ic::ColorMode> cm = color_mode_arg(color_mode);
  if (!cm) return py::err(std::move(cm).error());
  Result<ic::Dither> d = dither_arg(dither);
  if (!d) return py::err(std::move(d).error());
  Result<ic::ColorDistance> cd = color_distance_arg(color_distance);
  if (!cd) return py::err(std::move(cd).error());
  // In C++ the remainder keeps the sign, so 360 is added and the remainder taken again: -90 stays
  // -90, becomes 270 and remains 270, and 450 becomes 90. Taking the remainder first keeps the
  // addition from overflowing for any 64-bit input.
  const std::int64_t degrees = ((rotate % 360) + 360) % 360;
  // Only 0, 90, 180 and 270 can pass; 45 is refused, and the message shows the number the caller
  // gave.
  if (degrees % 90 != 0) {
    return py::err(
        py::value_error(fmt::format("invalid rotation {}; expected a multiple of 90 degrees (clockwise)", rotate)));
  }
  // 8-10. The checks.
  const float b = static_cast<float>(brightness), c = static_cast<float>(contrast), g = static_cast<float>(gamma);
  // Stated as the accepted case and negated, with isfinite turning away NaN and infinity.
  // Brightness and contrast may be 0; gamma must be greater than 0.
  if (!(std::isfinite(b) && b >= 0.0f && std::isfinite(c) && c >= 0.0f && std::isfinite(g) && g > 0.0f))
    return py::err(art_error(ia::ImageArtError::InvalidAdjustment));
  if (!colour_options_fit(o.mode, *cm, *d, *cd)) return py::err(art_error(ia::ImageArtError::UnsupportedColorOptions));
  // Three cases: no fit is held to the cell budget, Native has no size check here, and the other
  // fits need a complete box.
  if (!f) {
    auto capped = [](std::optional<std::size_t> v, std::optional<std::uint64_t> cap) {
      // A cap only lowers a size that is set: a width of 200 with a maximum of 80 counts as 80, a
      // width of 40 stays 40, and an unset width stays unset.
      if (v && cap && *cap < *v) return std::optional<std::size_t>(static_cast<std::size_t>(*cap));
      return v;
    };
    // The budget is checked on the capped sizes, so a huge width is not refused when max_width
    // would cut it down anyway.
    if (auto r = ia::check_cell_budget(capped(o.width, max_width), capped(o.height, max_height)); !r)
      return py::err(art_error(r.error()));
  } else if (*f != ia::ImageFit::Native) {
    // Contain, Cover and Stretch place the image in a box of known size, so both sides must be set
    // and above zero.
    if (!o.width || !o.height || *o.width == 0 || *o.height == 0)
      return py::err(art_error(ia::ImageArtError::InvalidFitDimensions));
  }
  // 11. The engine art, sharing the decoded pixels (they never change).
  auto art = std::make_shared<ia::ImageArt>(*source);
  // The art is filled through a non-const pointer, which the return below turns into a pointer to
  // const. Every setting must therefore be made between these two points.
  art->options = o;
  // A cap that was not given is left alone, so the engine's own initial value stands.
  if (max_width) art->max_width = static_cast<std::size_t>(*max_width);
  if (max_height) art->max_height = static_cast<std::size_t>(*max_height);
  art->brightness = b;
  art->contrast = c;
  art->gamma = g;
  // Stored as clockwise quarter turns from 0 to 3, so 270 degrees becomes 3; art_rotate multiplies
  // it back.
  art->rotate = static_cast<std::uint8_t>(degrees / 90);
  art->flip_horizontal = flip_horizontal;
  art->flip_vertical = flip_vertical;
  art->grayscale = grayscale;
  art->background = bg;
  art->dither = *d;
  art->color_mode = *cm;
  art->color_distance = *cd;
  art->fit = f;
  art->anchor = *a;
  // The source pointer is moved only now, after the engine art has been built from it.
  return PyImageArt{std::move(source).value(), std::move(art)};
}

// Makes a new ArtImage over the same pixels. Surplus data once given to frombytes does not come
// along, so tobytes on this object returns the pixels alone.
PyArtImage art_image(const PyImageArt& a) { return PyArtImage{a.source, nullptr}; }
// Returns a copy, separate from the options object that may have been passed in.
PyImageOptions art_options(const PyImageArt& a) { return PyImageOptions{a.art->options}; }
// Reports the configured mode, so an automatic choice stays "auto" here; art_resolve_mode gives
// the mode it leads to.
std::string art_mode(const PyImageArt& a) { return std::string(ia::mode_name(a.art->options.mode)); }
std::optional<std::uint64_t> art_width(const PyImageArt& a) { return count_out(a.art->options.width); }
std::optional<std::uint64_t> art_height(const PyImageArt& a) { return count_out(a.art->options.height); }
bool art_color(const PyImageArt& a) { return a.art->options.color; }
std::optional<std::string> art_fit(const PyImageArt& a) {
  if (!a.art->fit) return std::nullopt;
  return std::string(ia::fit_name(*a.art->fit));
}
std::string art_anchor(const PyImageArt& a) { return std::string(vorn_art::graphics::anchor_name(a.art->anchor)); }

// Gives a value the constructor accepts again. A colour passed as a string comes back as its (r,
// g, b) tuple, because only the three bytes were kept.
Result<Ref> art_background(const PyImageArt& a) {
  if (!a.art->background) return Ref::none();
  const ia::Background& bg = *a.art->background;
  switch (bg.kind) {
    case ia::BackgroundKind::Default:
      return py::new_str("default");
    case ia::BackgroundKind::Checkerboard:
      return py::new_str("checkerboard");
    // Solid leaves the switch for the tuple below, as the one kind whose rgb bytes mean something.
    case ia::BackgroundKind::Solid:
      break;
  }
  // Bytes passed as variable arguments are promoted to int, which is what the "i" format reads.
  return py::checked(Py_BuildValue("(iii)", bg.rgb[0], bg.rgb[1], bg.rgb[2]));
}

std::string art_color_mode(const PyImageArt& a) { return std::string(ic::color_mode_name(a.art->color_mode)); }
std::optional<std::string> art_dither(const PyImageArt& a) { return dither_property(a.art->dither); }
std::string art_color_distance(const PyImageArt& a) {
  return std::string(ic::color_distance_name(a.art->color_distance));
}
// The product is computed as an int, so 3 gives 270 and does not wrap at 256. An art made with
// rotate=-90 reads back as 270.
int art_rotate(const PyImageArt& a) { return a.art->rotate * 90; }
bool art_flip_h(const PyImageArt& a) { return a.art->flip_horizontal; }
bool art_flip_v(const PyImageArt& a) { return a.art->flip_vertical; }
bool art_grayscale(const PyImageArt& a) { return a.art->grayscale; }
// Stored as a float and widened again, so 0.1 reads back as about 0.10000000149. Contrast and
// gamma behave the same way.
double art_brightness(const PyImageArt& a) { return a.art->brightness; }
double art_contrast(const PyImageArt& a) { return a.art->contrast; }
double art_gamma(const PyImageArt& a) { return a.art->gamma; }
std::optional<std::uint64_t> art_max_width(const PyImageArt& a) { return count_out(a.art->max_width); }
std::optional<std::uint64_t> art_max_height(const PyImageArt& a) { return count_out(a.art->max_height); }

// Depends only on the configured mode and the two flags passed in; no console is consulted.
std::string art_resolve_mode(const PyImageArt& a, const PyCapabilities& caps) {
  return std::string(ia::mode_name(ia::resolve_mode(a.art->options.mode, caps.caps)));
}

// The grid is worked out for the mode named in the call, which need not be the mode the art was
// made with.
Result<Ref> art_native_grid(const PyImageArt& a, std::string mode, std::uint64_t available) {
  Result<ia::ImageMode> m = mode_arg(mode);
  if (!m) return py::err(std::move(m).error());
  const auto [columns, rows] = a.art->native_grid(*m, static_cast<std::size_t>(available));
  // The "n" format reads a Py_ssize_t, hence the casts from the engine's counts.
  return py::checked(Py_BuildValue("(nn)", static_cast<Py_ssize_t>(columns), static_cast<Py_ssize_t>(rows)));
}

// The size shown is that of the source in pixels, before any rotation, and not the size in cells.
std::string art_repr(const PyImageArt& a) {
  return fmt::format("<ImageArt {}x{} mode={}>", a.source->width, a.source->height,
                     repr_str(ia::mode_name(a.art->options.mode)));
}

// Each call makes a fresh wrapper around the same art, so several renderables can exist at once
// without copying it.
std::unique_ptr<vorn::Renderable> art_renderable(const PyImageArt& a) { return std::make_unique<StrictImage>(a.art); }

// Every attribute is a getter, so an ImageArt cannot be changed from Python; a different setting
// means making a new one, and passing it the image attribute reuses the decoded pixels.
const py::Class<PyImageArt>& art_class() {
  static const py::Class<PyImageArt> cls(
      "pyvorn.art.ImageArt",
      "An image in any mode: `vorn_art::ImageArt`. Printing it renders\nstrictly (`ImageArt::render`): what it cannot "
      "honour raises\n`ImageArtError` instead of falling back to ASCII."
      "\n"
      "\n"
      "Arguments:\n"
      "  image                   the source image (shared).\n"
      "  mode=\"auto\"             the backend's name.\n"
      "  width=None              Columns, or `None`.\n"
      "  height=None             rows, or `None`.\n"
      "  fit=None                the fit's name, or `None`.\n"
      "  anchor=\"center\"         where a fitted image sits.\n"
      "  background=None         `None`, \"default\", \"checkerboard\" or an `(r, g, b)`\n"
      "                          tuple.\n"
      "  color=False             whether character-ramp art is coloured.\n"
      "  color_mode=\"truecolor\"  the colour mode's name.\n"
      "  dither=None             the dithering's name, or `None`.\n"
      "  color_distance=\"rgb\"    \"rgb\" or \"oklab\".\n"
      "  rotate=0                clockwise degrees: 0, 90, 180 or 270.\n"
      "  flip_horizontal=False   mirrored left to right.\n"
      "  flip_vertical=False     mirrored top to bottom.\n"
      "  grayscale=False         drawn in grey.\n"
      "  brightness=1.0          brightness factor.\n"
      "  contrast=1.0            contrast factor.\n"
      "  gamma=1.0               gamma.\n"
      "  max_width=None          largest width in columns, or `None`.\n"
      "  max_height=None         largest height in rows, or `None`.\n"
      "  options=None            mode, width, height and color as `ImageOptions`.",
      {
          py::init<&art_new>(
              "ImageArt(image, *, mode=\"auto\", width=None, height=None, fit=None, anchor=\"center\", "
              "background=None, color=False, color_mode=\"truecolor\", dither=None, color_distance=\"rgb\", "
              "rotate=0, flip_horizontal=False, flip_vertical=False, grayscale=False, brightness=1.0, "
              "contrast=1.0, gamma=1.0, max_width=None, max_height=None, options=None)"),
          py::getter<&art_image>("image", "The source image (shared)."),
          py::getter<&art_options>("options", "Mode, width, height and color as `ImageOptions`."),
          py::getter<&art_mode>("mode", "The backend's name."),
          py::getter<&art_width>("width", "Columns, or `None`."),
          py::getter<&art_height>("height", "Rows, or `None`."),
          py::getter<&art_color>("color", "Whether character-ramp art is coloured."),
          py::getter<&art_fit>("fit", "The fit's name, or `None`."),
          py::getter<&art_anchor>("anchor", "Where a fitted image sits."),
          py::getter<&art_background>("background",
                                      "`None`, \"default\", \"checkerboard\" or an `(r, g, b)` tuple."),
          py::getter<&art_color_mode>("color_mode", "The colour mode's name."),
          py::getter<&art_dither>("dither", "The dithering's name, or `None`."),
          py::getter<&art_color_distance>("color_distance", "\"rgb\" or \"oklab\"."),
          py::getter<&art_rotate>("rotate", "Clockwise degrees: 0, 90, 180 or 270."),
          py::getter<&art_flip_h>("flip_horizontal", "Mirrored left to right."),
          py::getter<&art_flip_v>("flip_vertical", "Mirrored top to bottom."),
          py::getter<&art_grayscale>("grayscale", "Drawn in grey."),
          py::getter<&art_brightness>("brightness", "Brightness factor."),
          py::getter<&art_contrast>("contrast", "Contrast factor."),
          py::getter<&art_gamma>("gamma", "Gamma."),
          py::getter<&art_max_width>("max_width", "Largest width in columns, or `None`."),
          py::getter<&art_max_height>("max_height", "Largest height in rows, or `None`."),
          py::method<&art_resolve_mode>("resolve_mode", "resolve_mode($self, capabilities)",
                                        "The backend `mode=\"auto\"` picks for these capabilities (an explicit\nmode "
                                        "is returned unchanged)."),
          py::method<&art_native_grid>("native_grid", "native_grid($self, mode, available)",
                                       "The `(columns, rows)` grid `fit=\"native\"` renders `mode` at, capped\nby "
                                       "`available` columns and the size limits."),
          py::repr<&art_repr>(),
      });
  return cls;
}

bool sixel_probably() { return vorn_art::sixel::is_probably_supported(); }

}  // namespace

// Defined outside the unnamed namespace because image.h declares it. The message and the kind come
// from the same engine error, so callers can tell failures apart by kind without reading the text.
py::Error image_art_error(ia::ImageArtError e) {
  return kinded(&errors::ImageArtError::type, ia::error_message(e), ia::error_kind(e));
}

Result<py::Unit> add_image_art_classes(PyObject* m) {
  if (auto r = py::add_class_later<&options_class>(m, "ImageOptions"); !r) return r;
  if (auto r = py::add_class_later<&caps_class>(m, "RenderCapabilities"); !r) return r;
  // ImageArt goes in through the renderable registry with art_renderable, the function that turns
  // it into a StrictImage. The two classes above are plain values and have no such function.
  return renderable::add_renderable_class_later<&art_renderable, &art_class>(m, "ImageArt");
}

Result<py::Unit> add_image_functions(PyObject* m) {
  // Static, so the table still exists when Python calls the function long after the registration
  // has returned.
  static const py::Functions fns{{
      py::function<&sixel_probably>("sixel_is_probably_supported", "sixel_is_probably_supported()",
                                    "`vorn_art::sixel::is_probably_supported`: a guess from `VORN_GRAPHICS`,\n"
                                    "`VORN_SIXEL` and the terminal's name."),
  }};
  return py::add_functions(m, fns);
}

}  // namespace pyvorn_native::art::image
