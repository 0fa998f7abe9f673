// The Python cell-art classes AsciiArt, BlockArt, QuadrantArt and BrailleArt,
// and SixelArt.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "pyvorn_native/art/art.h"
#include "pyvorn_native/art/image.h"
#include "pyvorn_native/art/shared.h"
#include "pyvorn_native/py/class.h"
#include "pyvorn_native/py/gil.h"
#include "pyvorn_native/py/module.h"
#include "pyvorn_native/renderable/registry.h"
#include "vorn/console.h"
#include "vorn_art/ascii.h"
#include "vorn_art/block.h"
#include "vorn_art/braille.h"
#include "vorn_art/image_art.h"
#include "vorn_art/quadrant.h"
#include "vorn_art/sixel.h"
#include "vorn_ext/sanitize.h"
#include "pyvorn_native/py/later.h"

namespace pyvorn_native::art::image {

namespace {

using py::Borrowed;
using py::Result;

// An absent side stays absent and a given 0 stays a given 0. Only cell_budget reads the two alike;
// the art object still sees the difference between None and 0.
std::optional<std::size_t> size_of(std::optional<std::uint64_t> v) {
  return v ? std::optional<std::size_t>(static_cast<std::size_t>(*v)) : std::nullopt;
}

// The cell budget, checked before the image is loaded: absent or 0 sides
// count as 1.
Result<py::Unit> cell_budget(std::optional<std::uint64_t> width, std::optional<std::uint64_t> height) {
  // The product is taken in 128 bits because both sides can be any 64-bit value. In 64 bits a
  // request for 4294967296 by 4294967296 cells would wrap to 0 and pass the check below; here it
  // is compared at its full size.
  const unsigned __int128 w = width && *width > 0 ? *width : 1;
  const unsigned __int128 h = height && *height > 0 ? *height : 1;
  // A product equal to the budget still passes. With one side absent the other is compared alone:
  // width=500 without a height counts as 500 * 1 = 500 cells.
  if (w * h > vorn_art::ascii::CELL_BUDGET) return py::err(image_art_error(vorn_art::image_art::ImageArtError::TooLarge));
  return py::Unit{};
}

// The budget, then the image.
Result<vorn_art::SharedImage> budget_then_load(Borrowed image, std::optional<std::uint64_t> width,
                                               std::optional<std::uint64_t> height) {
  // The check needs nothing but the two numbers, so an oversized request fails before load_image
  // does any work. When both the size and the image are bad, the size error is the one raised.
  if (auto r = cell_budget(width, height); !r) return py::err(std::move(r).error());
  return load_image(image);
}

// ---- AsciiArt

Result<PyAsciiArt> ascii_new(Borrowed image, std::optional<std::uint64_t> width, std::optional<std::uint64_t> height,
                             std::optional<std::string> ramp, bool invert, bool color, bool normalize) {
  Result<vorn_art::SharedImage> img = budget_then_load(image, width, height);
  if (!img) return py::err(std::move(img).error());
  // The art is filled in while this pointer is still non-const. The PyAsciiArt returned below
  // shares it as const, so every option has to be set before that return.
  auto art = std::make_shared<vorn_art::ascii::AsciiArt>(vorn_art::ascii::AsciiArt::from_shared(std::move(*img)));
  art->width = size_of(width);
  art->height = size_of(height);
  art->invert = invert;
  art->color = color;
  art->normalize = normalize;
  // The ramp's characters are printed as they are: control characters in it
  // are shown as visible symbols, never sent to the terminal.
  if (ramp) art->ramp(vorn_ext::sanitize::sanitize_single_line(*ramp));
  return PyAsciiArt{std::move(art)};
}

std::uint64_t ascii_columns(const PyAsciiArt& a, std::uint64_t available) {
  return a.art->columns(static_cast<std::size_t>(available));
}

std::string ascii_to_text(const PyAsciiArt& a, std::uint64_t width) {
  // The local shared_ptr holds its own count on the art, which keeps it alive should the Python
  // object go away while the lock is released. The lambda may use C++ data only, since other
  // Python threads can run during it.
  auto art = a.art;
  return py::allow_threads([&] { return art->to_text(static_cast<std::size_t>(width)); });
}

std::unique_ptr<vorn::Renderable> ascii_renderable(const PyAsciiArt& a) { return shared_renderable(a.art); }

// A docstring followed by the arguments of the classes that take an image and a size.
std::string with_size_arguments(const char* doc) {
  return std::string(doc) +
         "\n\nArguments:\n"
         "  image        the ArtImage (or a path or bytes) to draw.\n"
         "  width=None   the width in columns, or None.\n"
         "  height=None  the height in rows, or None.";
}

// A function-local static: the description is built on the first call, once even if several
// threads arrive together, and later calls return the same object. The other class functions here
// work the same way.
const py::Class<PyAsciiArt>& ascii_class() {
  static const py::Class<PyAsciiArt> cls(
      "pyvorn.art.AsciiArt", "`vorn_art::AsciiArt`: the image as text, one character of a ramp per cell."
      "\n"
      "\n"
      "Arguments:\n"
      "  image           the ArtImage (or a path or bytes) to draw.\n"
      "  width=None      the width in columns, or None.\n"
      "  height=None     the height in rows, or None.\n"
      "  ramp=None       the characters from dark to light, or None for the default.\n"
      "  invert=False    swap dark and light.\n"
      "  color=False     colour each character.\n"
      "  normalize=True  stretch the brightness to the full ramp.",
      {
          py::init<&ascii_new>(
              "AsciiArt(image, *, width=None, height=None, ramp=None, invert=False, color=False, normalize=True)"),
          py::method<&ascii_columns>("columns", "columns($self, available)",
                                     "Columns the art takes given `available` columns."),
          py::method<&ascii_to_text>("to_text", "to_text($self, width)",
                                     "The art as plain text, laid out for `width` columns."),
      });
  return cls;
}

// ---- BlockArt, QuadrantArt

struct PyBlockArt {
  std::shared_ptr<const vorn_art::block::BlockArt> art;
};

Result<PyBlockArt> block_new(Borrowed image, std::optional<std::uint64_t> width, std::optional<std::uint64_t> height) {
  Result<vorn_art::SharedImage> img = budget_then_load(image, width, height);
  if (!img) return py::err(std::move(img).error());
  auto art = std::make_shared<vorn_art::block::BlockArt>(std::move(*img));
  art->width = size_of(width);
  art->height = size_of(height);
  return PyBlockArt{std::move(art)};
}

std::unique_ptr<vorn::Renderable> block_renderable(const PyBlockArt& a) { return shared_renderable(a.art); }

const py::Class<PyBlockArt>& block_class() {
  static const py::Class<PyBlockArt> cls("pyvorn.art.BlockArt",
                                         with_size_arguments("`vorn_art::BlockArt`: half-block characters, two pixels per cell."),
                                         {py::init<&block_new>("BlockArt(image, *, width=None, height=None)")});
  return cls;
}

struct PyQuadrantArt {
  std::shared_ptr<const vorn_art::quadrant::QuadrantArt> art;
};

// The budget counts cells, not pixels: a cell here carries 2×2 pixels, but width=80 with height=40
// still counts as 80 * 40 = 3200.
Result<PyQuadrantArt> quadrant_new(Borrowed image, std::optional<std::uint64_t> width,
                                   std::optional<std::uint64_t> height) {
  Result<vorn_art::SharedImage> img = budget_then_load(image, width, height);
  if (!img) return py::err(std::move(img).error());
  auto art = std::make_shared<vorn_art::quadrant::QuadrantArt>(std::move(*img));
  art->width = size_of(width);
  art->height = size_of(height);
  return PyQuadrantArt{std::move(art)};
}

std::unique_ptr<vorn::Renderable> quadrant_renderable(const PyQuadrantArt& a) { return shared_renderable(a.art); }

const py::Class<PyQuadrantArt>& quadrant_class() {
  static const py::Class<PyQuadrantArt> cls(
      "pyvorn.art.QuadrantArt", with_size_arguments("`vorn_art::QuadrantArt`: quadrant blocks, 2×2 pixels in two colours per\ncell."),
      {py::init<&quadrant_new>("QuadrantArt(image, *, width=None, height=None)")});
  return cls;
}

// ---- BrailleArt

struct PyBrailleArt {
  std::shared_ptr<const vorn_art::braille::BrailleArt> art;
};

Result<PyBrailleArt> braille_new(Borrowed image, std::optional<std::uint64_t> width,
                                 std::optional<std::uint64_t> height) {
  Result<vorn_art::SharedImage> img = budget_then_load(image, width, height);
  if (!img) return py::err(std::move(img).error());
  auto art = std::make_shared<vorn_art::braille::BrailleArt>(std::move(*img));
  // The other arts assign width and height outright, so an absent side is stored as empty. Here
  // the setter is called only for a side that was given, and an absent one keeps what the
  // constructor set. A given 0 does reach the setter, because the test asks for presence, not for
  // value.
  if (width) art->set_width(static_cast<std::size_t>(*width));
  if (height) art->set_height(static_cast<std::size_t>(*height));
  return PyBrailleArt{std::move(art)};
}

std::string braille_to_text(const PyBrailleArt& a, std::uint64_t width) {
  auto art = a.art;
  return py::allow_threads([&] { return art->to_text(static_cast<std::size_t>(width)); });
}

std::unique_ptr<vorn::Renderable> braille_renderable(const PyBrailleArt& a) { return shared_renderable(a.art); }

const py::Class<PyBrailleArt>& braille_class() {
  static const py::Class<PyBrailleArt> cls(
      "pyvorn.art.BrailleArt", with_size_arguments("`vorn_art::BrailleArt`: monochrome Braille dots, 2×4 pixels per cell."),
      {
          py::init<&braille_new>("BrailleArt(image, *, width=None, height=None)"),
          py::method<&braille_to_text>("to_text", "to_text($self, width)",
                                       "The art as plain text, laid out for `width` columns."),
      });
  return cls;
}

// ---- SixelArt

struct PySixelArt {
  std::shared_ptr<const vorn_art::sixel::SixelArt> art;
};

// A Sixel image is real pixels for a terminal: elsewhere nothing is shown.
class TerminalSixel final : public vorn::Renderable {
 public:
  explicit TerminalSixel(std::shared_ptr<const vorn_art::sixel::SixelArt> art) : art_(std::move(art)) {}
  std::vector<vorn::Segment> vorn_render(const vorn::Console& console,
                                         const vorn::ConsoleOptions& options) const override {
    // An empty list, not an error. The check is made at each rendering and not when the object is
    // created, so one SixelArt can be shown on a terminal and skipped on another console.
    if (!console.is_terminal()) return {};
    std::vector<vorn::Segment> segments = art_->vorn_render(console, options);
    // Works in place on the list this call has just received, so the shared art is not touched. It
    // has to follow the rendering, which produces the segments it edits.
    drop_sixel_line_break(segments);
    return segments;
  }

 private:
  std::shared_ptr<const vorn_art::sixel::SixelArt> art_;
};

// Takes a tuple of exactly two items: (8, 16) gives the pair {8, 16}, while the list [8, 16] or a
// tuple of three is a TypeError. Tuple subclasses pass too, as PyTuple_Check accepts them.
Result<std::pair<std::uint32_t, std::uint32_t>> cell_px_arg(Borrowed obj) {
  if (!PyTuple_Check(obj.get()) || PyTuple_Size(obj.get()) != 2) {
    py::Error e = py::type_error("cell_px must be a (width, height) tuple of two integers");
    e.while_processing("cell_px");
    return py::err(std::move(e));
  }
  std::uint32_t v[2];
  for (Py_ssize_t i = 0; i < 2; ++i) {
    // PyTuple_GetItem gives a borrowed reference, which the tuple keeps alive. It cannot be null
    // here, because the size was checked above.
    Result<std::uint32_t> n = py::from_python<std::uint32_t>(Borrowed(PyTuple_GetItem(obj.get(), i)));
    if (!n) {
      py::Error e = std::move(n).error();
      e.while_processing("cell_px");
      return py::err(std::move(e));
    }
    v[i] = *n;
  }
  return std::pair{v[0], v[1]};
}

Result<PySixelArt> sixel_new(Borrowed image, std::optional<std::uint64_t> width, std::optional<std::uint64_t> height,
                             Borrowed cell_px, std::uint16_t max_colors) {
  std::optional<std::pair<std::uint32_t, std::uint32_t>> cell;
  // Both a missing argument and None leave `cell` empty. The pair is read before the image is
  // loaded, so a malformed cell_px is reported without any loading.
  if (cell_px && !cell_px.is_none()) {
    Result<std::pair<std::uint32_t, std::uint32_t>> c = cell_px_arg(cell_px);
    if (!c) return py::err(std::move(c).error());
    cell = *c;
  }
  // Loads directly, without the cell budget of the other arts: width and height go to the art as
  // given, and a size it cannot encode shows up later as the None from encode.
  Result<vorn_art::SharedImage> img = load_image(image);
  if (!img) return py::err(std::move(img).error());
  auto art = std::make_shared<vorn_art::sixel::SixelArt>(std::move(*img));
  art->width = size_of(width);
  art->height = size_of(height);
  if (cell) art->cell_px(cell->first, cell->second);
  art->max_colors(max_colors);
  return PySixelArt{std::move(art)};
}

// The terminal check of TerminalSixel plays no part here: the sequence is returned whatever the
// output is. An empty optional is a normal result that callers must expect, not an error.
std::optional<std::string> sixel_encode(const PySixelArt& s, std::uint64_t available) {
  auto art = s.art;
  return py::allow_threads([&] { return art->encode(static_cast<std::size_t>(available)); });
}

// Wrapped in TerminalSixel where the other arts use shared_renderable; going through that helper
// would bypass the terminal check.
std::unique_ptr<vorn::Renderable> sixel_renderable(const PySixelArt& s) {
  return std::make_unique<TerminalSixel>(s.art);
}

const py::Class<PySixelArt>& sixel_class() {
  static const py::Class<PySixelArt> cls(
      "pyvorn.art.SixelArt", "`vorn_art::SixelArt`: real pixels through the Sixel graphics protocol."
      "\n"
      "\n"
      "Arguments:\n"
      "  image           the ArtImage (or a path or bytes) to draw.\n"
      "  width=None      the width in columns, or None.\n"
      "  height=None     the height in rows, or None.\n"
      "  cell_px=None    the pixel size of a cell, or None to ask the terminal.\n"
      "  max_colors=256  the most colours in the palette.",
      {
          py::init<&sixel_new>("SixelArt(image, *, width=None, height=None, cell_px=None, max_colors=256)"),
          py::method<&sixel_encode>("encode", "encode($self, available)",
                                    "The Sixel escape sequence for `available` columns, or `None` when\nit cannot be "
                                    "encoded (or would exceed `SIXEL_MAX_PIXELS`)."),
      });
  return cls;
}

}  // namespace

// Turns an art object that is already set up into the Python value. It stands outside the unnamed
// namespace so that other sources can link to it, and it runs neither the cell budget nor the ramp
// clean-up of ascii_new: the caller's settings are kept as they are.
PyAsciiArt ascii_object(vorn_art::ascii::AsciiArt art) {
  return PyAsciiArt{std::make_shared<const vorn_art::ascii::AsciiArt>(std::move(art))};
}

// Each call pairs a class with the function that makes its renderable, under the last part of its
// dotted name ("BlockArt" for "pyvorn.art.BlockArt"). The first failure is returned at once, and
// the classes added before it are not taken back here.
Result<py::Unit> add_cell_art_classes(PyObject* m) {
  if (auto r = renderable::add_renderable_class_later<&ascii_renderable, &ascii_class>(m, "AsciiArt"); !r) return r;
  if (auto r = renderable::add_renderable_class_later<&block_renderable, &block_class>(m, "BlockArt"); !r) return r;
  if (auto r = renderable::add_renderable_class_later<&braille_renderable, &braille_class>(m, "BrailleArt"); !r) return r;
  if (auto r = renderable::add_renderable_class_later<&quadrant_renderable, &quadrant_class>(m, "QuadrantArt"); !r) return r;
  return renderable::add_renderable_class_later<&sixel_renderable, &sixel_class>(m, "SixelArt");
}

}  // namespace pyvorn_native::art::image
