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
// It reads the lines once, or twice where the source may hold a link reference
// definition and holding its blocks until the end would take too much room
// (the first read then only collects the definitions), so the time stays
// linear; it holds one block of the document at a time, or the blocks of a
// document that may define links within a room in proportion to its size.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <utility>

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

// What only a few events carry, kept aside so that the many Text and inline
// events stay small: a list's start number, a link's destination and title, a
// table's column alignments.
struct EventExtra {
  std::uint64_t list_start = 1;
  std::string dest;
  std::string title;
  std::vector<ColumnAlign> alignments;
  // Link and Image Start, once a later pass has checked the link: the
  // destination as markdown_url::normalize_link made it (after "mailto:"
  // for an e-mail autolink), so that it is not made again.
  std::optional<std::string> normalized;
};

// An owning pointer to an EventExtra that copies its value.
class EventExtraBox {
 public:
  EventExtraBox() = default;
  EventExtraBox(const EventExtraBox& other) : p_(other.p_ ? new EventExtra(*other.p_) : nullptr) {}
  EventExtraBox(EventExtraBox&& other) noexcept : p_(other.p_) { other.p_ = nullptr; }
  EventExtraBox& operator=(const EventExtraBox& other) {
    if (this != &other) {
      EventExtraBox copy(other);
      std::swap(p_, copy.p_);
    }
    return *this;
  }
  EventExtraBox& operator=(EventExtraBox&& other) noexcept {
    std::swap(p_, other.p_);
    return *this;
  }
  ~EventExtraBox() { delete p_; }

  const EventExtra* get() const { return p_; }
  EventExtra& value() {
    if (!p_) p_ = new EventExtra();
    return *p_;
  }
  void reset() {
    delete p_;
    p_ = nullptr;
  }

 private:
  EventExtra* p_ = nullptr;
};

struct Event {
  EventKind kind = EventKind::Text;
  Tag tag = Tag::Paragraph;                      // Start and End only
  std::uint8_t level = 0;                        // Heading
  bool setext = false;                           // Heading underlined with "=" or "-"
  CodeBlockKind code_kind = CodeBlockKind::Indented;  // CodeBlock
  bool ordered = false;                          // List
  bool tight = false;                            // List
  LinkType link_type = LinkType::Inline;         // Link, Image
  // Text, Code, Html, InlineHtml: the content. CodeBlock Start: the info string
  // (decoded and trimmed; empty for indented blocks). Empty otherwise.
  std::string text;
  // A Text event handed to a sink may read a slice of the source being parsed
  // instead, `text` then left empty: view() gives its text either way. The
  // slice lives as long as that source does; events collected into a list
  // hold their text (own()).
  std::string_view slice;
  std::size_t start = 0;                         // byte range in the source, end exclusive
  std::size_t end = 0;
  EventExtraBox extra;                           // see the accessors below

  std::string_view view() const { return slice.data() != nullptr ? slice : std::string_view(text); }
  void own() {
    if (slice.data() == nullptr) return;
    text.assign(slice);
    slice = {};
  }

  // List: the first number, meaningful when `ordered` (1 otherwise).
  std::uint64_t list_start() const { return extra.get() ? extra.get()->list_start : 1; }
  // Link and Image Start: the destination with escapes and references decoded but
  // not percent-encoded (an e-mail autolink gives the bare address, without
  // "mailto:"), and the title (empty when none). Empty on End events.
  const std::string& dest() const { return extra.get() ? extra.get()->dest : empty_string(); }
  const std::string& title() const { return extra.get() ? extra.get()->title : empty_string(); }
  // Table Start: one per column.
  const std::vector<ColumnAlign>& alignments() const {
    static const std::vector<ColumnAlign> none;
    return extra.get() ? extra.get()->alignments : none;
  }

 private:
  static const std::string& empty_string() {
    static const std::string empty;
    return empty;
  }
};

struct ParserOptions {
  // Pipe tables: a header line with cells separated by "|" followed by a delimiter
  // row such as "|---|:-:|", then body rows until a blank line or another block.
  bool tables = false;
  // A code block's text as one Text event and an HTML block's lines as one
  // Html event, their lines joined (the range from the first line's start to
  // the last line's end), for a reader that takes them joined anyway.
  bool joined_lines = false;
};

// Receives events one at a time, in document order.
class EventSink {
 public:
  virtual void event(Event&& e) = 0;

 protected:
  ~EventSink() = default;
};

// All events of `source`. A Text event's `text` may differ from its source range
// (escapes, character references, U+0000 replaced by U+FFFD, tabs expanded);
// otherwise the text equals the source slice.
std::vector<Event> parse_events(std::string_view source, const ParserOptions& options = {});
// The same events handed to `sink` as they are made: each block that stands
// directly in the document hands its events on as soon as it is closed (when
// the next one starts, or at the end), and it is given up, so that neither the
// events nor the blocks of the whole document are ever held. Where the source
// holds "]:" (every link reference definition does), a link may use a
// definition made after it (the first definition of a label wins): the blocks
// are then held, the events going out at the end, once every definition is
// known; most of them fold into a few bytes each. Should they take more room
// than the source itself (and 32 MB), they are given up and that read only
// collects the definitions; a second one, which holds no more than one block,
// hands the events on.
void parse_events(std::string_view source, const ParserOptions& options, EventSink& sink);

namespace detail {
// parse_events with the blocks of a source that may define links held while
// they take no more than `budget` bytes: within it the document is read
// once, past it twice (see parse_events). The events are the same either way.
void parse_events_holding(std::string_view source, const ParserOptions& options, EventSink& sink,
                          std::size_t budget);
}  // namespace detail

// Normalises a link label for reference matching: the content between the
// brackets trimmed, inner white space runs collapsed to one space, Unicode case
// folded.
std::string normalize_label(std::string_view label);

}  // namespace vorn::markdown
