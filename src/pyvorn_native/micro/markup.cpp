// The Python micro markup class and the micro module functions.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "pyvorn_native/art/art.h"
#include "pyvorn_native/micro/micro.h"
#include "pyvorn_native/py/class.h"
#include "pyvorn_native/py/module.h"
#include "pyvorn_native/py/object.h"
#include "pyvorn_native/renderable/registry.h"
#include "pyvorn_native/text/text.h"
#include "vorn/console.h"
#include "vorn/text_render.h"
#include "vorn_ext/capabilities.h"
#include "vorn_ext/graphics.h"
#include "vorn_micro/create.h"
#include "vorn_micro/graphics.h"
#include "vorn_micro/markup.h"
#include "vorn_micro/package.h"
#include "vorn_micro/pipeline.h"
#include "vorn_micro/registry.h"
#include "pyvorn_native/py/later.h"

namespace pyvorn_native::micro {

namespace {

namespace vm = vorn_micro;

using py::Borrowed;
using py::Ref;
using py::Result;

// The drawer of one MicroMarkup, detected at its first print that draws
// images and shared by every Drawn made from it.
class GraphicsSlot {
 public:
  // The drawer, detected now when this is the first call; a second caller
  // waits for the first one's detection. Detection needs no Python, so the
  // wait cannot hold up the thread it waits for.
  vm::graphics::MicroGraphics get(const vm::render::SharedRegistry& registry) {
    // Held through detection and through the copy in the return below. If detection throws, the
    // lock is released and the slot stays empty, so the next call tries again.
    std::lock_guard lock(mutex_);
    // The registry counts in the call that fills the slot; later calls get the kept drawer
    // whatever they pass. That holds together because the Drawn objects sharing a slot are all
    // made from one MicroMarkup and carry the same registry.
    if (!graphics_) graphics_.emplace(vm::graphics::MicroGraphics::detect(registry));
    // Returned by value, so the caller draws with its own copy after the lock is gone.
    return *graphics_;
  }

 private:
  std::mutex mutex_;
  std::optional<vm::graphics::MicroGraphics> graphics_;
};

// What a MicroMarkup prints as: the markup prepared again for each console,
// its tokens drawn through the shared drawer when the console is a terminal
// and images are on.
class Drawn final : public vorn::Renderable {
 public:
  // Takes its own markup string and shares the registry and the slot, so a Drawn stays valid after
  // the MicroMarkup it was made from is gone.
  Drawn(std::string markup, vm::render::SharedRegistry registry, std::shared_ptr<GraphicsSlot> graphics,
        bool images, vm::render::Preference preference)
      : markup_(std::move(markup)), registry_(std::move(registry)), graphics_(std::move(graphics)),
        images_(images), preference_(preference) {}

  // Builds the Text first in both cases. With images off or a console that is no terminal, that
  // Text is rendered directly and the slot is never touched, so output sent to a file triggers no
  // detection.
  std::vector<vorn::Segment> vorn_render(const vorn::Console& console,
                                         const vorn::ConsoleOptions& options) const override {
    vorn::Text text = build(console);
    if (!images_ || !console.is_terminal()) return vorn::text_render::render(text, console, options);
    const vm::graphics::MicroGraphics drawer = graphics_->get(registry_);
    // The Text is moved into the view here, so nothing after this line may use it. The view gets
    // the registry held by the drawer rather than registry_.
    vm::render::MicroView view(std::make_shared<const vorn::TextRenderable>(std::move(text)), {drawer.renderer()},
                               drawer.inner()->registry());
    return view.vorn_render(console, options);
  }

  // Measures the built Text even when images would be drawn, so asking for a width never starts
  // detection.
  vorn::Measurement measure(const vorn::Console& console, const vorn::ConsoleOptions& options) const override {
    return vorn::text_render::measure(build(console), options);
  }

 private:
  // The markup with its tokens resolved, built into a Text by the console
  // printed to (its markup, emoji and highlighting settings), placeholders
  // spliced in.
  vorn::Text build(const vorn::Console& console) const {
    // Runs again for each render and each measure, since the resulting Text depends on the
    // console. The registry does not vary between calls: it is the snapshot taken when the
    // MicroMarkup was made.
    const vm::markup::PreparedMarkup prepared = vm::markup::PreparedMarkup::make(markup_, *registry_, preference_);
    // The Text must be built from prepared.markup, not from markup_: finish works on the
    // placeholders that preparation put there.
    return prepared.finish(console.build_text(prepared.markup));
  }

  std::string markup_;
  vm::render::SharedRegistry registry_;
  // A pointer to a non-const slot, which lets the const vorn_render fill it on the first drawing.
  std::shared_ptr<GraphicsSlot> graphics_;
  bool images_;
  vm::render::Preference preference_;
};

// ---- MicroMarkup

struct PyMicroMarkup {
  std::string markup;
  // A snapshot: assets added to the Python MicroRegistry afterwards do not show up in this markup.
  vm::render::SharedRegistry registry;
  // Behind a pointer because the slot holds a mutex and so can be neither copied nor moved, while
  // this struct is returned by value from markup_new.
  std::shared_ptr<GraphicsSlot> graphics;
  bool images = true;
  vm::render::Preference preference = vm::render::Preference::Emoji;
};

// The argument check of a registry parameter, before any other check.
Result<Borrowed> registry_type(Borrowed registry) {
  // Null and None pass, because registry_arg later turns both into the built-in registry.
  if (!registry || registry.is_none() || py::instance_value<PyMicroRegistry>(registry)) return registry;
  py::Error e = py::not_an_instance(registry, "MicroRegistry");
  e.while_processing("registry");
  return py::err(std::move(e));
}

// Checks run in a fixed order: registry type, mode, registry snapshot, preference. With both
// mode="x" and preference="y" the error is therefore the one about mode.
Result<PyMicroMarkup> markup_new(std::string markup, Borrowed registry, std::string preference, std::string mode) {
  if (Result<Borrowed> r = registry_type(registry); !r) return py::err(std::move(r).error());
  // Left unset on purpose of the chain below: both accepted modes assign it and any other value
  // returns.
  bool images;
  // Matched exactly, so "Auto" is refused. "auto" merely permits images; Drawn still asks the
  // console whether it is a terminal.
  if (mode == "auto") images = true;
  else if (mode == "text") images = false;
  else return py::err(art::bad_choice("mode", mode, "auto or text"));
  Result<vm::render::SharedRegistry> snapshot = registry_arg(registry);
  if (!snapshot) return py::err(std::move(snapshot).error());
  Result<vm::render::Preference> p = preference_arg(preference);
  if (!p) return py::err(std::move(p).error());
  // The slot starts empty, so constructing a MicroMarkup detects nothing; that waits for the first
  // print that needs it.
  return PyMicroMarkup{std::move(markup), std::move(snapshot).value(), std::make_shared<GraphicsSlot>(), images, *p};
}

std::string markup_markup(const PyMicroMarkup& m) { return m.markup; }

std::string markup_repr(const PyMicroMarkup& m) { return fmt::format("<MicroMarkup {}>", vm::quoted_form(m.markup)); }

// Each call makes a new Drawn but hands over the same slot, which is how a second print reuses the
// drawer found by the first.
std::unique_ptr<vorn::Renderable> markup_renderable(const PyMicroMarkup& m) {
  return std::make_unique<Drawn>(m.markup, m.registry, m.graphics, m.images, m.preference);
}

// Built on the first call and the same object from then on; concurrent first callers wait for the
// one initialisation.
const py::Class<PyMicroMarkup>& markup_class() {
  static const py::Class<PyMicroMarkup> cls(
      "pyvorn.micro.MicroMarkup",
      "Console markup with `:micro:name:` tokens, drawn as the console can: with\nmode \"auto\", the images on a "
      "terminal that shows them, else each\nasset's fallback; mode \"text\" never draws images."
      "\n"
      "\n"
      "Arguments:\n"
      "  markup              the console markup, as given.\n"
      "  registry=None       the MicroRegistry the names are looked up in, or None\n"
      "                      for the default.\n"
      "  preference=\"emoji\"  the fallback: \"emoji\", \"text\" or \"alt\".\n"
      "  mode=\"auto\"         how assets are drawn, or None to decide by the terminal.",
      {
          py::init<&markup_new>("MicroMarkup(markup, *, registry=None, preference=\"emoji\", mode=\"auto\")"),
          py::getter<&markup_markup>("markup", "The console markup, as given."),
          py::repr<&markup_repr>(),
      });
  return cls;
}

// ---- functions

Result<Ref> micro_markup(std::string markup, Borrowed registry, std::string preference) {
  if (Result<Borrowed> r = registry_type(registry); !r) return py::err(std::move(r).error());
  Result<vm::render::SharedRegistry> snapshot = registry_arg(registry);
  if (!snapshot) return py::err(std::move(snapshot).error());
  // Building a Text takes a console, so one is made for this call with a width of 80. The caller's
  // own console and its settings play no part in the result.
  vorn::ConsoleBuilder b;
  b.width = 80;
  const vorn::Console console = b.build();
  Result<vm::render::Preference> p = preference_arg(preference);
  if (!p) return py::err(std::move(p).error());
  // The first star unwraps the Result, the second the shared pointer. The local snapshot keeps the
  // registry alive for the whole call.
  auto [text, diagnostics] = vm::markup::render_markup(console, markup, **snapshot, *p);
  Result<Ref> py_text = text::from_core(std::move(text));
  if (!py_text) return py_text;
  std::vector<std::string> shown;
  shown.reserve(diagnostics.size());
  // Diagnostics cross into Python as plain strings; with none, the second item of the pair is an
  // empty list.
  for (const vm::markup::Diagnostic& d : diagnostics) shown.push_back(d.display());
  Result<Ref> list = py::new_str_list(shown);
  if (!list) return list;
  return py::tuple_of({*py_text, *list});
}

// Makes the selection anew on each call and goes through no GraphicsSlot, so it does not report
// the drawer an already printed MicroMarkup has kept.
Result<Ref> micro_mode() {
  const vorn_ext::graphics::GraphicsEnvironment environment = vorn_ext::graphics::GraphicsEnvironment::system();
  const vorn_ext::capabilities::SystemEnvironment process;
  const vm::graphics::Selection selection =
      vm::graphics::select(environment, [&](const char* name) { return process.var(name); });
  Result<Ref> mode = py::new_str(vm::graphics::mode_name(selection.mode));
  if (!mode) return mode;
  Result<Ref> reason = py::new_str(selection.reason);
  if (!reason) return reason;
  return py::tuple_of({*mode, *reason});
}

// Separates two failures: path_arg may itself fail, and that error is passed on, or it may succeed
// with no value, which becomes the TypeError here.
Result<std::string> path_or_fail(Borrowed value) {
  Result<std::optional<std::string>> path = art::path_arg(value);
  if (!path) return py::err(std::move(path).error());
  if (!*path) return py::err(py::type_error("expected a path"));
  // One star opens the Result, the next the optional; both were checked above.
  return std::move(**path);
}

Result<Ref> micro_load_package(Borrowed path) {
  Result<std::string> p = path_or_fail(path);
  if (!p) return py::err(std::move(p).error());
  // Engine failures come back as values, not exceptions, and are turned into the Python MicroError
  // below.
  vm::MicroResult<vm::MicroAsset> asset = vm::package::load_package(*p, vm::Layer::Inline, vm::package::PackageLimits{});
  if (!asset) return py::err(micro_error(asset.error()));
  return wrap_asset(std::make_shared<const vm::MicroAsset>(std::move(asset).value()));
}

// The source picture of a file: its size is looked at first, and no more than
// the pipeline's limit plus one byte is read, so a huge or endless file costs
// no more than that; a pipe or device without data is not waited for.
// Failures to open or read are Python's own OSError.
Result<std::string> read_source(const std::string& path) {
  // A std::string can hold a null byte but c_str() ends at it for open: "a.png" followed by a null
  // and "b" would open "a.png" instead of failing.
  if (path.find('\0') != std::string::npos) return py::err(py::value_error("embedded null byte"));
  // O_NONBLOCK lets the open of a pipe without a writer return at once, O_NOCTTY keeps a terminal
  // device from becoming the controlling terminal, and O_CLOEXEC keeps the descriptor out of
  // programs started meanwhile.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return py::err(art::os_error_at(errno, path));
  // Closes the descriptor on each way out, including an exception from a growing string. The error
  // returns read errno before this destructor runs, so close cannot change what they report.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  const auto too_large = [] {
    return micro_error(vm::MicroError(vm::MicroErrorKind::TooLarge,
                                      fmt::format("the source image is larger than {} bytes",
                                                  vm::pipeline::MAX_SOURCE_BYTES)));
  };
  // Asked of the open descriptor, not of the path, so the size belongs to the file that will be
  // read even if the path is replaced meanwhile.
  struct stat st{};
  if (::fstat(fd, &st) != 0) return py::err(art::os_error_at(errno, path));
  // The size is trusted for regular files alone; for a pipe or device it says nothing, and the
  // loop below sets the bound.
  if (S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) > vm::pipeline::MAX_SOURCE_BYTES)
    return py::err(too_large());
  // The extra byte tells a full file from an oversized one. If the limit were 10, the cap would be
  // 11: a 10-byte file ends at 10 and passes, a longer one stops at 11 and is refused.
  const std::size_t cap = static_cast<std::size_t>(vm::pipeline::MAX_SOURCE_BYTES) + 1;
  std::string data;
  // Just a reservation to avoid regrowth; a file that changes size after fstat is still read
  // correctly by the loop.
  if (S_ISREG(st.st_mode)) data.reserve(std::min(cap, static_cast<std::size_t>(st.st_size) + 1));
  char buffer[65536];
  while (data.size() < cap) {
    // Never asks for more than what is left up to the cap, so data cannot pass it. The loop
    // condition keeps that request at one byte or more, so a result of 0 means end of file.
    const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, cap - data.size()));
    if (n < 0) {
      if (errno == EINTR) {
        // A signal interrupted the read. Python's handlers run now, so Ctrl-C can end the read
        // with its exception; if no handler raises, the read is tried again.
        if (PyErr_CheckSignals() < 0) return py::err(py::Error::fetch());
        continue;
      }
      // A pipe whose writer has nothing ready also ends here, with EAGAIN, instead of blocking.
      return py::err(art::os_error_at(errno, path));
    }
    if (n == 0) break;
    data.append(buffer, static_cast<std::size_t>(n));
  }
  // Catches what the size check could not: pipes, devices and files that grew after fstat.
  if (data.size() > vm::pipeline::MAX_SOURCE_BYTES) return py::err(too_large());
  return data;
}

// Gathers the picture bytes, checks the remaining arguments, runs the pipeline and writes the
// package last, so a failure in an earlier step leaves dest untouched.
Result<Ref> micro_create_package(Borrowed image, Borrowed dest, std::string name, std::string alt,
                                 std::optional<std::string> emoji, std::optional<std::string> text, std::string size,
                                 std::string fit, double contrast, double brightness, double gamma,
                                 std::optional<double> sharpen, std::optional<std::uint8_t> transparency,
                                 std::optional<std::string> license, std::optional<std::string> author,
                                 std::optional<std::string> version, bool archive) {
  // Everything that needs no decoding is checked before the image is read.
  Result<std::optional<std::string>> bytes = art::buffer_bytes(image);
  if (!bytes) return py::err(std::move(bytes).error());
  std::string source;
  if (*bytes) {
    source = std::move(**bytes);
  } else {
    Result<std::optional<std::string>> path = art::path_arg(image);
    if (!path) return py::err(std::move(path).error());
    if (!*path) return py::err(py::type_error("expected a path or image bytes"));
    Result<std::string> read = read_source(**path);
    if (!read) return py::err(std::move(read).error());
    source = std::move(read).value();
  }
  // dest, size and fit are checked once the source is in hand but ahead of process_bytes, so a
  // wrong value costs no pipeline run.
  Result<std::string> destination = path_or_fail(dest);
  if (!destination) return py::err(std::move(destination).error());
  vm::MicroResult<vm::CellSize> cells = vm::CellSize::from_str(size);
  if (!cells) return py::err(micro_error(cells.error()));
  vm::pipeline::Pipeline pipeline;
  if (fit == "contain") pipeline.fit = vorn_art::graphics::Fit::Contain;
  else if (fit == "cover") pipeline.fit = vorn_art::graphics::Fit::Cover;
  else if (fit == "stretch") pipeline.fit = vorn_art::graphics::Fit::Stretch;
  else return py::err(art::bad_choice("fit", fit, "contain, cover or stretch"));
  pipeline.size = *cells;
  // Python floats arrive as doubles and are narrowed: 1.1 becomes the nearest float, about
  // 1.10000002.
  pipeline.adjust.brightness = static_cast<float>(brightness);
  pipeline.adjust.contrast = static_cast<float>(contrast);
  pipeline.adjust.gamma = static_cast<float>(gamma);
  // None leaves the pipeline's own default in place.
  if (sharpen) pipeline.sharpen = static_cast<float>(*sharpen);
  // None keeps transparency as it is; a number, 0 to 255 by its type, becomes the threshold.
  pipeline.transparency =
      transparency ? vm::pipeline::Transparency::threshold(*transparency) : vm::pipeline::Transparency::keep();
  // Points into source without copying, so source must stay alive and unchanged until
  // process_bytes returns.
  const auto* data = reinterpret_cast<const std::uint8_t*>(source.data());
  vm::MicroResult<vm::pipeline::Processed> processed = pipeline.process_bytes({data, source.size()});
  if (!processed) return py::err(micro_error(processed.error()));
  vm::create::PackageSpec spec(std::move(name), std::move(alt));
  spec.emoji = std::move(emoji);
  spec.text = std::move(text);
  spec.version = std::move(version);
  spec.license = std::move(license);
  spec.author = std::move(author);
  // The same call writes a folder or a zip, as archive says, and yields the asset that is returned
  // to Python.
  vm::MicroResult<vm::MicroAsset> written = vm::create::write_package(*destination, spec, *processed, archive);
  if (!written) return py::err(micro_error(written.error()));
  return wrap_asset(std::make_shared<const vm::MicroAsset>(std::move(written).value()));
}

}  // namespace

// Passes markup_class itself rather than its result, so registration does not build the class;
// that happens on first use.
py::Result<py::Unit> add_markup_class(PyObject* module) {
  return renderable::add_renderable_class_later<&markup_renderable, &markup_class>(module, "MicroMarkup");
}

py::Result<py::Unit> add_functions(PyObject* module) {
  // Static because the Python function objects keep pointing at these definitions, which must live
  // as long as the functions do.
  static const py::Functions fns{{
      py::function<&micro_markup>(
          "micro_markup", "micro_markup(markup, registry=None, preference=\"emoji\")",
          "`markup` parsed with its `:micro:name:` tokens as placeholders: the\n`Text`, and each token left as "
          "written (unknown or malformed), as text."
          "\n"
          "\n"
          "Arguments:\n"
          "  markup              the console markup with asset names.\n"
          "  registry=None       the MicroRegistry, or None for the default.\n"
          "  preference=\"emoji\"  the fallback: \"emoji\", \"text\" or \"alt\"."),
      py::function<&micro_load_package>("micro_load_package", "micro_load_package(path)",
                                        "Load a package (a folder or `.vornmicro` zip) under the default limits."
                                        "\n"
                                        "\n"
                                        "Arguments:\n"
                                        "  path  the package folder or archive."),
      py::function<&micro_create_package>(
          "micro_create_package",
          "micro_create_package(image, dest, *, name, alt, emoji=None, text=None, size=\"2x1\", fit=\"contain\", "
          "contrast=1.0, brightness=1.0, gamma=1.0, sharpen=None, transparency=128, license=None, author=None, "
          "version=None, archive=False)",
          "Run `image` (a path, or PNG, APNG, GIF or JPEG bytes) through the\npipeline and write a package at "
          "`dest` (a folder, or a `.vornmicro`\nzip with `archive=True`). Returns the asset as the registry reads "
          "it."
          "\n"
          "\n"
          "Arguments:\n"
          "  image             the picture to make the asset of.\n"
          "  dest              the folder the package is written to.\n"
          "  name              the asset's name.\n"
          "  alt               the alt text.\n"
          "  emoji=None        the emoji fallback, or None.\n"
          "  text=None         the text fallback, or None.\n"
          "  size=\"2x1\"        the cell size, such as \"2x1\".\n"
          "  fit=\"contain\"     how the picture is fitted into the cells.\n"
          "  contrast=1.0      the contrast factor.\n"
          "  brightness=1.0    the brightness factor.\n"
          "  gamma=1.0         the gamma.\n"
          "  sharpen=None      the sharpening amount.\n"
          "  transparency=128  keep transparent pixels.\n"
          "  license=None      the licence of the picture, or None.\n"
          "  author=None       the author, or None.\n"
          "  version=None      the package's version.\n"
          "  archive=False     write a zip archive instead of a folder."),
      py::function<&micro_mode>("micro_mode", "micro_mode()",
                                "How micro assets would be drawn on this process's terminal: the\npair (mode, "
                                "reason), mode one of kitty, iterm, sixel, blocks, text."),
  }};
  return py::add_functions(module, fns);
}

}  // namespace pyvorn_native::micro
