#include "vorn_ext/data/config.h"

#include "vorn/console.h"
#include "vorn/markup.h"
#include "vorn/style.h"
#include "vorn/table.h"
#include "vorn/text.h"
#include "vorn_ext/data/display.h"
#include "vorn_ext/data/table.h"

namespace vorn_ext::data::config {

namespace {

struct Row {
  Path path;
  std::string_view key;
  std::optional<std::string_view> section;
  const Node* node;
  std::optional<Node> replacement;
};

vorn::Text styled(const vorn::Console& console, std::string_view text, std::string_view style_name) {
  return vorn::Text::styled(vorn::text::strip_control_codes(escape_controls(text)),
                            vorn::StyleType(style(console, style_name)));
}

}  // namespace

ConfigFileView::ConfigFileView(Node node) : owned_(std::move(node)), node_(&*owned_) {}
ConfigFileView::ConfigFileView(const Node* node) : node_(node) {}

ConfigFileView& ConfigFileView::with_title(std::string title) {
  title_ = std::move(title);
  return *this;
}

ConfigFileView& ConfigFileView::with_redactor(std::unique_ptr<redact::Redactor> redactor) {
  redactor_ = std::move(redactor);
  return *this;
}

std::vector<vorn::Segment> ConfigFileView::vorn_render(const vorn::Console& console,
                                                       const vorn::ConsoleOptions& options) const {
  std::vector<Row> rows;
  if (const Map* top = node_->value.as_map()) {
    for (const auto& [k, child] : *top) {
      if (const Map* section = child.value.as_map()) {
        for (const auto& [k2, entry] : *section) {
          rows.push_back(Row{Path().child_key(k).child_key(k2), k2, std::string_view(k), &entry, std::nullopt});
        }
      } else {
        rows.push_back(Row{Path().child_key(k), k, std::nullopt, &child, std::nullopt});
      }
    }
  }
  bool any_section = false;
  bool any_comment = false;
  for (Row& row : rows) {
    if (redactor_) row.replacement = redactor_->redact(row.path, *row.node);
    any_section = any_section || row.section.has_value();
    any_comment = any_comment || (!row.replacement && row.node->meta->comment.has_value());
  }

  vorn::Table table;
  if (title_) table.with_title(vorn::markup::escape(*title_));
  if (any_section) table.add_column_justify("section", vorn::Justify::Left);
  table.add_column_justify("key", vorn::Justify::Left);
  table.add_column_justify("value", vorn::Justify::Left);
  if (any_comment) table.add_column_justify("comment", vorn::Justify::Left);
  for (vorn::Column& column : table.columns) column.overflow = vorn::Overflow::Fold;

  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    const Node& shown = row.replacement ? *row.replacement : *row.node;
    std::vector<vorn::Text> cells;
    if (any_section) {
      const bool repeat = i > 0 && rows[i - 1].section == row.section;
      cells.push_back(row.section && !repeat ? styled(console, *row.section, "data.section") : vorn::Text());
    }
    cells.push_back(styled(console, row.key, "json.key"));
    if (const Str* s = shown.value.as_str()) {
      cells.emplace_back(escape_controls(*s));
    } else {
      cells.push_back(table::cell_text(console, shown, std::nullopt));
    }
    if (any_comment) {
      std::string comment;
      if (!row.replacement && row.node->meta->comment) {
        comment = *row.node->meta->comment;
        for (char& c : comment) {
          if (c == '\n') c = ' ';
        }
      }
      cells.push_back(comment.empty() ? vorn::Text() : styled(console, comment, "data.comment"));
    }
    table.add_row_text(std::move(cells));
  }
  return table.vorn_render(console, options);
}

}  // namespace vorn_ext::data::config
