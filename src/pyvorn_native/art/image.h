// pyvorn_native::art::image: the image classes of the Python art layer.
// ArtImage and `load_image`, the one door through which pixels enter; the
// ImageArt, ImageOptions and RenderCapabilities classes; the cell-art classes
// AsciiArt, BlockArt, BrailleArt and QuadrantArt; SixelArt; and the parsers of
// the colour options every image class shares.
#pragma once

#include <Python.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pyvorn_native/py/error.h"
#include "pyvorn_native/py/ref.h"
#include "vorn/segment.h"
#include "vorn_art/image.h"
#include "vorn_art/image_color.h"

namespace vorn_art::ascii {
class AsciiArt;
}
namespace vorn_art::codec {
struct CodecError;
}
namespace vorn_art::image_art {
enum class ImageArtError : std::uint8_t;
}

namespace pyvorn_native::art::image {

// The value of a Python ArtImage: one shared, never-changing decoded image.
// `raw` keeps the whole data given to `frombytes` when it was longer than the
// image needs (only `tobytes` returns it); null otherwise.
struct PyArtImage {
  vorn_art::SharedImage image;
  std::shared_ptr<const std::string> raw;
};

// The value of a Python AsciiArt.
struct PyAsciiArt {
  std::shared_ptr<const vorn_art::ascii::AsciiArt> art;
};

// An ArtImage (shared), a path (read whole), encoded bytes, or a Pillow-like
// image (through its RGBA bytes); TypeError for anything else.
py::Result<vorn_art::SharedImage> load_image(py::Borrowed source);
// Encoded bytes decoded with the interpreter lock released;
// ImageDecodeError "could not decode the image: {}" on failure.
py::Result<vorn_art::DecodedImage> decode(std::span<const std::uint8_t> bytes);
py::Error decode_error(const vorn_art::codec::CodecError& error);
// The ImageArtError of the engine's error, with its `kind`.
py::Error image_art_error(vorn_art::image_art::ImageArtError error);

// The colour options, by their names (normalised first); ValueError from
// bad_choice for any other name.
py::Result<vorn_art::image_color::ColorMode> color_mode_arg(std::string_view name);
// None (or "none") is no dithering.
py::Result<vorn_art::image_color::Dither> dither_arg(const std::optional<std::string>& name);
py::Result<vorn_art::image_color::ColorDistance> color_distance_arg(std::string_view name);
// The dither's name, or None for no dithering.
std::optional<std::string> dither_property(vorn_art::image_color::Dither dither);

// A Python AsciiArt over an engine art (a frame of an animation).
PyAsciiArt ascii_object(vorn_art::ascii::AsciiArt art);

// The image registration: ArtImage, ImageOptions, RenderCapabilities, the
// renderable classes ImageArt, AsciiArt, BlockArt, BrailleArt, QuadrantArt and
// SixelArt, the constants DEFAULT_RAMP, SIXEL_DEFAULT_CELL_PX and
// SIXEL_MAX_PIXELS, and sixel_is_probably_supported.
py::Result<py::Unit> register_(PyObject* module);

// The parts of the registration, each in its own file.
py::Result<py::Unit> add_image_art_classes(PyObject* module);  // ImageOptions, RenderCapabilities, ImageArt
py::Result<py::Unit> add_cell_art_classes(PyObject* module);   // the four cell arts and SixelArt
py::Result<py::Unit> add_image_functions(PyObject* module);    // sixel_is_probably_supported

// A Sixel image ends with its own line break; a printed native renderable gets
// one appended, so the image's own is dropped here (else every printed image is
// followed by an empty line).
inline void drop_sixel_line_break(std::vector<vorn::Segment>& segments) {
  if (segments.size() >= 2 && !segments.back().control && segments.back().text == "\n" &&
      segments[segments.size() - 2].control) {
    segments.pop_back();
  }
}

}  // namespace pyvorn_native::art::image
