// The five list constructs: bullet, enumerated, field, option and definition
// lists. Every item body is parsed with parse_blocks, so nesting is recursion.
#include <string>
#include <tuple>

#include "vorn_ext/rst/inline_markup.h"
#include "vorn_ext/rst/parse.h"
#include "vorn_ext/rst/parse_detail.h"

namespace vorn_ext::rst::parse::detail {

namespace {

// Gives lines.size() when nothing but blank lines is left, which ends the loops of the callers.
std::size_t skip_blank_lines(const Lines& lines, std::size_t i) {
  while (i < lines.size() && is_blank(lines[i])) ++i;
  return i;
}

}  // namespace

// Reads items from line `i` for as long as list_marker gives `key`, and returns the list with the
// line at which the dispatcher goes on. The caller has taken `key` from that same line, so the
// first pass finds an item.
std::pair<Block, std::size_t> read_list(const Lines& lines, std::size_t i,
                                        const std::string& key) {
  Block block;
  block.kind = starts_with(key, "bullet") ? Block::Kind::BulletList : Block::Kind::EnumeratedList;
  if (block.kind == Block::Kind::EnumeratedList) {
    // The style and the first enumerator, as the list shows its numbers.
    block.name() = key;
    if (auto g = captures(patterns().enumerator, lines[i])) block.text = (*g)[2];
  }
  std::size_t end = i;
  while (i < lines.size()) {
    auto marker = list_marker(lines[i]);
    // The key holds the bullet character or the enumerator's style and punctuation, not its value:
    // "1." and then "5." stay in one list ("enumnumber."), while "2)" after "1." or "*" after "-"
    // ends it and starts another.
    if (!marker || marker->first != key) break;
    const auto [body, body_end] = item_text(lines, i, marker->second);
    // Parses the body through the nesting guard, so a list nested too deeply becomes a plain
    // paragraph instead of exhausting the stack.
    block.add_item_of(body.lines());
    end = std::max(body_end, i + 1);
    i = skip_blank_lines(lines, end);
  }
  return {std::move(block), end};
}

std::pair<Block, std::size_t> read_field_list(const Lines& lines, std::size_t i) {
  Block block;
  block.kind = Block::Kind::FieldList;
  std::size_t end = i;
  while (i < lines.size()) {
    auto g = captures(patterns().field, lines[i]);
    if (!g) break;
    std::string name = (*g)[1];
    // An escaped colon in the name loses its backslash: "a\:b" becomes "a:b". The search goes on
    // past the colon just put in.
    for (std::size_t at = name.find("\\:"); at != std::string::npos; at = name.find("\\:", at + 1))
      name.replace(at, 2, ":");
    // Group 0 is the whole marker with the blanks after it: for ":name: text" it is 7 bytes long,
    // which leaves "text" as the first line of the body.
    const auto [body, body_end] = item_text(lines, i, std::string_view(lines[i]).substr((*g)[0].size()));
    block.add_field(Field{plain(name), parse_blocks(body.lines())});
    end = std::max(body_end, i + 1);
    i = skip_blank_lines(lines, end);
  }
  return {std::move(block), end};
}

std::pair<Block, std::size_t> read_option_list(const Lines& lines, std::size_t i) {
  Block block;
  block.kind = Block::Kind::OptionList;
  std::size_t end = i;
  const Patterns& p = patterns();
  while (i < lines.size()) {
    auto g = captures(p.option, lines[i]);
    if (!g) break;
    OptionItem item;
    const std::string& group = (*g)[1];
    std::size_t from = 0;
    // Takes the group apart at ", ". For "-a, --all" (9 bytes) the parts start at 0 and 4; after
    // the last one `from` is 11, past the size, which ends the loop.
    while (from <= group.size()) {
      std::size_t comma = group.find(", ", from);
      if (comma == std::string::npos) comma = group.size();
      if (auto part = captures(p.option_part, std::string_view(group).substr(from, comma - from))) {
        std::optional<std::string> argument;
        // The argument keeps its separator, "=FILE" or " FILE", because Block::astext appends it
        // straight to the option. A group that took no part in the match comes back empty, hence
        // the test.
        if (!(*part)[2].empty()) argument = (*part)[2];
        item.options.emplace_back((*part)[1], std::move(argument));
      }
      from = comma + 2;
    }
    const auto [body, body_end] = item_text(lines, i, std::string_view(lines[i]).substr((*g)[0].size()));
    item.description = parse_blocks(body.lines());
    block.add_option(std::move(item));
    end = std::max(body_end, i + 1);
    i = skip_blank_lines(lines, end);
  }
  return {std::move(block), end};
}

namespace {

// Where `text` holds a classifier delimiter (" : ", blanks around a colon),
// its start and end; npos when it holds none.
std::pair<std::size_t, std::size_t> classifier_delimiter(std::string_view text, std::size_t from) {
  for (std::size_t colon = text.find(':', from); colon != std::string_view::npos; colon = text.find(':', colon + 1)) {
    // The colon needs a blank on both sides within `text`, so "a:b" and a colon at the very end
    // divide nothing.
    if (colon == 0 || text[colon - 1] != ' ' || colon + 1 >= text.size() || text[colon + 1] != ' ') continue;
    // Widened over the blanks around the colon: "a : b" gives {1, 4}.
    std::size_t start = colon;
    while (start > 0 && text[start - 1] == ' ') --start;
    std::size_t end = colon + 1;
    while (end < text.size() && text[end] == ' ') ++end;
    return {start, end};
  }
  return {std::string_view::npos, std::string_view::npos};
}

// A term line: the term, then each classifier after a " : ". The line is
// read as inline markup first, so that a " : " inside a literal or an
// emphasis ("``a : b``") divides nothing; a classifier may hold markup too.
void read_term(std::string_view line, DefinitionItem& item) {
  std::vector<Inline> nodes = inline_markup::parse_inline(line);
  // Null while the term is being read; after the first delimiter, the classifier that takes the
  // text of the nodes that follow, their markup dropped.
  std::string* classifier = nullptr;
  for (Inline& n : nodes) {
    if (n.kind != Inline::Kind::Text) {
      if (classifier != nullptr) classifier->append(n.text);
      else item.term_content.push_back(std::move(n));
      continue;
    }
    const std::string_view text = n.text;
    auto [start, end] = classifier_delimiter(text, 0);
    if (start == std::string_view::npos) {
      if (classifier != nullptr) classifier->append(text);
      else item.term_content.push_back(std::move(n));
      continue;
    }
    // Empty when the delimiter follows markup directly, as in "``a`` : b"; no empty text node is
    // then added to the term.
    std::string_view head = text.substr(0, start);
    while (!head.empty() && head.back() == ' ') head.remove_suffix(1);
    if (classifier != nullptr) classifier->append(head);
    else if (!head.empty()) item.term_content.emplace_back(Inline::Kind::Text, std::string(head));
    // "term : int : optional" has delimiters {4, 7} and {10, 13}: the first pass adds "int", the
    // second the rest, "optional".
    while (start != std::string_view::npos) {
      const std::size_t from = end;
      std::tie(start, end) = classifier_delimiter(text, from);
      item.classifiers.emplace_back(text.substr(from, start == std::string_view::npos ? std::string_view::npos
                                                                                        : start - from));
      // Taken anew after each emplace_back, which may move the strings.
      classifier = &item.classifiers.back();
    }
  }
  // Trimmed last, since later nodes may still have added to a classifier.
  for (std::string& c : item.classifiers) c = std::string(trim(c));
  item.term = inline_text(item.term_content);
}

}  // namespace

std::pair<Block, std::size_t> read_definition_list(const Lines& lines, std::size_t i) {
  Block block;
  block.kind = Block::Kind::DefinitionList;
  std::size_t end = i;
  // A term is an unindented line with its indented definition right below; a blank line between
  // the two ends the list.
  while (i + 1 < lines.size() && !is_indented(lines[i]) && !is_blank(lines[i + 1]) && is_indented(lines[i + 1])) {
    const std::string_view line = lines[i];
    DefinitionItem item;
    read_term(line, item);
    auto [body, body_end] = indented_block(lines, i + 1);
    item.definition = parse_blocks(body);
    block.add_definition(std::move(item));
    end = body_end;
    i = skip_blank_lines(lines, end);
    // A list item or explicit markup with an indented line below would pass the loop's test as a
    // term, so it is left to the dispatcher, which tries those constructs before definition lists.
    if (i >= lines.size() || list_marker(lines[i]) || starts_with(lines[i], "..")) break;
  }
  return {std::move(block), end};
}

}  // namespace vorn_ext::rst::parse::detail
