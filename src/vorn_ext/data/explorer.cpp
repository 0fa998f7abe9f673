#include "vorn_ext/data/explorer.h"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "vorn/cells.h"
#include "vorn/console.h"
#include "vorn/table.h"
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

vorn::StyleType named(const vorn::Console& console, std::string_view name) {
  return vorn::StyleType(style(console, name));
}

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
  const std::string quoted = quote_str(kept);
  const std::string_view inner = std::string_view(quoted).substr(1, quoted.size() - 2);
  const std::size_t w = vorn::cells::cell_len(inner);
  if (max_cells && *max_cells < w + 2 + (cut ? 1 : 0)) {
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

std::vector<Line> Explorer::tree_lines(const vorn::Console& console, std::size_t width) const {
  std::vector<Line> out;
  visit_tree_lines(console, width, [&](Line& line) { out.push_back(std::move(line)); });
  return out;
}

void Explorer::visit_tree_lines(const vorn::Console& console, std::size_t width,
                                const std::function<void(Line&)>& visit) const {
  // The walk keeps one frame per opened container on the way down, the path
  // and the guide text of the node being drawn, so that what it holds grows
  // with the depth of the document, not with its size.
  Path path;
  std::string guides;
  std::vector<Frame> frames;
  // Draws one line; true when the node is opened (its children come next).
  const auto draw = [&](const Item& item, std::string prefix) -> bool {
    const std::size_t prefix_cells = vorn::cells::cell_len(prefix);
    const std::size_t avail = width > prefix_cells ? width - prefix_cells : 0;
    if (item.label == Item::Label::Elision) {
      vorn::Text t = vorn::Text::styled(fmt::format("… {} more", item.number), named(console, "data.summary"));
      t.truncate(avail, vorn::Overflow::Ellipsis, false);
      Line made{std::move(t), std::move(prefix), 1};
      visit(made);
      return false;
    }
    const Node& node = *item.node;
    const std::size_t count = item.pairs ? pairs_->size() : child_count(node);
    const bool opened =
        count > 0 && (!max_depth || *max_depth > item.depth) && (folded.empty() || !folded.contains(path));

    // Label.
    std::string label;
    std::optional<vorn::StyleType> label_style;
    switch (item.label) {
      case Item::Label::Root: label = root_label ? escape_controls(*root_label) : ""; break;
      case Item::Label::Key: {
        label = escape_controls(*item.key);
        std::string_view name = "json.key";
        if (node.meta->xml_kind == XmlKind::Attribute) name = "data.attribute";
        if (node.meta->xml_kind == XmlKind::Text) name = "data.comment";
        label_style = named(console, name);
        break;
      }
      case Item::Label::Index:
        label = fmt::format("[{}]", item.number);
        label_style = named(console, "data.index");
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
    const std::string separator = !label.empty() && value ? ": " : "";

    // Marks.
    vorn::Text marks;
    if (node.meta->anchor) marks.append(" &" + escape_controls(*node.meta->anchor), named(console, "data.anchor"));
    if (node.meta->alias) marks.append(" *" + escape_controls(*node.meta->alias), named(console, "data.alias"));
    if (show_types) marks.append(fmt::format(" ({})", node.value.type_name()), named(console, "data.type"));

    const std::size_t used = vorn::cells::cell_len(label) + separator.size() + marks.cell_len();
    if (str && value && used <= avail && used + vorn::cells::cell_len(*value) > avail) {
      value = fit_quoted(*str, max_string, avail - used);
    }

    vorn::Text line;
    if (label_style) {
      line.append(label, *label_style);
    } else {
      line.append(label);
    }
    line.append(separator);
    if (value) line.append(*value, named(console, value_style));
    line.append_text(marks);
    if (node.meta->comment) line.append("  # " + one_line_comment(*node.meta->comment), named(console, "data.comment"));
    if (show_paths && !opened && !path.empty()) line.append("  " + path.fmt(), named(console, "data.path"));
    line.truncate(avail, vorn::Overflow::Ellipsis, false);
    if (!highlighted.empty()) {
      if (auto h = highlighted.find(path); h != highlighted.end())
        line.stylize(vorn::StyleType(h->second), 0, line.plain().size());
    }
    Line made{std::move(line), std::move(prefix), vorn::cells::cell_len(label) + 1};
    visit(made);
    return opened;
  };
  const auto open = [&](const Node& node, std::size_t depth, std::size_t guides_before) {
    const std::size_t count = child_count(node);
    frames.push_back(Frame{&node, 0, max_length ? std::min(*max_length, count) : count, count, depth, guides_before});
  };

  // Draws the children of the opened containers on the stack until it is
  // empty.
  const auto drain = [&] {
    while (!frames.empty()) {
      Frame& frame = frames.back();
      const std::size_t lines = frame.shown + (frame.shown < frame.count ? 1 : 0);
      if (frame.next == lines) {
        guides.resize(frame.guides);
        frames.pop_back();
        if (!frames.empty()) path.pop();
        continue;
      }
      const std::size_t i = frame.next++;
      const bool last = i + 1 == lines;
      std::string prefix = guides + (last ? "└── " : "├── ");
      Item item;
      item.depth = frame.depth;
      if (i == frame.shown) {
        item.label = Item::Label::Elision;
        item.number = frame.count - frame.shown;
        draw(item, std::move(prefix));
        continue;
      }
      if (const Seq* s = frame.node->value.as_seq()) {
        item.label = Item::Label::Index;
        item.number = i;
        item.node = &(*s)[i];
        path.push(PathSegment::index(i));
      } else {
        const auto& pair = (*frame.node->value.as_map())[i];
        item.label = Item::Label::Key;
        item.key = &pair.first;
        item.node = &pair.second;
        path.push(PathSegment::key(pair.first));
      }
      const std::size_t depth = frame.depth;  // `frame` may move when a frame is pushed
      if (draw(item, std::move(prefix))) {
        const std::size_t before = guides.size();
        guides += last ? "    " : "│   ";
        open(*item.node, depth + 1, before);
      } else {
        path.pop();
      }
    }
  };

  Item root;
  root.node = data_;
  root.pairs = pairs_ != nullptr;
  if (!draw(root, std::string())) return;
  if (!pairs_) {
    open(*data_, 1, 0);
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
      if (draw(item, last ? "└── " : "├── ")) {
        guides = last ? "    " : "│   ";
        open(node, 2, 0);
        drain();  // the last frame taken off leaves the pair's segment on the path
      }
      path.pop();
      return ++i < shown;
    });
  }
  if (shown < count) {
    Item elision;
    elision.label = Item::Label::Elision;
    elision.number = count - shown;
    elision.depth = 1;
    draw(elision, "└── ");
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
  std::vector<vorn::Segment> segments;
  std::vector<vorn::Segment> chunk;
  std::string text;
  std::vector<vorn::StyledRun> runs;
  bool first = true;
  visit_tree_lines(console, options.max_width, [&](Line& line) {
    segments.clear();
    if (!line.prefix.empty()) segments.emplace_back(std::move(line.prefix), guide);
    for (vorn::Segment& s : line.text.render(resolve, vorn::Style())) segments.push_back(std::move(s));
    // A line of plain segments goes over as its text in runs, one a segment
    // (the same output), which the sink may encode without the segments.
    text.clear();
    runs.clear();
    std::size_t cells = 0;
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
  visit_tree_lines(console, std::numeric_limits<std::size_t>::max() / 2, [&](Line& line) {
    const std::size_t p = vorn::cells::cell_len(line.prefix);
    maximum = std::max(maximum, p + line.text.cell_len());
    minimum = std::max(minimum, p + line.min_width);
  });
  minimum = std::min(minimum, maximum);
  return vorn::Measurement{minimum, maximum}.with_maximum(options.max_width);
}

}  // namespace vorn_ext::data::explorer
