// Print items: what one print collects from its objects, and how each item
// renders.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pyvorn_native/code/pretty/pretty.h"
#include "pyvorn_native/console/print.h"
#include "pyvorn_native/convert.h"
#include "pyvorn_native/renderable/cast.h"
#include "pyvorn_native/renderable/object.h"
#include "pyvorn_native/renderable/registry.h"
#include "pyvorn_native/renderable/str.h"
#include "pyvorn_native/segment/segment.h"
#include "pyvorn_native/text/text.h"
#include "vorn/align.h"
#include "vorn/highlighter.h"
#include "vorn/text_render.h"

namespace pyvorn_native::console {

namespace {

// Adapts finished segments to the Renderable interface. Both the console and the options are
// ignored, so a new width no longer changes the output. The stored segments stay in place, so the
// object can be rendered more than once.
class RawSegments final : public vorn::Renderable {
 public:
  explicit RawSegments(Segments s) : segments_(std::move(s)) {}
  Segments vorn_render(const vorn::Console&, const vorn::ConsoleOptions&) const override {
    return renderable::unterminated(segments_);
  }

 private:
  Segments segments_;
};

// Shared by the boxed, native and pretty items. The options are copied first, so a width narrowed
// here does not leak into the items rendered after this one.
py::Result<Segments> render_boxed(const vorn::Renderable& r, const vorn::Console& console,
                                  const vorn::ConsoleOptions& options, bool block) {
  vorn::ConsoleOptions opts = options;
  // An explicit justify needs the full width to place the content in, so narrowing is kept to
  // blocks with the default justify that ask to be fitted.
  if (block && opts.justify == vorn::Justify::Default && r.fit_to_measurement()) {
    vorn::Measurement m = r.measure(console, opts);
    // Narrows but never widens, and never goes below one cell. With max_width 80, a measured
    // maximum of 30 gives 30, one of 120 stays at 80 and one of 0 gives 1.
    opts.max_width = std::max<std::size_t>(1, std::min(opts.max_width, m.maximum));
  }
  Segments segs = console.render(r, opts);
  // The render returns plain segments and has no way to return a Python error, so an error raised
  // on the way is picked up here. It has to be taken before the segments are used: if one is
  // pending they are dropped.
  if (auto e = renderable::take_pending()) return py::err(std::move(*e));
  return block ? renderable::terminated(std::move(segs)) : segs;
}

// The console's highlighter applied to a text (a Python callable taking and
// returning a Text).
py::Result<vorn::Text> highlight_with(py::Borrowed highlighter, vorn::Text text) {
  // The Python object stays referenced until the return, because the highlighter may put its
  // result into this object instead of returning it.
  auto py_text = text::from_core(std::move(text));
  if (!py_text) return py::err(std::move(py_text).error());
  auto out = py::checked(PyObject_CallFunctionObjArgs(highlighter.get(), py_text->get(), nullptr));
  if (!out) return py::err(std::move(out).error());
  auto t = text::as_text(*out);
  if (!t) return py::err(std::move(t).error());
  if (!*t) {
    // A highlighter that changes the text in place and returns something else.
    auto again = text::as_text(*py_text);
    if (!again) return py::err(std::move(again).error());
    return std::move(**again);
  }
  return std::move(**t);
}

}  // namespace

// The text of `str(obj)`, unstyled.
py::Result<vorn::Text> str_text(py::Borrowed obj) {
  auto s = py::str_of(obj);
  if (!s) return py::err(std::move(s).error());
  return vorn::Text{std::string_view(*s)};
}

// With `highlight` set, styles are added in place by one highlighter, built on first use and
// shared by later calls. Otherwise the text stays plain.
py::Result<vorn::Text> repr_text(py::Borrowed obj, bool highlight) {
  auto s = py::repr_of(obj);
  if (!s) return py::err(std::move(s).error());
  vorn::Text t{std::string_view(*s)};
  if (highlight) {
    static const vorn::ReprHighlighter repr;
    repr.highlight(t);
  }
  return t;
}

py::Result<RenderablePtr> pretty_for_print(py::Borrowed obj, bool highlight) {
  return code::pretty::pretty_for_print(obj, highlight);
}

// Renders by kind, and an error from Python code is returned instead of partial output. At zero
// width nothing comes out, not even the item's `end`.
py::Result<Segments> render_item(const Item& item, const vorn::Console& console, const vorn::ConsoleOptions& options) {
  if (options.max_width == 0) return Segments{};
  switch (item.kind) {
    case Item::Kind::TextRun: {
      Segments segs = vorn::text_render::render(item.text, console, options);
      // The end is added after layout, so it takes no part in wrapping or justification. An empty
      // end adds no segment.
      if (!item.end.empty()) segs.emplace_back(item.end);
      return segs;
    }
    case Item::Kind::BoxedBlock:
      return render_boxed(*item.boxed, console, options, true);
    case Item::Kind::BoxedInline:
      return render_boxed(*item.boxed, console, options, false);
    case Item::Kind::ProtocolObject: {
      auto segs = renderable::render_object(item.object, console, options);
      if (!segs) return segs;
      // Output from a Python object may hold newlines inside a segment's text, so it is split
      // before it joins the other items' segments.
      return segment::split_newlines(std::move(*segs));
    }
    case Item::Kind::RawSegments:
      // The item is const and keeps its segments, so the caller gets a copy.
      return item.segments;
    case Item::Kind::NativeObject: {
      auto r = renderable::to_renderable(item.object);
      if (!r) return py::err(std::move(r).error());
      // The flag is inverted: an item that ends inline is rendered as a non-block, so it is
      // neither fitted to its measurement nor given a closing newline.
      return render_boxed(**r, console, options, !item.ends_inline);
    }
    case Item::Kind::PrettyObject: {
      auto r = pretty_for_print(item.object, item.highlight);
      if (!r) return py::err(std::move(r).error());
      return render_boxed(**r, console, options, true);
    }
  }
  return Segments{};
}

// Consumes the item and gives one renderable, for callers that wrap it in something else, as
// aligned_item and the log row do. Little is rendered here: a protocol object is only wrapped, so
// its errors appear at render time, while converting a native or pretty object can fail at once.
py::Result<RenderablePtr> into_box(Item item) {
  switch (item.kind) {
    case Item::Kind::TextRun:
      // The end travels with the text, since a renderable has no separate field for it as an item
      // does.
      return RenderablePtr(std::make_unique<renderable::TextWithEnd>(std::move(item.text), std::move(item.end)));
    case Item::Kind::ProtocolObject:
      return RenderablePtr(std::make_unique<renderable::PyRenderable>(item.object, std::nullopt));
    case Item::Kind::RawSegments:
      return RenderablePtr(std::make_unique<RawSegments>(std::move(item.segments)));
    case Item::Kind::NativeObject:
      return renderable::to_renderable(item.object);
    case Item::Kind::PrettyObject:
      return pretty_for_print(item.object, item.highlight);
    case Item::Kind::BoxedBlock:
    case Item::Kind::BoxedInline:
      return std::move(item.boxed);
  }
  return py::err(py::internal_failure("unknown print item"));
}

// Whether `obj` (not a class) has `__vorn_console__`.
py::Result<bool> has_console_protocol(py::Borrowed obj) {
  // A class that defines the method for its instances also has the attribute itself, but could not
  // be rendered without an instance. Answering false sends it on to the later checks in collect.
  if (PyType_Check(obj.get())) return false;
  return py::has_attr_named<"__vorn_console__">(obj);
}

// Matching is exact and in lower case. Any other value gives no alignment rather than an error;
// collect has already run the same text through convert::justify by then.
std::optional<vorn::HorizontalAlign> alignment_of(const std::optional<std::string>& justify_text) {
  if (!justify_text) return std::nullopt;
  if (*justify_text == "left") return vorn::HorizontalAlign::Left;
  if (*justify_text == "center") return vorn::HorizontalAlign::Center;
  if (*justify_text == "right") return vorn::HorizontalAlign::Right;
  return std::nullopt;
}

// The result is a block whatever kind went in, so an item that would have ended inline takes up
// whole lines once aligned.
py::Result<Item> aligned_item(Item item, vorn::HorizontalAlign align) {
  auto boxed = into_box(std::move(item));
  if (!boxed) return py::err(std::move(boxed).error());
  vorn::AlignSpec spec;
  spec.align = align;
  spec.pad = true;
  Item wrapped;
  wrapped.kind = Item::Kind::BoxedBlock;
  wrapped.boxed =
      std::make_unique<vorn::Align>(std::shared_ptr<const vorn::Renderable>(std::move(*boxed)), std::move(spec));
  return wrapped;
}

// Walks the objects in order. Neighbouring texts gather in `run` and become one item joined by
// `sep`, while any other object closes the run and stands alone. Two strings, a table and a string
// thus give three items: text, table, text. No objects give an empty list, without an `end`.
py::Result<std::vector<Item>> collect(const std::vector<py::Ref>& objects, const std::string& sep,
                                      const std::string& end, const std::optional<std::string>& justify_text,
                                      const Switches& sw, bool alignment) {
  std::optional<std::string_view> jt;
  if (justify_text) jt = *justify_text;
  auto justify = convert::justify(jt);
  if (!justify) return py::err(std::move(justify).error());
  // Applies to the items passed through `add`. Text runs carry the justify themselves and are not
  // wrapped.
  const std::optional<vorn::HorizontalAlign> align = alignment ? alignment_of(justify_text) : std::nullopt;
  std::vector<Item> items;
  std::vector<vorn::Text> run;
  // An empty run adds nothing, so two tables in a row have no blank text item, with its `end`,
  // between them.
  auto flush = [&] {
    if (run.empty()) return;
    Item item;
    item.kind = Item::Kind::TextRun;
    const vorn::Text& first = run.front();
    if (run.size() == 1 && first.style().is_null_style() && !first.tab_size() && !first.no_wrap() &&
        !first.overflow() && !first.justify()) {
      // What joining makes of one text without a base style or layout of its
      // own: the text itself, laid out as the separator.
      item.text = std::move(run.front());
      if (*justify != vorn::Justify::Default) item.text.set_justify(*justify);
    } else {
      vorn::Text separator{std::string_view(sep)};
      if (*justify != vorn::Justify::Default) separator.set_justify(*justify);
      // The separator is the base of the joined text, which is why the justify is set on it and
      // not on the parts.
      item.text = separator.join(run);
    }
    item.end = end;
    items.push_back(std::move(item));
    run.clear();
  };
  auto add = [&](Item item) -> py::Result<py::Unit> {
    // Text gathered so far came before this object, so it has to be placed first or the output
    // would change order.
    flush();
    if (align) {
      auto wrapped = aligned_item(std::move(item), *align);
      if (!wrapped) return py::err(std::move(wrapped).error());
      items.push_back(std::move(*wrapped));
    } else {
      items.push_back(std::move(item));
    }
    return py::Unit{};
  };
  for (const py::Ref& original : objects) {
    // Classification below works on the result of the cast, not on the original. `cast` lives to
    // the end of this pass and keeps `obj` valid; an item that outlives the pass takes its own
    // reference.
    auto cast = renderable::vorn_cast(original);
    if (!cast) return py::err(std::move(cast).error());
    py::Borrowed obj = *cast;
    if (PyUnicode_Check(obj.get())) {
      auto s = py::from_python<std::string_view>(obj);
      if (!s) return py::err(std::move(s).error());
      // The built-in highlighter adds styles alone; unseen, they are not made.
      const bool highlight = sw.highlight && !(sw.styles_unseen && !sw.highlighter && sw.installed.empty());
      // Markup and emoji codes are handled for real strings alone. The str() of another object,
      // made further down, is taken literally.
      auto t = renderable::render_str_with(*s, sw.emoji, sw.markup, highlight, sw.installed, sw.highlighter,
                                           sw.emoji_variant);
      if (!t) return py::err(std::move(t).error());
      run.push_back(std::move(*t));
      continue;
    }
    // A Text that is being changed is refused with its borrow error rather
    // than shown through its str().
    auto as_text = text::as_text(obj);
    if (!as_text) return py::err(std::move(as_text).error());
    if (*as_text) {
      run.push_back(std::move(**as_text));
      continue;
    }
    Item item;
    item.object = py::Ref::borrow(obj);
    // The order of the tests decides the kind: inline-ending objects first, as they also need the
    // flag, then other registered types, then the protocol, then containers to pretty-print, and
    // str() for the rest.
    if (renderable::ends_inline(obj)) {
      item.kind = Item::Kind::NativeObject;
      item.ends_inline = true;
    } else if (!renderable::lookup(obj)) {
      auto proto = has_console_protocol(obj);
      if (!proto) return py::err(std::move(proto).error());
      if (*proto) {
        item.kind = Item::Kind::ProtocolObject;
      } else {
        auto expandable = renderable::is_expandable(obj);
        if (!expandable) return py::err(std::move(expandable).error());
        if (*expandable) {
          item.kind = Item::Kind::PrettyObject;
          // The pretty form is built when the item is rendered or boxed, so the switch has to be
          // stored with it.
          item.highlight = sw.highlight;
        } else {
          auto made = str_text(obj);
          if (!made) return py::err(std::move(made).error());
          vorn::Text t = std::move(*made);
          // A highlighter given for this print replaces the default one. The installed
          // highlighters are not consulted on this path.
          if (sw.highlight) {
            if (sw.highlighter) {
              auto h = highlight_with(sw.highlighter, std::move(t));
              if (!h) return py::err(std::move(h).error());
              t = std::move(*h);
            } else {
              static const vorn::ReprHighlighter repr;
              repr.highlight(t);
            }
          }
          // Joining the run keeps plain values on the line of their neighbours: "a", 1, "b" with a
          // space as separator prints as "a 1 b".
          run.push_back(std::move(t));
          continue;
        }
      }
    } else {
      item.kind = Item::Kind::NativeObject;
    }
    if (auto r = add(std::move(item)); !r) return py::err(std::move(r).error());
  }
  // Text after the last non-text object is still waiting in the run and would be lost without
  // this.
  flush();
  return items;
}

}  // namespace pyvorn_native::console
