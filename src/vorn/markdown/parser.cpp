// The block pass of the Markdown parser: the document's lines split into
// containers (block quotes, lists, items) and leaf blocks (paragraphs,
// headings, code and HTML blocks, tables, thematic breaks), each leaf's text
// handed to the inline pass as soon as the block of the document holding it
// closes; and the entry point, parse_events.
#include "vorn/markdown/parser.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <deque>
#include <initializer_list>
#include <memory>
#include <unordered_map>
#include <utility>

#include "vorn/interrupt.h"
#include "vorn/markdown/chars.h"
#include "vorn/markdown/content.h"
#include "vorn/markdown/inline_parser.h"
#include "vorn/markdown/scanners.h"

namespace vorn::markdown {
namespace {

using detail::ascii_lower;
using detail::cut;
using detail::Content;
using detail::HtmlMemo;
using detail::is_ascii_alpha;
using detail::is_ascii_digit;
using detail::is_space_or_tab;
using detail::RefMap;
using detail::scan_open_or_closing_tag;
using detail::scan_reference;
using detail::scan_tag_name;
using detail::Seg;
using detail::trim_ws;
using detail::unescape;

enum class BT : std::uint8_t {
  Document,
  BlockQuote,
  List,
  Item,
  Paragraph,
  Heading,
  ThematicBreak,
  CodeBlock,
  HtmlBlock,
  Table
};

// No node (and no piece).
constexpr std::uint32_t NO_NODE = UINT32_MAX;

struct Block {
  // Laid out largest first, so that a document of many blocks wastes no room
  // between their fields.
  std::size_t start = 0, end = 0;
  std::size_t start_line = 0;
  Content content;
  std::size_t content_from = 0;
  std::uint64_t list_start = 1;  // lists and items
  // code blocks: the info string, fenced blocks only
  std::unique_ptr<std::string> info;
  // tables: the header cells, then one list of cells per body row
  struct TableData {
    std::vector<ColumnAlign> aligns;
    std::vector<std::vector<Content>> rows;
    // The body rows after `rows`, kept as the source range of their line
    // (from the row's first byte past its containers' markers) and split into
    // cells as they are handed on; a deque, so that the rows are never moved.
    struct Line {
      std::size_t from, to;
    };
    std::deque<Line> lines;
    // The header line, when its text is the source unchanged (else an empty
    // range), and the delimiter row, as ranges of the source.
    Line header{0, 0}, delimiter{0, 0};
  };
  std::unique_ptr<TableData> table;
  // A run of closed items folded into one block (see BlockParser::fold_last_item):
  // the nodes of its first and last items in the parser's store of folded
  // blocks, the items linked one to the next.
  // On a block of an item or of a quote that an item holds (never an item
  // itself), the container's first blocks folded as they closed (see
  // BlockParser::fold_into_item): their nodes, linked from `first` to `last`
  // (NO_NODE: none yet), the container's node once written (`item`) and the
  // pieces of its first paragraph when that node gives it (`paragraph`).
  struct Run {
    std::uint32_t first = 0, last = 0;
    // Whether an item of the run makes the list loose wherever the run
    // stands: one before the last ends with a blank line, or one has a
    // blank line between two of its blocks. For a container's blocks: one
    // before the last ends with a blank line.
    bool loose = false;
    std::uint32_t item = NO_NODE, paragraph = NO_NODE;
  };
  std::unique_ptr<Run> folded;
  // A run of closed blocks of a block quote folded into one (see
  // BlockParser::fold_last_leaf).
  struct FoldedLeaves {
    // A quote's blocks stand between its QuoteStart, whose range is the
    // quote's, and its QuoteEnd.
    enum Kind : std::uint8_t { Paragraph, Heading, SetextHeading, Rule, Code, Html, List, Table, QuoteStart, QuoteEnd };
    // The most pieces a run holds.
    static constexpr std::size_t MAX_PIECES = std::size_t{1} << 25;
    // Code: fenced, and with its info string as its first piece.
    static constexpr std::uint32_t FENCED = 1, INFO = 2;
    // List: ordered, tight.
    static constexpr std::uint32_t ORDERED = 1, TIGHT = 2;
    // A paragraph, whose range is that of its pieces, or another block (but
    // a QuoteEnd), whose range is kept in `ranges`; a list's items are a run
    // of folded items, whose first node stands as the start of its one piece; a
    // table's pieces are its header line, its delimiter row and its body
    // rows.
    struct Leaf {
      std::uint32_t pieces_end : 25;  // end of its pieces in `pieces`
      std::uint32_t kind : 4;
      std::uint32_t level : 3;  // headings; the flags above for code and lists
    };
    struct Range {
      std::uint32_t start, end;
    };
    struct Piece {
      std::uint32_t start, length;
    };
    // Deques: they grow without moving what they hold, and give up their
    // room from the front as the leaves are handed on.
    std::deque<Leaf> leaves;
    std::deque<Piece> pieces;
    std::deque<Range> ranges;
  };
  std::unique_ptr<FoldedLeaves> leaves;
  int parent = -1, first = -1, last = -1, prev = -1, next = -1;
  // lists and items
  int marker_offset = 0;
  int padding = 0;
  // headings
  int level = 0;
  // code blocks
  int fence_len = 0;
  int fence_offset = 0;
  // HTML blocks
  int html_type = 0;
  BT type = BT::Document;
  bool open = true;
  bool last_line_blank = false;
  bool last_line_checked = false;
  // lists and items
  bool ordered = false;
  char bullet = 0;
  char delim = 0;
  bool tight = true;
  // A block quote that no list item holds: its closed blocks are folded
  // (see BlockParser::fold_last_leaf).
  bool folds_leaves = false;
  // A closed block that has been asked to fold once: a quote whose last
  // block was (see BlockParser::fold_last_blocks), or a block of an open
  // item or of a quote that an item holds (see BlockParser::fold_into_item).
  bool fold_asked = false;
  // A closed block holding one that does not fold (or itself such a block):
  // no block holding it folds either (see BlockParser::foldable).
  bool keeps = false;
  // headings
  bool setext = false;
  // code blocks
  bool fenced = false;
  char fence_char = 0;

  TableData& table_data() {
    if (!table) table = std::make_unique<TableData>();
    return *table;
  }
};

// The blocks of a document, numbered in the order they were made, in chunks
// that never move: a block stays where it is while others are added, and
// growing the store copies nothing.
class BlockStore {
 public:
  Block& operator[](int id) { return chunks_[chunk_of(id)][slot_of(id)]; }
  const Block& operator[](int id) const { return chunks_[chunk_of(id)][slot_of(id)]; }
  std::size_t size() const { return size_; }
  void push_back(Block&& b) { emplace_back() = std::move(b); }
  // A new last block, as Block{} makes it: the slots past the last block are
  // kept so (a chunk is made of them, and pop_back() makes a slot so again),
  // so it is taken where it lies.
  Block& emplace_back() {
    if (size_ % CHUNK == 0) chunks_.push_back(std::make_unique<Block[]>(CHUNK));
    return chunks_.back()[size_++ % CHUNK];
  }
  // Removes the last block, releasing what it held: its number, and its
  // room, go to the next one made; the room of its text, when it held a few
  // lines, waits for the next text (take_room).
  void pop_back() {
    --size_;
    Block& last = chunks_.back()[size_ % CHUNK];
    Content& c = last.content;
    if (room_.text.capacity() < c.text.capacity() && c.text.capacity() <= ROOM_BYTES &&
        c.segs.capacity() <= ROOM_SEGS) {
      room_.text.swap(c.text);
      room_.segs.swap(c.segs);
    }
    if (size_ % CHUNK == 0) {
      chunks_.pop_back();
    } else {
      std::destroy_at(&last);
      std::construct_at(&last);
    }
  }
  // Gives `c`, a text with no room yet, the room a block removed left, if any.
  void take_room(Content& c) {
    if (room_.text.capacity() <= c.text.capacity()) return;
    c.text.swap(room_.text);
    c.segs.swap(room_.segs);
    c.text.clear();
    c.segs.clear();
    c.hint = 0;
  }

 private:
  static constexpr std::size_t CHUNK = 256;
  static constexpr std::size_t ROOM_BYTES = 2048, ROOM_SEGS = 64;
  Content room_;
  static std::size_t chunk_of(int id) { return static_cast<std::size_t>(id) / CHUNK; }
  static std::size_t slot_of(int id) { return static_cast<std::size_t>(id) % CHUNK; }
  std::vector<std::unique_ptr<Block[]>> chunks_;
  std::size_t size_ = 0;
};

// Values numbered in the order they were added, in chunks that never move;
// chunks holding only values below a number given up can be released.
template <typename T>
class ChunkedStore {
 public:
  T& operator[](std::size_t i) { return chunks_[i / CHUNK][i % CHUNK]; }
  const T& operator[](std::size_t i) const { return chunks_[i / CHUNK][i % CHUNK]; }
  std::size_t size() const { return size_; }
  void push_back(const T& value) {
    if (size_ % CHUNK == 0 && size_ / CHUNK == chunks_.size()) chunks_.push_back(std::make_unique<T[]>(CHUNK));
    chunks_[size_ / CHUNK][size_ % CHUNK] = value;
    ++size_;
  }
  // Gives up every value: the first chunk, when it is still held, is kept
  // for the values added next.
  void clear() {
    chunks_.resize(std::min<std::size_t>(chunks_.size(), 1));
    if (!chunks_.empty() && !chunks_[0]) chunks_.clear();
    size_ = 0;
    released_ = 0;
  }
  // Releases the chunks that hold only values numbered below `i`.
  void release_before(std::size_t i) {
    const std::size_t whole = i / CHUNK;
    for (std::size_t c = released_; c < whole && c < chunks_.size(); ++c) chunks_[c].reset();
    released_ = std::max(released_, whole);
  }

 private:
  static constexpr std::size_t CHUNK = 4096;
  std::vector<std::unique_ptr<T[]>> chunks_;
  std::size_t size_ = 0;
  std::size_t released_ = 0;
};

// A block of a folded item. A container's blocks follow it in the store, one
// after another through `next`, but for a list, whose items are a run stored
// before it (`down` is its first item), and where a node of no block
// (BT::Document) follows the container instead, whose `down` is the first.
// A leaf's text is its pieces from `down` on (NO_NODE: none). Packed to
// two bytes: a long list of deeply nested items holds a node for every two
// bytes of its source.
#pragma pack(push, 2)
struct FoldNode {
  std::uint32_t start = 0, end = 0;
  std::uint32_t next = NO_NODE;
  std::uint32_t down = NO_NODE;
  BT type = BT::Item;
  std::uint8_t flags = 0;  // the flags below; a heading's level in FOLD_LEVEL
};
#pragma pack(pop)
static_assert(sizeof(FoldNode) == 18);

// FoldNode flags.
// An item or a quote whose first block is a paragraph from the start of its
// first piece to the end of its last, given by `down` and not by a node.
constexpr std::uint8_t FOLD_PARAGRAPH = 1;
// A container with blocks (other than that paragraph): they follow it.
constexpr std::uint8_t FOLD_BLOCKS = 2;
constexpr std::uint8_t FOLD_ORDERED = 4;
constexpr std::uint8_t FOLD_TIGHT = 8;
constexpr std::uint8_t FOLD_SETEXT = 16;
constexpr std::uint8_t FOLD_FENCED = 32;
// A fenced code block whose first piece is its info string.
constexpr std::uint8_t FOLD_INFO = 64;
// A heading's level, where a heading has none of the container flags.
constexpr std::uint8_t FOLD_LEVEL = 7;

// Bytes of the source taken unchanged into a leaf's text; `last` ends the
// leaf's pieces.
struct FoldPiece {
  std::uint32_t start = 0;
  std::uint32_t length : 31 = 0;
  std::uint32_t last : 1 = 0;
};

bool accepts_lines(BT t) {
  return t == BT::Paragraph || t == BT::CodeBlock || t == BT::HtmlBlock || t == BT::Table;
}

bool can_contain(BT parent, BT child) {
  switch (parent) {
    case BT::Document:
    case BT::BlockQuote:
    case BT::Item:
      return child != BT::Item;
    case BT::List:
      return child == BT::Item;
    default:
      return false;
  }
}

constexpr std::array<std::string_view, 62> BLOCK_TAGS = {
    "address", "article",  "aside",    "base",     "basefont", "blockquote", "body",     "caption",
    "center",  "col",      "colgroup", "dd",       "details",  "dialog",     "dir",      "div",
    "dl",      "dt",       "fieldset", "figcaption", "figure", "footer",     "form",     "frame",
    "frameset", "h1",      "h2",       "h3",       "h4",       "h5",         "h6",       "head",
    "header",  "hr",       "html",     "iframe",   "legend",   "li",         "link",     "main",
    "menu",    "menuitem", "nav",      "noframes", "ol",       "optgroup",   "option",   "p",
    "param",   "search",   "section",  "summary",  "table",    "tbody",      "td",       "tfoot",
    "th",      "thead",    "title",    "tr",       "track",    "ul"};

bool iequals_prefix(std::string_view s, std::size_t at, std::string_view word) {
  if (s.size() - std::min(s.size(), at) < word.size()) return false;
  for (std::size_t k = 0; k < word.size(); ++k)
    if (ascii_lower(s[at + k]) != word[k]) return false;
  return true;
}

// Whether `s` holds "</" and one of `words` (lower case), in any case.
bool holds_closing_tag(std::string_view s, std::initializer_list<std::string_view> words) {
  for (std::size_t p = s.find("</"); p != std::string_view::npos; p = s.find("</", p + 1))
    for (std::string_view w : words)
      if (iequals_prefix(s, p + 2, w)) return true;
  return false;
}

// Splits one table line into cells (escaped pipes kept as "|").
std::vector<Content> split_row(const Content& line) {
  std::string_view t = line.text;
  std::size_t a = 0, b = t.size();
  while (a < b && (is_space_or_tab(t[a]) || t[a] == '\n')) ++a;
  while (b > a && (is_space_or_tab(t[b - 1]) || t[b - 1] == '\n')) --b;
  if (a < b && t[a] == '|') ++a;
  if (b > a && t[b - 1] == '|' && !(b - 1 > a && t[b - 2] == '\\')) --b;
  std::vector<Content> cells;
  std::size_t cell_start = a;
  auto finish = [&](std::size_t end) {
    Content cell;
    std::size_t x = cell_start, y = end;
    while (x < y && is_space_or_tab(t[x])) ++x;
    while (y > x && is_space_or_tab(t[y - 1])) --y;
    // drop the backslash of each escaped pipe
    std::size_t piece = x;
    for (std::size_t k = x; k < y; ++k) {
      if (t[k] == '\\' && k + 1 < y && t[k + 1] == '|') {
        Content part = line.slice(piece, k);
        for (const Seg& s : part.segs) cell.add(s.spos, std::string_view(part.text).substr(s.cpos, s.clen), s.slen);
        Content pipe = line.slice(k, k + 2);
        cell.add(pipe.map(0), "|", 2);
        piece = k + 2;
        ++k;
      }
    }
    Content part = line.slice(piece, y);
    for (const Seg& s : part.segs) cell.add(s.spos, std::string_view(part.text).substr(s.cpos, s.clen), s.slen);
    if (cell.segs.empty()) cell.segs.push_back({0, line.map(x), 0, 0});
    cells.push_back(std::move(cell));
  };
  if (a >= b) return cells;
  for (std::size_t k = a; k < b; ++k) {
    if (t[k] == '\\' && k + 1 < b) {
      ++k;
      continue;
    }
    if (t[k] == '|') {
      finish(k);
      cell_start = k + 1;
    }
  }
  finish(b);
  return cells;
}

// A delimiter row: alignments, or nothing when the line is not one.
bool parse_delimiter_row(std::string_view line, std::vector<ColumnAlign>& aligns, bool& has_pipe) {
  std::size_t a = 0, b = line.size();
  while (a < b && is_space_or_tab(line[a])) ++a;
  while (b > a && is_space_or_tab(line[b - 1])) --b;
  if (a >= b) return false;
  has_pipe = line.substr(a, b - a).find('|') != std::string_view::npos;
  if (line[a] == '|') ++a;
  if (b > a && line[b - 1] == '|') --b;
  aligns.clear();
  std::size_t i = a;
  for (;;) {
    std::size_t j = line.find('|', i);
    if (j == std::string_view::npos || j > b) j = b;
    std::string_view cell = line.substr(i, j - i);
    std::size_t x = 0, y = cell.size();
    while (x < y && is_space_or_tab(cell[x])) ++x;
    while (y > x && is_space_or_tab(cell[y - 1])) --y;
    cell = cell.substr(x, y - x);
    if (cell.empty()) return false;
    bool left = cell.front() == ':', right = cell.size() > 1 && cell.back() == ':';
    std::string_view dashes = cell.substr(left ? 1 : 0, cell.size() - (left ? 1 : 0) - (right ? 1 : 0));
    if (dashes.empty() || dashes.find_first_not_of('-') != std::string_view::npos) return false;
    aligns.push_back(left && right ? ColumnAlign::Center
                     : left        ? ColumnAlign::Left
                     : right       ? ColumnAlign::Right
                                   : ColumnAlign::None);
    if (j >= b) break;
    i = j + 1;
  }
  return !aligns.empty();
}

class BlockParser {
 public:
  // `refs`: link reference definitions known before the document is read.
  BlockParser(std::string_view source, const ParserOptions& options, RefMap refs = {})
      : src_(source),
        opts_(options),
        refs_(std::move(refs)),
        has_cr_(source.find('\r') != std::string_view::npos),
        has_nul_(source.find('\0') != std::string_view::npos) {
    blocks_.push_back(Block{});
    blocks_[0].type = BT::Document;
    blocks_[0].end = source.size();
    tip_ = 0;
  }

  // The first "\n" or "\r" at or after `i`, else the end of the source: the
  // line feed is looked for first, then a carriage return before it.
  std::size_t line_end(std::size_t i) const {
    const char* data = src_.data();
    const void* nl = std::memchr(data + i, '\n', src_.size() - i);
    const std::size_t end = nl != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nl) - data) : src_.size();
    if (!has_cr_) return end;
    const void* cr = std::memchr(data + i, '\r', end - i);
    return cr != nullptr ? static_cast<std::size_t>(static_cast<const char*>(cr) - data) : end;
  }

  // Source bytes taken into a block's text (see Content::add_verbatim).
  void add_source(Content& content, std::size_t spos, std::string_view piece) const {
    if (has_nul_) content.add_verbatim(spos, piece);
    else content.add(spos, piece, piece.size());
  }

  // Reads the document line by line. Each block of the document goes out once
  // it is closed (when the next one starts, or at the end): its events to
  // `out`, or nowhere when `out` is null (a pass that only collects the link
  // reference definitions), and it is given up, so that no more than one
  // block of the document is held at a time.
  void run(EventSink* out) {
    out_ = out;
    std::size_t i = 0;
    // Asked every so many lines: each costs the line's length at most.
    constexpr std::size_t POLL_LINES = 64;
    for (std::size_t lines = 1; i < src_.size(); ++lines) {
      const std::size_t j = line_end(i);
      std::size_t term = 0;
      if (j < src_.size()) term = (src_[j] == '\r' && j + 1 < src_.size() && src_[j + 1] == '\n') ? 2 : 1;
      incorporate_line(i, j - i, term);
      i = j + term;
      if (lines % POLL_LINES == 0) interrupt::poll();
    }
    while (tip_ >= 0) finalize(tip_);
    flush_top();
  }

  // Reads the document once, holding its closed blocks while the held ones
  // take no more than `budget` bytes, then hands on the events of them all to
  // `out`, every link reference definition known: true. Past the budget, the
  // blocks are given up and the rest of the document only collects the
  // definitions, as run(nullptr) does: false, and nothing has gone out.
  bool run_holding(EventSink& out, std::size_t budget) {
    hold_ = true;
    hold_budget_ = budget;
    run(nullptr);
    if (!hold_) return false;
    for (int top = blocks_[0].first; top >= 0; top = blocks_[top].next) emit_top(top, out);
    return true;
  }

  // The link reference definitions read, the first of each label.
  RefMap take_refs() { return std::move(refs_); }

 private:
  std::string_view src_;
  ParserOptions opts_;
  BlockStore blocks_;
  RefMap refs_;
  // Whether the source holds a carriage return, and U+0000.
  bool has_cr_;
  bool has_nul_;
  EventSink* out_ = nullptr;
  // run_holding: whether the document's closed blocks are still held, the
  // bytes they take at most, and those they take, counted up to the blocks,
  // nodes and pieces made before the last one held.
  bool hold_ = false;
  std::size_t hold_budget_ = 0;
  std::size_t held_bytes_ = 0;
  std::size_t held_blocks_ = 1, held_nodes_ = 0, held_pieces_ = 0;
  int held_run_ = -1;
  std::size_t held_run_bytes_ = 0;
  detail::InlineScratch inline_scratch_;
  // The blocks of folded items, and their texts' pieces.
  ChunkedStore<FoldNode> nodes_;
  ChunkedStore<FoldPiece> pieces_;
  // The furthest piece a text was read from (emit_run gives up those before
  // it between items).
  mutable std::uint32_t pieces_read_ = 0;
  // fold_last_item: the node of each block of the item, by its number past the item's.
  std::vector<std::uint32_t> node_of_;
  // emit_run: the blocks that folded nodes were, made again.
  Block unfolded_, paragraph_;
  // emit_leaves: the room of the last leaf's text (see emit_leaf).
  Content leaf_room_;
  int tip_ = 0;
  int oldtip_ = 0;
  int last_matched_ = 0;
  bool all_closed_ = true;
  std::size_t line_number_ = 0;
  // the current line
  std::string_view ln_;
  std::size_t line_start_ = 0;
  std::size_t line_term_ = 0;
  std::size_t offset_ = 0;
  std::size_t column_ = 0;
  std::size_t next_nonspace_ = 0;
  std::size_t next_nonspace_column_ = 0;
  std::size_t indent_ = 0;
  bool indented_ = false;
  bool blank_ = false;
  bool partially_consumed_tab_ = false;
  std::size_t pad_budget_ = std::max<std::size_t>(src_.size(), 65536);  // empty cells that tables may add
  std::size_t break_memo_line_ = 0;
  // The last run of spaces and tabs scanned on a line (line_number_ 0: none).
  std::size_t space_run_line_ = 0;
  std::size_t space_run_from_ = 0;
  std::size_t space_run_end_ = 0;
  bool space_run_tab_ = false;
  std::array<std::size_t, 3> break_memo_{};

  char peek(std::size_t i) const { return i < ln_.size() ? ln_[i] : '\0'; }
  bool at_end(std::size_t i) const { return i >= ln_.size(); }

  void find_next_nonspace() {
    std::size_t i = offset_, cols = column_;
    if (space_run_line_ == line_number_ && !space_run_tab_ && offset_ >= space_run_from_ &&
        offset_ <= space_run_end_) {
      // Inside the run of spaces found last on this line: every open
      // container of a deep list asks again, and rescanning the indentation
      // each time costs the square of the depth.
      i = space_run_end_;
      cols = column_ + (space_run_end_ - offset_);
    } else {
      bool tab = false;
      while (i < ln_.size()) {
        char c = ln_[i];
        if (c == ' ') {
          ++i;
          ++cols;
        } else if (c == '\t') {
          ++i;
          cols += 4 - cols % 4;
          tab = true;
        } else {
          break;
        }
      }
      space_run_line_ = line_number_;
      space_run_from_ = offset_;
      space_run_end_ = i;
      space_run_tab_ = tab;
    }
    blank_ = i >= ln_.size();
    next_nonspace_ = i;
    next_nonspace_column_ = cols;
    indent_ = cols - column_;
    indented_ = indent_ >= 4;
  }

  void advance_next_nonspace() {
    offset_ = next_nonspace_;
    column_ = next_nonspace_column_;
    partially_consumed_tab_ = false;
  }

  void advance_offset(std::size_t count, bool columns) {
    while (count > 0 && offset_ < ln_.size()) {
      char c = ln_[offset_];
      if (c == '\t') {
        std::size_t to_tab = 4 - column_ % 4;
        if (columns) {
          partially_consumed_tab_ = to_tab > count;
          std::size_t adv = std::min(count, to_tab);
          column_ += adv;
          offset_ += partially_consumed_tab_ ? 0 : 1;
          count -= adv;
        } else {
          partially_consumed_tab_ = false;
          column_ += to_tab;
          offset_ += 1;
          count -= 1;
        }
      } else {
        partially_consumed_tab_ = false;
        ++offset_;
        ++column_;
        --count;
      }
    }
  }

  int add_child(BT type, std::size_t at) {
    while (!can_contain(blocks_[tip_].type, type)) finalize(tip_);
    if (tip_ == 0) {
      if (hold_) fold_last_blocks(0);
      flush_top();
    } else if (blocks_[tip_].folds_leaves) fold_last_blocks(tip_);
    else if (blocks_[tip_].type == BT::Item || blocks_[tip_].type == BT::BlockQuote) fold_into_item(tip_);
    int id = static_cast<int>(blocks_.size());
    const bool folds_leaves = type == BT::BlockQuote && (tip_ == 0 || blocks_[tip_].folds_leaves);
    Block& b = blocks_.emplace_back();
    b.type = type;
    b.parent = tip_;
    b.folds_leaves = folds_leaves;
    b.start = line_start_ + at;
    b.end = line_start_ + ln_.size();
    b.start_line = line_number_;
    Block& p = blocks_[tip_];
    if (p.last >= 0) {
      blocks_[p.last].next = id;
      blocks_[id].prev = p.last;
    } else {
      p.first = id;
    }
    p.last = id;
    tip_ = id;
    return id;
  }

  void unlink(int id) {
    Block& b = blocks_[id];
    Block& p = blocks_[b.parent];
    if (b.prev >= 0) blocks_[b.prev].next = b.next;
    else p.first = b.next;
    if (b.next >= 0) blocks_[b.next].prev = b.prev;
    else p.last = b.prev;
    b.prev = b.next = -1;
  }

  void close_unmatched() {
    if (all_closed_) return;
    while (oldtip_ != last_matched_) {
      int parent = blocks_[oldtip_].parent;
      finalize(oldtip_);
      oldtip_ = parent;
    }
    all_closed_ = true;
  }

  void add_line() {
    Block& t = blocks_[tip_];
    // A piece a line: room for a few lines at once, not one more each time.
    if (t.content.segs.capacity() == 0) {
      blocks_.take_room(t.content);
      if (t.content.segs.capacity() == 0) t.content.segs.reserve(8);
    }
    if (partially_consumed_tab_) {
      std::size_t tab_at = offset_;
      ++offset_;
      std::size_t to_tab = 4 - column_ % 4;
      t.content.add(line_start_ + tab_at, std::string(to_tab, ' '), 1);
    }
    t.end = line_start_ + ln_.size() + line_term_;
    // A line that ends in a line feed is taken with it, in one piece.
    if (offset_ < ln_.size() && line_term_ == 1 && src_[line_start_ + ln_.size()] == '\n') {
      add_source(t.content, line_start_ + offset_, cut(src_, line_start_ + offset_, ln_.size() - offset_ + 1));
      return;
    }
    if (offset_ < ln_.size()) add_source(t.content, line_start_ + offset_, cut(ln_, offset_));
    t.content.add(line_start_ + ln_.size(), "\n", line_term_);
  }

  void add_table_row() {
    Block& t = blocks_[tip_];
    t.table_data().lines.push_back({line_start_ + std::min(offset_, ln_.size()), line_start_ + ln_.size()});
    t.end = line_start_ + ln_.size() + line_term_;
  }

  // The cells of a body row kept as its line.
  std::vector<Content> table_row(const Block::TableData::Line& row) const {
    Content line;
    if (row.from < row.to) add_source(line, row.from, src_.substr(row.from, row.to - row.from));
    else line.segs.push_back({0, row.to, 0, 0});
    return split_row(line);
  }

  // ---- continuation of open blocks: 0 matched, 1 not matched, 2 line consumed
  int block_continue(int id) {
    Block& b = blocks_[id];
    switch (b.type) {
      case BT::Document:
        return 0;
      case BT::BlockQuote:
        if (!indented_ && peek(next_nonspace_) == '>') {
          advance_next_nonspace();
          advance_offset(1, false);
          if (is_space_or_tab(peek(offset_))) advance_offset(1, true);
          return 0;
        }
        return 1;
      case BT::List:
        return 0;
      case BT::Item:
        if (blank_) {
          if (b.first < 0) return 1;
          advance_next_nonspace();
        } else if (indent_ >= static_cast<std::size_t>(b.marker_offset + b.padding)) {
          advance_offset(static_cast<std::size_t>(b.marker_offset + b.padding), true);
        } else {
          return 1;
        }
        return 0;
      case BT::Heading:
      case BT::ThematicBreak:
        return 1;
      case BT::CodeBlock:
        if (b.fenced) {
          if (indent_ <= 3 && peek(next_nonspace_) == b.fence_char) {
            std::size_t i = next_nonspace_;
            while (i < ln_.size() && ln_[i] == b.fence_char) ++i;
            std::size_t n = i - next_nonspace_;
            std::size_t k = i;
            while (k < ln_.size() && is_space_or_tab(ln_[k])) ++k;
            if (n >= static_cast<std::size_t>(b.fence_len) && k >= ln_.size()) {
              b.end = line_start_ + ln_.size() + line_term_;
              finalize(id);
              return 2;
            }
          }
          int i = b.fence_offset;
          while (i > 0 && is_space_or_tab(peek(offset_))) {
            advance_offset(1, true);
            --i;
          }
        } else {
          if (indent_ >= 4) advance_offset(4, true);
          else if (blank_) advance_next_nonspace();
          else return 1;
        }
        return 0;
      case BT::HtmlBlock:
        return (blank_ && (b.html_type == 6 || b.html_type == 7)) ? 1 : 0;
      case BT::Paragraph:
        return blank_ ? 1 : 0;
      case BT::Table:
        return blank_ ? 1 : 0;
    }
    return 1;
  }

  // ---- block starts: 0 none, 1 container started, 2 leaf started
  int try_starts(int& container) {
    if (int r = start_block_quote(); r) return r;
    if (int r = start_atx_heading(); r) return r;
    if (int r = start_fenced_code(); r) return r;
    if (int r = start_html_block(container); r) return r;
    if (opts_.tables) {
      if (int r = start_table(container); r) return r;
    }
    if (int r = start_setext_heading(container); r) return r;
    if (int r = start_thematic_break(); r) return r;
    if (int r = start_list_item(container); r) return r;
    if (int r = start_indented_code(); r) return r;
    return 0;
  }

  int start_block_quote() {
    if (indented_ || peek(next_nonspace_) != '>') return 0;
    advance_next_nonspace();
    advance_offset(1, false);
    if (is_space_or_tab(peek(offset_))) advance_offset(1, true);
    close_unmatched();
    add_child(BT::BlockQuote, next_nonspace_);
    return 1;
  }

  int start_atx_heading() {
    if (indented_ || peek(next_nonspace_) != '#') return 0;
    std::size_t i = next_nonspace_;
    while (i < ln_.size() && ln_[i] == '#') ++i;
    std::size_t level = i - next_nonspace_;
    if (level > 6 || (i < ln_.size() && !is_space_or_tab(ln_[i]))) return 0;
    std::size_t hash_at = next_nonspace_;
    advance_next_nonspace();
    advance_offset(level, false);
    close_unmatched();
    int h = add_child(BT::Heading, hash_at);
    Block& b = blocks_[h];
    b.level = static_cast<int>(level);
    // content without the optional closing sequence
    std::size_t a = offset_, e = ln_.size();
    while (e > a && is_space_or_tab(ln_[e - 1])) --e;
    std::size_t k = e;
    while (k > a && ln_[k - 1] == '#') --k;
    if (k < e) {
      if (k == a) {
        e = a;
      } else if (is_space_or_tab(ln_[k - 1])) {
        e = k;
        while (e > a && is_space_or_tab(ln_[e - 1])) --e;
      }
    }
    while (a < e && is_space_or_tab(ln_[a])) ++a;
    if (a < e) add_source(b.content, line_start_ + a, ln_.substr(a, e - a));
    else b.content.segs.push_back({0, line_start_ + a, 0, 0});
    b.end = line_start_ + ln_.size();
    advance_offset(ln_.size() - offset_, false);
    return 2;
  }

  int start_fenced_code() {
    if (indented_) return 0;
    char c = peek(next_nonspace_);
    if (c != '`' && c != '~') return 0;
    std::size_t i = next_nonspace_;
    while (i < ln_.size() && ln_[i] == c) ++i;
    std::size_t n = i - next_nonspace_;
    if (n < 3) return 0;
    if (c == '`' && ln_.find('`', i) != std::string_view::npos) return 0;
    close_unmatched();
    int id = add_child(BT::CodeBlock, next_nonspace_);
    Block& b = blocks_[id];
    b.fenced = true;
    b.fence_char = c;
    b.fence_len = static_cast<int>(n);
    b.fence_offset = static_cast<int>(indent_);
    b.info = std::make_unique<std::string>(unescape(trim_ws(ln_.substr(i))));
    advance_next_nonspace();
    advance_offset(ln_.size() - offset_, false);
    return 2;
  }

  int html_start_kind(int container) {
    std::string_view s = ln_.substr(next_nonspace_);
    if (s.size() < 2 || s[0] != '<') return 0;
    for (std::string_view w : {"script", "pre", "style", "textarea"}) {
      if (iequals_prefix(s, 1, w)) {
        std::size_t k = 1 + w.size();
        if (k >= s.size() || is_space_or_tab(s[k]) || s[k] == '>') return 1;
      }
    }
    if (s.substr(0, 4) == "<!--") return 2;
    if (s.substr(0, 2) == "<?") return 3;
    if (s.size() >= 3 && s[1] == '!' && is_ascii_alpha(static_cast<unsigned char>(s[2]))) return 4;
    if (s.substr(0, 9) == "<![CDATA[") return 5;
    {
      std::size_t k = s[1] == '/' ? 2 : 1;
      std::size_t n = scan_tag_name(s, k);
      if (n) {
        std::string name;
        for (std::size_t q = 0; q < n; ++q) name += ascii_lower(s[k + q]);
        std::size_t e = k + n;
        bool ends = e >= s.size() || is_space_or_tab(s[e]) || s[e] == '>' ||
                    (s[e] == '/' && e + 1 < s.size() && s[e + 1] == '>');
        if (ends && std::find(BLOCK_TAGS.begin(), BLOCK_TAGS.end(), name) != BLOCK_TAGS.end()) return 6;
      }
    }
    bool lazy = !all_closed_ && !blank_ && blocks_[tip_].type == BT::Paragraph;
    if (blocks_[container].type != BT::Paragraph && !lazy) {
      HtmlMemo memo;
      std::size_t n = 0;
      if (s.size() > 1 && s[1] != '!' && s[1] != '?') n = scan_open_or_closing_tag(s, 0, memo);
      if (n) {
        std::size_t k = n;
        while (k < s.size() && is_space_or_tab(s[k])) ++k;
        if (k >= s.size()) return 7;
      }
    }
    return 0;
  }

  int start_html_block(int container) {
    if (indented_ || peek(next_nonspace_) != '<') return 0;
    int kind = html_start_kind(container);
    if (!kind) return 0;
    close_unmatched();
    int id = add_child(BT::HtmlBlock, offset_);
    blocks_[id].html_type = kind;
    return 2;
  }

  int start_table(int container) {
    if (indented_ || blocks_[container].type != BT::Paragraph) return 0;
    char c = peek(next_nonspace_);
    if (c != '|' && c != ':' && c != '-') return 0;
    std::vector<ColumnAlign> aligns;
    bool delim_pipe = false;
    if (!parse_delimiter_row(ln_.substr(next_nonspace_), aligns, delim_pipe)) return 0;
    Block& p = blocks_[container];
    // the header is the paragraph's last line
    std::string_view text = p.content.text;
    if (text.empty()) return 0;
    std::size_t last_nl = text.size() - 1;  // the final "\n"
    std::size_t line_begin = text.rfind('\n', last_nl == 0 ? 0 : last_nl - 1);
    line_begin = (line_begin == std::string_view::npos || last_nl == 0) ? 0 : line_begin + 1;
    if (last_nl == 0) line_begin = 0;
    if (line_begin < p.content_from) return 0;
    Content header = p.content.slice(line_begin, last_nl);
    bool header_pipe = false;
    for (std::size_t k = 0; k < header.text.size(); ++k) {
      if (header.text[k] == '\\') {
        ++k;
        continue;
      }
      if (header.text[k] == '|') header_pipe = true;
    }
    if (!header_pipe && !delim_pipe) return 0;
    std::vector<Content> cells = split_row(header);
    if (cells.size() != aligns.size()) return 0;
    close_unmatched();
    std::size_t header_start = header.map(0);
    int table;
    if (line_begin == 0) {
      table = container;
      Block& b = blocks_[table];
      b.type = BT::Table;
      b.content = Content{};
      b.start = header_start;
    } else {
      p.content = p.content.slice(0, line_begin);
      p.end = p.content.map(line_begin - 1);
      tip_ = container;
      finalize(container);
      table = add_child(BT::Table, 0);
      blocks_[table].start = header_start;
    }
    Block& b = blocks_[table];
    Block::TableData& data = b.table_data();
    if (header.segs.size() == 1 && verbatim(header)) data.header = {header.segs[0].spos, header.segs[0].spos + header.segs[0].slen};
    data.delimiter = {line_start_ + next_nonspace_, line_start_ + ln_.size()};
    data.aligns = std::move(aligns);
    data.rows.clear();
    data.rows.push_back(std::move(cells));
    b.end = line_start_ + ln_.size() + line_term_;
    tip_ = table;
    advance_offset(ln_.size() - offset_, false);
    return 2;
  }

  int start_setext_heading(int container) {
    if (indented_ || blocks_[container].type != BT::Paragraph) return 0;
    char c = peek(next_nonspace_);
    if (c != '=' && c != '-') return 0;
    std::size_t i = next_nonspace_;
    while (i < ln_.size() && ln_[i] == c) ++i;
    while (i < ln_.size() && is_space_or_tab(ln_[i])) ++i;
    if (i < ln_.size()) return 0;
    close_unmatched();
    Block& p = blocks_[container];
    resolve_references(p);
    if (p.content_from >= p.content.text.size() ||
        trim_ws(std::string_view(p.content.text).substr(p.content_from)).empty())
      return 0;
    p.type = BT::Heading;
    p.level = c == '=' ? 1 : 2;
    p.setext = true;
    p.end = line_start_ + ln_.size();
    tip_ = container;
    advance_offset(ln_.size() - offset_, false);
    return 2;
  }

  int start_thematic_break() {
    if (indented_) return 0;
    char c = peek(next_nonspace_);
    if (c != '*' && c != '_' && c != '-') return 0;
    // Nested list markers ("- - - ...") ask this once per marker: remember, per
    // line, where the last character that could not belong to a break stands.
    int k = c == '*' ? 0 : c == '_' ? 1 : 2;
    if (break_memo_line_ != line_number_) {
      break_memo_line_ = line_number_;
      break_memo_.fill(SIZE_MAX);
    }
    if (break_memo_[k] == SIZE_MAX) {
      std::size_t bad = 0;  // one past the last foreign character
      for (std::size_t i = ln_.size(); i > 0; --i) {
        if (ln_[i - 1] != c && !is_space_or_tab(ln_[i - 1])) {
          bad = i;
          break;
        }
      }
      break_memo_[k] = bad;
    }
    if (break_memo_[k] > next_nonspace_) return 0;
    int count = 0;
    for (std::size_t i = next_nonspace_; i < ln_.size(); ++i) {
      if (ln_[i] == c) ++count;
    }
    if (count < 3) return 0;
    close_unmatched();
    add_child(BT::ThematicBreak, next_nonspace_);
    advance_offset(ln_.size() - offset_, false);
    return 2;
  }

  int start_list_item(int& container) {
    if (indented_ && blocks_[container].type != BT::List) return 0;
    if (indent_ >= 4) return 0;
    std::size_t i = next_nonspace_;
    char c = peek(i);
    bool ordered = false;
    std::uint64_t start = 1;
    char bullet = 0, delim = 0;
    std::size_t marker_len = 0;
    bool in_paragraph = blocks_[container].type == BT::Paragraph;
    if (c == '*' || c == '+' || c == '-') {
      bullet = c;
      marker_len = 1;
    } else if (is_ascii_digit(static_cast<unsigned char>(c))) {
      std::size_t j = i;
      std::uint64_t v = 0;
      while (j < ln_.size() && j - i < 9 && is_ascii_digit(static_cast<unsigned char>(ln_[j]))) {
        v = v * 10 + static_cast<std::uint64_t>(ln_[j] - '0');
        ++j;
      }
      if (j >= ln_.size() || (ln_[j] != '.' && ln_[j] != ')')) return 0;
      if (in_paragraph && v != 1) return 0;
      ordered = true;
      start = v;
      delim = ln_[j];
      marker_len = j + 1 - i;
    } else {
      return 0;
    }
    std::size_t after = i + marker_len;
    if (after < ln_.size() && !is_space_or_tab(ln_[after])) return 0;
    if (in_paragraph) {
      std::size_t k = after;
      while (k < ln_.size() && is_space_or_tab(ln_[k])) ++k;
      if (k >= ln_.size()) return 0;
    }
    int marker_offset = static_cast<int>(indent_);
    std::size_t marker_at = next_nonspace_;
    advance_next_nonspace();
    advance_offset(marker_len, true);
    std::size_t spaces_start_col = column_, spaces_start_off = offset_;
    do {
      advance_offset(1, true);
    } while (column_ - spaces_start_col < 5 && is_space_or_tab(peek(offset_)));
    bool blank_item = at_end(offset_);
    std::size_t spaces_after = column_ - spaces_start_col;
    int padding;
    if (spaces_after >= 5 || spaces_after < 1 || blank_item) {
      padding = static_cast<int>(marker_len) + 1;
      column_ = spaces_start_col;
      offset_ = spaces_start_off;
      partially_consumed_tab_ = false;
      if (is_space_or_tab(peek(offset_))) advance_offset(1, true);
    } else {
      padding = static_cast<int>(marker_len + spaces_after);
    }
    close_unmatched();
    Block& t = blocks_[tip_];
    bool matches = t.type == BT::List && t.ordered == ordered && t.bullet == bullet && t.delim == delim;
    if (matches) fold_last_item(tip_);
    if (!matches) {
      int l = add_child(BT::List, marker_at);
      Block& lb = blocks_[l];
      lb.ordered = ordered;
      lb.bullet = bullet;
      lb.delim = delim;
      lb.list_start = start;
    }
    int it = add_child(BT::Item, marker_at);
    Block& ib = blocks_[it];
    ib.ordered = ordered;
    ib.bullet = bullet;
    ib.delim = delim;
    ib.marker_offset = marker_offset;
    ib.padding = padding;
    container = it;
    return 1;
  }

  int start_indented_code() {
    BT t = blocks_[tip_].type;
    if (!indented_ || t == BT::Paragraph || t == BT::Table || blank_) return 0;
    advance_offset(4, true);
    close_unmatched();
    add_child(BT::CodeBlock, offset_);
    return 2;
  }

  bool maybe_special(char c) const {
    switch (c) {
      case '#': case '`': case '~': case '*': case '+': case '_': case '=': case '<': case '>': case '-':
        return true;
      case '|': case ':':
        return opts_.tables;
      default:
        return is_ascii_digit(static_cast<unsigned char>(c));
    }
  }

  void incorporate_line(std::size_t start, std::size_t len, std::size_t term) {
    ln_ = cut(src_, start, len);
    line_start_ = start;
    line_term_ = term;
    offset_ = 0;
    column_ = 0;
    blank_ = false;
    partially_consumed_tab_ = false;
    ++line_number_;
    int container = 0;
    oldtip_ = tip_;
    bool all_matched = true;
    (void)all_matched;
    for (;;) {
      int last = blocks_[container].last;
      if (last < 0 || !blocks_[last].open) break;
      container = last;
      find_next_nonspace();
      int r = block_continue(container);
      if (r == 1) {
        container = blocks_[container].parent;
        break;
      }
      if (r == 2) return;
    }
    all_closed_ = container == oldtip_;
    last_matched_ = container;
    bool matched_leaf = blocks_[container].type != BT::Paragraph && blocks_[container].type != BT::Table &&
                        accepts_lines(blocks_[container].type);
    while (!matched_leaf) {
      find_next_nonspace();
      if (!indented_ && !maybe_special(peek(next_nonspace_))) {
        advance_next_nonspace();
        break;
      }
      int r = try_starts(container);
      if (r == 1) {
        container = tip_;
        continue;
      }
      if (r == 2) {
        container = tip_;
        matched_leaf = true;
        break;
      }
      advance_next_nonspace();
      break;
    }
    if (!all_closed_ && !blank_ && blocks_[tip_].type == BT::Paragraph) {
      add_line();  // lazy continuation
    } else {
      close_unmatched();
      if (blank_ && blocks_[container].last >= 0) blocks_[blocks_[container].last].last_line_blank = true;
      Block& cb = blocks_[container];
      BT t = cb.type;
      bool last_line_blank =
          blank_ && !(t == BT::BlockQuote || (t == BT::CodeBlock && cb.fenced) ||
                      (t == BT::Item && cb.first < 0 && cb.start_line == line_number_));
      // The chain from the container up was matched on this line, so the walk costs
      // no more than matching did.
      for (int c = container; c >= 0; c = blocks_[c].parent) blocks_[c].last_line_blank = last_line_blank;
      if (t == BT::Table) {
        if (!matched_leaf) add_table_row();
      } else if (accepts_lines(t)) {
        if (t == BT::CodeBlock && cb.fenced && matched_leaf && cb.start_line == line_number_) {
          // the opening fence carries only the info string
        } else {
          add_line();
        }
        if (t == BT::HtmlBlock && blocks_[container].html_type >= 1 && blocks_[container].html_type <= 5 &&
            html_block_ends(blocks_[container].html_type, ln_.substr(std::min(offset_, ln_.size())))) {
          finalize(container);
        }
      } else if (offset_ < ln_.size() && !blank_) {
        add_child(BT::Paragraph, offset_);
        advance_next_nonspace();
        add_line();
      }
    }
  }

  static bool html_block_ends(int kind, std::string_view s) {
    switch (kind) {
      case 1:
        return holds_closing_tag(s, {"script>", "pre>", "style>", "textarea>"});
      case 2:
        return s.find("-->") != std::string_view::npos;
      case 3:
        return s.find("?>") != std::string_view::npos;
      case 4:
        return s.find('>') != std::string_view::npos;
      case 5:
        return s.find("]]>") != std::string_view::npos;
      default:
        return false;
    }
  }

  void resolve_references(Block& p) {
    std::string_view s = p.content.text;
    std::size_t pos = p.content_from;
    while (pos < s.size() && s[pos] == '[') {
      std::size_t next = scan_reference(s, pos, refs_);
      if (!next) break;
      pos = next;
    }
    p.content_from = pos;
  }

  static bool ends_with_blank_line(BlockStore& blocks, int id) {
    while (id >= 0) {
      Block& b = blocks[id];
      if (b.last_line_blank) return true;
      if (!b.last_line_checked && (b.type == BT::List || b.type == BT::Item)) {
        b.last_line_checked = true;
        id = b.last;
      } else {
        b.last_line_checked = true;
        break;
      }
    }
    return false;
  }

  void finalize(int id) {
    Block& b = blocks_[id];
    b.open = false;
    switch (b.type) {
      case BT::Paragraph: {
        resolve_references(b);
        if (trim_ws(std::string_view(b.content.text).substr(b.content_from)).empty()) {
          int parent = b.parent;
          unlink(id);
          tip_ = parent;
          return;
        }
        break;
      }
      case BT::CodeBlock: {
        if (!b.fenced) {
          std::string_view t = b.content.text;
          std::size_t i = t.size();
          for (;;) {
            std::size_t j = i;
            while (j > 0 && t[j - 1] == ' ') --j;
            if (j > 0 && t[j - 1] == '\n') {
              i = j - 1;
              if (i == 0) break;
              continue;
            }
            break;
          }
          if (i < t.size()) b.content.truncate(i + 1);
        }
        break;
      }
      case BT::HtmlBlock: {
        std::string_view t = b.content.text;
        std::size_t i = t.size();
        // drop trailing blank lines
        for (;;) {
          if (i == 0) break;
          std::size_t j = i - 1;  // at "\n"
          std::size_t k = j;
          while (k > 0 && t[k - 1] == ' ') --k;
          if (k > 0 && t[k - 1] == '\n') {
            i = k;
            continue;
          }
          if (k == 0) i = 0;
          break;
        }
        if (i < t.size()) b.content.truncate(i);
        break;
      }
      case BT::List: {
        fold_last_item(id);
        b.tight = true;
        for (int item = b.first; item >= 0 && b.tight; item = blocks_[item].next) {
          // Folded items end with a blank line before the next as their
          // blocks did; the run's last one is asked as its block below.
          if (blocks_[item].folded && blocks_[item].folded->loose) {
            b.tight = false;
            break;
          }
          if (blocks_[item].next >= 0 && ends_with_blank_line(blocks_, item)) {
            b.tight = false;
            break;
          }
          for (int sub = blocks_[item].first; sub >= 0; sub = blocks_[sub].next) {
            if ((blocks_[sub].folded && blocks_[sub].folded->loose) ||
                (blocks_[sub].next >= 0 && ends_with_blank_line(blocks_, sub))) {
              b.tight = false;
              break;
            }
          }
        }
        break;
      }
      default:
        break;
    }
    if (b.last >= 0) b.end = std::max(b.end, blocks_[b.last].end);
    tip_ = b.parent;
  }

  // A folded table's header cells and alignments, made again from the source
  // pieces of its header line and delimiter row; its body lines are left to
  // the caller.
  template <class Piece>
  void remake_table_head(Block::TableData& data, const Piece& header, const Piece& delimiter) const {
    Content line;
    line.add(header.start, src_.substr(header.start, header.length), header.length);
    data.rows.clear();
    data.rows.push_back(split_row(line));
    bool has_pipe = false;
    parse_delimiter_row(src_.substr(delimiter.start, delimiter.length), data.aligns, has_pipe);
    data.lines.clear();
  }

  // Whether the blocks from `id` on, the last `made` blocks made, all fold,
  // adding to `more_pieces` the pieces their texts take; a block that does not
  // fold marks `owner` as keeping its blocks, so that it is not asked again.
  bool all_fold(int id, std::size_t made, Block& owner, std::size_t& more_pieces) {
    std::size_t count = 0;
    for (int b = id; b >= 0; b = next_in_item(b, id)) {
      if (++count > made) return false;
      if (!foldable(b, id, more_pieces)) {
        owner.keeps = true;
        return false;
      }
    }
    return count == made;
  }

  // A list's last item, closed once the next item starts or the list ends, is
  // folded into the run of folded items just before it, or made such a run,
  // when each of its blocks is a block quote, a thematic break, a paragraph,
  // heading, code or HTML block whose text is pieces of the source taken
  // unchanged (its lines without their indentation), a table whose header
  // line is, or a list of one run of folded items: a long list of such items
  // holds a small node for each of their blocks and a few bytes for each
  // piece of their text, not the blocks
  // themselves, however deep they nest. The item and its blocks are the last
  // blocks made, and are given up; nothing changes them once they are closed,
  // and the run answers ends_with_blank_line and gives the events as they
  // would have.
  void fold_last_item(int list) {
    const int id = blocks_[list].last;
    if (id < 0 || src_.size() > UINT32_MAX) return;
    Block& item = blocks_[id];
    if (item.type != BT::Item || item.open || item.folded || item.last_line_checked) return;
    const std::size_t made = blocks_.size() - static_cast<std::size_t>(id);
    std::size_t more_pieces = 0;
    if (!all_fold(id, made, item, more_pieces) || nodes_.size() + 2 * made >= NO_NODE ||
        pieces_.size() + more_pieces >= NO_NODE)
      return;
    // Asked whether it ends with a blank line, the item answers for its last
    // block, a list for its run, and a run for its last item.
    const bool blank = ends_with_blank_line(blocks_, id);
    bool loose = false;
    for (int sub = item.first; sub >= 0 && !loose; sub = blocks_[sub].next)
      loose = (blocks_[sub].folded && blocks_[sub].folded->loose) ||
              (blocks_[sub].next >= 0 && ends_with_blank_line(blocks_, sub));
    const std::uint32_t node = write_nodes(id, made);
    const int before = item.prev;
    if (before >= 0 && blocks_[before].folded) {
      Block& run = blocks_[before];
      Block::Run& r = *run.folded;
      nodes_[r.last].next = node;
      r.last = node;
      r.loose = r.loose || loose || run.last_line_blank;
      run.last_line_blank = blank;
      run.end = item.end;
      unlink(id);
      for (std::size_t i = 0; i < made; ++i) blocks_.pop_back();
      return;
    }
    item.folded = std::make_unique<Block::Run>(Block::Run{node, node, loose});
    item.first = item.last = -1;
    item.last_line_blank = blank;
    // Asked whether it ends with a blank line, the run answers for its last
    // item, without looking into blocks it no longer has.
    item.last_line_checked = true;
    for (std::size_t i = 1; i < made; ++i) blocks_.pop_back();
  }

  // The last block of open item `item`, or of a quote that a list item
  // holds, closed once the next one starts, is folded as fold_last_item
  // folds a closed item's blocks when it and every block of the container
  // before it fold: a long item or quote holds a small node for each block,
  // not the blocks. The first block folded stands for all of them (see
  // Block::Run); the container's node goes before the nodes of its blocks,
  // written with the first of them. Asked whether they end with a blank
  // line, the folded blocks answer for the last of them, and whether one
  // before the last does in `loose`. A block is asked once.
  void fold_into_item(int item) {
    const int id = blocks_[item].last;
    if (id < 0 || src_.size() > UINT32_MAX) return;
    Block& b = blocks_[id];
    if (b.open || b.folded || b.fold_asked) return;
    b.fold_asked = true;
    const int before = b.prev;
    if (before >= 0 && !(blocks_[before].folded && blocks_[before].type != BT::Item)) return;
    const std::size_t made = blocks_.size() - static_cast<std::size_t>(id);
    std::size_t more_pieces = 0;
    if (!all_fold(id, made, b, more_pieces) || nodes_.size() + 2 * made + 2 >= NO_NODE ||
        pieces_.size() + more_pieces >= NO_NODE)
      return;
    const bool blank = ends_with_blank_line(blocks_, id);
    if (before < 0 && plain_paragraph(b)) {
      // The container's first paragraph: given by its node once written.
      const std::uint32_t paragraph = write_pieces(b.content);
      b.folded = std::make_unique<Block::Run>(Block::Run{NO_NODE, NO_NODE, false, NO_NODE, paragraph});
    } else {
      Block::Run* held = before >= 0 ? blocks_[before].folded.get() : nullptr;
      std::uint32_t item_node = NO_NODE;
      if (held == nullptr || held->item == NO_NODE) {
        FoldNode n;
        n.start = static_cast<std::uint32_t>(blocks_[item].start);
        n.end = static_cast<std::uint32_t>(blocks_[item].end);
        n.type = blocks_[item].type;
        n.flags = FOLD_BLOCKS;
        if (held != nullptr) {
          n.flags |= FOLD_PARAGRAPH;
          n.down = held->paragraph;
        }
        item_node = static_cast<std::uint32_t>(nodes_.size());
        nodes_.push_back(n);
        if (held != nullptr) held->item = item_node;
        if (const std::uint32_t early = early_node(id); early != NO_NODE) push_jump(early);
      }
      const std::uint32_t node = write_nodes(id, made);
      if (held == nullptr)
        b.folded = std::make_unique<Block::Run>(Block::Run{NO_NODE, NO_NODE, false, item_node, NO_NODE});
      Block::Run& run = held != nullptr ? *held : *b.folded;
      if (run.last != NO_NODE) nodes_[run.last].next = node;
      else run.first = node;
      run.last = node;
    }
    if (before >= 0) {
      Block& run = blocks_[before];
      run.folded->loose = run.folded->loose || run.last_line_blank;
      run.last_line_blank = blank;
      run.end = b.end;
      unlink(id);
      for (std::size_t i = 0; i < made; ++i) blocks_.pop_back();
      return;
    }
    b.first = b.last = -1;
    b.last_line_blank = blank;
    b.last_line_checked = true;
    b.content = Content{};
    b.info.reset();
    for (std::size_t i = 1; i < made; ++i) blocks_.pop_back();
  }

  // The block after `b` in a walk of item `root` and its blocks, each before
  // its own; -1 past the last.
  int next_in_item(int b, int root) const {
    if (blocks_[b].first >= 0) return blocks_[b].first;
    for (; b != root; b = blocks_[b].parent) {
      if (blocks_[b].next >= 0) return blocks_[b].next;
    }
    return -1;
  }

  // Whether the text is pieces of the source taken unchanged.
  bool verbatim(const Content& c) const {
    std::size_t at = 0;
    for (const Seg& seg : c.segs) {
      if (seg.cpos != at || seg.clen != seg.slen || seg.clen >= (std::size_t{1} << 31) ||
          src_.substr(seg.spos, seg.clen) != std::string_view(c.text).substr(at, seg.clen))
        return false;
      at += seg.clen;
    }
    return at == c.text.size();
  }

  // Where a fenced code block's info string stands in the source when it is
  // the source's bytes unchanged (nothing escaped in it), else npos.
  std::size_t info_at(const Block& b) const {
    std::size_t i = b.start + static_cast<std::size_t>(b.fence_len);
    while (i < src_.size() && is_space_or_tab(src_[i])) ++i;
    const std::string& info = *b.info;
    if (info.size() >= (std::size_t{1} << 31) || src_.compare(i, info.size(), info) != 0) return std::string_view::npos;
    return i;
  }

  bool has_info(const Block& b) const { return b.fenced && b.info && !b.info->empty(); }

  // Whether block `id` of item `root` folds; `pieces` counts its text's
  // pieces. A walk that finds a block that does not fold marks its root as
  // kept, so that the walks of the blocks holding it stop there.
  bool foldable(int id, int root, std::size_t& pieces) const {
    const Block& b = blocks_[id];
    if (b.open || b.leaves || b.keeps) return false;
    // The first blocks of an item or a quote, folded already.
    if (b.folded && b.type != BT::Item) return blocks_[b.parent].first == id;
    switch (b.type) {
      case BT::Item:
        // The item itself, or the run that a list of it holds.
        return id == root || (b.folded && blocks_[b.parent].first == id && blocks_[b.parent].last == id);
      case BT::List:
        return b.first >= 0 && b.first == b.last && blocks_[b.first].folded;
      case BT::BlockQuote:
      case BT::ThematicBreak:
        return true;
      case BT::Table: {
        // Kept as its header line, its delimiter row and its body rows.
        const Block::TableData* data = b.table.get();
        if (data == nullptr || data->rows.size() != 1 || data->header.from == data->header.to) return false;
        pieces += 2 + data->lines.size();
        return true;
      }
      case BT::Paragraph:
      case BT::Heading:
      case BT::HtmlBlock:
        if (b.content_from != 0 || (b.type == BT::Paragraph && b.content.segs.empty())) return false;
        break;
      case BT::CodeBlock:
        if (has_info(b)) {
          if (info_at(b) == std::string_view::npos) return false;
          ++pieces;
        }
        break;
      default:
        return false;
    }
    pieces += b.content.segs.size();
    return verbatim(b.content);
  }

  // A paragraph from the start of its text's first piece to the end of its
  // last: its node is left out, the pieces given by its container's.
  static bool plain_paragraph(const Block& p) {
    const std::vector<Seg>& segs = p.content.segs;
    return p.type == BT::Paragraph && p.prev < 0 && !segs.empty() && p.start == segs.front().spos &&
           p.end == segs.back().spos + segs.back().slen;
  }

  // The pieces of a leaf's text, after its info string when `info` is not
  // npos; their first (NO_NODE for none).
  std::uint32_t write_pieces(const Content& c, std::size_t info = std::string_view::npos, std::size_t info_size = 0) {
    const auto first = static_cast<std::uint32_t>(pieces_.size());
    if (info != std::string_view::npos) {
      FoldPiece piece;
      piece.start = static_cast<std::uint32_t>(info);
      piece.length = static_cast<std::uint32_t>(info_size);
      pieces_.push_back(piece);
    }
    for (const Seg& seg : c.segs) {
      FoldPiece piece;
      piece.start = static_cast<std::uint32_t>(seg.spos);
      piece.length = static_cast<std::uint32_t>(seg.clen);
      pieces_.push_back(piece);
    }
    if (pieces_.size() == first) return NO_NODE;
    pieces_[pieces_.size() - 1].last = 1;
    return first;
  }

  // Writes the nodes of item `root` and of its `made` - 1 blocks, each before
  // its own; the item's node.
  std::uint32_t write_nodes(int root, std::size_t made) {
    node_of_.assign(made, NO_NODE);
    for (int id = root; id >= 0; id = next_in_item(id, root)) {
      const Block& b = blocks_[id];
      // A container's first blocks folded as they closed: their nodes are
      // in the store, after the container's own once it is written.
      if (b.folded && b.type != BT::Item) {
        node_of_[static_cast<std::size_t>(id - root)] = b.folded->last;
        continue;
      }
      // An item or a quote whose first blocks were folded so: its node is
      // in the store before theirs.
      if (const std::uint32_t early = early_node(id); early != NO_NODE) {
        nodes_[early].end = static_cast<std::uint32_t>(b.end);
        node_of_[static_cast<std::size_t>(id - root)] = early;
        continue;
      }
      // A run's items are in the store already; a plain first paragraph is
      // written with its container.
      if ((b.type == BT::Item && id != root) || plain_paragraph(b)) continue;
      FoldNode n;
      n.start = static_cast<std::uint32_t>(b.start);
      n.end = static_cast<std::uint32_t>(b.end);
      n.type = b.type;
      std::uint32_t jump = NO_NODE;
      switch (b.type) {
        case BT::List:
          n.down = blocks_[b.first].folded->first;
          n.flags = static_cast<std::uint8_t>((b.ordered ? FOLD_ORDERED : 0) | (b.tight ? FOLD_TIGHT : 0));
          break;
        case BT::Item:
        case BT::BlockQuote: {
          int rest = b.first;
          if (rest >= 0 && blocks_[rest].folded && blocks_[rest].type != BT::Item) {
            // Only the first paragraph was folded (no node yet).
            n.flags |= FOLD_PARAGRAPH;
            n.down = blocks_[rest].folded->paragraph;
            rest = blocks_[rest].next;
          } else if (rest >= 0 && plain_paragraph(blocks_[rest])) {
            n.flags |= FOLD_PARAGRAPH;
            n.down = write_pieces(blocks_[rest].content);
            rest = blocks_[rest].next;
          }
          if (rest >= 0) {
            n.flags |= FOLD_BLOCKS;
            jump = early_node(rest);
          }
          break;
        }
        case BT::Heading:
          n.flags = static_cast<std::uint8_t>(b.level & FOLD_LEVEL);
          if (b.setext) n.flags |= FOLD_SETEXT;
          n.down = write_pieces(b.content);
          break;
        case BT::CodeBlock:
          if (b.fenced) n.flags |= FOLD_FENCED;
          if (has_info(b)) {
            n.flags |= FOLD_INFO;
            n.down = write_pieces(b.content, info_at(b), b.info->size());
          } else {
            n.down = write_pieces(b.content);
          }
          break;
        case BT::Paragraph:
        case BT::HtmlBlock:
          n.down = write_pieces(b.content);
          break;
        case BT::Table: {
          const Block::TableData& data = *b.table;
          n.down = static_cast<std::uint32_t>(pieces_.size());
          auto piece = [this](const Block::TableData::Line& line) {
            FoldPiece p;
            p.start = static_cast<std::uint32_t>(line.from);
            p.length = static_cast<std::uint32_t>(line.to - line.from);
            pieces_.push_back(p);
          };
          piece(data.header);
          piece(data.delimiter);
          for (const Block::TableData::Line& line : data.lines) piece(line);
          pieces_[pieces_.size() - 1].last = 1;
          break;
        }
        default:
          break;
      }
      node_of_[static_cast<std::size_t>(id - root)] = static_cast<std::uint32_t>(nodes_.size());
      nodes_.push_back(n);
      if (jump != NO_NODE) push_jump(jump);
    }
    for (int id = blocks_[root].first; id >= 0; id = next_in_item(id, root)) {
      const std::uint32_t n = node_of_[static_cast<std::size_t>(id - root)];
      if (n != NO_NODE && blocks_[id].next >= 0) nodes_[n].next = node_of_[static_cast<std::size_t>(blocks_[id].next - root)];
    }
    return node_of_[0];
  }

  // The node of block `id` when it was written before the block closed (an
  // item or a quote whose first blocks were folded as they closed, see
  // fold_into_item), else NO_NODE.
  std::uint32_t early_node(int id) const {
    const Block& b = blocks_[id];
    if (b.first < 0) return NO_NODE;
    const Block& first = blocks_[b.first];
    return first.folded && first.type != BT::Item ? first.folded->item : NO_NODE;
  }

  // A container's blocks follow its node, but for one whose first block's
  // node was written before: a node of no block (BT::Document) stands after
  // it, saying where they go on.
  void push_jump(std::uint32_t to) {
    FoldNode n;
    n.type = BT::Document;
    n.down = to;
    nodes_.push_back(n);
  }

  // Folds the last block of quote `container` (see fold_last_leaf), and
  // first, where that block is a closed quote, the last blocks of the quotes
  // it ends with, the deepest first, so that a quote of quotes folds whole.
  // Paragraphs made last that only defined links are given up first: a block
  // folds only as the last one made. A closed quote is walked into once.
  void fold_last_blocks(int container) {
    while (blocks_.size() > static_cast<std::size_t>(container) + 1) {
      const int made = static_cast<int>(blocks_.size()) - 1;
      const Block& p = blocks_[made];
      if (p.open || p.type != BT::Paragraph || p.first >= 0 || p.prev >= 0 || p.next >= 0 ||
          blocks_[p.parent].first == made)
        break;
      blocks_.pop_back();
    }
    int deepest = container;
    for (;;) {
      const int last = blocks_[deepest].last;
      if (last < 0) break;
      Block& q = blocks_[last];
      if (q.type != BT::BlockQuote || q.open || q.leaves || !q.folds_leaves || q.fold_asked) break;
      q.fold_asked = true;
      deepest = last;
    }
    for (int c = deepest;; c = blocks_[c].parent) {
      fold_last_leaf(c);
      if (c == container) break;
    }
  }

  // The last block of a block quote that folds leaves, closed once the next
  // one starts, is folded into the run of folded leaves just before it, or
  // made such a run, when it is a thematic break, a paragraph, a heading, a
  // code or HTML block whose text is pieces of the source taken unchanged, a
  // table, a list of one run of folded items or a quote of one such run (or
  // of nothing): a long quote of such blocks holds a few bytes for each, not
  // a block. The leaf is the last block made
  // and is given up (so is an emptied paragraph made after it, which only
  // defined links); the run gives the events it would have. No paragraph of
  // such a quote is in a tight item. (The document's own blocks fold so
  // only while they are held, see run_holding; otherwise each goes out as
  // soon as it closes.)
  void fold_last_leaf(int container) {
    Block& doc = blocks_[container];
    while (blocks_.size() > static_cast<std::size_t>(container) + 1) {
      const int made = static_cast<int>(blocks_.size()) - 1;
      const Block& b = blocks_[made];
      if (b.open || b.type != BT::Paragraph || b.first >= 0 || b.prev >= 0 || b.next >= 0 || doc.first == made ||
          b.parent != container)
        break;
      blocks_.pop_back();
    }
    const int id = doc.last;
    if (id < 0 || src_.size() > UINT32_MAX) return;
    Block& b = blocks_[id];
    if (b.open || b.folded || b.leaves) return;
    using Leaves = Block::FoldedLeaves;
    Leaves::Kind kind = Leaves::Paragraph;
    std::uint32_t flags = 0;
    // A list of one run of folded items (its item the block after it).
    const bool list = b.type == BT::List && b.first >= 0 && b.first == b.last &&
                      blocks_[b.first].folded && blocks_[b.first].first < 0 &&
                      static_cast<std::size_t>(b.first) == static_cast<std::size_t>(id) + 1;
    // A quote whose blocks are one run of folded leaves (the block after
    // it), or none.
    const bool quote = b.type == BT::BlockQuote && b.folds_leaves &&
                       (b.first < 0 || (b.first == b.last && blocks_[b.first].leaves &&
                                        static_cast<std::size_t>(b.first) == static_cast<std::size_t>(id) + 1));
    const bool holds_run = list || (quote && b.first >= 0);
    if (static_cast<std::size_t>(id) + (holds_run ? 2 : 1) != blocks_.size() || (b.first >= 0 && !holds_run)) return;
    const std::vector<Seg>& segs = b.content.segs;
    std::size_t info = std::string_view::npos;
    if (b.type == BT::ThematicBreak) {
      kind = Leaves::Rule;
    } else if (quote) {
      kind = Leaves::QuoteStart;
    } else if (list) {
      kind = Leaves::List;
      flags = (b.ordered ? Leaves::ORDERED : 0) | (b.tight ? Leaves::TIGHT : 0);
    } else if (b.type == BT::Table) {
      const Block::TableData* data = b.table.get();
      if (data == nullptr || data->rows.size() != 1 || data->header.from == data->header.to ||
          data->lines.size() >= Leaves::MAX_PIECES)
        return;
      kind = Leaves::Table;
    } else if (b.type == BT::Paragraph || b.type == BT::Heading || b.type == BT::CodeBlock ||
               b.type == BT::HtmlBlock) {
      if (b.content_from != 0 || (segs.empty() && (b.type == BT::Paragraph || b.type == BT::Heading))) return;
      if (b.type == BT::Paragraph &&
          (b.start != segs.front().spos || b.end != segs.back().spos + segs.back().slen))
        return;
      if (b.type == BT::Heading) {
        if (b.level < 1 || b.level > 6) return;
        kind = b.setext ? Leaves::SetextHeading : Leaves::Heading;
      } else if (b.type == BT::CodeBlock) {
        kind = Leaves::Code;
        if (b.fenced) flags |= Leaves::FENCED;
        if (has_info(b)) {
          info = info_at(b);
          if (info == std::string_view::npos) return;
          flags |= Leaves::INFO;
        }
      } else if (b.type == BT::HtmlBlock) {
        kind = Leaves::Html;
      }
      std::size_t at = 0;
      for (const Seg& seg : segs) {
        if (seg.cpos != at || seg.clen != seg.slen ||
            src_.substr(seg.spos, seg.clen) != std::string_view(b.content.text).substr(at, seg.clen))
          return;
        at += seg.clen;
      }
      if (at != b.content.text.size()) return;
    } else {
      return;
    }
    const int before = b.prev;
    Block& run = before >= 0 && blocks_[before].leaves ? blocks_[before] : b;
    if (&run == &b) b.leaves = std::make_unique<Leaves>();
    Leaves& folded = *run.leaves;
    std::size_t adding = segs.size() + 1;
    if (kind == Leaves::Table) adding = b.table->lines.size() + 2;
    else if (kind == Leaves::QuoteStart && b.first >= 0) adding = blocks_[b.first].leaves->pieces.size() + 1;
    if (folded.pieces.size() + adding >= Leaves::MAX_PIECES) {
      if (&run == &b) b.leaves.reset();
      return;
    }
    if (info != std::string_view::npos)
      folded.pieces.push_back({static_cast<std::uint32_t>(info), static_cast<std::uint32_t>(b.info->size())});
    if (kind == Leaves::Table) {
      const Block::TableData& data = *b.table;
      auto piece = [](const Block::TableData::Line& line) {
        return Leaves::Piece{static_cast<std::uint32_t>(line.from), static_cast<std::uint32_t>(line.to - line.from)};
      };
      folded.pieces.push_back(piece(data.header));
      folded.pieces.push_back(piece(data.delimiter));
      for (const Block::TableData::Line& line : data.lines) folded.pieces.push_back(piece(line));
    } else if (kind != Leaves::Rule && kind != Leaves::List && kind != Leaves::QuoteStart) {
      for (const Seg& seg : segs)
        folded.pieces.push_back({static_cast<std::uint32_t>(seg.spos), static_cast<std::uint32_t>(seg.clen)});
    }
    if (kind != Leaves::Paragraph)
      folded.ranges.push_back({static_cast<std::uint32_t>(b.start), static_cast<std::uint32_t>(b.end)});
    if (kind == Leaves::List) {
      folded.pieces.push_back({blocks_[b.first].folded->first, 0});
      // The item goes, and the list is left without it.
      blocks_.pop_back();
      b.first = b.last = -1;
    }
    const std::uint32_t level =
        kind == Leaves::Heading || kind == Leaves::SetextHeading ? static_cast<std::uint32_t>(b.level) : flags;
    folded.leaves.push_back({static_cast<std::uint32_t>(folded.pieces.size()), kind, level});
    if (kind == Leaves::QuoteStart) {
      if (b.first >= 0) {
        // The quote's own run follows, its pieces after those before it;
        // the run goes, and the quote is left without it.
        Leaves& inner = *blocks_[b.first].leaves;
        const auto base = static_cast<std::uint32_t>(folded.pieces.size());
        for (Leaves::Leaf leaf : inner.leaves) {
          leaf.pieces_end = leaf.pieces_end + base;
          folded.leaves.push_back(leaf);
        }
        folded.pieces.insert(folded.pieces.end(), inner.pieces.begin(), inner.pieces.end());
        folded.ranges.insert(folded.ranges.end(), inner.ranges.begin(), inner.ranges.end());
        blocks_.pop_back();
        b.first = b.last = -1;
      }
      folded.leaves.push_back({static_cast<std::uint32_t>(folded.pieces.size()), Leaves::QuoteEnd, 0});
    }
    if (&run != &b) {
      run.end = b.end;
      unlink(id);
      blocks_.pop_back();
      return;
    }
    b.content = Content{};
    b.info.reset();
    b.table.reset();
  }

  // ---- events

  // The events of a run of folded leaves, each leaf given up once they are out.
  void emit_leaves(Block& run, EventSink& out) {
    using Leaves = Block::FoldedLeaves;
    Leaves& folded = *run.leaves;
    std::size_t from = 0;  // the pieces given up
    Block leaf;
    leaf.parent = run.parent;
    leaf.content = std::move(leaf_room_);
    Block quote;
    quote.type = BT::BlockQuote;
    std::vector<Leaves::Range> open_quotes;
    while (!folded.leaves.empty()) {
      const Leaves::Leaf f = folded.leaves.front();
      folded.leaves.pop_front();
      if (f.kind == Leaves::QuoteStart) {
        open_quotes.push_back(folded.ranges.front());
        folded.ranges.pop_front();
        quote.start = open_quotes.back().start;
        quote.end = open_quotes.back().end;
        emit_start(quote, out);
        continue;
      }
      if (f.kind == Leaves::QuoteEnd) {
        quote.start = open_quotes.back().start;
        quote.end = open_quotes.back().end;
        open_quotes.pop_back();
        emit_end(quote, out);
        continue;
      }
      switch (f.kind) {
        case Leaves::Rule: leaf.type = BT::ThematicBreak; break;
        case Leaves::Paragraph: leaf.type = BT::Paragraph; break;
        case Leaves::Code: leaf.type = BT::CodeBlock; break;
        case Leaves::Html: leaf.type = BT::HtmlBlock; break;
        case Leaves::List: leaf.type = BT::List; break;
        case Leaves::Table: leaf.type = BT::Table; break;
        default: leaf.type = BT::Heading; break;
      }
      leaf.level = f.kind == Leaves::Heading || f.kind == Leaves::SetextHeading ? static_cast<int>(f.level) : 0;
      leaf.setext = f.kind == Leaves::SetextHeading;
      leaf.fenced = f.kind == Leaves::Code && (f.level & Leaves::FENCED) != 0;
      leaf.info.reset();
      if (f.kind == Leaves::Code && (f.level & Leaves::INFO) != 0) {
        const Leaves::Piece piece = folded.pieces.front();
        folded.pieces.pop_front();
        ++from;
        leaf.info = std::make_unique<std::string>(src_.substr(piece.start, piece.length));
      }
      leaf.content.text.clear();
      leaf.content.segs.clear();
      std::uint32_t first = NO_NODE;  // a list's first item
      if (f.kind == Leaves::List) {
        first = folded.pieces.front().start;
        folded.pieces.pop_front();
        ++from;
      }
      if (f.kind == Leaves::Table) {
        // The header's cells and the alignments made again from their lines,
        // the body rows kept as lines.
        Block::TableData& data = leaf.table_data();
        remake_table_head(data, folded.pieces[0], folded.pieces[1]);
        folded.pieces.pop_front();
        folded.pieces.pop_front();
        from += 2;
        for (; from < f.pieces_end; ++from) {
          const Leaves::Piece piece = folded.pieces.front();
          folded.pieces.pop_front();
          data.lines.push_back({piece.start, static_cast<std::size_t>(piece.start) + piece.length});
        }
      }
      for (; from < f.pieces_end; ++from) {
        const Leaves::Piece piece = folded.pieces.front();
        folded.pieces.pop_front();
        leaf.content.segs.push_back({leaf.content.text.size(), piece.start, piece.length, piece.length});
        leaf.content.text.append(src_.substr(piece.start, piece.length));
      }
      if (f.kind == Leaves::Paragraph) {
        leaf.start = leaf.content.segs.front().spos;
        leaf.end = leaf.content.segs.back().spos + leaf.content.segs.back().slen;
      } else {
        leaf.start = folded.ranges.front().start;
        leaf.end = folded.ranges.front().end;
        folded.ranges.pop_front();
      }
      if (f.kind == Leaves::List) {
        leaf.ordered = (f.level & Leaves::ORDERED) != 0;
        leaf.tight = (f.level & Leaves::TIGHT) != 0;
        leaf.list_start = leaf.ordered ? list_start_at(leaf.start) : 1;
        emit_start(leaf, out);
        emit_run(first, leaf.tight, out);
        emit_end(leaf, out);
        // What the list's items hold, and what those of the lists before
        // it held, is stored before what any later block holds (their items
        // are folded after it closes), and none is read again.
        nodes_.release_before(first);
        pieces_.release_before(pieces_read_);
        continue;
      }
      emit_leaf(leaf, out, true);
    }
    run.leaves.reset();
    leaf_room_ = std::move(leaf.content);
  }

  // The number an ordered list marker at `at` gives.
  std::uint64_t list_start_at(std::size_t at) const {
    std::uint64_t v = 0;
    for (std::size_t i = at; i < src_.size() && i - at < 9 && is_ascii_digit(static_cast<unsigned char>(src_[i])); ++i)
      v = v * 10 + static_cast<std::uint64_t>(src_[i] - '0');
    return v;
  }

  // The block that folded node `n` was, made again in `b` for its events
  // (its text too for a leaf).
  void unfold(std::uint32_t n, Block& b) {
    const FoldNode& node = nodes_[n];
    b.type = node.type;
    b.start = node.start;
    b.end = node.end;
    const bool heading = node.type == BT::Heading;
    b.ordered = !heading && (node.flags & FOLD_ORDERED) != 0;
    b.tight = !heading && (node.flags & FOLD_TIGHT) != 0;
    b.list_start = 1;
    if (b.type == BT::List && b.ordered) b.list_start = list_start_at(node.start);
    b.level = heading ? node.flags & FOLD_LEVEL : 0;
    b.setext = (node.flags & FOLD_SETEXT) != 0;
    b.fenced = (node.flags & FOLD_FENCED) != 0;
    if (b.type == BT::Item || b.type == BT::BlockQuote || b.type == BT::List) return;
    std::uint32_t at = node.down;
    if (b.type == BT::Table) {
      // The header's cells and the alignments made again from their lines,
      // the body rows kept as lines.
      b.content.text.clear();
      b.content.segs.clear();
      Block::TableData& data = b.table_data();
      remake_table_head(data, pieces_[at], pieces_[at + 1]);
      pieces_read_ = std::max(pieces_read_, at);
      for (at += 1; !pieces_[at].last;) {
        const FoldPiece& piece = pieces_[++at];
        data.lines.push_back({piece.start, static_cast<std::size_t>(piece.start) + piece.length});
      }
      return;
    }
    if (b.type == BT::CodeBlock) {
      if (!b.info) b.info = std::make_unique<std::string>();
      b.info->clear();
      if ((node.flags & FOLD_INFO) != 0) {
        const FoldPiece& piece = pieces_[at];
        b.info->assign(src_.substr(piece.start, piece.length));
        at = piece.last ? NO_NODE : at + 1;
      }
    }
    read_pieces(at, b.content);
  }

  // A leaf's text made again from its pieces from `at` on.
  void read_pieces(std::uint32_t at, Content& text) const {
    text.text.clear();
    text.segs.clear();
    if (at == NO_NODE) return;
    // Sized first: a long code block's pieces are many.
    std::size_t count = 0, bytes = 0;
    for (std::uint32_t i = at;; ++i) {
      ++count;
      bytes += pieces_[i].length;
      if (pieces_[i].last) break;
    }
    text.segs.reserve(count);
    text.text.reserve(bytes);
    pieces_read_ = std::max(pieces_read_, at);
    for (;; ++at) {
      const FoldPiece& piece = pieces_[at];
      text.segs.push_back({text.text.size(), piece.start, piece.length, piece.length});
      text.text.append(src_.substr(piece.start, piece.length));
      if (piece.last) break;
    }
  }

  // The events of a run of folded items and of their blocks, as the blocks
  // would have given them.
  void emit_run(Block& run, EventSink& out) {
    emit_run(run.folded->first, run.parent >= 0 && blocks_[run.parent].tight, out);
    run.folded.reset();
  }

  // The same for the run whose first item is node `first`, in a list tight
  // or not; with `item_blocks`, for the blocks of an item from node `first`
  // on, in a tight list or not.
  void emit_run(std::uint32_t first, bool run_tight, EventSink& out, bool item_blocks = false) {
    // An open container's node, and for a list whether it is tight, for an
    // item whether its list is.
    struct Open {
      std::uint32_t node;
      bool tight;
    };
    std::vector<Open> open;
    Block& b = unfolded_;
    std::uint32_t n = first;
    for (;;) {
      if (nodes_[n].type == BT::Document) {
        n = nodes_[n].down;
        continue;
      }
      const FoldNode& node = nodes_[n];
      std::uint32_t inner = NO_NODE;
      if (node.type == BT::Item || node.type == BT::BlockQuote || node.type == BT::List) {
        unfold(n, b);
        emit_start(b, out);
        bool tight = b.tight;
        if (node.type != BT::List) {
          tight = node.type == BT::Item && (open.empty() ? run_tight : open.back().tight);
          if ((node.flags & FOLD_PARAGRAPH) != 0) emit_paragraph(node.down, tight, out);
          if ((node.flags & FOLD_BLOCKS) != 0) inner = n + 1;
        } else {
          inner = node.down;
        }
        open.push_back({n, tight});
        if (inner != NO_NODE) {
          n = inner;
          continue;
        }
        open.pop_back();
        unfold(n, b);
        emit_end(b, out);
      } else if (node.type == BT::Paragraph) {
        unfold(n, b);
        const bool tight = open.empty() ? item_blocks && run_tight
                                        : nodes_[open.back().node].type == BT::Item && open.back().tight;
        if (!tight) emit_start(b, out);
        emit_inlines(b.content, 0, out);
        if (!tight) emit_end(b, out);
      } else {
        unfold(n, b);
        emit_leaf(b, out, true);
      }
      // On to the next block, closing the containers that end on the way.
      for (;;) {
        if (nodes_[n].next != NO_NODE) {
          // Between two items of the run: every node and piece of the item
          // just out, and of those before it, comes before the next item's
          // (an item's are stored when it is folded, after the item before
          // it), and none is read again.
          if (open.empty()) {
            nodes_.release_before(n);
            pieces_.release_before(pieces_read_);
          }
          n = nodes_[n].next;
          break;
        }
        if (open.empty()) return;
        n = open.back().node;
        open.pop_back();
        unfold(n, b);
        emit_end(b, out);
      }
    }
  }

  // The events of an item's blocks folded as they closed (see
  // fold_into_item), as they would have given them.
  void emit_held(Block& held, EventSink& out) {
    const Block::Run& run = *held.folded;
    const bool tight = in_tight_item(held);
    if (run.paragraph != NO_NODE) emit_paragraph(run.paragraph, tight, out);
    if (run.first != NO_NODE) emit_run(run.first, tight, out, true);
    held.folded.reset();
  }

  // A container's first paragraph, its text the pieces from `at` on.
  void emit_paragraph(std::uint32_t at, bool tight, EventSink& out) {
    Block& p = paragraph_;
    p.type = BT::Paragraph;
    read_pieces(at, p.content);
    const Seg& last = p.content.segs.back();
    p.start = p.content.segs.front().spos;
    p.end = last.spos + last.slen;
    if (!tight) emit_start(p, out);
    emit_inlines(p.content, 0, out);
    if (!tight) emit_end(p, out);
  }

  void emit_start(const Block& b, EventSink& out) {
    Event e;
    e.kind = EventKind::Start;
    e.start = b.start;
    e.end = std::max(b.start, b.end);
    fill(b, e);
    out.event(std::move(e));
  }

  void emit_end(const Block& b, EventSink& out) {
    Event e;
    e.kind = EventKind::End;
    e.start = b.start;
    e.end = std::max(b.start, b.end);
    fill(b, e);
    e.text.clear();
    e.extra.reset();
    if (b.type == BT::List && b.ordered && b.list_start != 1) e.extra.value().list_start = b.list_start;
    out.event(std::move(e));
  }

  void fill(const Block& b, Event& e) {
    switch (b.type) {
      case BT::BlockQuote: e.tag = Tag::BlockQuote; break;
      case BT::List:
        e.tag = Tag::List;
        e.ordered = b.ordered;
        if (b.ordered && b.list_start != 1) e.extra.value().list_start = b.list_start;
        e.tight = b.tight;
        break;
      case BT::Item: e.tag = Tag::Item; break;
      case BT::Paragraph: e.tag = Tag::Paragraph; break;
      case BT::Heading:
        e.tag = Tag::Heading;
        e.level = static_cast<std::uint8_t>(b.level);
        e.setext = b.setext;
        break;
      case BT::CodeBlock:
        e.tag = Tag::CodeBlock;
        e.code_kind = b.fenced ? CodeBlockKind::Fenced : CodeBlockKind::Indented;
        if (b.info) e.text = *b.info;
        break;
      case BT::HtmlBlock: e.tag = Tag::HtmlBlock; break;
      case BT::Table:
        e.tag = Tag::Table;
        if (b.table) e.extra.value().alignments = b.table->aligns;
        else e.extra.value();
        break;
      default: break;
    }
  }

  void emit_lines(const Block& b, EventKind kind, EventSink& out) {
    const Content& c = b.content;
    std::string_view t = c.text;
    if (t.empty()) return;
    if (opts_.joined_lines) {
      // The lines' events joined: the pieces of a block's text follow one
      // another in the source, so the first line starts first and the last
      // ends last.
      Event e;
      e.kind = kind;
      e.start = c.map(0);
      e.end = std::max(e.start, c.map(t.size()));
      if (kind == EventKind::Text && src_.substr(e.start, e.end - e.start) == t) {
        e.slice = src_.substr(e.start, e.end - e.start);
      } else {
        e.text.assign(t);
      }
      out.event(std::move(e));
      return;
    }
    std::size_t i = 0;
    // Where the line starts in the source: where the one before ends.
    std::size_t from = c.map(0);
    while (i < t.size()) {
      std::size_t j = t.find('\n', i);
      j = j == std::string_view::npos ? t.size() : j + 1;
      Event e;
      e.kind = kind;
      e.start = from;
      from = c.map(j);
      e.end = std::max(e.start, from);
      // A code line that is its source bytes reads them where they are.
      const std::string_view line = t.substr(i, j - i);
      if (kind == EventKind::Text && src_.substr(e.start, e.end - e.start) == line) {
        e.slice = src_.substr(e.start, e.end - e.start);
      } else {
        e.text.assign(line);
      }
      out.event(std::move(e));
      i = j;
    }
  }

  void emit_inlines(const Content& c, std::size_t from, EventSink& out) {
    std::string_view t = c.text;
    std::size_t a = std::min(from, t.size()), b = t.size();
    auto ws = [](char ch) { return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r'; };
    while (a < b && ws(t[a])) ++a;
    while (b > a && ws(t[b - 1])) --b;
    if (a >= b) return;
    interrupt::poll();
    detail::parse_inlines(c, a, b, refs_, src_, out, inline_scratch_);
  }

  void emit_cell(const Content& c, EventSink& out, std::size_t fallback) {
    Event s;
    s.kind = EventKind::Start;
    s.tag = Tag::TableCell;
    s.start = c.segs.empty() ? fallback : c.map(0);
    s.end = c.segs.empty() ? fallback : std::max(s.start, c.map(c.text.size()));
    Event e = s;
    e.kind = EventKind::End;
    out.event(std::move(s));
    emit_inlines(c, 0, out);
    out.event(std::move(e));
  }

  void emit_table(Block& b, EventSink& out) {
    if (!b.table) return;
    std::size_t columns = b.table->aligns.size();
    std::vector<Content> body;
    const std::size_t rows = b.table->rows.size() + b.table->lines.size();
    for (std::size_t r = 0; r < rows; ++r) {
      if (r >= b.table->rows.size()) {
        body = table_row(b.table->lines.front());
        b.table->lines.pop_front();
      }
      auto& row = r < b.table->rows.size() ? b.table->rows[r] : body;
      Event s;
      s.kind = EventKind::Start;
      s.tag = r == 0 ? Tag::TableHead : Tag::TableRow;
      std::size_t rs = row.empty() || row.front().segs.empty() ? b.start : row.front().map(0);
      std::size_t re = row.empty() || row.back().segs.empty() ? rs : row.back().map(row.back().text.size());
      s.start = rs;
      s.end = std::max(rs, re);
      Event e = s;
      e.kind = EventKind::End;
      out.event(std::move(s));
      std::size_t present = std::min(columns, row.size());
      for (std::size_t k = 0; k < present; ++k) emit_cell(row[k], out, re);
      // Short rows are filled up with empty cells, but only while the number of
      // added cells stays in proportion to the source: a very wide header over many
      // short rows would otherwise make the output quadratic in the input.
      std::size_t pad = std::min(columns - present, pad_budget_);
      pad_budget_ -= pad;
      for (std::size_t k = 0; k < pad; ++k) {
        Content empty;
        emit_cell(empty, out, std::max(rs, re));
      }
      out.event(std::move(e));
      std::vector<Content>().swap(row);  // its events are out
    }
  }

  bool in_tight_item(const Block& b) const {
    if (b.parent < 0) return false;
    const Block& p = blocks_[b.parent];
    return p.type == BT::Item && p.parent >= 0 && blocks_[p.parent].tight;
  }

  // The events of a leaf block, whose text is released once they are out
  // (kept as room for the next leaf, with `reused` while it is small: the
  // block is the one that each leaf of folded blocks is made again in).
  void emit_leaf(Block& b, EventSink& out, bool reused = false) {
    switch (b.type) {
      case BT::Paragraph: {
        bool tight = in_tight_item(b);
        if (!tight) emit_start(b, out);
        emit_inlines(b.content, b.content_from, out);
        if (!tight) emit_end(b, out);
        break;
      }
      case BT::Heading:
        emit_start(b, out);
        emit_inlines(b.content, b.content_from, out);
        emit_end(b, out);
        break;
      case BT::ThematicBreak: {
        Event e;
        e.kind = EventKind::Rule;
        e.start = b.start;
        e.end = std::max(b.start, b.end);
        out.event(std::move(e));
        break;
      }
      case BT::CodeBlock:
        emit_start(b, out);
        emit_lines(b, EventKind::Text, out);
        emit_end(b, out);
        break;
      case BT::HtmlBlock:
        emit_start(b, out);
        emit_lines(b, EventKind::Html, out);
        emit_end(b, out);
        break;
      case BT::Table:
        emit_start(b, out);
        emit_table(b, out);
        emit_end(b, out);
        break;
      default:
        break;
    }
    if (reused && b.content.text.capacity() <= LEAF_ROOM && b.content.segs.capacity() * sizeof(Seg) <= LEAF_ROOM) {
      b.content.text.clear();
      b.content.segs.clear();
    } else {
      b.content = Content{};
    }
    b.table.reset();
  }
  // The most room a leaf's text and pieces keep for the next leaf.
  static constexpr std::size_t LEAF_ROOM = 16384;

  static bool is_container(BT t) {
    return t == BT::Document || t == BT::BlockQuote || t == BT::List || t == BT::Item;
  }

  // About the bytes a closed block takes, with what it owns.
  static std::size_t held_size(const Block& b) {
    auto content = [](const Content& c) { return c.text.capacity() + c.segs.capacity() * sizeof(Seg); };
    std::size_t n = sizeof(Block) + content(b.content);
    if (b.info) n += sizeof(std::string) + b.info->capacity();
    if (b.table) {
      const Block::TableData& t = *b.table;
      n += sizeof(Block::TableData) + t.aligns.capacity() + t.lines.size() * sizeof(Block::TableData::Line);
      for (const std::vector<Content>& row : t.rows) {
        n += sizeof(row) + (row.capacity() - row.size()) * sizeof(Content);
        for (const Content& cell : row) n += sizeof(Content) + content(cell);
      }
    }
    if (b.folded) n += sizeof(Block::Run);
    if (b.leaves) {
      const Block::FoldedLeaves& l = *b.leaves;
      n += sizeof(l) + l.leaves.size() * sizeof(Block::FoldedLeaves::Leaf) +
           l.pieces.size() * sizeof(Block::FoldedLeaves::Piece) + l.ranges.size() * sizeof(Block::FoldedLeaves::Range);
    }
    return n;
  }

  // The events of block `top` of the document and of its blocks.
  void emit_top(int top, EventSink& out) {
    int cur = top;
    for (;;) {
      Block& b = blocks_[cur];
      if (b.folded && b.type != BT::Item) {
        emit_held(b, out);
      } else if (b.folded) {
        emit_run(b, out);
      } else if (b.leaves) {
        emit_leaves(b, out);
      } else if (is_container(b.type)) {
        emit_start(b, out);
        if (b.first >= 0) {
          cur = b.first;
          continue;
        }
        emit_end(b, out);
      } else {
        emit_leaf(b, out);
      }
      // climb to the next sibling, closing containers on the way
      while (cur != top && blocks_[cur].next < 0) {
        cur = blocks_[cur].parent;
        emit_end(blocks_[cur], out);
      }
      if (cur == top) return;
      cur = blocks_[cur].next;
    }
  }

  // The document's last block, closed: its events go out (unless only the
  // definitions are collected), then it, every block made after it (its own,
  // and emptied paragraphs that only defined links) and the folded nodes and
  // pieces of its items are given up. Nothing before it is left: the
  // document's blocks go out one by one.
  void flush_top() {
    Block& doc = blocks_[0];
    if (hold_) {
      if (doc.last < 0) return;
      // The run of folded leaves that the document's blocks join, counted
      // again as it grows.
      const int run = blocks_[doc.last].leaves ? doc.last : -1;
      for (std::size_t id = held_blocks_; id < blocks_.size(); ++id)
        if (static_cast<int>(id) != run) held_bytes_ += held_size(blocks_[static_cast<int>(id)]);
      if (run >= 0) {
        if (run != held_run_) held_run_bytes_ = 0;
        held_run_ = run;
        const std::size_t now = held_size(blocks_[run]);
        held_bytes_ += now - held_run_bytes_;
        held_run_bytes_ = now;
      }
      held_bytes_ += (nodes_.size() - held_nodes_) * sizeof(FoldNode) + (pieces_.size() - held_pieces_) * sizeof(FoldPiece);
      held_blocks_ = blocks_.size();
      held_nodes_ = nodes_.size();
      held_pieces_ = pieces_.size();
      if (held_bytes_ <= hold_budget_) return;
      hold_ = false;
    }
    if (doc.last >= 0 && out_ != nullptr) emit_top(doc.last, *out_);
    while (blocks_.size() > 1) blocks_.pop_back();
    doc.first = doc.last = -1;
    nodes_.clear();
    pieces_.clear();
    pieces_read_ = 0;
  }
};

}  // namespace

std::string normalize_label(std::string_view label) {
  // collapse white space, trim
  std::string collapsed;
  collapsed.reserve(label.size());
  bool pending_space = false;
  for (char c : label) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
      pending_space = !collapsed.empty();
      continue;
    }
    if (pending_space) collapsed += ' ';
    pending_space = false;
    collapsed += c;
  }
  bool ascii = std::all_of(collapsed.begin(), collapsed.end(),
                           [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii) {
    for (char& c : collapsed) c = ascii_lower(c);
    return collapsed;
  }
  UErrorCode status = U_ZERO_ERROR;
  std::int32_t len16 = 0;
  u_strFromUTF8WithSub(nullptr, 0, &len16, collapsed.data(), static_cast<std::int32_t>(collapsed.size()), 0xFFFD,
                       nullptr, &status);
  status = U_ZERO_ERROR;
  std::u16string wide(static_cast<std::size_t>(len16), u'\0');
  u_strFromUTF8WithSub(wide.data(), len16, nullptr, collapsed.data(), static_cast<std::int32_t>(collapsed.size()),
                       0xFFFD, nullptr, &status);
  if (U_FAILURE(status)) return collapsed;
  status = U_ZERO_ERROR;
  std::int32_t folded_len = u_strFoldCase(nullptr, 0, wide.data(), len16, U_FOLD_CASE_DEFAULT, &status);
  status = U_ZERO_ERROR;
  std::u16string folded(static_cast<std::size_t>(folded_len), u'\0');
  u_strFoldCase(folded.data(), folded_len, wide.data(), len16, U_FOLD_CASE_DEFAULT, &status);
  if (U_FAILURE(status)) return collapsed;
  status = U_ZERO_ERROR;
  std::int32_t len8 = 0;
  u_strToUTF8(nullptr, 0, &len8, folded.data(), folded_len, &status);
  status = U_ZERO_ERROR;
  std::string out(static_cast<std::size_t>(len8), '\0');
  u_strToUTF8(out.data(), len8, nullptr, folded.data(), folded_len, &status);
  if (U_FAILURE(status)) return collapsed;
  return out;
}

namespace detail {

void parse_events_holding(std::string_view source, const ParserOptions& options, EventSink& sink, std::size_t budget) {
  // A link may use a definition that comes after it. Where the source may
  // hold one (each holds "]:"), the blocks are read once and held until the
  // end, when every definition is known; past the budget they are given up
  // as they close, the first read only collects the definitions, and a
  // second one hands the events on as each block closes.
  if (source.find("]:") == std::string_view::npos) {
    BlockParser parser(source, options);
    parser.run(&sink);
    return;
  }
  BlockParser first(source, options);
  if (first.run_holding(sink, budget)) return;
  BlockParser parser(source, options, first.take_refs());
  parser.run(&sink);
}

}  // namespace detail

void parse_events(std::string_view source, const ParserOptions& options, EventSink& sink) {
  // Held blocks of the document fold into a few bytes each, but those that
  // do not fold hold their text: they may take as much room as the source
  // itself, and 32 MB.
  constexpr std::size_t LEAST_BUDGET = std::size_t{32} << 20;
  const std::size_t budget = std::max(LEAST_BUDGET, source.size());
  detail::parse_events_holding(source, options, sink, budget);
}

std::vector<Event> parse_events(std::string_view source, const ParserOptions& options) {
  struct Collect final : EventSink {
    std::vector<Event> events;
    void event(Event&& e) override {
      e.own();
      events.push_back(std::move(e));
    }
  } collect;
  parse_events(source, options, collect);
  return std::move(collect.events);
}

}  // namespace vorn::markdown