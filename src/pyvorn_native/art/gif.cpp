// The Python animation classes AnimatedArt, GifFrame and Stage, and playback
// to a Python console: the engine plays with the interpreter lock released and
// writes through the console's file, taking the lock back for each write and
// checking for signals there, so Ctrl-C stops the show at the next frame.
#include "pyvorn_native/art/gif.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "pyvorn_native/art/art.h"
#include "pyvorn_native/art/image.h"
#include "pyvorn_native/art/shared.h"
#include "pyvorn_native/errors.h"
#include "pyvorn_native/py/class.h"
#include "pyvorn_native/py/gil.h"
#include "pyvorn_native/py/module.h"
#include "pyvorn_native/py/object.h"
#include "pyvorn_native/renderable/registry.h"
#include "vorn/console.h"
#include "vorn_art/gif.h"
#include "vorn_art/stage.h"
#include "vorn_ext/sanitize.h"
#include "pyvorn_native/py/later.h"

namespace pyvorn_native::art::gif {

namespace {

namespace eg = vorn_art::gif;
namespace ic = vorn_art::image_color;
using py::Borrowed;
using py::Ref;
using py::Result;

using ArtPtr = std::shared_ptr<const eg::AnimatedArt>;

// ---- playback

// The byte sink of a show: the Python file object, the bytes not written yet
// (the start of a character cut by a write boundary) and the Python error that
// stopped playback. Called by the engine without the interpreter lock.
class FileWriter final : public eg::PlaybackWriter {
 public:
  // Holds a reference of its own, so the file object stays alive for the whole show even if the
  // console's file attribute is replaced meanwhile.
  explicit FileWriter(Ref file) : file_(std::move(file)) {}

  // The lock is taken before anything else, since the engine calls from code running without it
  // and everything below may touch Python objects. A false return tells the engine to stop; the
  // reason is then in stopped_.
  bool write(std::string_view text) override {
    py::Gil gil;
    pending_.append(text);
    // Runs the Python signal handlers that are due. For Ctrl-C the default handler raises
    // KeyboardInterrupt, which is fetched and kept, so no Python exception stays set while the
    // engine unwinds. Python runs handlers in its main thread only, so elsewhere this finds
    // nothing to do.
    if (PyErr_CheckSignals() < 0) return stop(py::Error::fetch());
    return send();
  }

  bool flush() override {
    py::Gil gil;
    // Waiting text goes out before the file is flushed. The start of an unfinished character stays
    // in pending_ even now, until later bytes complete it.
    if (!send()) return false;
    // A file object needs only write(); one without flush() counts as flushed.
    Result<bool> has = py::has_attr(file_, "flush");
    if (!has) return stop(std::move(has).error());
    if (*has) {
      Result<Ref> r = py::call_method_no_args(file_, "flush");
      if (!r) return stop(std::move(r).error());
    }
    return true;
  }

  // The Python error that stopped the show, if one did (needs the lock).
  std::optional<py::Error>& stopped() { return stopped_; }
  // The members are emptied inside the body on purpose. Left to themselves they would be destroyed
  // after the body, when the guard has already given the lock back, and dropping a Python
  // reference needs the lock.
  ~FileWriter() override {
    py::Gil gil;
    stopped_.reset();
    file_ = Ref();
  }

 private:
  // Keeps the Python error for play_to_console and leaves a plain text for the engine. It always
  // returns false, so that callers can write return stop(...).
  bool stop(py::Error e) {
    stopped_ = std::move(e);
    error = "playback stopped";
    return false;
  }

  // The longest prefix that does not end inside a character goes to the
  // file's write() as one str.
  bool send() {
    // Starts from sending everything; the loop lowers this only when the last character is
    // incomplete.
    std::size_t cut = pending_.size();
    // Back over at most three bytes of a character whose end is not here yet.
    for (std::size_t back = 1; back <= 3 && back <= pending_.size(); ++back) {
      // Walks back from the end to the last byte that is not a continuation byte; that byte begins
      // the last character.
      const auto c = static_cast<unsigned char>(pending_[pending_.size() - back]);
      if ((c & 0xC0) == 0x80) continue;  // a continuation byte: keep looking
      // The lead byte gives the character's length, and back is how many of its bytes are here.
      // With "a" and C3 pending, back is 1 and need is 2, so cut is 1: "a" goes out and C3 waits.
      // Once A9 arrives, back is 2, nothing is cut, and both bytes go out as one character.
      const std::size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
      if (need > back) cut = pending_.size() - back;
      break;
    }
    // Nothing is pending, or only the start of one character, such as E2 82 out of E2 82 AC. That
    // is no failure, so the show goes on without a call to the file.
    if (cut == 0) return true;
    // With "replace", malformed bytes turn into U+FFFD instead of raising, so odd bytes cannot end
    // a show.
    Result<Ref> s = py::checked(PyUnicode_DecodeUTF8(pending_.data(), static_cast<Py_ssize_t>(cut), "replace"));
    if (!s) return stop(std::move(s).error());
    // Taken out before the file is called, so text handed to write() is never sent a second time.
    // If the write fails the show stops, and the text is not tried again.
    pending_.erase(0, cut);
    Result<Ref> r = py::call_method(file_, "write", *s);
    if (!r) return stop(std::move(r).error());
    return true;
  }

  Ref file_;
  // After a successful send() this holds at most three bytes, because the cut lies no further back
  // than that.
  std::string pending_;
  // Empty while the show runs well. It holds a Python object, so it may be read, moved or cleared
  // only with the lock held.
  std::optional<py::Error> stopped_;
};

using Play = std::function<vorn::Result<vorn::Unit, std::string>(const vorn::Console&, eg::PlaybackWriter&)>;

// The common path of AnimatedArt.play and Stage.play, which differ only in the callable they pass.
// It resolves the console and its file with the lock held, runs the callable without it, and turns
// a failed show into one Python error.
Result<py::Unit> play_to_console(Borrowed console_arg, const Play& play) {
  Ref console;
  if (console_arg && !console_arg.is_none()) {
    console = Ref::borrow(console_arg);
  } else {
    Result<Ref> made = default_console();
    if (!made) return py::err(std::move(made).error());
    console = std::move(*made);
  }
  Result<vorn::Console> engine = core_console(console);
  if (!engine) return py::err(std::move(engine).error());
  const bool terminal = engine->is_terminal();
  Result<Ref> file = py::getattr(console, "file");
  if (!file) return py::err(std::move(file).error());
  FileWriter writer(*file);
  // The lock is released for the whole show, so other Python threads run between frames. The
  // callable must therefore not touch Python objects except through the writer, which takes the
  // lock back itself.
  vorn::Result<vorn::Unit, std::string> result = py::allow_threads([&] { return play(*engine, writer); });
  if (result) return py::Unit{};
  if (terminal) {
    // The show was abandoned: the cursor it hid is shown again.
    if (Result<Ref> s = py::new_str(eg::show_cursor_sequence())) {
      // Errors in this repair are dropped, here and below: the file may be the very thing that
      // failed, and the caller should see the error that stopped the show, not a later one. The
      // write goes directly to the file, because the writer may still hold half a character.
      if (!py::call_method(*file, "write", *s)) PyErr_Clear();
      Result<bool> has = py::has_attr(*file, "flush");
      if (has && *has) {
        if (!py::call_method_no_args(*file, "flush")) PyErr_Clear();
      }
    }
    PyErr_Clear();
  }
  // Set when a signal, the decoding or the file stopped the show; that exception, for example
  // KeyboardInterrupt, is raised to the caller unchanged.
  if (writer.stopped()) {
    py::Error e = std::move(*writer.stopped());
    // A moved-from optional still counts as filled, so it is emptied here.
    writer.stopped().reset();
    return py::err(std::move(e));
  }
  // The engine failed without a Python error from the writer, so a general ArtError is raised in
  // its place.
  return py::err(errors::ArtError::new_err("playback stopped"));
}

// ---- AnimatedArt

struct PyAnimatedArt {
  // Shared and const: a show running without the lock, a Stage and the printing side can all use
  // the same decoded frames while none of them changes the options.
  ArtPtr art;
};

struct PyGifFrame {
  std::shared_ptr<const eg::GifFrame> frame;
  std::size_t index = 0;
};

// Carries an absent size through as absent. Zero is kept as a given value.
std::optional<std::size_t> size_of(std::optional<std::uint64_t> v) {
  return v ? std::optional<std::size_t>(static_cast<std::size_t>(*v)) : std::nullopt;
}

// Accepts a missing argument, None, a word or a number. None, "once" and 1 all give the default
// Repeat, so a single pass has one form; 3 gives Times with 3, and "forever" gives Forever. Words
// must match exactly.
Result<eg::Repeat> repeat_arg(Borrowed obj) {
  if (!obj || obj.is_none()) return eg::Repeat{};
  if (PyUnicode_Check(obj.get())) {
    Result<std::string> s = py::from_python<std::string>(obj);
    if (!s) return py::err(std::move(s).error());
    if (*s == "once") return eg::Repeat{};
    if (*s == "forever") return eg::Repeat{eg::Repeat::Kind::Forever, 1};
    return py::err(bad_choice("repeat", *s, "a number of passes, 'once' or 'forever'"));
  }
  Result<std::uint64_t> n = py::from_python<std::uint64_t>(obj);
  if (!n) {
    py::Error e = std::move(n).error();
    e.while_processing("repeat");
    return py::err(std::move(e));
  }
  if (*n == 1) return eg::Repeat{};
  return eg::Repeat{eg::Repeat::Kind::Times, *n};
}

// Reads the source, checks the named options, decodes, and only then fills in the options. A wrong
// option name is thus reported before the costly decode, though after the file has been read.
Result<PyAnimatedArt> animated_new(Borrowed source, std::optional<std::uint64_t> width,
                                   std::optional<std::uint64_t> height, std::optional<std::string> ramp, bool invert,
                                   bool color, bool blocks, std::string color_mode, std::optional<std::string> dither,
                                   std::string color_distance, Borrowed repeat, std::optional<double> max_fps) {
  std::string bytes;
  Result<std::optional<std::string>> path = path_arg(source);
  if (!path) return py::err(std::move(path).error());
  if (*path) {
    Result<std::string> read = read_file(**path);
    if (!read) return py::err(std::move(read).error());
    bytes = std::move(*read);
  } else {
    // Reached when the source is not a path; then it must offer its bytes as a buffer. An empty
    // optional means that it does neither, and ends in the TypeError below.
    Result<std::optional<std::string>> data = buffer_bytes(source);
    if (!data) return py::err(std::move(data).error());
    if (!*data) return py::err(py::type_error("expected a GIF: a path or the file's bytes"));
    bytes = std::move(**data);
  }
  Result<eg::Repeat> r = repeat_arg(repeat);
  if (!r) return py::err(std::move(r).error());
  Result<ic::ColorMode> cm = image::color_mode_arg(color_mode);
  if (!cm) return py::err(std::move(cm).error());
  Result<ic::Dither> d = image::dither_arg(dither);
  if (!d) return py::err(std::move(d).error());
  Result<ic::ColorDistance> cd = image::color_distance_arg(color_distance);
  if (!cd) return py::err(std::move(cd).error());
  // A view, not a copy: it points into the local string, which outlives the decode. No Python
  // object is read during the decode, so the lock can be released for it.
  const std::span<const std::uint8_t> span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  vorn_art::codec::CodecResult<eg::AnimatedArt> decoded =
      py::allow_threads([&] { return eg::AnimatedArt::from_bytes(span); });
  if (!decoded) return py::err(image::decode_error(decoded.error()));
  // Still changeable here, because the options below are set on it. It becomes a pointer to const
  // on return, after which no code here alters it.
  auto art = std::make_shared<eg::AnimatedArt>(std::move(decoded).value());
  art->width = size_of(width);
  art->height = size_of(height);
  // Control characters of the ramp are shown as visible symbols.
  if (ramp) art->ramp = vorn_ext::sanitize::sanitize_single_line(*ramp);
  art->invert = invert;
  art->color = color;
  art->blocks = blocks;
  art->color_mode = *cm;
  art->dither = *d;
  art->color_distance = *cd;
  art->repeat = *r;
  // Goes through a method, unlike the plain fields above, and is skipped when no cap was given.
  if (max_fps) art->max_fps(*max_fps);
  return PyAnimatedArt{std::move(art)};
}

// Converts the engine's clock units to fractional seconds, so a delay of 40 milliseconds comes out
// as 0.04.
double seconds(eg::Duration d) { return std::chrono::duration<double>(d).count(); }

Result<py::Unit> animated_play(const PyAnimatedArt& a, Borrowed console) {
  // The callable keeps its own pointer to the art, so the frames stay alive through the show even
  // if Python drops the object while the lock is released.
  ArtPtr art = a.art;
  return play_to_console(console, [art](const vorn::Console& c, eg::PlaybackWriter& w) { return art->play(c, w); });
}

// Gives None, not an exception, when the engine has no frame at that index. The result is an
// independent AsciiArt object, while render_frame gives a GifFrame.
std::optional<image::PyAsciiArt> animated_frame(const PyAnimatedArt& a, std::uint64_t index) {
  auto f = a.art->frame(static_cast<std::size_t>(index));
  if (!f) return std::nullopt;
  return image::ascii_object(std::move(*f));
}

// Used by render_frame and frames, so both give the same kind of object, numbered by its place in
// the animation.
std::optional<PyGifFrame> gif_frame_at(const eg::AnimatedArt& art, std::size_t index) {
  auto f = art.render_frame(index);
  if (!f) return std::nullopt;
  return PyGifFrame{std::make_shared<const eg::GifFrame>(std::move(*f)), index};
}

std::optional<PyGifFrame> animated_render_frame(const PyAnimatedArt& a, std::uint64_t index) {
  return gif_frame_at(*a.art, static_cast<std::size_t>(index));
}

// Builds the full list at once, rendering every frame, so the cost grows with the length of the
// animation. An error midway returns at once, and the partly filled list is released with its
// reference.
Result<Ref> animated_frames(const PyAnimatedArt& a) {
  const std::size_t n = a.art->frames.size();
  Result<Ref> list = py::checked(PyList_New(static_cast<Py_ssize_t>(n)));
  if (!list) return list;
  for (std::size_t i = 0; i < n; ++i) {
    Result<Ref> frame = py::checked(py::to_python(*gif_frame_at(*a.art, i)));
    if (!frame) return frame;
    // Asks the art for the delay instead of reading the frame's own field, so the numbers agree
    // with the timing that the art applies.
    Result<Ref> delay = py::checked(PyFloat_FromDouble(seconds(a.art->delay_of(a.art->frames[i]))));
    if (!delay) return delay;
    Result<Ref> pair = py::tuple_of({*frame, *delay});
    if (!pair) return pair;
    // PyList_SetItem takes over the reference it is given. release() hands it across; keeping it
    // in the Ref as well would drop it twice.
    PyList_SetItem(list->get(), static_cast<Py_ssize_t>(i), pair->release());
  }
  return list;
}

std::optional<double> animated_frame_delay(const PyAnimatedArt& a, std::uint64_t index) {
  auto d = a.art->frame_delay(static_cast<std::size_t>(index));
  if (!d) return std::nullopt;
  return seconds(*d);
}

std::size_t animated_len(const PyAnimatedArt& a) { return a.art->frames.size(); }
std::string animated_repr(const PyAnimatedArt& a) { return fmt::format("<AnimatedArt frames={}>", a.art->frames.size()); }
std::uint64_t animated_frame_count(const PyAnimatedArt& a) { return a.art->frames.size(); }
double animated_duration(const PyAnimatedArt& a) { return seconds(a.art->duration()); }

// The way back from repeat_arg, with "once" and None both read as the number 1. A count set as 3
// reads back as 3, and endless play as the word "forever".
Result<Ref> animated_repeat(const PyAnimatedArt& a) {
  const eg::Repeat& r = a.art->repeat;
  switch (r.kind) {
    case eg::Repeat::Kind::Forever:
      return py::new_str("forever");
    case eg::Repeat::Kind::Times:
      return py::checked(PyLong_FromUnsignedLongLong(r.times));
    case eg::Repeat::Kind::Once:
      break;
  }
  return py::checked(PyLong_FromLong(1));
}

bool animated_color(const PyAnimatedArt& a) { return a.art->color; }
bool animated_blocks(const PyAnimatedArt& a) { return a.art->blocks; }
std::string animated_color_mode(const PyAnimatedArt& a) { return std::string(ic::color_mode_name(a.art->color_mode)); }
std::optional<std::string> animated_dither(const PyAnimatedArt& a) { return image::dither_property(a.art->dither); }
std::string animated_color_distance(const PyAnimatedArt& a) {
  return std::string(ic::color_distance_name(a.art->color_distance));
}

// Shares the decoded art with the console side instead of copying its frames.
std::unique_ptr<vorn::Renderable> animated_renderable(const PyAnimatedArt& a) { return shared_renderable(a.art); }

// Runs as the class's finish step, since the constant sits on the type object, which has to exist
// first. Setting the attribute takes its own reference, so the local one may go.
Result<py::Unit> add_max_decoded(PyTypeObject* type) {
  Result<Ref> n = py::checked(PyLong_FromUnsignedLongLong(eg::MAX_DECODED_BYTES));
  if (!n) return py::err(std::move(n).error());
  if (PyObject_SetAttrString(reinterpret_cast<PyObject*>(type), "MAX_DECODED_BYTES", n->get()) < 0)
    return py::err(py::Error::fetch());
  return py::Unit{};
}

const py::Class<PyAnimatedArt>& animated_class() {
  static const py::Class<PyAnimatedArt> cls(
      "pyvorn.art.AnimatedArt",
      "An animated GIF (`vorn_art::AnimatedArt`). It prints as its first\nframe; `play()` animates it in place, and "
      "`frames()` gives each frame\nand its delay, for driving a `Live` display yourself."
      "\n"
      "\n"
      "Arguments:\n"
      "  source                  a GIF: a path, bytes, or an ArtImage.\n"
      "  width=None              the width in columns, or None.\n"
      "  height=None             the height in rows, or None.\n"
      "  ramp=None               the characters from dark to light, or None for the\n"
      "                          default.\n"
      "  invert=False            swap dark and light.\n"
      "  color=False             whether the frames are coloured.\n"
      "  blocks=False            whether the frames play as half blocks on a colour\n"
      "                          terminal.\n"
      "  color_mode=\"truecolor\"  the colour mode's name.\n"
      "  dither=None             the dithering's name, or `None`.\n"
      "  color_distance=\"rgb\"    \"rgb\" or \"oklab\".\n"
      "  repeat=None             how many passes `play()` makes: a number, or\n"
      "                          `\"forever\"`.\n"
      "  max_fps=None            the most frames drawn per second, or None.",
      {
          py::init<&animated_new>(
              "AnimatedArt(source, *, width=None, height=None, ramp=None, invert=False, color=False, blocks=False, "
              "color_mode=\"truecolor\", dither=None, color_distance=\"rgb\", repeat=None, max_fps=None)"),
          py::method<&animated_play>("play", "play($self, console=None)",
                                     "Play in place on `console` (default: a new `Console()`), blocking\nuntil done; "
                                     "on a file, print the first frame once. Ctrl-C stops it."
                                     "\n"
                                     "\n"
                                     "Arguments:\n"
                                     "  console=None  the console to play on, or None for the global one."),
          py::method<&animated_frame>("frame", "frame($self, index)",
                                      "Frame `index` as `AsciiArt` (whatever `blocks` says), or `None`."),
          py::method<&animated_render_frame>("render_frame", "render_frame($self, index)",
                                             "Frame `index` as it plays: half-blocks when `blocks=True` on a\ncolour "
                                             "terminal, else ASCII. `None` past the last frame."),
          py::method<&animated_frames>("frames", "frames($self)",
                                       "Every frame of one pass, with the seconds it shows for:\n`[(GifFrame, delay), "
                                       "...]`."),
          py::method<&animated_frame_delay>("frame_delay", "frame_delay($self, index)",
                                            "Seconds frame `index` shows for (after any cap), or `None` past the\nlast "
                                            "frame."),
          py::len<&animated_len>(),
          py::repr<&animated_repr>(),
          py::getter<&animated_frame_count>("frame_count", "Number of decoded frames."),
          py::getter<&animated_duration>("duration", "Seconds one pass takes, after any `max_fps` cap."),
          py::getter<&animated_repeat>("repeat", "How many passes `play()` makes: a number, or `\"forever\"`."),
          py::getter<&animated_color>("color", "Whether the frames are coloured."),
          py::getter<&animated_blocks>("blocks", "Whether the frames play as half blocks on a colour terminal."),
          py::getter<&animated_color_mode>("color_mode", "The colour mode's name."),
          py::getter<&animated_dither>("dither", "The dithering's name, or `None`."),
          py::getter<&animated_color_distance>("color_distance", "\"rgb\" or \"oklab\"."),
      },
      {.finish = &add_max_decoded});
  return cls;
}

// ---- GifFrame

std::uint64_t frame_index(const PyGifFrame& f) { return f.index; }
std::string frame_repr(const PyGifFrame& f) { return fmt::format("<GifFrame {}>", f.index); }
// The printed form shares the rendered frame, so printing it again does not render it from the GIF
// again.
std::unique_ptr<vorn::Renderable> frame_renderable(const PyGifFrame& f) { return shared_renderable(f.frame); }

const py::Class<PyGifFrame>& frame_class() {
  static const py::Class<PyGifFrame> cls(
      "pyvorn.art.GifFrame", "One frame of an `AnimatedArt`, as it plays (`vorn_art::gif::GifFrame`).",
      {
          py::getter<&frame_index>("index", "The frame's number."),
          py::repr<&frame_repr>(),
      });
  return cls;
}

// ---- Stage

struct PyStage {
  // In order from left to right. Nothing checks for duplicates, so the same animation can stand in
  // a stage twice, with both entries sharing its frames.
  std::vector<ArtPtr> arts;
  std::size_t gap = 2;
  std::optional<double> until;
};

constexpr const char* UNTIL_ERROR = "until must be a finite, non-negative number of seconds";

// A limit the engine can hold: finite, not negative (a negative zero is
// zero), and short enough for its clock (about 292 years).
Result<std::optional<double>> until_arg(std::optional<double> until) {
  if (!until) return std::optional<double>();
  const double s = *until;
  // The finite test comes first because NaN compares false with everything and would pass the
  // other two. The last test works in nanoseconds: 9.1e9 seconds gives 9.1e18 and is accepted,
  // 9.2e9 reaches the bound and is refused. This keeps the conversion in stage_play within range.
  if (!std::isfinite(s) || s < 0 || s * 1e9 >= 9.2e18) return py::err(py::value_error(UNTIL_ERROR));
  return std::optional<double>(s == 0 ? 0.0 : s);
}

// Yields the shared art of a Python AnimatedArt. The name goes into the error, so the constructor
// reports "arts" and add() reports "art".
Result<ArtPtr> art_of(Borrowed obj, const char* name) {
  const PyAnimatedArt* a = py::instance_value<PyAnimatedArt>(obj);
  if (!a) {
    py::Error e = py::not_an_instance(obj, "AnimatedArt");
    e.while_processing(name);
    return py::err(std::move(e));
  }
  return a->art;
}

Result<PyStage> stage_new(Borrowed arts, std::uint64_t gap, std::optional<double> until) {
  PyStage stage;
  // The positional arguments arrive as one tuple. Its items are borrowed, which is enough because
  // the tuple outlives the loop, and art_of returns a pointer with its own ownership. No arguments
  // at all give an empty stage.
  const Py_ssize_t n = PyTuple_Size(arts.get());
  for (Py_ssize_t i = 0; i < n; ++i) {
    Result<ArtPtr> a = art_of(Borrowed(PyTuple_GetItem(arts.get(), i)), "arts");
    if (!a) return py::err(std::move(a).error());
    stage.arts.push_back(std::move(*a));
  }
  stage.gap = static_cast<std::size_t>(gap);
  Result<std::optional<double>> u = until_arg(until);
  if (!u) return py::err(std::move(u).error());
  stage.until = *u;
  return stage;
}

// Takes the Python object itself, not the stage inside, so that it can return it and calls can be
// chained: stage.add(a).add(b).
Result<Ref> stage_add(Borrowed self, Borrowed art) {
  Result<ArtPtr> a = art_of(art, "art");
  if (!a) return py::err(std::move(a).error());
  // Appending can move the vector's elements, so nobody else may be using the stage meanwhile. The
  // hold lasts to the end of the function; if it cannot be had, the call fails and the stage is
  // unchanged.
  py::ExclusiveBorrow hold(self.get());
  if (!hold.ok()) return py::err(py::already_borrowed());
  PyStage* stage = py::instance_value<PyStage>(self);
  if (!stage) return py::err(py::not_initialised());
  stage->arts.push_back(std::move(*a));
  return Ref::borrow(self);
}

// Builds a new engine stage for every call, from the values as they are now. Setting gap or until
// later affects the next show, not the one running, because the callable uses just this engine
// stage.
Result<py::Unit> stage_play(const PyStage& s, Borrowed console) {
  auto stage = std::make_shared<vorn_art::stage::Stage>();
  for (const ArtPtr& a : s.arts) stage->with(*a);
  stage->gap = s.gap;
  if (s.until)
    stage->until = std::chrono::duration_cast<eg::Duration>(std::chrono::duration<double>(*s.until));
  return play_to_console(console, [stage](const vorn::Console& c, eg::PlaybackWriter& w) { return stage->play(c, w); });
}

std::optional<double> stage_until(const PyStage& s) { return s.until; }
// Same check as in the constructor. A refused value leaves the old limit in place, and None
// removes the limit.
Result<py::Unit> stage_set_until(PyStage& s, std::optional<double> until) {
  Result<std::optional<double>> u = until_arg(until);
  if (!u) return py::err(std::move(u).error());
  s.until = *u;
  return py::Unit{};
}
std::uint64_t stage_gap(const PyStage& s) { return s.gap; }
void stage_set_gap(PyStage& s, std::uint64_t gap) { s.gap = static_cast<std::size_t>(gap); }
std::size_t stage_len(const PyStage& s) { return s.arts.size(); }
std::string stage_repr(const PyStage& s) { return fmt::format("<Stage animations={}>", s.arts.size()); }

const py::Class<PyStage>& stage_class() {
  static const py::Class<PyStage> cls(
      "pyvorn.art.Stage",
      "Several `AnimatedArt`s playing side by side, each on its own clock\n(`vorn_art::Stage`)."
      "\n"
      "\n"
      "Arguments:\n"
      "  *arts       the animations, side by side.\n"
      "  gap=2       blank columns between animations.\n"
      "  until=None  seconds the show lasts, or `None` (until done).",
      {
          py::init<&stage_new>("Stage(*arts, gap=2, until=None)"),
          py::method<&stage_add>("add", "add($self, art)",
                                 "Add an animation to the right of the others (`Stage::with`)."
                                 "\n"
                                 "\n"
                                 "Arguments:\n"
                                 "  art  an animation to add."),
          py::method<&stage_play>("play", "play($self, console=None)",
                                  "Play every animation at once on `console` (default: a new\n`Console()`); on a "
                                  "file, print the first composed frame once."
                                  "\n"
                                  "\n"
                                  "Arguments:\n"
                                  "  console=None  the console to play on, or None for the global one."),
          py::property<&stage_until, &stage_set_until>("until", "Seconds the show lasts, or `None` (until done).",
                                                       "until"),
          py::property<&stage_gap, &stage_set_gap>("gap", "Blank columns between animations.", "gap"),
          py::len<&stage_len>(),
          py::repr<&stage_repr>(),
      });
  return cls;
}

// Exposes the same sequence that play_to_console writes after a stopped show, for programs that
// end playback in their own way.
std::string show_cursor() { return eg::show_cursor_sequence(); }

}  // namespace

// AnimatedArt and GifFrame are registered with a function that makes them printable; Stage is a
// plain class, so it is shown through play(). The first failing step ends the registration with
// its error.
Result<py::Unit> register_(PyObject* m) {
  if (auto r = renderable::add_renderable_class_later<&animated_renderable, &animated_class>(m, "AnimatedArt"); !r) return r;
  if (auto r = renderable::add_renderable_class_later<&frame_renderable, &frame_class>(m, "GifFrame"); !r) return r;
  if (auto r = py::add_class_later<&stage_class>(m, "Stage"); !r) return r;
  static const py::Functions fns{{
      py::function<&show_cursor>("show_cursor_sequence", "show_cursor_sequence()",
                                 "The control sequence that shows the cursor again, for a signal handler\nthat "
                                 "interrupted playback (`vorn_art::gif::show_cursor_sequence`)."),
  }};
  return py::add_functions(m, fns);
}

}  // namespace pyvorn_native::art::gif
