#include "vorn_ext/data/explorer.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <limits>

#include <fmt/format.h>

#include "vorn/cells.h"
#include "vorn/console.h"
#include "vorn/table.h"
#include "vorn/text_filter.h"
#include "vorn/text_render.h"
#include "vorn/utf8.h"
#include "vorn_ext/data/display.h"
#include "vorn_ext/data/table.h"

namespace vorn_ext::data::explorer {

namespace {

// One node about to be drawn: how its label is made and where it sits.
struct Item {
  enum class Label : std::uint8_t { Root, Key, Index, Elision };
  Label label = Label::Root;
  const std::string* key = nullptr;
  std::size_t number = 0;  // the index, or the elision count
  const Node* node = nullptr;
  std::size_t depth = 0;
  bool pairs = false;  // the root, as the map of the explorer's pairs
};

// An opened container whose children are being drawn: the next one to draw,
// how many are drawn (an elision line follows when that is fewer than all),
// and the length the guide text goes back to once they are done.
struct Frame {
  const Node* node = nullptr;
  std::size_t next = 0;
  std::size_t shown = 0;
  std::size_t count = 0;
  std::size_t depth = 0;  // the depth of the children
  std::size_t guides = 0;
};

std::size_t child_count(const Node& node) {
  if (const Seq* s = node.value.as_seq()) return s->size();
  if (const Map* m = node.value.as_map()) return m->size();
  return 0;
}

const Node& empty_map() {
  static const Node EMPTY(Value::map({}));
  return EMPTY;
}

std::string one_line_comment(const std::string& comment) {
  std::string flat = comment;
  for (char& c : flat) {
    if (c == '\n') c = ' ';
  }
  return escape_controls(flat);
}

// A hash of a path made a segment at a time, so that a walk keeps the hash of
// the path it stands on as it steps down and back up, whatever the length of
// the keys on it.
constexpr std::uint64_t PATH_SEED = 0xcbf29ce484222325ull;

std::uint64_t extend_hash(std::uint64_t hash, const PathSegment& segment) {
  const std::uint64_t part = segment.as_index() ? std::hash<std::uint64_t>()(*segment.as_index()) ^ 0x9e3779b97f4a7c15ull
                                                : std::hash<std::string>()(*segment.as_key());
  return (hash ^ part) * 0x100000001b3ull;
}

std::uint64_t path_hash(const Path& path) {
  std::uint64_t hash = PATH_SEED;
  for (const PathSegment& segment : path.segments()) hash = extend_hash(hash, segment);
  return hash;
}

// One segment of the path in its text form as a line's path shows it: whole
// when it takes at most `room` cells, else its leading part of more than
// `room` cells, which a line of at most `room` cells is always cut inside;
// with the cells of the whole text.
struct ShownSegment {
  std::string text;
  std::size_t cells = 0;
  std::size_t whole_cells = 0;
};

ShownSegment shown_segment(const PathSegment& segment, bool first, std::size_t room) {
  ShownSegment out;
  out.text = segment_text(segment, first);
  out.whole_cells = vorn::cells::cell_len(out.text);
  out.cells = out.whole_cells;
  if (out.whole_cells <= room) return out;
  // Cut where the character after the cut has a width of its own and joins
  // nothing before it, so the cells of the part are those it has in the
  // whole text.
  const std::string_view text = out.text;
  std::size_t counted = 0;
  std::size_t end = text.size();
  char32_t before = 0;
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = 0;
    const std::size_t n = vorn::utf8::decode(text, i, c);
    const std::size_t w = vorn::cells::char_cell_width(c);
    if (counted > room + 1 && w > 0 && before != U'\u200d') {
      end = i;
      break;
    }
    counted += w;
    before = c;
    i += n;
  }
  if (end == text.size()) return out;
  const std::size_t cells = vorn::cells::cell_len(text.substr(0, end));
  if (cells <= room) return out;
  out.text.resize(end);
  out.cells = cells;
  return out;
}

}  // namespace

std::string fit_quoted(std::string_view text, std::optional<std::size_t> max_chars,
                       std::optional<std::size_t> max_cells) {
  std::string_view kept = text;
  bool cut = false;
  if (max_chars) {
    const std::size_t at = vorn::text::char_to_byte(text, *max_chars);
    if (at < text.size()) {
      kept = text.substr(0, at);
      cut = true;
    }
  }
  std::string quoted = quote_str(kept);
  const std::string_view inner = std::string_view(quoted).substr(1, quoted.size() - 2);
  if (max_cells && *max_cells < vorn::cells::cell_len(inner) + 2 + (cut ? 1 : 0)) {
    const std::size_t budget = *max_cells >= 3 ? *max_cells - 3 : 0;
    std::size_t used = 0;
    std::size_t end = 0;
    for (std::size_t i = 0; i < inner.size();) {
      char32_t c;
      const std::size_t n = vorn::utf8::decode(inner, i, c);
      const std::size_t cw = vorn::cells::char_cell_width(c);
      if (used + cw > budget) break;
      used += cw;
      i += n;
      end = i;
    }
    std::string_view run = inner.substr(0, end);
    std::size_t slashes = 0;
    for (std::size_t i = run.size(); i-- > 0 && run[i] == '\\';) ++slashes;
    if (slashes % 2 == 1) run.remove_suffix(1);
    return fmt::format("\"{}…\"", run);
  }
  if (cut) return fmt::format("\"{}…\"", inner);
  return quoted;
}

Explorer::Explorer(Node data) : owned_(std::make_shared<const Node>(std::move(data))), data_(owned_.get()) {}
Explorer::Explorer(const Node* data) : data_(data) {}
Explorer::Explorer(std::shared_ptr<const Pairs> pairs) : data_(&empty_map()), pairs_(std::move(pairs)) {}

Explorer& Explorer::fold(Path path) {
  folded.insert(std::move(path));
  return *this;
}

Explorer& Explorer::highlight(Path path, vorn::Style style) {
  highlighted[std::move(path)] = std::move(style);
  return *this;
}

namespace {

// A data style by name as a walk uses it, looked up once: the style a span of
// it takes, whether appended text takes no span of it at all, and the style
// a rendered segment of such a span has (worked out when first needed).
struct NamedStyle {
  std::string_view name;
  vorn::StyleType type;
  bool spanless = false;
  bool resolved = false;
  std::optional<vorn::Style> segment;
};

class NamedStyles {
 public:
  explicit NamedStyles(const vorn::Console& console) : console_(console) {}
  NamedStyle& get(std::string_view name) {
    for (NamedStyle& s : styles_)
      if (s.name == name) return s;
    NamedStyle& made = styles_.emplace_back();
    made.name = name;
    made.type = vorn::StyleType(style(console_, name));
    made.spanless = vorn::text::is_falsy_style(made.type);
    return made;
  }

 private:
  const vorn::Console& console_;
  std::deque<NamedStyle> styles_;  // handed out by address
};

// Whether every byte of `text` is printable ASCII (a character of one cell,
// which a text keeps as it is).
bool printable_ascii(std::string_view text) {
  const char* p = text.data();
  const char* const end = p + text.size();
  constexpr std::uint64_t HIGH = 0x8080808080808080ULL;
  for (; end - p >= 8; p += 8) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    // Per byte: high bit set, below 0x20, or 0x7F.
    if ((word | ((word - 0x2020202020202020ULL) & ~word) | ((word + 0x0101010101010101ULL) & ~word)) & HIGH) {
      for (int k = 0; k < 8; ++k) {
        const auto c = static_cast<unsigned char>(p[k]);
        if (c < 0x20 || c >= 0x7F) return false;
      }
    }
  }
  for (; p < end; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    if (c < 0x20 || c >= 0x7F) return false;
  }
  return true;
}

// Whether `text` holds a byte below 0x20: a control character, a tab or a
// line feed, which a text strips, expands or breaks at.
bool has_c0(std::string_view text) {
  const char* p = text.data();
  const char* const end = p + text.size();
  constexpr std::uint64_t HIGH = 0x8080808080808080ULL;
  for (; end - p >= 8; p += 8) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    if (((word - 0x2020202020202020ULL) & ~word & HIGH) == 0) continue;
    for (int k = 0; k < 8; ++k)
      if (static_cast<unsigned char>(p[k]) < 0x20) return true;
  }
  for (; p < end; ++p)
    if (static_cast<unsigned char>(*p) < 0x20) return true;
  return false;
}

}  // namespace

// A line of the tree: made as a Text (`line`), or, when the walk may hand it
// over so, as its plain pieces: the label, the separator and the value, none
// holding a byte below 0x20, in all at most the room left after the prefix
// (so nothing of it is cut). An empty piece is left out; a piece in no style
// (or in one that takes no span) runs on with the unstyled piece beside it.
struct Explorer::Drawn {
  std::string_view prefix;
  std::size_t prefix_cells = 0;
  bool made = true;
  Line line;
  std::string_view label;
  std::string_view separator;
  std::string_view value;
  NamedStyle* label_style = nullptr;
  NamedStyle* value_style = nullptr;
  // Every piece is printable ASCII: a cell a byte.
  bool ascii = false;
  // When measuring, the cells of the path that ends the line, which is then
  // left out of `line`.
  std::size_t tail_cells = 0;
};

std::vector<Line> Explorer::tree_lines(const vorn::Console& console, std::size_t width) const {
  std::vector<Line> out;
  walk_tree(console, width, false, false, [&](Drawn& drawn) { out.push_back(std::move(drawn.line)); });
  return out;
}

void Explorer::walk_tree(const vorn::Console& console, std::size_t width, bool pieces, bool measuring,
                         const std::function<void(Drawn&)>& visit) const {
  // The walk keeps one frame per opened container on the way down, the path
  // and the guide text of the node being drawn, so that what it holds grows
  // with the depth of the document, not with its size.
  Path path;
  // Beside the path, when they are asked about: the hash of each of its
  // leading parts, to find folded and highlighted paths; and the text of
  // each of its segments, to end lines with it. A line thus costs the same
  // however long the keys above it are.
  const bool hashed = !folded.empty() || !highlighted.empty();
  std::vector<std::uint64_t> hashes{PATH_SEED};
  std::vector<ShownSegment> shown_path;
  // After a segment was put on the path.
  const auto pushed = [&] {
    if (!hashed && !show_paths) return;
    const PathSegment& last = path.segments().back();
    if (hashed) hashes.push_back(extend_hash(hashes.back(), last));
    if (show_paths) shown_path.push_back(shown_segment(last, path.segments().size() == 1, width));
  };
  const auto pop = [&] {
    path.pop();
    if (hashed) hashes.pop_back();
    if (show_paths) shown_path.pop_back();
  };
  std::unordered_multimap<std::uint64_t, const Path*> fold_index;
  for (const Path& p : folded) fold_index.emplace(path_hash(p), &p);
  std::unordered_multimap<std::uint64_t, const vorn::Style*> highlight_index;
  std::unordered_map<const vorn::Style*, const Path*> highlight_paths;
  for (const auto& [p, style] : highlighted) {
    highlight_index.emplace(path_hash(p), &style);
    highlight_paths.emplace(&style, &p);
  }
  const auto folded_here = [&] {
    if (folded.empty()) return false;
    const auto [from, to] = fold_index.equal_range(hashes.back());
    for (auto it = from; it != to; ++it)
      if (*it->second == path) return true;
    return false;
  };
  const auto highlight_here = [&]() -> const vorn::Style* {
    if (highlighted.empty()) return nullptr;
    const auto [from, to] = highlight_index.equal_range(hashes.back());
    for (auto it = from; it != to; ++it)
      if (*highlight_paths.at(it->second) == path) return it->second;
    return nullptr;
  };
  std::string guides;
  std::size_t guide_cells = 0;
  std::vector<Frame> frames;
  std::vector<std::size_t> frame_cells;  // the guide cells each frame goes back to
  NamedStyles styles(console);
  const auto named = [&](std::string_view name) -> const vorn::StyleType& { return styles.get(name).type; };
  // The guide cells of each guide text.
  const std::size_t branch_cells = vorn::cells::cell_len("├── ");
  const std::size_t corner_cells = vorn::cells::cell_len("└── ");
  const std::size_t bar_cells = vorn::cells::cell_len("│   ");
  const std::size_t space_cells = vorn::cells::cell_len("    ");
  Drawn drawn;
  std::string label_buffer;
  // Draws one line; true when the node is opened (its children come next).
  const auto draw = [&](const Item& item, std::string_view prefix, std::size_t prefix_cells) -> bool {
    const std::size_t avail = width > prefix_cells ? width - prefix_cells : 0;
    drawn.prefix = prefix;
    drawn.prefix_cells = prefix_cells;
    drawn.made = true;
    drawn.tail_cells = 0;
    if (item.label == Item::Label::Elision) {
      vorn::Text t = vorn::Text::styled(fmt::format("… {} more", item.number), named("data.summary"));
      t.truncate(avail, vorn::Overflow::Ellipsis, false);
      drawn.line = Line{std::move(t), std::string(prefix), 1};
      visit(drawn);
      return false;
    }
    const Node& node = *item.node;
    const std::size_t count = item.pairs ? pairs_->size() : child_count(node);
    const bool opened =
        count > 0 && (!max_depth || *max_depth > item.depth) && !folded_here();

    // Label: a key shown as it is when nothing in it needs escaping.
    std::string_view label;
    std::string_view label_name;
    switch (item.label) {
      case Item::Label::Root:
        label_buffer = root_label ? escape_controls(*root_label) : "";
        label = label_buffer;
        break;
      case Item::Label::Key: {
        if (printable_ascii(*item.key)) {
          label = *item.key;
        } else {
          label_buffer = escape_controls(*item.key);
          label = label_buffer;
        }
        label_name = "json.key";
        if (node.meta->xml_kind == XmlKind::Attribute) label_name = "data.attribute";
        if (node.meta->xml_kind == XmlKind::Text) label_name = "data.comment";
        break;
      }
      case Item::Label::Index:
        label_buffer = fmt::format("[{}]", item.number);
        label = label_buffer;
        label_name = "data.index";
        break;
      case Item::Label::Elision: break;
    }

    // Value.
    std::optional<std::string> value;
    std::string_view value_style = "data.summary";
    const Str* str = node.value.as_str();
    if (str) {
      value = fit_quoted(*str, max_string, std::nullopt);
      value_style = "json.str";
    } else if (!node.is_container()) {
      ScalarText shown = scalar_text(node, true);
      value = std::move(shown.text);
      value_style = shown.style;
    } else if (!opened || (item.label == Item::Label::Root && !root_label)) {
      value = item.pairs ? map_summary(count) : summary(node);
    }
    const std::string_view separator = !label.empty() && value ? ": " : "";

    // Marks.
    vorn::Text marks;
    if (node.meta->anchor) marks.append(" &" + escape_controls(*node.meta->anchor), named("data.anchor"));
    if (node.meta->alias) marks.append(" *" + escape_controls(*node.meta->alias), named("data.alias"));
    if (show_types) marks.append(fmt::format(" ({})", node.value.type_name()), named("data.type"));

    const bool label_ascii = printable_ascii(label);
    const std::size_t label_cells = label_ascii ? label.size() : vorn::cells::cell_len(label);
    const std::size_t used = label_cells + separator.size() + (marks.plain().empty() ? 0 : marks.cell_len());
    bool value_ascii = !value || printable_ascii(*value);
    const std::size_t value_cells = !value ? 0 : value_ascii ? value->size() : vorn::cells::cell_len(*value);
    if (str && value && used <= avail && used + value_cells > avail) {
      value = fit_quoted(*str, max_string, avail - used);
      value_ascii = printable_ascii(*value);
    }

    const vorn::Style* const highlight = highlight_here();
    if (pieces && marks.plain().empty() && !node.meta->comment && !(show_paths && !opened && !path.empty()) &&
        !highlight && (!label.empty() || value)) {
      // Plain pieces when nothing of them is cut or changed by a text.
      bool plain = false;
      const std::string_view shown = value ? std::string_view(*value) : std::string_view();
      if (label_ascii && value_ascii) {
        plain = used + shown.size() <= avail;
        drawn.ascii = true;
      } else if (!has_c0(label) && !has_c0(shown)) {
        std::string whole;
        whole.reserve(label.size() + separator.size() + shown.size());
        whole.append(label).append(separator).append(shown);
        plain = vorn::cells::cell_len(whole) <= avail;
        drawn.ascii = false;
      }
      if (plain) {
        drawn.made = false;
        drawn.label = label;
        drawn.separator = separator;
        drawn.value = shown;
        drawn.label_style = label_name.empty() ? nullptr : &styles.get(label_name);
        drawn.value_style = value ? &styles.get(value_style) : nullptr;
        visit(drawn);
        return opened;
      }
    }

    vorn::Text line;
    if (!label_name.empty()) {
      line.append(label, named(label_name));
    } else {
      line.append(label);
    }
    line.append(separator);
    if (value) line.append(*value, named(value_style));
    line.append_text(marks);
    if (node.meta->comment) line.append("  # " + one_line_comment(*node.meta->comment), named("data.comment"));
    if (show_paths && !opened && !path.empty()) {
      // Only as much of the path as the line can show: the segments up to
      // the first that takes the line past its room (then cut).
      std::string tail = "  ";
      std::size_t cells = 2;
      std::size_t whole = 2;
      for (const ShownSegment& segment : shown_path) {
        whole += segment.whole_cells;
        if (measuring || cells > avail) continue;
        tail += segment.text;
        cells += segment.cells;
      }
      if (measuring) {
        drawn.tail_cells = whole;
      } else {
        line.append(tail, named("data.path"));
      }
    }
    line.truncate(avail, vorn::Overflow::Ellipsis, false);
    if (highlight) line.stylize(vorn::StyleType(*highlight), 0, line.plain().size());
    drawn.line = Line{std::move(line), std::string(prefix), label_cells + 1};
    visit(drawn);
    return opened;
  };
  const auto open = [&](const Node& node, std::size_t depth, std::size_t guides_before, std::size_t cells_before) {
    const std::size_t count = child_count(node);
    frames.push_back(Frame{&node, 0, max_length ? std::min(*max_length, count) : count, count, depth, guides_before});
    frame_cells.push_back(cells_before);
  };

  // Draws the children of the opened containers on the stack until it is
  // empty.
  std::string prefix;
  const auto drain = [&] {
    while (!frames.empty()) {
      Frame& frame = frames.back();
      const std::size_t lines = frame.shown + (frame.shown < frame.count ? 1 : 0);
      if (frame.next == lines) {
        guides.resize(frame.guides);
        guide_cells = frame_cells.back();
        frames.pop_back();
        frame_cells.pop_back();
        if (!frames.empty()) pop();
        continue;
      }
      const std::size_t i = frame.next++;
      const bool last = i + 1 == lines;
      prefix.assign(guides).append(last ? "└── " : "├── ");
      const std::size_t prefix_cells = guide_cells + (last ? corner_cells : branch_cells);
      Item item;
      item.depth = frame.depth;
      if (i == frame.shown) {
        item.label = Item::Label::Elision;
        item.number = frame.count - frame.shown;
        draw(item, prefix, prefix_cells);
        continue;
      }
      if (const Seq* s = frame.node->value.as_seq()) {
        item.label = Item::Label::Index;
        item.number = i;
        item.node = &(*s)[i];
        path.push(PathSegment::index(i));
        pushed();
      } else {
        const auto& pair = (*frame.node->value.as_map())[i];
        item.label = Item::Label::Key;
        item.key = &pair.first;
        item.node = &pair.second;
        path.push(PathSegment::key(pair.first));
        pushed();
      }
      const std::size_t depth = frame.depth;  // `frame` may move when a frame is pushed
      if (draw(item, prefix, prefix_cells)) {
        const std::size_t before = guides.size();
        const std::size_t cells_before = guide_cells;
        guides += last ? "    " : "│   ";
        guide_cells += last ? space_cells : bar_cells;
        open(*item.node, depth + 1, before, cells_before);
      } else {
        pop();
      }
    }
  };

  Item root;
  root.node = data_;
  root.pairs = pairs_ != nullptr;
  if (!draw(root, std::string_view(), 0)) return;
  if (!pairs_) {
    open(*data_, 1, 0, 0);
    drain();
    return;
  }
  // The pairs as the root's children, each with its subtree before the next
  // pair is asked for, and the elision line after those shown.
  const std::size_t count = pairs_->size();
  const std::size_t shown = max_length ? std::min(*max_length, count) : count;
  const std::size_t lines = shown + (shown < count ? 1 : 0);
  std::size_t i = 0;
  if (shown > 0) {
    pairs_->each([&](const std::string& key, const Node& node) {
      const bool last = i + 1 == lines;
      Item item;
      item.label = Item::Label::Key;
      item.key = &key;
      item.node = &node;
      item.depth = 1;
      path.push(PathSegment::key(key));
      pushed();
      if (draw(item, last ? "└── " : "├── ", last ? corner_cells : branch_cells)) {
        guides = last ? "    " : "│   ";
        guide_cells = last ? space_cells : bar_cells;
        open(node, 2, 0, 0);
        drain();  // the last frame taken off leaves the pair's segment on the path
      }
      pop();
      return ++i < shown;
    });
  }
  if (shown < count) {
    Item elision;
    elision.label = Item::Label::Elision;
    elision.number = count - shown;
    elision.depth = 1;
    draw(elision, "└── ", corner_cells);
  }
}

std::vector<vorn::Segment> Explorer::vorn_render(const vorn::Console& console,
                                                 const vorn::ConsoleOptions& options) const {
  vorn::SegmentCollector collect;
  vorn_render_stream(console, options, collect);
  return collect.take();
}

void Explorer::vorn_render_stream(const vorn::Console& console, const vorn::ConsoleOptions& options,
                                  vorn::SegmentSink& sink) const {
  if (options.max_width == 0) return;
  if (view == ExplorerView::Table) {
    render_table(console, options, sink);
    return;
  }
  const vorn::Style* themed = console.theme().get("tree.line");
  const vorn::Style guide = themed ? *themed : vorn::Style();
  const vorn::StyleResolver resolve = vorn::text_render::resolver(console);
  // The style of a rendered segment of text in `style` (none: unstyled), as
  // a line's render gives it.
  const auto segment_style = [&](const vorn::StyleType* style) {
    vorn::Text probe;
    if (style) {
      probe.append("x", *style);
    } else {
      probe.append("x");
    }
    std::vector<vorn::Segment> made = probe.render(resolve, vorn::Style());
    return made.empty() ? std::optional<vorn::Style>() : made.front().style;
  };
  const std::optional<vorn::Style> unstyled = segment_style(nullptr);
  std::vector<vorn::Segment> segments;
  std::vector<vorn::Segment> chunk;
  std::string text;
  std::vector<vorn::StyledRun> runs;
  bool first = true;
  // A line of plain pieces goes over as its text in runs, one a segment its
  // render would make, in the same styles. A text filter in force may change
  // any text: then every line is made and rendered.
  walk_tree(console, options.max_width, !vorn::text_filter_active(), false, [&](Drawn& drawn) {
    text.clear();
    runs.clear();
    std::size_t cells = 0;
    if (!drawn.made) {
      if (!drawn.prefix.empty()) {
        text.append(drawn.prefix);
        runs.push_back({drawn.prefix.size(), &guide});
      }
      const std::size_t line_start = text.size();
      bool unstyled_last = false;  // the last run is of unstyled text of the line
      const auto piece = [&](std::string_view part, NamedStyle* style) {
        if (part.empty()) return;
        text.append(part);
        if (!style || style->spanless) {
          if (unstyled_last) {
            runs.back().length += part.size();
            return;
          }
          runs.push_back({part.size(), unstyled ? &*unstyled : nullptr});
          unstyled_last = true;
          return;
        }
        if (!style->resolved) {
          style->segment = segment_style(&style->type);
          style->resolved = true;
        }
        runs.push_back({part.size(), style->segment ? &*style->segment : nullptr});
        unstyled_last = false;
      };
      piece(drawn.label, drawn.label_style);
      piece(drawn.separator, nullptr);
      piece(drawn.value, drawn.value_style);
      if (drawn.ascii) {
        cells = drawn.prefix_cells + (text.size() - line_start);
      } else {
        std::size_t at = 0;
        for (const vorn::StyledRun& run : runs) {
          cells += vorn::cells::cell_len(std::string_view(text).substr(at, run.length));
          at += run.length;
        }
      }
      // Guides and printable ASCII hold nothing a terminal could obey.
      if (drawn.ascii) {
        sink.write_inert_runs(!first, text, runs, cells);
      } else {
        sink.write_runs(!first, text, runs, cells);
      }
      first = false;
      return;
    }
    Line& line = drawn.line;
    segments.clear();
    if (!line.prefix.empty()) segments.emplace_back(std::move(line.prefix), guide);
    for (vorn::Segment& s : line.text.render(resolve, vorn::Style())) segments.push_back(std::move(s));
    // A line of plain segments goes over as its text in runs, one a segment
    // (the same output), which the sink may encode without the segments.
    bool plain = true;
    for (const vorn::Segment& s : segments) {
      plain = !s.control && s.text.find('\n') == std::string::npos;
      if (!plain) break;
      text += s.text;
      cells += vorn::cells::cell_len(s.text);
      runs.push_back({s.text.size(), s.style ? &*s.style : nullptr});
    }
    if (plain) {
      sink.write_runs(!first, text, runs, cells);
      first = false;
    } else {
      vorn::write_line(sink, chunk, segments, first);
    }
  });
}

void Explorer::render_table(const vorn::Console& console, const vorn::ConsoleOptions& options,
                            vorn::SegmentSink& sink) const {
  // The pairs are built into a map here: a table lays out all its rows.
  std::optional<Node> built;
  if (pairs_) {
    Map pairs;
    pairs.reserve(pairs_->size());
    pairs_->each([&](const std::string& key, const Node& node) {
      pairs.emplace_back(key, node);
      return true;
    });
    built.emplace(Value::map(std::move(pairs)));
  }
  const Node* data = built ? &*built : data_;
  if (const Seq* s = data->value.as_seq(); s && !s->empty()) {
    const bool records = std::all_of(s->begin(), s->end(), [](const Node& n) { return n.value.as_map() != nullptr; });
    if (records) {
      table::TableView view(data);
      view.max_rows = max_length;
      view.max_string = max_string;
      view.vorn_render_stream(console, options, sink);
      return;
    }
  }
  table::PathTable paths;
  paths.max_depth = max_depth;
  paths.max_length = max_length;
  paths.max_string = max_string;
  paths.show_types = show_types;
  paths.type_style = "data.path";
  paths.folded = &folded;
  table::path_table(console, *data, paths).vorn_render_stream(console, options, sink);
}

vorn::Measurement Explorer::measure(const vorn::Console& console, const vorn::ConsoleOptions& options) const {
  if (view == ExplorerView::Table) return vorn::Measurement{options.max_width, options.max_width};
  std::size_t maximum = 0;
  std::size_t minimum = 0;
  walk_tree(console, std::numeric_limits<std::size_t>::max() / 2, false, true, [&](Drawn& drawn) {
    const Line& line = drawn.line;
    const std::size_t p = vorn::cells::cell_len(line.prefix);
    maximum = std::max(maximum, p + line.text.cell_len() + drawn.tail_cells);
    minimum = std::max(minimum, p + line.min_width);
  });
  minimum = std::min(minimum, maximum);
  return vorn::Measurement{minimum, maximum}.with_maximum(options.max_width);
}

}  // namespace vorn_ext::data::explorer
