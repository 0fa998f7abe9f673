/*
 * Turns renderables into fitted lines, checks and resolves style and label arguments, and runs the
 * registration steps of the module. Style arguments take two paths: style_object keeps the Python
 * object and style_value reads it later, while checked_style keeps a native value that
 * parsed_style or resolve_style makes concrete. Conversions report failure through py::Result;
 * resolve_style instead falls back to the null style, so rendering goes on. No state is kept here
 * between calls.
 */
#include "pyvorn_native/renderables/common.h"

#include <algorithm>

#include "pyvorn_native/renderable/object.h"
#include "pyvorn_native/renderable/state.h"
#include "pyvorn_native/renderables/classes.h"
#include "pyvorn_native/style/convert.h"
#include "pyvorn_native/text/text.h"
#include "vorn/console.h"
#include "vorn/markup.h"
#include "vorn/padding.h"

namespace pyvorn_native::renderables {

namespace {

// A StyleType holds either a name or a concrete style, so when as_name gives null the as_style
// pointer is taken to be set.
std::string style_text(const vorn::StyleType& style) {
  if (const std::string* name = style.as_name()) return *name;
  return style.as_style()->definition();
}

}  // namespace

// Each helper gives null for an object of another class, so the next one is tried. One level is
// unwrapped per call: a Styled around a Group gives the Group, not the Group's last element.
py::Borrowed end_child(py::Borrowed obj) {
  if (py::Borrowed child = styled_child(obj)) return child;
  if (py::Borrowed child = constrain_child(obj)) return child;
  return group_last(obj);
}

std::string text_markup(const vorn::Text& text) {
  struct Entry {
    std::size_t start, end;
    std::string style;
    bool open = false;
  };
  const std::string& plain = text.plain();
  const std::size_t length = plain.size();
  std::vector<Entry> entries;
  auto add = [&](std::size_t start, std::size_t end, const vorn::StyleType& style) {
    std::string s = style_text(style);
    if (s.empty() || s == "none") return;
    entries.push_back(Entry{start, end, std::move(s)});
  };
  add(0, length, text.style());
  for (const vorn::Span& span : text.spans()) {
    // A span that is empty or begins at or past the end covers no text. One that runs over the end
    // is cut: 2 to 9 over 5 bytes becomes 2 to 5.
    if (span.start >= span.end || span.start >= length) continue;
    add(span.start, std::min(span.end, length), span.style);
  }
  // The sorted, distinct bounds cut the text into pieces within which no tag changes. With "abcd",
  // red on 0 to 2 and bold on 1 to 4, the bounds are 0, 1, 2, 4 and the result is
  // "[red]a[bold]b[/red]cd". Empty text leaves the single bound 0, so the loop writes nothing, not
  // even the base style.
  std::vector<std::size_t> bounds{0, length};
  for (const Entry& e : entries) {
    bounds.push_back(e.start);
    bounds.push_back(e.end);
  }
  std::sort(bounds.begin(), bounds.end());
  bounds.erase(std::unique(bounds.begin(), bounds.end()), bounds.end());
  std::string out;
  for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
    const std::size_t a = bounds[i], b = bounds[i + 1];
    // Closing tags come before the opening tags of the same position, and in reverse order of
    // entry, so tags opened last are closed first.
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
      if (it->open && it->end == a) {
        out += "[/" + it->style + "]";
        it->open = false;
      }
    }
    for (Entry& e : entries) {
      if (e.start == a) {
        out += "[" + e.style + "]";
        e.open = true;
      }
    }
    out += vorn::markup::escape(std::string_view(plain).substr(a, b - a));
  }
  return out;
}

vorn::Lines render_lines(const vorn::Renderable& renderable, const vorn::Console& console,
                         const vorn::ConsoleOptions& options, const std::optional<vorn::Style>& style, bool pad,
                         bool keep_long) {
  const std::size_t width = options.max_width;
  const bool styled = style && !style->is_null();
  Segments segments;
  // At width 0 the renderable is not called at all; a fixed height below still yields its rows.
  if (width > 0) segments = renderable.vorn_render(console, options);
  if (styled) segments = vorn::Segment::apply_style(segments, *style);
  vorn::Lines lines = split_lines(std::move(segments));
  std::optional<vorn::Style> fill = styled ? style : std::nullopt;
  for (vorn::Line& line : lines) {
    const std::size_t cells = vorn::line_cell_length(line);
    // A line that is too wide is cropped unless keep_long; any other line is touched only with
    // pad. At width 10, a line of 12 cells is cut to 10, and one of 7 cells is filled to 10 when
    // pad is set.
    if (cells > width ? !keep_long : pad) line = vorn::Segment::adjust_line_length(line, width, fill);
  }
  if (options.height) {
    const std::size_t height = *options.height;
    // Rows over the height are dropped from the bottom. Missing ones are added as full-width
    // blanks whether or not pad is set.
    if (lines.size() > height) lines.resize(height);
    while (lines.size() < height) lines.push_back(vorn::Line{vorn::Segment(std::string(width, ' '), fill)});
  }
  return lines;
}

Segments join_lines(vorn::Lines lines) { return vorn::padding::join_rows(std::move(lines)); }

vorn::Lines split_lines(Segments segments) {
  segments = renderable::terminated(std::move(segments));
  return vorn::Segment::split_lines(segments);
}

vorn::Style resolve_style(const vorn::Console& console, const std::optional<vorn::StyleType>& style) {
  if (!style) return vorn::Style();
  // A concrete style needs no lookup. A name goes through the console, and a failed lookup is
  // swallowed here.
  if (const vorn::Style* s = style->as_style()) return *s;
  vorn::VornResult<vorn::Style> r = console.get_style(*style);
  return r ? *r : vorn::Style();
}

py::Result<py::Ref> style_object(py::Borrowed value) {
  if (!value || value.is_none()) return py::Ref();
  // The converted value is dropped: the conversion serves as the type check, and the caller's own
  // object is what is kept.
  py::Result<std::optional<vorn::StyleType>> checked = style::style_type(value);
  if (!checked) return py::err(std::move(checked).error());
  return py::Ref::borrow(value);
}

py::Result<std::optional<vorn::StyleType>> style_value(const py::Ref& style) {
  if (!style) return std::optional<vorn::StyleType>();
  return style::style_type(style);
}

py::Result<std::optional<vorn::StyleType>> checked_style(py::Borrowed value) {
  if (!value || value.is_none()) return std::optional<vorn::StyleType>();
  // Parsing is done for its error alone. The value returned comes from style_type, so a name is
  // still looked up when it is used.
  py::Result<std::optional<vorn::Style>> parsed = style::resolved_style(value);
  if (!parsed) return py::err(std::move(parsed).error());
  return style::style_type(value);
}

py::Result<py::Ref> style_type_to_py(const vorn::StyleType& style) {
  if (const std::string* name = style.as_name()) return py::new_str(*name);
  return style::to_python(*style.as_style());
}

py::Result<vorn::Style> parsed_style(const vorn::StyleType& style) {
  if (const vorn::Style* s = style.as_style()) return *s;
  return style::parse_style(*style.as_name());
}

py::Result<Label> label_arg(py::Borrowed value, const char* message) {
  if (!value || value.is_none()) return Label();
  py::Result<std::optional<vorn::Text>> text = text::as_text(value);
  if (!text) return py::err(std::move(text).error());
  // An empty optional means the value is not a Text, which leads on to the str test; a failed
  // conversion has already returned above.
  if (*text) return Label(std::move(**text));
  if (PyUnicode_Check(value.get())) {
    py::Result<std::string> s = py::From<std::string>::convert(value);
    if (!s) return py::err(std::move(s).error());
    return Label(std::move(*s));
  }
  return py::err(py::type_error(message));
}

py::Result<py::Ref> label_to_py(const Label& label) {
  if (const std::string* s = std::get_if<std::string>(&label)) return py::new_str(*s);
  if (const vorn::Text* t = std::get_if<vorn::Text>(&label)) return text::from_core(*t);
  return py::Ref::none();
}

std::size_t ambient_height(const vorn::Console& console, const vorn::ConsoleOptions& options) {
  if (options.height) return *options.height;
  if (const renderable::Ambient* amb = renderable::current_ambient()) return amb->size.height;
  return console.size().height;
}

std::optional<py::Result<py::Ref>> lazy_attr(std::string_view name) {
  // The layout's names are tried first. A found attribute whose creation failed is returned as
  // that error and does not fall through to the spinner's names.
  std::optional<py::Result<py::Ref>> found = layout::lazy_attr(name);
  return found ? std::move(found) : spinner_lazy_attr(name);
}

py::Result<py::Unit> register_(PyObject* module) {
  using Step = py::Result<py::Unit> (*)(PyObject*);
  static constexpr Step STEPS[] = {
      register_rule,        register_padding, register_align,   register_vertical_center,
      register_constrain,   register_styled,  register_group,   register_renderables,
      register_group_fn,    register_measure, register_columns, register_tree,
      layout::register_,    register_bar,     register_spinner,
  };
  // The first failing step ends the loop, and what earlier steps added to the module stays there.
  for (Step step : STEPS) {
    py::Result<py::Unit> r = step(module);
    if (!r) return r;
  }
  return py::Unit{};
}

}  // namespace pyvorn_native::renderables
