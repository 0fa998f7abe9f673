/*
 * Divides a screen area among a tree of layouts, renders the leaves and stitches their lines into
 * full rows. region_map gives the root and every visible node below it a region, top down;
 * vorn_render then draws each leaf at its region's size, pastes the pieces together row by row and
 * keeps them for render_map. A leaf without a renderable is drawn by Placeholder, as a panel
 * around the text LayoutRepr makes of the leaf's fields. map_mutex_ guards the kept pieces only,
 * so the tree itself must not be changed while another thread renders it.
 */
#include "vorn/layout.h"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "vorn/align.h"
#include "vorn/cells.h"
#include "vorn/console.h"
#include "vorn/highlighter.h"
#include "vorn/padding.h"
#include "vorn/panel.h"
#include "vorn/ratio.h"
#include "vorn/text_render.h"

namespace vorn::layout {
namespace {

constexpr std::uint64_t U64_MAX = std::numeric_limits<std::uint64_t>::max();

// Saturating rather than wrapping: a region pushed past the 64-bit range stays beyond the area's
// edge, where a wrapped sum would bring it back near column or row 0.
std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r;
  return __builtin_add_overflow(a, b, &r) ? U64_MAX : r;
}

std::size_t to_size(std::uint64_t v) {
  return v > std::numeric_limits<std::size_t>::max() ? std::numeric_limits<std::size_t>::max()
                                                     : static_cast<std::size_t>(v);
}

Text repr_text(std::string_view s) {
  Text t(text::strip_control_codes(s));
  ReprHighlighter().highlight(t);
  return t;
}

}  // namespace

Layout Layout::with_renderable(std::unique_ptr<Renderable> r) {
  Layout l;
  l.renderable = std::move(r);
  return l;
}

// Only the source needs locking, since no other thread can see an object still under construction.
// The mutex itself stays behind; each layout keeps its own.
Layout::Layout(Layout&& other) noexcept
    : name(std::move(other.name)),
      size(other.size),
      minimum_size(other.minimum_size),
      ratio(other.ratio),
      visible(other.visible),
      renderable(std::move(other.renderable)),
      splitter(other.splitter),
      children(std::move(other.children)) {
  std::lock_guard<std::mutex> lock(other.map_mutex_);
  render_map_ = std::move(other.render_map_);
}

Layout& Layout::operator=(Layout&& other) noexcept {
  if (this == &other) return *this;
  free_children();
  name = std::move(other.name);
  size = other.size;
  minimum_size = other.minimum_size;
  ratio = other.ratio;
  visible = other.visible;
  renderable = std::move(other.renderable);
  splitter = other.splitter;
  children = std::move(other.children);
  // The map passes through a local so that the two mutexes are held one after the other, never
  // together. Two threads assigning a pair of layouts to each other then cannot deadlock on these
  // locks.
  std::vector<LayoutRender> map;
  {
    std::lock_guard<std::mutex> lock(other.map_mutex_);
    map = std::move(other.render_map_);
  }
  std::lock_guard<std::mutex> lock(map_mutex_);
  render_map_ = std::move(map);
  return *this;
}

// Takes the tree apart with a work list instead of nested destructors, so a very deep tree cannot
// exhaust the call stack. Each node gives up its children before it is popped, so the destructor
// that runs then finds nothing left to descend into.
void Layout::free_children() noexcept {
  std::vector<Layout> work = std::move(children);
  children.clear();
  while (!work.empty()) {
    std::vector<Layout> grand = std::move(work.back().children);
    work.back().children.clear();
    work.pop_back();
    for (Layout& g : grand) work.push_back(std::move(g));
  }
}

Layout::~Layout() { free_children(); }

Layout& Layout::split_row(std::vector<Layout> new_children) {
  splitter = Splitter::Row;
  free_children();
  children = std::move(new_children);
  return *this;
}

Layout& Layout::split_column(std::vector<Layout> new_children) {
  splitter = Splitter::Column;
  free_children();
  children = std::move(new_children);
  return *this;
}

// Walks the tree with an explicit stack, so depth costs heap and not call stack. Hidden children
// get no space and no entry, and their whole subtree is skipped; the root is mapped whatever its
// own flag says.
std::vector<std::pair<Path, Region>> Layout::region_map(std::uint64_t width,
                                                        std::uint64_t height) const {
  struct Entry {
    Path path;
    const Layout* layout;
    Region region;
  };
  std::vector<Entry> stack{{Path{}, this, Region{0, 0, width, height}}};
  std::vector<std::pair<Path, Region>> result;
  while (!stack.empty()) {
    Entry e = std::move(stack.back());
    stack.pop_back();
    std::vector<std::size_t> visible_children;
    for (std::size_t i = 0; i < e.layout->children.size(); ++i) {
      if (e.layout->children[i].visible) visible_children.push_back(i);
    }
    if (!visible_children.empty()) {
      std::vector<ratio::Edge> edges;
      edges.reserve(visible_children.size());
      for (std::size_t i : visible_children) {
        const Layout& c = e.layout->children[i];
        edges.push_back(ratio::Edge{c.size, c.ratio, c.minimum_size});
      }
      const bool row = e.layout->splitter == Splitter::Row;
      const std::vector<std::uint64_t> sizes =
          ratio::ratio_resolve(row ? e.region.width : e.region.height, edges);
      std::uint64_t offset = 0;
      // Children are laid end to end along the split axis and keep the parent's full extent on the
      // other. In a row at x 0 with sizes 20 and 60, the first starts at 0 and the second at 20.
      for (std::size_t k = 0; k < visible_children.size(); ++k) {
        Region r = e.region;
        if (row) {
          r.x = sat_add(e.region.x, offset);
          r.width = sizes[k];
        } else {
          r.y = sat_add(e.region.y, offset);
          r.height = sizes[k];
        }
        offset = sat_add(offset, sizes[k]);
        Path p = e.path;
        // The path holds the index among all children, hidden ones included, so vorn_render can
        // follow it through the children vectors. With child 0 hidden, the first visible child has
        // path {1}.
        p.push_back(visible_children[k]);
        stack.push_back(Entry{std::move(p), &e.layout->children[visible_children[k]], r});
      }
    }
    // The path is moved out only here because the children above copied it. Nodes that were split
    // are listed too, so callers wanting leaves must filter.
    result.emplace_back(std::move(e.path), e.region);
  }
  // Stable, so regions that compare equal stay in visiting order: a parent comes before an only
  // child that fills it.
  std::stable_sort(result.begin(), result.end(),
                   [](const auto& a, const auto& b) { return a.second < b.second; });
  return result;
}

std::vector<std::string> Layout::repr_fields() const {
  std::vector<std::string> fields;
  if (name) fields.push_back(fmt::format("name={}", py_repr_str(*name)));
  if (size) fields.push_back(fmt::format("size={}", *size));
  if (minimum_size != 1) fields.push_back(fmt::format("minimum_size={}", minimum_size));
  if (ratio != 1) fields.push_back(fmt::format("ratio={}", ratio));
  return fields;
}

// Returns a copy made under the lock, so a later render cannot change it in the caller's hands. It
// is empty until a render has finished.
std::vector<LayoutRender> Layout::render_map() const {
  std::lock_guard<std::mutex> lock(map_mutex_);
  std::vector<LayoutRender> copy;
  copy.reserve(render_map_.size());
  for (const LayoutRender& r : render_map_) copy.push_back(r);
  return copy;
}

std::vector<Segment> Layout::vorn_render(const Console& console,
                                         const ConsoleOptions& options) const {
  // A width or height of 0 counts as unset and falls back to the console's.
  const std::size_t width = options.max_width != 0 ? options.max_width : console.width();
  const std::size_t height =
      (options.height && *options.height != 0) ? *options.height : console.height();
  const ConsoleOptions render_options = options.update_dimensions(width, height);

  std::vector<LayoutRender> renders;
  for (auto& [path, region] : region_map(width, height)) {
    const Layout* node = this;
    bool found = true;
    for (std::size_t index : path) {
      if (index >= node->children.size()) {
        found = false;
        break;
      }
      node = &node->children[index];
    }
    if (!found) continue;
    // A node whose children are all hidden counts as a leaf, and its own renderable is drawn.
    const bool leaf = std::none_of(node->children.begin(), node->children.end(),
                                   [](const Layout& c) { return c.visible; });
    if (!leaf) continue;
    // Only the part of a region inside the area can show: rendering stops
    // there, so a huge fixed size never turns into a huge allocation.
    const std::size_t region_width = std::min(to_size(region.width), width);
    // In an area 24 rows high, a region at y 20 with height 10 is rendered 4 rows high, and one at
    // y 24 or below gets 0. Testing y first keeps the subtraction from wrapping.
    const std::size_t region_height =
        region.y >= height ? 0 : std::min(to_size(region.height), height - to_size(region.y));
    const ConsoleOptions leaf_options =
        render_options.update_dimensions(region_width, region_height);
    Lines lines;
    if (node->renderable) {
      lines = console.render_lines_styled(*node->renderable, leaf_options, std::nullopt, true);
    } else {
      const Placeholder placeholder(*node);
      lines = console.render_lines_styled(placeholder, leaf_options, std::nullopt, true);
    }
    renders.push_back(LayoutRender{path, std::move(lines), node->name, region});
  }

  Lines rows(height);
  // How far into the area each row's pieces reach, so that a region to the
  // right of a part that no leaf covers (the fixed sizes of a split's
  // children falling short of its width) starts at its own column rather
  // than where the pieces before it ended. Blanks go only inside the area.
  std::vector<std::size_t> reached(height, 0);
  // Pieces are only ever appended to a row, so this relies on region_map's sorted order to bring
  // pieces of the same row from left to right.
  for (const LayoutRender& r : renders) {
    const std::size_t left = std::min(to_size(r.region.x), width);
    for (std::size_t j = 0; j < r.lines.size() && j < r.region.height; ++j) {
      const std::uint64_t row = sat_add(r.region.y, j);
      if (row >= height) break;
      Line& target = rows[to_size(row)];
      std::size_t& at = reached[to_size(row)];
      // If a row has been filled to column 20 and the next region starts at 30, 10 blanks go in
      // first and the piece then begins at column 30.
      if (at < left) target.emplace_back(std::string(left - at, ' '));
      at = sat_add(std::max(at, left), std::min(to_size(r.region.width), width));
      target.insert(target.end(), r.lines[j].begin(), r.lines[j].end());
    }
  }
  {
    // Comes after the rows are built, since the move empties `renders`. When renders overlap, the
    // last to get here decides what render_map returns.
    std::lock_guard<std::mutex> lock(map_mutex_);
    render_map_ = std::move(renders);
  }
  return padding::join_rows(std::move(rows));
}

std::vector<Segment> Placeholder::vorn_render(const Console& console,
                                              const ConsoleOptions& options) const {
  const std::size_t w = options.max_width;
  const std::size_t h =
      (options.height && *options.height != 0) ? *options.height : options.size.height;
  // For a layout named side at 40 by 10 the title reads 'side' (40 x 10), quotes included; an
  // unnamed one shows the size alone.
  const std::string title =
      layout_->name ? fmt::format("{} ({} x {})", py_repr_str(*layout_->name), w, h)
                    : fmt::format("({} x {})", w, h);
  AlignSpec spec;
  spec.align = HorizontalAlign::Center;
  spec.vertical = VerticalAlign::Middle;
  spec.pad = true;
  auto content = std::make_unique<Align>(
      std::make_shared<LayoutRepr>(layout_->repr_fields(), false), spec);
  Panel panel = Panel(std::move(content)).title_as_text(repr_text(title)).with_border_style("blue");
  panel.height = h;
  return panel.vorn_render(console, options);
}

// Breaks to one field per line only when the single line is too wide. The fields name='side' and
// size=30 give Layout(name='side', size=30), 28 cells: it stays whole at width 28 and is split at
// 27. Without fields the result is Layout() at any width.
std::string LayoutRepr::repr(const std::vector<std::string>& fields, std::size_t max_width) {
  std::string joined;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) joined += ", ";
    joined += fields[i];
  }
  std::string one_line = fmt::format("Layout({})", joined);
  if (fields.empty() || cells::cell_len(one_line) <= max_width) return one_line;
  std::string out = "Layout(\n";
  for (std::size_t i = 0; i < fields.size(); ++i) {
    out += "    ";
    out += fields[i];
    if (i + 1 < fields.size()) out += ",";
    out += "\n";
  }
  out += ")";
  return out;
}

std::vector<Segment> LayoutRepr::vorn_render(const Console& console,
                                             const ConsoleOptions& options) const {
  std::vector<Segment> out =
      text_render::render(repr_text(repr(fields, options.max_width)), console, options);
  if (dim) {
    static const Style dim_style = Style::parse("dim").value_or(Style());
    out = Segment::apply_style(out, dim_style);
  }
  return out;
}

// Minimum and maximum are equal because repr has already picked its line breaks for this width. In
// the split example above, the widest line is the indented name with its comma, 16 cells.
Measurement LayoutRepr::measure(const Console&, const ConsoleOptions& options) const {
  const std::string text = repr(fields, options.max_width);
  std::size_t widest = 0;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    widest = std::max(widest, cells::cell_len(line));
    start = end + 1;
  }
  return {widest, widest};
}

std::string py_repr_str(std::string_view text) {
  const bool has_single = text.find('\'') != std::string_view::npos;
  const bool has_double = text.find('"') != std::string_view::npos;
  // Double quotes are used only when the text has a single quote and no double one, so it's needs
  // no escape. With both present, single quotes enclose the text and each inner single quote gets
  // a backslash.
  const char quote = (has_single && !has_double) ? '"' : '\'';
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back(quote);
  for (char ch : text) {
    // Without the unsigned cast, bytes from 0x80 up could be negative where char is signed and
    // would pass the test for control codes. As it is, they are copied unchanged, which keeps
    // UTF-8 sequences whole.
    const unsigned char c = static_cast<unsigned char>(ch);
    if (ch == '\\') out += "\\\\";
    else if (ch == '\n') out += "\\n";
    else if (ch == '\r') out += "\\r";
    else if (ch == '\t') out += "\\t";
    else if (ch == quote) {
      out.push_back('\\');
      out.push_back(ch);
    } else if (c < 0x20 || c == 0x7F) {
      out += fmt::format("\\x{:02x}", c);
    } else {
      out.push_back(ch);
    }
  }
  out.push_back(quote);
  return out;
}

}  // namespace vorn::layout
