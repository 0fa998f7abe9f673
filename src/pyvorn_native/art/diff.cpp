// The Python image comparison: image_diff, DiffSettings, DiffRegion and
// DiffReport. Comparing and drawing run with the interpreter lock released.
#include "pyvorn_native/art/diff.h"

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
#include "vorn_art/imagediff.h"
#include "pyvorn_native/py/later.h"

namespace pyvorn_native::art::diff {

namespace {

namespace id = vorn_art::imagediff;
using py::Borrowed;
using py::Ref;
using py::Result;

// Both ways a comparison can fail raise the same exception type and are told apart by `kind`:
// "too_large" when the flag is set, "size_mismatch" for every other DiffError.
py::Error size_error(const id::DiffError& e) {
  return kinded(&errors::ImageDiffError::type, e.message(), e.too_large ? "too_large" : "size_mismatch");
}

// ---- DiffSettings

struct PyDiffSettings {
  // Held by value, so each Python object owns its numbers: image_diff copies them out, and
  // changing the object later does not affect a comparison already started.
  id::DiffSettings settings;
};

// Only the options that were given are written; the rest keep what `s` already holds. Over
// settings with blur 2.0 and threshold 5.0, a call with blur=1.0 gives 1.0 and 5.0. The test is
// for presence, not for value, so top=0 replaces the old number while None does not.
void apply(id::DiffSettings& s, std::optional<double> blur, std::optional<double> threshold,
           std::optional<std::uint64_t> open_kernel, std::optional<std::uint64_t> min_region,
           std::optional<std::uint64_t> top) {
  // Python floats are doubles but are rounded to float here and in the setters, so a value can
  // read back changed: 0.1 comes back as 0.10000000149011612.
  if (blur) s.blur = static_cast<float>(*blur);
  if (threshold) s.threshold = static_cast<float>(*threshold);
  if (open_kernel) s.open_kernel = static_cast<std::size_t>(*open_kernel);
  if (min_region) s.min_region = *min_region;
  if (top) s.top = static_cast<std::size_t>(*top);
}

PyDiffSettings settings_new(std::optional<double> blur, std::optional<double> threshold,
                            std::optional<std::uint64_t> open_kernel, std::optional<std::uint64_t> min_region,
                            std::optional<std::uint64_t> top) {
  // Starts from the engine's own defaults, the same start image_diff takes when it gets no
  // settings, so DiffSettings() and None mean the same comparison.
  PyDiffSettings s;
  apply(s.settings, blur, threshold, open_kernel, min_region, top);
  return s;
}

double get_blur(const PyDiffSettings& s) { return s.settings.blur; }
void set_blur(PyDiffSettings& s, double v) { s.settings.blur = static_cast<float>(v); }
double get_threshold(const PyDiffSettings& s) { return s.settings.threshold; }
void set_threshold(PyDiffSettings& s, double v) { s.settings.threshold = static_cast<float>(v); }
std::uint64_t get_open_kernel(const PyDiffSettings& s) { return s.settings.open_kernel; }
void set_open_kernel(PyDiffSettings& s, std::uint64_t v) { s.settings.open_kernel = static_cast<std::size_t>(v); }
std::uint64_t get_min_region(const PyDiffSettings& s) { return s.settings.min_region; }
void set_min_region(PyDiffSettings& s, std::uint64_t v) { s.settings.min_region = v; }
std::uint64_t get_top(const PyDiffSettings& s) { return s.settings.top; }
void set_top(PyDiffSettings& s, std::uint64_t v) { s.settings.top = static_cast<std::size_t>(v); }

// Has the form of the constructor call, with the floats in Python's own repr. They show the
// stored, float-rounded numbers that the getters return, not the digits first typed.
std::string settings_repr(const PyDiffSettings& s) {
  return fmt::format("DiffSettings(blur={}, threshold={}, open_kernel={}, min_region={}, top={})",
                     repr_float(s.settings.blur), repr_float(s.settings.threshold), s.settings.open_kernel,
                     s.settings.min_region, s.settings.top);
}

const py::Class<PyDiffSettings>& settings_class() {
  static const py::Class<PyDiffSettings> cls(
      "pyvorn.art.DiffSettings", "The tuning of `image_diff` (`vorn_art::imagediff::DiffSettings`)."
      "\n"
      "\n"
      "Arguments:\n"
      "  blur=None         gaussian sigma in pixels applied to both images first.\n"
      "  threshold=None    delta E above which a pixel counts as changed.\n"
      "  open_kernel=None  side of the square opening that removes specks (0 or 1:\n"
      "                    none).\n"
      "  min_region=None   smallest region reported, in pixels.\n"
      "  top=None          how many regions are reported.",
      {
          py::init<&settings_new>(
              "DiffSettings(*, blur=None, threshold=None, open_kernel=None, min_region=None, top=None)"),
          py::property<&get_blur, &set_blur>("blur", "Gaussian sigma in pixels applied to both images first.",
                                             "blur"),
          py::property<&get_threshold, &set_threshold>("threshold", "Delta E above which a pixel counts as changed.",
                                                       "threshold"),
          py::property<&get_open_kernel, &set_open_kernel>(
              "open_kernel", "Side of the square opening that removes specks (0 or 1: none).", "open_kernel"),
          py::property<&get_min_region, &set_min_region>("min_region", "Smallest region reported, in pixels.",
                                                         "min_region"),
          py::property<&get_top, &set_top>("top", "How many regions are reported.", "top"),
          py::repr<&settings_repr>(),
      });
  return cls;
}

// ---- DiffRegion

struct PyDiffRegion {
  // A copy of the region, not a pointer into the report, so a DiffRegion stays valid after its
  // DiffReport is gone.
  id::Region region;
};

std::uint32_t region_x(const PyDiffRegion& r) { return r.region.x; }
std::uint32_t region_y(const PyDiffRegion& r) { return r.region.y; }
std::uint32_t region_width(const PyDiffRegion& r) { return r.region.width; }
std::uint32_t region_height(const PyDiffRegion& r) { return r.region.height; }
// Counts the changed pixels, not the bounding box: a region of width 10 and height 4 with 12
// changed pixels gives 12, not 40.
std::uint64_t region_area(const PyDiffRegion& r) { return r.region.area_px; }
double region_share(const PyDiffRegion& r) { return r.region.share_of_change; }
double region_mean(const PyDiffRegion& r) { return r.region.mean_delta_e; }

std::string region_repr(const PyDiffRegion& r) {
  const id::Region& g = r.region;
  return fmt::format("DiffRegion(x={}, y={}, width={}, height={}, area_px={}, share_of_change={}, mean_delta_e={})",
                     g.x, g.y, g.width, g.height, g.area_px, repr_float(g.share_of_change),
                     repr_float(g.mean_delta_e));
}

// Lists getters but no setter and no py::init, unlike DiffSettings: regions are results, made by
// report_regions.
const py::Class<PyDiffRegion>& region_class() {
  static const py::Class<PyDiffRegion> cls(
      "pyvorn.art.DiffRegion", "One changed region of a `DiffReport`.",
      {
          py::getter<&region_x>("x", "Left edge in pixels."),
          py::getter<&region_y>("y", "Top edge in pixels."),
          py::getter<&region_width>("width", "Width of the bounding box in pixels."),
          py::getter<&region_height>("height", "Height of the bounding box in pixels."),
          py::getter<&region_area>("area_px", "Changed pixels in the region."),
          py::getter<&region_share>("share_of_change", "The region's part of all changed pixels."),
          py::getter<&region_mean>("mean_delta_e", "Mean delta E over the region's pixels."),
          py::repr<&region_repr>(),
      });
  return cls;
}

// ---- DiffReport

struct PyDiffReport {
  // Const and shared: heatmap and highlight take a second handle to the report and read it with
  // the lock released, which relies on it staying unchanged once image_diff has made it.
  std::shared_ptr<const id::DiffReport> report;
};

std::uint32_t report_width(const PyDiffReport& r) { return r.report->width; }
std::uint32_t report_height(const PyDiffReport& r) { return r.report->height; }

// Each read of `delta_e` builds the whole list again, so a loop over pixels should fetch it once:
// for a 1000 by 1000 image one read creates a million floats. The values lie row by row: with
// width 4, the pixel at x=1, y=2 is item 2 * 4 + 1 = 9.
Result<Ref> report_delta_e(const PyDiffReport& r) {
  const std::vector<float>& d = r.report->delta_e;
  // PyList_New leaves its slots null, so the list must not reach Python code before the loop has
  // filled it. The early return on an error can drop it half filled, because freeing a list skips
  // null slots.
  Result<Ref> list = py::checked(PyList_New(static_cast<Py_ssize_t>(d.size())));
  if (!list) return list;
  for (std::size_t i = 0; i < d.size(); ++i) {
    PyObject* f = PyFloat_FromDouble(d[i]);
    if (!f) return py::err(py::Error::fetch());
    // PyList_SetItem takes over the reference to `f`, so there is nothing to release here; a
    // decref would leave the list holding a dangling item.
    PyList_SetItem(list->get(), static_cast<Py_ssize_t>(i), f);
  }
  return list;
}

// Wraps each region in a new Python object, in the report's order. Reading `regions` twice
// therefore gives equal values but different objects, which matters to code that compares by
// identity.
Result<Ref> report_regions(const PyDiffReport& r) {
  const std::vector<id::Region>& regions = r.report->regions;
  Result<Ref> list = py::checked(PyList_New(static_cast<Py_ssize_t>(regions.size())));
  if (!list) return list;
  for (std::size_t i = 0; i < regions.size(); ++i) {
    PyObject* o = py::to_python(PyDiffRegion{regions[i]});
    if (!o) return py::err(py::Error::fetch());
    PyList_SetItem(list->get(), static_cast<Py_ssize_t>(i), o);
  }
  return list;
}

double report_max(const PyDiffReport& r) { return r.report->max_delta_e; }
double report_mean(const PyDiffReport& r) { return r.report->mean_delta_e; }
double report_changed(const PyDiffReport& r) { return r.report->changed_fraction; }
// This share is taken from the threshold alone, while changed_fraction is measured after the
// opening, so the gap between the two tells how much the opening removed.
double report_naive(const PyDiffReport& r) { return r.report->naive_changed_fraction; }

image::PyArtImage image_of(vorn_art::DecodedImage img) {
  return image::PyArtImage{std::make_shared<const vorn_art::DecodedImage>(std::move(img)), nullptr};
}

image::PyArtImage report_heatmap(const PyDiffReport& r) {
  // Another thread may drop the Python object while the lock is released; this handle keeps the
  // report alive until the drawing is done.
  auto report = r.report;
  return image_of(py::allow_threads([&] { return report->heatmap(); }));
}

Result<image::PyArtImage> report_highlight(const PyDiffReport& r, Borrowed after) {
  // Loading comes before the lock is released, because `after` is a Python object.
  Result<vorn_art::SharedImage> img = image::load_image(after);
  if (!img) return py::err(std::move(img).error());
  auto report = r.report;
  vorn_art::SharedImage source = std::move(*img);
  // The lambda reads only `report` and `source`, both owned by this frame. A failure comes back as
  // a value and becomes a Python exception after the call, when the lock is held again.
  auto drawn = py::allow_threads([&] { return report->highlight(*source); });
  if (!drawn) return py::err(size_error(drawn.error()));
  return image_of(std::move(drawn).value());
}

// A summary in angle brackets, not a constructor call: a 640 by 480 report with a quarter of its
// pixels changed in three regions reads "<DiffReport 640x480 changed=0.25 regions=3>".
std::string report_repr(const PyDiffReport& r) {
  return fmt::format("<DiffReport {}x{} changed={} regions={}>", r.report->width, r.report->height,
                     repr_float(r.report->changed_fraction), r.report->regions.size());
}

const py::Class<PyDiffReport>& report_class() {
  static const py::Class<PyDiffReport> cls(
      "pyvorn.art.DiffReport", "What `image_diff` found: per-pixel delta E, the changed regions and summaries.",
      {
          py::getter<&report_width>("width", "The images' width."),
          py::getter<&report_height>("height", "The images' height."),
          py::getter<&report_delta_e>("delta_e", "Delta E of every pixel, row by row (a new list)."),
          py::getter<&report_regions>("regions", "The changed regions, most significant first (a new list)."),
          py::getter<&report_max>("max_delta_e", "The largest delta E."),
          py::getter<&report_mean>("mean_delta_e", "The mean delta E."),
          py::getter<&report_changed>("changed_fraction", "Share of pixels changed after the opening."),
          py::getter<&report_naive>("naive_changed_fraction", "Share of pixels over the threshold."),
          py::method<&report_heatmap>("heatmap", "heatmap($self)", "Delta E drawn as a heat image (`ArtImage`)."),
          py::method<&report_highlight>("highlight", "highlight($self, after)",
                                        "`after` bright inside the regions, dimmed elsewhere (`ArtImage`)."),
          py::repr<&report_repr>(),
      });
  return cls;
}

// ---- image_diff

Result<PyDiffReport> image_diff(Borrowed before, Borrowed after, Borrowed settings, std::optional<double> blur,
                                std::optional<double> threshold, std::optional<std::uint64_t> open_kernel,
                                std::optional<std::uint64_t> min_region, std::optional<std::uint64_t> top) {
  id::DiffSettings s;
  // A missing argument and None both leave the defaults in `s`. Any other object that is not a
  // DiffSettings is refused here, before either image is loaded.
  if (settings && !settings.is_none()) {
    const PyDiffSettings* given = py::instance_value<PyDiffSettings>(settings);
    if (!given) {
      py::Error e = py::not_an_instance(settings, "DiffSettings");
      e.while_processing("settings");
      return py::err(std::move(e));
    }
    // The copy matters twice: apply writes the keyword arguments into it without changing the
    // caller's object, and the comparison can read it without the lock while another thread sets
    // properties on the original. It also has to come before apply, or it would overwrite the
    // keywords.
    s = given->settings;
  }
  apply(s, blur, threshold, open_kernel, min_region, top);
  // Both images are loaded with the lock held, `before` first, so its error is the one raised when
  // neither can be loaded.
  Result<vorn_art::SharedImage> first = image::load_image(before);
  if (!first) return py::err(std::move(first).error());
  Result<vorn_art::SharedImage> second = image::load_image(after);
  if (!second) return py::err(std::move(second).error());
  // Capturing by reference is enough, since `first`, `second` and `s` live in this frame until the
  // call returns. None of them is a Python object, so the lambda needs no lock.
  auto report = py::allow_threads([&] { return id::diff(**first, **second, s); });
  if (!report) return py::err(size_error(report.error()));
  // The report is moved, not copied, because it carries a float for each pixel. From here on it is
  // shared as const.
  return PyDiffReport{std::make_shared<const id::DiffReport>(std::move(report).value())};
}

}  // namespace

Result<py::Unit> register_(PyObject* m) {
  if (auto r = py::add_class_later<&settings_class>(m, "DiffSettings"); !r) return r;
  if (auto r = py::add_class_later<&region_class>(m, "DiffRegion"); !r) return r;
  if (auto r = py::add_class_later<&report_class>(m, "DiffReport"); !r) return r;
  // Static because a CPython function object keeps a pointer to its method definition, so the
  // table has to live as long as the functions made from it.
  static const py::Functions fns{{
      py::function<&image_diff>("image_diff",
                                "image_diff(before, after, settings=None, *, blur=None, threshold=None, "
                                "open_kernel=None, min_region=None, top=None)",
                                "Compare two images of the same size by CIELAB delta E; a `DiffReport`."
                                "\n"
                                "\n"
                                "Arguments:\n"
                                "  before            the first image.\n"
                                "  after             the second image.\n"
                                "  settings=None     a DiffSettings, or None for the defaults.\n"
                                "  blur=None         the Gaussian sigma applied first, or None for the\n"
                                "                    settings'.\n"
                                "  threshold=None    the Delta E above which a pixel counts as changed, or\n"
                                "                    None.\n"
                                "  open_kernel=None  the side of the opening that removes specks, or None.\n"
                                "  min_region=None   the smallest region reported in pixels, or None.\n"
                                "  top=None          how many regions are reported, or None."),
  }};
  return py::add_functions(m, fns);
}

}  // namespace pyvorn_native::art::diff
