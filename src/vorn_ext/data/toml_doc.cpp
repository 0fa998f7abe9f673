/*
 * Reads TOML text into document nodes by recursive descent with one cursor. parse drops a leading
 * byte-order mark and refuses malformed UTF-8, then Parser builds a tree of Items that remember
 * how each table came to be, so that a later header or key cannot redefine it. Converter takes
 * Items apart into Nodes: array elements and finished tables of an array of tables during the
 * read, the rest from the root once the read has succeeded. The first failure ends the read, and
 * its byte offset becomes the line and column of a DataError.
 */
#include "vorn_ext/data/toml_doc.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

#include "vorn/utf8.h"
#include "vorn_ext/data/key_index.h"
#include "vorn_ext/data/text_scan.h"

namespace vorn_ext::data::toml_doc {

namespace {

// Reading values, converting them and freeing the tree all recurse once per level, so this bounds
// the stack they use. The root is level 0: a container at level 512 is accepted and one at 513 is
// refused.
constexpr std::size_t MAX_NESTING = 512;

struct Item;

// The pairs of one table, in source order.
struct Table {
  // Items are held by pointer so that their addresses survive growth of the vector. The parser
  // keeps Item pointers while it adds more pairs.
  std::vector<std::pair<std::string, std::unique_ptr<Item>>> entries;
  // Refers to keys by their position in `entries` and reads their text through a callback. Entries
  // must therefore not be removed or reordered while the index is in use.
  KeyIndex index;

  Item* find(const std::string& key) const {
    const auto key_of = [this](std::size_t i) -> const std::string& { return entries[i].first; };
    const std::optional<std::size_t> at = index.find(key, key_of);
    return at ? entries[*at].second.get() : nullptr;
  }
  // `key` is not in the table yet.
  Item* add(std::string key, std::unique_ptr<Item> item) {
    // Taken before the move, which leaves `item` null.
    Item* p = item.get();
    entries.emplace_back(std::move(key), std::move(item));
    // Comes after the pair is stored, since the index gets no key here, just a way to read keys by
    // position.
    index.add([this](std::size_t i) -> const std::string& { return entries[i].first; });
    return p;
  }
};

// How a table came to be: named by a header on the way to another table, named
// by its own header, made by a dotted key, or written inline.
enum class Origin : std::uint8_t { Implicit, Header, Dotted, Inline };

struct Item {
  enum class Kind : std::uint8_t { Scalar, Array, Table, TableArray };
  Kind kind = Kind::Scalar;
  // Has a say for tables alone: the code tests `kind` first, and arrays and scalars are refused or
  // followed by kind.
  Origin origin = Origin::Implicit;
  std::uint32_t depth = 0;       // nesting level of a container, the root being 0
  std::size_t key_offset = 0;    // where its key starts (pairs of a table)
  std::size_t value_offset = 0;  // where the value starts
  Value scalar;

  // The children of a container, made when first asked for: a scalar, as
  // most items are, carries only the pointer.
  std::vector<std::unique_ptr<Item>>& elements() { return parts().elements; }  // Array and TableArray
  Table& table() { return parts().table; }
  // The nodes of the tables of a TableArray that are made already, ahead of
  // its elements (room for one more is always there).
  Seq& made() { return parts().made; }

 private:
  struct Parts {
    std::vector<std::unique_ptr<Item>> elements;
    Table table;
    Seq made;
  };
  // The first call to any accessor allocates all three containers together, so test `kind` before
  // asking a scalar for its children.
  Parts& parts() {
    if (!parts_) parts_ = std::make_unique<Parts>();
    return *parts_;
  }
  std::unique_ptr<Parts> parts_;
};

struct KeyPart {
  std::string text;
  std::size_t offset = 0;
};

struct Failure {
  std::string message;
  std::size_t offset = 0;
};

bool is_bare_key_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// `upto` is inclusive and may lie past the end: for `a.b.c`, 1 gives `a.b` and 3 gives the whole
// key. Errors use this to name the part of the key that failed.
std::string dotted(const std::vector<KeyPart>& parts, std::size_t upto) {
  std::string out;
  for (std::size_t i = 0; i <= upto && i < parts.size(); ++i) {
    if (i) out.push_back('.');
    out += parts[i].text;
  }
  return out;
}

// ---------------------------------------------------------------------------
// Conversion to the document model

class Converter {
 public:
  explicit Converter(std::string_view text) : index_(text) {}

  // Both take the parsed items apart as they go: each is let go once its node
  // is made, so the parsed tree and the document are never whole together.
  Node table(Item& item) {
    // The table's index is done with, and its pairs take their own room
    // only before the document's pairs take theirs.
    item.table().index = KeyIndex();
    item.table().entries.shrink_to_fit();
    Map pairs;
    pairs.reserve(item.table().entries.size());
    for (auto& [key, child] : item.table().entries) {
      // Positions are asked for in source order (but for the tables of an
      // array made as the text is read), so the line index counts each
      // line's characters about once.
      const Position at = index_.position(child->key_offset);
      Node node = value(*child);
      child.reset();
      // Replaces the position that value() set. The node of a pair points at its key, so for `a =
      // 1` it is that of `a`, while an array element keeps the start of its own value.
      node.meta.set_position(at);
      pairs.emplace_back(std::move(key), std::move(node));
    }
    return Node(Value::map(std::move(pairs)));
  }

  Node value(Item& item) {
    const Position at = index_.position(item.value_offset);
    Node node;
    switch (item.kind) {
      case Item::Kind::Scalar: node = Node(std::move(item.scalar)); break;
      case Item::Kind::Table: node = table(item); break;
      case Item::Kind::Array:
      case Item::Kind::TableArray: {
        // Nodes made during the read come first, which keeps source order. An Array has all its
        // elements here already, as the parser converts each one at once; a TableArray still has
        // its last table in elements().
        Seq items = std::move(item.made());
        items.reserve(items.size() + item.elements().size());
        for (auto& e : item.elements()) {
          items.push_back(value(*e));
          e.reset();
        }
        node = Node(Value::seq(std::move(items)));
        break;
      }
    }
    node.meta.set_position(at);
    return node;
  }

 private:
  LineIndex index_;
};

// ---------------------------------------------------------------------------
// The parser

class Parser {
 public:
  explicit Parser(std::string_view text) : s_(text), converter_(text) { root_.kind = Item::Kind::Table; }

  // `current` is the table that key/value pairs go into: the root until the first header, then the
  // table that the latest header named. Each header or pair must be followed by a line end or the
  // end of the text, with white space and a comment allowed between. Returns false with failure_
  // set.
  bool run() {
    Item* current = &root_;
    for (;;) {
      skip_ws();
      if (eof()) return true;
      const char c = s_[p_];
      if (c == '#') {
        if (!comment()) return false;
        continue;
      }
      if (c == '\n') {
        ++p_;
        continue;
      }
      if (c == '\r') {
        if (!newline()) return false;
        continue;
      }
      if (c == '[') {
        // header() may free the table `current` points at: a second `[[a]]` converts the first
        // one's table and drops it. The old pointer must not be used after this call.
        current = header();
        if (!current) return false;
        if (!end_of_line("expected a newline after a table header")) return false;
      } else {
        if (!keyval(*current)) return false;
        if (!end_of_line("expected a newline after a key/value pair")) return false;
      }
    }
  }

  Item& root() { return root_; }
  Converter& converter() { return converter_; }
  const Failure& failure() const { return failure_; }

 private:
  bool eof() const { return p_ >= s_.size(); }
  // Near the end of the text substr gives a shorter view, which simply does not match. p_ may
  // equal the size but must not pass it, or substr throws.
  bool at(std::string_view w) const { return s_.substr(p_, w.size()) == w; }

  // Returns false so that a caller can record the failure and leave in one statement; fail_null
  // does the same for functions that return a pointer. Callers pass the result straight up, so the
  // first failure is the one reported.
  bool fail(std::string message, std::size_t offset) {
    failure_ = Failure{std::move(message), offset};
    return false;
  }
  std::nullptr_t fail_null(std::string message, std::size_t offset) {
    fail(std::move(message), offset);
    return nullptr;
  }

  void skip_ws() {
    while (!eof() && (s_[p_] == ' ' || s_[p_] == '\t')) ++p_;
  }

  // Call it at a line feed or a carriage return, as its failure message assumes the latter. Both
  // `\n` and `\r\n` count as one line break.
  bool newline() {
    if (at("\n")) {
      ++p_;
      return true;
    }
    if (at("\r\n")) {
      p_ += 2;
      return true;
    }
    return fail("carriage return without a line feed", p_);
  }

  // At "#": to the end of the line (the line feed stays).
  bool comment() {
    ++p_;
    while (!eof() && s_[p_] != '\n') {
      const auto c = static_cast<unsigned char>(s_[p_]);
      // Stops before a `\r\n` pair so that the caller reads it as a line break. Any other carriage
      // return falls to the next test and fails as a control character.
      if (c == '\r' && p_ + 1 < s_.size() && s_[p_ + 1] == '\n') break;
      if ((c < 0x20 && c != '\t') || c == 0x7F) return fail("control character in a comment", p_);
      ++p_;
    }
    return true;
  }

  bool end_of_line(const char* message) {
    skip_ws();
    if (!eof() && s_[p_] == '#' && !comment()) return false;
    // The last line needs no line break.
    if (eof()) return true;
    if (s_[p_] == '\n' || s_[p_] == '\r') return newline();
    return fail(message, p_);
  }

  // White space, comments and line breaks, as inside an array.
  bool skip_ws_comments_newlines() {
    for (;;) {
      skip_ws();
      if (eof()) return true;
      if (s_[p_] == '#') {
        if (!comment()) return false;
      } else if (s_[p_] == '\n' || s_[p_] == '\r') {
        if (!newline()) return false;
      } else {
        return true;
      }
    }
  }

  // ------------------------------------------------------------------------
  // Keys

  bool simple_key(KeyPart& part) {
    // Taken before any quote, so errors and node positions for a quoted key point at its opening
    // quote.
    part.offset = p_;
    if (eof()) return fail("expected a key", p_);
    const char c = s_[p_];
    if (c == '"') {
      // Three quotes would open a multi-line string, which cannot be a key. Two quotes pass and
      // give an empty key, whereas an empty bare key fails below.
      if (at("\"\"\"")) return fail("expected a key", p_);
      return basic_string(part.text, false);
    }
    if (c == '\'') {
      if (at("'''")) return fail("expected a key", p_);
      return literal_string(part.text, false);
    }
    const std::size_t start = p_;
    while (!eof() && is_bare_key_char(s_[p_])) ++p_;
    if (p_ == start) return fail("expected a key", p_);
    part.text.assign(s_.substr(start, p_ - start));
    return true;
  }

  bool key(std::vector<KeyPart>& parts) {
    for (;;) {
      KeyPart part;
      if (!simple_key(part)) return false;
      parts.push_back(std::move(part));
      // White space is allowed around the dots, so `a . b` reads as `a.b`. It is also skipped
      // after the last part, which lets callers test at once for `=` or `]`.
      skip_ws();
      if (eof() || s_[p_] != '.') return true;
      ++p_;
      skip_ws();
    }
  }

  // ------------------------------------------------------------------------
  // Tables

  bool check_depth(std::size_t depth, std::size_t offset) {
    if (depth > MAX_NESTING) return fail(fmt::format("nesting deeper than {} levels", MAX_NESTING), offset);
    return true;
  }

  std::unique_ptr<Item> new_table(Origin origin, std::size_t depth, std::size_t key_offset, std::size_t value_offset) {
    auto t = std::make_unique<Item>();
    t->kind = Item::Kind::Table;
    t->origin = origin;
    t->depth = static_cast<std::uint32_t>(depth);
    t->key_offset = key_offset;
    t->value_offset = value_offset;
    return t;
  }

  // One step along a key that leads to a table: the table under `part`,
  // created when missing.
  Item* descend(Item& table, const std::vector<KeyPart>& parts, std::size_t i, bool from_header) {
    const KeyPart& part = parts[i];
    Item* it = table.table().find(part.text);
    if (!it) {
      if (!check_depth(table.depth + 1, part.offset)) return nullptr;
      return table.table().add(part.text, new_table(from_header ? Origin::Implicit : Origin::Dotted, table.depth + 1,
                                                  part.offset, part.offset));
    }
    if (it->kind == Item::Kind::Table) {
      if (it->origin == Origin::Inline) {
        return fail_null(fmt::format("cannot add keys to the inline table `{}`", dotted(parts, i)), part.offset);
      }
      // A dotted key may extend a table made by dotted keys, but not one that a header named or
      // implied. After `[a.b]`, the line `b.x = 1` under `[a]` fails here, while `b.x = 1` and
      // `b.y = 2` under `[a]` work when there is no `[a.b]`.
      if (!from_header && it->origin != Origin::Dotted) {
        return fail_null(fmt::format("cannot add keys to the table `{}` with a dotted key", dotted(parts, i)),
                         part.offset);
      }
      return it;
    }
    // A header path goes on in the newest table of the array: `[a.b]` after two `[[a]]` puts `b`
    // into the second. The list has an element here, because header() adds one whenever it makes a
    // list or empties it.
    if (it->kind == Item::Kind::TableArray && from_header) return it->elements().back().get();
    return fail_null(fmt::format("key `{}` is already defined and is not a table", dotted(parts, i)), part.offset);
  }

  // Walks to the parent of the last key part with descend(), then makes, finds or refuses the
  // table itself. Returns the table that the following pairs belong to, or null with the failure
  // recorded.
  Item* header() {
    const std::size_t open = p_;
    // The two brackets must touch: in `[ [a]]` the second one is taken for the start of a key and
    // fails.
    const bool array = at("[[");
    p_ += array ? 2 : 1;
    skip_ws();
    std::vector<KeyPart> parts;
    if (!key(parts)) return nullptr;
    if (!(array ? at("]]") : at("]"))) {
      return fail_null(array ? "expected `]]` to close the array of tables header"
                             : "expected `]` to close the table header",
                       p_);
    }
    p_ += array ? 2 : 1;
    Item* table = &root_;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
      table = descend(*table, parts, i, true);
      if (!table) return nullptr;
    }
    const KeyPart& last = parts.back();
    const std::string name = dotted(parts, parts.size());
    Item* it = table->table().find(last.text);
    if (array) {
      if (!it) {
        // Two levels are added at once, the list at depth + 1 and its tables at depth + 2. Later
        // tables of the same list sit at the same level and need no new check.
        if (!check_depth(table->depth + 2, last.offset)) return nullptr;
        auto list = std::make_unique<Item>();
        list->kind = Item::Kind::TableArray;
        list->depth = table->depth + 1;
        list->key_offset = last.offset;
        // The list and its tables take their position from the opening bracket, unlike a plain
        // table, which takes it from its last key part.
        list->value_offset = open;
        it = table->table().add(last.text, std::move(list));
      } else if (it->kind != Item::Kind::TableArray) {
        return fail_null(fmt::format("key `{}` is already defined and is not an array of tables", name), last.offset);
      }
      std::vector<std::unique_ptr<Item>>& elements = it->elements();
      if (!elements.empty()) {
        // The tables before the last take no more keys: the last one's node
        // is made as the next one starts, and its items let go, so that an
        // array of many tables does not hold its parsed items whole.
        Seq& made = it->made();
        // Asks for capacities of 2, 6, 14 and so on, always one slot beyond the node pushed next.
        // The last table can then join in Converter::value without moving the whole list again.
        if (made.size() + 2 > made.capacity()) made.reserve(2 * made.capacity() + 2);
        made.push_back(converter_.value(*elements.back()));
        elements.pop_back();
      }
      elements.push_back(new_table(Origin::Header, it->depth + 1, open, open));
      return elements.back().get();
    }
    if (!it) {
      if (!check_depth(table->depth + 1, last.offset)) return nullptr;
      return table->table().add(last.text, new_table(Origin::Header, table->depth + 1, last.offset, last.offset));
    }
    // Naming a parent after its child is allowed once: `[a.b]` makes `a` Implicit, and `[a]` then
    // claims it as Header. A second `[a]` finds Header and is refused, and so is a header for a
    // table that dotted keys or an inline value made.
    if (it->kind == Item::Kind::Table && it->origin == Origin::Implicit) {
      it->origin = Origin::Header;
      return it;
    }
    if (it->kind == Item::Kind::Table) {
      return fail_null(fmt::format("table `[{}]` is defined more than once", name), last.offset);
    }
    return fail_null(fmt::format("key `{}` is already defined and is not a table", name), last.offset);
  }

  // Reads one pair into `table`, which is the current table of a document or an inline table still
  // being read. Each part of a dotted key but the last leads through descend(); the last one names
  // the value.
  bool keyval(Item& table) {
    std::vector<KeyPart> parts;
    if (!key(parts)) return false;
    if (eof() || s_[p_] != '=') return fail("expected `=` after a key", p_);
    ++p_;
    skip_ws();
    Item* target = &table;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
      target = descend(*target, parts, i, false);
      if (!target) return false;
    }
    const KeyPart& last = parts.back();
    // Checked before the value is read, so a repeated key is reported even when its value is
    // malformed. KeyIndex is then handed new keys alone, as Table::add requires.
    if (target->table().find(last.text)) {
      return fail(fmt::format("duplicate key `{}`", dotted(parts, parts.size())), last.offset);
    }
    std::unique_ptr<Item> v = value(target->depth + 1);
    if (!v) return false;
    // value() cannot know the key, so its offset is set here; the converter takes the pair's
    // position from it.
    v->key_offset = last.offset;
    target->table().add(last.text, std::move(v));
    return true;
  }

  // ------------------------------------------------------------------------
  // Values

  // A value whose container (when it is one) would sit at `depth`.
  std::unique_ptr<Item> value(std::size_t depth) {
    auto item = std::make_unique<Item>();
    item->value_offset = p_;
    item->depth = static_cast<std::uint32_t>(depth);
    if (eof()) return fail_null("expected a value", p_);
    const char c = s_[p_];
    if (c == '"' || c == '\'') {
      std::string text;
      const bool multi = at("\"\"\"") || at("'''");
      if (!(c == '"' ? basic_string(text, multi) : literal_string(text, multi))) return nullptr;
      item->scalar = Value::str(std::move(text));
      return item;
    }
    // Takes four letters and looks no further: `truex` leaves `x` behind, and the caller fails on
    // it.
    if (at("true")) {
      p_ += 4;
      item->scalar = Value::boolean(true);
      return item;
    }
    if (at("false")) {
      p_ += 5;
      item->scalar = Value::boolean(false);
      return item;
    }
    if (c == '[') {
      if (!check_depth(depth, p_)) return nullptr;
      item->kind = Item::Kind::Array;
      const std::size_t open = p_;
      ++p_;
      // Nothing reaches into an array once it is read, so each element's
      // node is made as soon as it is read, into room for them all.
      if (const std::size_t most = most_elements(p_)) item->made().reserve(most);
      for (;;) {
        // Runs again after each comma, so a closing bracket may follow one: `[1, 2,]` has two
        // elements. In `[,]` the comma is read as a value and fails.
        if (!skip_ws_comments_newlines()) return nullptr;
        if (!eof() && s_[p_] == ']') {
          ++p_;
          return item;
        }
        auto element = value(depth + 1);
        if (!element) return nullptr;
        // The element's Item is dropped at once, so a long array holds finished nodes and at most
        // one parsed element.
        item->made().push_back(converter_.value(*element));
        element.reset();
        if (!skip_ws_comments_newlines()) return nullptr;
        if (!eof() && s_[p_] == ',') {
          ++p_;
          continue;
        }
        if (!eof() && s_[p_] == ']') {
          ++p_;
          return item;
        }
        // An array left open is only found where the next line does not go
        // on with it: name where it began.
        return fail_open_array(open);
      }
    }
    if (c == '{') {
      if (!check_depth(depth, p_)) return nullptr;
      item->kind = Item::Kind::Table;
      item->origin = Origin::Dotted;  // its own dotted keys may extend it while it is read
      ++p_;
      skip_ws();
      if (!eof() && s_[p_] == '}') {
        ++p_;
        // From here on the table is closed, so neither a header nor a dotted key can add to it.
        item->origin = Origin::Inline;
        return item;
      }
      for (;;) {
        skip_ws();
        if (!eof() && (s_[p_] == '\n' || s_[p_] == '\r')) {
          return fail_null("expected a key: an inline table is written on one line", p_);
        }
        if (!keyval(*item)) return nullptr;
        skip_ws();
        if (!eof() && s_[p_] == ',') {
          ++p_;
          skip_ws();
          // Unlike an array, an inline table may not end in a comma, so this is caught before
          // keyval() would report a missing key.
          if (!eof() && s_[p_] == '}') return fail_null("trailing comma in an inline table", p_);
          continue;
        }
        if (!eof() && s_[p_] == '}') {
          ++p_;
          // The table was Dotted so that pairs such as `{a.x = 1, a.y = 2}` could share `a`. Once
          // the brace closes, it and the tables its dotted keys made become Inline.
          freeze(*item);
          return item;
        }
        return fail_null("expected `,` or `}` in an inline table", p_);
      }
    }
    return number_or_date(std::move(item));
  }

  // The most elements the array whose text starts at `from` (after its "[")
  // can have: one more than the commas outside its strings and comments.
  // None when an array or table comes first inside it, so that no part of
  // the text is looked through for more than one array.
  std::size_t most_elements(std::size_t from) const {
    // Used to reserve space, so it may be too high but not too low: `[1, 2, 3]` gives 3, `[1, 2,]`
    // also gives 3, and `[]` gives 1. Zero means no estimate, and the vector then grows as needed.
    std::size_t commas = 0;
    std::size_t i = from;
    const auto skip_string = [&](char quote) {
      const bool multi = s_.substr(i, 3) == std::string_view(quote == '"' ? "\"\"\"" : "'''");
      const std::string_view close = multi ? s_.substr(i, 3) : s_.substr(i, 1);
      i += close.size();
      while (i < s_.size()) {
        const char c = s_[i];
        // Skips the escaped character too, so that `\"` does not end the string. Literal strings
        // have no escapes, hence the test for the quote.
        if (c == '\\' && quote == '"') {
          i += 2;
          continue;
        }
        // A single-line string that is not closed on its line gives up the estimate. The error
        // itself is reported later by the real read.
        if (!multi && c == '\n') return false;
        if (s_.substr(i, close.size()) == close) {
          i += close.size();
          // A multi-line string may end in one or two quotes of its own.
          for (int extra = 0; multi && extra < 2 && i < s_.size() && s_[i] == quote; ++extra) ++i;
          return true;
        }
        ++i;
      }
      return false;
    };
    while (i < s_.size()) {
      const char c = s_[i];
      if (c == ']') return commas + 1;
      // Reading on would scan the inner arrays here and again when each is read, which costs
      // quadratic time in deeply nested text.
      if (c == '[' || c == '{') return 0;
      if (c == '"' || c == '\'') {
        if (!skip_string(c)) return 0;
        continue;
      }
      if (c == '#') {
        while (i < s_.size() && s_[i] != '\n') ++i;
        continue;
      }
      commas += c == ',';
      ++i;
    }
    return 0;
  }

  // The failures whose messages take some making, kept out of the paths
  // that read values.
  [[gnu::cold, gnu::noinline]] std::nullptr_t fail_bare_word(std::string_view token, std::size_t start) {
    return fail_null(fmt::format("expected a value, found `{}` (strings are written in quotes)", token), start);
  }
  [[gnu::cold, gnu::noinline]] std::nullptr_t fail_open_array(std::size_t open) {
    return fail_null(fmt::format("expected `,` or `]` in the array that begins at {}", line_column(open)), p_);
  }

  // "line L, column C" of an offset, for a message (counted only then).
  std::string line_column(std::size_t offset) const {
    // Columns count characters, not bytes. For an offset of 5 in `é = [` the line starts at 0 and
    // the five bytes before the bracket are four characters, hence column 5.
    std::size_t line = 1;
    std::size_t start = 0;
    for (std::size_t i = 0; i < offset && i < s_.size(); ++i) {
      if (s_[i] == '\n') {
        ++line;
        start = i + 1;
      }
    }
    return fmt::format("line {}, column {}", line, vorn::utf8::char_count(s_.substr(start, offset - start)) + 1);
  }

  static void freeze(Item& table) {
    // Goes through the nested tables with its own list instead of recursion. Children that are
    // Inline already were frozen when their own brace closed and are not entered again.
    std::vector<Item*> work{&table};
    while (!work.empty()) {
      Item* t = work.back();
      work.pop_back();
      t->origin = Origin::Inline;
      for (auto& [k, child] : t->table().entries) {
        if (child->kind == Item::Kind::Table && child->origin == Origin::Dotted) work.push_back(child.get());
      }
    }
  }

  // ------------------------------------------------------------------------
  // Strings

  bool append_escape(std::string& out) {
    // Kept so that each failure points at the backslash, not at the character where reading
    // stopped.
    const std::size_t at_backslash = p_;
    ++p_;
    if (eof()) return fail("unterminated string", at_backslash);
    const char e = s_[p_++];
    switch (e) {
      case 'b': out.push_back('\b'); return true;
      case 't': out.push_back('\t'); return true;
      case 'n': out.push_back('\n'); return true;
      case 'f': out.push_back('\f'); return true;
      case 'r': out.push_back('\r'); return true;
      case '"': out.push_back('"'); return true;
      case '\\': out.push_back('\\'); return true;
      case 'u':
      case 'U': {
        const std::size_t n = e == 'u' ? 4 : 8;
        std::uint32_t cp = 0;
        for (std::size_t k = 0; k < n; ++k) {
          if (eof() || !std::isxdigit(static_cast<unsigned char>(s_[p_]))) {
            return fail("invalid unicode escape", at_backslash);
          }
          const char h = s_[p_++];
          // Setting bit 0x20 turns an upper-case letter into lower case: `F` becomes `f`, which
          // gives 15. Eight hex digits just fill 32 bits, so `cp` cannot overflow.
          cp = cp * 16 + static_cast<std::uint32_t>(is_digit(h) ? h - '0' : (h | 0x20) - 'a' + 10);
        }
        // Surrogates and values above 0x10FFFF are not characters and have no valid UTF-8 form, so
        // they must not reach append().
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return fail("invalid unicode escape", at_backslash);
        vorn::utf8::append(out, cp);
        return true;
      }
      default: return fail("invalid escape sequence", at_backslash);
    }
  }

  // One character of string content (not a quote or a backslash).
  bool append_content(std::string& out, bool multiline, std::size_t open) {
    // Copies one byte at a time. The text was checked as UTF-8 before parsing, so the bytes of a
    // longer character pass unchanged through several calls.
    const auto c = static_cast<unsigned char>(s_[p_]);
    if (c == '\n') {
      if (!multiline) return fail("newline in a single-line string", p_);
      out.push_back('\n');
      ++p_;
      return true;
    }
    if (c == '\r') {
      if (!multiline) return fail("newline in a single-line string", p_);
      // A `\r\n` in a multi-line string is stored as a single line feed, so the value does not
      // depend on the file's line endings. A lone carriage return fails.
      if (!newline()) return false;
      out.push_back('\n');
      return true;
    }
    if ((c < 0x20 && c != '\t') || c == 0x7F) return fail("control character in a string", p_);
    (void)open;
    out.push_back(static_cast<char>(c));
    ++p_;
    return true;
  }

  // A run of quotes closing a multi-line string: up to two of them belong to
  // the content.
  bool close_multiline(std::string& out, char quote, bool& closed) {
    // The whole run is measured first, because its last three quotes are the closing ones. One or
    // two quotes are content and the string goes on; four close it and leave one as content; five
    // leave two; six or more fail.
    std::size_t run = 0;
    while (p_ + run < s_.size() && s_[p_ + run] == quote) ++run;
    if (run < 3) {
      out.append(run, quote);
      p_ += run;
      closed = false;
      return true;
    }
    if (run > 5) return fail("too many quotes at the end of a multi-line string", p_);
    out.append(run - 3, quote);
    p_ += run;
    closed = true;
    return true;
  }

  // Past the opening quotes; a line break right after those of a multi-line
  // string is not part of it.
  void skip_opening(bool multiline) {
    p_ += multiline ? 3 : 1;
    if (multiline && at("\n")) {
      ++p_;
    } else if (multiline && at("\r\n")) {
      p_ += 2;
    }
  }

  bool basic_string(std::string& out, bool multiline) {
    // An unterminated string is reported where it opens, as the end of the text would say little
    // about which string it was.
    const std::size_t open = p_;
    skip_opening(multiline);
    for (;;) {
      if (eof()) return fail("unterminated string", open);
      const char c = s_[p_];
      if (c == '"') {
        if (!multiline) {
          ++p_;
          return true;
        }
        bool closed = false;
        if (!close_multiline(out, '"', closed)) return false;
        if (closed) return true;
        continue;
      }
      if (c == '\\') {
        if (multiline) {
          // A line-ending backslash drops the line break and the white space
          // after it.
          std::size_t q = p_ + 1;
          while (q < s_.size() && (s_[q] == ' ' || s_[q] == '\t')) ++q;
          // Text `a \`, a line break and `   b` gives `a b`. The skip runs over blank lines too.
          // When no line break follows the backslash, p_ has not moved and append_escape() handles
          // it, refusing a backslash before a space.
          if (q < s_.size() && (s_[q] == '\n' || (s_[q] == '\r' && q + 1 < s_.size() && s_[q + 1] == '\n'))) {
            p_ = q;
            while (!eof() && (s_[p_] == ' ' || s_[p_] == '\t' || s_[p_] == '\n' || at("\r\n"))) {
              p_ += at("\r\n") ? 2 : 1;
            }
            continue;
          }
        }
        if (!append_escape(out)) return false;
        continue;
      }
      if (!append_content(out, multiline, open)) return false;
    }
  }

  // Has no escapes: a backslash is ordinary content, so `'a\b'` keeps all three characters. Line
  // breaks, control characters and closing quotes follow the same rules as in basic_string().
  bool literal_string(std::string& out, bool multiline) {
    const std::size_t open = p_;
    skip_opening(multiline);
    for (;;) {
      if (eof()) return fail("unterminated string", open);
      if (s_[p_] == '\'') {
        if (!multiline) {
          ++p_;
          return true;
        }
        bool closed = false;
        if (!close_multiline(out, '\'', closed)) return false;
        if (closed) return true;
        continue;
      }
      if (!append_content(out, multiline, open)) return false;
    }
  }

  // ------------------------------------------------------------------------
  // Numbers and date-times

  std::size_t digits_at(std::size_t q, std::size_t n) const {
    // Counts up to `n` digits and stops at the end of the text. A result equal to `n` thus proves
    // that read_fixed() may read those places.
    std::size_t k = 0;
    while (k < n && q + k < s_.size() && is_digit(s_[q + k])) ++k;
    return k;
  }

  std::size_t read_fixed(std::size_t q, std::size_t n) const {
    // Does no checks of its own: digits_at(q, n) must have returned `n` before.
    std::size_t v = 0;
    for (std::size_t k = 0; k < n; ++k) v = v * 10 + static_cast<std::size_t>(s_[q + k] - '0');
    return v;
  }

  // HH:MM:SS with an optional fraction, at q; the end or npos.
  std::size_t time_at(std::size_t q) const {
    if (digits_at(q, 2) != 2 || q + 2 >= s_.size() || s_[q + 2] != ':' || digits_at(q + 3, 2) != 2 ||
        q + 5 >= s_.size() || s_[q + 5] != ':' || digits_at(q + 6, 2) != 2) {
      return std::string_view::npos;
    }
    // Seconds go up to 60 to admit a leap second; hours end at 23 and minutes at 59.
    if (read_fixed(q, 2) > 23 || read_fixed(q + 3, 2) > 59 || read_fixed(q + 6, 2) > 60) return std::string_view::npos;
    std::size_t end = q + 8;
    if (end < s_.size() && s_[end] == '.') {
      // The fraction may have any number of digits but needs at least one, so `07:32:00.` is
      // refused.
      const std::size_t frac = digits_at(end + 1, SIZE_MAX);
      if (frac == 0) return std::string_view::npos;
      end += 1 + frac;
    }
    return end;
  }

  std::unique_ptr<Item> datetime(std::unique_ptr<Item> item) {
    const std::size_t start = p_;
    std::size_t end;
    if (digits_at(start, 4) == 4 && start + 4 < s_.size() && s_[start + 4] == '-') {
      if (digits_at(start + 5, 2) != 2 || start + 7 >= s_.size() || s_[start + 7] != '-' ||
          digits_at(start + 8, 2) != 2) {
        return fail_null("invalid date-time", start);
      }
      const std::size_t year = read_fixed(start, 4);
      const std::size_t month = read_fixed(start + 5, 2);
      const std::size_t day = read_fixed(start + 8, 2);
      static constexpr std::size_t days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
      const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
      // The order matters: `month` is known to be 1 to 12 before it indexes `days`. February
      // allows 29 there and the leap test narrows it, so 2000-02-29 passes and 1900-02-29 fails.
      if (month < 1 || month > 12 || day < 1 || day > days[month - 1] || (month == 2 && day == 29 && !leap)) {
        return fail_null("invalid date-time", start);
      }
      end = start + 10;
      // A space joins a time to the date just when two digits follow. In `1979-05-27 07:32:00` the
      // time is read, while in `1979-05-27 # note` the value ends after the day.
      if (end < s_.size() && (s_[end] == 'T' || s_[end] == 't' || (s_[end] == ' ' && digits_at(end + 1, 2) == 2))) {
        const std::size_t t = time_at(end + 1);
        if (t == std::string_view::npos) return fail_null("invalid date-time", start);
        end = t;
        if (end < s_.size() && (s_[end] == 'Z' || s_[end] == 'z')) {
          ++end;
        } else if (end < s_.size() && (s_[end] == '+' || s_[end] == '-')) {
          // An offset such as `+07:00` is six characters long, sign included. One after a bare
          // time is not read here and is left for the caller to refuse.
          if (digits_at(end + 1, 2) != 2 || end + 3 >= s_.size() || s_[end + 3] != ':' || digits_at(end + 4, 2) != 2 ||
              read_fixed(end + 1, 2) > 23 || read_fixed(end + 4, 2) > 59) {
            return fail_null("invalid date-time", start);
          }
          end += 6;
        }
      }
    } else {
      end = time_at(start);
      if (end == std::string_view::npos) return fail_null("invalid date-time", start);
    }
    p_ = end;
    // The value keeps the source spelling: `t`, `z`, a space separator and all fraction digits
    // stay as written.
    item->scalar = Value::datetime(std::string(s_.substr(start, end - start)));
    return item;
  }

  // Digits with single underscores between them; false when badly placed.
  static bool strip_underscores(std::string_view text, std::string& out, bool hex) {
    // Appends to `out` without clearing it, so a caller can build a number piece by piece. `1_000`
    // adds `1000`; `_1`, `1_` and `1__0` are refused because an underscore needs a digit on both
    // sides.
    for (std::size_t i = 0; i < text.size(); ++i) {
      const char c = text[i];
      auto digit = [&](char d) { return hex ? std::isxdigit(static_cast<unsigned char>(d)) != 0 : is_digit(d); };
      if (c == '_') {
        if (i == 0 || i + 1 >= text.size() || !digit(text[i - 1]) || !digit(text[i + 1])) return false;
        continue;
      }
      out.push_back(c);
    }
    return true;
  }

  std::unique_ptr<Item> number_or_date(std::unique_ptr<Item> item) {
    const std::size_t start = p_;
    // Dates and times must be told apart before numbers, as they too begin with digits. Four
    // digits and a dash, or two digits and a colon, settle it, so `1234-5` is reported as an
    // invalid date-time, not as a number.
    if ((digits_at(start, 4) == 4 && start + 4 < s_.size() && s_[start + 4] == '-') ||
        (digits_at(start, 2) == 2 && start + 2 < s_.size() && s_[start + 2] == ':')) {
      return datetime(std::move(item));
    }
    std::size_t end = start;
    while (end < s_.size()) {
      const char c = s_[end];
      const bool word = is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '.';
      // A sign belongs to the token at its start or right after an `e`, so `1e-5` is one token
      // while `1-5` stops at the dash.
      const bool sign = (c == '+' || c == '-') && (end == start || s_[end - 1] == 'e' || s_[end - 1] == 'E');
      if (!word && !sign) break;
      ++end;
    }
    const std::string_view token = s_.substr(start, end - start);
    if (token.empty()) return fail_null("expected a value", start);
    p_ = end;
    std::string_view body = token;
    const bool negative = body[0] == '-';
    const bool signed_ = body[0] == '+' || body[0] == '-';
    if (signed_) body.remove_prefix(1);
    if (body == "inf" || body == "nan") {
      item->scalar = Value::floating(std::strtod(std::string(token).c_str(), nullptr));
      return item;
    }
    // Prefixed integers: no sign.
    if (body.size() > 2 && body[0] == '0' && (body[1] == 'x' || body[1] == 'o' || body[1] == 'b')) {
      if (signed_) return fail_null("invalid number", start);
      const int radix = body[1] == 'x' ? 16 : body[1] == 'o' ? 8 : 2;
      std::string digits;
      if (!strip_underscores(body.substr(2), digits, radix == 16) || digits.empty()) {
        return fail_null("invalid number", start);
      }
      // strip_underscores() checks only the neighbours of underscores, so each digit is still
      // tested against its radix: `0o18` and `0xg1` fail here.
      for (char d : digits) {
        const bool ok = radix == 16 ? std::isxdigit(static_cast<unsigned char>(d)) != 0
                                    : radix == 8 ? (d >= '0' && d <= '7') : (d == '0' || d == '1');
        if (!ok) return fail_null("invalid number", start);
      }
      return integer(std::move(item), digits, radix);
    }
    // Decimal: an integer part without leading zeros, then a fraction and/or
    // an exponent for a float.
    std::size_t i = 0;
    while (i < body.size() && (is_digit(body[i]) || body[i] == '_')) ++i;
    const std::string_view int_part = body.substr(0, i);
    // `0` alone passes, but `007` and `0_1` fail for their leading zero, and `.5` fails because
    // the integer part is empty.
    if (int_part.empty() || (int_part.size() > 1 && int_part[0] == '0')) {
      // A word that no number starts like: most often a string without its
      // quotes (`yes`, `localhost`) or a boolean not in lower case (`True`).
      if (body.empty() || (!is_digit(body[0]) && body[0] != '.' && body[0] != '_')) {
        return fail_bare_word(token, start);
      }
      return fail_null("invalid number", start);
    }
    // Carries the minus sign into the text to convert. A plus is left out, since std::from_chars
    // does not accept one.
    std::string clean(negative ? "-" : "");
    if (!strip_underscores(int_part, clean, false)) return fail_null("invalid number", start);
    // With nothing after the integer part the value is an integer. A fraction or an exponent makes
    // it a float, even for `1e3`.
    if (i == body.size()) return integer(std::move(item), clean, 10);
    if (body[i] == '.') {
      std::size_t j = i + 1;
      while (j < body.size() && (is_digit(body[j]) || body[j] == '_')) ++j;
      if (j == i + 1) return fail_null("invalid number", start);
      clean.push_back('.');
      if (!strip_underscores(body.substr(i + 1, j - i - 1), clean, false)) return fail_null("invalid number", start);
      i = j;
    }
    if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
      clean.push_back('e');
      std::size_t j = i + 1;
      // The exponent's sign is copied apart from its digits, as strip_underscores() knows digits
      // and underscores alone. `1_0.5e+2` ends up as `10.5e+2`.
      if (j < body.size() && (body[j] == '+' || body[j] == '-')) clean.push_back(body[j++]);
      const std::size_t exp_start = j;
      while (j < body.size() && (is_digit(body[j]) || body[j] == '_')) ++j;
      if (j == exp_start || !strip_underscores(body.substr(exp_start, j - exp_start), clean, false)) {
        return fail_null("invalid number", start);
      }
      i = j;
    }
    // Whatever is left fits no part of a number, as the second point in `1.2.3` or the letter in
    // `12ab`.
    if (i != body.size()) return fail_null("invalid number", start);
    char* parsed_end = nullptr;
    const double d = std::strtod(clean.c_str(), &parsed_end);
    // The whole text must be used up. strtod follows the C locale's decimal point and would stop
    // at the `.` where that is another character.
    if (parsed_end != clean.c_str() + clean.size()) return fail_null("invalid float", start);
    item->scalar = Value::floating(d);
    return item;
  }

  std::unique_ptr<Item> integer(std::unique_ptr<Item> item, std::string_view digits, int radix) {
    const char* b = digits.data();
    const char* e = b + digits.size();
    std::int64_t i = 0;
    // Tries the signed range first, so a value that fits both is stored as signed.
    // 9223372036854775808 is one too large and goes on to the unsigned attempt; a negative number
    // cannot match there and ends as out of range.
    if (auto r = std::from_chars(b, e, i, radix); r.ec == std::errc() && r.ptr == e) {
      item->scalar = Value::integer(i);
      return item;
    }
    std::uint64_t u = 0;
    if (auto r = std::from_chars(b, e, u, radix); r.ec == std::errc() && r.ptr == e) {
      item->scalar = Value::uinteger(u);
      return item;
    }
    return fail_null("integer out of range", item->value_offset);
  }

  std::string_view s_;
  // Byte offset of the next character to read. Offsets in Items and failures count from the same
  // start, after any byte-order mark.
  std::size_t p_ = 0;
  Item root_;
  Failure failure_;
  // Shared by the read and the final conversion, because nodes are made in both.
  Converter converter_;
};

}  // namespace

DataResult<Node> parse(std::string_view text) {
  // Done first, so every offset and position is relative to the text after the mark. The parser
  // borrows this view, which must stay alive until the nodes are made.
  text = text_scan::skip_bom(text);
  if (auto bad = text_scan::check_utf8(Format::Toml, text)) return vorn::err(std::move(*bad));
  Parser parser(text);
  if (!parser.run()) {
    LineIndex index(text);
    const Failure& f = parser.failure();
    return vorn::err(DataError(Format::Toml, text_scan::trim_end(f.message), index.position(f.offset)));
  }
  // Spends the parsed tree: keys and scalars are moved out of it, so the root cannot be converted
  // a second time.
  Node root = parser.converter().table(parser.root());
  return root;
}

bool looks_like(std::string_view text) {
  auto r = parse(text);
  // Text that is empty or holds only comments parses to an empty table, so it does not count as
  // TOML. The root is made as a map, so as_map() has one to return.
  return r.ok() && !r.value().value.as_map()->empty();
}

}  // namespace vorn_ext::data::toml_doc
