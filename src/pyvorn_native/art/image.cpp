// The Python ArtImage and the loading of every image argument of the art
// classes; the image registration.
#include "pyvorn_native/art/image.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "pyvorn_native/art/art.h"
#include "pyvorn_native/errors.h"
#include "pyvorn_native/py/class.h"
#include "pyvorn_native/py/gil.h"
#include "pyvorn_native/py/module.h"
#include "pyvorn_native/py/object.h"
#include "vorn_art/ascii.h"
#include "vorn_art/codec.h"
#include "vorn_art/sixel.h"
#include "vorn/replace_file.h"
#include "vorn/utf8.h"
#include "pyvorn_native/py/later.h"

namespace pyvorn_native::art::image {

namespace {

namespace codec = vorn_art::codec;
using py::Borrowed;
using py::Ref;
using py::Result;
using vorn_art::DecodedImage;
using vorn_art::PixelLayout;
using vorn_art::SharedImage;

}  // namespace

namespace {

// Turns Python arguments into one shared, read-only decoded image and shows that image to Python
// as a class. Paths, encoded bytes, Pillow-like objects and raw pixels all end as a SharedImage,
// so values made from one another share pixels instead of copying them. Failures travel upward as
// the error of a Result. Decoding, converting and encoding run with the interpreter lock released
// and touch plain C++ data only; Python objects are built once the lock is back. The parsers of
// the colour option names sit here too, and register_ adds the class, the other art groups and the
// constants, stopping at the first failure.
const py::Class<PyArtImage>& art_image_class();

// The span only borrows the string's storage, so the string must outlive it; decoded_shared holds
// its argument through the whole decode.
std::span<const std::uint8_t> as_span(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// (width, height) of a tuple of two integers 0 to 2^32 - 1.
Result<std::pair<std::uint32_t, std::uint32_t>> size_pair(Borrowed obj) {
  // Tuple subclasses pass, but a list such as [2, 3] is a TypeError. A tuple of the wrong length
  // is a ValueError instead.
  if (!PyTuple_Check(obj.get())) return py::err(py::not_an_instance(obj, "tuple"));
  const Py_ssize_t n = PyTuple_Size(obj.get());
  if (n != 2) return py::err(py::value_error(fmt::format("expected a tuple of 2 integers, got {}", n)));
  // PyTuple_GetItem gives a borrowed reference, so nothing is released here, and the length check
  // above makes both indexes valid.
  Result<std::uint32_t> w = py::from_python<std::uint32_t>(Borrowed(PyTuple_GetItem(obj.get(), 0)));
  if (!w) return py::err(std::move(w).error());
  Result<std::uint32_t> h = py::from_python<std::uint32_t>(Borrowed(PyTuple_GetItem(obj.get(), 1)));
  if (!h) return py::err(std::move(h).error());
  return std::pair{*w, *h};
}

// width x height x per, or nothing when it overflows.
std::optional<std::size_t> needed_bytes(std::uint32_t w, std::uint32_t h, std::size_t per) {
  // Multiplying in 128 bits keeps the product from wrapping before the comparison: 2 x 3 x 4 gives
  // 24, while two sides of 4294967295 with 4 channels come to about 2^66 and yield nothing where
  // size_t has 64 bits. A zero side needs 0 bytes, which any data satisfies.
  const unsigned __int128 n = static_cast<unsigned __int128>(w) * h * per;
  if (n > SIZE_MAX) return std::nullopt;
  return static_cast<std::size_t>(n);
}

// Works by attribute and method names alone, so any object that behaves like a Pillow image will
// do. It calls into Python throughout and needs the interpreter lock.
Result<SharedImage> from_pillow(Borrowed obj) {
  Result<Ref> mode = py::getattr(obj, "mode");
  if (!mode) return py::err(std::move(mode).error());
  if (!PyUnicode_Check(mode->get())) return py::err(py::not_an_instance(*mode, "str"));
  Result<std::string> name = py::from_python<std::string>(*mode);
  if (!name) return py::err(std::move(name).error());
  Ref rgba = Ref::borrow(obj);
  // An image already in RGBA skips the conversion. From here on the size and the bytes both come
  // from rgba, so they describe the same pixels.
  if (*name != "RGBA") {
    Result<Ref> converted = py::call_method(obj, "convert", Borrowed(*py::new_str("RGBA")));
    if (!converted) return py::err(std::move(converted).error());
    rgba = std::move(*converted);
  }
  Result<Ref> size = py::getattr(rgba, "size");
  if (!size) return py::err(std::move(size).error());
  Result<std::pair<std::uint32_t, std::uint32_t>> wh = size_pair(*size);
  if (!wh) return py::err(std::move(wh).error());
  Result<Ref> data = py::call_method_no_args(rgba, "tobytes");
  if (!data) return py::err(std::move(data).error());
  Result<std::optional<std::string>> bytes = buffer_bytes(*data);
  if (!bytes) return py::err(std::move(bytes).error());
  // An empty optional means the object was no buffer at all, which is a different case from the
  // failed Result above.
  if (!*bytes) return py::err(py::type_error("the image's tobytes() did not return bytes"));
  const std::optional<std::size_t> need = needed_bytes(wh->first, wh->second, 4);
  // Data that is too short is refused because the copy below reads exactly need bytes. A 2x2 image
  // needs 16; with 20 bytes the last 4 are ignored.
  if (!need || (*bytes)->size() < *need)
    return py::err(py::value_error("the image's tobytes() does not match its size in RGBA"));
  DecodedImage image;
  image.layout = PixelLayout::Rgba8;
  image.width = wh->first;
  image.height = wh->second;
  image.pixels.assign((*bytes)->begin(), (*bytes)->begin() + static_cast<std::ptrdiff_t>(*need));
  return SharedImage(std::make_shared<const DecodedImage>(std::move(image)));
}

}  // namespace

py::Error decode_error(const codec::CodecError& error) {
  return errors::ImageDecodeError::new_err(fmt::format("could not decode the image: {}", error.message));
}

Result<DecodedImage> decode(std::span<const std::uint8_t> bytes) {
  // Other Python threads may run during the decode, so the caller must keep the bytes alive and
  // unchanged until it returns. The error object is made only after the lock is held again.
  codec::CodecResult<DecodedImage> decoded = py::allow_threads([&] { return codec::decode(bytes); });
  if (!decoded) return py::err(decode_error(decoded.error()));
  return std::move(decoded).value();
}

namespace {

// The pixels become const as they enter the shared pointer, which is what lets several holders
// read them without a lock.
Result<SharedImage> decoded_shared(const std::string& bytes) {
  Result<DecodedImage> d = decode(as_span(bytes));
  if (!d) return py::err(std::move(d).error());
  return SharedImage(std::make_shared<const DecodedImage>(std::move(d).value()));
}

// The encoded file stays in memory only until this returns; the result keeps just the decoded
// pixels.
Result<SharedImage> open_path(const std::string& path) {
  Result<std::string> bytes = read_file(path);
  if (!bytes) return py::err(std::move(bytes).error());
  return decoded_shared(*bytes);
}

}  // namespace

// The kinds are tried in a fixed order: ArtImage, path, buffer, then Pillow-like. An ArtImage
// hands out its existing pointer with no decoding. At each later step an empty optional means "not
// this kind, go on", while a failed Result ends the search with its error.
Result<SharedImage> load_image(Borrowed source) {
  if (const PyArtImage* img = py::instance_value<PyArtImage>(source)) return img->image;
  Result<std::optional<std::string>> path = path_arg(source);
  if (!path) return py::err(std::move(path).error());
  if (*path) return open_path(**path);
  Result<std::optional<std::string>> bytes = buffer_bytes(source);
  if (!bytes) return py::err(std::move(bytes).error());
  if (*bytes) return decoded_shared(**bytes);
  bool pillow = true;
  // Four attributes must be present before the object is treated as an image. The search stops at
  // the first missing one, and an error raised by the lookup itself is passed on rather than
  // counted as missing.
  for (const char* attr : {"mode", "size", "convert", "tobytes"}) {
    Result<bool> has = py::has_attr(source, attr);
    if (!has) return py::err(std::move(has).error());
    if (!*has) {
      pillow = false;
      break;
    }
  }
  if (pillow) return from_pillow(source);
  std::string type_name = "object";
  // The type name only improves the message, so a failure to get it falls back to "object" instead
  // of replacing the TypeError.
  if (Result<Ref> n = py::checked(PyType_GetName(Py_TYPE(source.get())))) {
    if (Result<std::string> t = py::from_python<std::string>(*n)) type_name = *t;
  }
  // Leaves no exception pending from a failed name lookup beside the error returned next.
  PyErr_Clear();
  return py::err(py::type_error(
      fmt::format("expected an image: a path, encoded bytes, an ArtImage or a Pillow image, not {}", type_name)));
}

// ---- parsers of the colour options

Result<vorn_art::image_color::ColorMode> color_mode_arg(std::string_view name) {
  using vorn_art::image_color::ColorMode;
  // The comparison uses the normalised name, but bad_choice gets the name as the caller wrote it.
  const std::string n = normalized(name);
  if (n == "truecolor") return ColorMode::Truecolor;
  if (n == "ansi256") return ColorMode::Ansi256;
  if (n == "ansi16") return ColorMode::Ansi16;
  if (n == "grayscale" || n == "greyscale") return ColorMode::Grayscale;
  return py::err(bad_choice("color mode", name, "truecolor, ansi256, ansi16 or grayscale"));
}

Result<vorn_art::image_color::Dither> dither_arg(const std::optional<std::string>& name) {
  using vorn_art::image_color::Dither;
  // No name and the name "none" give the same value, so the two cannot be told apart afterwards.
  if (!name) return Dither::None;
  const std::string n = normalized(*name);
  if (n == "none") return Dither::None;
  if (n == "floyd-steinberg") return Dither::FloydSteinberg;
  if (n == "bayer4x4" || n == "bayer") return Dither::Bayer4x4;
  if (n == "atkinson") return Dither::Atkinson;
  return py::err(bad_choice("dither", *name, "none, floyd-steinberg, bayer4x4 or atkinson"));
}

Result<vorn_art::image_color::ColorDistance> color_distance_arg(std::string_view name) {
  using vorn_art::image_color::ColorDistance;
  const std::string n = normalized(name);
  if (n == "rgb") return ColorDistance::Rgb;
  if (n == "oklab") return ColorDistance::Oklab;
  return py::err(bad_choice("color distance", name, "rgb or oklab"));
}

// The inverse of dither_arg for the getters: an art made with "none" reads back as None, and one
// made with "bayer" reads back under the engine's own name.
std::optional<std::string> dither_property(vorn_art::image_color::Dither dither) {
  if (dither == vorn_art::image_color::Dither::None) return std::nullopt;
  return std::string(vorn_art::image_color::dither_name(dither));
}

namespace {

// ---- ArtImage

Result<PyArtImage> image_new(Borrowed source) {
  // Given another ArtImage, the new object shares its pixels but not its raw data, so tobytes on
  // the new one returns the pixels alone.
  Result<SharedImage> img = load_image(source);
  if (!img) return py::err(std::move(img).error());
  return PyArtImage{std::move(img).value(), nullptr};
}

// Goes straight to path_arg, without load_image's other choices, so a value that is not a path is
// a TypeError here.
Result<PyArtImage> image_open(Borrowed path) {
  Result<std::optional<std::string>> p = path_arg(path);
  if (!p) return py::err(std::move(p).error());
  if (!*p) return py::err(py::type_error("expected a path"));
  Result<SharedImage> img = open_path(**p);
  if (!img) return py::err(std::move(img).error());
  return PyArtImage{std::move(img).value(), nullptr};
}

Result<PyArtImage> image_from_bytes(Borrowed data) {
  Result<std::optional<std::string>> bytes = buffer_bytes(data);
  if (!bytes) return py::err(std::move(bytes).error());
  if (!*bytes) return py::err(py::type_error("expected bytes"));
  Result<SharedImage> img = decoded_shared(**bytes);
  if (!img) return py::err(std::move(img).error());
  return PyArtImage{std::move(img).value(), nullptr};
}

// Skips the attribute test of load_image, so an object without a mode fails with the error of that
// attribute lookup.
Result<PyArtImage> image_from_pil(Borrowed pil) {
  Result<SharedImage> img = from_pillow(pil);
  if (!img) return py::err(std::move(img).error());
  return PyArtImage{std::move(img).value(), nullptr};
}

Result<PyArtImage> image_frombytes(std::string mode, Borrowed size, Borrowed data) {
  Result<std::pair<std::uint32_t, std::uint32_t>> wh = size_pair(size);
  if (!wh) {
    py::Error e = std::move(wh).error();
    // Names the argument in the error, since size_pair's own message does not say which argument
    // was wrong.
    e.while_processing("size");
    return py::err(std::move(e));
  }
  Result<std::optional<std::string>> bytes = buffer_bytes(data);
  if (!bytes) return py::err(std::move(bytes).error());
  if (!*bytes) return py::err(py::type_error("expected bytes"));
  PixelLayout layout;
  // These names are compared exactly, without normalized, so "rgb" is refused. The last branch
  // returns, which leaves layout set on every path that goes on.
  if (mode == "L") layout = PixelLayout::L8;
  else if (mode == "LA") layout = PixelLayout::La8;
  else if (mode == "RGB") layout = PixelLayout::Rgb8;
  else if (mode == "RGBA") layout = PixelLayout::Rgba8;
  else return py::err(bad_choice("mode", mode, "RGBA, RGB, LA or L"));
  // The byte count depends on the mode: a 2x2 image takes 12 bytes with three channels and 4 with
  // one.
  const std::optional<std::size_t> need = needed_bytes(wh->first, wh->second, vorn_art::channel_count(layout));
  std::string& raw = **bytes;
  // An overflowing size and data that is too short share one error, and both must stop here
  // because need is dereferenced below.
  if (!need || raw.size() < *need) {
    return py::err(py::value_error(
        fmt::format("{} bytes do not make a {}x{} {} image", raw.size(), wh->first, wh->second, mode)));
  }
  DecodedImage image;
  image.layout = layout;
  image.width = wh->first;
  image.height = wh->second;
  // The pixels are copied out before raw may be moved from two lines further down; the other order
  // would read an emptied string.
  image.pixels.assign(raw.begin(), raw.begin() + static_cast<std::ptrdiff_t>(*need));
  PyArtImage out{std::make_shared<const DecodedImage>(std::move(image)), nullptr};
  // Only surplus data is kept. With 14 bytes for a 2x2 RGB image the pixels hold the first 12 and
  // out.raw all 14; with exactly 12, out.raw stays null and nothing is stored twice.
  if (raw.size() > *need) out.raw = std::make_shared<const std::string>(std::move(raw));
  return out;
}

std::uint32_t image_width(const PyArtImage& i) { return i.image->width; }
std::uint32_t image_height(const PyArtImage& i) { return i.image->height; }

Result<Ref> image_size(const PyArtImage& i) {
  // The "k" format reads an unsigned long from the variable arguments, so the casts are needed
  // where that type is wider than 32 bits.
  return py::checked(Py_BuildValue("(kk)", static_cast<unsigned long>(i.image->width),
                                   static_cast<unsigned long>(i.image->height)));
}

std::string image_mode(const PyArtImage& i) { return std::string(vorn_art::mode_name(i.image->layout)); }

Result<Ref> bytes_of(const std::uint8_t* data, std::size_t size) {
  // PyBytes_FromStringAndSize copies the data, so the Python object does not depend on the image.
  // The interpreter lock must be held.
  return py::checked(PyBytes_FromStringAndSize(reinterpret_cast<const char*>(data), static_cast<Py_ssize_t>(size)));
}

Result<Ref> image_tobytes(const PyArtImage& i) {
  // Gives back what frombytes was given, surplus included. The conversions and save read only the
  // pixels.
  if (i.raw) return bytes_of(reinterpret_cast<const std::uint8_t*>(i.raw->data()), i.raw->size());
  return bytes_of(i.image->pixels.data(), i.image->pixels.size());
}

Result<Ref> image_to_rgba(const PyArtImage& i) {
  // This copy of the shared pointer keeps the pixels alive while the lock is released, whatever
  // other threads do with the Python object.
  SharedImage src = i.image;
  DecodedImage rgba = py::allow_threads([&] { return vorn_art::pixels::to_rgba(*src); });
  return bytes_of(rgba.pixels.data(), rgba.pixels.size());
}

Result<Ref> image_to_png(const PyArtImage& i) {
  SharedImage src = i.image;
  auto png = py::allow_threads([&] { return codec::encode_png(*src); });
  // The codec reports through its result, so the Python error can wait until the lock is held
  // again.
  if (!png) return py::err(py::value_error(fmt::format("could not encode PNG: {}", png.error().message)));
  return bytes_of(png->data(), png->size());
}

// The extension follows the last dot, provided that dot comes after the last slash: "a/b.PNG"
// gives "png" and "x.tar.gz" gives "gz", while "dir.d/name" and "name." give an empty string. A
// bare ".png" counts as the extension "png".
std::string lower_extension(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  std::string ext = path.substr(dot + 1);
  // Only ASCII letters are lowered, so the result does not depend on the locale and other UTF-8
  // bytes stay as they are.
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext;
}

// What a save did, reported once the interpreter lock is back.
struct SaveOutcome {
  // An errno value; 0 means the system reported no failure. image_save looks at this before
  // message.
  int errnum = 0;          // an operating-system failure
  std::string message;     // any other failure
};

Result<py::Unit> image_save(const PyArtImage& i, Borrowed path) {
  Result<std::optional<std::string>> p = path_arg(path);
  if (!p) return py::err(std::move(p).error());
  if (!*p) return py::err(py::type_error("expected a path"));
  const std::string target = **p;
  // File calls that take C strings would stop at the null byte and use a shorter name than the one
  // given.
  if (target.find('\0') != std::string::npos) return py::err(py::value_error("embedded null byte"));
  const std::string ext = lower_extension(target);
  SharedImage src = i.image;
  // Nothing in this block may touch Python, so failures leave it as plain data and become
  // exceptions afterwards.
  SaveOutcome outcome = py::allow_threads([&]() -> SaveOutcome {
    // The result type needs a value from the start; each branch that carries on to the write
    // replaces this one.
    codec::CodecResult<std::vector<std::uint8_t>> data = vorn::err(codec::CodecError{codec::CodecErrorKind::Encoding, ""});
    if (ext == "png") {
      data = codec::encode_png(*src);
    } else if (ext == "jpg" || ext == "jpeg") {
      data = codec::encode_jpeg(*src);
    } else if (ext == "gif") {
      // A still image is encoded as a GIF of one frame. The span points at this local, which lives
      // until the encoder returns.
      const codec::GifFrameIn frame{src.get(), 0};
      data = codec::encode_gif(std::span<const codec::GifFrameIn>(&frame, 1));
    } else if (ext.empty()) {
      // This branch, the unknown extension and a failed encoding all return before replace_file,
      // so an existing file keeps its content.
      return {0, "the file name has no extension to choose the format by"};
    } else {
      return {0, fmt::format("no image format for the extension {}", ext)};
    }
    if (!data) return {0, data.error().message};
    // The whole file is written before it takes the place of what the name
    // held (vorn/replace_file.h).
    return {vorn::replace_file(target, std::string_view(reinterpret_cast<const char*>(data->data()), data->size())), {}};
  });
  if (outcome.errnum != 0) return py::err(os_error_at(outcome.errnum, target));
  if (!outcome.message.empty())
    return py::err(py::value_error(fmt::format("could not save the image: {}", outcome.message)));
  return py::Unit{};
}

Result<Ref> image_to_pil(const PyArtImage& i) {
  // Imported before the pixels are converted, so a missing Pillow fails without that work.
  Result<Ref> frombytes = py::import_attr("PIL.Image", "frombytes");
  if (!frombytes) return frombytes;
  // The new image is RGBA whatever this one's mode: a 2x2 image in L has 4 bytes and goes over as
  // 16.
  Result<Ref> rgba = image_to_rgba(i);
  if (!rgba) return rgba;
  Result<Ref> size = image_size(i);
  if (!size) return size;
  Result<Ref> mode = py::new_str("RGBA");
  if (!mode) return mode;
  return py::call(*frombytes, *mode, *size, *rgba);
}

std::string image_repr(const PyArtImage& i) {
  return fmt::format("<ArtImage {}x{} {}>", i.image->width, i.image->height, vorn_art::mode_name(i.image->layout));
}

// The class description is built on the first call, and later calls return the same object.
const py::Class<PyArtImage>& art_image_class() {
  static const py::Class<PyArtImage> cls(
      "pyvorn.art.ArtImage",
      "A decoded image: what every art class takes (besides paths and bytes),\nand what `DiffReport.heatmap()` "
      "returns."
      "\n"
      "\n"
      "Arguments:\n"
      "  source  a path, bytes or an image to decode.",
      {
          py::init<&image_new>("ArtImage(source)"),
          py::staticmethod<&image_open>("open", "open(path)", "Decode an image file."
          "\n"
          "\n"
          "Arguments:\n"
          "  path  the image file."),
          py::staticmethod<&image_from_bytes>("from_bytes", "from_bytes(data)",
                                              "Decode encoded image bytes (PNG, JPEG or GIF)."
                                              "\n"
                                              "\n"
                                              "Arguments:\n"
                                              "  data  the encoded image (PNG, JPEG, GIF, ...)."),
          py::staticmethod<&image_from_pil>("from_pil", "from_pil(image)",
                                            "Convert a Pillow image (through its RGBA bytes)."),
          py::staticmethod<&image_frombytes>(
              "frombytes", "frombytes(mode, size, data)",
              "Raw pixels as Pillow's `Image.frombytes` takes them: mode RGBA, RGB, LA or L,\n8 bits per channel, "
              "rows top to bottom."
              "\n"
              "\n"
              "Arguments:\n"
              "  mode  the pixel format in Pillow's names (RGBA, RGB, L, ...).\n"
              "  size  `(width, height)`.\n"
              "  data  the raw pixels, row by row."),
          py::getter<&image_width>("width", "Pixels per row."),
          py::getter<&image_height>("height", "Rows."),
          py::getter<&image_size>("size", "`(width, height)`."),
          py::getter<&image_mode>("mode", "The pixel format in Pillow's names (RGBA, RGB, L, ...)."),
          py::method<&image_tobytes>("tobytes", "tobytes($self)", "The raw pixels in this image's own mode."),
          py::method<&image_to_rgba>("to_rgba", "to_rgba($self)", "The pixels as 8-bit RGBA."),
          py::method<&image_to_png>("to_png", "to_png($self)", "The image encoded as PNG."),
          py::method<&image_save>("save", "save($self, path)",
                                  "Save as PNG, JPEG or GIF, chosen by the file's extension."
                                  "\n"
                                  "\n"
                                  "Arguments:\n"
                                  "  path  the file to write."),
          py::method<&image_to_pil>("to_pil", "to_pil($self)",
                                    "A Pillow image with the same pixels (needs Pillow installed)."),
          py::repr<&image_repr>(),
      },
      py::ClassOptions{.subclassable = true});
  return cls;
}

}  // namespace

Result<py::Unit> register_(PyObject* m) {
  if (auto r = py::add_class_later<&art_image_class>(m, "ArtImage"); !r) return r;
  if (auto r = add_image_art_classes(m); !r) return r;
  if (auto r = add_cell_art_classes(m); !r) return r;
  // The ramp is held as code points, so each one is encoded to UTF-8 before the whole goes out as
  // a Python string.
  std::string ramp;
  for (char32_t c : vorn_art::ascii::DEFAULT_RAMP) vorn::utf8::append(ramp, c);
  if (auto r = py::add_string(m, "DEFAULT_RAMP", ramp); !r) return r;
  Result<Ref> cell = py::checked(Py_BuildValue("(kk)", static_cast<unsigned long>(vorn_art::sixel::DEFAULT_CELL_PX.first),
                                               static_cast<unsigned long>(vorn_art::sixel::DEFAULT_CELL_PX.second)));
  if (!cell) return py::err(std::move(cell).error());
  if (auto r = py::add(m, "SIXEL_DEFAULT_CELL_PX", std::move(*cell)); !r) return r;
  Result<Ref> max = py::checked(PyLong_FromUnsignedLongLong(vorn_art::sixel::SIXEL_MAX_PIXELS));
  if (!max) return py::err(std::move(max).error());
  if (auto r = py::add(m, "SIXEL_MAX_PIXELS", std::move(*max)); !r) return r;
  return add_image_functions(m);
}

}  // namespace pyvorn_native::art::image
