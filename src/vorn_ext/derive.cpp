/*
 * Turns lists of labelled values into engine grids and tables. A single record drawn as fields or
 * as a panel goes through grid, while the table form and BuiltRecords go through table, which
 * first collects the columns over all records and then has rows fill the cells by label. Records
 * are read through record_fields, so the column step and the row step each ask for the fields
 * anew.
 */
#include "vorn_ext/derive.h"

#include <fmt/format.h>

#include "vorn/console.h"
#include "vorn/highlighter.h"
#include "vorn/panel.h"
#include "vorn/table.h"
#include "vorn/text.h"
#include "vorn/text_render.h"
#include "vorn_ext/event.h"

namespace vorn_ext::derive {

vorn::Text Field::text() const {
  vorn::Text t = style ? vorn::Text::styled(value, vorn::StyleType(*style)) : vorn::Text(value);
  if (highlight) vorn::ReprHighlighter().highlight(t);
  return t;
}

vorn::Table grid(const std::vector<Field>& fields) {
  vorn::Table t = vorn::Table::grid();
  t.padding = vorn::PaddingSizes{0, 1, 0, 1};
  // Only the label column gets a style here; values bring their own through Field::text.
  vorn::ColumnOptions label;
  label.style = vorn::Style::parse_or_null("bold");
  t.add_column_with(vorn::Cell(vorn::Text()), label);
  t.add_column_with(vorn::Cell(vorn::Text()), vorn::ColumnOptions());
  for (const Field& f : fields) t.add_row_text({vorn::Text(fmt::format("{}:", f.label)), f.text()});
  return t;
}

namespace {

std::vector<std::pair<std::string, vorn::Justify>> columns_of(const std::vector<const VornRecord*>& records) {
  std::vector<std::pair<std::string, vorn::Justify>> out;
  for (const VornRecord* r : records) {
    for (const Field& f : r->record_fields()) {
      // Compares each label with those already collected, so the first field to bring a label
      // fixes both its place and its justify: records with labels a, b and then b, c give the
      // columns a, b, c.
      bool seen = false;
      for (const auto& [label, j] : out) seen = seen || label == f.label;
      if (!seen) out.emplace_back(f.label, f.justify);
    }
  }
  return out;
}

}  // namespace

std::vector<std::vector<vorn::Text>> rows(const std::vector<std::string>& labels,
                                          const std::vector<const VornRecord*>& records) {
  std::vector<std::vector<vorn::Text>> out;
  out.reserve(records.size());
  for (const VornRecord* r : records) {
    // Kept in a local because record_fields returns a fresh copy and found points into it until
    // the cells are built.
    const std::vector<Field> fields = r->record_fields();
    std::vector<vorn::Text> cells;
    cells.reserve(labels.size());
    for (const std::string& label : labels) {
      const Field* found = nullptr;
      for (const Field& f : fields) {
        if (f.label == label) {
          found = &f;
          break;
        }
      }
      cells.push_back(found ? found->text() : vorn::Text());
    }
    out.push_back(std::move(cells));
  }
  return out;
}

vorn::Table table(const std::vector<const VornRecord*>& records) {
  const auto cols = columns_of(records);
  vorn::Table t;
  std::vector<std::string> labels;
  labels.reserve(cols.size());
  for (const auto& [label, justify] : cols) {
    t.add_column_cell(vorn::Cell(vorn::Text(label)), justify);
    labels.push_back(label);
  }
  // labels was filled in the same loop as the columns, so each row's cells line up with them.
  for (std::vector<vorn::Text>& cells : rows(labels, records)) t.add_row_text(std::move(cells));
  return t;
}

std::vector<vorn::Segment> CoreRecord::vorn_render(const vorn::Console& console,
                                                   const vorn::ConsoleOptions& options) const {
  switch (presentation) {
    case Presentation::Fields: {
      vorn::Lines lines;
      if (title) {
        vorn::Text heading = vorn::Text::styled(*title, vorn::StyleType(vorn::Style::parse_or_null("bold")));
        for (vorn::Line& l : console.render_lines(vorn::TextRenderable(std::move(heading)), options, false))
          lines.push_back(std::move(l));
      }
      if (!fields.empty()) {
        for (vorn::Line& l : console.render_lines(grid(fields), options, false)) lines.push_back(std::move(l));
      }
      if (lines.empty()) return {};
      return vorn_ext::event::flatten(std::move(lines));
    }
    case Presentation::Panel: {
      vorn::Panel panel(std::make_unique<vorn::Table>(grid(fields)));
      if (title) panel.title_text = vorn::Text(*title);
      return panel.vorn_render(console, options);
    }
    case Presentation::Table: {
      vorn::Table t = table({this});
      if (title) t.with_title_text(vorn::Text(*title));
      return t.vorn_render(console, options);
    }
  }
  // Reached just when presentation holds a value outside the three enumerators.
  return {};
}

std::vector<vorn::Segment> BuiltRecords::vorn_render(const vorn::Console& console,
                                                     const vorn::ConsoleOptions& options) const {
  // Borrowed pointers into records, used for this call alone. Only the fields are read from here
  // on, so each record's own title and presentation have no effect.
  std::vector<const VornRecord*> all;
  all.reserve(records.size());
  for (const CoreRecord& r : records) all.push_back(&r);
  return table(all).vorn_render(console, options);
}

}  // namespace vorn_ext::derive
