#pragma once

// CommonMark pull parser with an optional pipe-table extension.
//
// `parse_events` reads a whole Markdown document and returns its events in
// document order. Every event carries the byte range [start, end) of the source it
// came from; ranges lie on UTF-8 character boundaries and never leave the source.
// Containers are well nested: every Start has its End with the same tag, and both
// carry the same range (the whole construct, for blocks up to and including the
// line ending of their last line where they take whole lines). There is no event
// for the document itself. Adjacent Text events may follow one another: text that
// an escape, a character reference or U+0000 changed stands in an event of its own,
// so outside code blocks every other Text event equals its source slice.
//
// The parser never fails and uses no recursion that input can deepen: arbitrarily
// deep block quotes, lists or brackets cost memory and linear time, not stack.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::markdown {

enum class EventKind : std::uint8_t {
  Start,       // a container opens (see `Tag`)
  End,         // the matching container closes
  Text,        // literal text, escapes and character references resolved
  Code,        // an inline code span; `text` is its content
  Html,        // one line of an HTML block (inside Start/End HtmlBlock), raw
  InlineHtml,  // a raw inline HTML tag, comment, declaration or the like
  SoftBreak,   // a line ending inside a paragraph
  HardBreak,   // a line ending written as two spaces or a backslash
  Rule,        // a thematic break
};

enum class Tag : std::uint8_t {
  Paragraph,  // omitted inside the items of a tight list: their text stands directly in the item
  Heading,    // `level` 1-6, `setext`
  BlockQuote,
  CodeBlock,  // `code_kind`; fenced blocks carry their info string in `text`; one Text
              // event per content line, each ending in "\n"
  HtmlBlock,  // one Html event per line, each ending in "\n"
  List,       // `ordered`, `list_start` (ordered lists only), `tight`
  Item,
  Table,      // `alignments`, one per column
  TableHead,  // holds the header cells directly (no TableRow inside)
  TableRow,   // every row has exactly one TableCell per column: missing cells come
              // empty, surplus cells are dropped
  TableCell,  // a header or body cell; a backslash before "|" in the row makes that "|"
              // part of the cell text
  Emphasis,
  Strong,
  Strikethrough,  // never produced by the parser; reserved for later passes
  Link,           // `link_type`, `dest`, `title`
  Image,          // `link_type`, `dest`, `title`; the content is the alt text
};

enum class CodeBlockKind : std::uint8_t { Indented, Fenced };

// How a link was written: "[a](u)", "[a][r]", "[a][]", "[a]", "<u>", "<a@b.c>".
enum class LinkType : std::uint8_t { Inline, Reference, Collapsed, Shortcut, Autolink, Email };

enum class ColumnAlign : std::uint8_t { None, Left, Center, Right };

struct Event {
  EventKind kind = EventKind::Text;
  Tag tag = Tag::Paragraph;                      // Start and End only
  std::uint8_t level = 0;                        // Heading
  bool setext = false;                           // Heading underlined with "=" or "-"
  CodeBlockKind code_kind = CodeBlockKind::Indented;  // CodeBlock
  bool ordered = false;                          // List
  bool tight = false;                            // List
  std::uint64_t list_start = 1;                  // List, meaningful when `ordered`
  LinkType link_type = LinkType::Inline;         // Link, Image
  // Text, Code, Html, InlineHtml: the content. CodeBlock Start: the info string
  // (decoded and trimmed; empty for indented blocks). Empty otherwise.
  std::string text;
  // Link and Image Start: the destination with escapes and references decoded but
  // not percent-encoded (an e-mail autolink gives the bare address, without
  // "mailto:"), and the title (empty when none). Empty on End events.
  std::string dest;
  std::string title;
  std::vector<ColumnAlign> alignments;           // Table Start
  std::size_t start = 0;                         // byte range in the source, end exclusive
  std::size_t end = 0;
};

struct ParserOptions {
  // Pipe tables: a header line with cells separated by "|" followed by a delimiter
  // row such as "|---|:-:|", then body rows until a blank line or another block.
  bool tables = false;
};

// All events of `source`. A Text event's `text` may differ from its source range
// (escapes, character references, U+0000 replaced by U+FFFD, tabs expanded);
// otherwise the text equals the source slice.
std::vector<Event> parse_events(std::string_view source, const ParserOptions& options = {});

// Normalises a link label for reference matching: the content between the
// brackets trimmed, inner white space runs collapsed to one space, Unicode case
// folded.
std::string normalize_label(std::string_view label);

}  // namespace vorn::markdown
