// The compact block storage: a long paragraph's early spans, a table's cells,
// a list's items and the document's blocks, each kept packed and made again
// as a block when it is drawn.
#include "vorn/markdown.h"

#include <algorithm>
#include <array>
#include <functional>
#include <iterator>
#include <tuple>
#include <utility>
#include <vector>

#include "vorn/box.h"
#include "vorn/cells.h"
#include "vorn/console.h"
#include "vorn/interrupt.h"
#include "vorn/markdown/html_text.h"
#include "vorn/markdown/parser.h"
#include "vorn/markdown_prepare.h"
#include "vorn/markdown_url.h"
#include "vorn/protocol/region.h"
#include "vorn/syntax.h"
#include "vorn/syntax/unstyled.h"
#include "vorn/table.h"
#include "vorn/text_filter.h"
#include "vorn/text_render.h"
#include "vorn/utf8.h"
#include "vorn/utf8_text.h"
#include "vorn/wrap.h"


namespace vorn::markdown {

// ---- compact spans ----

namespace {

// The index of `style` in `styles`, added at the end when it is not found.
// A paragraph's or a table's styles are few and repeat: a short search finds
// them. The last ones are searched once the list is long, so each span costs
// the same.
std::uint32_t style_index_in(std::vector<StyleType>& styles, const StyleType& style) {
  const std::size_t n = styles.size();
  // At 32 styles or fewer the whole list is searched; with 40, just indexes 39 down to 24. An
  // older equal style may then be added again, so two indexes can stand for equal styles, and a
  // caller must not read different indexes as different styles.
  const std::size_t from = n <= 32 ? 0 : n - 16;
  for (std::size_t i = n; i-- > from;) {
    if (styles[i] == style) return static_cast<std::uint32_t>(i);
  }
  styles.push_back(style);
  return static_cast<std::uint32_t>(n);
}

}  // namespace

// The offsets are narrowed to 32 bits, so a span must lie in a text short enough for them to fit.
void CompactSpans::add(const Span& span) {
  entries_.push_back({static_cast<std::uint32_t>(span.start), static_cast<std::uint32_t>(span.end),
                      style_index_in(styles_, span.style)});
}

void CompactSpans::shrink_to_fit() {
  entries_.shrink_to_fit();
  styles_.shrink_to_fit();
}

// Joins the two stores of spans into one text. The early spans go first and the text's own after
// them, so the order of the spans is early before late.
Text TextBlock::whole() const {
  if (early.empty()) return text;
  std::vector<Span> spans;
  spans.reserve(early.size() + text.spans().size());
  for (std::size_t i = 0; i < early.size(); ++i) {
    const CompactSpans::Entry& e = early.entries()[i];
    spans.push_back(Span{e.start, e.end, early.styles()[e.style]});
  }
  spans.insert(spans.end(), text.spans().begin(), text.spans().end());
  // The copy carries over the base style and the other settings; its spans are then replaced by
  // the joined list, which already holds them.
  Text out = text;
  out.set_spans(std::move(spans));
  return out;
}

namespace {

// Whether a text's spans come back as they are when set on its plain string
// again: each within it, not inverted, and on character boundaries.
bool spans_kept_by_set_spans(const Text& text) {
  const std::string& plain = text.plain();
  // A byte of the form 10xxxxxx continues a UTF-8 character, so an offset on it is no boundary. In
  // a two-byte character at the start of a text, 0 and 2 are boundaries and 1 is not. The end of
  // the text counts as one.
  auto boundary = [&](std::size_t at) {
    return at == plain.size() || (at < plain.size() && (static_cast<unsigned char>(plain[at]) & 0xC0) != 0x80);
  };
  for (const Span& span : text.spans()) {
    if (!(span.start <= span.end && span.end <= plain.size() && boundary(span.start) && boundary(span.end)))
      return false;
  }
  return true;
}

// The base style of a text without one.
const StyleType& no_style() {
  // One shared object, so the reference returned stays valid for the life of the program.
  static const StyleType none;
  return none;
}

}  // namespace

// ---- table cells ----

void TableCells::push(const Text& cell) {
  const std::string& plain = cell.plain();
  // The packed form holds a plain string and spans and nothing else. A cell with a style, a tab
  // size or any other setting tested here would lose it, so it goes to whole_ as a shared Text.
  const bool compact = cell.style() == StyleType() && !cell.tab_size() && !cell.no_wrap() && !cell.overflow() &&
                       !cell.justify() && plain.size() <= UINT32_MAX && spans_kept_by_set_spans(cell);
  const std::size_t index = cells_.size();
  if (!compact) {
    // Cell indexes grow with each push, so whole_ stays sorted by index, which the binary search
    // in cell() needs.
    whole_.emplace_back(index, std::make_shared<const Text>(cell));
  } else {
    plain_ += plain;
    for (const Span& span : cell.spans()) {
      spans_.push_back({static_cast<std::uint32_t>(span.start), static_cast<std::uint32_t>(span.end),
                        style_index_in(styles_, span.style)});
    }
  }
  // A whole cell records an end too, equal to the end before it, so the next cell still finds
  // where it starts. Cells "ab", a whole one and "cde" give plain ends 2, 2 and 5.
  cells_.push_back({plain_.size(), spans_.size()});
}

// Closes the row made of the cells pushed since the last call. After rows of 3 and 2 cells,
// row_starts_ holds 0 and 3 and row_start_ is 5. A call with no cells pushed makes an empty row.
void TableCells::end_row() {
  row_starts_.push_back(row_start_);
  widest_ = std::max(widest_, cells_.size() - row_start_);
  row_start_ = cells_.size();
}

// Takes the store back to its first `rows` rows, which lets a caller undo a table added in part.
// Nothing changes when there are no more rows than that. The styles are left, since the spans kept
// still point into them.
void TableCells::truncate(std::size_t rows) {
  if (rows >= row_starts_.size()) return;
  // The start of the first row dropped is also the number of cells kept, and becomes the start of
  // the next row to be filled.
  const std::size_t cells = row_starts_[rows];
  row_starts_.resize(rows);
  row_start_ = cells;
  cells_.resize(cells);
  // The texts and spans are cut at the end of the last cell kept, or at zero when none is.
  const CellEnd end = cells > 0 ? cells_.back() : CellEnd{};
  plain_.resize(end.plain);
  spans_.resize(end.spans);
  while (!whole_.empty() && whole_.back().first >= cells) whole_.pop_back();
}

void TableCells::shrink_to_fit() {
  plain_.shrink_to_fit();
  spans_.shrink_to_fit();
  styles_.shrink_to_fit();
  cells_.shrink_to_fit();
  row_starts_.shrink_to_fit();
  whole_.shrink_to_fit();
}

std::size_t TableCells::columns(std::size_t row) const {
  // The last row has no next start, so it ends at row_start_. Cells pushed since the last
  // end_row() are therefore not counted. The row must exist.
  const std::size_t end = row + 1 < row_starts_.size() ? row_starts_[row + 1] : row_start_;
  return end - row_starts_[row];
}

// Makes the cell again from its slice of the shared string and spans. Neither index is checked, so
// the row must be below rows() and the column below columns(row).
Text TableCells::cell(std::size_t row, std::size_t column) const {
  const std::size_t index = row_starts_[row] + column;
  // The whole cells are looked up first, for such a cell has an empty slice in plain_ and would
  // come back as an empty text.
  if (!whole_.empty()) {
    auto it = std::lower_bound(whole_.begin(), whole_.end(), index,
                               [](const auto& entry, std::size_t i) { return entry.first < i; });
    if (it != whole_.end() && it->first == index) return *it->second;
  }
  // A cell starts where the one before it ended, and the first at zero.
  const CellEnd before = index > 0 ? cells_[index - 1] : CellEnd{};
  const CellEnd& end = cells_[index];
  Text text;
  text.set_plain(plain_.substr(before.plain, end.plain - before.plain));
  if (end.spans > before.spans) {
    std::vector<Span> spans;
    spans.reserve(end.spans - before.spans);
    for (std::size_t i = before.spans; i < end.spans; ++i) {
      // Span offsets are kept relative to the cell's own text, so they are used as they stand.
      const CompactSpan& s = spans_[i];
      spans.push_back(Span{s.start, s.end, styles_[s.style]});
    }
    text.set_spans(std::move(spans));
  }
  return text;
}

// ---- list items ----

bool ListItems::compact(const TextBlock* t) const {
  // Tells whether a block can be kept as a bare slice of the list's text. A null block cannot, so
  // callers may pass the result of a failed get().
  if (t == nullptr || !t->early.empty() || t->level > 6) return false;
  const Text& text = t->text;
  if (text.style() != no_style() || text.tab_size() || text.no_wrap() || text.overflow()) return false;
  // The list has one justification for all its compact paragraphs, set by the first of them, so a
  // paragraph with another is refused. A heading passes, as its own is kept beside it in heads.
  if (!t->heading && justify_set_ && text.justify() != justify_) return false;
  // The sizes are compared with the room left rather than added up, so the test cannot overflow.
  // It keeps the ends in ends_ within 32 bits.
  return text.plain().size() <= CompactSpans::LIMIT - plain_.size() &&
         text.spans().size() <= CompactSpans::LIMIT - spans_.size() && spans_kept_by_set_spans(text);
}

// Appends a text and its spans without recording where it ends; the caller stores that as an end
// in ends_ or as lengths in a node.
void ListItems::add(const Text& text) {
  plain_ += text.plain();
  for (const Span& span : text.spans()) {
    spans_.push_back({static_cast<std::uint32_t>(span.start), static_cast<std::uint32_t>(span.end),
                      style_index_in(styles_, span.style)});
  }
}

// Stores an item in the smallest form that can give it back: one paragraph or heading as a slice,
// a paragraph with a flat list as slices and a Sub, other blocks as nodes, and what fits none of
// these whole. Whichever is used, one entry is added to ends_, so an item's index matches its
// place there.
void ListItems::push(std::vector<Block>&& blocks) {
  const auto index = static_cast<std::uint32_t>(ends_.size());
  const TextBlock* t = blocks.empty() ? nullptr : blocks.front().get<TextBlock>();
  // A paragraph and a list of compact paragraphs of the same justification.
  const List* sub = nullptr;
  if (blocks.size() == 2 && t != nullptr && !t->heading && compact(t)) {
    sub = blocks[1].get<List>();
    // The justification the list would have once this paragraph is in. The inner list must share
    // it, since blocks() gives the inner list the outer one's.
    const std::optional<Justify> justify = justify_set_ ? justify_ : t->text.justify();
    // The inner list must hold plain paragraphs alone, since a Sub records nothing but where each
    // inner item ends. An empty list, or one with whole items, many-block items or nested data, is
    // left to the node form. The room is counted with the paragraph's own text taken off, as both
    // are appended.
    if (sub != nullptr && (sub->items.empty() || !sub->items.whole_.empty() || !sub->items.many_.empty() ||
                           sub->items.nested_ ||
                           sub->items.justify_ != justify ||
                           sub->items.plain_.size() > CompactSpans::LIMIT - plain_.size() - t->text.plain().size() ||
                           sub->items.spans_.size() >
                               CompactSpans::LIMIT - spans_.size() - t->text.spans().size()))
      sub = nullptr;
    // The paragraph fits but the list does not, so the whole item goes the node way and not just
    // its second block.
    if (sub == nullptr) t = nullptr;
  } else if (blocks.size() != 1 || !compact(t)) {
    t = nullptr;
  }
  if (t == nullptr) {
    // Kept as nodes, else whole.
    const std::size_t plain = plain_.size(), spans = spans_.size();
    // Read before nested() is called, for that call makes the object when there is none.
    const bool had_nested = nested_ != nullptr;
    Nested& more = nested();
    const std::size_t nodes = more.nodes.size();
    const bool code_set = more.code_set;
    const std::size_t tables = more.tables.size(), table_rows = more.table_rows.rows(),
                      table_aligns = more.table_aligns.size();
    // add_blocks() can fail after storing some of the blocks, so the sizes noted above are what
    // the stores are cut back to.
    if (blocks.size() < CompactSpans::LIMIT && add_blocks(blocks)) {
      // The tree notes its first node and how many blocks stand at the top; nodes below those are
      // found by walking.
      more.trees.push_back({index, static_cast<std::uint32_t>(nodes), static_cast<std::uint32_t>(blocks.size())});
    } else {
      // Everything the failed attempt appended is cut off again, or the next item's slice would
      // begin with its leftovers. Styles it added may stay, as no entry kept points to them
      // wrongly.
      plain_.resize(plain);
      spans_.resize(spans);
      more.nodes.resize(nodes);
      // Clearing the flag is enough to undo the code settings: the next code block overwrites them
      // while it is unset.
      more.code_set = code_set;
      more.tables.resize(tables);
      more.table_rows.truncate(table_rows);
      more.table_aligns.resize(table_aligns);
      if (!had_nested) nested_.reset();
      whole_.emplace_back(index, std::move(blocks));
    }
  } else {
    if (t->heading) {
      // The heading's text is kept like a paragraph's; its level and justification go here, and
      // justify_ is left alone so that paragraphs still agree on it.
      nested().heads.push_back({index, t->level, t->text.justify()});
    } else {
      // The first paragraph fixes the justification for the list. For later ones this writes the
      // same value, since compact() has refused any other.
      justify_ = t->text.justify();
      justify_set_ = true;
    }
    add(t->text);
    if (sub != nullptr) {
      const ListItems& items = sub->items;
      Nested& more = nested();
      // Where the paragraph stops and the first inner item starts.
      const ItemEnd paragraph{static_cast<std::uint32_t>(plain_.size()), static_cast<std::uint32_t>(spans_.size())};
      ItemEnd before{};
      for (std::size_t k = 0; k < items.ends_.size(); ++k) {
        const ItemEnd& end = items.ends_[k];
        // The inner ends count from the inner list's text and are turned into ends in this one's.
        // With 10 bytes held after the paragraph, inner ends 4 and 9 become 14 and 19 in sub_ends.
        plain_.append(items.plain_, before.plain, end.plain - before.plain);
        for (std::size_t i = before.spans; i < end.spans; ++i) {
          const CompactSpans::Entry& s = items.spans_[i];
          // A style index means something in its own list alone, so the style is looked up there
          // and found or added here.
          spans_.push_back({s.start, s.end, style_index_in(styles_, items.styles_[s.style])});
        }
        more.sub_ends.push_back({static_cast<std::uint32_t>(plain_.size()), static_cast<std::uint32_t>(spans_.size())});
        before = end;
      }
      // The Sub keeps the end of its run in sub_ends; the start is the end of the Sub before it,
      // so subs must stay in the order they were pushed.
      more.subs.push_back({index, paragraph, static_cast<std::uint32_t>(more.sub_ends.size()), sub->start});
    }
  }
  // An item kept whole has added no text, so its end repeats the one before.
  ends_.push_back({static_cast<std::uint32_t>(plain_.size()), static_cast<std::uint32_t>(spans_.size())});
}

// Adds an item that shares a block store already made. It takes an empty slice here, and many()
// finds it by its index.
void ListItems::push(std::shared_ptr<const DocumentBlocks> blocks) {
  many_.emplace_back(ends_.size(), std::move(blocks));
  ends_.push_back({static_cast<std::uint32_t>(plain_.size()), static_cast<std::uint32_t>(spans_.size())});
}

// Returns null for an item that was not pushed as a shared block store. The search relies on many_
// being in index order, as push() leaves it.
const DocumentBlocks* ListItems::many(std::size_t index) const {
  if (many_.empty()) return nullptr;
  auto it = std::lower_bound(many_.begin(), many_.end(), index,
                             [](const auto& entry, std::size_t i) { return entry.first < i; });
  return it != many_.end() && it->first == index ? it->second.get() : nullptr;
}

// Copies of a list share the nested data until one is written to. This gives the writer its own,
// making it when there is none and copying it when another list holds it too. Code that changes
// nested data must come through here first.
ListItems::Nested& ListItems::nested() {
  if (!nested_) nested_ = std::make_shared<Nested>();
  else if (nested_.use_count() > 1) nested_ = std::make_shared<Nested>(*nested_);
  return *nested_;
}

void ListItems::shrink_to_fit() {
  plain_.shrink_to_fit();
  spans_.shrink_to_fit();
  styles_.shrink_to_fit();
  ends_.shrink_to_fit();
  if (nested_) {
    // Going through nested() leaves data shared with another list untouched, at the price of a
    // copy.
    Nested& more = nested();
    more.heads.shrink_to_fit();
    more.subs.shrink_to_fit();
    more.sub_ends.shrink_to_fit();
    more.trees.shrink_to_fit();
    more.nodes.shrink_to_fit();
    more.table_rows.shrink_to_fit();
    more.table_aligns.shrink_to_fit();
    more.tables.shrink_to_fit();
  }
  whole_.shrink_to_fit();
  many_.shrink_to_fit();
}

// Fills a text from a slice of the list. The text may still hold an earlier item, so each setting
// that could be left from it is reset, and the spans are set after the plain string they point
// into.
void ListItems::make_text(Text& text, ItemEnd before, ItemEnd end) const {
  if (text.style() != no_style()) text.set_base_style(no_style());
  text.set_tab_size(std::nullopt);
  text.set_no_wrap(std::nullopt);
  text.set_overflow(std::nullopt);
  text.set_justify(justify_);
  if (!text.spans().empty()) text.set_spans({});
  text.set_plain(plain_.substr(before.plain, end.plain - before.plain));
  if (end.spans > before.spans) {
    std::vector<Span> spans;
    spans.reserve(end.spans - before.spans);
    for (std::size_t i = before.spans; i < end.spans; ++i) {
      const CompactSpans::Entry& s = spans_[i];
      spans.push_back(Span{s.start, s.end, styles_[s.style]});
    }
    text.set_spans(std::move(spans));
  }
}

// Gives the blocks of an item, either as a reference into the list or built in `made`. The caller
// must keep `made` alive while it uses the result, and a later call with the same `made` may
// overwrite it. Passing it again from item to item saves making the blocks anew. The index must be
// that of an item held.
const std::vector<Block>& ListItems::blocks(std::size_t index, std::vector<Block>& made) const {
  if (const DocumentBlocks* kept = many(index)) {
    made.clear();
    made.reserve(kept->size());
    for (std::size_t i = 0; i < kept->size(); ++i) made.push_back(kept->at(i));
    return made;
  }
  if (!whole_.empty()) {
    auto it = std::lower_bound(whole_.begin(), whole_.end(), index,
                               [](const auto& entry, std::size_t i) { return entry.first < i; });
    // Returned without a copy, and `made` is left as it was.
    if (it != whole_.end() && it->first == index) return it->second;
  }
  const ItemEnd before = index > 0 ? ends_[index - 1] : ItemEnd{};
  if (const Tree* it = tree(index)) {
    {
      made.clear();
      std::size_t node = it->node;
      // The cursor starts where the item's text does and is moved along by make_blocks(), since
      // nodes hold lengths and not places.
      ItemEnd at = before;
      make_blocks(node, it->blocks, at, made);
      return made;
    }
  }
  if (nested_ && !nested_->subs.empty()) {
    const std::vector<Sub>& subs = nested_->subs;
    auto it = std::lower_bound(subs.begin(), subs.end(), index,
                               [](const Sub& entry, std::size_t i) { return entry.index < i; });
    if (it != subs.end() && it->index == index) {
      // The paragraph and list made for the item before are made again in place.
      if (made.size() != 2 || made[0].get<TextBlock>() == nullptr || made[1].get<List>() == nullptr) {
        made.clear();
        made.push_back(Block{TextBlock{}});
        made.push_back(Block{List{}});
      }
      TextBlock& paragraph = std::get<TextBlock>(made[0].value);
      paragraph.heading = false;
      paragraph.level = 1;
      if (!paragraph.early.empty()) paragraph.early = CompactSpans();
      // The slice stops at the paragraph's own end, not at the item's, which also covers the inner
      // list.
      make_text(paragraph.text, before, it->paragraph);
      List& list = std::get<List>(made[1].value);
      list.start = it->start;
      ListItems& items = list.items;
      // The inner list is emptied store by store, so nothing of the item before shows through
      // while the strings and vectors can reuse their memory.
      items.plain_.clear();
      items.spans_.clear();
      items.styles_.clear();
      items.ends_.clear();
      items.nested_.reset();
      items.whole_.clear();
      items.many_.clear();
      items.justify_ = justify_;
      items.justify_set_ = true;
      // The run of inner ends begins where the Sub before stopped, or at zero for the first.
      std::size_t from = it == subs.begin() ? 0 : std::prev(it)->sub_end;
      for (ItemEnd sub_before = it->paragraph; from < it->sub_end; ++from) {
        const ItemEnd& end = nested_->sub_ends[from];
        items.plain_.append(plain_, sub_before.plain, end.plain - sub_before.plain);
        for (std::size_t i = sub_before.spans; i < end.spans; ++i) {
          const CompactSpans::Entry& s = spans_[i];
          items.spans_.push_back({s.start, s.end, style_index_in(items.styles_, styles_[s.style])});
        }
        // The reverse of the change made in push(): with the paragraph ending at 10, the stored
        // ends 14 and 19 become 4 and 9 again.
        items.ends_.push_back(
            {static_cast<std::uint32_t>(items.plain_.size()), static_cast<std::uint32_t>(items.spans_.size())});
        sub_before = end;
      }
      return made;
    }
  }
  // The paragraph made for the item before is made again in place.
  TextBlock* block = made.size() == 1 ? std::get_if<TextBlock>(&made.front().value) : nullptr;
  if (block == nullptr) {
    made.clear();
    block = &std::get<TextBlock>(made.emplace_back(Block{TextBlock{}}).value);
  }
  block->heading = false;
  block->level = 1;
  if (!block->early.empty()) block->early = CompactSpans();
  // This sets the list's justification, so a heading's own must be put on after it.
  make_text(block->text, before, ends_[index]);
  if (nested_ && !nested_->heads.empty()) {
    const std::vector<Head>& heads = nested_->heads;
    auto it = std::lower_bound(heads.begin(), heads.end(), index,
                               [](const Head& entry, std::size_t i) { return entry.index < i; });
    if (it != heads.end() && it->index == index) {
      block->heading = true;
      block->level = it->level;
      block->text.set_justify(it->justify);
    }
  }
  return made;
}

// Gives views of a plain paragraph item without copying it, or nothing when the item is of another
// form. The views point into this list and hold until it is changed or destroyed.
std::optional<ListItems::CompactText> ListItems::compact_text(std::size_t index) const {
  // As blocks() tells the items apart.
  if (index >= ends_.size() || many(index) != nullptr) return std::nullopt;
  if (!whole_.empty()) {
    auto it = std::lower_bound(whole_.begin(), whole_.end(), index,
                               [](const auto& entry, std::size_t i) { return entry.first < i; });
    if (it != whole_.end() && it->first == index) return std::nullopt;
  }
  if (tree(index) != nullptr) return std::nullopt;
  if (nested_) {
    const std::vector<Sub>& subs = nested_->subs;
    auto sub = std::lower_bound(subs.begin(), subs.end(), index,
                                [](const Sub& entry, std::size_t i) { return entry.index < i; });
    if (sub != subs.end() && sub->index == index) return std::nullopt;
    const std::vector<Head>& heads = nested_->heads;
    auto head = std::lower_bound(heads.begin(), heads.end(), index,
                                 [](const Head& entry, std::size_t i) { return entry.index < i; });
    // Headings are refused, as the result filled below says nothing of their level.
    if (head != heads.end() && head->index == index) return std::nullopt;
  }
  const ItemEnd before = index > 0 ? ends_[index - 1] : ItemEnd{};
  const ItemEnd end = ends_[index];
  CompactText text;
  text.plain = std::string_view(plain_).substr(before.plain, end.plain - before.plain);
  text.spans = &spans_;
  // First and last are a half-open range in the list's spans; the offsets in those spans count
  // from the start of the item's own text.
  text.first = before.spans;
  text.last = end.spans;
  text.styles = &styles_;
  text.justify = justify_;
  return text;
}

// Finds the node record of an item, or null when it is not kept as nodes.
const ListItems::Tree* ListItems::tree(std::size_t index) const {
  if (!nested_ || nested_->trees.empty()) return nullptr;
  const PieceVector<Tree>& trees = nested_->trees;
  // Halves the range until low is the first tree whose index is not below the one sought. With
  // indexes 2, 5 and 9 and 5 sought, high falls to 1, low rises to 1, and the second tree is
  // found.
  std::size_t low = 0, high = trees.size();
  while (low < high) {
    const std::size_t mid = low + (high - low) / 2;
    if (trees[mid].index < index) low = mid + 1;
    else high = mid;
  }
  return low < trees.size() && trees[low].index == index ? &trees[low] : nullptr;
}

// Writes the blocks as nodes in reading order, a container before what it holds. Nodes carry
// lengths, so readers must walk them in this same order. On false, part of the blocks may already
// be stored, and push() cuts it off.
bool ListItems::add_blocks(const std::vector<Block>& blocks) {
  // Used directly, without nested(): push() has already made sure that the data exists and belongs
  // to this list alone.
  Nested& more = *nested_;
  for (const Block& block : blocks) {
    if (more.nodes.size() >= CompactSpans::LIMIT) return false;
    Node node;
    if (const TextBlock* t = block.get<TextBlock>()) {
      const Text& text = t->text;
      if (!t->early.empty() || text.tab_size() || text.no_wrap() || text.overflow() ||
          text.plain().size() > CompactSpans::LIMIT - plain_.size() ||
          text.spans().size() > CompactSpans::LIMIT - spans_.size() || !spans_kept_by_set_spans(text))
        return false;
      node.kind = t->heading ? Node::Heading : Node::Paragraph;
      node.level = t->level;
      // Zero stands for no justification, so the values are kept one higher.
      node.justify = text.justify() ? static_cast<std::uint8_t>(1 + static_cast<int>(*text.justify())) : 0;
      // For a text, a is the length in bytes, b the number of spans and c the index of its base
      // style. Unlike a slice item, a node can therefore keep a text with its own style and
      // justification.
      node.a = static_cast<std::uint32_t>(text.plain().size());
      node.b = static_cast<std::uint32_t>(text.spans().size());
      node.c = style_index_in(styles_, text.style());
      add(text);
      more.nodes.push_back(node);
    } else if (const List* list = block.get<List>()) {
      const ListItems& items = list->items;
      if (items.size() >= CompactSpans::LIMIT) return false;
      node.kind = Node::List;
      node.a = static_cast<std::uint32_t>(items.size());
      if (list->start) {
        // The flag tells a list without a start from one that starts at 0. The 64-bit number is
        // split over two fields: a start of 5 gives b = 5 and c = 0.
        node.flags = 1;
        node.b = static_cast<std::uint32_t>(*list->start & 0xFFFFFFFFu);
        node.c = static_cast<std::uint32_t>(*list->start >> 32);
      }
      more.nodes.push_back(node);
      for (std::size_t i = 0; i < items.size(); ++i) {
        if (!add_item_of(items, i)) return false;
      }
    } else if (const Quote* quote = block.get<Quote>()) {
      // A quote holding its blocks in a shared store has no node form, so the item is kept whole.
      if (quote->many || quote->blocks.size() >= CompactSpans::LIMIT) return false;
      node.kind = Node::Quote;
      node.a = static_cast<std::uint32_t>(quote->blocks.size());
      node.flags = quote->after_block ? 1 : 0;
      more.nodes.push_back(node);
      if (!add_blocks(quote->blocks)) return false;
    } else if (const Code* code = block.get<Code>()) {
      if (code->language.size() > CompactSpans::LIMIT - plain_.size() ||
          code->code.size() > CompactSpans::LIMIT - plain_.size() - code->language.size())
        return false;
      // One set of code settings serves all the nodes of the list. The first code block gives it,
      // and an item whose code has other settings is kept whole.
      if (!more.code_set) {
        more.code_set = true;
        more.code_theme = code->theme;
        more.fence_renderers = code->fence_renderers;
        more.highlighter = code->highlighter;
      } else if (more.code_theme != code->theme || more.fence_renderers != code->fence_renderers ||
                 more.highlighter != code->highlighter) {
        return false;
      }
      node.kind = Node::Code;
      node.a = static_cast<std::uint32_t>(code->language.size());
      node.b = static_cast<std::uint32_t>(code->code.size());
      // The language and the code are appended as one run, and the two lengths tell them apart
      // again.
      plain_ += code->language;
      plain_ += code->code;
      more.nodes.push_back(node);
    } else if (block.is<Rule>() || block.is<Html>()) {
      node.kind = block.is<Rule>() ? Node::Rule : Node::Html;
      more.nodes.push_back(node);
    } else if (const Table* table = block.get<Table>()) {
      node.kind = Node::Table;
      // Taken before add_table() appends the table, so it is the index the table will have.
      node.a = static_cast<std::uint32_t>(more.tables.size());
      if (!add_table(*table)) return false;
      more.nodes.push_back(node);
    } else {
      return false;
    }
  }
  return true;
}

// The most body rows of a table kept beside an item's nodes: a longer table
// keeps its item whole, as it came, for its cells copied would be held twice
// while the item is pushed and again while it is drawn.
constexpr std::size_t NODE_TABLE_ROWS = 64;

bool ListItems::add_table(const Table& table) {
  Nested& more = *nested_;
  // The row test uses >= because the header takes a row of its own beside the body rows.
  if (table.rows.rows() > NODE_TABLE_ROWS || more.tables.size() >= CompactSpans::LIMIT ||
      table.rows.rows() >= CompactSpans::LIMIT - more.table_rows.rows() ||
      table.alignments.size() > CompactSpans::LIMIT - more.table_aligns.size())
    return false;
  // Checked before anything is stored, as the header's cells are dereferenced below.
  for (const SharedText& cell : table.header)
    if (cell == nullptr) return false;
  // Just the starts are kept; a table ends where the next one starts, or at the end of the store.
  more.tables.push_back(
      {static_cast<std::uint32_t>(more.table_rows.rows()), static_cast<std::uint32_t>(more.table_aligns.size())});
  more.table_aligns.insert(more.table_aligns.end(), table.alignments.begin(), table.alignments.end());
  for (const SharedText& cell : table.header) more.table_rows.push(*cell);
  // The header row is ended even when it has no cells, so the first row of a table is the header
  // in every case.
  more.table_rows.end_row();
  for (std::size_t r = 0; r < table.rows.rows(); ++r) {
    for (std::size_t c = 0; c < table.rows.columns(r); ++c) more.table_rows.push(table.rows.cell(r, c));
    more.table_rows.end_row();
  }
  return true;
}

Table ListItems::make_table(std::size_t index) const {
  const Nested& more = *nested_;
  const Nested::TableAt at = more.tables[index];
  // A table with a header and two body rows that starts at row 4 takes rows 4, 5 and 6, and the
  // next one starts at 7.
  const std::size_t end_row = index + 1 < more.tables.size() ? more.tables[index + 1].row : more.table_rows.rows();
  const std::size_t end_align =
      index + 1 < more.tables.size() ? more.tables[index + 1].align : more.table_aligns.size();
  Table table;
  table.alignments.assign(more.table_aligns.begin() + static_cast<std::ptrdiff_t>(at.align),
                          more.table_aligns.begin() + static_cast<std::ptrdiff_t>(end_align));
  for (std::size_t c = 0; c < more.table_rows.columns(at.row); ++c)
    table.header.push_back(std::make_shared<const Text>(more.table_rows.cell(at.row, c)));
  for (std::size_t r = at.row + 1; r < end_row; ++r) {
    for (std::size_t c = 0; c < more.table_rows.columns(r); ++c) table.rows.push(more.table_rows.cell(r, c));
    table.rows.end_row();
  }
  table.rows.shrink_to_fit();
  return table;
}

// Must pass before nodes are copied from another list, since a code node holds no settings itself.
// A source without code agrees with anything, and a list without settings takes over the source's.
bool ListItems::same_code_settings(const ListItems& from) {
  if (!from.nested_ || !from.nested_->code_set) return true;
  const Nested& theirs = *from.nested_;
  Nested& more = *nested_;
  if (!more.code_set) {
    more.code_set = true;
    more.code_theme = theirs.code_theme;
    more.fence_renderers = theirs.fence_renderers;
    more.highlighter = theirs.highlighter;
    return true;
  }
  return more.code_theme == theirs.code_theme && more.fence_renderers == theirs.fence_renderers &&
         more.highlighter == theirs.highlighter;
}

// Adds one item of an inner list as an Item node followed by its blocks. False can leave part of
// it stored, as with add_blocks().
bool ListItems::add_item_of(const ListItems& from, std::size_t index) {
  Nested& more = *nested_;
  if (more.nodes.size() >= CompactSpans::LIMIT) return false;
  Node item;
  item.kind = Node::Item;
  if (const Tree* it = from.tree(index)) {
    {
      // Its nodes and texts copied as they are kept.
      if (!same_code_settings(from)) return false;
      item.a = it->blocks;
      more.nodes.push_back(item);
      // The cursor runs through the source list's text, starting where the item does there.
      ItemEnd at = index > 0 ? from.ends_[index - 1] : ItemEnd{};
      std::size_t node = it->node;
      return copy_nodes(from, node, it->blocks, at);
    }
  }
  // An item of many blocks stays as it came: the list is kept whole.
  if (from.many(index) != nullptr) return false;
  std::vector<Block> made;
  // An item in any other form is first made as blocks and then added like those of a new item.
  const std::vector<Block>& blocks = from.blocks(index, made);
  // Capped so that the cast cannot wrap; an item that reaches the cap is refused by the return
  // below.
  item.a = static_cast<std::uint32_t>(std::min<std::size_t>(blocks.size(), CompactSpans::LIMIT));
  more.nodes.push_back(item);
  return blocks.size() < CompactSpans::LIMIT && add_blocks(blocks);
}

// Copies nodes with their texts from one list to another, fitting style and table indexes to the
// new one. The node index and the cursor are left just past what was copied. The code settings
// must have been set beforehand.
bool ListItems::copy_nodes(const ListItems& from, std::size_t& node, std::size_t blocks, ItemEnd& at) {
  Nested& more = *nested_;
  const PieceVector<Node>& nodes = from.nested_->nodes;
  // Walks the tree without recursion: a container adds its children to the count still due. For a
  // list of two items with one paragraph each, the count goes from 1 to 2, 2, 1, 1 and 0 over the
  // five nodes.
  for (std::size_t pending = blocks; pending > 0; --pending) {
    if (more.nodes.size() >= CompactSpans::LIMIT) return false;
    Node x = nodes[node++];
    switch (x.kind) {
      case Node::List:
      case Node::Quote:
      case Node::Item:
        pending += x.a;
        break;
      case Node::Paragraph:
      case Node::Heading:
        if (x.a > CompactSpans::LIMIT - plain_.size() || x.b > CompactSpans::LIMIT - spans_.size()) return false;
        plain_.append(from.plain_, at.plain, x.a);
        for (std::size_t i = at.spans; i < at.spans + x.b; ++i) {
          const CompactSpans::Entry& s = from.spans_[i];
          spans_.push_back({s.start, s.end, style_index_in(styles_, from.styles_[s.style])});
        }
        x.c = style_index_in(styles_, from.styles_[x.c]);
        at.plain += x.a;
        at.spans += x.b;
        break;
      case Node::Code:
        // Widened before adding, so that two large 32-bit lengths cannot wrap round and pass the
        // test.
        if (std::size_t{x.a} + x.b > CompactSpans::LIMIT - plain_.size()) return false;
        plain_.append(from.plain_, at.plain, std::size_t{x.a} + x.b);
        at.plain += x.a + x.b;
        break;
      case Node::Table: {
        const std::uint32_t index = static_cast<std::uint32_t>(more.tables.size());
        if (!add_table(from.make_table(x.a))) return false;
        // The table was added at the end of this list's tables, so the node must point there and
        // not to its place in the source.
        x.a = index;
        break;
      }
      default:
        break;
    }
    more.nodes.push_back(x);
  }
  return true;
}

// The reverse of add_blocks(). The node index and the text cursor are references, so after a
// nested call they stand just past the container's contents and the next block is read from the
// right place.
void ListItems::make_blocks(std::size_t& node, std::size_t count, ItemEnd& at, std::vector<Block>& out) const {
  const Nested& more = *nested_;
  for (std::size_t k = 0; k < count; ++k) {
    const Node& x = more.nodes[node++];
    switch (x.kind) {
      case Node::Paragraph:
      case Node::Heading: {
        TextBlock block;
        block.heading = x.kind == Node::Heading;
        block.level = x.level;
        Text& text = block.text;
        text.set_plain(plain_.substr(at.plain, x.a));
        if (x.b > 0) {
          std::vector<Span> spans;
          spans.reserve(x.b);
          for (std::size_t i = at.spans; i < at.spans + x.b; ++i) {
            const CompactSpans::Entry& s = spans_[i];
            spans.push_back(Span{s.start, s.end, styles_[s.style]});
          }
          text.set_spans(std::move(spans));
        }
        if (styles_[x.c] != no_style()) text.set_base_style(styles_[x.c]);
        if (x.justify != 0) text.set_justify(static_cast<Justify>(x.justify - 1));
        at.plain += x.a;
        at.spans += x.b;
        out.push_back(Block{std::move(block)});
        break;
      }
      case Node::Quote: {
        Quote quote;
        quote.after_block = x.flags != 0;
        make_blocks(node, x.a, at, quote.blocks);
        out.push_back(Block{std::move(quote)});
        break;
      }
      case Node::List: {
        // Its items made again as items kept as nodes.
        List list;
        if (x.flags != 0) list.start = (std::uint64_t{x.c} << 32) | x.b;
        ListItems& items = list.items;
        Nested& inner = items.nested();
        // Set before the copying, because copy_nodes() brings over code nodes without their
        // settings.
        inner.code_set = more.code_set;
        inner.code_theme = more.code_theme;
        inner.fence_renderers = more.fence_renderers;
        inner.highlighter = more.highlighter;
        for (std::uint32_t i = 0; i < x.a; ++i) {
          // Steps over the Item node; its count goes into the tree record, so the node itself is
          // not copied.
          const std::uint32_t blocks = more.nodes[node++].a;
          // Recorded before the nodes are copied, while the size is still the index of the item's
          // first node.
          inner.trees.push_back({i, static_cast<std::uint32_t>(inner.nodes.size()), blocks});
          items.copy_nodes(*this, node, blocks, at);
          items.ends_.push_back(
              {static_cast<std::uint32_t>(items.plain_.size()), static_cast<std::uint32_t>(items.spans_.size())});
        }
        out.push_back(Block{std::move(list)});
        break;
      }
      case Node::Code: {
        Code code;
        code.theme = more.code_theme;
        code.language = plain_.substr(at.plain, x.a);
        code.code = plain_.substr(at.plain + x.a, x.b);
        code.fence_renderers = more.fence_renderers;
        code.highlighter = more.highlighter;
        at.plain += x.a + x.b;
        out.push_back(Block{std::move(code)});
        break;
      }
      case Node::Rule:
        out.push_back(Block{Rule{}});
        break;
      case Node::Html:
        out.push_back(Block{Html{}});
        break;
      case Node::Table:
        out.push_back(Block{make_table(x.a)});
        break;
      default:
        break;
    }
  }
}

// ---- document blocks ----

namespace {

// A heading's justification as a number below 6, and back.
std::uint8_t justify_code(std::optional<Justify> justify) {
  // None is 0 and a justification is its value plus one, which must stay below 6 for the heading
  // kinds made from it to be told apart.
  return justify ? static_cast<std::uint8_t>(1 + static_cast<int>(*justify)) : 0;
}
std::optional<Justify> justify_of_code(std::uint8_t code) {
  if (code == 0) return std::nullopt;
  return static_cast<Justify>(code - 1);
}

}  // namespace

// Sorts a block into one of the stores and notes the choice as a one-byte kind. Nothing notes its
// place in the store: mark() counts that from the kinds, so each block must add one kind and at
// most one entry to one store.
void DocumentBlocks::push(Block&& block) {
  // Taken before the block is stored, so a mark counts the entries of the blocks ahead of it.
  if (kinds_.size() % MARK == 0) marks_.push_back({texts_.size(), whole_.size(), tables_.size()});
  std::uint8_t kind = WHOLE;
  Text* text = nullptr;
  if (TextBlock* t = std::get_if<TextBlock>(&block.value)) {
    kind = TEXT;
    if (t->heading && t->level >= 1 && t->level <= 6 && t->early.empty()) {
      // Level and justification are packed into the kind. Level 2 with justification code 3 gives
      // HEADING + 9, and block() reads 9 / 6 + 1 = 2 and 9 % 6 = 3 back.
      kind = static_cast<std::uint8_t>(HEADING + (t->level - 1) * 6 + justify_code(t->text.justify()));
      text = &t->text;
      // The text is stored as a plain paragraph, since the kind now says that it is a heading and
      // of what level.
      t->heading = false;
      t->level = 1;
    }
  } else if (Image* image = std::get_if<Image>(&block.value)) {
    // The kind has no room for an image's justification, and block() gives images back without
    // one, so an image that has its own stays whole.
    if (!image->text.justify()) {
      kind = image->after_block ? IMAGE_AFTER_BLOCK : IMAGE;
      text = &image->text;
    }
  } else if (block.is<Rule>()) {
    kind = RULE;
  } else if (block.is<Html>()) {
    kind = HTML;
  } else if (nested_ && (block.is<List>() || block.is<Code>() || block.is<Quote>())) {
    kind = TEXT;
  } else if (const Table* table = block.get<Table>(); nested_ && table != nullptr) {
    // A table with a null header cell goes back to WHOLE, as its header is dereferenced when it is
    // packed.
    kind = TABLE;
    for (const SharedText& cell : table->header)
      if (cell == nullptr) kind = WHOLE;
  }
  kinds_.push_back(kind);
  // The kind says all there is to know of these, so no store is touched.
  if (kind == RULE || kind == HTML) return;
  if (kind == TABLE) {
    const Table& table = *block.get<Table>();
    tables_.push_back({table_rows_.rows(), table_aligns_.size()});
    table_aligns_.insert(table_aligns_.end(), table.alignments.begin(), table.alignments.end());
    for (const SharedText& cell : table.header) table_rows_.push(*cell);
    table_rows_.end_row();
    for (std::size_t r = 0; r < table.rows.rows(); ++r) {
      for (std::size_t c = 0; c < table.rows.columns(r); ++c) table_rows_.push(table.rows.cell(r, c));
      table_rows_.end_row();
    }
    return;
  }
  if (kind == WHOLE) {
    whole_.push_back(std::move(block));
    return;
  }
  std::vector<Block> item;
  if (text != nullptr) {
    // Kept as a paragraph: its own justification is beside it.
    text->set_justify(justify_);
    item.push_back(Block{TextBlock{false, 1, std::move(*text)}});
  } else {
    item.push_back(std::move(block));
  }
  texts_.push(std::move(item));
}

void DocumentBlocks::shrink_to_fit() {
  table_rows_.shrink_to_fit();
  table_aligns_.shrink_to_fit();
  tables_.shrink_to_fit();
  kinds_.shrink_to_fit();
  marks_.shrink_to_fit();
  texts_.shrink_to_fit();
  whole_.shrink_to_fit();
}

// Counts how many entries each store holds ahead of a block, which is the block's place in its own
// store. It starts from the nearest mark, so fewer than MARK kinds are read.
DocumentBlocks::Mark DocumentBlocks::mark(std::size_t index) const {
  Mark at = marks_[index / MARK];
  for (std::size_t i = index - index % MARK; i < index; ++i) {
    // Must follow the sorting in push(). With TEXT, RULE and WHOLE between the mark and the block,
    // texts and whole grow by one each and the rule adds nothing.
    if (kinds_[i] == WHOLE) ++at.whole;
    else if (kinds_[i] == TABLE) ++at.tables;
    else if (kinds_[i] != RULE && kinds_[i] != HTML) ++at.texts;
  }
  return at;
}

// Returns a reference into the stores or into `made`, so `made` must outlive its use, and the next
// call with it may replace the block. The index must be below the number of blocks.
const Block& DocumentBlocks::block(std::size_t index, std::vector<Block>& made) const {
  const std::uint8_t kind = kinds_[index];
  if (kind == WHOLE) return whole_[mark(index).whole];
  if (kind == TABLE) {
    const std::size_t t = mark(index).tables;
    const TableAt at = tables_[t];
    // The last table ends where the stores do.
    const TableAt end = t + 1 < tables_.size() ? tables_[t + 1] : TableAt{table_rows_.rows(), table_aligns_.size()};
    Table table;
    table.alignments.assign(table_aligns_.begin() + static_cast<std::ptrdiff_t>(at.align),
                            table_aligns_.begin() + static_cast<std::ptrdiff_t>(end.align));
    for (std::size_t c = 0; c < table_rows_.columns(at.row); ++c)
      table.header.push_back(std::make_shared<const Text>(table_rows_.cell(at.row, c)));
    for (std::size_t r = at.row + 1; r < end.row; ++r) {
      for (std::size_t c = 0; c < table_rows_.columns(r); ++c) table.rows.push(table_rows_.cell(r, c));
      table.rows.end_row();
    }
    table.rows.shrink_to_fit();
    made.clear();
    made.push_back(Block{std::move(table)});
    return made.front();
  }
  if (kind == RULE || kind == HTML) {
    // A rule or html block already in `made` is used again as it is.
    if (made.size() != 1 || (kind == RULE ? !made.front().is<Rule>() : !made.front().is<Html>())) {
      made.clear();
      made.push_back(kind == RULE ? Block{Rule{}} : Block{Html{}});
    }
    return made.front();
  }
  const std::vector<Block>& item = texts_.blocks(mark(index).texts, made);
  // A paragraph, list, code block or quote needs no change and may come straight from the store.
  if (kind == TEXT) return item.front();
  // A paragraph kept whole is copied to be changed.
  if (&item != &made) made = item;
  TextBlock& paragraph = std::get<TextBlock>(made.front().value);
  if (kind >= HEADING) {
    paragraph.heading = true;
    paragraph.level = static_cast<std::uint8_t>(1 + (kind - HEADING) / 6);
    // Replaces the common justification given in push() with the heading's own, or with none.
    paragraph.text.set_justify(justify_of_code(static_cast<std::uint8_t>((kind - HEADING) % 6)));
    return made.front();
  }
  // The text is moved out before `made` is cleared, because the paragraph lives in it.
  Image image{kind == IMAGE_AFTER_BLOCK, std::move(paragraph.text)};
  image.text.set_justify(std::nullopt);
  made.clear();
  made.push_back(Block{std::move(image)});
  return made.front();
}

// Returns a copy, since the block may have been built in the local vector, which ends with the
// call.
Block DocumentBlocks::at(std::size_t index) const {
  std::vector<Block> made;
  return block(index, made);
}

}  // namespace vorn::markdown
