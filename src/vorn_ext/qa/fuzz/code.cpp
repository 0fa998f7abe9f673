#include "vorn_ext/qa/fuzz/code.h"

#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include <fmt/format.h>

#include "vorn/markup.h"
#include "vorn/protocol.h"
#include "vorn_ext/qa/fuzz/generate.h"
#include "vorn_ext/qa/fuzz/node.h"

namespace vorn_ext::qa::fuzz {
namespace code_impl {

std::string_view justify_name(vorn::Justify justify) {
  switch (justify) {
    case vorn::Justify::Default: return "default";
    case vorn::Justify::Left: return "left";
    case vorn::Justify::Center: return "center";
    case vorn::Justify::Right: return "right";
    case vorn::Justify::Full: return "full";
  }
  return "default";
}

std::string_view overflow_name(vorn::Overflow overflow) {
  switch (overflow) {
    case vorn::Overflow::Fold: return "fold";
    case vorn::Overflow::Crop: return "crop";
    case vorn::Overflow::Ellipsis: return "ellipsis";
    case vorn::Overflow::Ignore: return "ignore";
  }
  return "fold";
}

std::string_view align_call(std::string_view align) {
  if (align == "center" || align == "right") return align;
  return "left";
}

// The box names the engine knows; any other name builds HEAVY_HEAD.
std::string_view box_constant(std::string_view name) {
  for (std::string_view known : box_names()) {
    if (known == name) return known;
  }
  return "HEAVY_HEAD";
}

// Rewrites the engine's quoted form (whose only escapes are \" \\ \t \r \n \0
// and \u{hex}) into Python escapes.
std::string python_escapes(std::string_view quoted) {
  std::string out;
  out.reserve(quoted.size());
  for (std::size_t i = 0; i < quoted.size(); ++i) {
    const char c = quoted[i];
    if (c != '\\' || i + 1 >= quoted.size()) {
      out += c;
      continue;
    }
    const char next = quoted[i + 1];
    if (next == '0') {
      out += "\\x00";
      ++i;
    } else if (next == 'u' && i + 2 < quoted.size() && quoted[i + 2] == '{') {
      std::uint32_t value = 0;
      std::size_t j = i + 3;
      for (; j < quoted.size() && quoted[j] != '}'; ++j) {
        const char h = quoted[j];
        const std::uint32_t digit = h <= '9' ? static_cast<std::uint32_t>(h - '0')
                                             : static_cast<std::uint32_t>((h | 0x20) - 'a' + 10);
        value = value * 16 + digit;
      }
      if (value < 0x100) {
        fmt::format_to(std::back_inserter(out), "\\x{:02x}", value);
      } else if (value < 0x10000) {
        fmt::format_to(std::back_inserter(out), "\\u{:04x}", value);
      } else {
        fmt::format_to(std::back_inserter(out), "\\U{:08x}", value);
      }
      i = j;
    } else {
      out += c;
      out += next;
      ++i;
    }
  }
  return out;
}

// The program under construction: the statements so far and the names they
// need imported.
class Program {
 public:
  // Adds `name` of pyvorn's module `module` to the imports; returns `name`.
  std::string_view use(std::string_view module, std::string_view name) {
    imports_[std::string(module)].insert(std::string(name));
    return name;
  }
  void statement(std::string line) {
    body_ += line;
    body_ += '\n';
  }
  std::string& body() { return body_; }
  std::string fresh(char prefix) {
    return fmt::format("{}{}", prefix, prefix == 'x' ? texts_++ : containers_++);
  }

  std::string expression(const Node& node);

  std::string finish(const std::string& value) const {
    std::string out;
    for (const auto& [module, names] : imports_) {
      fmt::format_to(std::back_inserter(out), "from pyvorn.{} import ", module);
      bool first = true;
      for (const std::string& name : names) {
        if (!first) out += ", ";
        out += name;
        first = false;
      }
      out += '\n';
    }
    out += body_;
    out += "renderable = ";
    out += value;
    return out;
  }

 private:
  std::string text(const TextNode& text);
  std::string table(const TableNode& table);

  std::map<std::string, std::set<std::string>> imports_;
  std::string body_;
  std::size_t texts_ = 0;
  std::size_t containers_ = 0;
};

std::string Program::text(const TextNode& text) {
  const std::string markup = text.markup();
  std::string options;
  if (text.justify != vorn::Justify::Default) {
    fmt::format_to(std::back_inserter(options), ", justify=\"{}\"", justify_name(text.justify));
  }
  if (text.overflow) {
    fmt::format_to(std::back_inserter(options), ", overflow=\"{}\"",
                   overflow_name(*text.overflow));
  }
  const std::string_view cls = use("text", "Text");
  // Markup that does not parse is built as its literal text, as the engine does.
  if (!vorn::markup::render(markup)) {
    return fmt::format("{}({}{}{})", cls, literal(markup), options,
                       text.no_wrap ? ", no_wrap=True" : "");
  }
  std::string call = fmt::format("{}.from_markup({}{})", cls, literal(markup), options);
  if (!text.no_wrap) return call;
  std::string name = fresh('x');
  statement(fmt::format("{} = {}", name, call));
  statement(name + ".no_wrap = True");
  return name;
}

std::string Program::table(const TableNode& table) {
  const std::string name = fresh('t');
  std::string line = fmt::format("{} = {}(box={}", name, use("table", "Table"),
                                 use("box", box_constant(table.box_name)));
  if (!table.show_header) line += ", show_header=False";
  if (table.show_lines) line += ", show_lines=True";
  if (table.expand) line += ", expand=True";
  line += ')';
  statement(std::move(line));
  for (const ColumnSpec& c : table.columns) {
    line = fmt::format("{}.add_column({}({})", name, use("text", "Text"), literal(c.header));
    if (c.justify != vorn::Justify::Left) {
      fmt::format_to(std::back_inserter(line), ", justify=\"{}\"", justify_name(c.justify));
    }
    if (c.overflow != vorn::Overflow::Ellipsis) {
      fmt::format_to(std::back_inserter(line), ", overflow=\"{}\"", overflow_name(c.overflow));
    }
    if (c.no_wrap) line += ", no_wrap=True";
    if (c.min_width) fmt::format_to(std::back_inserter(line), ", min_width={}", *c.min_width);
    if (c.max_width) fmt::format_to(std::back_inserter(line), ", max_width={}", *c.max_width);
    line += ')';
    statement(std::move(line));
  }
  for (const std::vector<std::string>& row : table.rows) {
    line = name + ".add_row(";
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (i > 0) line += ", ";
      fmt::format_to(std::back_inserter(line), "{}({})", use("text", "Text"), literal(row[i]));
    }
    line += ')';
    statement(std::move(line));
  }
  return name;
}

std::string Program::expression(const Node& node) {
  if (const auto* text_node = std::get_if<TextNode>(&node.value)) return text(*text_node);
  if (const auto* table_node = std::get_if<TableNode>(&node.value)) return table(*table_node);
  if (const auto* panel = std::get_if<PanelNode>(&node.value)) {
    const std::string child = expression(*panel->child);
    std::string out = fmt::format("{}({}", use("panel", "Panel"), child);
    if (panel->title) {
      fmt::format_to(std::back_inserter(out), ", title={}({})", use("markup", "escape"),
                     literal(*panel->title));
    }
    out += ')';
    return out;
  }
  if (const auto* padding = std::get_if<PaddingNode>(&node.value)) {
    const std::string child = expression(*padding->child);
    return fmt::format("{}({}, ({}, {}, {}, {}))", use("padding", "Padding"), child, padding->top,
                       padding->right, padding->bottom, padding->left);
  }
  if (const auto* align = std::get_if<AlignNode>(&node.value)) {
    const std::string child = expression(*align->child);
    return fmt::format("{}.{}({})", use("align", "Align"), align_call(align->align), child);
  }
  if (const auto* columns = std::get_if<ColumnsNode>(&node.value)) {
    std::string out = fmt::format("{}([", use("columns", "Columns"));
    for (std::size_t i = 0; i < columns->items.size(); ++i) {
      if (i > 0) out += ", ";
      out += literal(columns->items[i]);
    }
    out += "])";
    return out;
  }
  const auto& tree = std::get<TreeNode>(node.value);
  const std::string name = fresh('t');
  statement(fmt::format("{} = {}({})", name, use("tree", "Tree"), literal(tree.label)));
  add_tree_children(tree.children, name, 0, body());
  return name;
}

}  // namespace code_impl

std::string literal(std::string_view text) {
  return code_impl::python_escapes(vorn::protocol::quote_literal(text));
}

void add_tree_children(std::span<const TreeNode> children, std::string_view parent,
                       std::size_t depth, std::string& out) {
  const std::string name = fmt::format("n{}", depth);
  for (const TreeNode& child : children) {
    if (child.children.empty()) {
      fmt::format_to(std::back_inserter(out), "{}.add({})\n", parent, literal(child.label));
      continue;
    }
    fmt::format_to(std::back_inserter(out), "{} = {}.add({})\n", name, parent,
                   literal(child.label));
    add_tree_children(child.children, name, depth + 1, out);
  }
}

std::string to_code(const Node& node) {
  code_impl::Program program;
  const std::string value = program.expression(node);
  return program.finish(value);
}

std::string reproduction(const FuzzCase& fuzz_case) {
  return fmt::format("# seed {}, case {}, width {}\n{}", fuzz_case.seed, fuzz_case.index,
                     fuzz_case.width, to_code(fuzz_case.node));
}

}  // namespace vorn_ext::qa::fuzz
