// Explicit markup: substitution definitions, directives, hyperlink targets,
// footnotes, citations and comments. Unsupported constructs are consumed with
// their bodies and produce nothing.
#include <string>

#include "vorn_ext/rst/inline_markup.h"
#include "vorn_ext/rst/parse.h"
#include "vorn_ext/rst/parse_detail.h"

namespace vorn_ext::rst::parse {

namespace {

using detail::captures;
using detail::is_blank;
using detail::patterns;
using detail::trim;

struct DirectiveParts {
  std::vector<std::pair<std::string, std::string>> options;
  std::vector<std::string> content;

  const std::string* option(std::string_view key) const {
    for (const auto& [name, value] : options)
      if (name == key) return &value;
    return nullptr;
  }
};

// Option lines first (each one line), then blank lines, then the content.
DirectiveParts directive_parts(const std::vector<std::string>& body, std::size_t from) {
  DirectiveParts parts;
  std::size_t k = from;
  for (; k < body.size(); ++k) {
    auto g = captures(patterns().field, body[k]);
    if (!g) break;
    parts.options.emplace_back(detail::lower((*g)[1]), std::string(trim(std::string_view(body[k]).substr((*g)[0].size()))));
  }
  while (k < body.size() && is_blank(body[k])) ++k;
  parts.content.assign(body.begin() + static_cast<std::ptrdiff_t>(k), body.end());
  return parts;
}

std::string join_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    if (k > 0) out += '\n';
    out += lines[k];
  }
  return out;
}

std::string source_of(const std::vector<std::string>& lines, std::size_t start, std::size_t body_lines) {
  std::string out = lines[start];
  for (std::size_t k = start + 1; k <= start + body_lines && k < lines.size(); ++k) {
    out += '\n';
    out += lines[k];
  }
  return out;
}

Block title_block(std::string text) {
  Block b;
  b.kind = Block::Kind::Title;
  b.text = std::move(text);
  return b;
}

std::vector<Block> directive(const std::vector<std::string>& lines, std::size_t start,
                             const std::vector<std::string>& g, const std::vector<std::string>& body) {
  const std::string name = detail::lower(g[1]);
  // Argument lines: up to the first blank or option line of the body.
  std::vector<std::string> pieces;
  if (const std::string_view first = trim(g[3]); !first.empty()) pieces.emplace_back(first);
  std::size_t k = 0;
  for (; k < body.size(); ++k) {
    if (is_blank(body[k]) || captures(patterns().field, body[k])) break;
    if (const std::string_view t = trim(body[k]); !t.empty()) pieces.emplace_back(t);
  }
  std::string argument;
  for (const std::string& piece : pieces) {
    if (!argument.empty()) argument += ' ';
    argument += piece;
  }
  const DirectiveParts parts = directive_parts(body, k);
  std::vector<Block> out;
  Block b;
  if (name == "note" || name == "tip" || name == "hint" || name == "important" || name == "attention" ||
      name == "caution" || name == "warning" || name == "danger" || name == "error") {
    std::vector<std::string> text;
    if (!argument.empty()) text.push_back(argument);
    if (!argument.empty() && !parts.content.empty()) text.emplace_back();
    text.insert(text.end(), parts.content.begin(), parts.content.end());
    b.kind = Block::Kind::Admonition;
    b.name() = name;
    b.children = parse_blocks(text);
  } else if (name == "admonition") {
    b.kind = Block::Kind::Admonition;
    b.name() = name;
    b.children.push_back(title_block(detail::plain(argument)));
    for (Block& child : parse_blocks(parts.content)) b.children.push_back(std::move(child));
  } else if (name == "code" || name == "code-block" || name == "sourcecode") {
    b.kind = Block::Kind::LiteralBlock;
    b.text = join_lines(parts.content);
    if (!argument.empty()) b.language() = argument;
  } else if (name == "raw") {
    b.kind = Block::Kind::Raw;
    b.name() = argument;
    b.text = join_lines(parts.content);
  } else if (name == "math") {
    std::vector<std::string> text;
    if (!argument.empty()) text.push_back(argument);
    for (const std::string& line : parts.content)
      if (!line.empty()) text.push_back(line);
    b.kind = Block::Kind::Math;
    b.text = join_lines(text);
  } else if (name == "image" || name == "figure") {
    b.kind = Block::Kind::Image;
    b.uri() = argument;
    b.source() = source_of(lines, start, body.size());
    if (const std::string* alt = parts.option("alt")) b.alt() = *alt;
    b.set_has_target(parts.option("target") != nullptr);
  } else if (name == "topic") {
    b.kind = Block::Kind::Container;
    b.children.push_back(title_block(argument));
    for (Block& child : parse_blocks(parts.content)) b.children.push_back(std::move(child));
  } else if (name == "contents") {
    b.kind = Block::Kind::Container;
    b.children.push_back(title_block(argument.empty() ? "Contents" : argument));
  } else if (name == "compound" || name == "container") {
    b.kind = Block::Kind::Container;
    b.children = parse_blocks(parts.content);
  } else if (name == "sidebar") {
    b.kind = Block::Kind::Sidebar;
    b.name() = argument;
    b.children = parse_blocks(parts.content);
    if (const std::string* subtitle = parts.option("subtitle")) b.subtitle() = *subtitle;
  } else if (name == "rubric") {
    b = title_block(detail::plain(argument));
  } else {
    return out;
  }
  out.push_back(std::move(b));
  return out;
}

}  // namespace

std::pair<std::vector<Block>, std::size_t> explicit_markup(const std::vector<std::string>& lines,
                                                           std::size_t start) {
  const std::string& line = lines[start];
  const detail::Patterns& p = patterns();
  std::vector<Block> out;
  if (auto g = captures(p.substitution, line)) {
    auto [definition, end] = item_block(lines, start, (*g)[4]);
    const std::string type = detail::lower((*g)[2]);
    if (type == "image") {
      const DirectiveParts parts = directive_parts(definition, 1);
      Block b;
      b.kind = Block::Kind::Image;
      b.uri() = definition.empty() ? std::string() : std::string(trim(definition[0]));
      b.source() = source_of(lines, start, end - start - 1);
      while (!b.source().empty() && b.source().back() == '\n') b.source().pop_back();
      const std::string* alt = parts.option("alt");
      b.alt() = alt ? *alt : (*g)[1];
      b.set_has_target(parts.option("target") != nullptr);
      out.push_back(std::move(b));
    } else if (type == "replace") {
      Block b;
      b.kind = Block::Kind::Substitution;
      b.content = inline_markup::parse_inline(join_lines(definition));
      out.push_back(std::move(b));
    }
    return {std::move(out), end};
  }
  if (auto g = captures(p.directive, line)) {
    auto [body, end] = indented_block(lines, start + 1);
    return {directive(lines, start, *g, body), end};
  }
  if (auto g = captures(p.target, line)) {
    auto [block, end] = item_block(lines, start, (*g)[3]);
    std::string name = (*g)[1];
    if (name.size() >= 2 && name.front() == '`' && name.back() == '`') name = name.substr(1, name.size() - 2);
    else {
      if (!name.empty() && name.front() == '`') name.erase(0, 1);
      if (!name.empty() && name.back() == '`') name.pop_back();
    }
    for (std::size_t at = name.find("\\:"); at != std::string::npos; at = name.find("\\:", at + 1))
      name.replace(at, 2, ":");
    std::string uri;
    for (const std::string& l : block) uri.append(trim(l));
    if (!uri.empty() && uri.back() != '_') {
      Block b;
      b.kind = Block::Kind::Target;
      b.lines().push_back(normalize_name(name));
      b.uri() = std::move(uri);
      out.push_back(std::move(b));
    }
    return {std::move(out), end};
  }
  if (auto g = captures(p.footnote, line)) {
    auto [body, end] = item_block(lines, start, (*g)[3]);
    const std::string& label = (*g)[1];
    bool digits = !label.empty();
    for (char ch : label) digits = digits && ch >= '0' && ch <= '9';
    Block b;
    if (digits) {
      b.kind = Block::Kind::Footnote;
      b.name() = label;
    } else if (label == "*" || label.front() == '#') {
      b.kind = Block::Kind::Footnote;
    } else {
      b.kind = Block::Kind::Citation;
      b.name() = label;
    }
    b.children = parse_blocks(body);
    out.push_back(std::move(b));
    return {std::move(out), end};
  }
  // A comment: the line and its indented block.
  return {std::move(out), item_block(lines, start, "").second};
}

}  // namespace vorn_ext::rst::parse
