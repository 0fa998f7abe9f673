#include "vorn_ext/qa/fuzz/code.h"

#include <fmt/format.h>

#include "vorn/protocol.h"
#include "vorn_ext/qa/fuzz/generate.h"
#include "vorn_ext/qa/fuzz/node.h"

namespace vorn_ext::qa::fuzz {
namespace code_impl {

std::string_view justify_name(vorn::Justify justify) {
  switch (justify) {
    case vorn::Justify::Default: return "Default";
    case vorn::Justify::Left: return "Left";
    case vorn::Justify::Center: return "Center";
    case vorn::Justify::Right: return "Right";
    case vorn::Justify::Full: return "Full";
  }
  return "Default";
}

std::string_view overflow_name(vorn::Overflow overflow) {
  switch (overflow) {
    case vorn::Overflow::Fold: return "Fold";
    case vorn::Overflow::Crop: return "Crop";
    case vorn::Overflow::Ellipsis: return "Ellipsis";
    case vorn::Overflow::Ignore: return "Ignore";
  }
  return "Fold";
}

std::string optional_count(const std::optional<std::size_t>& count) {
  return count ? fmt::format("Some({})", *count) : std::string("None");
}

std::string_view boolean(bool value) { return value ? "true" : "false"; }

std::string_view align_call(std::string_view align) {
  if (align == "center" || align == "right") return align;
  return "left";
}

std::string table_code(const TableNode& table) {
  std::string out = fmt::format(
      "{{ let mut t = Table::new().box_set(vorn::r#box::{}).show_header({}).show_lines({})"
      ".expand({});",
      table.box_name, boolean(table.show_header), boolean(table.show_lines),
      boolean(table.expand));
  for (const ColumnSpec& c : table.columns) {
    fmt::format_to(std::back_inserter(out),
                   " t.add_column_with(Text::new({}), ColumnOptions {{ justify: Justify::{}, "
                   "overflow: Overflow::{}, no_wrap: {}, min_width: {}, max_width: {}, "
                   "..Default::default() }});",
                   literal(c.header), justify_name(c.justify), overflow_name(c.overflow),
                   boolean(c.no_wrap), optional_count(c.min_width), optional_count(c.max_width));
  }
  for (const std::vector<std::string>& row : table.rows) {
    out += " t.add_row(&[";
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (i > 0) out += ", ";
      out += literal(row[i]);
    }
    out += "]);";
  }
  out += " t }";
  return out;
}

}  // namespace code_impl

std::string literal(std::string_view text) { return vorn::protocol::quote_literal(text); }

void add_tree_children(std::span<const TreeNode> children, std::string_view parent,
                       std::size_t depth, std::string& out) {
  const std::string name = fmt::format("n{}", depth);
  for (const TreeNode& child : children) {
    fmt::format_to(std::back_inserter(out), " {{ let {} = {}.add({});", name, parent,
                   literal(child.label));
    add_tree_children(child.children, name, depth + 1, out);
    out += " }";
  }
}

std::string to_code(const Node& node) {
  using namespace code_impl;
  if (const auto* text = std::get_if<TextNode>(&node.value)) {
    std::string out = fmt::format("Text::from_markup({}).unwrap()", literal(text->markup()));
    if (text->justify != vorn::Justify::Default) {
      fmt::format_to(std::back_inserter(out), ".justify(Justify::{})",
                     justify_name(text->justify));
    }
    if (text->overflow) {
      fmt::format_to(std::back_inserter(out), ".overflow(Overflow::{})",
                     overflow_name(*text->overflow));
    }
    if (text->no_wrap) out += ".no_wrap(true)";
    return out;
  }
  if (const auto* table = std::get_if<TableNode>(&node.value)) return table_code(*table);
  if (const auto* panel = std::get_if<PanelNode>(&node.value)) {
    std::string out = fmt::format("Panel::new(Box::new({}))", to_code(*panel->child));
    if (panel->title) {
      fmt::format_to(std::back_inserter(out), ".title(vorn::markup::escape({}))",
                     literal(*panel->title));
    }
    return out;
  }
  if (const auto* padding = std::get_if<PaddingNode>(&node.value)) {
    return fmt::format("Padding::new(Box::new({}), ({}, {}, {}, {}))", to_code(*padding->child),
                       padding->top, padding->right, padding->bottom, padding->left);
  }
  if (const auto* align = std::get_if<AlignNode>(&node.value)) {
    return fmt::format("Align::{}(Box::new({}))", align_call(align->align),
                       to_code(*align->child));
  }
  if (const auto* columns = std::get_if<ColumnsNode>(&node.value)) {
    std::string out = "Columns::new(vec![";
    for (std::size_t i = 0; i < columns->items.size(); ++i) {
      if (i > 0) out += ", ";
      out += literal(columns->items[i]);
      out += ".to_string()";
    }
    out += "])";
    return out;
  }
  const auto& tree = std::get<TreeNode>(node.value);
  std::string out = fmt::format("{{ let mut t = Tree::new({});", literal(tree.label));
  add_tree_children(tree.children, "t", 0, out);
  out += " t }";
  return out;
}

std::string reproduction(const FuzzCase& fuzz_case) {
  return fmt::format("// seed {}, case {}, width {}\nlet renderable = {};", fuzz_case.seed,
                     fuzz_case.index, fuzz_case.width, to_code(fuzz_case.node));
}

}  // namespace vorn_ext::qa::fuzz
