// vorn::markdown: the Markdown renderable.
//
// `parse` turns Markdown source into a list of `Block` values: the CommonMark
// events (tables on) are prepared (vorn/markdown_prepare.h) and walked once with
// an explicit stack of at most 20 open containers, so the block tree is never
// deeper than 20 containers however deep the source nests. All inline styling
// (strong, emphasis, strikethrough, links, inline code, heading styles, the
// tint of block quotes, the document's base style) is resolved into the spans
// of each block's Text; a long paragraph keeps all but its last spans compact
// beside its Text and resolves them a line at a time as it is drawn, and a
// list keeps the texts of its items one after another (those of other
// blocks than one paragraph with a small node for each block), making each
// item's blocks again as it is drawn; the document keeps its own blocks so.
//
// `Markdown` keeps the source, its options and the blocks parsed from them;
// every option change parses again. A streamed one keeps no blocks: each draw
// parses again and draws each root block as soon as it is made, the parser
// handing each block of the document on as soon as it closes. Rendering only
// reads it: blocks are laid out
// with blank lines between them, list markers and indentation, the block-quote
// bar, code blocks through a fence renderer or the code renderable, tables
// through the table renderable and thematic breaks; images stand in their
// text as their alt text. The styles used are
// fixed definitions; nothing is looked up in the theme. Nothing here fails.
//
// No line comes out wider than the width. Where it is tight, a quote gives up
// its right margin and then its bar, a list marker with no cell beside it
// stands on lines of its own, and only what cannot wrap (tables too narrow for their
// columns, what a fence renderer draws) is cut at the width.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "vorn/justify.h"
#include "vorn/protocol/highlight.h"
#include "vorn/protocol/renderable.h"
#include "vorn/segment.h"
#include "vorn/style.h"
#include "vorn/text.h"

namespace vorn::markdown {

struct Block;
struct Table;
class DocumentBlocks;

// A list of values grown without moving them once it is long: up to CHUNK
// values as a vector, then in pieces of CHUNK values. A long list grown by
// doubling would hold its old room beside the new one at every growth; a
// short one takes no more room than a vector.
template <typename T>
class PieceVector {
 public:
  static constexpr std::size_t CHUNK = 1024;

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T& operator[](std::size_t i) { return i < CHUNK ? head_[i] : rest_[i / CHUNK - 1][i % CHUNK]; }
  const T& operator[](std::size_t i) const { return i < CHUNK ? head_[i] : rest_[i / CHUNK - 1][i % CHUNK]; }
  T& back() { return (*this)[size_ - 1]; }
  void push_back(const T& value) {
    if (size_ < CHUNK) {
      head_.push_back(value);
    } else {
      if (size_ % CHUNK == 0) rest_.emplace_back().reserve(CHUNK);
      rest_.back().push_back(value);
    }
    ++size_;
  }
  // Keeps the first `n` values (no more than there are).
  void resize(std::size_t n) {
    if (n >= size_) return;
    if (n <= CHUNK) {
      head_.resize(n);
      rest_.clear();
    } else {
      rest_.resize((n - 1) / CHUNK);
      rest_.back().resize(n - CHUNK * rest_.size());
    }
    size_ = n;
  }
  void clear() {
    head_.clear();
    rest_.clear();
    size_ = 0;
  }
  void shrink_to_fit() {
    head_.shrink_to_fit();
    rest_.shrink_to_fit();
  }

 private:
  std::vector<T> head_;
  std::vector<std::vector<T>> rest_;
  std::size_t size_ = 0;
};

// Spans kept compact: each one's offsets and the index of its style in a
// table of the distinct styles among them (a long paragraph repeats a few),
// in chunks: a paragraph of many spans is not copied as they grow.
class CompactSpans {
 public:
  struct Entry {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    std::uint32_t style = 0;  // index into styles()
  };
  // The offset past which no span can be kept.
  static constexpr std::size_t LIMIT = UINT32_MAX;

  // Appends a span whose offsets are at most LIMIT.
  void add(const Span& span);
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  const PieceVector<Entry>& entries() const { return entries_; }
  const std::vector<StyleType>& styles() const { return styles_; }
  // Releases spare room once every span is in.
  void shrink_to_fit();

 private:
  PieceVector<Entry> entries_;
  std::vector<StyleType> styles_;
};

// A paragraph, a heading (level 1-6), or the text of a tight list item.
struct TextBlock {
  bool heading = false;
  std::uint8_t level = 1;
  Text text;
  // The spans of a long paragraph that come before those of `text`, kept
  // compact as the paragraph is read: its first spans, all of them but the
  // last few.
  CompactSpans early = {};

  // `text` with every span.
  Text whole() const;
};

// A cell's text, shared with the table drawn from it.
using SharedText = std::shared_ptr<const Text>;

// The body cells of a table, row by row, kept compact: the cells' texts one
// after another and their spans, each naming one of the distinct styles used.
// A cell's Text is made again when asked for, equal to the one pushed.
class TableCells {
 public:
  // Appends a cell to the row being filled; `end_row` closes it (a row may
  // have no cells).
  void push(const Text& cell);
  void end_row();
  // Drops the rows from `rows` on, none of them being filled (widest() still
  // counts them).
  void truncate(std::size_t rows);
  // Releases spare room once every row is in.
  void shrink_to_fit();

  // Closed rows.
  std::size_t rows() const { return row_starts_.size(); }
  std::size_t columns(std::size_t row) const;
  // The most cells in a row (0 without rows).
  std::size_t widest() const { return widest_; }
  // Cell `column` of `row`, both in range.
  Text cell(std::size_t row, std::size_t column) const;

 private:
  struct CellEnd {
    std::size_t plain = 0;  // end of its text in plain_
    std::size_t spans = 0;  // end of its spans in spans_
  };
  struct CompactSpan {
    std::uint32_t start = 0;  // within the cell's text
    std::uint32_t end = 0;
    std::uint32_t style = 0;  // index into styles_
  };

  std::string plain_;
  std::vector<CompactSpan> spans_;
  std::vector<StyleType> styles_;
  std::vector<CellEnd> cells_;
  std::vector<std::size_t> row_starts_;  // index of each row's first cell
  std::size_t row_start_ = 0;            // first cell of the row being filled
  std::size_t widest_ = 0;
  // Cells with more than a text and spans (a base style or a setting), by
  // their index in cells_, kept whole.
  std::vector<std::pair<std::size_t, SharedText>> whole_;
};

// The items of a list, kept compact: an item of one paragraph with nothing
// but its text, its spans and the list's justification (a tight item of one
// line, the common case) is kept as its text, the items' texts one after
// another, and its spans, each naming one of the distinct styles used; so is
// an item of one heading (with its level and justification), and an item of
// such a paragraph and a list of such items (with the list's start). An item
// of other text blocks, quotes, lists, code blocks, rules and empty HTML
// blocks and tables of a few rows, nested in any way, is kept as a node for
// each block, its texts kept as those items' are and its tables' cells as a
// table's body cells. Any other item (one holding a long paragraph with
// compact spans, or a table of many rows) is kept whole. An item's blocks are made
// again when asked for, equal to the ones pushed (a paragraph's level, which
// it does not use, comes back as 1 from the first three kinds). An item of
// many blocks may come kept as a document's blocks are.
class ListItems {
 public:
  // Appends an item.
  void push(std::vector<Block>&& blocks);
  // Appends an item of the blocks kept in `blocks`.
  void push(std::shared_ptr<const DocumentBlocks> blocks);
  // Item `index`, in range, when it came kept as a document's blocks; else null.
  const DocumentBlocks* many(std::size_t index) const;
  // Releases spare room once every item is in.
  void shrink_to_fit();

  std::size_t size() const { return ends_.size(); }
  bool empty() const { return ends_.empty(); }
  // Item `index`, in range: its blocks when kept whole, else its paragraph
  // made again into `made` (whose blocks are replaced).
  const std::vector<Block>& blocks(std::size_t index, std::vector<Block>& made) const;

  // The paragraph blocks() makes of item `index` when that is all it makes
  // (no heading, list or other block), read where it is kept: its string, its
  // spans [first, last) of `spans`, their offsets within the string and their
  // styles indexes into `styles`, and its justification. The text has no base
  // style and no other settings. None for any other item.
  struct CompactText {
    std::string_view plain;
    const PieceVector<CompactSpans::Entry>* spans = nullptr;
    std::size_t first = 0, last = 0;
    const std::vector<StyleType>* styles = nullptr;
    std::optional<Justify> justify;
  };
  std::optional<CompactText> compact_text(std::size_t index) const;

 private:
  struct ItemEnd {
    std::uint32_t plain = 0;  // end of its text in plain_
    std::uint32_t spans = 0;  // end of its spans in spans_
  };

  // An item of one heading: its level and its justification.
  struct Head {
    std::uint32_t index;
    std::uint8_t level;
    std::optional<Justify> justify;
  };
  // An item of a paragraph and then a list whose items are all kept compact
  // (their texts follow the paragraph's; their justification is the list's).
  struct Sub {
    std::uint32_t index;
    ItemEnd paragraph;      // the end of the item's paragraph
    std::uint32_t sub_end;  // the end of its list's items in sub_ends
    std::optional<std::uint64_t> start;
  };

  // A block of an item kept as nodes, each block before the blocks or items
  // it holds.
  struct Node {
    enum Kind : std::uint8_t { Paragraph, Heading, List, Quote, Item, Code, Rule, Html, Table };
    // Paragraph, Heading: the bytes and the spans of its text, the index of its
    // base style. List: its items, and its start (low and high half). Quote,
    // Item: its blocks. Code: the bytes of its language and of its code.
    // Table: its index among the tables.
    std::uint32_t a = 0, b = 0, c = 0;
    Kind kind = Paragraph;
    std::uint8_t level = 1;
    std::uint8_t justify = 0;  // 0: none, else 1 + the Justify
    std::uint8_t flags = 0;    // List: a start; Quote: after a block
  };
  // An item kept as nodes: its first, and its blocks.
  struct Tree {
    std::uint32_t index;
    std::uint32_t node;
    std::uint32_t blocks;
  };

  bool compact(const TextBlock* t) const;
  void add(const Text& text);
  void make_text(Text& text, ItemEnd before, ItemEnd end) const;
  bool add_blocks(const std::vector<Block>& blocks);
  bool add_item_of(const ListItems& from, std::size_t index);
  bool copy_nodes(const ListItems& from, std::size_t& node, std::size_t blocks, ItemEnd& at);
  bool same_code_settings(const ListItems& from);
  // Keeps `table`'s cells and alignments beside the nodes: false when it
  // cannot be.
  bool add_table(const markdown::Table& table);
  markdown::Table make_table(std::size_t index) const;
  // The item kept as nodes at `index`, or null.
  const Tree* tree(std::size_t index) const;
  void make_blocks(std::size_t& node, std::size_t count, ItemEnd& at, std::vector<Block>& out) const;

  std::string plain_;
  PieceVector<CompactSpans::Entry> spans_;  // offsets within the item's text
  std::vector<StyleType> styles_;
  PieceVector<ItemEnd> ends_;
  // The justification of the compact items' paragraphs: the first one's.
  std::optional<Justify> justify_;
  bool justify_set_ = false;
  // Items of a heading, and of a paragraph and a list, by their index, in
  // order: none in most lists, which hold no room for them. Copies of a list
  // share them until one of them changes.
  struct Nested {
    std::vector<Head> heads;
    std::vector<Sub> subs;
    std::vector<ItemEnd> sub_ends;
    // Items kept as nodes, and the nodes.
    PieceVector<Tree> trees;
    PieceVector<Node> nodes;
    // What their code blocks take from the options: the first one's (every
    // other's the same).
    bool code_set = false;
    std::optional<std::string> code_theme;
    std::vector<std::shared_ptr<const FenceRenderer>> fence_renderers;
    std::shared_ptr<const CodeHighlighter> highlighter;
    // The tables of the nodes: the rows of each (its header first) one after
    // another, its alignments one after another, and where each one's first
    // row and first alignment stand.
    struct TableAt {
      std::uint32_t row = 0;
      std::uint32_t align = 0;
    };
    TableCells table_rows;
    std::vector<Justify> table_aligns;
    std::vector<TableAt> tables;
  };
  std::shared_ptr<Nested> nested_;
  Nested& nested();
  // Items kept whole, by their index, in order.
  std::vector<std::pair<std::size_t, std::vector<Block>>> whole_;
  // Items that came kept as a document's blocks, by their index, in order.
  std::vector<std::pair<std::size_t, std::shared_ptr<const DocumentBlocks>>> many_;
};

struct List {
  // The first item's number in an ordered list (each next item's is one
  // more); none in a bullet list.
  std::optional<std::uint64_t> start;
  ListItems items;

  // Item `index`'s number: present exactly in ordered lists.
  std::optional<std::uint64_t> number(std::size_t index) const {
    if (!start) return std::nullopt;
    return *start + index;
  }
};

struct Quote {
  // The block-boundary flag when the quote ended.
  bool after_block = false;
  // Its blocks, in order: in `blocks`, or for a quote of many, all of them in
  // `many` (kept compact as the document's are, and `blocks` empty).
  std::vector<Block> blocks;
  std::shared_ptr<const DocumentBlocks> many;
};

// An HTML block that shows nothing (its tags alone); one with visible text
// is read as the text blocks and tables it shows.
struct Html {};

struct Code {
  std::optional<std::string> theme;
  // The first word of a fenced block's info string; empty otherwise.
  std::string language;
  // The content with one final "\n" removed.
  std::string code;
  std::vector<std::shared_ptr<const FenceRenderer>> fence_renderers;
  std::shared_ptr<const CodeHighlighter> highlighter;
};

// A thematic break.
struct Rule {};

// An image drawn as a block of its own. The parse makes none: an image
// stands in the text that holds it, as its "🌆 " and alt text.
struct Image {
  // The block-boundary flag when the image ended (off right after another
  // image or a thematic break).
  bool after_block = false;
  // "🌆 ", the title (the alt text as written, else the destination's last
  // path segment), " ".
  Text text;
};

struct Table {
  // One per delimiter-row column: Left, Center or Right.
  std::vector<Justify> alignments;
  std::vector<SharedText> header;
  TableCells rows;
};

struct Block {
  using Value = std::variant<TextBlock, List, Quote, Html, Code, Rule, Image, Table>;
  Value value;

  template <typename T>
  const T* get() const {
    return std::get_if<T>(&value);
  }
  template <typename T>
  bool is() const {
    return std::holds_alternative<T>(value);
  }
};

// The root blocks of a document, kept compact as a list keeps its items (a
// document is a list without markers): each block is an item of one list of
// them, so a paragraph that an item of it alone would keep compact is kept
// so. A heading and an image are kept as such a paragraph would be, given
// the paragraphs' justification, their kind, level, justification and flag
// beside them; a thematic break and an HTML block that shows nothing are
// kept as their kind alone. Any other block is kept whole. A block is made
// again when asked for, equal to the one pushed (a paragraph's level, which
// it does not use, comes back as 1).
class DocumentBlocks {
 public:
  DocumentBlocks() = default;
  // `justify`: that of the document's paragraphs. With `nested` (the blocks
  // of a quote), a list, a code block and a quote are kept as a list item of
  // them alone would be, and a table as its cells, not whole.
  explicit DocumentBlocks(std::optional<Justify> justify, bool nested = false)
      : justify_(justify), nested_(nested) {}

  // Appends a block.
  void push(Block&& block);
  // Releases spare room once every block is in.
  void shrink_to_fit();

  std::size_t size() const { return kinds_.size(); }
  bool empty() const { return kinds_.empty(); }
  // Block `index`, in range: kept whole, or made again into `made` (whose
  // blocks are replaced).
  const Block& block(std::size_t index, std::vector<Block>& made) const;
  // A copy of block `index`, in range.
  Block at(std::size_t index) const;

 private:
  // A block's kind: one of these, or a heading's (HEADING and up, with its
  // level and justification).
  enum Kind : std::uint8_t { TEXT, IMAGE, IMAGE_AFTER_BLOCK, RULE, HTML, WHOLE, TABLE, HEADING = 8 };
  // Where the blocks before one stand: their items in texts_, their blocks
  // in whole_, their tables in tables_.
  struct Mark {
    std::size_t texts = 0;
    std::size_t whole = 0;
    std::size_t tables = 0;
  };
  // A mark is kept at every MARK-th block.
  static constexpr std::size_t MARK = 64;
  Mark mark(std::size_t index) const;

  std::optional<Justify> justify_;
  bool nested_ = false;
  std::vector<std::uint8_t> kinds_;
  std::vector<Mark> marks_;
  ListItems texts_;
  // A deque, so that blocks kept whole are never moved as more come.
  std::deque<Block> whole_;
  // Tables kept as their cells: the rows of each (its header first) one
  // after another, its alignments one after another, and where each one's
  // first row and first alignment stand.
  struct TableAt {
    std::size_t row = 0;
    std::size_t align = 0;
  };
  TableCells table_rows_;
  std::vector<Justify> table_aligns_;
  std::vector<TableAt> tables_;
};

struct MarkdownOptions {
  // Asked in order to draw fenced code blocks; copied into every Code block.
  std::vector<std::shared_ptr<const FenceRenderer>> fence_renderers;
  // Theme of code blocks, and of inline code when inline_code_theme is unset.
  std::optional<std::string> code_theme;
  // Language for highlighting inline code; unset leaves it unhighlighted.
  std::optional<std::string> inline_code_lexer;
  std::optional<std::string> inline_code_theme;
  // The document's base style.
  std::optional<Style> style;
  std::shared_ptr<const CodeHighlighter> highlighter;
  // Links carry their destination as a terminal hyperlink; off shows it as text.
  bool hyperlinks = true;
  // Justification of paragraphs; unset means left.
  std::optional<Justify> justify;
};

// The document's root blocks. Never fails; an empty source gives none.
DocumentBlocks parse_document(std::string_view source, const MarkdownOptions& options);
// The same blocks, each made again.
std::vector<Block> parse(std::string_view source, const MarkdownOptions& options);

// The blocks drawn at `width` as lines. `spacing` (blank lines between blocks)
// is on only for a document's own list; `base_style` lies under list and quote
// content.
Lines render_blocks(const std::vector<Block>& blocks, const Console& console,
                    const ConsoleOptions& options, std::size_t width, bool spacing,
                    const std::optional<Style>& base_style);

// The document of `source` drawn into `sink` as a streamed Markdown with
// `options` draws it (each root block as soon as the parse has made it, then
// given up), reading `source` where it is: neither a copy of it nor the
// blocks nor the lines of the whole document are held. `source` must stay as
// it is until the call returns.
void render_streamed(std::string_view source, const MarkdownOptions& options, const Console& console,
                     const ConsoleOptions& render_options, SegmentSink& sink);

class Markdown final : public Renderable {
 public:
  // Copies the source, takes the default options and parses.
  explicit Markdown(std::string source);
  // Takes the source and the options and parses once.
  Markdown(std::string source, MarkdownOptions options);
  static Markdown create(std::string source) { return Markdown(std::move(source)); }
  // Parses nothing up front: each draw reads the source again and draws each
  // root block as soon as the parse has made it, then gives it up, so that
  // neither the blocks nor the lines of the whole document are held (for a
  // document drawn once, as the command line draws it). `blocks` stays empty.
  static Markdown streamed(std::string source, MarkdownOptions options);

  // Builder steps; each parses again.
  // A null style clears the base style, as nothing does.
  Markdown style(std::optional<Style> style) &&;
  Markdown justify(std::optional<Justify> justify) &&;
  Markdown hyperlinks(bool on) &&;
  Markdown highlighter(std::shared_ptr<const CodeHighlighter> highlighter) &&;
  // Appended: earlier renderers are asked first.
  Markdown fence_renderer(std::shared_ptr<const FenceRenderer> renderer) &&;

  // Parses `source` with `options` again, replacing `blocks` (the old ones are
  // released first, so two parses are never held at once); a streamed
  // Markdown keeps none.
  void reparse();

  // The document's lines joined with "\n" segments (none after the last).
  // With an inline-code lexer, no highlighter of its own and a console that has
  // code highlighting, a temporary parse with the console's highlighter (and
  // its theme when code_theme is unset) is drawn; `blocks` stay as they are.
  std::vector<Segment> vorn_render(const Console& console,
                                   const ConsoleOptions& options) const override;
  // The same lines handed to `sink` as each block is drawn.
  void vorn_render_stream(const Console& console, const ConsoleOptions& options,
                          SegmentSink& sink) const override;

  std::string source;
  MarkdownOptions options;
  DocumentBlocks blocks;

 private:
  struct Streamed {};
  Markdown(Streamed, std::string source_text, MarkdownOptions markdown_options)
      : source(std::move(source_text)), options(std::move(markdown_options)), streamed_(true) {}
  const MarkdownOptions& drawn_options(const Console& console, MarkdownOptions& copy) const;

  bool streamed_ = false;
};

}  // namespace vorn::markdown
