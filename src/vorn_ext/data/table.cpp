#include "vorn_ext/data/table.h"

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
  if (const std::string* s = node.value.as_str()) {
    return vorn::Text(escape_controls(max_chars ? truncate_chars(*s, *max_chars) : *s));
  }
  const ScalarText shown = scalar_text(node, false);
  return vorn::Text::styled(shown.text, vorn::StyleType(style(console, shown.style)));
}

}  // namespace vorn_ext::data::table

namespace vorn_ext::data::table {

namespace {

// A map record's value under `column` (the last entry of a repeated key), or
// a non-map record itself under "value"; null when the record has none.
const Node* field(const Node& record, const std::string& column) {
  if (const Map* m = record.value.as_map()) {
    const Node* found = nullptr;
    for (const auto& [k, child] : *m) {
      if (k == column) found = &child;
    }
    return found;
  }
  return column == "value" ? &record : nullptr;
}

bool is_number(const Node& n) {
  const Value::Kind k = n.value.kind();
  return k == Value::Kind::Int || k == Value::Kind::UInt || k == Value::Kind::Float;
}

}  // namespace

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

vorn::Table TableView::to_table(const vorn::Console& console) const {
  std::vector<const Node*> records;
  if (const Seq* s = node_->value.as_seq()) {
    for (const Node& item : *s) records.push_back(&item);
  } else {
    records.push_back(node_);
  }
  std::vector<std::string> names;
  if (columns) {
    names = *columns;
  } else {
    std::unordered_set<std::string_view> seen;
    for (const Node* r : records) {
      if (const Map* m = r->value.as_map()) {
        for (const auto& [k, child] : *m) {
          if (seen.insert(k).second) names.push_back(k);
        }
      } else if (seen.insert("value").second) {
        names.emplace_back("value");
      }
    }
  }
  const std::size_t shown = max_rows ? std::min(*max_rows, records.size()) : records.size();
  vorn::Table table;
  if (title) table.with_title(vorn::markup::escape(escape_controls(*title)));
  if (shown < records.size()) table.with_caption(fmt::format("… {} more", records.size() - shown));
  for (const std::string& name : names) {
    std::string head = name;
    for (const auto& [c, t] : headers) {
      if (c == name) head = t;
    }
    vorn::ColumnOptions options;
    std::optional<vorn::Justify> chosen;
    for (const auto& [c, j] : justify) {
      if (c == name) chosen = j;
    }
    if (!chosen) {
      bool first_found = false;
      bool numeric = false;
      for (const Node* r : records) {
        const Node* v = field(*r, name);
        if (!v || v->value.kind() == Value::Kind::Null) continue;
        if (!first_found) {
          first_found = true;
          numeric = is_number(*v);
        } else if (!is_number(*v)) {
          numeric = false;
        }
        if (!numeric) break;
      }
      chosen = numeric ? vorn::Justify::Right : vorn::Justify::Left;
    }
    options.justify = *chosen;
    // A long value folds within its column; only max_string cuts one.
    options.overflow = vorn::Overflow::Fold;
    table.add_column_with(vorn::Cell(vorn::Text(escape_controls(head))), options);
  }
  for (std::size_t i = 0; i < shown; ++i) {
    std::vector<vorn::Text> cells;
    cells.reserve(names.size());
    for (const std::string& name : names) {
      const Node* v = field(*records[i], name);
      cells.push_back(v ? cell_text(console, *v, max_string) : vorn::Text());
    }
    table.add_row_text(std::move(cells));
  }
  return table;
}

std::vector<vorn::Segment> TableView::vorn_render(const vorn::Console& console,
                                                  const vorn::ConsoleOptions& options) const {
  return to_table(console).vorn_render(console, options);
}

}  // namespace vorn_ext::data::table
