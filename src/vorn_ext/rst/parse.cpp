#include "vorn_ext/rst/parse.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <limits>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>

#include "vorn/cells.h"
#include "vorn/regex.h"
#include "vorn/text_case.h"
#include "vorn/utf8.h"
#include "vorn_ext/rst/inline_markup.h"
#include "vorn_ext/rst/parse_detail.h"

namespace vorn_ext::rst::parse {

namespace {

// Sizes in packed records: seven bits a byte, the high bit set on all but
// the last.
void write_count(std::string& out, std::size_t n) {
  while (n >= 0x80) {
    out += static_cast<char>((n & 0x7f) | 0x80);
    n >>= 7;
  }
  out += static_cast<char>(n);
}

std::size_t read_count(std::string_view in, std::size_t& at) {
  std::size_t n = 0;
  for (unsigned shift = 0;; shift += 7) {
    const auto byte = static_cast<unsigned char>(in[at++]);
    n |= static_cast<std::size_t>(byte & 0x7f) << shift;
    if (byte < 0x80) return n;
  }
}

void write_text(std::string& out, std::string_view text) {
  write_count(out, text.size());
  out.append(text);
}

std::string_view read_text(std::string_view in, std::size_t& at) {
  const std::size_t n = read_count(in, at);
  const std::string_view text = in.substr(at, n);
  at += n;
  return text;
}

void write_blocks(std::string& out, const std::vector<Block>& blocks);

void write_entry(std::string& out, const Field& field);
void read_entry(std::string_view in, std::size_t& at, Field& field);
void write_entry(std::string& out, const OptionItem& item);
void read_entry(std::string_view in, std::size_t& at, OptionItem& item);
void write_entry(std::string& out, const DefinitionItem& item);
void read_entry(std::string_view in, std::size_t& at, DefinitionItem& item);
void write_entry(std::string& out, const Block& block);
void read_entry(std::string_view in, std::size_t& at, Block& block);

// The entries of a field, option or definition list, or the children of a
// block: the small ones the document may pack, packed one after another
// while every one so far is one (a list may hold an entry for every few
// bytes of its source), and the others as they are. All are made into
// entries of their own when one that is not small joins them or when they
// are asked for whole.
template <typename T>
struct Entries {
  mutable std::vector<T> full;
  mutable std::string packed;
  mutable std::size_t count = 0;
  // How many of the packed ones the passes over the document may change.
  mutable std::size_t touched = 0;

  bool operator==(const Entries& other) const {
    expand();
    other.expand();
    return full == other.full;
  }
  // Each packed entry read into one in turn; `repacked`, when given,
  // receives each again after its visit.
  template <typename F>
  void each_packed(const F& visit, std::string* repacked = nullptr) const {
    const std::string_view records = packed;
    T entry;
    for (std::size_t at = 0; at < records.size();) {
      read_entry(records, at, entry);
      visit(entry);
      if (repacked != nullptr) write_entry(*repacked, entry);
    }
  }
  void expand() const {
    if (count == 0) return;
    std::vector<T> all;
    all.reserve(count + full.size());
    each_packed([&](T& entry) { all.push_back(std::move(entry)); });
    for (T& entry : full) all.push_back(std::move(entry));
    full.swap(all);
    std::string().swap(packed);
    count = 0;
    touched = 0;
  }
  void add(T entry);
  template <typename F>
  void each_marked(const F& visit) const {
    each_packed([&](const T& entry) { visit(entry, true); });
    for (const T& entry : full) visit(entry, false);
  }
  template <typename F>
  void each(const F& visit) {
    if (touched == 0) {
      each_packed(visit);
    } else {
      // What the visits change in the packed entries is packed again.
      std::string out;
      out.reserve(packed.size());
      each_packed(visit, &out);
      packed.swap(out);
    }
    for (T& entry : full) visit(entry);
  }
  // The entries `drop` holds for taken out, packed ones included; how many
  // are left.
  template <typename P>
  std::size_t erase_if(const P& drop) {
    bool any = false;
    each_packed([&](const T& entry) { any = any || drop(entry); });
    if (any) {
      std::string out;
      std::size_t kept = 0;
      each_packed([&](const T& entry) {
        if (drop(entry)) return;
        write_entry(out, entry);
        ++kept;
      });
      packed.swap(out);
      count = kept;
      touched = std::min(touched, kept);
    }
    std::erase_if(full, drop);
    return count + full.size();
  }
  void write(std::string& out) const;
  void read(std::string_view in, std::size_t& at);
};

}  // namespace

struct Block::Detail {
  // The fields of blocks of few kinds, held out of line again: a document
  // may hold a block with a name (an admonition, a directive, a list) for
  // every few bytes of its source.
  struct Rare {
    std::optional<std::string> language;
    Entries<DefinitionItem> definitions;
    Entries<Field> fields;
    Entries<OptionItem> options;
    std::vector<std::string> lines;
    std::string uri;
    std::string source;
    std::optional<std::string> alt;
    std::optional<std::string> subtitle;
    bool has_target = false;
    std::size_t columns = 0;
    std::size_t header_rows = 0;
    std::string cells;
    std::vector<std::size_t> cell_ends;
    // A paragraph's packed inline nodes, and how many.
    std::string inlines;
    std::size_t inline_count = 0;
    std::uint32_t inline_marks = 0;

    bool operator==(const Rare& other) const {
      return std::tie(language, definitions, fields, options, lines, uri, source, alt, subtitle, has_target, columns,
                      header_rows, cells, cell_ends, inlines, inline_count, inline_marks) ==
             std::tie(other.language, other.definitions, other.fields, other.options, other.lines, other.uri,
                      other.source, other.alt, other.subtitle, other.has_target, other.columns, other.header_rows,
                      other.cells, other.cell_ends, other.inlines, other.inline_count, other.inline_marks);
    }
  };

  // A list keeps its small items that the document may pack (see
  // Document) packed in one string, each as its number of blocks followed by
  // their records: a list may hold an item for every few bytes of its
  // source. The other items are held as they are, with where each stands
  // among all while some are packed. All are made into items of their own
  // when the items are asked for whole.
  struct Items {
    mutable std::vector<std::vector<Block>> items;
    mutable std::string texts;
    mutable std::size_t compact = 0;
    // How many of the packed items the passes over the document may change.
    mutable std::size_t touched = 0;
    // While some are packed: the place of each item held as it is.
    mutable std::vector<std::size_t> full_at;
    // Once one is: for each item held as it is, the block whose children
    // are its blocks when it is held as a body (its item left empty).
    mutable std::vector<std::optional<Block>> bodies;

    void expand() const {
      if (compact == 0 && bodies.empty()) return;
      std::vector<std::vector<Block>> all;
      all.reserve(compact + items.size());
      each_in_order([&](std::vector<Block>& item, bool, Block* body) {
        all.push_back(body != nullptr ? std::move(body->children()) : std::move(item));
      });
      items.swap(all);
      std::string().swap(texts);
      std::vector<std::size_t>().swap(full_at);
      std::vector<std::optional<Block>>().swap(bodies);
      compact = 0;
      touched = 0;
    }
    // Each item in order, told whether it was made for the call; the
    // packed ones read into one vector in turn. `repacked`, when given,
    // receives each packed item again after its visit.
    template <typename F>
    void each_in_order(const F& visit, std::string* repacked = nullptr) const {
      const std::string_view records = texts;
      std::vector<Block> item;
      std::size_t at = 0, j = 0;
      for (std::size_t place = 0;; ++place) {
        if (j < items.size() && (compact == 0 || full_at[j] == place || at == records.size())) {
          Block* body = j < bodies.size() && bodies[j] ? &*bodies[j] : nullptr;
          visit(items[j++], false, body);
          continue;
        }
        if (at == records.size()) break;
        item.resize(read_count(records, at));
        for (Block& b : item) Document::unpack(records, at, b);
        visit(item, true, static_cast<Block*>(nullptr));
        if (repacked != nullptr) write_blocks(*repacked, item);
      }
    }
  };
  // A block quote may hold a block for every few bytes of its source.
  Entries<Block> children;
  std::string name;

  Detail() = default;
  Detail(const Detail& other)
      : children(other.children), name(other.name), items_(other.items_ ? std::make_unique<Items>(*other.items_) : nullptr),
        rare_(other.rare_ ? std::make_unique<Rare>(*other.rare_) : nullptr) {}
  bool operator==(const Detail& other) const {
    return children == other.children && name == other.name && items() == other.items() && rare() == other.rare();
  }
  // Only lists and tables have items: held apart, so that the many blocks
  // with a name or children and no items are smaller.
  const Items& store() const {
    static const Items none;
    return items_ ? *items_ : none;
  }
  Items& store() {
    if (!items_) items_ = std::make_unique<Items>();
    return *items_;
  }
  const std::vector<std::vector<Block>>& items() const {
    store().expand();
    return store().items;
  }
  std::vector<std::vector<Block>>& items() {
    store().expand();
    return store().items;
  }
  const Rare& rare() const {
    static const Rare none;
    return rare_ ? *rare_ : none;
  }
  Rare& rare() {
    if (!rare_) rare_ = std::make_unique<Rare>();
    return *rare_;
  }
  Rare* held_rare() { return rare_.get(); }
  const Rare* held_rare() const { return rare_.get(); }

 private:
  friend class Document;
  std::unique_ptr<Items> items_;
  std::unique_ptr<Rare> rare_;
};

Block::Block(const Block& other)
    : kind(other.kind), text(other.text), content(other.content),
      detail_(other.detail_ ? std::make_unique<Detail>(*other.detail_) : nullptr) {}

Block& Block::operator=(const Block& other) {
  if (this != &other) *this = Block(other);
  return *this;
}

Block::Block() = default;
Block::Block(Block&&) noexcept = default;
Block& Block::operator=(Block&&) noexcept = default;
Block::~Block() = default;

bool Block::operator==(const Block& other) const {
  return kind == other.kind && text == other.text && content == other.content &&
         detail() == other.detail();
}

const Block::Detail& Block::detail() const {
  static const Detail none;
  return detail_ ? *detail_ : none;
}

bool Block::is_plain_line() const {
  return kind == Kind::Paragraph && content.empty() && !detail_ && text.find('\n') == std::string::npos;
}

bool Block::has_packed_inlines() const { return packed_inline_count() > 0; }

std::size_t Block::packed_inline_count() const {
  const Detail::Rare* r = detail_ ? detail_->held_rare() : nullptr;
  return r != nullptr ? r->inline_count : 0;
}

void Block::set_packed_inlines(std::string records, std::size_t count, std::uint32_t marks) {
  Detail::Rare& r = detail().rare();
  r.inlines = std::move(records);
  r.inline_count = count;
  r.inline_marks = marks;
}

std::uint32_t Block::packed_marks(const Inline& node) {
  const bool uri = node.refuri().has_value(), name = node.refname().has_value();
  return mark_of(node.kind) | (uri || name ? LINKED : 0) | (uri && name && node.kind == Inline::Kind::Reference ? EMBEDDED : 0);
}

bool Block::packed_inlines_hold(std::uint32_t marks) const {
  const Detail::Rare* r = detail_ ? detail_->held_rare() : nullptr;
  return r != nullptr && r->inline_count > 0 && (r->inline_marks & marks) != 0;
}

void Block::for_each_inline(const std::function<void(const Inline&)>& visit) const {
  for (const Inline& n : content) visit(n);
  if (!has_packed_inlines()) return;
  const std::string_view records = detail_->held_rare()->inlines;
  Inline node;
  for (std::size_t at = 0; at < records.size();) {
    detail::read_inline(records, at, node);
    visit(node);
  }
}

void Block::change_packed_inlines(const std::function<bool(Inline&)>& change) {
  if (!has_packed_inlines()) return;
  Detail::Rare& r = *detail_->held_rare();
  std::string& records = r.inlines;
  Inline node;
  std::size_t at = 0;
  // The nodes before the first changed one are kept as they are written.
  std::size_t first = 0;
  bool changed = false;
  std::uint32_t marks = 0;
  while (!changed && at < records.size()) {
    first = at;
    detail::read_inline(records, at, node);
    changed = change(node);
    if (!changed) marks |= packed_marks(node);
  }
  if (!changed) return;
  std::string out(records, 0, first);
  detail::write_inline(out, node);
  marks |= packed_marks(node);
  while (at < records.size()) {
    detail::read_inline(records, at, node);
    change(node);
    detail::write_inline(out, node);
    marks |= packed_marks(node);
  }
  out.shrink_to_fit();
  records = std::move(out);
  r.inline_marks = marks;
}

namespace {

// Whether inline markup holds what the passes over the document change: a
// reference to a target, a footnote or a substitution.
bool touched_inline(const Inline& n) {
  return n.kind == Inline::Kind::Reference || n.kind == Inline::Kind::FootnoteReference ||
         n.kind == Inline::Kind::SubstitutionReference || n.refuri() || n.refname();
}
bool touched_inlines(const std::vector<Inline>& nodes) { return std::any_of(nodes.begin(), nodes.end(), touched_inline); }

bool touched_packed(const Block& block) {
  return block.packed_inlines_hold(Block::mark_of(Inline::Kind::Reference) | Block::mark_of(Inline::Kind::FootnoteReference) |
                                   Block::mark_of(Inline::Kind::SubstitutionReference) | Block::LINKED);
}

// The most of Document::packable over blocks, or NO as soon as one is.
Document::Packing packable_blocks(const std::vector<Block>& blocks) {
  Document::Packing most = Document::Packing::KEPT;
  for (const Block& b : blocks) {
    const Document::Packing p = Document::packable(b);
    if (p == Document::Packing::NO) return p;
    most = std::max(most, p);
  }
  return most;
}

void write_optional(std::string& out, const std::optional<std::string>& text);
void read_optional(std::string_view in, std::size_t& at, std::optional<std::string>& text);

// The number of nodes, then each node.
void write_inlines(std::string& out, const std::vector<Inline>& nodes) {
  write_count(out, nodes.size());
  for (const Inline& n : nodes) detail::write_inline(out, n);
}

void read_inlines(std::string_view in, std::size_t& at, std::vector<Inline>& nodes) {
  nodes.resize(read_count(in, at));
  for (Inline& n : nodes) detail::read_inline(in, at, n);
}

void write_blocks(std::string& out, const std::vector<Block>& blocks) {
  write_count(out, blocks.size());
  for (const Block& b : blocks) Document::pack(b, out);
}

void read_blocks(std::string_view in, std::size_t& at, std::vector<Block>& blocks) {
  blocks.resize(read_count(in, at));
  for (Block& b : blocks) Document::unpack(in, at, b);
}

void write_optional(std::string& out, const std::optional<std::string>& text) {
  out += static_cast<char>(text ? 1 : 0);
  if (text) write_text(out, *text);
}

void read_optional(std::string_view in, std::size_t& at, std::optional<std::string>& text) {
  if (in[at++] == 0) text.reset();
  else text.emplace(read_text(in, at));
}

}  // namespace

// Each node: its kind, four times, plus one when it has a destination or a
// name to resolve; its text; then those two.
void detail::write_inline(std::string& out, const Inline& n) {
  const bool link = n.refuri() || n.refname();
  out += static_cast<char>(static_cast<unsigned>(n.kind) * 4 + (link ? 1 : 0));
  write_text(out, n.text);
  if (!link) return;
  write_optional(out, n.refuri());
  write_optional(out, n.refname());
}

void detail::read_inline(std::string_view in, std::size_t& at, Inline& n) {
  const auto head = static_cast<unsigned char>(in[at++]);
  n.reset(static_cast<Inline::Kind>(head / 4), read_text(in, at));
  if ((head & 1) == 0) return;
  std::optional<std::string> uri, name;
  read_optional(in, at, uri);
  read_optional(in, at, name);
  if (uri) n.set_refuri(std::move(*uri));
  if (name) n.set_refname(std::move(*name));
}

namespace {

void write_strings(std::string& out, const std::vector<std::string>& texts) {
  write_count(out, texts.size());
  for (const std::string& t : texts) write_text(out, t);
}

void read_strings(std::string_view in, std::size_t& at, std::vector<std::string>& texts) {
  texts.resize(read_count(in, at));
  for (std::string& t : texts) t.assign(read_text(in, at));
}

void write_entry(std::string& out, const DefinitionItem& item) {
  write_text(out, item.term);
  write_inlines(out, item.term_content);
  write_strings(out, item.classifiers);
  write_blocks(out, item.definition);
}

void read_entry(std::string_view in, std::size_t& at, DefinitionItem& item) {
  item.term.assign(read_text(in, at));
  read_inlines(in, at, item.term_content);
  read_strings(in, at, item.classifiers);
  read_blocks(in, at, item.definition);
}

void write_entry(std::string& out, const Field& field) {
  write_text(out, field.name);
  write_blocks(out, field.body);
}

void read_entry(std::string_view in, std::size_t& at, Field& field) {
  field.name.assign(read_text(in, at));
  read_blocks(in, at, field.body);
}

void write_entry(std::string& out, const OptionItem& item) {
  write_count(out, item.options.size());
  for (const auto& [option, argument] : item.options) {
    write_text(out, option);
    write_optional(out, argument);
  }
  write_blocks(out, item.description);
}

void read_entry(std::string_view in, std::size_t& at, OptionItem& item) {
  item.options.resize(read_count(in, at));
  for (auto& [option, argument] : item.options) {
    option.assign(read_text(in, at));
    read_optional(in, at, argument);
  }
  read_blocks(in, at, item.description);
}

void write_entry(std::string& out, const Block& block) { Document::pack(block, out); }
void read_entry(std::string_view in, std::size_t& at, Block& block) { Document::unpack(in, at, block); }

// Whether an entry may be packed, and whether the passes change it (see
// Document::packable). A term's inline markup may refer to something.
Document::Packing entry_packing(const Field& field) { return packable_blocks(field.body); }
Document::Packing entry_packing(const OptionItem& item) { return packable_blocks(item.description); }
Document::Packing entry_packing(const DefinitionItem& item) {
  const Document::Packing p = packable_blocks(item.definition);
  if (p == Document::Packing::KEPT && touched_inlines(item.term_content)) return Document::Packing::CHANGED;
  return p;
}
Document::Packing entry_packing(const Block& block) { return Document::packable(block); }

template <typename T>
void Entries<T>::add(T entry) {
  // As in a document, a large entry is held as it is.
  constexpr std::size_t LARGE = 64;
  if (full.empty()) {
    const Document::Packing packing = entry_packing(entry);
    if (packing != Document::Packing::NO) {
      const std::size_t start = packed.size();
      write_entry(packed, entry);
      if (packed.size() - start <= LARGE) {
        ++count;
        touched += packing == Document::Packing::CHANGED;
        return;
      }
      packed.resize(start);
    }
  }
  expand();
  full.push_back(std::move(entry));
}

template <typename T>
void Entries<T>::write(std::string& out) const {
  write_count(out, count);
  write_count(out, touched);
  write_text(out, packed);
  write_count(out, full.size());
  for (const T& entry : full) write_entry(out, entry);
}

template <typename T>
void Entries<T>::read(std::string_view in, std::size_t& at) {
  count = read_count(in, at);
  touched = read_count(in, at);
  packed.assign(read_text(in, at));
  full.resize(read_count(in, at));
  for (T& entry : full) read_entry(in, at, entry);
}

constexpr unsigned HAS_DETAIL = 1, HAS_RARE = 2, HAS_CONTENT = 4;

}  // namespace

// Footnotes without a label, titles with inline markup, literal blocks
// without a language, and inline markup that refers to something are
// changed by the passes.
Document::Packing Document::packable(const Block& block) {
  using K = Block::Kind;
  Packing most = Packing::KEPT;
  if ((block.kind == K::Footnote && block.name().empty()) || (block.kind == K::Title && !block.content.empty()) ||
      (block.kind == K::LiteralBlock && !block.language()) || touched_inlines(block.content) ||
      touched_packed(block))
    most = Packing::CHANGED;
  if (!block.detail_) return most;
  const Block::Detail& d = *block.detail_;
  auto add = [&](Packing p) {
    most = std::max(most, p);
    return p != Packing::NO;
  };
  if (d.children.touched > 0) most = Packing::CHANGED;
  for (const Block& child : d.children.full)
    if (!add(packable(child))) return Packing::NO;
  if (d.items_) {
    // A list with items of its own has an item that could not be packed; a
    // table's cells are looked at.
    if (!d.items_->items.empty() && (block.kind != K::Table || d.items_->compact > 0)) return Packing::NO;
    for (const std::vector<Block>& item : d.items_->items)
      if (!add(packable_blocks(item))) return Packing::NO;
    if (d.items_->touched > 0) most = Packing::CHANGED;
  }
  if (!d.rare_) return most;
  const Block::Detail::Rare& r = *d.rare_;
  if (r.definitions.touched > 0 || r.fields.touched > 0 || r.options.touched > 0) most = Packing::CHANGED;
  for (const DefinitionItem& item : r.definitions.full)
    if (!add(entry_packing(item))) return Packing::NO;
  for (const Field& f : r.fields.full)
    if (!add(packable_blocks(f.body))) return Packing::NO;
  for (const OptionItem& o : r.options.full)
    if (!add(packable_blocks(o.description))) return Packing::NO;
  return most;
}

// A record: the kind, eight times, plus the parts the block has (a name,
// children or items; fields of few kinds; inline markup); the text; the
// inline markup; then the name, the children, the items and the fields of
// few kinds, when it has them.
void Document::pack(const Block& block, std::string& out) {
  const Block::Detail* d = block.detail_.get();
  const Block::Detail::Rare* r = d != nullptr ? d->rare_.get() : nullptr;
  out += static_cast<char>(static_cast<unsigned>(block.kind) * 8 + (d != nullptr ? HAS_DETAIL : 0) +
                           (r != nullptr ? HAS_RARE : 0) + (block.content.empty() ? 0 : HAS_CONTENT));
  write_text(out, block.text);
  if (!block.content.empty()) write_inlines(out, block.content);
  if (d == nullptr) return;
  write_text(out, d->name);
  d->children.write(out);
  // The items, all packed.
  const Block::Detail::Items* s = d->items_.get();
  write_count(out, s != nullptr ? s->compact + s->items.size() : 0);
  write_count(out, s != nullptr ? s->touched + s->items.size() : 0);
  if (s != nullptr) {
    std::string packed = s->texts;
    for (const std::vector<Block>& item : s->items) write_blocks(packed, item);
    write_text(out, packed);
  } else {
    write_text(out, {});
  }
  if (r == nullptr) return;
  write_optional(out, r->language);
  r->definitions.write(out);
  r->fields.write(out);
  r->options.write(out);
  write_strings(out, r->lines);
  write_text(out, r->uri);
  write_text(out, r->source);
  write_optional(out, r->alt);
  write_optional(out, r->subtitle);
  // Whether the block has a target, plus two when it holds packed inline
  // nodes, which come last.
  out += static_cast<char>((r->has_target ? 1 : 0) + (r->inline_count > 0 ? 2 : 0));
  write_count(out, r->columns);
  write_count(out, r->header_rows);
  write_text(out, r->cells);
  write_count(out, r->cell_ends.size());
  for (const std::size_t end : r->cell_ends) write_count(out, end);
  if (r->inline_count == 0) return;
  write_count(out, r->inline_count);
  write_count(out, r->inline_marks);
  write_text(out, r->inlines);
}

void Document::unpack(std::string_view records, std::size_t& at, Block& into) {
  // What `into` held before is written over, its room kept.
  const auto head = static_cast<unsigned char>(records[at++]);
  into.kind = static_cast<Block::Kind>(head / 8);
  into.text.assign(read_text(records, at));
  if ((head & HAS_CONTENT) != 0) read_inlines(records, at, into.content);
  else into.content.clear();
  if ((head & HAS_DETAIL) == 0) {
    into.detail_.reset();
    return;
  }
  Block::Detail& d = into.detail();
  d.name.assign(read_text(records, at));
  d.children.read(records, at);
  const std::size_t items = read_count(records, at);
  const std::size_t touched = read_count(records, at);
  const std::string_view texts = read_text(records, at);
  if (items > 0) {
    Block::Detail::Items& s = d.store();
    s.items.clear();
    s.full_at.clear();
    s.bodies.clear();
    s.texts.assign(texts);
    s.compact = items;
    s.touched = touched;
  } else {
    d.items_.reset();
  }
  if ((head & HAS_RARE) == 0) {
    d.rare_.reset();
    return;
  }
  Block::Detail::Rare& r = d.rare();
  read_optional(records, at, r.language);
  r.definitions.read(records, at);
  r.fields.read(records, at);
  r.options.read(records, at);
  read_strings(records, at, r.lines);
  r.uri.assign(read_text(records, at));
  r.source.assign(read_text(records, at));
  read_optional(records, at, r.alt);
  read_optional(records, at, r.subtitle);
  const auto flags = static_cast<unsigned char>(records[at++]);
  r.has_target = (flags & 1) != 0;
  r.columns = read_count(records, at);
  r.header_rows = read_count(records, at);
  r.cells.assign(read_text(records, at));
  r.cell_ends.resize(read_count(records, at));
  for (std::size_t& end : r.cell_ends) end = read_count(records, at);
  if ((flags & 2) == 0) {
    r.inline_count = 0;
    r.inline_marks = 0;
    r.inlines.clear();
    return;
  }
  r.inline_count = read_count(records, at);
  r.inline_marks = static_cast<std::uint32_t>(read_count(records, at));
  r.inlines.assign(read_text(records, at));
}

void Document::push_back(Block block) {
  // The blocks up to the first that is not a target or a substitution
  // definition stay unpacked: the document's settings are looked for there.
  if (!settled_ && block.kind != Block::Kind::Target && block.kind != Block::Kind::Substitution) {
    settled_ = true;
    blocks_.push_back(std::move(block));
    return;
  }
  // A block of many bytes is held as it is: what it holds is small beside
  // its text, and it is not made again at each visit.
  constexpr std::size_t LARGE = 64;
  if (block.has_packed_inlines()) {
    blocks_.push_back(std::move(block));
    return;
  }
  const Packing packing = packable(block);
  if (packing != Packing::NO) {
    scratch_.clear();
    pack(block, scratch_);
  }
  if (packing == Packing::NO || scratch_.size() > LARGE) {
    blocks_.push_back(std::move(block));
    return;
  }
  if (runs_.empty() || runs_.back().at + 1 != blocks_.size()) {
    runs_.push_back(Run{blocks_.size(), 0, {}, 0});
    blocks_.emplace_back();
  }
  Run& run = runs_.back();
  if (packing == Packing::CHANGED && run.touched++ == 0) run.changed.assign(run.records, false);
  if (run.touched > 0) run.changed.push_back(packing == Packing::CHANGED);
  ++run.records;
  blocks_.back().text += scratch_;
}

void Document::repack(std::string& records, const std::vector<bool>& changed,
                      const std::function<void(Block&)>& visit) {
  std::string out;
  out.reserve(records.size());
  Block packed;
  std::size_t k = 0;
  for (std::size_t at = 0; at < records.size(); ++k) {
    const std::size_t start = at;
    unpack(records, at, packed);
    visit(packed);
    if (changed[k]) pack(packed, out);
    else out.append(records, start, at - start);
  }
  records.swap(out);
}

void Document::erase(const Block* block) {
  const auto at = static_cast<std::size_t>(std::find_if(blocks_.begin(), blocks_.end(), [&](const Block& b) { return &b == block; }) - blocks_.begin());
  if (at == blocks_.size()) return;
  blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(at));
  for (Run& run : runs_)
    if (run.at > at) --run.at;
}

Block::Detail& Block::detail() {
  if (!detail_) detail_ = std::make_unique<Detail>();
  return *detail_;
}

const std::vector<Block>& Block::children() const {
  detail().children.expand();
  return detail().children.full;
}
std::vector<Block>& Block::children() {
  detail().children.expand();
  return detail().children.full;
}
std::size_t Block::child_count() const {
  const Entries<Block>& c = detail().children;
  return c.count + c.full.size();
}
const Block* Block::last_held_child() const {
  const std::vector<Block>& held = detail().children.full;
  return held.empty() ? nullptr : &held.back();
}
void Block::add_child(Block child) { detail().children.add(std::move(child)); }
void Block::hold_child(Block child) { detail().children.full.push_back(std::move(child)); }
void Block::for_each_child(const std::function<void(const Block&)>& visit) const {
  detail().children.each_marked([&](const Block& child, bool) { visit(child); });
}
void Block::for_each_child_marked(const std::function<void(const Block&, bool)>& visit) const {
  detail().children.each_marked(visit);
}
void Block::for_each_child(const std::function<void(Block&)>& visit) {
  if (detail_) detail_->children.each(visit);
}
const std::string& Block::name() const { return detail().name; }
std::string& Block::name() { return detail().name; }
const std::optional<std::string>& Block::language() const { return detail().rare().language; }
std::optional<std::string>& Block::language() { return detail().rare().language; }
const std::vector<std::vector<Block>>& Block::items() const { return detail().items(); }
std::vector<std::vector<Block>>& Block::items() { return detail().items(); }
std::size_t Block::item_count() const {
  const Detail::Items& s = detail().store();
  return s.compact + s.items.size();
}
void Block::add_item(std::vector<Block> item) {
  Detail::Items& s = detail().store();
  // As in a document, a large item is held as it is.
  constexpr std::size_t LARGE = 64;
  const Document::Packing packing = packable_blocks(item);
  if (packing != Document::Packing::NO) {
    const std::size_t start = s.texts.size();
    write_blocks(s.texts, item);
    if (s.texts.size() - start <= LARGE) {
      if (s.compact == 0) {
        s.full_at.resize(s.items.size());
        for (std::size_t k = 0; k < s.full_at.size(); ++k) s.full_at[k] = k;
      }
      ++s.compact;
      s.touched += packing == Document::Packing::CHANGED;
      return;
    }
    s.texts.resize(start);
  }
  if (s.compact > 0) s.full_at.push_back(s.compact + s.items.size());
  s.items.push_back(std::move(item));
}
void Block::add_item_held(std::vector<Block> first, std::optional<Block> body) {
  if (!body) {
    add_item(std::move(first));
    return;
  }
  Detail::Items& s = detail().store();
  if (s.compact > 0) s.full_at.push_back(s.compact + s.items.size());
  s.bodies.resize(s.items.size());
  s.bodies.push_back(std::move(body));
  s.items.emplace_back();
}
void Block::for_each_item_held(const std::function<void(const std::vector<Block>*, const Block*, bool)>& visit) const {
  detail().store().each_in_order([&](const std::vector<Block>& item, bool packed, const Block* body) {
    if (body != nullptr) visit(nullptr, body, false);
    else visit(&item, nullptr, packed);
  });
}
void Block::for_each_item_held(const std::function<void(std::vector<Block>*, Block*)>& visit) {
  Detail::Items& s = detail().store();
  auto each = [&](std::vector<Block>& item, bool, Block* body) {
    if (body != nullptr) visit(nullptr, body);
    else visit(&item, nullptr);
  };
  if (s.touched == 0) {
    s.each_in_order(each);
    return;
  }
  // What the visits change in the packed items is packed again.
  std::string out;
  out.reserve(s.texts.size());
  s.each_in_order(each, &out);
  s.texts.swap(out);
}
void Block::for_each_item(const std::function<void(const std::vector<Block>&)>& visit) const {
  for_each_item_marked([&](const std::vector<Block>& item, bool) { visit(item); });
}
void Block::for_each_item_marked(const std::function<void(const std::vector<Block>&, bool)>& visit) const {
  detail().store().each_in_order([&](const std::vector<Block>& item, bool packed, const Block* body) {
    if (body == nullptr) {
      visit(item, packed);
      return;
    }
    // The blocks of a body, made for the call.
    std::vector<Block> blocks;
    body->for_each_child([&](const Block& b) { blocks.push_back(b); });
    visit(blocks, true);
  });
}
void Block::for_each_item(const std::function<void(std::vector<Block>&)>& visit) {
  for_each_item_held([&](std::vector<Block>* item, Block* body) { visit(item != nullptr ? *item : body->children()); });
}
const std::vector<DefinitionItem>& Block::definitions() const {
  detail().rare().definitions.expand();
  return detail().rare().definitions.full;
}
std::vector<DefinitionItem>& Block::definitions() {
  detail().rare().definitions.expand();
  return detail().rare().definitions.full;
}
void Block::add_definition(DefinitionItem item) { detail().rare().definitions.add(std::move(item)); }
void Block::for_each_definition(const std::function<void(const DefinitionItem&)>& visit) const {
  detail().rare().definitions.each_marked([&](const DefinitionItem& item, bool) { visit(item); });
}
void Block::for_each_definition_marked(const std::function<void(const DefinitionItem&, bool)>& visit) const {
  detail().rare().definitions.each_marked(visit);
}
void Block::for_each_definition(const std::function<void(DefinitionItem&)>& visit) {
  Detail::Rare* held = detail_ ? detail_->held_rare() : nullptr;
  if (held != nullptr) held->definitions.each(visit);
}
const std::vector<Field>& Block::fields() const {
  detail().rare().fields.expand();
  return detail().rare().fields.full;
}
std::vector<Field>& Block::fields() {
  detail().rare().fields.expand();
  return detail().rare().fields.full;
}
void Block::add_field(Field field) { detail().rare().fields.add(std::move(field)); }
std::size_t Block::erase_fields_if(const std::function<bool(const Field&)>& drop) {
  return detail().rare().fields.erase_if(drop);
}
void Block::for_each_field(const std::function<void(const Field&)>& visit) const {
  detail().rare().fields.each_marked([&](const Field& f, bool) { visit(f); });
}
void Block::for_each_field_marked(const std::function<void(const Field&, bool)>& visit) const {
  detail().rare().fields.each_marked(visit);
}
void Block::for_each_field(const std::function<void(Field&)>& visit) {
  Detail::Rare* held = detail_ ? detail_->held_rare() : nullptr;
  if (held != nullptr) held->fields.each(visit);
}
const std::vector<OptionItem>& Block::options() const {
  detail().rare().options.expand();
  return detail().rare().options.full;
}
std::vector<OptionItem>& Block::options() {
  detail().rare().options.expand();
  return detail().rare().options.full;
}
void Block::add_option(OptionItem item) { detail().rare().options.add(std::move(item)); }
void Block::for_each_option(const std::function<void(const OptionItem&)>& visit) const {
  detail().rare().options.each_marked([&](const OptionItem& o, bool) { visit(o); });
}
void Block::for_each_option_marked(const std::function<void(const OptionItem&, bool)>& visit) const {
  detail().rare().options.each_marked(visit);
}
void Block::for_each_option(const std::function<void(OptionItem&)>& visit) {
  Detail::Rare* held = detail_ ? detail_->held_rare() : nullptr;
  if (held != nullptr) held->options.each(visit);
}
const std::vector<std::string>& Block::lines() const { return detail().rare().lines; }
std::vector<std::string>& Block::lines() { return detail().rare().lines; }
const std::string& Block::uri() const { return detail().rare().uri; }
std::string& Block::uri() { return detail().rare().uri; }
const std::string& Block::source() const { return detail().rare().source; }
std::string& Block::source() { return detail().rare().source; }
const std::optional<std::string>& Block::alt() const { return detail().rare().alt; }
std::optional<std::string>& Block::alt() { return detail().rare().alt; }
const std::optional<std::string>& Block::subtitle() const { return detail().rare().subtitle; }
std::optional<std::string>& Block::subtitle() { return detail().rare().subtitle; }
bool Block::has_target() const { return detail().rare().has_target; }
void Block::set_has_target(bool on) { detail().rare().has_target = on; }
std::size_t Block::columns() const { return detail().rare().columns; }
std::size_t& Block::columns() { return detail().rare().columns; }
std::size_t Block::header_rows() const { return detail().rare().header_rows; }
std::size_t& Block::header_rows() { return detail().rare().header_rows; }
std::size_t Block::cell_count() const { return detail().rare().cell_ends.size(); }
std::string_view Block::cell(std::size_t k) const {
  const Detail::Rare& d = detail().rare();
  const std::size_t start = k == 0 ? 0 : d.cell_ends[k - 1];
  return std::string_view(d.cells).substr(start, d.cell_ends[k] - start);
}
void Block::add_cell(std::string_view text) {
  Detail::Rare& d = detail().rare();
  d.cells.append(text);
  d.cell_ends.push_back(d.cells.size());
}
void Block::reserve_cells(std::size_t count) { detail().rare().cell_ends.reserve(count); }

Block cell_paragraph(std::string_view text) {
  Block p;
  p.kind = Block::Kind::Paragraph;
  if (inline_markup::reads_as_text(text)) p.content.emplace_back(Inline::Kind::Text, std::string(text));
  else p.content = inline_markup::parse_inline(text);
  return p;
}

std::vector<Block> children_and_cells(const Block& block) {
  std::vector<Block> out = block.children();
  for (std::size_t k = 0; k < block.cell_count(); ++k) out.push_back(cell_paragraph(block.cell(k)));
  return out;
}

bool DefinitionItem::operator==(const DefinitionItem&) const = default;
bool Field::operator==(const Field&) const = default;
bool OptionItem::operator==(const OptionItem&) const = default;

namespace detail {

const Patterns& patterns() {
  // Word characters of \w are Unicode letters, marks, digits and connector
  // punctuation: the engine compiles in UTF mode with Unicode classes.
  struct Compiled {
    std::optional<vorn::Regex> bullet, enumerator, field, option_part, option, substitution, target,
        footnote, directive;
    Patterns view{};
  };
  static const Compiled compiled = [] {
    Compiled c;
    auto make = [](std::string_view pattern) -> std::optional<vorn::Regex> {
      auto r = vorn::Regex::compile(pattern);
      if (!r) return std::nullopt;
      return std::move(r).value();
    };
    const std::string one_option = R"((?:--?[\w][\w-]*|/\w)(?:[ =](?:<[^>]+>|[\w][\w-]*))?)";
    c.bullet = make("^([-*+\\x{2022}\\x{2023}\\x{2043}])( +|$)");
    c.enumerator = make(R"(^(\(?)([0-9]+|#|[a-zA-Z]|[ivxlcdm]+|[IVXLCDM]+)([.)])( +|$))");
    c.field = make(R"(^:((?:\\.|[^:\\])+):( +|$))");
    c.option_part = make(R"(^(--?[\w][\w-]*|/\w)([ =](?:<[^>]+>|[\w][\w-]*))?$)");
    c.option = make("^(" + one_option + "(?:, " + one_option + ")*)(  +|$)");
    c.substitution = make(R"(^\.\. +\|([^|]+)\| +([\w][\w:+.-]*)::( +|$)(.*)$)");
    c.target = make(R"(^\.\. +_((?:`[^`]+`)|(?:[^:]|\\:)+):( +|$)(.*)$)");
    c.footnote = make(R"(^\.\. +\[([^\]]+)\]( +|$)(.*)$)");
    // A blank may stand before the "::" (".. note ::"), as docutils reads it.
    c.directive = make(R"(^\.\. +([\w][\w:+.-]*[\w]) ?::( +|$)(.*)$)");
    auto ptr = [](const std::optional<vorn::Regex>& r) { return r ? &*r : nullptr; };
    c.view = Patterns{ptr(c.bullet),       ptr(c.enumerator), ptr(c.field),
                      ptr(c.option_part),  ptr(c.option),     ptr(c.substitution),
                      ptr(c.target),       ptr(c.footnote),   ptr(c.directive)};
    return c;
  }();
  return compiled.view;
}

std::optional<std::vector<std::string>> captures(const vorn::Regex* regex, std::string_view line) {
  if (regex == nullptr) return std::nullopt;
  vorn::MatchIter it(*regex, line);
  if (!it.next() || it.range().start != 0) return std::nullopt;
  std::vector<std::string> groups;
  groups.reserve(regex->group_count() + 1);
  for (std::uint32_t g = 0; g <= regex->group_count(); ++g) {
    const std::optional<vorn::ByteRange> r = it.group(g);
    groups.emplace_back(r ? line.substr(r->start, r->end - r->start) : std::string_view());
  }
  return groups;
}

bool is_space(char32_t c) {
  if (c < 0x80) return (c >= 0x09 && c <= 0x0D) || c == 0x20;
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE) != 0;
}

bool is_alnum(char32_t c) {
  if (c < 0x80) return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
  if (c > 0x10FFFF) return false;
  const auto u = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(u, UCHAR_ALPHABETIC)) return true;
  const std::int8_t t = u_charType(u);
  return t == U_DECIMAL_DIGIT_NUMBER || t == U_LETTER_NUMBER || t == U_OTHER_NUMBER;
}

std::string_view trim_start(std::string_view text) {
  std::size_t start = 0;
  char32_t c = 0;
  while (start < text.size()) {
    const std::size_t n = vorn::utf8::decode(text, start, c);
    if (!is_space(c)) break;
    start += n;
  }
  return text.substr(start);
}

std::string_view trim(std::string_view text) {
  text = trim_start(text);
  std::size_t end = text.size();
  char32_t c = 0;
  while (end > 0) {
    const std::size_t begin = vorn::utf8::floor_boundary(text, end - 1);
    vorn::utf8::decode(text, begin, c);
    if (!is_space(c)) break;
    end = begin;
  }
  return text.substr(0, end);
}

bool title_node(const Inline& n) {
  return n.kind == Inline::Kind::FootnoteReference || n.kind == Inline::Kind::SubstitutionReference ||
         (n.kind == Inline::Kind::Reference && (n.refuri() || n.refname()));
}

std::string plain(std::string_view text) { return inline_text(inline_markup::parse_inline(text)); }

Block title(std::string_view text) {
  Block b;
  b.kind = Block::Kind::Title;
  std::vector<Inline> nodes = inline_markup::parse_inline(text);
  b.text = inline_text(nodes);
  // Footnote references keep their nodes until the footnotes are labelled;
  // substitutions and links keep theirs to be expanded and linked.
  if (std::any_of(nodes.begin(), nodes.end(), [](const Inline& n) { return title_node(n); })) b.content = std::move(nodes);
  return b;
}

bool is_simple_border(std::string_view line) {
  if (line.empty() || line[0] != '=' || line.find(' ') == std::string_view::npos) return false;
  return line.find_first_not_of("= ") == std::string_view::npos;
}

}  // namespace detail

using namespace detail;

// ---- Model ----

std::string inline_text(const std::vector<Inline>& nodes) {
  std::string out;
  for (const Inline& n : nodes) out += n.text;
  return out;
}

std::string join(const std::vector<std::string>& parts) {
  std::string out;
  for (std::size_t k = 0; k < parts.size(); ++k) {
    if (k > 0) out += "\n\n";
    out += parts[k];
  }
  return out;
}

std::string blocks_text(std::span<const Block> blocks) {
  std::string out;
  for (std::size_t k = 0; k < blocks.size(); ++k) {
    if (k > 0) out += "\n\n";
    out += blocks[k].astext();
  }
  return out;
}

std::string Block::children_text() const {
  std::string out;
  bool first = true;
  for_each_child([&](const Block& child) {
    if (!first) out += "\n\n";
    first = false;
    out += child.astext();
  });
  return out;
}

std::string Block::astext() const {
  switch (kind) {
    case Kind::Title:
    case Kind::LiteralBlock:
    case Kind::DoctestBlock:
    case Kind::Math:
    case Kind::Raw:
      return text;
    case Kind::Paragraph: {
      if (!has_packed_inlines()) return content.empty() ? text : inline_text(content);
      std::string out;
      for_each_inline([&](const Inline& n) { out += n.text; });
      return out;
    }
    case Kind::Attribution:
    case Kind::Substitution:
      return inline_text(content);
    case Kind::BulletList:
    case Kind::EnumeratedList: {
      std::vector<std::string> parts;
      for_each_item([&](const std::vector<Block>& item) { parts.push_back(blocks_text(item)); });
      return join(parts);
    }
    case Kind::DefinitionList: {
      std::vector<std::string> parts;
      for_each_definition([&](const DefinitionItem& item) {
        std::vector<std::string> p{item.term};
        p.insert(p.end(), item.classifiers.begin(), item.classifiers.end());
        p.push_back(blocks_text(item.definition));
        parts.push_back(join(p));
      });
      return join(parts);
    }
    case Kind::FieldList: {
      std::vector<std::string> parts;
      for_each_field([&](const Field& f) { parts.push_back(join({f.name, blocks_text(f.body)})); });
      return join(parts);
    }
    case Kind::OptionList: {
      std::vector<std::string> parts;
      for_each_option([&](const OptionItem& item) {
        std::string head;
        for (std::size_t k = 0; k < item.options.size(); ++k) {
          if (k > 0) head += ", ";
          head += item.options[k].first;
          if (item.options[k].second) head += *item.options[k].second;
        }
        parts.push_back(join({head, blocks_text(item.description)}));
      });
      return join(parts);
    }
    case Kind::Table: {
      if (cell_count() > 0) return blocks_text(children_and_cells(*this));
      std::vector<std::string> parts;
      for (const auto& cell : items()) parts.push_back(blocks_text(cell));
      return join(parts);
    }
    case Kind::Directive:
      return join({name(), text, blocks_text(children())});
    case Kind::Image:
      return children_text();
    case Kind::Container:
    case Kind::BlockQuote:
      return children_text();
    case Kind::Admonition:
      return children_text();
    case Kind::LineBlock:
      return join(lines());
    case Kind::Footnote:
      return name().empty() ? blocks_text(children()) : join({name(), blocks_text(children())});
    case Kind::Citation:
      return join({name(), blocks_text(children())});
    case Kind::Sidebar: {
      std::vector<std::string> p{name()};
      if (subtitle()) p.push_back(*subtitle());
      p.push_back(children_text());
      return join(p);
    }
    case Kind::Transition:
    case Kind::Target:
      return {};
  }
  return {};
}

namespace {

template <typename B, typename F>
void walk_block(B& b, const F& visit);

// Over a block list, const or not.
template <typename V, typename F>
void walk_blocks(V& blocks, const F& visit) {
  for (auto& b : blocks) walk_block(b, visit);
}
template <typename F>
void walk_blocks(Document& blocks, const F& visit) {
  blocks.for_each([&](Block& b) { walk_block(b, visit); });
}
template <typename F>
void walk_blocks(const Document& blocks, const F& visit) {
  blocks.for_each([&](const Block& b) { walk_block(b, visit); });
}

template <typename B, typename F>
void walk_block(B& b, const F& visit) {
  {
    visit(b);
    // Reading the children of a block that has none makes none.
    if (std::as_const(b).child_count() > 0)
      b.for_each_child([&](std::conditional_t<std::is_const_v<B>, const Block, Block>& child) { walk_block(child, visit); });
    if (b.kind == Block::Kind::BulletList || b.kind == Block::Kind::EnumeratedList)
      b.for_each_item_held([&](std::conditional_t<std::is_const_v<B>, const std::vector<Block>, std::vector<Block>>* item,
                               std::conditional_t<std::is_const_v<B>, const Block, Block>* body, auto... packed) {
        static_assert(sizeof...(packed) <= 1);
        if (item != nullptr) walk_blocks(*item, visit);
        else
          body->for_each_child([&](std::conditional_t<std::is_const_v<B>, const Block, Block>& child) { walk_block(child, visit); });
      });
    if (b.kind == Block::Kind::Table)
      for (auto& item : b.items()) walk_blocks(item, visit);
    if (b.kind == Block::Kind::DefinitionList)
      b.for_each_definition([&](std::conditional_t<std::is_const_v<B>, const DefinitionItem, DefinitionItem>& d) {
        walk_blocks(d.definition, visit);
      });
    if (b.kind == Block::Kind::FieldList)
      b.for_each_field([&](std::conditional_t<std::is_const_v<B>, const Field, Field>& f) { walk_blocks(f.body, visit); });
    if (b.kind == Block::Kind::OptionList)
      b.for_each_option([&](std::conditional_t<std::is_const_v<B>, const OptionItem, OptionItem>& o) {
        walk_blocks(o.description, visit);
      });
  }
}

// The link targets of the blocks, `also` called on each block as they are
// looked at.
template <typename Blocks, typename F>
std::unordered_map<std::string, std::string> targets_of(const Blocks& blocks, const F& also);
template <typename Blocks>
std::unordered_map<std::string, std::string> targets_of(const Blocks& blocks) {
  return targets_of(blocks, [](const Block&) {});
}

// The labels of a document's footnotes: auto-numbered footnotes take the
// numbers from 1 up that no numbered footnote uses, in document order;
// auto-symbol footnotes the symbols.
struct FootnoteLabels {
  std::vector<std::string> anonymous, symbol;
  std::unordered_map<std::string, std::string> named;
  std::size_t anonymous_refs = 0, symbol_refs = 0;

  // The labels as written of the footnotes to label, in order, then the
  // labels they take.
  std::vector<std::string> notes;
  std::vector<std::string> used;
  std::size_t labelled = 0;
  void collect(const Block& b) {
    if (b.kind != Block::Kind::Footnote) return;
    if (!b.name().empty()) used.push_back(b.name());
    else notes.push_back(b.text);
  }

  void label() {
    std::sort(used.begin(), used.end());
    std::size_t number = 0, symbols = 0;
    for (std::string& note : notes) {
      if (note == "*") {
        note = footnote_symbol(symbols++);
        symbol.push_back(note);
        continue;
      }
      std::string label;
      do label = std::to_string(++number);
      while (std::binary_search(used.begin(), used.end(), label));
      if (note == "#") anonymous.push_back(label);
      else named.emplace(normalize_name(note), label);
      note = std::move(label);
    }
  }

  // References take the label of their footnote: "[#]_" and "[*]_" those
  // of such footnotes in order, "[#name]_" that of its name. They become
  // plain text, the label in brackets ("[1]"); a reference without its
  // footnote stays as written.
  void apply(Block& b) {
    // The footnotes met in the same order as when they were gathered.
    if (b.kind == Block::Kind::Footnote && std::as_const(b).name().empty() && labelled < notes.size())
      b.name() = notes[labelled++];
    auto relabel = [&](Inline& n) {
      if (n.kind != Inline::Kind::FootnoteReference) return false;
      std::optional<std::string> label;
      if (n.text == "#") {
        if (anonymous_refs < anonymous.size()) label = anonymous[anonymous_refs++];
      } else if (n.text == "*") {
        if (symbol_refs < symbol.size()) label = symbol[symbol_refs++];
      } else {
        if (const auto found = named.find(normalize_name(n.text)); found != named.end()) label = found->second;
      }
      n = Inline(Inline::Kind::Text, label ? "[" + *label + "]" : "[" + n.text + "]_");
      return true;
    };
    for (Inline& n : b.content) relabel(n);
    if (b.packed_inlines_hold(Block::mark_of(Inline::Kind::FootnoteReference))) b.change_packed_inlines(relabel);
    // A title keeps only its text, but for its substitutions and links.
    if (b.kind == Block::Kind::Title && !b.content.empty() &&
        std::none_of(b.content.begin(), b.content.end(), [](const Inline& n) { return detail::title_node(n); })) {
      b.text = inline_text(b.content);
      b.content.clear();
    }
  }
};

// The inline nodes of a block that may hold references: its content, and a
// definition list's terms.
template <typename B, typename F>
void each_inline_list(B& b, const F& visit) {
  visit(b.content);
  if (b.kind == Block::Kind::DefinitionList)
    b.for_each_definition([&](std::conditional_t<std::is_const_v<B>, const DefinitionItem, DefinitionItem>& d) {
      visit(d.term_content);
    });
}

bool is_anonymous(const Inline& n) {
  return (n.kind == Inline::Kind::Reference && !n.refuri() && !n.refname()) ||
         (n.kind == Inline::Kind::SubstitutionReference && n.refname() && n.refname()->empty());
}

// References take the URIs of their targets, wherever the targets stand:
// named ones by name, anonymous ones those of the anonymous targets in
// order.
struct LinkResolution {
  std::unordered_map<std::string, std::string> named;
  std::vector<std::optional<std::string>> anonymous;
  std::size_t next = 0;

  // The anonymous targets in order: a URI, or the name of a target, when
  // `named` is not yet known.
  std::vector<std::pair<std::string, bool>> anonymous_targets;
  void collect(const Block& b) {
    if (b.kind != Block::Kind::Target || b.lines().empty() || b.lines()[0] != "_") return;
    if (!b.uri().empty()) anonymous_targets.emplace_back(b.uri(), true);
    else anonymous_targets.emplace_back(b.text, false);
  }
  void settle(std::unordered_map<std::string, std::string> targets) {
    named = std::move(targets);
    for (auto& [text, uri] : anonymous_targets) {
      if (uri) anonymous.emplace_back(std::move(text));
      else if (const auto found = named.find(text); found != named.end()) anonymous.emplace_back(found->second);
      else anonymous.emplace_back();
    }
  }

  void apply(Block& b) {
    // Whether the node took a destination.
    auto resolve = [&](Inline& n) {
      if (n.kind != Inline::Kind::Reference && n.kind != Inline::Kind::SubstitutionReference) return false;
      if (n.refuri()) return false;
      if (is_anonymous(n)) {
        const bool found = next < anonymous.size() && anonymous[next];
        if (found) n.set_refuri(*anonymous[next]);
        ++next;
        return found;
      }
      if (n.refname()) {
        if (const auto found = named.find(*n.refname()); found != named.end()) {
          n.set_refuri(found->second);
          return true;
        }
      }
      return false;
    };
    each_inline_list(b, [&](std::vector<Inline>& nodes) {
      for (Inline& n : nodes) resolve(n);
    });
    if (b.packed_inlines_hold(Block::mark_of(Inline::Kind::Reference) | Block::mark_of(Inline::Kind::SubstitutionReference)))
      b.change_packed_inlines(resolve);
  }
};

// ".. highlight:: LANGUAGE" gives the literal blocks after it that name no
// language of their own that language, to the next such directive.
struct Highlight {
  std::optional<std::string> language;

  void apply(Block& b) {
    if (b.kind == Block::Kind::Directive && b.name() == "highlight") language = b.text;
    else if (b.kind == Block::Kind::LiteralBlock && !std::as_const(b).language() && language) b.language() = language;
  }
};

// The footnote labels, the link targets and the highlighting, given in one
// visit of the document: each reads what the others do not change.
template <typename Blocks>
void resolve_document(Blocks& blocks) {
  FootnoteLabels labels;
  LinkResolution links;
  links.settle(targets_of(std::as_const(blocks), [&](const Block& b) {
    labels.collect(b);
    links.collect(b);
  }));
  labels.label();
  Highlight highlight;
  walk_blocks(blocks, [&](Block& b) {
    labels.apply(b);
    links.apply(b);
    highlight.apply(b);
  });
}

// A document's own settings, given in a field list before anything else
// ("orphan", "tocdepth", ...), are not part of its text.
void drop_file_fields(Document& blocks) {
  Block* first = blocks.find_if([](const Block& b) {
    return b.kind != Block::Kind::Target && b.kind != Block::Kind::Substitution;
  });
  if (first == nullptr || first->kind != Block::Kind::FieldList) return;
  constexpr std::string_view SETTINGS[] = {"orphan", "nocomments", "nosearch", "tocdepth"};
  const std::size_t left = first->erase_fields_if([&](const Field& f) {
    return std::find(std::begin(SETTINGS), std::end(SETTINGS), f.name) != std::end(SETTINGS);
  });
  if (left == 0) blocks.erase(first);
}

}  // namespace

namespace {

template <typename Blocks, typename F>
std::unordered_map<std::string, std::string> targets_of(const Blocks& blocks, const F& also) {
  std::unordered_map<std::string, std::string> uris;
  std::unordered_map<std::string, std::string> indirect;
  // Internal targets standing right before another target.
  std::vector<std::string> waiting;
  auto embedded = [&](const std::vector<Inline>& nodes) {
    for (const Inline& n : nodes)
      if (n.kind == Inline::Kind::Reference && n.refuri() && n.refname()) uris.emplace(*n.refname(), *n.refuri());
  };
  walk_blocks(blocks, [&](const Block& b) {
    also(b);
    if (b.kind != Block::Kind::Target) {
      waiting.clear();
      // A title's inline markup is flattened before the links are resolved.
      if (b.kind != Block::Kind::Title) each_inline_list(b, embedded);
      if (b.packed_inlines_hold(Block::EMBEDDED))
        b.for_each_inline([&](const Inline& n) {
          if (n.kind == Inline::Kind::Reference && n.refuri() && n.refname()) uris.emplace(*n.refname(), *n.refuri());
        });
      if (b.kind == Block::Kind::Table)
        for (std::size_t k = 0; k < b.cell_count(); ++k)
          if (b.cell(k).find('<') != std::string_view::npos) embedded(cell_paragraph(b.cell(k)).content);
      return;
    }
    const std::string& name = b.lines().empty() ? std::string() : b.lines()[0];
    if (b.uri().empty() && b.text.empty()) {
      if (name != "_") waiting.push_back(name);
      return;
    }
    for (std::string& w : waiting) {
      if (!b.uri().empty()) uris.emplace(std::move(w), b.uri());
      else indirect.emplace(std::move(w), b.text);
    }
    waiting.clear();
    if (name == "_") return;
    if (!b.uri().empty()) uris.emplace(name, b.uri());
    else indirect.emplace(name, b.text);
  });
  // Chains of indirect targets, each name followed once: a chain ends at a
  // URI, at a name settled before, at an unknown name or where it runs in a
  // circle (then it leads nowhere).
  std::unordered_map<std::string, std::optional<std::string>> settled;
  for (const auto& [start, first] : indirect) {
    if (settled.contains(start)) continue;
    std::vector<std::string> path{start};
    std::unordered_set<std::string> seen{start};
    std::optional<std::string> uri;
    std::string at = first;
    while (true) {
      if (const auto found = uris.find(at); found != uris.end()) {
        uri = found->second;
        break;
      }
      if (const auto found = settled.find(at); found != settled.end()) {
        uri = found->second;
        break;
      }
      const auto next = indirect.find(at);
      if (next == indirect.end() || !seen.insert(at).second) break;
      path.push_back(at);
      at = next->second;
    }
    for (std::string& name : path) settled.emplace(std::move(name), uri);
  }
  for (auto& [name, uri] : settled)
    if (uri) uris.emplace(name, std::move(*uri));
  return uris;
}

}  // namespace

std::unordered_map<std::string, std::string> link_targets(const std::vector<Block>& blocks) {
  return targets_of(blocks);
}
std::unordered_map<std::string, std::string> link_targets(const Document& blocks) { return targets_of(blocks); }
std::unordered_map<std::string, std::string> link_targets(const Document& blocks,
                                                          const std::function<void(const Block&)>& also) {
  return targets_of(blocks, also);
}

void walk(const std::vector<Block>& blocks, const std::function<void(const Block&)>& visit) {
  walk_blocks(blocks, visit);
}
void walk(const Document& blocks, const std::function<void(const Block&)>& visit) { walk_blocks(blocks, visit); }

std::string footnote_symbol(std::size_t n) {
  static constexpr std::string_view SYMBOLS[] = {"*", "\u2020", "\u2021", "\u00a7", "\u00b6",
                                                 "#", "\u2660", "\u2665", "\u2666", "\u2663"};
  std::string out;
  for (std::size_t k = 0; k <= n / 10; ++k) out += SYMBOLS[n % 10];
  return out;
}

std::string normalize_name(std::string_view name) {
  std::string joined;
  std::size_t i = 0;
  bool pending_space = false;
  char32_t c = 0;
  while (i < name.size()) {
    const std::size_t n = vorn::utf8::decode(name, i, c);
    if (is_space(c)) {
      pending_space = !joined.empty();
    } else {
      if (pending_space) joined += ' ';
      pending_space = false;
      joined.append(name.substr(i, n));
    }
    i += n;
  }
  return vorn::text_case::lower(joined);
}

// ---- Line operations ----

std::string expand_tabs(std::string_view line) {
  if (line.find('\t') == std::string_view::npos) return std::string(line);
  std::string out;
  std::size_t column = 0;  // characters of the output so far
  std::size_t i = 0;
  char32_t c = 0;
  while (i < line.size()) {
    const std::size_t n = vorn::utf8::decode(line, i, c);
    if (c == '\t') {
      const std::size_t spaces = 8 - column % 8;
      out.append(spaces, ' ');
      column += spaces;
    } else {
      out.append(line.substr(i, n));
      ++column;
    }
    i += n;
  }
  return out;
}

std::vector<std::string> Lines::strings(std::size_t from, std::size_t to) const {
  std::vector<std::string> out;
  out.reserve(to - from);
  for (std::size_t k = from; k < to; ++k) out.emplace_back((*this)[k]);
  return out;
}

std::vector<std::string> dedent(std::vector<std::string> lines, std::size_t n) {
  for (std::string& line : lines) line.erase(0, std::min(n, indentation(line)));
  while (!lines.empty() && is_blank(lines.back())) lines.pop_back();
  return lines;
}

std::pair<std::vector<std::string>, std::size_t> indented_block(const Lines& lines,
                                                                std::size_t start) {
  std::size_t end = start;
  std::size_t least = std::numeric_limits<std::size_t>::max();
  while (end < lines.size()) {
    const std::string_view line = lines[end];
    if (is_blank(line)) {
      ++end;
      continue;
    }
    if (!is_indented(line)) break;
    least = std::min(least, indentation(line));
    ++end;
  }
  if (least == std::numeric_limits<std::size_t>::max()) least = 0;
  return {dedent(lines.strings(std::min(start, end), end), least), end};
}

std::pair<Lines, std::size_t> indented_part(const Lines& lines, std::size_t start) {
  std::size_t end = start;
  std::size_t least = std::numeric_limits<std::size_t>::max();
  // One past the last line that is not blank.
  std::size_t kept = start;
  while (end < lines.size()) {
    const std::string_view line = lines[end];
    if (is_blank(line)) {
      ++end;
      continue;
    }
    if (!is_indented(line)) break;
    least = std::min(least, indentation(line));
    kept = ++end;
  }
  if (least == std::numeric_limits<std::size_t>::max()) least = 0;
  const std::size_t from = std::min(start, end);
  return {lines.part(from, std::max(from, kept), least), end};
}

namespace {
// Whether a body whose first line is `first` and whose first paragraph ends
// in the line `last` opens indented content: an explicit markup block, or a
// paragraph that introduces a literal block.
bool opens_content(std::string_view first, std::string_view last) {
  return first == ".." || first.starts_with(".. ") || last.ends_with("::");
}
}  // namespace

// The body of an item is dedented by its own indentation. Where that is
// deeper than the marker and the first line opens a directive or a literal
// block ("- .. code-block:: c", "- Run::"), the body keeps its depth under the
// marker's text, so that it stays the content the first line opens: the
// spaces each line of the body gets back (0 for none).
template <class Body>
std::size_t content_depth(const Lines& lines, std::size_t start, std::size_t end, const Body& body,
                          std::string_view first) {
  const std::string_view line = start < lines.size() ? std::string_view(lines[start]) : std::string_view();
  if (body.empty() || !line.ends_with(first)) return 0;
  std::string_view opening = first;
  for (std::size_t k = 0; k < body.size() && !is_blank(body[k]); ++k) opening = body[k];
  if (!opens_content(first, opening)) return 0;
  const std::size_t marker = vorn::utf8::char_count(line.substr(0, line.size() - first.size()));
  std::size_t least = std::numeric_limits<std::size_t>::max();
  for (std::size_t k = start + 1; k < end; ++k)
    if (!is_blank(lines[k])) least = std::min(least, indentation(lines[k]));
  return least != std::numeric_limits<std::size_t>::max() && least > marker ? least - marker : 0;
}

std::pair<std::vector<std::string>, std::size_t> item_block(const Lines& lines,
                                                            std::size_t start, std::string_view first) {
  auto [body, end] = indented_block(lines, start + 1);
  if (const std::size_t depth = content_depth(lines, start, end, body, first)) {
    const std::string pad(depth, ' ');
    for (std::string& l : body)
      if (!is_blank(l)) l.insert(0, pad);
  }
  std::vector<std::string> out;
  out.reserve(body.size() + 1);
  out.emplace_back(first);
  for (std::string& line : body) out.push_back(std::move(line));
  while (!out.empty() && is_blank(out.back())) out.pop_back();
  return {std::move(out), end};
}

std::pair<LineText, std::size_t> item_text(const Lines& lines, std::size_t start, std::string_view first) {
  const auto [body, end] = indented_part(lines, start + 1);
  const std::size_t pad = content_depth(lines, start, end, body, first);
  LineText out;
  // The body ends in a line that is not blank; with none, a blank first
  // line goes too.
  if (body.empty() && is_blank(first)) return {std::move(out), end};
  std::size_t size = first.size() + 1;
  for (std::size_t k = 0; k < body.size(); ++k) {
    const std::string_view l = body[k];
    size += l.size() + 1 + (is_blank(l) ? 0 : pad);
  }
  const bool narrow = size <= std::numeric_limits<std::uint32_t>::max();
  out.text.reserve(size);
  if (narrow) out.narrow.reserve(body.size() + 2);
  else out.wide.reserve(body.size() + 2);
  auto mark = [&] {
    if (narrow) out.narrow.push_back(static_cast<std::uint32_t>(out.text.size()));
    else out.wide.push_back(out.text.size());
  };
  auto add = [&](std::string_view text, std::size_t blanks) {
    mark();
    out.text.append(blanks, ' ');
    out.text.append(text);
    out.text += '\n';
  };
  add(first, 0);
  for (std::size_t k = 0; k < body.size(); ++k) {
    const std::string_view l = body[k];
    add(l, is_blank(l) ? 0 : pad);
  }
  mark();
  return {std::move(out), end};
}

std::optional<char> adornment(std::string_view line) {
  // Lines carry no trailing white space, but a caller's line may.
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
  if (line.empty()) return std::nullopt;
  const unsigned char first = static_cast<unsigned char>(line[0]);
  const bool punct = first > 0x20 && first < 0x7F && !((first | 0x20) >= 'a' && (first | 0x20) <= 'z') &&
                     !(first >= '0' && first <= '9');
  if (!punct) return std::nullopt;
  for (char ch : line)
    if (ch != line[0]) return std::nullopt;
  return line[0];
}

std::optional<std::pair<std::string, std::string>> list_marker(std::string_view line) {
  const Patterns& p = patterns();
  if (auto g = captures(p.bullet, line)) {
    return std::pair{"bullet" + (*g)[1], std::string(line.substr((*g)[0].size()))};
  }
  if (auto g = captures(p.enumerator, line)) {
    const std::string& prefix = (*g)[1];
    const std::string& value = (*g)[2];
    const std::string& suffix = (*g)[3];
    if (prefix == "(" && suffix != ")") return std::nullopt;
    bool digits = true, lowers = true;
    for (char ch : value) {
      digits = digits && ch >= '0' && ch <= '9';
      lowers = lowers && ch >= 'a' && ch <= 'z';
    }
    const char* style = (digits || value == "#") ? "number" : lowers ? "lower" : "upper";
    return std::pair{"enum" + prefix + style + suffix, std::string(line.substr((*g)[0].size()))};
  }
  return std::nullopt;
}

// ---- The nesting guard ----

namespace {

struct Nesting {
  std::size_t depth = 0;
  std::size_t charged = 0;
  std::size_t budget = 0;
};
thread_local Nesting NESTING;

constexpr std::size_t MAX_DEPTH = 200;

std::string fold_lines(const Lines& lines) {
  std::string out;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    const std::string_view t = trim(lines[k]);
    if (t.empty()) continue;
    if (!out.empty()) out += '\n';
    out.append(t);
  }
  return out;
}

// The guard's way out: the lines as one plain-text paragraph.
Block guard_paragraph(const Lines& lines) {
  Block b;
  b.kind = Block::Kind::Paragraph;
  b.content.push_back(Inline(Inline::Kind::Text, fold_lines(lines)));
  return b;
}

// ---- Constructs of the dispatcher ----

bool attribution_dash(std::string_view line, std::size_t& after) {
  if (starts_with(line, "---") && !starts_with(line.substr(3), "-")) {
    after = 3;
  } else if (starts_with(line, "--") && !starts_with(line.substr(2), "-")) {
    after = 2;
  } else if (starts_with(line, "\u2014")) {
    after = 3;
  } else {
    return false;
  }
  while (after < line.size() && line[after] == ' ') ++after;
  return after < line.size();
}


template <typename Out>
void blocks_into(const Lines& lines, Out& out);

// A block quote's children as they are read: a few are held as they are,
// and from there on the small ones are packed (see Block::add_child).
class QuoteChildren {
 public:
  // After the children `quote` holds; `settle`, when given, changes the
  // first few before they are added.
  explicit QuoteChildren(Block& quote, const std::function<void(std::vector<Block>&)>* settle = nullptr)
      : quote_(quote), settle_(settle) {
    if (quote.child_count() > 0) first_ = std::move(quote.children());
  }
  QuoteChildren(const QuoteChildren&) = delete;
  QuoteChildren& operator=(const QuoteChildren&) = delete;
  ~QuoteChildren() {
    if (!packing_ && settle_ != nullptr) (*settle_)(first_);
    if (!first_.empty()) quote_.children() = std::move(first_);
  }
  void push_back(Block child) {
    constexpr std::size_t FEW = 8;
    if (!packing_ && first_.size() < FEW) {
      first_.push_back(std::move(child));
      return;
    }
    if (!packing_) {
      if (settle_ != nullptr) (*settle_)(first_);
      packing_ = true;
      for (Block& held : first_) quote_.add_child(std::move(held));
      std::vector<Block>().swap(first_);
    }
    quote_.add_child(std::move(child));
  }

 private:
  Block& quote_;
  const std::function<void(std::vector<Block>&)>* settle_;
  std::vector<Block> first_;
  bool packing_ = false;
};

// A list item's blocks as they are read: held as they are while they are
// few, an item that may be packed having fewer; past that, the children of
// a block, the small ones packed.
class ItemBlocks {
 public:
  void push_back(Block block) {
    constexpr std::size_t MANY = 64;
    if (!body && first.size() < MANY) {
      first.push_back(std::move(block));
      return;
    }
    if (!body) {
      body.emplace();
      body->kind = Block::Kind::Container;
      for (Block& held : first) body->add_child(std::move(held));
      std::vector<Block>().swap(first);
    }
    body->add_child(std::move(block));
  }
  std::vector<Block> first;
  std::optional<Block> body;
};

template <typename Out>
void read_block_quote(const Lines& lines, std::size_t& i, Out& out) {
  auto [quote, end] = indented_part(lines, i);
  i = end;
  Lines q = quote;
  while (true) {
    // The attribution: a dash line right after a blank line, with its
    // continuation lines equally indented.
    std::optional<std::size_t> found;
    std::size_t attribution_end = q.size();
    std::size_t dash_end = 0;
    for (std::size_t a = 1; a < q.size(); ++a) {
      if (!is_blank(q[a - 1]) || !attribution_dash(q[a], dash_end)) continue;
      if (a + 1 < q.size() && !is_blank(q[a + 1])) {
        const std::size_t indent = indentation(q[a + 1]);
        std::size_t k = a + 1;
        bool same = true;
        while (k < q.size() && !is_blank(q[k])) {
          if (indentation(q[k]) != indent) same = false;
          ++k;
        }
        if (!same) continue;
        attribution_end = k;
      } else {
        attribution_end = a + 1 < q.size() ? a + 1 : q.size();
      }
      found = a;
      break;
    }
    if (!found) {
      Block b;
      b.kind = Block::Kind::BlockQuote;
      {
        QuoteChildren children(b);
        blocks_into(q, children);
      }
      out.push_back(std::move(b));
      return;
    }
    const std::size_t a = *found;
    std::string text(q[a].substr(dash_end));
    for (std::size_t k = a + 1; k < attribution_end; ++k) {
      const std::size_t indent = indentation(q[a + 1]);
      text += '\n';
      text.append(std::string_view(q[k]).substr(std::min(indent, indentation(q[k]))));
    }
    while (!text.empty() && is_space(static_cast<unsigned char>(text.back()))) text.pop_back();
    Block b;
    b.kind = Block::Kind::BlockQuote;
    {
      QuoteChildren children(b);
      blocks_into(q.part(0, a, 0), children);
    }
    Block attribution;
    attribution.kind = Block::Kind::Attribution;
    attribution.content = inline_markup::parse_inline(text);
    b.hold_child(std::move(attribution));
    out.push_back(std::move(b));
    std::size_t rest = attribution_end;
    while (rest < q.size() && is_blank(q[rest])) ++rest;
    if (rest >= q.size()) return;
    q = q.part(rest, q.size(), 0);
  }
}

template <typename Out>
void read_line_block(const Lines& lines, std::size_t& i, Out& out) {
  // A line's indentation is that of its text; a blank line's that of the
  // line before. Lines deeper than the least are joined, a run of them to
  // one entry. Read in passes, so that only the entries are held.
  const std::size_t from = i;
  auto content_of = [&](std::size_t k) {
    const std::string_view line = lines[k];
    return line.substr(std::min<std::size_t>(2, line.size()));
  };
  auto each = [&](const auto& visit) {
    std::size_t previous = 0;
    for (std::size_t k = from; k < i; ++k) {
      const std::string_view content = content_of(k);
      previous = is_blank(content) ? previous : indentation(content);
      visit(k, previous, content);
    }
  };
  while (i < lines.size() && (lines[i] == "|" || starts_with(lines[i], "| "))) ++i;
  std::size_t least = std::numeric_limits<std::size_t>::max();
  each([&](std::size_t, std::size_t indent, std::string_view) { least = std::min(least, indent); });
  std::size_t count = 0;
  bool deeper = false;
  each([&](std::size_t, std::size_t indent, std::string_view) {
    if (indent == least || !deeper) ++count;
    deeper = indent != least;
  });
  Block b;
  b.kind = Block::Kind::LineBlock;
  std::vector<std::string>& shown = b.lines();
  shown.reserve(count);
  // Each line is also kept as a paragraph of its inline markup, as it is
  // drawn: its references, footnote references and substitutions are read
  // with the rest of the document. A run of deeper lines draws as its text
  // does, an empty line between two of them. Lines of plain text alone
  // need no paragraphs.
  bool marked = false;
  each([&](std::size_t, std::size_t, std::string_view content) {
    const std::string_view source = trim_start(content);
    marked = marked || (!source.empty() && !inline_markup::reads_as_text(source));
  });
  std::vector<Block>& paragraphs = b.children();
  deeper = false;
  each([&](std::size_t, std::size_t indent, std::string_view content) {
    const std::string_view source = trim_start(content);
    Block p;
    p.kind = Block::Kind::Paragraph;
    std::string text;
    if (inline_markup::reads_as_text(source)) {
      text = source;
      if (marked) p.content.emplace_back(Inline::Kind::Text, text);
    } else if (!source.empty()) {
      // Held packed when long, as a paragraph's nodes are.
      inline_markup::parse_paragraph_inline(source, p);
      p.for_each_inline([&](const Inline& n) { text += n.text; });
    }
    if (indent != least && deeper) {
      shown.back() += "\n\n";
      shown.back() += text;
      if (marked) paragraphs.push_back(cell_paragraph(""));
    } else {
      shown.push_back(std::move(text));
    }
    if (marked) paragraphs.push_back(std::move(p));
    deeper = indent != least;
  });
  out.push_back(std::move(b));
}

template <typename Out>
void read_paragraph(const Lines& lines, std::size_t& i, Out& out) {
  std::size_t end = i + 1;
  while (end < lines.size() && !is_blank(lines[end]) && !is_indented(lines[end])) ++end;
  std::string text;
  for (std::size_t k = i; k < end; ++k) {
    if (k > i) text += '\n';
    text += lines[k];
  }
  i = end;
  bool literal = false;
  bool keep = true;
  if (text.size() >= 2 && text.ends_with("::")) {
    literal = true;
    text.resize(text.size() - 2);
    if (is_blank(text)) {
      keep = false;
    } else if (is_space(static_cast<unsigned char>(text.back()))) {
      while (!text.empty() && is_space(static_cast<unsigned char>(text.back()))) text.pop_back();
    } else {
      text += ':';
    }
  }
  if (keep) {
    Block p;
    p.kind = Block::Kind::Paragraph;
    if (inline_markup::reads_as_text(text)) p.text = std::move(text);
    else inline_markup::parse_paragraph_inline(text, p);
    // Plain text keeps no node of its own: a document may hold a paragraph
    // for every few bytes of its source.
    if (p.content.size() == 1 && p.content[0].kind == Inline::Kind::Text && !p.content[0].text.empty()) {
      p.text = std::move(p.content[0].text);
      std::vector<Inline>().swap(p.content);
    }
    out.push_back(std::move(p));
  }
  if (!literal) return;
  std::size_t next = i;
  while (next < lines.size() && is_blank(lines[next])) ++next;
  if (next >= lines.size() || !is_indented(lines[next])) return;
  auto [body, body_end] = indented_block(lines, next);
  std::string code;
  for (std::size_t k = 0; k < body.size(); ++k) {
    if (k > 0) code += '\n';
    code += body[k];
  }
  Block b;
  b.kind = Block::Kind::LiteralBlock;
  b.text = std::move(code);
  out.push_back(std::move(b));
  i = body_end;
}

template <typename Out>
void dispatch(const Lines& lines, Out& out) {
  std::size_t i = 0;
  // A simple table scanned from here on found no closing border: none will
  // from a later line either.
  std::size_t simple_unclosed_from = std::numeric_limits<std::size_t>::max();
  const Patterns& p = patterns();
  while (i < lines.size()) {
    const std::string_view line = lines[i];
    // 1. Blank lines.
    if (is_blank(line)) {
      ++i;
      continue;
    }
    // 2. Block quotes.
    if (is_indented(line)) {
      read_block_quote(lines, i, out);
      continue;
    }
    // 3. Over- and underlined titles, transitions.
    if (const std::optional<char> c = adornment(line)) {
      if (i + 2 < lines.size() && !is_blank(lines[i + 1]) && adornment(lines[i + 2]) == c) {
        out.push_back(title(trim(lines[i + 1])));
        i += 3;
        continue;
      }
      if (vorn::utf8::char_count(line) > 3 && (i + 1 == lines.size() || is_blank(lines[i + 1]))) {
        Block b;
        b.kind = Block::Kind::Transition;
        out.push_back(std::move(b));
        ++i;
        continue;
      }
    }
    // 4. Bullet and enumerated lists.
    if (auto marker = list_marker(line)) {
      bool is_list = true;
      if (starts_with(marker->first, "enum") && i + 1 < lines.size() && !is_blank(lines[i + 1]) &&
          !is_indented(lines[i + 1])) {
        auto next = list_marker(lines[i + 1]);
        is_list = next && next->first == marker->first;
      }
      if (is_list) {
        auto [block, next] = read_list(lines, i, marker->first);
        out.push_back(std::move(block));
        i = next;
        continue;
      }
    }
    // 5. Field lists; 6. option lists.
    if (captures(p.field, line)) {
      auto [block, next] = read_field_list(lines, i);
      out.push_back(std::move(block));
      i = next;
      continue;
    }
    if (captures(p.option, line)) {
      auto [block, next] = read_option_list(lines, i);
      out.push_back(std::move(block));
      i = next;
      continue;
    }
    // 7. Line blocks, doctest blocks, explicit markup, anonymous targets.
    if (line == "|" || starts_with(line, "| ")) {
      read_line_block(lines, i, out);
      continue;
    }
    if (starts_with(line, ">>>")) {
      std::size_t end = i;
      std::string text;
      while (end < lines.size() && !is_blank(lines[end])) {
        if (end > i) text += '\n';
        text += lines[end++];
      }
      Block b;
      b.kind = Block::Kind::DoctestBlock;
      b.text = std::move(text);
      out.push_back(std::move(b));
      i = end;
      continue;
    }
    if (line == ".." || starts_with(line, ".. ")) {
      auto [blocks, next] = explicit_markup(lines, i);
      for (Block& b : blocks) out.push_back(std::move(b));
      i = std::max(next, i + 1);
      continue;
    }
    if (starts_with(line, "__ ")) {
      auto [block, end] = item_block(lines, i, std::string_view(line).substr(3));
      out.push_back(detail::link_target("_", block));
      i = std::max(end, i + 1);
      continue;
    }
    // 8. Tables.
    if (is_grid_border(line)) {
      auto [block, next] = read_grid_table(lines, i);
      out.push_back(std::move(block));
      i = std::max(next, i + 1);
      continue;
    }
    if (is_simple_border(line) && i < simple_unclosed_from) {
      if (auto table = read_simple_table(lines, i)) {
        out.push_back(std::move(table->first));
        i = std::max(table->second, i + 1);
        continue;
      }
      simple_unclosed_from = i;
    }
    // 9. Underlined titles and definition lists.
    if (i + 1 < lines.size()) {
      const std::string_view next = lines[i + 1];
      if (adornment(next) &&
          (vorn::utf8::char_count(next) > 3 || vorn::cells::cell_len(trim(line)) <= vorn::utf8::char_count(next))) {
        out.push_back(title(trim(line)));
        i += 2;
        continue;
      }
      if (!is_blank(next) && is_indented(next)) {
        auto [block, end] = read_definition_list(lines, i);
        out.push_back(std::move(block));
        i = std::max(end, i + 1);
        continue;
      }
    }
    // 10. Paragraphs and the literal blocks they announce.
    read_paragraph(lines, i, out);
  }
}

}  // namespace

namespace {

template <typename Out>
void blocks_into(const Lines& lines, Out& out) {
  Nesting& guard = NESTING;
  const std::size_t d = guard.depth;
  std::size_t c = guard.charged;
  if (d > 7) {
    for (std::size_t k = 0; k < lines.size(); ++k) {
      const std::size_t n = lines[k].size();
      c = c > std::numeric_limits<std::size_t>::max() - n ? std::numeric_limits<std::size_t>::max() : c + n;
    }
  }
  if (d >= MAX_DEPTH || c > guard.budget) {
    Block folded = guard_paragraph(lines);
    if (!folded.content.front().text.empty()) out.push_back(std::move(folded));
    return;
  }
  guard.depth = d + 1;
  guard.charged = c;
  dispatch(lines, out);
  guard.depth = d;
}

}  // namespace

void Block::add_children_of(const Lines& lines) {
  QuoteChildren children(*this);
  blocks_into(lines, children);
}

void Block::add_children_of(const Lines& lines, const std::function<void(std::vector<Block>&)>& settle) {
  QuoteChildren children(*this, &settle);
  blocks_into(lines, children);
}

void Block::add_item_of(const Lines& lines) {
  ItemBlocks blocks;
  blocks_into(lines, blocks);
  add_item_held(std::move(blocks.first), std::move(blocks.body));
}

std::vector<Block> parse_blocks(const Lines& lines) {
  std::vector<Block> out;
  blocks_into(lines, out);
  return out;
}

std::vector<Block> parse(std::string_view source) {
  std::vector<Block> out;
  parse_document(source).for_each([&](Block& b) { out.push_back(std::move(b)); });
  return out;
}

Document parse_document(std::string_view source) {
  std::string repaired;
  if (!vorn::utf8::is_valid(source)) {
    repaired.reserve(source.size());
    char32_t c = 0;
    for (std::size_t i = 0; i < source.size();) {
      const std::size_t n = vorn::utf8::decode(source, i, c);
      vorn::utf8::append(repaired, c);
      i += n;
    }
    source = repaired;
  }
  // The lines, as the readers take them, one after another in one text,
  // each followed by a line feed, and where each starts: a document may
  // hold a line for every other byte. The text is the source itself up to
  // the first line the reading changes (a carriage return, trailing white
  // space or a tab), a copy from there on.
  std::string text;
  bool copied = false;
  std::vector<std::uint32_t> narrow;
  std::vector<std::size_t> wide;
  narrow.reserve(static_cast<std::size_t>(std::count(source.begin(), source.end(), '\n')) + 2);
  // Starts as 32-bit numbers while they fit.
  auto mark = [&](std::size_t at) {
    if (wide.empty() && at <= std::numeric_limits<std::uint32_t>::max()) {
      narrow.push_back(static_cast<std::uint32_t>(at));
      return;
    }
    if (wide.empty()) {
      wide.assign(narrow.begin(), narrow.end());
      std::vector<std::uint32_t>().swap(narrow);
    }
    wide.push_back(at);
  };
  std::size_t start = 0;
  while (start < source.size()) {
    std::size_t end = source.find('\n', start);
    const std::size_t next = end == std::string_view::npos ? source.size() : end + 1;
    if (end == std::string_view::npos) end = source.size();
    std::string_view line = source.substr(start, end - start);
    if (!line.empty() && line.back() == '\r' && end < source.size()) line.remove_suffix(1);
    // Trailing white space goes before tabs are expanded.
    std::size_t keep = line.size();
    char32_t c = 0;
    while (keep > 0) {
      const std::size_t begin = vorn::utf8::floor_boundary(line, keep - 1);
      vorn::utf8::decode(line, begin, c);
      if (!is_space(c)) break;
      keep = begin;
    }
    line = line.substr(0, keep);
    const bool tabs = line.find('\t') != std::string_view::npos;
    if (!copied && (tabs || keep != end - start)) {
      text.reserve(source.size() + 1);
      text.assign(source.substr(0, start));
      copied = true;
    }
    if (copied) {
      mark(text.size());
      if (!tabs) text.append(line);
      else text += expand_tabs(line);
      text += '\n';
    } else {
      mark(start);
    }
    start = next;
  }
  // One past the end, as if the last line ended in a line feed.
  if (copied) mark(text.size());
  else if (!source.empty()) mark(source.back() == '\n' ? source.size() : source.size() + 1);
  else mark(0);
  const std::string_view read = copied ? std::string_view(text) : source;
  const Lines lines = wide.empty() ? Lines(read, narrow) : Lines(read, wide);
  Nesting& guard = NESTING;
  guard.depth = 0;
  guard.charged = 0;
  const std::size_t cap = std::numeric_limits<std::size_t>::max();
  const std::size_t extra = 4194304;
  guard.budget = source.size() > (cap - extra) / 8 ? cap : source.size() * 8 + extra;
  Document blocks;
  blocks_into(lines, blocks);
  resolve_document(blocks);
  drop_file_fields(blocks);
  return blocks;
}

}  // namespace vorn_ext::rst::parse
