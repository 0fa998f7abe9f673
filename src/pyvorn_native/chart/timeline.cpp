// The Python TimelineSpan and Timeline.
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "pyvorn_native/chart/classes.h"
#include "pyvorn_native/chart/convert.h"
#include "pyvorn_native/py/class.h"
#include "pyvorn_native/py/object.h"
#include "pyvorn_native/renderable/registry.h"
#include "vorn_ext/chart/timeline.h"
#include "pyvorn_native/py/later.h"

namespace pyvorn_native::chart {

namespace {

namespace vt = vorn_ext::chart::timeline;

// The smaller bound first, unless either is not a number.
void order(vt::Span& s) {
  // Bounds 9 and 4 become 4 and 9, equal bounds stay, and an infinity is ordered like any other
  // number. When either bound is NaN both stay where the caller put them.
  if (!std::isnan(s.start) && !std::isnan(s.end) && s.start > s.end) std::swap(s.start, s.end);
}

// ---- TimelineSpan

struct PyTimelineSpan {
  vt::Span span;
};

PyTimelineSpan span_new(std::string row, double start, double end, std::optional<std::string> style) {
  // The initialiser follows the field order of Span, with style before the two bounds, and not the
  // argument order of this function. start and end are both doubles, so exchanging them would
  // still compile, and order would then hide the mistake for ordinary numbers.
  PyTimelineSpan out{vt::Span{std::move(row), std::move(style), start, end}};
  order(out.span);
  return out;
}

std::string span_row(const PyTimelineSpan& self) { return self.span.row; }
// Reads the bound after ordering, so TimelineSpan("a", 9, 4) reports a start of 4 and an end of 9.
double span_start(const PyTimelineSpan& self) { return self.span.start; }
double span_end(const PyTimelineSpan& self) { return self.span.end; }

py::Result<std::string> span_repr(const PyTimelineSpan& self) {
  // Only the row text can fail here. The style is left out of the result, so two spans that differ
  // only in style print the same.
  py::Result<std::string> row = repr_str(self.span.row);
  if (!row) return row;
  return fmt::format("TimelineSpan({}, {}, {})", *row, number_text(self.span.start), number_text(self.span.end));
}

const py::Class<PyTimelineSpan>& span_class() {
  static const py::Class<PyTimelineSpan> cls(
      "pyvorn.chart.TimelineSpan",
      "A labelled range on a `Timeline` row (vorn_ext::chart::timeline::Span). The smaller bound becomes "
      "`start`; `style` draws the bar in its own style instead of the row's colour."
      "\n"
      "\n"
      "Arguments:\n"
      "  row         the row the span is drawn on.\n"
      "  start       the first value of the range.\n"
      "  end         the last value of the range.\n"
      "  style=None  the span's style, or None.",
      {
          py::init<&span_new>("TimelineSpan(row, start, end, *, style=None)"),
          py::getter<&span_row>("row", "The row the span is drawn on."),
          py::getter<&span_start>("start", "The first value of the range."),
          py::getter<&span_end>("end", "The last value of the range."),
          py::repr<&span_repr>(),
      });
  return cls;
}

// ---- Timeline

struct PyTimeline {
  vt::Timeline timeline;
};

py::Result<vt::Span> span_item(py::Borrowed item) {
  // A ready span is copied as it is; its bounds were ordered when it was constructed.
  if (const PyTimelineSpan* given = py::instance_value<PyTimelineSpan>(item)) return given->span;
  // The check accepts a tuple or a tuple subclass of exactly three items. A list such as ["a", 0,
  // 5] falls through to the type error at the end.
  if (PyTuple_Check(item.get()) && PyTuple_Size(item.get()) == 3) {
    // PyTuple_GetItem returns a borrowed reference, so nothing is released here; the tuple keeps
    // the row alive.
    PyObject* row = PyTuple_GetItem(item.get(), 0);
    if (row && PyUnicode_Check(row)) {
      py::Result<std::string> text = py::from_python<std::string>(row);
      if (!text) return py::err(std::move(text).error());
      // From here the shape is right, so a bound that cannot be converted returns its own error
      // rather than the general message about spans.
      py::Result<double> start = number(PyTuple_GetItem(item.get(), 1));
      if (!start) return py::err(std::move(start).error());
      py::Result<double> end = number(PyTuple_GetItem(item.get(), 2));
      if (!end) return py::err(std::move(end).error());
      // A triple has no place for a style, so the span gets none. The bounds are ordered as in
      // span_new, which makes ("a", 9, 4) equal to TimelineSpan("a", 9, 4).
      vt::Span s{std::move(text).value(), std::nullopt, *start, *end};
      order(s);
      return s;
    }
  }
  return py::err(py::type_error("a span is a TimelineSpan or a (row, start, end) triple"));
}

py::Result<vt::Milestone> milestone_item(py::Borrowed item) {
  std::optional<std::pair<py::Ref, py::Ref>> p = pair(item);
  // The label comes first and the position second, as in ("deploy", 12.5); with the two exchanged
  // the first part is not a str and the pair is refused.
  if (!p || !PyUnicode_Check(p->first.get())) return py::err(py::type_error("a milestone is a (label, at) pair"));
  py::Result<std::string> label = py::from_python<std::string>(p->first);
  if (!label) return py::err(std::move(label).error());
  py::Result<double> at = number(p->second);
  if (!at) return py::err(std::move(at).error());
  return vt::Milestone{std::move(label).value(), *at};
}

py::Result<PyTimeline> timeline_new(py::Borrowed spans, py::Borrowed milestones, std::optional<NumberPair> range,
                                    std::string charset_name, py::Borrowed format, std::optional<std::string> unit,
                                    bool compress, bool durations, std::optional<std::size_t> width) {
  // The charset and the format are converted before the spans and milestones are read, so a wrong
  // name fails without consuming an iterator passed as spans.
  auto cs = charset(charset_name);
  if (!cs) return py::err(std::move(cs).error());
  auto f = value_format(format);
  if (!f) return py::err(std::move(f).error());
  PyTimeline out;
  vt::Timeline& t = out.timeline;
  t.charset = *cs;
  t.format = *f;
  t.compress = compress;
  t.durations = durations;
  if (spans && !spans.is_none()) {
    // Spans are pushed one by one in iteration order, which also sets the order of the rows. The
    // first bad item ends the loop, and the spans pushed so far vanish with the local timeline.
    py::Result<py::Unit> read = py::for_each(spans, [&](py::Borrowed item) -> py::Result<py::Unit> {
      py::Result<vt::Span> s = span_item(item);
      if (!s) return py::err(std::move(s).error());
      t.push(std::move(s).value());
      return py::Unit{};
    });
    if (!read) return py::err(std::move(read).error());
  }
  py::Result<std::vector<vt::Milestone>> marks = each<vt::Milestone>(milestones, "milestones", &milestone_item);
  if (!marks) return py::err(std::move(marks).error());
  t.milestones = std::move(marks).value();
  // Both ends are set together or not at all; without a range the timeline keeps its default
  // bounds. The pair is stored as given, without the ordering that spans get.
  if (range) {
    t.range_low = range->low;
    t.range_high = range->high;
  }
  // A missing unit is stored as an empty string, so None and "" lead to the same timeline.
  t.unit = unit.value_or(std::string());
  // The width is set only when one was given; otherwise the timeline's default stays in force.
  if (width) t.width(*width);
  return out;
}

py::Result<py::Ref> timeline_rows(const PyTimeline& self) {
  // The names are asked of the timeline at each access, and the Python list is built anew from
  // them, so changing that list has no effect on the chart.
  const std::vector<std::string> rows = self.timeline.rows();
  py::Result<py::Ref> list = py::checked(PyList_New(static_cast<Py_ssize_t>(rows.size())));
  if (!list) return list;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    py::Result<py::Ref> name = py::new_str(rows[i]);
    if (!name) return name;
    // The list takes over the reference to the name, hence the release. Each slot is filled before
    // the list is returned.
    PyList_SetItem(list->get(), static_cast<Py_ssize_t>(i), std::move(name).value().release());
  }
  return list;
}

std::string timeline_repr(const PyTimeline& self) {
  // Counts distinct rows and not spans: three spans on rows "a", "b" and "a" give <Timeline 2
  // rows>.
  return fmt::format("<Timeline {} rows>", self.timeline.rows().size());
}

// Copies the timeline with its spans and milestones into an object the caller owns, separate from
// the Python wrapper.
std::unique_ptr<vorn::Renderable> timeline_renderable(const PyTimeline& self) {
  return std::make_unique<vt::Timeline>(self.timeline);
}

const py::Class<PyTimeline>& timeline_class() {
  static const py::Class<PyTimeline> cls(
      "pyvorn.chart.Timeline",
      "Labelled ranges on a numeric or seconds scale, overlaps stacked, with\nmilestones "
      "(vorn_ext::chart::timeline::Timeline). `spans` are `TimelineSpan`s or (row, start, end) tuples, "
      "`milestones` (label, at) pairs; long idle gaps are squeezed into a break unless `compress` is off or a "
      "`range` is given."
      "\n"
      "\n"
      "Arguments:\n"
      "  spans=None       the TimelineSpans.\n"
      "  milestones=None  (value, label) pairs marked on the axis, or None.\n"
      "  range=None       the (start, end) of the axis, or None for the spans'.\n"
      "  charset=\"auto\"   \"auto\", \"blocks\", \"braille\" or \"ascii\".\n"
      "  format=None      the number format of the axis, or None.\n"
      "  unit=None        the unit of the axis, or None.\n"
      "  compress=True    close long gaps between spans.\n"
      "  durations=True   write each span's length.\n"
      "  width=None       the width, or None for the available width.",
      {
          py::init<&timeline_new>("Timeline(spans=None, *, milestones=None, range=None, charset=\"auto\", "
                                  "format=None, unit=None, compress=True, durations=True, width=None)"),
          py::getter<&timeline_rows>("rows", "The distinct row names, in order of first appearance."),
          py::repr<&timeline_repr>(),
      });
  return cls;
}

}  // namespace

py::Result<py::Unit> add_timeline_classes(PyObject* m) {
  // A span is drawn only as part of a timeline, so it is added without a renderable function. An
  // error here is returned before Timeline is added.
  if (auto r = py::add_class_later<&span_class>(m, "TimelineSpan"); !r) return r;
  return renderable::add_renderable_class_later<&timeline_renderable, &timeline_class>(m, "Timeline");
}

}  // namespace pyvorn_native::chart
