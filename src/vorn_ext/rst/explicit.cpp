// Explicit markup: substitution definitions, directives, hyperlink targets,
// footnotes, citations and comments. A directive without a block of its own
// keeps its name, argument and content; comments, targets and definitions of
// substitution kinds without a meaning here produce nothing.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <functional>
#include <limits>
#include <string>

#include "vorn/cells.h"
#include "vorn/text_case.h"
#include "vorn/utf8.h"
#include "vorn_ext/rst/directives.h"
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
  // The lines after the options and the blank lines under them, as a view
  // of the body; and as strings, for the directives that read them so.
  Lines rest;
  std::vector<std::string> content;

  const std::string* option(std::string_view key) const {
    for (const auto& [name, value] : options)
      if (name == key) return &value;
    return nullptr;
  }
};

// Option lines first, then blank lines, then the content. An option's
// value goes on over the indented lines under it, joined by blanks
// (":members: a, b,", "   c").
DirectiveParts directive_parts(const Lines& body, std::size_t from) {
  DirectiveParts parts;
  std::size_t k = from;
  while (k < body.size()) {
    auto g = captures(patterns().field, body[k]);
    if (!g) break;
    std::string value(trim(std::string_view(body[k]).substr((*g)[0].size())));
    for (++k; k < body.size() && !is_blank(body[k]) && body[k].front() == ' '; ++k) {
      if (!value.empty()) value += ' ';
      value += trim(body[k]);
    }
    parts.options.emplace_back(vorn::text_case::lower((*g)[1]), std::move(value));
  }
  while (k < body.size() && is_blank(body[k])) ++k;
  parts.rest = body.part(k, body.size(), 0);
  return parts;
}

// The lines of `lead`, then a blank line and those of `rest` when there are
// any, as one text.
LineText lead_and_lines(std::string_view lead, const Lines& rest) {
  LineText out;
  std::size_t size = lead.size() + 2;
  for (std::size_t k = 0; k < rest.size(); ++k) size += rest[k].size() + 1;
  const bool narrow = size <= std::numeric_limits<std::uint32_t>::max();
  out.text.reserve(size);
  auto add = [&](std::string_view line) {
    if (narrow) out.narrow.push_back(static_cast<std::uint32_t>(out.text.size()));
    else out.wide.push_back(out.text.size());
    out.text.append(line);
    out.text += '\n';
  };
  add(lead);
  if (!rest.empty()) add("");
  for (std::size_t k = 0; k < rest.size(); ++k) add(rest[k]);
  if (narrow) out.narrow.push_back(static_cast<std::uint32_t>(out.text.size()));
  else out.wide.push_back(out.text.size());
  return out;
}

std::string join_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    if (k > 0) out += '\n';
    out += lines[k];
  }
  return out;
}

std::string join_lines(const Lines& lines) {
  std::size_t size = 0;
  for (std::size_t k = 0; k < lines.size(); ++k) size += lines[k].size() + 1;
  std::string out;
  out.reserve(size);
  for (std::size_t k = 0; k < lines.size(); ++k) {
    if (k > 0) out += '\n';
    out.append(lines[k]);
  }
  return out;
}

std::string source_of(const Lines& lines, std::size_t start, std::size_t body_lines) {
  std::string out(lines[start]);
  for (std::size_t k = start + 1; k <= start + body_lines && k < lines.size(); ++k) {
    out += '\n';
    out += lines[k];
  }
  return out;
}

// The text of a unicode substitution: each word a character code (0x, x, \x,
// U+, u, \u, &#x...; in hexadecimal, else decimal digits) or itself; a word
// ".." starts a comment to the end. A control character's code stays as
// written.
std::string unicode_text(std::string_view data) {
  std::string out;
  std::size_t i = 0;
  while (i < data.size()) {
    while (i < data.size() && detail::is_space(static_cast<unsigned char>(data[i]))) ++i;
    const std::size_t from = i;
    while (i < data.size() && !detail::is_space(static_cast<unsigned char>(data[i]))) ++i;
    std::string_view word = data.substr(from, i - from);
    if (word.empty()) break;
    if (word == "..") break;
    std::string_view digits;
    int base = 16;
    for (std::string_view prefix : {"0x", "0X", "\\x", "\\u", "\\U", "U+", "u+", "x", "X", "u", "U"}) {
      if (word.size() > prefix.size() && word.substr(0, prefix.size()) == prefix) {
        digits = word.substr(prefix.size());
        break;
      }
    }
    if (digits.empty() && word.size() > 4 && word.substr(0, 3) == "&#x" && word.back() == ';') digits = word.substr(3, word.size() - 4);
    if (digits.empty() && !word.empty() && word.find_first_not_of("0123456789") == std::string_view::npos) {
      digits = word;
      base = 10;
    }
    std::uint32_t code = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), code, base);
    if (!digits.empty() && ec == std::errc() && end == digits.data() + digits.size() && code <= 0x10FFFF &&
        !(code >= 0xD800 && code <= 0xDFFF) && code >= 0x20 && !(code >= 0x7F && code <= 0x9F)) {
      vorn::utf8::append(out, static_cast<char32_t>(code));
    } else {
      out.append(word);
    }
  }
  return out;
}

}  // namespace

Block detail::link_target(std::string name, const std::vector<std::string>& block) {
  Block b;
  b.kind = Block::Kind::Target;
  b.lines().push_back(std::move(name));
  std::string uri;
  for (const std::string& l : block) uri.append(trim(l));
  // "name_" and "`a name`_" point to another target.
  if (uri.size() > 1 && uri.back() == '_' && uri[uri.size() - 2] != '\\') {
    uri.pop_back();
    if (uri.size() >= 2 && uri.front() == '`' && uri.back() == '`') uri = uri.substr(1, uri.size() - 2);
    b.text = normalize_name(uri);
  } else {
    // Escaped characters stand for themselves; "\_" ends a URI with "_".
    std::string plain;
    for (std::size_t k = 0; k < uri.size(); ++k) {
      if (uri[k] == '\\' && k + 1 < uri.size()) ++k;
      plain += uri[k];
    }
    b.uri() = std::move(plain);
  }
  return b;
}

namespace {

Block title_block(std::string text) {
  Block b;
  b.kind = Block::Kind::Title;
  b.text = std::move(text);
  return b;
}

// A count option's value (":header-rows: 1"); 0 when it is none.
std::size_t count_option(const DirectiveParts& parts, std::string_view key) {
  const std::string* value = parts.option(key);
  if (value == nullptr) return 0;
  std::size_t n = 0;
  const auto [end, ec] = std::from_chars(value->data(), value->data() + value->size(), n);
  return ec == std::errc() && end == value->data() + value->size() ? n : 0;
}

// The records of comma-separated text, each handed to `take` in turn:
// fields split at `delim` outside quotes, a doubled quote inside quotes
// standing for one, blanks after a delimiter skipped; records end at line
// feeds outside quotes.
void csv_records(std::string_view text, char delim, char quote,
                 const std::function<void(std::vector<std::string>&)>& take) {
  std::vector<std::string> record;
  std::string field;
  bool quoted = false, started = false, was_quoted = false;
  auto end_field = [&] {
    record.push_back(was_quoted ? field : std::string(trim(field)));
    field.clear();
    started = was_quoted = false;
  };
  auto end_record = [&] {
    if (!(record.size() == 1 && record[0].empty())) take(record);
    record.clear();
  };
  for (std::size_t k = 0; k < text.size(); ++k) {
    const char c = text[k];
    if (quoted) {
      if (c == quote && k + 1 < text.size() && text[k + 1] == quote) {
        field += quote;
        ++k;
      } else if (c == quote) {
        quoted = false;
      } else {
        field += c;
      }
      continue;
    }
    if (c == quote && !started) {
      quoted = was_quoted = started = true;
    } else if (c == delim) {
      end_field();
    } else if (c == '\n') {
      end_field();
      end_record();
    } else if (!started && c == ' ' && delim != ' ') {
      // blanks before a field are skipped
    } else {
      field += c;
      started = true;
    }
  }
  if (started || !record.empty() || !field.empty()) {
    end_field();
    end_record();
  }
}

std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> out;
  std::size_t from = 0;
  while (true) {
    const std::size_t at = text.find('\n', from);
    out.emplace_back(text.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from));
    if (at == std::string_view::npos) break;
    from = at + 1;
  }
  return out;
}

// The cells of a table added row by row: while each is a paragraph of
// plain text or nothing, it is kept as its text, as a simple table keeps its
// cells (a table may hold a cell for every few bytes of its source); the
// first cell of other blocks makes them all block lists.
class TableCells {
 public:
  explicit TableCells(Block& table) : table_(table) { table_.kind = Block::Kind::Table; }
  void add(std::vector<Block> blocks) {
    if (texts_ && (blocks.empty() || detail::plain_cell(blocks))) {
      table_.add_cell(blocks.empty() ? std::string_view() : std::string_view(blocks[0].text));
      return;
    }
    if (texts_) to_items();
    table_.items().push_back(std::move(blocks));
  }

 private:
  void to_items() {
    texts_ = false;
    Block items;
    items.kind = Block::Kind::Table;
    items.items().resize(table_.cell_count());
    for (std::size_t k = 0; k < table_.cell_count(); ++k) {
      if (table_.cell(k).empty()) continue;
      Block p;
      p.kind = Block::Kind::Paragraph;
      p.text = table_.cell(k);
      items.items()[k].push_back(std::move(p));
    }
    table_ = std::move(items);
  }
  Block& table_;
  bool texts_ = true;
};

// A table's name, columns and header rows, once its `rows` of cells are in.
void name_table(Block& table, std::string title, std::size_t columns, std::size_t header_rows, std::size_t rows) {
  table.name() = std::move(title);
  table.columns() = columns;
  table.header_rows() = std::min(header_rows, rows);
}

// A list-table's content: one bullet list whose items each hold one bullet
// list, the cells of a row, each row padded to the widest. None when it is
// not of that shape.
std::optional<Block> list_table(const std::vector<Block>& content, std::size_t header_rows, const std::string& title) {
  if (content.size() != 1 || content[0].kind != Block::Kind::BulletList) return std::nullopt;
  bool shaped = true;
  std::size_t columns = 0;
  content[0].for_each_item([&](const std::vector<Block>& item) {
    if (item.size() != 1 || item[0].kind != Block::Kind::BulletList) shaped = false;
    else columns = std::max(columns, item[0].item_count());
  });
  if (!shaped) return std::nullopt;
  Block b;
  TableCells cells(b);
  content[0].for_each_item([&](const std::vector<Block>& item) {
    std::size_t row = 0;
    item[0].for_each_item([&](const std::vector<Block>& cell) {
      cells.add(cell);
      ++row;
    });
    for (; row < columns; ++row) cells.add({});
  });
  name_table(b, title, columns, header_rows, content[0].item_count());
  return b;
}

std::optional<Block> csv_table(const DirectiveParts& parts, const std::string& title) {
  if (parts.rest.empty()) return std::nullopt;
  char delim = ',';
  if (const std::string* d = parts.option("delim")) {
    if (*d == "tab") delim = '\t';
    else if (*d == "space") delim = ' ';
    else if (d->size() == 1) delim = (*d)[0];
  }
  char quote = '"';
  if (const std::string* q = parts.option("quote"); q != nullptr && q->size() == 1) quote = (*q)[0];
  const std::string text = join_lines(parts.rest);
  const std::string* header = parts.option("header");
  // The records are read twice, the widest row learned first: a table may
  // hold a record for every few bytes of its source.
  std::size_t header_rows = count_option(parts, "header-rows"), columns = 0, rows = 0;
  auto each_record = [&](const std::function<void(std::vector<std::string>&)>& take) {
    if (header != nullptr) csv_records(*header, delim, quote, take);
    csv_records(text, delim, quote, take);
  };
  if (header != nullptr) csv_records(*header, delim, quote, [&](std::vector<std::string>&) { ++header_rows; });
  each_record([&](std::vector<std::string>& record) {
    columns = std::max(columns, record.size());
    ++rows;
  });
  Block b;
  TableCells cells(b);
  each_record([&](std::vector<std::string>& record) {
    for (const std::string& field : record) cells.add(parse_blocks(split_lines(field)));
    for (std::size_t k = record.size(); k < columns; ++k) cells.add({});
  });
  name_table(b, title, columns, header_rows, rows);
  return b;
}

// A directive without a block of its own: its name and argument, and its
// content read as blocks.
// An option of a directive as a paragraph: "Label: value", the value's
// inline markup read.
Block option_line(std::string_view key, const std::string& value) {
  Block line;
  line.kind = Block::Kind::Paragraph;
  std::string label(key);
  if (label[0] >= 'a' && label[0] <= 'z') label[0] = static_cast<char>(label[0] - 'a' + 'A');
  line.content.emplace_back(Inline::Kind::Strong, label + ":");
  line.content.emplace_back(Inline::Kind::Text, " ");
  for (Inline& n : inline_markup::parse_inline(value)) line.content.push_back(std::move(n));
  return line;
}

// A directive without a look of its own: its name and argument, then its
// options (with `every_option` all that say something, else only the type,
// default and value of a described object), then its content.
std::vector<Block> generic(const std::string& name, const std::string& argument, const DirectiveParts& parts,
                           bool every_option = false) {
  Block b;
  b.kind = Block::Kind::Directive;
  b.name() = name;
  b.text = argument;
  // The type, default and value of a described object (a configuration
  // value, an attribute) come first, a paragraph each.
  constexpr std::string_view FIRST[] = {"type", "default", "value"};
  for (std::string_view key : FIRST) {
    const std::string* value = parts.option(key);
    if (value == nullptr || value->empty()) continue;
    b.children().push_back(option_line(key, *value));
  }
  if (every_option) {
    for (const auto& [key, value] : parts.options) {
      if (key.empty() || value.empty() || std::find(std::begin(FIRST), std::end(FIRST), key) != std::end(FIRST) ||
          !directives::shows_option(key))
        continue;
      b.children().push_back(option_line(key, value));
    }
  }
  b.add_children_of(parts.rest);
  std::vector<Block> out;
  out.push_back(std::move(b));
  return out;
}

// The builders an "only" expression may name: of these, only the text
// builder's tag is set here.
constexpr std::string_view BUILDER_TAGS[] = {"html", "dirhtml", "singlehtml", "latex", "epub", "man", "texinfo",
                                             "xml", "pseudoxml", "json", "pickle", "gettext", "linkcheck",
                                             "changes", "htmlhelp", "qthelp", "devhelp", "applehelp",
                                             "format_html", "format_latex", "builder_html", "builder_latex",
                                             "text", "format_text", "builder_text"};

// Whether the body of ".. only:: EXPRESSION" is shown: the expression of
// tags joined by "and", "or", "not" and parentheses holds where the tags of
// a text builder are set ("text", "format_text", "builder_text"); tags that
// name no builder count as set. An expression that cannot be read holds.
class OnlyExpression {
 public:
  explicit OnlyExpression(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
      const char c = text[i];
      if (c == ' ' || c == '\t') {
        ++i;
      } else if (c == '(' || c == ')') {
        tokens_.emplace_back(1, c);
        ++i;
      } else {
        const std::size_t from = i;
        while (i < text.size() && text[i] != ' ' && text[i] != '\t' && text[i] != '(' && text[i] != ')') ++i;
        tokens_.emplace_back(text.substr(from, i - from));
      }
    }
  }
  bool holds() {
    const std::optional<bool> value = joined(0, true);
    return !value || at_ != tokens_.size() ? true : *value;
  }

 private:
  // Operands joined by "or" (`any`: conjunctions) or by "and" (negations).
  std::optional<bool> joined(int depth, bool any) {
    auto operand = [&] { return any ? joined(depth, false) : negation(depth); };
    std::optional<bool> left = operand();
    while (left && peek() == (any ? "or" : "and")) {
      ++at_;
      const std::optional<bool> right = operand();
      if (!right) return std::nullopt;
      left = any ? (*left || *right) : (*left && *right);
    }
    return left;
  }
  std::optional<bool> negation(int depth) {
    // Deeply nested expressions are not read: their body is shown.
    if (depth > 64) return std::nullopt;
    if (peek() == "not") {
      ++at_;
      const std::optional<bool> inner = negation(depth + 1);
      if (!inner) return std::nullopt;
      return !*inner;
    }
    if (peek() == "(") {
      ++at_;
      const std::optional<bool> inner = joined(depth + 1, true);
      if (!inner || peek() != ")") return std::nullopt;
      ++at_;
      return inner;
    }
    if (at_ >= tokens_.size() || peek() == ")" || peek() == "and" || peek() == "or") return std::nullopt;
    const std::string& tag = tokens_[at_++];
    if (std::find(std::begin(BUILDER_TAGS), std::end(BUILDER_TAGS), tag) == std::end(BUILDER_TAGS)) return true;
    return tag == "text" || tag == "format_text" || tag == "builder_text";
  }
  std::string_view peek() const { return at_ < tokens_.size() ? std::string_view(tokens_[at_]) : std::string_view(); }

  std::vector<std::string> tokens_;
  std::size_t at_ = 0;
};

// A version directive: its label and version, then the rest of its
// argument and its content; the first paragraph goes on the label's line.
std::vector<Block> version_change(std::string_view label, const std::string& argument, const DirectiveParts& parts) {
  const std::size_t blank = argument.find(' ');
  const std::string version = argument.substr(0, blank);
  const std::string rest = blank == std::string::npos ? std::string() : std::string(trim(std::string_view(argument).substr(blank)));
  Block b;
  b.kind = Block::Kind::Container;
  // The content read from the body's lines, a long one's blocks packed; the
  // lead made before the first of them.
  b.add_children_of(parts.rest, [&](std::vector<Block>& children) {
    const bool more = !rest.empty() || !children.empty();
    Block lead;
    lead.kind = Block::Kind::Paragraph;
    lead.content.emplace_back(Inline::Kind::Emphasis, std::string(label) + " " + version + (more ? ":" : "."));
    if (!rest.empty()) {
      lead.content.emplace_back(Inline::Kind::Text, " ");
      for (Inline& n : inline_markup::parse_inline(rest)) lead.content.push_back(std::move(n));
    } else if (!children.empty() && children.front().kind == Block::Kind::Paragraph) {
      lead.content.emplace_back(Inline::Kind::Text, " ");
      Block& first = children.front();
      if (first.content.empty() && !first.text.empty()) lead.content.emplace_back(Inline::Kind::Text, std::move(first.text));
      for (Inline& n : first.content) lead.content.push_back(std::move(n));
      if (first.has_packed_inlines()) first.for_each_inline([&](const Inline& n) { lead.content.push_back(n); });
      children.erase(children.begin());
    }
    children.insert(children.begin(), std::move(lead));
  });
  std::vector<Block> out;
  out.push_back(std::move(b));
  return out;
}

// A table of contents: an entry a line, "Title <target>" shown as its
// title; a caption above them. A hidden one shows nothing.
std::vector<Block> toctree(const DirectiveParts& parts) {
  if (parts.option("hidden") != nullptr) return {};
  Block list;
  list.kind = Block::Kind::BulletList;
  for (std::size_t k = 0; k < parts.rest.size(); ++k) {
    std::string_view entry = trim(parts.rest[k]);
    if (entry.empty()) continue;
    if (entry.ends_with(">")) {
      const std::size_t lt = entry.rfind('<');
      if (lt != std::string_view::npos && !trim(entry.substr(0, lt)).empty()) entry = trim(entry.substr(0, lt));
    }
    Block item;
    item.kind = Block::Kind::Paragraph;
    item.content.emplace_back(Inline::Kind::Text, std::string(entry));
    list.add_item({std::move(item)});
  }
  std::vector<Block> out;
  if (const std::string* caption = parts.option("caption"); caption != nullptr && !caption->empty()) {
    Block title;
    title.kind = Block::Kind::Paragraph;
    title.content.emplace_back(Inline::Kind::Strong, detail::plain(*caption));
    out.push_back(std::move(title));
  }
  if (list.item_count() > 0) out.push_back(std::move(list));
  return out;
}

// A grammar of ".. productionlist::": a production a line, "name: rule",
// a line that starts with ":" going on with the rule above; the first line
// may name the grammar alone. Drawn as Sphinx draws it, one "name ::= rule"
// a line with the names aligned, and a token written `name` (or
// `~grammar:name`) as its name.
Block production_list(std::string_view first, const Lines& body) {
  std::vector<std::string> source;
  auto add = [&](std::string_view line) {
    // A backslash at the end of a line joins the next.
    if (!source.empty() && source.back().ends_with('\\')) {
      source.back().pop_back();
      source.back().append(line);
    } else {
      source.emplace_back(line);
    }
  };
  if (!trim(first).empty()) add(trim(first));
  for (std::size_t k = 0; k < body.size() && !is_blank(body[k]); ++k) add(trim(body[k]));
  std::vector<std::pair<std::string, std::string>> productions;
  std::size_t widest = 0;
  for (std::size_t k = 0; k < source.size(); ++k) {
    const std::string& line = source[k];
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos && k == 0) continue;  // the grammar's name
    std::string name(colon == std::string::npos ? std::string_view() : trim(std::string_view(line).substr(0, colon)));
    const std::string_view rule = trim(colon == std::string::npos ? std::string_view(line)
                                                                  : std::string_view(line).substr(colon + 1));
    std::string shown;
    for (std::size_t i = 0; i < rule.size();) {
      const std::size_t tick = rule.find('`', i);
      const std::size_t close = tick == std::string_view::npos ? tick : rule.find('`', tick + 1);
      if (close == std::string_view::npos) {
        shown.append(rule.substr(i));
        break;
      }
      std::string_view token = rule.substr(tick + 1, close - tick - 1);
      const bool word = !token.empty() && std::all_of(token.begin(), token.end(), [](char ch) {
        return std::isalnum(static_cast<unsigned char>(ch)) || ch == '_' || ch == '-' || ch == ':' || ch == '~' ||
               static_cast<unsigned char>(ch) >= 0x80;
      });
      shown.append(rule.substr(i, tick - i));
      if (!word) {
        shown.append(rule.substr(tick, close + 1 - tick));
      } else {
        if (token.front() == '~' && token.find(':') != std::string_view::npos) token = token.substr(token.find(':') + 1);
        else if (token.front() == ':') token.remove_prefix(1);
        shown.append(token);
      }
      i = close + 1;
    }
    widest = std::max(widest, vorn::cells::cell_len(name));
    productions.emplace_back(std::move(name), std::move(shown));
  }
  Block b;
  b.kind = Block::Kind::LiteralBlock;
  b.language() = "";
  for (const auto& [name, rule] : productions) {
    if (!b.text.empty()) b.text += '\n';
    if (name.empty()) {
      b.text.append(widest + 5, ' ');
    } else {
      b.text += name;
      b.text.append(widest - vorn::cells::cell_len(name), ' ');
      b.text += " ::= ";
    }
    b.text += rule;
  }
  return b;
}

// Whether the argument of ".. class::" names a Python class, as Sphinx
// reads it ("Crc(poly[, rev])", "typing.BinaryIO", "Signature"), rather than
// the lower-case class names docutils gives the content.
bool describes_object(std::string_view argument) {
  return std::any_of(argument.begin(), argument.end(), [](char ch) {
    return (ch >= 'A' && ch <= 'Z') || ch == '(' || ch == '.' || ch == '[';
  });
}

std::vector<Block> directive(const Lines& lines, std::size_t start,
                             const std::vector<std::string>& g, const Lines& body) {
  const std::string name = vorn::text_case::lower(g[1]);
  // The directives that take the text after "::" as their content's first
  // line; for the others a field there (".. contents:: :depth: 2") opens the
  // options, and the directive has no argument.
  const bool first_line = name == "epigraph" || name == "highlights" || name == "pull-quote" ||
                          name == "parsed-literal" || name == "compound";
  const std::string_view first = trim(g[3]);
  const std::optional<std::vector<std::string>> first_option =
      first_line ? std::nullopt : captures(patterns().field, first);
  // Argument lines: up to the first blank or option line of the body.
  std::vector<std::string> pieces;
  if (!first.empty() && !first_option) pieces.emplace_back(first);
  std::size_t k = 0;
  for (; k < body.size() && !first_option; ++k) {
    if (is_blank(body[k]) || captures(patterns().field, body[k])) break;
    if (const std::string_view t = trim(body[k]); !t.empty()) pieces.emplace_back(t);
  }
  std::string argument;
  for (const std::string& piece : pieces) {
    if (!argument.empty()) argument += ' ';
    argument += piece;
  }
  DirectiveParts parts = directive_parts(body, k);
  if (first_option)
    parts.options.emplace(parts.options.begin(), vorn::text_case::lower((*first_option)[1]),
                          std::string(trim(first.substr((*first_option)[0].size()))));
  // Admonitions, topics, sidebars and containers read their content from
  // the body's lines, and hold the blocks of a long one packed: a body may
  // be as long as the document.
  const bool admonition = directives::admonition(name) != nullptr;
  // The other directives read it from the body's lines too, all but those
  // that take the text after "::" as its first line, which hold it as
  // strings.
  if (first_line) parts.content = parts.rest.strings(0, parts.rest.size());
  std::vector<Block> out;
  Block b;
  if (directives::draws_nothing(name)) return out;
  if (const std::optional<std::string_view> label = directives::version_label(name))
    return version_change(*label, argument, parts);
  if (name == "only") return OnlyExpression(argument).holds() ? parse_blocks(parts.rest) : out;
  if (name == "toctree") return toctree(parts);
  if (name == "productionlist") {
    // A grammar of no productions draws nothing.
    if (Block grammar = production_list(g[3], body); !grammar.text.empty()) out.push_back(std::move(grammar));
    return out;
  }
  // The code and output of a doctest group, shown as code; ":hide:" keeps
  // one out of the document, as its setup and clean-up always are.
  if (name == "testcode" || name == "testoutput") {
    if (parts.option("hide") != nullptr) return out;
    b.kind = Block::Kind::LiteralBlock;
    b.text = join_lines(parts.rest);
    if (name == "testoutput") b.language() = "";
    out.push_back(std::move(b));
    return out;
  }
  if (name == "highlight") {
    // Sets the language of the literal blocks after it; draws nothing.
    b.kind = Block::Kind::Directive;
    b.name() = name;
    b.text = argument;
    out.push_back(std::move(b));
    return out;
  }
  // Directives without arguments read the text after "::" as their content's
  // first line.
  if (first_line) {
    std::vector<std::string> first;
    if (const std::string_view t = trim(g[3]); !t.empty()) first.emplace_back(t);
    for (std::size_t n = 0; n < k; ++n) first.emplace_back(trim(body[n]));
    if (!first.empty()) {
      if (!parts.options.empty() || !parts.content.empty()) first.emplace_back();
      parts.content.insert(parts.content.begin(), first.begin(), first.end());
    }
  }
  if (admonition) {
    // The argument is the first line of the content.
    b.kind = Block::Kind::Admonition;
    b.name() = name;
    if (argument.empty()) b.add_children_of(parts.rest);
    else b.add_children_of(lead_and_lines(argument, parts.rest).lines());
  } else if (name == "admonition") {
    b.kind = Block::Kind::Admonition;
    b.name() = name;
    b.children().push_back(title_block(detail::plain(argument)));
    b.add_children_of(parts.rest);
  } else if (name == "code" || name == "code-block" || name == "sourcecode") {
    b.kind = Block::Kind::LiteralBlock;
    b.text = join_lines(parts.rest);
    if (!argument.empty()) b.language() = argument;
    if (const std::string* caption = parts.option("caption"); caption != nullptr && !caption->empty())
      b.name() = detail::plain(*caption);
  } else if (name == "raw") {
    b.kind = Block::Kind::Raw;
    b.name() = argument;
    b.text = join_lines(parts.rest);
  } else if (name == "math") {
    // The argument and the lines that are not empty, one a line.
    std::string text = argument;
    for (std::size_t k = 0; k < parts.rest.size(); ++k) {
      const std::string_view line = parts.rest[k];
      if (line.empty()) continue;
      if (!text.empty()) text += '\n';
      text.append(line);
    }
    b.kind = Block::Kind::Math;
    b.text = std::move(text);
  } else if (name == "image" || name == "figure") {
    b.kind = Block::Kind::Image;
    b.uri() = argument;
    b.source() = source_of(lines, start, body.size());
    if (const std::string* alt = parts.option("alt")) b.alt() = *alt;
    b.set_has_target(parts.option("target") != nullptr);
    // A figure's caption and legend, shown under the image line.
    if (name == "figure") b.add_children_of(parts.rest);
  } else if (name == "list-table" || name == "csv-table") {
    std::optional<Block> table = name == "csv-table"
                                     ? csv_table(parts, argument)
                                     : list_table(parse_blocks(parts.rest), count_option(parts, "header-rows"), argument);
    if (!table) return generic(g[1], argument, parts);
    b = std::move(*table);
  } else if (name == "table") {
    // A title for the table of its content.
    out = parse_blocks(parts.rest);
    if (!out.empty() && out[0].kind == Block::Kind::Table) out[0].name() = argument;
    else if (!argument.empty()) out.insert(out.begin(), generic(g[1], argument, DirectiveParts{}).front());
    return out;
  } else if (name == "epigraph" || name == "highlights" || name == "pull-quote") {
    // The content read as a block quote, an attribution included.
    std::vector<std::string> quoted;
    for (const std::string& line : parts.content) quoted.push_back(line.empty() ? line : " " + line);
    return parse_blocks(quoted);
  } else if (name == "class" && !describes_object(argument)) {
    // Classes change no text: the content stands as it is. (A Sphinx
    // document describes a Python class so, shown as "py:class" is.)
    return parse_blocks(parts.rest);
  } else if (name == "parsed-literal") {
    b.kind = Block::Kind::LiteralBlock;
    b.text = detail::plain(join_lines(parts.content));
    b.language() = "";
  } else if (name == "topic") {
    b.kind = Block::Kind::Container;
    b.children().push_back(detail::title(argument));
    b.add_children_of(parts.rest);
  } else if (name == "contents") {
    b.kind = Block::Kind::Container;
    b.children().push_back(title_block(argument.empty() ? "Contents" : argument));
  } else if (name == "compound") {
    b.kind = Block::Kind::Container;
    b.children() = parse_blocks(parts.content);
  } else if (name == "container") {
    b.kind = Block::Kind::Container;
    b.add_children_of(parts.rest);
  } else if (name == "sidebar") {
    b.kind = Block::Kind::Sidebar;
    b.name() = detail::plain(argument);
    b.add_children_of(parts.rest);
    if (const std::string* subtitle = parts.option("subtitle")) b.subtitle() = *subtitle;
  } else if (name == "rubric") {
    b = detail::title(argument);
  } else if (!directives::shows_name(name)) {
    // A described object: a signature a line, as Sphinx reads them, a
    // backslash at the end of a line going on with the next.
    std::string signatures;
    for (const std::string& piece : pieces) {
      if (signatures.ends_with('\\')) {
        signatures.pop_back();
        if (!signatures.empty() && signatures.back() != ' ') signatures += ' ';
      } else if (!signatures.empty()) {
        signatures += '\n';
      }
      signatures += piece;
    }
    if (signatures.ends_with('\\')) signatures.pop_back();
    return generic(g[1], signatures, parts, true);
  } else {
    return generic(g[1], argument, parts, true);
  }
  out.push_back(std::move(b));
  return out;
}

}  // namespace

std::pair<std::vector<Block>, std::size_t> explicit_markup(const Lines& lines,
                                                           std::size_t start) {
  const std::string_view line = lines[start];
  const detail::Patterns& p = patterns();
  std::vector<Block> out;
  if (auto g = captures(p.substitution, line)) {
    auto [definition, end] = item_block(lines, start, (*g)[4]);
    const std::string type = vorn::text_case::lower((*g)[2]);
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
      b.text = (*g)[1];
      out.push_back(std::move(b));
    } else if (type == "replace") {
      Block b;
      b.kind = Block::Kind::Substitution;
      b.text = (*g)[1];
      b.content = inline_markup::parse_inline(join_lines(definition));
      out.push_back(std::move(b));
    } else if (type == "unicode") {
      Block b;
      b.kind = Block::Kind::Substitution;
      b.text = (*g)[1];
      // The codes run to the first option line (":trim:", ":ltrim:",
      // ":rtrim:"); the options are not part of the text.
      std::vector<std::string> codes;
      for (const std::string& l : definition) {
        if (captures(p.field, l)) break;
        codes.push_back(l);
      }
      b.content.emplace_back(Inline::Kind::Text, unicode_text(join_lines(codes)));
      out.push_back(std::move(b));
    }
    return {std::move(out), end};
  }
  if (auto g = captures(p.directive, line)) {
    auto [body, end] = indented_part(lines, start + 1);
    return {directive(lines, start, *g, body), end};
  }
  if (auto g = captures(p.target, line)) {
    auto [block, end] = item_block(lines, start, (*g)[3]);
    std::string name = (*g)[1];
    // ".. _`name` : uri" as ".. _`name`: uri".
    while (name.size() > 1 && name.back() == ' ' && name[name.size() - 2] != '\\') name.pop_back();
    if (name.size() >= 2 && name.front() == '`' && name.back() == '`') name = name.substr(1, name.size() - 2);
    else {
      if (!name.empty() && name.front() == '`') name.erase(0, 1);
      if (!name.empty() && name.back() == '`') name.pop_back();
    }
    for (std::size_t at = name.find("\\:"); at != std::string::npos; at = name.find("\\:", at + 1))
      name.replace(at, 2, ":");
    out.push_back(detail::link_target(normalize_name(name), block));
    return {std::move(out), end};
  }
  if (auto g = captures(p.footnote, line)) {
    auto [body, end] = item_block(lines, start, (*g)[3]);
    const std::string& label = (*g)[1];
    bool digits = !label.empty();
    for (char ch : label) digits = digits && ch >= '0' && ch <= '9';
    Block b;
    b.text = label;
    if (digits) {
      b.kind = Block::Kind::Footnote;
      b.name() = label;
    } else if (label == "*" || label.front() == '#') {
      // Numbered or given its symbol once the whole document is read.
      b.kind = Block::Kind::Footnote;
    } else {
      b.kind = Block::Kind::Citation;
      b.name() = label;
    }
    b.children() = parse_blocks(body);
    out.push_back(std::move(b));
    return {std::move(out), end};
  }
  // A comment: the line and its indented block.
  return {std::move(out), item_block(lines, start, "").second};
}

}  // namespace vorn_ext::rst::parse
