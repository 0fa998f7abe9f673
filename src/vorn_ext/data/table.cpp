#include "vorn_ext/data/table.h"

#include <algorithm>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "vorn/console.h"
#include "vorn/markup.h"
#include "vorn/table.h"
#include "vorn/style.h"
#include "vorn/text.h"
#include "vorn_ext/data/display.h"

namespace vorn_ext::data::table {

vorn::Text cell_text(const vorn::Console& console, const Node& node, std::optional<std::size_t> max_chars) {
  if (node.is_container()) {
    const std::string text = escape_controls(truncate_chars(compact_json(node), max_chars.value_or(40)));
    return vorn::Text::styled(text, vorn::StyleType(style(console, "data.summary")));
  }
  if (node.value.kind() == Value::Kind::Null) {
    return vorn::Text::styled("null", vorn::StyleType(style(console, "data.null")));
  }
  if (const Str* s = node.value.as_str()) {
    return vorn::Text(escape_text(max_chars ? truncate_chars(*s, *max_chars) : std::string_view(*s)));
  }
  const ScalarText shown = scalar_text(node, false);
  return vorn::Text::styled(shown.text, vorn::StyleType(style(console, shown.style)));
}

}  // namespace vorn_ext::data::table

namespace vorn_ext::data::table {

namespace {

std::size_t child_count(const Node& node) {
  if (const Seq* s = node.value.as_seq()) return s->size();
  if (const Map* m = node.value.as_map()) return m->size();
  return 0;
}

// The rows of a path table, made again from the document each time the
// table reads one. The table reads them in order, once to measure and once
// to draw: a walk goes forward to the row asked for, and starts again from
// the root when an earlier row is asked for. The walk holds a frame for each
// opened container on the way down and the path of the row, so what it
// holds grows with the depth of the document, not its size.
class PathRows final : public vorn::TableRowSource {
 public:
  PathRows(const vorn::Console& console, const Node& root, const PathTable& options)
      : console_(console), root_(root), options_(options) {
    walk_.restart();
    while (advance()) ++size_;
    walk_.restart();
  }

  std::size_t size() const override { return size_; }

  vorn::Row row(std::size_t index) const override {
    if (walk_.at == NONE || index < walk_.at) walk_.restart();
    while (walk_.at == NONE || walk_.at < index) {
      if (!advance()) return vorn::Row{};
    }
    return made();
  }

 private:
  static constexpr std::size_t NONE = static_cast<std::size_t>(-1);

  // An opened container: its next child, how many of them are shown (a "…
  // more" row follows when fewer than all), the depth of the children.
  struct Frame {
    const Node* node = nullptr;
    std::size_t next = 0;
    std::size_t shown = 0;
    std::size_t count = 0;
    std::size_t depth = 0;
    bool elided = false;
  };
  struct Walk {
    std::vector<Frame> frames;
    Path path;
    bool started = false;
    bool leaf_on_path = false;  // the row's own segment is the path's last
    const Node* node = nullptr;  // the row's node; none for a "… more" row
    std::size_t more = 0;
    std::size_t at = NONE;  // the row's number

    void restart() {
      frames.clear();
      path = Path();
      started = false;
      leaf_on_path = false;
      node = nullptr;
      at = NONE;
    }
  };

  // Opens `node` (at `depth`, its path the walk's) when it shows its
  // children; false when it is a row itself.
  bool open(const Node& node, std::size_t depth) const {
    const std::size_t count = child_count(node);
    if (count == 0 || (options_.max_depth && depth >= *options_.max_depth)) return false;
    if (options_.folded && !options_.folded->empty() && options_.folded->contains(walk_.path)) return false;
    const std::size_t shown = options_.max_length ? std::min(*options_.max_length, count) : count;
    walk_.frames.push_back(Frame{&node, 0, shown, count, depth + 1, false});
    return true;
  }

  // Moves the walk to the next row; false past the last.
  bool advance() const {
    Walk& w = walk_;
    if (w.leaf_on_path) {
      w.path.pop();
      w.leaf_on_path = false;
    }
    if (!w.started) {
      w.started = true;
      if (!open(root_, 0)) {
        w.node = &root_;
        w.at = 0;
        return true;
      }
    }
    while (!w.frames.empty()) {
      Frame& f = w.frames.back();
      if (f.next < f.shown) {
        const std::size_t i = f.next++;
        const std::size_t depth = f.depth;
        const Node* child;
        if (const Seq* s = f.node->value.as_seq()) {
          child = &(*s)[i];
          w.path.push(PathSegment::index(i));
        } else {
          const auto& pair = (*f.node->value.as_map())[i];
          child = &pair.second;
          w.path.push(PathSegment::key(pair.first));
        }
        if (open(*child, depth)) continue;  // `f` may have moved
        w.node = child;
        w.leaf_on_path = true;
        w.at = w.at == NONE ? 0 : w.at + 1;
        return true;
      }
      if (f.shown < f.count && !f.elided) {
        f.elided = true;
        w.node = nullptr;
        w.more = f.count - f.shown;
        w.at = w.at == NONE ? 0 : w.at + 1;
        return true;
      }
      w.frames.pop_back();
      if (!w.frames.empty()) w.path.pop();
    }
    return false;
  }

  vorn::Row made() const {
    const Walk& w = walk_;
    const vorn::StyleType dim(style(console_, "data.path"));
    std::vector<vorn::Cell> cells;
    cells.reserve(options_.show_types ? 3 : 2);
    cells.emplace_back(vorn::Text(escape_controls(w.path.empty() ? "(root)" : w.path.fmt())));
    if (!w.node) {
      cells.emplace_back(vorn::Text::styled(fmt::format("… {} more", w.more), dim));
    } else if (w.node->is_container()) {
      cells.emplace_back(vorn::Text::styled(summary(*w.node), vorn::StyleType(style(console_, "data.summary"))));
    } else {
      cells.emplace_back(cell_text(console_, *w.node, options_.max_string));
    }
    if (options_.show_types) {
      cells.emplace_back(vorn::Text::styled(w.node ? w.node->value.type_name() : "",
                                            vorn::StyleType(style(console_, options_.type_style))));
    }
    return vorn::Row{std::move(cells), std::nullopt, false};
  }

  const vorn::Console& console_;
  const Node& root_;
  PathTable options_;
  std::size_t size_ = 0;
  mutable Walk walk_;
};

}  // namespace

vorn::Table path_table(const vorn::Console& console, const Node& root, const PathTable& options) {
  vorn::Table t;
  t.add_column_justify("path", vorn::Justify::Left);
  t.add_column_justify("value", vorn::Justify::Left);
  if (options.show_types) t.add_column_justify("type", vorn::Justify::Left);
  for (vorn::Column& column : t.columns) column.overflow = vorn::Overflow::Fold;
  t.row_source = std::make_shared<PathRows>(console, root, options);
  return t;
}

namespace {

// The fields of a record under a list of column names: a map record's value
// under each name (the last entry of a repeated key), a non-map record itself
// under "value", null where the record has none. One pass over the record's
// entries finds them all, so a record costs its size plus the columns, not
// their product.
class Fields {
 public:
  explicit Fields(const std::vector<std::string>& names) {
    slot_of_.reserve(names.size());
    std::unordered_map<std::string_view, std::size_t> slots;
    for (const std::string& n : names) {
      auto [it, fresh] = slots.emplace(n, slots.size());
      slot_of_.push_back(it->second);
    }
    slots_ = std::move(slots);
    found_.resize(slots_.size());
    auto value = slots_.find("value");
    value_slot_ = value == slots_.end() ? NONE : value->second;
  }

  // Reads `record`; `at(i)` then gives the field under name i.
  void read(const Node& record) {
    std::fill(found_.begin(), found_.end(), nullptr);
    if (const Map* m = record.value.as_map()) {
      for (const auto& [k, child] : *m) {
        if (auto it = slots_.find(k); it != slots_.end()) found_[it->second] = &child;
      }
    } else if (value_slot_ != NONE) {
      found_[value_slot_] = &record;
    }
  }
  const Node* at(std::size_t column) const { return found_[slot_of_[column]]; }

 private:
  static constexpr std::size_t NONE = static_cast<std::size_t>(-1);
  std::unordered_map<std::string_view, std::size_t> slots_;
  std::vector<std::size_t> slot_of_;
  std::vector<const Node*> found_;
  std::size_t value_slot_ = NONE;
};

bool is_number(const Node& n) {
  const Value::Kind k = n.value.kind();
  return k == Value::Kind::Int || k == Value::Kind::UInt || k == Value::Kind::Float;
}

}  // namespace

// The records' rows, each made when the table reads it: the items of a
// sequence, or the document as its one record.
class TableView::Rows final : public vorn::TableRowSource {
 public:
  Rows(const vorn::Console& console, const Node& node, std::vector<std::string> names, std::size_t shown,
       std::optional<std::size_t> max_string)
      : console_(console),
        node_(node),
        names_(std::move(names)),
        fields_(std::make_unique<Fields>(names_)),
        shown_(shown),
        max_string_(max_string) {}

  std::size_t size() const override { return shown_; }

  vorn::Row row(std::size_t index) const override {
    const Seq* s = node_.value.as_seq();
    const Node& record = s ? (*s)[index] : node_;
    std::vector<vorn::Cell> cells;
    cells.reserve(names_.size());
    fields_->read(record);
    for (std::size_t c = 0; c < names_.size(); ++c) {
      const Node* v = fields_->at(c);
      cells.emplace_back(v ? cell_text(console_, *v, max_string_) : vorn::Text());
    }
    return vorn::Row{std::move(cells), std::nullopt, false};
  }

 private:
  const vorn::Console& console_;
  const Node& node_;
  std::vector<std::string> names_;
  std::unique_ptr<Fields> fields_;  // the names' slots, reused row by row
  std::size_t shown_;
  std::optional<std::size_t> max_string_;
};

TableView::TableView(Node node) : owned_(std::make_shared<const Node>(std::move(node))), node_(owned_.get()) {}
TableView::TableView(const Node* node) : node_(node) {}

TableView& TableView::header(std::string column, std::string text) {
  for (auto& [c, t] : headers) {
    if (c == column) {
      t = std::move(text);
      return *this;
    }
  }
  headers.emplace_back(std::move(column), std::move(text));
  return *this;
}

TableView& TableView::with_columns(std::vector<std::string> list) {
  columns = std::move(list);
  return *this;
}

vorn::Table TableView::framed(const vorn::Console& console, std::shared_ptr<const Rows>& rows) const {
  const Seq* items = node_->value.as_seq();
  const std::size_t count = items ? items->size() : 1;
  const auto record = [&](std::size_t i) -> const Node& { return items ? (*items)[i] : *node_; };
  std::vector<std::string> names;
  if (columns) {
    names = *columns;
  } else {
    std::unordered_set<std::string_view> seen;
    for (std::size_t i = 0; i < count; ++i) {
      if (const Map* m = record(i).value.as_map()) {
        for (const auto& [k, child] : *m) {
          if (seen.insert(k).second) names.push_back(k);
        }
      } else if (seen.insert("value").second) {
        names.emplace_back("value");
      }
    }
  }
  const std::size_t shown = max_rows ? std::min(*max_rows, count) : count;
  vorn::Table table;
  if (title) table.with_title(vorn::markup::escape(escape_controls(*title)));
  if (shown < count) table.with_caption(fmt::format("… {} more", count - shown));
  // A column of numbers (every value that is not null is a number, and
  // there is one) is right-justified unless a justification is given.
  std::vector<char> seen(names.size(), 0);
  std::vector<char> numeric(names.size(), 1);
  {
    Fields fields(names);
    for (std::size_t i = 0; i < count; ++i) {
      fields.read(record(i));
      for (std::size_t c = 0; c < names.size(); ++c) {
        const Node* v = fields.at(c);
        if (!v || v->value.kind() == Value::Kind::Null) continue;
        seen[c] = 1;
        if (!is_number(*v)) numeric[c] = 0;
      }
    }
  }
  for (std::size_t c = 0; c < names.size(); ++c) {
    const std::string& name = names[c];
    std::string head = name;
    for (const auto& [c, t] : headers) {
      if (c == name) head = t;
    }
    vorn::ColumnOptions options;
    std::optional<vorn::Justify> chosen;
    for (const auto& [c, j] : justify) {
      if (c == name) chosen = j;
    }
    if (!chosen) chosen = seen[c] && numeric[c] ? vorn::Justify::Right : vorn::Justify::Left;
    options.justify = *chosen;
    // A long value folds within its column; only max_string cuts one.
    options.overflow = vorn::Overflow::Fold;
    table.add_column_with(vorn::Cell(vorn::Text(escape_controls(head))), options);
  }
  rows = std::make_shared<const Rows>(console, *node_, std::move(names), shown, max_string);
  return table;
}

vorn::Table TableView::to_table(const vorn::Console& console) const {
  std::shared_ptr<const Rows> rows;
  vorn::Table table = framed(console, rows);
  table.rows.reserve(rows->size());
  for (std::size_t i = 0; i < rows->size(); ++i) table.add_row_cells(rows->row(i).cells);
  return table;
}

std::vector<vorn::Segment> TableView::vorn_render(const vorn::Console& console,
                                                  const vorn::ConsoleOptions& options) const {
  std::shared_ptr<const Rows> rows;
  vorn::Table table = framed(console, rows);
  table.row_source = rows;
  return table.vorn_render(console, options);
}

void TableView::vorn_render_stream(const vorn::Console& console, const vorn::ConsoleOptions& options,
                                   vorn::SegmentSink& sink) const {
  std::shared_ptr<const Rows> rows;
  vorn::Table table = framed(console, rows);
  table.row_source = rows;
  table.vorn_render_stream(console, options, sink);
}

}  // namespace vorn_ext::data::table
