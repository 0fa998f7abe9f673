// How a Text leaves Python: render, the render protocol methods, markup and repr.
#include <algorithm>

#include "pyvorn_native/segment/segment.h"
#include "pyvorn_native/style/convert.h"
#include "pyvorn_native/text/internal.h"
#include "vorn/markup.h"

namespace pyvorn_native::text::output {

// Turns a Text into Segments, console markup or a repr string. render and markup share one scheme:
// each span becomes an opening and a closing mark, the marks are sorted by offset with openings
// first, and one pass over them cuts the text where the styles change. render works in byte
// offsets and has the console resolve the styles, while markup takes character offsets from
// char_spans and turns them back into bytes to slice. Errors from Python calls travel up through
// Result, so a failing style lookup ends the render without a partial list.
struct Event {
  std::size_t offset;
  bool leaving;
  std::size_t number;
};

// Stable sort by offset, entering before leaving (insertion sort for few).
void sort_events(std::vector<Event>& events) {
  // An opening sorts before a closing at the same offset so that a span of zero length, say 4 to
  // 4, enters the stack before it leaves. In the other order the leave would find nothing and the
  // style would run on to the end.
  auto less = [](const Event& a, const Event& b) {
    if (a.offset != b.offset) return a.offset < b.offset;
    return !a.leaving && b.leaving;
  };
  if (events.size() <= 20) {
    for (std::size_t i = 1; i < events.size(); ++i) {
      Event e = events[i];
      std::size_t j = i;
      for (; j > 0 && less(e, events[j - 1]); --j) events[j] = events[j - 1];
      events[j] = e;
    }
  } else {
    std::stable_sort(events.begin(), events.end(), less);
  }
}

Result<Ref> render(const Text& self, Borrowed console, std::string_view end) {
  const vorn::Text& t = self.core();
  std::vector<vorn::Segment> segments;
  if (t.spans().empty()) {
    segments.emplace_back(t.plain());
  } else {
    Result<Ref> null_style = style::to_python(vorn::Style());
    if (!null_style) return null_style;
    std::vector<vorn::Style> styles;
    styles.reserve(t.spans().size() + 1);
    Result<vorn::Style> base = console_style(console, t.style(), *null_style);
    if (!base) return err(std::move(base).error());
    // Slot 0 of styles is the base and span i takes slot i + 1, the same numbers that the events
    // carry.
    styles.push_back(std::move(*base));
    for (const vorn::Span& s : t.spans()) {
      Result<vorn::Style> r = console_style(console, s.style, *null_style);
      if (!r) return err(std::move(r).error());
      styles.push_back(std::move(*r));
    }
    std::vector<Event> events;
    events.reserve(2 * t.spans().size() + 2);
    events.push_back({0, false, 0});
    for (std::size_t i = 0; i < t.spans().size(); ++i) events.push_back({t.spans()[i].start, false, i + 1});
    for (std::size_t i = 0; i < t.spans().size(); ++i) events.push_back({t.spans()[i].end, true, i + 1});
    events.push_back({t.plain().size(), true, 0});
    sort_events(events);
    std::vector<std::size_t> stack, sorted;
    // The loop stops one event short because each step needs the offset of the next one. For
    // "abcdef" with one span from 2 to 4 the events lie at 0, 2, 4 and 6, and the pieces are "ab",
    // "cd" and "ef", with style 0, styles 0 and 1, and style 0 again.
    for (std::size_t i = 0; i + 1 < events.size(); ++i) {
      const Event& e = events[i];
      if (!e.leaving) {
        stack.push_back(e.number);
      } else {
        auto at = std::find(stack.begin(), stack.end(), e.number);
        if (at != stack.end()) stack.erase(at);
      }
      const std::size_t next = events[i + 1].offset;
      if (next > e.offset) {
        sorted = stack;
        // Combining in number order lays later spans over earlier ones whatever order they were
        // entered in: a span that is first in the list but starts later still goes beneath.
        std::sort(sorted.begin(), sorted.end());
        vorn::Style combined;
        for (std::size_t n : sorted) combined = vorn::Style::combine(combined, styles[n]);
        // A span may reach past the text, so both ends are clamped; substr would throw for a start
        // beyond the size.
        const std::size_t a = std::min(e.offset, t.plain().size());
        const std::size_t b = std::min(next, t.plain().size());
        segments.emplace_back(t.plain().substr(a, b > a ? b - a : 0), std::move(combined));
      }
    }
  }
  if (!end.empty()) segments.emplace_back(std::string(end));
  return segment::to_python(segments);
}

Result<Ref> vorn_console(Borrowed self, Borrowed console, Borrowed options) {
  Result<Ref> method = py::getattr(console, "render");
  if (!method) return method;
  return checked(PyObject_CallFunctionObjArgs(method->get(), self.get(), options.get(), nullptr));
}

Result<Ref> vorn_measure(const Text& self, Borrowed, Borrowed) {
  const vorn::Measurement m = self.core().measurement();
  Result<Ref> module = py::import("pyvorn._native");
  if (!module) return module;
  Result<Ref> cls = py::getattr(*module, "Measurement");
  if (!cls) return cls;
  return checked(PyObject_CallFunction(cls->get(), "nn", static_cast<Py_ssize_t>(m.minimum),
                                       static_cast<Py_ssize_t>(m.maximum)));
}

std::string tag_text(const vorn::StyleType& style) {
  // A null style gives an empty string, which markup takes as the sign to write no tag.
  if (const vorn::Style* s = style.as_style()) return s->is_null() ? std::string() : s->definition();
  return *style.as_name();
}

std::string markup(const Text& self) {
  const vorn::Text& t = self.core();
  const ops::CharIndex index(t.plain());
  const std::size_t n = index.chars();
  struct Marker {
    std::size_t offset;
    bool closing;
    const vorn::StyleType* style;
  };
  std::vector<ops::CharSpan> spans = ops::char_spans(t);
  std::vector<Marker> markers;
  markers.reserve(2 * spans.size() + 2);
  markers.push_back({0, false, &t.style()});
  for (const ops::CharSpan& s : spans) markers.push_back({s.start, false, &s.style});
  for (const ops::CharSpan& s : spans) markers.push_back({s.end, true, &s.style});
  // Among marks at the same offset the base style opens first and closes last, because its marks
  // are pushed at the two ends and the sort is stable.
  markers.push_back({n, true, &t.style()});
  std::stable_sort(markers.begin(), markers.end(), [](const Marker& a, const Marker& b) {
    if (a.offset != b.offset) return a.offset < b.offset;
    return !a.closing && b.closing;
  });
  // Plain text between tags is escaped in one piece: escape doubles its final
  // backslashes for the tag after them, which stay as they are at the very end.
  std::string out;
  std::string_view pending;
  auto flush = [&](bool tag_follows) {
    out += vorn::markup::escape(pending);
    if (!tag_follows) {
      const std::size_t last = pending.find_last_not_of('\\');
      out.resize(out.size() - (pending.size() - (last == std::string_view::npos ? 0 : last + 1)));
    }
    pending = {};
  };
  std::size_t p = 0;
  for (const Marker& m : markers) {
    if (p < m.offset) {
      const std::size_t a = index.to_byte(std::min(p, n)), b = index.to_byte(std::min(m.offset, n));
      // When a mark without a tag was skipped, pending still holds the text before it, so the
      // slice grows from its old start and the whole run is escaped together.
      const std::size_t from = pending.empty() ? a : static_cast<std::size_t>(pending.data() - t.plain().data());
      pending = std::string_view(t.plain()).substr(from, b - from);
      p = m.offset;
    }
    const std::string tag = tag_text(*m.style);
    if (tag.empty()) continue;
    flush(true);
    out += m.closing ? "[/" : "[";
    out += tag;
    out += ']';
  }
  flush(false);
  return out;
}

Result<std::string> text_repr(const Text& self) {
  Result<Ref> plain_str = py::new_str(self.core().plain());
  if (!plain_str) return err(std::move(plain_str).error());
  Result<std::string> plain = py::repr_of(*plain_str);
  if (!plain) return plain;
  Result<Ref> spans = spans_of(self.core());
  if (!spans) return err(std::move(spans).error());
  Result<std::string> spans_text = py::repr_of(*spans);
  if (!spans_text) return spans_text;
  Result<Ref> style = base_style_of(self.core());
  if (!style) return err(std::move(style).error());
  Result<std::string> style_text = py::repr_of(*style);
  if (!style_text) return style_text;
  return "<text " + *plain + " " + *spans_text + " " + *style_text + ">";
}

}  // namespace pyvorn_native::text::output
