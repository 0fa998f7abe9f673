/*
 * Reduces a failing fuzz case by trial. minimize asks candidates for variants of the current case,
 * checks them one after another and starts again from the first that still breaks the named
 * invariant. candidates gets its nodes from shrink, which picks a helper by node type; the helpers
 * for wrapping nodes call shrink again on the child, so one list also holds edits deep inside
 * nested nodes. Variants are separate copies, so the current case stays intact until one is
 * accepted.
 */
#include "vorn_ext/qa/fuzz/shrink.h"

#include "vorn/utf8.h"
#include "vorn_ext/qa/fuzz/generate.h"
#include "vorn_ext/qa/fuzz/invariants.h"
#include "vorn_ext/qa/fuzz/node.h"

namespace vorn_ext::qa::fuzz {
namespace shrink_impl {

struct Candidate {
  Node node;
  std::size_t width;
};

void shrink_text(const TextNode& text, std::vector<Node>& out) {
  // Removal is offered from two chunks on, so a text keeps at least one chunk.
  if (text.chunks.size() >= 2) {
    for (std::size_t i = 0; i < text.chunks.size(); ++i) {
      TextNode c = text;
      c.chunks.erase(c.chunks.begin() + static_cast<std::ptrdiff_t>(i));
      out.emplace_back(std::move(c));
    }
  }
  // A variant is offered here just when it differs from the input. One equal to the current case
  // could be accepted again and again, using up the budget without getting smaller. The guards on
  // overflow, no_wrap, chunk style, padding and table settings serve the same end.
  if (text.justify != vorn::Justify::Default) {
    TextNode c = text;
    c.justify = vorn::Justify::Default;
    out.emplace_back(std::move(c));
  }
  if (text.overflow) {
    TextNode c = text;
    c.overflow.reset();
    out.emplace_back(std::move(c));
  }
  if (text.no_wrap) {
    TextNode c = text;
    c.no_wrap = false;
    out.emplace_back(std::move(c));
  }
  for (std::size_t i = 0; i < text.chunks.size(); ++i) {
    if (text.chunks[i].style) {
      TextNode c = text;
      c.chunks[i].style.reset();
      out.emplace_back(std::move(c));
    }
    for (std::string& s : shrink_str(text.chunks[i].text)) {
      TextNode c = text;
      c.chunks[i].text = std::move(s);
      out.emplace_back(std::move(c));
    }
  }
}

void shrink_panel(const PanelNode& panel, std::vector<Node>& out) {
  // The bare child comes first: if the failure does not need the panel, one accepted check drops
  // the frame and the title together.
  out.push_back(*panel.child);
  if (panel.title) {
    PanelNode c = panel;
    c.title.reset();
    out.emplace_back(std::move(c));
    for (std::string& s : shrink_str(*panel.title)) {
      PanelNode t = panel;
      t.title = std::move(s);
      out.emplace_back(std::move(t));
    }
  }
  for (Node& child : shrink(*panel.child)) {
    out.emplace_back(PanelNode{panel.title, NodeBox(std::move(child))});
  }
}

void shrink_padding(const PaddingNode& padding, std::vector<Node>& out) {
  out.push_back(*padding.child);
  if (padding.top != 0 || padding.right != 0 || padding.bottom != 0 || padding.left != 0) {
    // The four sides go to zero in one step, so padding 2, 1, 0, 1 is tried as 0, 0, 0, 0 and not
    // side by side.
    out.emplace_back(PaddingNode{padding.child, 0, 0, 0, 0});
  }
  for (Node& child : shrink(*padding.child)) {
    out.emplace_back(PaddingNode{NodeBox(std::move(child)), padding.top, padding.right,
                                 padding.bottom, padding.left});
  }
}

void shrink_align(const AlignNode& align, std::vector<Node>& out) {
  out.push_back(*align.child);
  for (Node& child : shrink(*align.child)) {
    out.emplace_back(AlignNode{align.align, NodeBox(std::move(child))});
  }
}

void shrink_columns(const ColumnsNode& columns, std::vector<Node>& out) {
  // There is no lower limit here, unlike the chunks of a text: the last item can go too, leaving a
  // ColumnsNode without items.
  for (std::size_t i = 0; i < columns.items.size(); ++i) {
    ColumnsNode c = columns;
    c.items.erase(c.items.begin() + static_cast<std::ptrdiff_t>(i));
    out.emplace_back(std::move(c));
  }
  for (std::size_t i = 0; i < columns.items.size(); ++i) {
    for (std::string& s : shrink_str(columns.items[i])) {
      ColumnsNode c = columns;
      c.items[i] = std::move(s);
      out.emplace_back(std::move(c));
    }
  }
}

std::vector<Candidate> candidates(const FuzzCase& current) {
  std::vector<Candidate> out;
  for (Node& node : shrink(current.node)) out.push_back({std::move(node), current.width});
  const std::size_t w = current.width;
  // Width 10 is tried at 1, 5 and 9, the boldest cut first. Below 2 there is nothing to offer,
  // because w / 2 and w - 1 would be 0.
  if (w >= 2) {
    for (std::size_t narrower : {std::size_t{1}, w / 2, w - 1}) {
      out.push_back({current.node, narrower});
    }
  }
  return out;
}

}  // namespace shrink_impl

std::vector<std::string> shrink_str(std::string_view text) {
  std::vector<std::string> out;
  std::vector<std::size_t> starts;  // byte offset of each character
  char32_t c = 0;
  // decode returns the byte length of the character at i. The cuts below use these offsets alone,
  // so they fall between characters and not inside a multi-byte one.
  for (std::size_t i = 0; i < text.size(); i += vorn::utf8::decode(text, i, c)) {
    starts.push_back(i);
  }
  const std::size_t n = starts.size();
  if (n == 0) return out;
  auto push = [&out](std::string_view s) {
    // The comparison is with the last entry alone. "aaa" gives "", "a" and "aa", and the two
    // further "aa" are dropped.
    if (out.empty() || out.back() != s) out.emplace_back(s);
  };
  push("");
  if (n >= 2) {
    // For "abcde", n is 5 and the cut is at character 2, giving "ab", "cde", "abcd" and "bcde"
    // after the empty text.
    const std::size_t half = starts[n / 2];
    push(text.substr(0, half));
    push(text.substr(half));
    push(text.substr(0, starts[n - 1]));
    push(text.substr(starts[1]));
  }
  return out;
}

std::vector<TreeNode> shrink_tree(const TreeNode& tree) {
  std::vector<TreeNode> out;
  // A child standing in for the whole tree discards the root and its siblings at once, so it is
  // tried before smaller edits. A leaf with an empty label yields nothing.
  for (const TreeNode& child : tree.children) out.push_back(child);
  for (std::size_t i = 0; i < tree.children.size(); ++i) {
    TreeNode c = tree;
    c.children.erase(c.children.begin() + static_cast<std::ptrdiff_t>(i));
    out.push_back(std::move(c));
  }
  for (std::string& s : shrink_str(tree.label)) {
    TreeNode c = tree;
    c.label = std::move(s);
    out.push_back(std::move(c));
  }
  for (std::size_t i = 0; i < tree.children.size(); ++i) {
    for (TreeNode& child : shrink_tree(tree.children[i])) {
      TreeNode c = tree;
      c.children[i] = std::move(child);
      out.push_back(std::move(c));
    }
  }
  return out;
}

std::vector<TableNode> shrink_table(const TableNode& table) {
  std::vector<TableNode> out;
  for (std::size_t r = 0; r < table.rows.size(); ++r) {
    TableNode c = table;
    c.rows.erase(c.rows.begin() + static_cast<std::ptrdiff_t>(r));
    out.push_back(std::move(c));
  }
  if (table.columns.size() >= 2) {
    for (std::size_t i = 0; i < table.columns.size(); ++i) {
      TableNode c = table;
      c.columns.erase(c.columns.begin() + static_cast<std::ptrdiff_t>(i));
      // Cell i goes with column i, which keeps the remaining cells under their own headers. A row
      // may be shorter than the column list, hence the bounds test.
      for (std::vector<std::string>& row : c.rows) {
        if (i < row.size()) row.erase(row.begin() + static_cast<std::ptrdiff_t>(i));
      }
      out.push_back(std::move(c));
    }
  }
  for (std::size_t i = 0; i < table.columns.size(); ++i) {
    const ColumnSpec plain = ColumnSpec::plain(table.columns[i].header);
    if (table.columns[i] != plain) {
      TableNode c = table;
      c.columns[i] = plain;
      out.push_back(std::move(c));
    }
    for (std::string& s : shrink_str(table.columns[i].header)) {
      TableNode c = table;
      c.columns[i].header = std::move(s);
      out.push_back(std::move(c));
    }
  }
  if (!(table.show_header && !table.show_lines && !table.expand &&
        table.box_name == "HEAVY_HEAD")) {
    TableNode c = table;
    c.show_header = true;
    c.show_lines = false;
    c.expand = false;
    c.box_name = "HEAVY_HEAD";
    out.push_back(std::move(c));
  }
  for (std::size_t r = 0; r < table.rows.size(); ++r) {
    for (std::size_t i = 0; i < table.rows[r].size(); ++i) {
      for (std::string& s : shrink_str(table.rows[r][i])) {
        TableNode c = table;
        c.rows[r][i] = std::move(s);
        out.push_back(std::move(c));
      }
    }
  }
  return out;
}

std::vector<Node> shrink(const Node& node) {
  using namespace shrink_impl;
  std::vector<Node> out;
  if (const auto* text = std::get_if<TextNode>(&node.value)) {
    shrink_text(*text, out);
  } else if (const auto* table = std::get_if<TableNode>(&node.value)) {
    for (TableNode& t : shrink_table(*table)) out.emplace_back(std::move(t));
  } else if (const auto* panel = std::get_if<PanelNode>(&node.value)) {
    shrink_panel(*panel, out);
  } else if (const auto* padding = std::get_if<PaddingNode>(&node.value)) {
    shrink_padding(*padding, out);
  } else if (const auto* align = std::get_if<AlignNode>(&node.value)) {
    shrink_align(*align, out);
  } else if (const auto* columns = std::get_if<ColumnsNode>(&node.value)) {
    shrink_columns(*columns, out);
  } else {
    // The last alternative is assumed, not tested: std::get throws std::bad_variant_access if the
    // variant gains a type without a branch above.
    for (TreeNode& t : shrink_tree(std::get<TreeNode>(node.value))) out.emplace_back(std::move(t));
  }
  return out;
}

FuzzCase minimize(const FuzzCase& failing, std::string_view invariant,
                  const Invariants& invariants, std::size_t budget) {
  using namespace shrink_impl;
  FuzzCase current = failing;
  std::size_t steps = 0;
  while (true) {
    std::vector<Candidate> list = candidates(current);
    bool accepted = false;
    for (Candidate& candidate : list) {
      // steps runs on across rebuilt lists, so the budget covers the whole search. A budget of 0
      // returns the failing case unchanged.
      if (steps >= budget) return current;
      ++steps;
      const std::optional<Broken> broken = invariants.check(candidate.node, candidate.width);
      // Breaking a different invariant counts as a miss; otherwise the search could drift to an
      // unrelated failure.
      if (broken && broken->invariant == invariant) {
        current.node = std::move(candidate.node);
        current.width = candidate.width;
        accepted = true;
        // The rest of the list was derived from the previous case, so it is dropped and rebuilt
        // from the accepted one.
        break;
      }
    }
    if (!accepted) return current;
  }
}

}  // namespace vorn_ext::qa::fuzz
