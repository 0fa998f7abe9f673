// Table: columns and rows of renderables. The object keeps checked, converted
// values; each print builds a new engine table from them.
#include <memory>
#include <variant>

#include <fmt/format.h>

#include "pyvorn_native/box/box.h"
#include "pyvorn_native/convert.h"
#include "pyvorn_native/errors.h"
#include "pyvorn_native/limits.h"
#include "pyvorn_native/renderable/cast.h"
#include "pyvorn_native/renderable/object.h"
#include "pyvorn_native/renderable/registry.h"
#include "pyvorn_native/renderable/str.h"
#include "pyvorn_native/renderables/common.h"
#include "pyvorn_native/renderables/table.h"
#include "pyvorn_native/style/convert.h"
#include "pyvorn_native/text/text.h"
#include "vorn/interrupt.h"
#include "vorn/table.h"
#include "pyvorn_native/py/later.h"

namespace pyvorn_native::renderables {

namespace {

using py::Borrowed;
using py::Ref;
using py::Result;
using Unit = py::Unit;

// The default limit of check_width, so width, min_width and max_width share it at both table and
// column level. A ratio is a share and not a size, so it is checked against MAX_RATIO instead.
constexpr uint64_t MAX_WIDTH = limits::MAX_DIMENSION;
// The largest unsigned 32-bit value: a ratio of 4294967295 is accepted, 4294967296 is refused.
constexpr uint64_t MAX_RATIO = 4294967295ULL;

// A str cell: the str, held, and its UTF-8 text, which lives as long as the
// str does.
struct StrCell {
  // This Ref is not the Ref alternative of CellSpec, so each_object and clear pass over it. That
  // is sound because an exact str refers to no other object and cannot be part of a reference
  // cycle.
  Ref object;
  // A view into the buffer owned by `object`. The two must be moved and dropped together; keeping
  // the view after the str is released would leave it dangling.
  std::string_view text;
};

// One cell as given: markup source (a str as it is, or a copy of the text of
// a str subclass; None is empty), a copy of a Text, or a renderable object.
using CellSpec = std::variant<std::string, StrCell, std::shared_ptr<const vorn::Text>, Ref>;

// One column as the caller described it. The defaults matter by themselves: add_header and add_row
// build columns from them and set just one field, so changing a default here changes those columns
// too.
struct ColumnSpec {
  CellSpec header = std::string();
  CellSpec footer = std::string();
  // Already resolved to plain styles by add_column, unlike the table and row styles, which are
  // kept as StyleType.
  std::optional<vorn::Style> header_style, footer_style, style;
  vorn::Justify justify = vorn::Justify::Left;
  vorn::VerticalAlign vertical = vorn::VerticalAlign::Top;
  vorn::Overflow overflow = vorn::Overflow::Ellipsis;
  // Unset means that to_renderable leaves the engine column's own value alone. Set values have
  // passed check_width in add_column before they get here.
  std::optional<uint64_t> width, min_width, max_width, ratio;
  bool no_wrap = false;
  // Three states: true and false are passed on to the engine column, while unset leaves the engine
  // column as it was created.
  std::optional<bool> highlight;
};

// One row. It may hold fewer cells than the table has columns, but never more, because add_row
// appends columns until the row fits and nothing here removes a column.
struct RowSpec {
  std::vector<CellSpec> cells;
  std::optional<vorn::StyleType> style;
  bool end_section = false;
};

using Annotation = Label;

// The state behind one Python Table. Setters change it in place and to_renderable only reads it,
// so the same object can be printed, changed and printed again. The defaults are what grid starts
// from.
struct PyTable {
  std::optional<uint64_t> width, min_width;
  Annotation title, caption;
  std::vector<ColumnSpec> columns;
  std::vector<RowSpec> rows;
  std::vector<vorn::StyleType> row_styles;
  vorn::StyleType header_style = vorn::StyleType("table.header");
  vorn::StyleType footer_style = vorn::StyleType("table.footer");
  std::optional<vorn::StyleType> title_style, caption_style, border_style, style;
  // Stored unchecked by make and set_leading; to_renderable applies the limit once the number of
  // rows is known.
  uint64_t leading = 0;
  vorn::PaddingSizes padding{0, 1, 0, 1};
  // Unset means no border. The initial value is a real box, so grid has to reset it.
  std::optional<vorn::Box> box = vorn::box::HEAVY_HEAD;
  std::optional<bool> safe_box;
  bool show_header = true, show_footer = false, show_edge = true, show_lines = false;
  bool expand = false, collapse_padding = false, pad_edge = true, highlight = false;
  vorn::Justify title_justify = vorn::Justify::Center;
  vorn::Justify caption_justify = vorn::Justify::Center;

  // Calls `f` on the Python objects held as cells: column by column the header then the footer,
  // then the rows in order. Markup and Text cells are skipped. The first non-zero result ends the
  // walk and is returned, which serves both traverse and the yes-or-no question in native_table.
  template <typename F>
  int each_object(F&& f) const {
    // Zero means "carry on", so cells that hold no object can never stop the walk.
    auto visit_cell = [&](const CellSpec& c) {
      const Ref* r = std::get_if<Ref>(&c);
      return r ? f(*r) : 0;
    };
    for (const ColumnSpec& col : columns) {
      if (int e = visit_cell(col.header)) return e;
      if (int e = visit_cell(col.footer)) return e;
    }
    for (const RowSpec& row : rows) {
      for (const CellSpec& c : row.cells) {
        if (int e = visit_cell(c)) return e;
      }
    }
    return 0;
  }
  // Reports the held objects to Python's garbage collector, whose protocol also wants a non-zero
  // visit result returned at once. If a new field holds arbitrary Python objects, each_object and
  // clear must both learn about it, or cycles through that field will not be collected.
  int traverse(visitproc visit, void* arg) const {
    return each_object([&](const Ref& r) { return r.visit(visit, arg); });
  }
  // Breaks reference cycles, for example a cell object that refers back to this table. The numbers
  // of columns, rows and cells stay the same; just the object cells become empty markup.
  void clear() {
    // Collects the references so that they are released when the function returns, after all cells
    // have been emptied. Releasing one can run Python code that reaches this table again, and it
    // must not find the vectors half cleared.
    std::vector<Ref> dropped;
    auto clear_cell = [&](CellSpec& c) {
      if (Ref* r = std::get_if<Ref>(&c)) {
        dropped.push_back(std::move(*r));
        // Replaces the moved-from Ref with an empty string, so a later print sees an empty cell
        // rather than a null object.
        c = std::string();
      }
    };
    for (ColumnSpec& col : columns) {
      clear_cell(col.header);
      clear_cell(col.footer);
    }
    for (RowSpec& row : rows) {
      for (CellSpec& c : row.cells) clear_cell(c);
    }
  }
};

// ---- argument readers

// Reads one cell into `out`, built in place.
Result<Unit> read_cell(Borrowed value, CellSpec& out) {
  // The common case first: no str is a Text. A str is kept as it is (its
  // text is checked now); the text of a subclass is copied.
  if (value && PyUnicode_Check(value.get())) {
    // Converting here means that a str whose text cannot be read is refused when the cell is
    // given, not in the middle of a later print.
    Result<std::string_view> s = py::From<std::string_view>::convert(value);
    if (!s) return py::err(std::move(s).error());
    // An instance of a str subclass can carry attributes and so take part in a cycle. Holding it
    // in a StrCell would hide that reference from the garbage collector, hence the plain copy of
    // its text.
    if (PyUnicode_CheckExact(value.get())) {
      out.emplace<StrCell>(StrCell{Ref::borrow(value), *s});
    } else {
      out.emplace<std::string>(*s);
    }
    return Unit{};
  }
  // Tried before the general renderable test, so that a Text is stored as a copy and does not end
  // up as a held Python object, which would make native_table turn the whole table down.
  Result<std::optional<vorn::Text>> text = text::as_text(value);
  if (!text) return py::err(std::move(text).error());
  if (*text) {
    // The shared pointer to const lets push_cell hand the same Text to the engine table of each
    // print. Nobody may change it through this pointer.
    out.emplace<std::shared_ptr<const vorn::Text>>(std::make_shared<const vorn::Text>(std::move(**text)));
    return Unit{};
  }
  // A missing value and None end up the same. The cell still exists and takes its place in the
  // row, so add_row("a", None, "c") gives three cells.
  if (!value || value.is_none()) {
    out.emplace<std::string>();
    return Unit{};
  }
  // The test can itself fail with an error, which is passed on unchanged. A plain "no" leads to
  // the NotRenderableError below.
  Result<bool> ok = renderable::is_renderable(value);
  if (!ok) return py::err(std::move(ok).error());
  if (*ok) {
    // Held by reference and not copied: changes made to the object after this call can show up in
    // the next print.
    out.emplace<Ref>(Ref::borrow(value));
    return Unit{};
  }
  // The message names the type, not the value: an unsuitable object of class Foo gives "unable to
  // render Foo; a string or other renderable object is required". Reading the name can fail too,
  // and then that error is the one returned.
  Result<Ref> name = py::getattr(reinterpret_cast<PyObject*>(Py_TYPE(value.get())), "__name__");
  if (!name) return py::err(std::move(name).error());
  Result<std::string> n = py::str_of(*name);
  if (!n) return py::err(std::move(n).error());
  return py::err(errors::NotRenderableError::new_err(
      fmt::format("unable to render {}; a string or other renderable object is required", *n)));
}

// Keeps the wording of the type error in one place for make and the two setters.
Result<Annotation> annotation(Borrowed value) {
  return label_arg(value, "a title or caption must be a str or a Text");
}

// Unset passes, and so does a value equal to `limit`; only a larger one is an error. `name` goes
// into the message, so it should be the argument's Python name.
Result<Unit> check_width(const char* name, std::optional<uint64_t> value, uint64_t limit = MAX_WIDTH) {
  if (value && *value > limit) return py::err(py::value_error(limits::size_message(name, *value, limit)));
  return Unit{};
}

// The match is exact and case-sensitive: "top" is accepted, while "Top" and the empty string are
// errors.
Result<vorn::VerticalAlign> vertical_arg(std::string_view text) {
  if (text == "top") return vorn::VerticalAlign::Top;
  if (text == "middle") return vorn::VerticalAlign::Middle;
  if (text == "bottom") return vorn::VerticalAlign::Bottom;
  return py::err(py::value_error(
      fmt::format("invalid vertical {}; expected top, middle or bottom", convert::quoted(text))));
}

// A style value that is never unset: None gives the empty name.
Result<vorn::StyleType> header_footer_style(Borrowed value, const char* absent) {
  // Null means that the argument was left out, which differs from passing None. For make, leaving
  // out header_style gives "table.header", while None gives the empty name.
  if (!value) return vorn::StyleType(absent);
  if (value.is_none()) return vorn::StyleType("");
  Result<std::optional<vorn::StyleType>> s = style::style_type(value);
  if (!s) return py::err(std::move(s).error());
  // Null and None were handled above, so this relies on style_type giving a value for everything
  // else that it accepts.
  return std::move(**s);
}

// Accepts any Python iterable, including a generator, which is used up by the call. Null and None
// both give an empty list. The result is built apart from the table, so an error half way changes
// nothing.
Result<std::vector<vorn::StyleType>> row_styles_arg(Borrowed value) {
  std::vector<vorn::StyleType> out;
  if (!value || value.is_none()) return out;
  Result<Ref> iter = py::checked(PyObject_GetIter(value.get()));
  if (!iter) return py::err(std::move(iter).error());
  while (true) {
    // PyIter_Next returns null both at the end and on an error; the PyErr_Occurred test below
    // tells the two apart. Without it, an exception raised by a generator would look like a normal
    // end.
    Ref item = Ref::steal(PyIter_Next(iter->get()));
    if (!item) {
      if (PyErr_Occurred()) return py::err(py::Error::fetch());
      break;
    }
    Result<std::optional<vorn::StyleType>> s = style::style_type(item);
    if (!s) return py::err(std::move(s).error());
    // An item that yields no style becomes a plain one instead of being dropped, so it keeps its
    // turn in the cycle: ["bold", None] stays two entries long.
    out.push_back(s->value_or(vorn::StyleType(vorn::Style())));
  }
  return out;
}

// For the optional styles that read back as None when unset. The table's own style reads
// differently; see get_style.
Result<Ref> optional_style_to_py(const std::optional<vorn::StyleType>& s) {
  if (!s) return Ref::none();
  return style_type_to_py(*s);
}

// Takes the ColumnSpec defaults for everything but the header. In particular highlight stays unset
// here, whereas a column added by add_row copies the table's flag.
void add_header(PyTable& t, CellSpec header) {
  ColumnSpec c;
  c.header = std::move(header);
  t.columns.push_back(std::move(c));
}

// A null tuple adds nothing. On an error the headers read so far stay in `t`, which is harmless
// because both callers, make and grid, then discard their local table.
Result<Unit> add_headers(PyTable& t, Borrowed headers) {
  for (Py_ssize_t i = 0; headers && i < PyTuple_Size(headers.get()); ++i) {
    CellSpec h;
    // The tuple keeps its items alive during the call, so the borrowed item needs no reference of
    // its own; read_cell takes one where the cell must hold the object.
    if (auto r = read_cell(PyTuple_GetItem(headers.get(), i), h); !r) return r;
    add_header(t, std::move(h));
  }
  return Unit{};
}

// ---- construction

Result<PyTable> make(Borrowed headers, Borrowed title, Borrowed caption, std::optional<uint64_t> width,
                     std::optional<uint64_t> min_width, Borrowed box, std::optional<bool> safe_box, Borrowed padding,
                     bool collapse_padding, bool pad_edge, bool expand, bool show_header, bool show_footer,
                     bool show_edge, bool show_lines, uint64_t leading, Borrowed style, Borrowed row_styles,
                     Borrowed header_style, Borrowed footer_style, Borrowed border_style, Borrowed title_style,
                     Borrowed caption_style, std::string title_justify, std::string caption_justify,
                     bool highlight) {
  // Stays in force when `box` is left out. An explicit None goes through box_arg instead, which is
  // how a caller asks for a table without a border.
  std::optional<vorn::Box> box_value = vorn::box::HEAVY_HEAD;
  if (box) {
    Result<std::optional<vorn::Box>> b = boxes::box_arg(box);
    // Adds the argument's name to the error, as the conversion is done by hand here. set_box
    // receives a value that is already converted and has no such step.
    if (!b) return py::err(std::move(std::move(b).error().while_processing("box")));
    box_value = *b;
  }
  // Filled locally and returned only when every argument has been accepted, so a failing
  // constructor never yields a half-built table. If several arguments are wrong, the first one in
  // the order below decides the error.
  PyTable t;
  if (auto r = check_width("width", width); !r) return py::err(std::move(r).error());
  if (auto r = check_width("min_width", min_width); !r) return py::err(std::move(r).error());
  t.width = width;
  t.min_width = min_width;
  Result<std::vector<vorn::StyleType>> rs = row_styles_arg(row_styles);
  if (!rs) return py::err(std::move(rs).error());
  t.row_styles = std::move(rs).value();
  Result<Annotation> ti = annotation(title);
  if (!ti) return py::err(std::move(ti).error());
  t.title = std::move(ti).value();
  Result<Annotation> ca = annotation(caption);
  if (!ca) return py::err(std::move(ca).error());
  t.caption = std::move(ca).value();
  // The header and footer styles are never unset, so they have their own reader; title_style and
  // caption_style below may stay unset and use style_type directly.
  Result<vorn::StyleType> hs = header_footer_style(header_style, "table.header");
  if (!hs) return py::err(std::move(hs).error());
  t.header_style = std::move(hs).value();
  Result<vorn::StyleType> fs = header_footer_style(footer_style, "table.footer");
  if (!fs) return py::err(std::move(fs).error());
  t.footer_style = std::move(fs).value();
  Result<std::optional<vorn::StyleType>> ts = style::style_type(title_style);
  if (!ts) return py::err(std::move(ts).error());
  t.title_style = std::move(ts).value();
  Result<std::optional<vorn::StyleType>> cs = style::style_type(caption_style);
  if (!cs) return py::err(std::move(cs).error());
  t.caption_style = std::move(cs).value();
  Result<vorn::Justify> tj = convert::justify(title_justify);
  if (!tj) return py::err(std::move(tj).error());
  t.title_justify = *tj;
  Result<vorn::Justify> cj = convert::justify(caption_justify);
  if (!cj) return py::err(std::move(cj).error());
  t.caption_justify = *cj;
  t.box = box_value;
  // The border style and the table style go through checked_style, not style_type, because
  // to_renderable has to parse these two into concrete styles.
  Result<std::optional<vorn::StyleType>> bs = checked_style(border_style);
  if (!bs) return py::err(std::move(bs).error());
  t.border_style = std::move(bs).value();
  // Left out and None both keep the default padding of 0, 1, 0, 1, which is one column on the left
  // and on the right. Zero padding has to be asked for.
  if (padding && !padding.is_none()) {
    Result<convert::Padding> p = convert::padding(padding);
    if (!p) return py::err(std::move(p).error());
    t.padding = vorn::PaddingSizes{p->top, p->right, p->bottom, p->left};
  }
  Result<std::optional<vorn::StyleType>> st = checked_style(style);
  if (!st) return py::err(std::move(st).error());
  t.style = std::move(st).value();
  t.safe_box = safe_box;
  t.collapse_padding = collapse_padding;
  t.pad_edge = pad_edge;
  t.expand = expand;
  t.show_header = show_header;
  t.show_footer = show_footer;
  t.show_edge = show_edge;
  t.show_lines = show_lines;
  // Accepted at any size here, since the limit only matters when there are at least two rows.
  t.leading = leading;
  t.highlight = highlight;
  // Read last, so a bad header is reported only if all other arguments were accepted. The cells do
  // not record the table's highlight flag; to_renderable applies it at print time, so changing it
  // later still affects them.
  if (auto r = add_headers(t, headers); !r) return py::err(std::move(r).error());
  return t;
}

// Starts from the PyTable defaults and switches off the box, the header row, the outer edge and
// the padding. Titles, widths and styles cannot be given here but can be set on the result through
// its properties.
Result<PyTable> grid(py::TypeArg, Borrowed headers, Borrowed padding, bool collapse_padding, bool pad_edge,
                     bool expand) {
  PyTable t;
  t.box.reset();
  t.show_header = false;
  t.show_edge = false;
  // Must come before the argument is read: None keeps these zeros, where make would keep 0, 1, 0,
  // 1.
  t.padding = vorn::PaddingSizes{0, 0, 0, 0};
  if (padding && !padding.is_none()) {
    Result<convert::Padding> p = convert::padding(padding);
    if (!p) return py::err(std::move(p).error());
    t.padding = vorn::PaddingSizes{p->top, p->right, p->bottom, p->left};
  }
  t.collapse_padding = collapse_padding;
  t.pad_edge = pad_edge;
  t.expand = expand;
  if (auto r = add_headers(t, headers); !r) return py::err(std::move(r).error());
  return t;
}

// ---- methods

Result<Unit> add_column(PyTable& t, Borrowed header, Borrowed footer, Borrowed header_style,
                        std::optional<bool> highlight, Borrowed footer_style, Borrowed style, std::string justify,
                        std::string vertical, std::string overflow, std::optional<uint64_t> width,
                        std::optional<uint64_t> min_width, std::optional<uint64_t> max_width,
                        std::optional<uint64_t> ratio, bool no_wrap) {
  // Everything is checked and converted into a local column first, and the table changes only at
  // the push_back at the end. A call that fails therefore leaves the table as it was.
  if (auto r = check_width("width", width); !r) return r;
  if (auto r = check_width("min_width", min_width); !r) return r;
  if (auto r = check_width("max_width", max_width); !r) return r;
  if (auto r = check_width("ratio", ratio, MAX_RATIO); !r) return r;
  ColumnSpec c;
  if (auto r = read_cell(header, c.header); !r) return r;
  if (auto r = read_cell(footer, c.footer); !r) return r;
  // The three column styles are resolved now, to plain styles, and not at each print.
  Result<std::optional<vorn::Style>> fs = style::resolved_style(footer_style);
  if (!fs) return py::err(std::move(fs).error());
  c.footer_style = *fs;
  Result<vorn::Justify> j = convert::justify(justify);
  if (!j) return py::err(std::move(j).error());
  c.justify = *j;
  Result<std::optional<vorn::Style>> s = style::resolved_style(style);
  if (!s) return py::err(std::move(s).error());
  c.style = *s;
  Result<std::optional<vorn::Style>> hs = style::resolved_style(header_style);
  if (!hs) return py::err(std::move(hs).error());
  c.header_style = *hs;
  Result<vorn::Overflow> o = convert::overflow(overflow);
  if (!o) return py::err(std::move(o).error());
  c.overflow = *o;
  Result<vorn::VerticalAlign> v = vertical_arg(vertical);
  if (!v) return py::err(std::move(v).error());
  c.vertical = *v;
  c.highlight = highlight;
  c.width = width;
  c.min_width = min_width;
  c.max_width = max_width;
  c.ratio = ratio;
  c.no_wrap = no_wrap;
  // Rows added earlier are not touched, so they may now have fewer cells than there are columns.
  t.columns.push_back(std::move(c));
  return Unit{};
}

// Reads a whole row into a local RowSpec before it touches the table. A row without cells is still
// added and counted.
Result<Unit> add_row(PyTable& t, Borrowed renderables, Borrowed style, bool end_section) {
  RowSpec row;
  const Py_ssize_t n = renderables ? PyTuple_Size(renderables.get()) : 0;
  row.cells.reserve(static_cast<std::size_t>(n));
  for (Py_ssize_t i = 0; i < n; ++i) {
    // An empty cell is appended first and read_cell then fills it in place, so no cell has to be
    // moved. If reading fails, the row is dropped as a whole.
    if (auto r = read_cell(PyTuple_GetItem(renderables.get(), i), row.cells.emplace_back()); !r) return r;
  }
  // The style is read before anything changes, so a failing call leaves the
  // table as it was.
  Result<std::optional<vorn::StyleType>> s = style::style_type(style);
  if (!s) return py::err(std::move(s).error());
  row.style = std::move(s).value();
  row.end_section = end_section;
  // Widens the table to fit the row: with 2 columns and 5 cells, 3 blank columns are appended. It
  // runs after the last step that can return an error, so a refused row never leaves stray columns
  // behind.
  while (t.columns.size() < row.cells.size()) {
    ColumnSpec blank;
    // Copies the flag as it is at this moment. Setting the table's highlight to false later does
    // not reset these columns, and a true value here is enough for native_table to decline the
    // table.
    blank.highlight = t.highlight;
    t.columns.push_back(std::move(blank));
  }
  t.rows.push_back(std::move(row));
  return Unit{};
}

// Marks the last row, with the same effect as end_section=True in add_row. On a table without rows
// it does nothing, and the request is not remembered for the first row added later. Repeated calls
// change nothing more.
void add_section(PyTable& t) {
  if (!t.rows.empty()) t.rows.back().end_section = true;
}

// ---- properties

Result<Ref> get_title(const PyTable& t) { return label_to_py(t.title); }
// Converts first and assigns after, so a refused value keeps the old title. The other setters that
// can fail follow the same order.
Result<Unit> set_title(PyTable& t, Borrowed v) {
  Result<Annotation> a = annotation(v);
  if (!a) return py::err(std::move(a).error());
  t.title = std::move(a).value();
  return Unit{};
}
Result<Ref> get_caption(const PyTable& t) { return label_to_py(t.caption); }
Result<Unit> set_caption(PyTable& t, Borrowed v) {
  Result<Annotation> a = annotation(v);
  if (!a) return py::err(std::move(a).error());
  t.caption = std::move(a).value();
  return Unit{};
}
std::optional<uint64_t> get_width(const PyTable& t) { return t.width; }
// Applies the same limit as the constructor; an unset value removes the fixed width.
Result<Unit> set_width(PyTable& t, std::optional<uint64_t> v) {
  if (auto r = check_width("width", v); !r) return r;
  t.width = v;
  return Unit{};
}
std::optional<uint64_t> get_min_width(const PyTable& t) { return t.min_width; }
Result<Unit> set_min_width(PyTable& t, std::optional<uint64_t> v) {
  if (auto r = check_width("min_width", v); !r) return r;
  t.min_width = v;
  return Unit{};
}
Result<Ref> get_box(const PyTable& t) {
  if (!t.box) return Ref::none();
  return boxes::to_py(*t.box);
}
// The argument arrives already converted, so nothing can fail here and no Result is needed.
void set_box(PyTable& t, boxes::BoxArg v) { t.box = v.box; }
std::optional<bool> get_safe_box(const PyTable& t) { return t.safe_box; }
void set_safe_box(PyTable& t, std::optional<bool> v) { t.safe_box = v; }
// The "n" format reads a Py_ssize_t from a variable argument list, where no conversion takes
// place, so the casts are required. The order is top, right, bottom, left, as in PaddingSizes.
Result<Ref> get_padding(const PyTable& t) {
  return py::checked(Py_BuildValue("(nnnn)", static_cast<Py_ssize_t>(t.padding.top),
                                   static_cast<Py_ssize_t>(t.padding.right), static_cast<Py_ssize_t>(t.padding.bottom),
                                   static_cast<Py_ssize_t>(t.padding.left)));
}
void set_padding(PyTable& t, convert::Padding p) { t.padding = vorn::PaddingSizes{p.top, p.right, p.bottom, p.left}; }

// The field is a template argument, so each flag gets a getter function of its own, which
// py::property needs as a compile-time address. A new flag takes a bool member and one property
// entry.
template <bool PyTable::*Field>
bool get_flag(const PyTable& t) {
  return t.*Field;
}
template <bool PyTable::*Field>
void set_flag(PyTable& t, bool v) {
  t.*Field = v;
}

uint64_t get_leading(const PyTable& t) { return t.leading; }
// Takes any value without complaint; one that is too large is refused at print time, and only if
// the table has two or more rows.
void set_leading(PyTable& t, uint64_t v) { t.leading = v; }

// An unset style reads back as the string "none", while border_style, title_style and
// caption_style give None when unset.
Result<Ref> get_style(const PyTable& t) {
  if (!t.style) return py::new_str("none");
  return style_type_to_py(*t.style);
}
// Uses checked_style as make does, so that assignment and construction accept the same values.
Result<Unit> set_style(PyTable& t, Borrowed v) {
  Result<std::optional<vorn::StyleType>> s = checked_style(v);
  if (!s) return py::err(std::move(s).error());
  t.style = std::move(s).value();
  return Unit{};
}
Result<Ref> get_border_style(const PyTable& t) { return optional_style_to_py(t.border_style); }
Result<Unit> set_border_style(PyTable& t, Borrowed v) {
  Result<std::optional<vorn::StyleType>> s = checked_style(v);
  if (!s) return py::err(std::move(s).error());
  t.border_style = std::move(s).value();
  return Unit{};
}
Result<Ref> get_title_style(const PyTable& t) { return optional_style_to_py(t.title_style); }
Result<Unit> set_title_style(PyTable& t, Borrowed v) {
  Result<std::optional<vorn::StyleType>> s = style::style_type(v);
  if (!s) return py::err(std::move(s).error());
  t.title_style = std::move(s).value();
  return Unit{};
}
Result<Ref> get_caption_style(const PyTable& t) { return optional_style_to_py(t.caption_style); }
Result<Unit> set_caption_style(PyTable& t, Borrowed v) {
  Result<std::optional<vorn::StyleType>> s = style::style_type(v);
  if (!s) return py::err(std::move(s).error());
  t.caption_style = std::move(s).value();
  return Unit{};
}
Result<Ref> get_header_style(const PyTable& t) { return style_type_to_py(t.header_style); }
// The fallback is the empty name and not "table.header", so clearing the style does not bring the
// default back. To restore it, assign "table.header" by name.
Result<Unit> set_header_style(PyTable& t, Borrowed v) {
  Result<vorn::StyleType> s = header_footer_style(v, "");
  if (!s) return py::err(std::move(s).error());
  t.header_style = std::move(s).value();
  return Unit{};
}
Result<Ref> get_footer_style(const PyTable& t) { return style_type_to_py(t.footer_style); }
Result<Unit> set_footer_style(PyTable& t, Borrowed v) {
  Result<vorn::StyleType> s = header_footer_style(v, "");
  if (!s) return py::err(std::move(s).error());
  t.footer_style = std::move(s).value();
  return Unit{};
}
// Builds a new list on each read. Appending to the returned list does not change the table; the
// whole list has to be assigned back.
Result<Ref> get_row_styles(const PyTable& t) {
  Result<Ref> list = py::checked(PyList_New(0));
  if (!list) return list;
  for (const vorn::StyleType& s : t.row_styles) {
    Result<Ref> item = style_type_to_py(s);
    if (!item) return item;
    // PyList_Append takes its own reference, so `item` still releases its own at the end of each
    // pass.
    if (PyList_Append(list->get(), item->get()) < 0) return py::err(py::Error::fetch());
  }
  return list;
}
// Replaces the whole list, and only once every item has been read. None empties it.
Result<Unit> set_row_styles(PyTable& t, Borrowed v) {
  Result<std::vector<vorn::StyleType>> rs = row_styles_arg(v);
  if (!rs) return py::err(std::move(rs).error());
  t.row_styles = std::move(rs).value();
  return Unit{};
}
std::string get_title_justify(const PyTable& t) { return convert::justify_name(t.title_justify); }
Result<Unit> set_title_justify(PyTable& t, std::string v) {
  Result<vorn::Justify> j = convert::justify(v);
  if (!j) return py::err(std::move(j).error());
  t.title_justify = *j;
  return Unit{};
}
std::string get_caption_justify(const PyTable& t) { return convert::justify_name(t.caption_justify); }
Result<Unit> set_caption_justify(PyTable& t, std::string v) {
  Result<vorn::Justify> j = convert::justify(v);
  if (!j) return py::err(std::move(j).error());
  t.caption_justify = *j;
  return Unit{};
}
// Counts the rows added through add_row; the header and footer rows are not included.
uint64_t get_row_count(const PyTable& t) { return t.rows.size(); }

// ---- conversion

// Appends the engine cell of `spec` to `out`, built in place.
Result<Unit> push_cell(std::vector<vorn::Cell>& out, const CellSpec& spec, bool highlight) {
  // The string and the StrCell alternative both hold markup source and are treated alike below;
  // they differ only in who owns the bytes.
  const std::string* own = std::get_if<std::string>(&spec);
  const StrCell* str = std::get_if<StrCell>(&spec);
  if (own != nullptr || str != nullptr) {
    const std::string_view m = own != nullptr ? std::string_view(*own) : str->text;
    // Without a tag the markup stays as it is, whatever the console's switch.
    if (m.find('[') == std::string_view::npos) {
      out.emplace_back(m);
      return Unit{};
    }
    // Markup is processed at each print and the stored source stays as given, so the same table
    // can print differently under another setting. Any '[' leads here, even in text such as
    // "a[0]". On an error nothing has been appended to `out`.
    Result<std::string> markup = renderable::render_str_markup(std::string(m));
    if (!markup) return py::err(std::move(markup).error());
    out.emplace_back(std::move(*markup));
  } else if (const auto* t = std::get_if<std::shared_ptr<const vorn::Text>>(&spec)) {
    out.emplace_back(*t);
  } else {
    // The flag is handed over here because the object renders itself. Text cells get highlighting
    // through the engine table's and columns' own fields, which to_renderable sets.
    out.emplace_back(renderable::PyRenderable::shared(std::get<Ref>(spec), highlight));
  }
  return Unit{};
}

// For headers and footers, which are wanted one at a time. push_cell appends exactly one cell on
// success, so front() is valid once the check has passed.
Result<vorn::Cell> to_cell(const CellSpec& spec, bool highlight) {
  std::vector<vorn::Cell> one;
  if (auto r = push_cell(one, spec, highlight); !r) return py::err(std::move(r).error());
  return std::move(one.front());
}

// Unset is not an error and stays unset, which lets to_renderable skip the call that would apply
// the style.
Result<std::optional<vorn::Style>> concrete(const std::optional<vorn::StyleType>& s) {
  if (!s) return std::optional<vorn::Style>();
  Result<vorn::Style> parsed = parsed_style(*s);
  if (!parsed) return py::err(std::move(parsed).error());
  return std::optional<vorn::Style>(std::move(*parsed));
}

// Copies the stored values into a new engine table and leaves `t` unchanged, because the next
// print needs them again. If a step fails, the unique_ptr frees the partly built table.
Result<std::unique_ptr<vorn::Renderable>> to_renderable(const PyTable& t) {
  auto table = std::make_unique<vorn::Table>();
  table->box = t.box;
  table->width = t.width;
  table->min_width = t.min_width;
  table->padding = t.padding;
  table->show_header = t.show_header;
  table->show_lines = t.show_lines;
  table->show_edge = t.show_edge;
  table->pad_edge = t.pad_edge;
  table->collapse_padding = t.collapse_padding;
  table->expand = t.expand;
  table->highlight = t.highlight;
  table->show_footer = t.show_footer;
  // Blank lines go between rows, so with fewer than two rows there is no gap and any value is
  // harmless. From two rows on, an oversized value would ask for a huge number of lines and is
  // refused first.
  if (t.rows.size() >= 2) {
    if (auto r = limits::check_alloc("leading", t.leading, limits::MAX_DIMENSION); !r)
      return py::err(std::move(r).error());
  }
  table->leading = t.leading;
  table->with_row_styles(t.row_styles);
  table->header_style = t.header_style;
  table->footer_style = t.footer_style;
  table->safe_box = t.safe_box;
  table->title_justify = t.title_justify;
  table->caption_justify = t.caption_justify;
  // An unset style keeps whatever the engine table starts with, rather than overwriting it with
  // nothing.
  if (t.title_style) table->title_style = t.title_style;
  if (t.caption_style) table->caption_style = t.caption_style;
  Result<std::optional<vorn::Style>> style = concrete(t.style);
  if (!style) return py::err(std::move(style).error());
  if (*style) table->with_style(std::move(**style));
  Result<std::optional<vorn::Style>> border = concrete(t.border_style);
  if (!border) return py::err(std::move(border).error());
  if (*border) table->with_border_style(std::move(**border));
  // A label holding neither a string nor a Text adds no title. Unlike cells, a string title always
  // goes through the markup step, with no shortcut for text without a tag.
  if (const std::string* s = std::get_if<std::string>(&t.title)) {
    Result<std::string> m = renderable::render_str_markup(*s);
    if (!m) return py::err(std::move(m).error());
    table->with_title(std::move(*m));
  } else if (const vorn::Text* tx = std::get_if<vorn::Text>(&t.title)) {
    // Passed by reference and not moved, since the stored Text must survive for later prints.
    table->with_title_text(*tx);
  }
  if (const std::string* s = std::get_if<std::string>(&t.caption)) {
    Result<std::string> m = renderable::render_str_markup(*s);
    if (!m) return py::err(std::move(m).error());
    table->with_caption(std::move(*m));
  } else if (const vorn::Text* tx = std::get_if<vorn::Text>(&t.caption)) {
    table->with_caption_text(*tx);
  }
  table->columns.reserve(t.columns.size());
  for (const ColumnSpec& c : t.columns) {
    Result<vorn::Cell> header = to_cell(c.header, t.highlight);
    if (!header) return py::err(std::move(header).error());
    // Must come first in the loop body: it appends the column, and the footer and style calls
    // below take no column index, so they rely on the column being the newest one.
    table->add_column_cell(std::move(header).value(), c.justify);
    Result<vorn::Cell> footer = to_cell(c.footer, t.highlight);
    if (!footer) return py::err(std::move(footer).error());
    table->column_footer(std::move(footer).value());
    if (c.footer_style) table->column_footer_fill(*c.footer_style);
    if (c.style) table->column_style(*c.style);
    if (c.header_style) table->column_header_fill(*c.header_style);
    // Valid only until the next column is appended, which may move the vector's contents; it is
    // therefore fetched anew in each pass.
    vorn::Column& col = table->columns.back();
    if (c.width) col.width = *c.width;
    if (c.min_width) col.min_width = *c.min_width;
    if (c.max_width) col.max_width = *c.max_width;
    if (c.ratio) col.ratio = *c.ratio;
    if (c.no_wrap) col.no_wrap = true;
    col.vertical = c.vertical;
    col.overflow = c.overflow;
    // Tests whether a value is present, not whether it is true: an explicit false is passed on as
    // well, and just the unset case leaves the engine column alone.
    if (c.highlight) col.highlight = c.highlight;
  }
  table->rows.reserve(t.rows.size());
  for (const RowSpec& r : t.rows) {
    std::vector<vorn::Cell> cells;
    cells.reserve(r.cells.size());
    for (const CellSpec& spec : r.cells) {
      if (auto pushed = push_cell(cells, spec, t.highlight); !pushed) return py::err(std::move(pushed).error());
    }
    // The row's style is copied from the stored table, while the freshly built cells can be moved.
    table->add_row_with(std::move(cells), r.style, r.end_section);
    // Polls after rows 1024, 2048 and so on, so that building a very long table can be interrupted
    // without paying for a check at each row. A table of 1000 rows never polls here.
    if (table->rows.size() % 1024 == 0) vorn::interrupt::poll();
  }
  // Result needs the base-class pointer, so the conversion from unique_ptr<vorn::Table> is written
  // out.
  return std::unique_ptr<vorn::Renderable>(std::move(table));
}

// Built on the first call and then shared, so there is one class object per process. Each
// signature string repeats defaults that the functions do not declare themselves; note that
// collapse_padding and pad_edge have opposite defaults in the constructor and in grid.
const py::Class<PyTable>& table_class() {
  static const py::Class<PyTable> cls(
      "pyvorn.table.Table", "`pyvorn.table.Table`: columns and rows of renderables."
      "\n"
      "\n"
      "Arguments:\n"
      "  *headers                a column for each (console markup or a renderable).\n"
      "  title=None              the title above the table.\n"
      "  caption=None            the caption below the table.\n"
      "  width=None              the fixed width, or None.\n"
      "  min_width=None          the least width, or None.\n"
      "  box=...                 the box-drawing set, or None for no border.\n"
      "  safe_box=None           use a box legacy terminals can draw.\n"
      "  padding=None            cell padding: (top, right, bottom, left).\n"
      "  collapse_padding=False  merge the padding of neighbouring cells.\n"
      "  pad_edge=True           pad the outer cells.\n"
      "  expand=False            fill the width.\n"
      "  show_header=True        draw the header row.\n"
      "  show_footer=False       draw the footer row.\n"
      "  show_edge=True          draw the outer border.\n"
      "  show_lines=False        draw lines between rows.\n"
      "  leading=0               blank lines between rows.\n"
      "  style=None              the style of the whole table.\n"
      "  row_styles=None         Styles the rows cycle through.\n"
      "  header_style=\"table.header\"\n"
      "                          the style of the header row.\n"
      "  footer_style=\"table.footer\"\n"
      "                          the style of the footer row.\n"
      "  border_style=None       the style of the border.\n"
      "  title_style=None        the style of the title.\n"
      "  caption_style=None      the style of the caption.\n"
      "  title_justify=\"center\"  how the title is justified.\n"
      "  caption_justify=\"center\"\n"
      "                          how the caption is justified.\n"
      "  highlight=False         Highlight string cells.",
      {
          py::init<&make>(
              "Table(*headers, title=None, caption=None, width=None, min_width=None, box=..., safe_box=None, "
              "padding=None, collapse_padding=False, pad_edge=True, expand=False, show_header=True, "
              "show_footer=False, show_edge=True, show_lines=False, leading=0, style=None, row_styles=None, "
              "header_style=\"table.header\", footer_style=\"table.footer\", border_style=None, title_style=None, caption_style=None, "
              "title_justify=\"center\", caption_justify=\"center\", highlight=False)"),
          py::classmethod<&grid>("grid", "grid($cls, *headers, padding=None, collapse_padding=True, pad_edge=False, expand=False)",
                                 "`Table.grid(*headers, padding=0, collapse_padding=True, pad_edge=False,\nexpand=False)`: "
                                 "a table with no borders or header, for layout."
                                 "\n"
                                 "\n"
                                 "Arguments:\n"
                                 "  *headers               a column for each (console markup or a renderable).\n"
                                 "  padding=None           cell padding, or None for none.\n"
                                 "  collapse_padding=True  merge the padding of neighbouring cells.\n"
                                 "  pad_edge=False         pad the outer cells.\n"
                                 "  expand=False           fill the width."),
          py::method<&add_column>(
              "add_column",
              "add_column($self, header=None, footer=None, *, header_style=None, highlight=None, footer_style=None, "
              "style=None, justify=\"left\", vertical=\"top\", overflow=\"ellipsis\", width=None, min_width=None, "
              "max_width=None, ratio=None, no_wrap=False)",
              "Add a column. A `str` header or footer is console markup; either\nmay be any renderable."
              "\n"
              "\n"
              "Arguments:\n"
              "  header=None          the header: console markup or any renderable.\n"
              "  footer=None          the footer: console markup or any renderable.\n"
              "  header_style=None    the style of the header cell.\n"
              "  highlight=None       highlight string cells; None: the table's setting.\n"
              "  footer_style=None    the style of the footer cell.\n"
              "  style=None           the style of the column's cells.\n"
              "  justify=\"left\"       \"left\", \"center\", \"right\", \"full\" or \"default\".\n"
              "  vertical=\"top\"       \"top\", \"middle\" or \"bottom\".\n"
              "  overflow=\"ellipsis\"  \"fold\", \"crop\", \"ellipsis\" or \"ignore\".\n"
              "  width=None           a fixed width, or None.\n"
              "  min_width=None       the least width, or None.\n"
              "  max_width=None       the most width, or None.\n"
              "  ratio=None           the column's share of spare width, or None.\n"
              "  no_wrap=False        do not wrap the cells' text."),
          py::method<&add_row>("add_row", "add_row($self, *renderables, style=None, end_section=False)",
                               "Add a row of renderables: `str` (console markup), `Text`, `None`\n(an empty cell) or "
                               "any other renderable."
                               "\n"
                               "\n"
                               "Arguments:\n"
                               "  *renderables       the cells: str (console markup), Text, None (an empty\n"
                               "                     cell) or any renderable.\n"
                               "  style=None         the style of the row.\n"
                               "  end_section=False  draw a line beneath the row."),
          py::method<&add_section>("add_section", "add_section($self)",
                                   "`add_section()`: draw a line beneath the last row."),
          py::property<&get_title, &set_title>("title", "The title above the table."),
          py::property<&get_caption, &set_caption>("caption", "The caption below the table."),
          py::property<&get_width, &set_width>("width", "The fixed width, or None."),
          py::property<&get_min_width, &set_min_width>("min_width", "The least width, or None."),
          py::property<&get_box, &set_box>("box", "The box-drawing set, or None for no border."),
          py::property<&get_safe_box, &set_safe_box>("safe_box", "Use a box legacy terminals can draw."),
          py::property<&get_padding, &set_padding>("padding", "Cell padding: (top, right, bottom, left)."),
          py::property<&get_flag<&PyTable::collapse_padding>, &set_flag<&PyTable::collapse_padding>>(
              "collapse_padding", "Merge the padding of neighbouring cells."),
          py::property<&get_flag<&PyTable::pad_edge>, &set_flag<&PyTable::pad_edge>>("pad_edge",
                                                                                   "Pad the outer cells."),
          py::property<&get_flag<&PyTable::expand>, &set_flag<&PyTable::expand>>("expand", "Fill the width."),
          py::property<&get_flag<&PyTable::show_header>, &set_flag<&PyTable::show_header>>("show_header",
                                                                                         "Draw the header row."),
          py::property<&get_flag<&PyTable::show_footer>, &set_flag<&PyTable::show_footer>>("show_footer",
                                                                                         "Draw the footer row."),
          py::property<&get_flag<&PyTable::show_edge>, &set_flag<&PyTable::show_edge>>("show_edge",
                                                                                     "Draw the outer border."),
          py::property<&get_flag<&PyTable::show_lines>, &set_flag<&PyTable::show_lines>>(
              "show_lines", "Draw lines between rows."),
          py::property<&get_flag<&PyTable::highlight>, &set_flag<&PyTable::highlight>>(
              "highlight", "Highlight string cells."),
          py::property<&get_leading, &set_leading>("leading", "Blank lines between rows."),
          py::property<&get_style, &set_style>("style", "The style of the whole table."),
          py::property<&get_border_style, &set_border_style>("border_style", "The style of the border."),
          py::property<&get_title_style, &set_title_style>("title_style", "The style of the title."),
          py::property<&get_caption_style, &set_caption_style>("caption_style", "The style of the caption."),
          py::property<&get_header_style, &set_header_style>("header_style", "The style of the header row."),
          py::property<&get_footer_style, &set_footer_style>("footer_style", "The style of the footer row."),
          py::property<&get_row_styles, &set_row_styles>("row_styles", "Styles the rows cycle through."),
          py::property<&get_title_justify, &set_title_justify>("title_justify", "How the title is justified."),
          py::property<&get_caption_justify, &set_caption_justify>("caption_justify",
                                                                   "How the caption is justified."),
          py::getter<&get_row_count>("row_count", "The number of rows."),
      });
  return cls;
}

}  // namespace

// Gives an engine table only for a Table without highlighting whose cells are all markup or Text.
// Otherwise the Result is a success holding a null pointer, which callers must test for; an error
// comes only from the conversion itself.
py::Result<std::unique_ptr<vorn::Renderable>> native_table(py::Borrowed obj) {
  const PyTable* t = py::instance_value<PyTable>(obj);
  if (t == nullptr || t->highlight) return std::unique_ptr<vorn::Renderable>();
  for (const ColumnSpec& c : t->columns) {
    // An unset flag counts as off, because the table's own flag was already found to be off above.
    if (c.highlight.value_or(false)) return std::unique_ptr<vorn::Renderable>();
  }
  // The callback returns 1 for the first object it is given, so the walk stops there. One nested
  // renderable in a header, footer or row is enough to decline. Titles and captions need no test,
  // as they hold a str or a Text.
  if (t->each_object([](const Ref&) { return 1; }) != 0) return std::unique_ptr<vorn::Renderable>();
  // The qualified name matters: this is the general function that takes a Python object, not the
  // to_renderable above, which takes a PyTable.
  return renderable::to_renderable(obj);
}

// Ties the two halves together: to_renderable turns an instance into an engine table, and
// table_class supplies the Python class. Both are passed as functions, so the class need not exist
// yet when this call is made.
py::Result<py::Unit> register_table(PyObject* module) {
  return renderable::add_renderable_class_later<&to_renderable, &table_class>(module, "Table");
}

}  // namespace pyvorn_native::renderables
