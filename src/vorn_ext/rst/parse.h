// vorn_ext::rst::parse: reStructuredText source read into a flat list of blocks.
//
// The model is presentation-oriented: section titles are blocks in document
// order (no levels, no nesting of sections), enumerated lists keep their
// enumerator style and first value, tables keep their rows, columns and
// header rows. Inline markup is parsed where a block keeps it (paragraphs,
// attributions, substitution text) and flattened to plain text where a block
// keeps only text (titles, field names, terms, classifiers, line-block lines).
// Auto-numbered and auto-symbol footnotes, and the references to them, are
// labelled once the whole document is read.
//
// The reader never reports an error: a construct that does not meet its
// conditions is read as something else and in the end as a paragraph, a
// table that cannot be read keeps its lines as a literal block, a directive
// without a block of its own keeps its name, argument and content, comments
// are dropped with their body, and input nested deeper than 200 levels or
// beyond its work budget degrades to plain-text paragraphs.
// Parsing is linear in the input; the nesting guard is kept per thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vorn_ext::rst::parse {

// One inline element of a text-bearing block.
struct Inline {
  enum class Kind {
    Text,               // plain text
    Emphasis,           // *text*
    Strong,             // **text**
    Literal,            // ``text`` and the code roles
    Subscript,          // :sub:`text`
    Superscript,        // :sup:`text`
    Reference,          // hyperlink references, standalone URIs, RFC/PEP links
    CitationReference,  // [LABEL]_
    Target,             // _`text`, an inline internal target (shown as its text)
    FootnoteReference,  // [#]_, [#name]_, [*]_: the label as written ("#", "#name", "*")
    SubstitutionReference,  // |name|: the name, replaced by its definition when shown;
                            // |name|_ and |name|__ carry a refname (empty when anonymous)
  };
  Kind kind = Kind::Text;
  // The displayed text; line breaks of the source stay as line feeds.
  std::string text;

  // References only: the destination when known while parsing, and the
  // normalised name to resolve against hyperlink targets (absent for
  // anonymous references, standalone URIs and e-mail addresses). Kept out of
  // line: most nodes are plain text.
  const std::optional<std::string>& refuri() const { return link_ ? link_->refuri : NONE; }
  const std::optional<std::string>& refname() const { return link_ ? link_->refname : NONE; }
  void set_refuri(std::string uri) { link().refuri = std::move(uri); }
  void set_refname(std::string name) { link().refname = std::move(name); }

  Inline() = default;
  Inline(Kind k, std::string t) : kind(k), text(std::move(t)) {}
  // Made a node of that kind and text with neither destination nor name,
  // keeping the room of its text.
  void reset(Kind k, std::string_view t) {
    kind = k;
    text.assign(t);
    link_.reset();
  }
  Inline(const Inline& other) : kind(other.kind), text(other.text) {
    if (other.link_) link_ = std::make_unique<Link>(*other.link_);
  }
  Inline(Inline&&) noexcept = default;
  Inline& operator=(const Inline& other) {
    if (this != &other) *this = Inline(other);
    return *this;
  }
  Inline& operator=(Inline&&) noexcept = default;
  bool operator==(const Inline& other) const {
    return kind == other.kind && text == other.text && refuri() == other.refuri() && refname() == other.refname();
  }

 private:
  struct Link {
    std::optional<std::string> refuri;
    std::optional<std::string> refname;
  };
  Link& link() {
    if (!link_) link_ = std::make_unique<Link>();
    return *link_;
  }
  static inline const std::optional<std::string> NONE;
  std::unique_ptr<Link> link_;
};

struct Block;
class Lines;

struct DefinitionItem {
  std::string term;                      // plain text
  std::vector<Inline> term_content;      // the term's inline markup
  std::vector<std::string> classifiers;  // plain text of each, in order
  std::vector<Block> definition;
  bool operator==(const DefinitionItem&) const;
};

struct Field {
  std::string name;  // plain text, "\:" already turned into ":"
  std::vector<Block> body;
  bool operator==(const Field&) const;
};

struct OptionItem {
  // (option, argument): the argument keeps its leading blank or "=".
  std::vector<std::pair<std::string, std::optional<std::string>>> options;
  std::vector<Block> description;
  bool operator==(const OptionItem&) const;
};

// One block of the document. A tagged record: `kind` says which fields mean
// something; the others stay empty. Most blocks are paragraphs, so only the
// kind, the text, the inline content and the children are held in the block;
// the other fields live out of line, made when first written (reading an
// unwritten one gives its empty value).
struct Block {
  enum class Kind {
    Title,           // text
    Paragraph,       // content; one of plain text alone holds it in text, its content empty
    BulletList,      // items
    EnumeratedList,  // items, name (the list kind key), text (the first enumerator)
    DefinitionList,  // definitions
    FieldList,       // fields
    OptionList,      // options
    LiteralBlock,    // text, language (absent: the renderer's default lexer), name (a caption)
    DoctestBlock,    // text
    BlockQuote,      // children (an Attribution, when present, is the last)
    Attribution,     // content
    LineBlock,       // lines
    Admonition,      // name (the directive name as written), children
    Transition,      // nothing
    Image,           // uri, source, alt, has_target, children (a figure's caption and
                     // legend), text (the substitution name of an image definition)
    Footnote,        // name (the label shown: digits, the number given or the symbol),
                     // text (the label as written), children
    Citation,        // name (the label), children
    Math,            // text
    Sidebar,         // name (the title), children, subtitle
    Raw,             // name (the format), text (the raw lines)
    Target,          // lines (normalised names), uri
    Container,       // children, shown in place with no decoration
    Substitution,    // text (the substitution name), content (the replacement)
    Table,           // name (the title), columns, header_rows, the cells row by row:
                     // items (a block list per cell) or the cell texts (one paragraph each)
    Directive,       // name (the directive name), text (its argument), children (its content)
  };
  Kind kind = Kind::Paragraph;
  std::string text;
  std::vector<Inline> content;

  Block();
  Block(const Block& other);
  Block(Block&&) noexcept;
  Block& operator=(const Block& other);
  Block& operator=(Block&&) noexcept;
  ~Block();
  bool operator==(const Block& other) const;

  // The fields held out of line.
  const std::vector<Block>& children() const;
  std::vector<Block>& children();
  // A block quote's children as they are read, and each in order without
  // asking for them whole: a small child the document may pack may be made
  // for the call; what `visit` changes in it is kept.
  std::size_t child_count() const;
  void add_child(Block child);
  void for_each_child(const std::function<void(const Block&)>& visit) const;
  void for_each_child_marked(const std::function<void(const Block&, bool)>& visit) const;
  void for_each_child(const std::function<void(Block&)>& visit);
  // A child added after the others and held as it is, those before it left
  // packed: a quote's attribution.
  void hold_child(Block child);
  // The last child, when it is held as it is rather than packed.
  const Block* last_held_child() const;
  const std::string& name() const;
  std::string& name();
  const std::optional<std::string>& language() const;
  std::optional<std::string>& language();
  const std::vector<std::vector<Block>>& items() const;
  std::vector<std::vector<Block>>& items();
  // A list's items as they are read, and each in order without asking for
  // them whole: an item of blocks the document may pack (see Document) may
  // be made for the call, so what `visit` changes in it is not kept.
  std::size_t item_count() const;
  void add_item(std::vector<Block> item);
  void for_each_item(const std::function<void(const std::vector<Block>&)>& visit) const;
  // The same, `visit` told whether the item was made for the call.
  void for_each_item_marked(const std::function<void(const std::vector<Block>&, bool)>& visit) const;
  void for_each_item(const std::function<void(std::vector<Block>&)>& visit);
  // The blocks read from `lines` (as parse_blocks reads them) added after
  // the children: a few held as they are, and from there on the small ones
  // packed, as a block quote's.
  void add_children_of(const Lines& lines);
  // The same, the first few children (none when there are none) handed to
  // `settle` before they are added, to be changed.
  void add_children_of(const Lines& lines, const std::function<void(std::vector<Block>&)>& settle);
  // An item of the blocks read from `lines` (as parse_blocks reads them):
  // one of many blocks is held as a block whose children they are, the
  // small ones packed.
  void add_item_of(const Lines& lines);
  // Each item in order as its blocks or, when held as a body, as that block
  // (the other pointer null), without making the blocks of a body into one
  // vector; `visit` told whether the item was made for the call.
  void for_each_item_held(const std::function<void(const std::vector<Block>*, const Block*, bool)>& visit) const;
  void for_each_item_held(const std::function<void(std::vector<Block>*, Block*)>& visit);
  const std::vector<DefinitionItem>& definitions() const;
  std::vector<DefinitionItem>& definitions();
  // A definition list's entries as they are read, and each in order without
  // asking for them whole: a small entry the document may pack may be made
  // for the call; what `visit` changes in it is kept.
  void add_definition(DefinitionItem item);
  void for_each_definition(const std::function<void(const DefinitionItem&)>& visit) const;
  void for_each_definition_marked(const std::function<void(const DefinitionItem&, bool)>& visit) const;
  void for_each_definition(const std::function<void(DefinitionItem&)>& visit);
  // The fields of a field list and the entries of an option list, likewise:
  // a small one the document may pack may be made for the call; what
  // `visit` changes in it is kept.
  const std::vector<Field>& fields() const;
  std::vector<Field>& fields();
  void add_field(Field field);
  void for_each_field(const std::function<void(const Field&)>& visit) const;
  void for_each_field_marked(const std::function<void(const Field&, bool)>& visit) const;
  void for_each_field(const std::function<void(Field&)>& visit);
  // The fields `drop` holds for taken out; how many are left.
  std::size_t erase_fields_if(const std::function<bool(const Field&)>& drop);
  const std::vector<OptionItem>& options() const;
  std::vector<OptionItem>& options();
  void add_option(OptionItem item);
  void for_each_option(const std::function<void(const OptionItem&)>& visit) const;
  void for_each_option_marked(const std::function<void(const OptionItem&, bool)>& visit) const;
  void for_each_option(const std::function<void(OptionItem&)>& visit);
  const std::vector<std::string>& lines() const;
  std::vector<std::string>& lines();
  const std::string& uri() const;
  std::string& uri();
  const std::string& source() const;
  std::string& source();
  const std::optional<std::string>& alt() const;
  std::optional<std::string>& alt();
  const std::optional<std::string>& subtitle() const;
  std::optional<std::string>& subtitle();
  bool has_target() const;
  void set_has_target(bool on);
  std::size_t columns() const;
  std::size_t& columns();
  std::size_t header_rows() const;
  std::size_t& header_rows();

  // A simple table's cells, row by row, each read as one paragraph when it is used: the
  // text of every cell is kept in one string, since a table may hold a cell
  // for every few bytes of the source. They follow the children.
  std::size_t cell_count() const;
  std::string_view cell(std::size_t k) const;
  void add_cell(std::string_view text);
  void reserve_cells(std::size_t count);

  // A paragraph of many inline nodes holds them packed in one string rather
  // than in `content` (which stays empty): a paragraph may hold a node for
  // every few bytes of its source. Each node is made again as it is read.
  bool has_packed_inlines() const;
  std::size_t packed_inline_count() const;
  // The nodes `records` holds (as inline_markup writes them), `count` of
  // them, with the marks of them all (each node's packed_marks() together):
  // a pass that looks for none of what they mark leaves the nodes unread.
  void set_packed_inlines(std::string records, std::size_t count, std::uint32_t marks);
  static constexpr std::uint32_t LINKED = 1u << 30;    // a node with a destination or a name
  static constexpr std::uint32_t EMBEDDED = 1u << 31;  // a reference with both
  static constexpr std::uint32_t mark_of(Inline::Kind kind) { return 1u << static_cast<unsigned>(kind); }
  static std::uint32_t packed_marks(const Inline& node);
  // Whether a packed node has one of `marks`.
  bool packed_inlines_hold(std::uint32_t marks) const;
  // Each node of the content in order, the packed ones included.
  void for_each_inline(const std::function<void(const Inline&)>& visit) const;
  // Each packed node handed to `change`, which tells whether it changed it;
  // the nodes are packed again only when one did.
  void change_packed_inlines(const std::function<bool(Inline&)>& change);

  // The block's plain text, as the renderer shows a block flattened.
  std::string astext() const;
  // The astext of each child, joined by "\n\n", the children read in turn.
  std::string children_text() const;
  // A paragraph of plain text alone, on one line, and no other field.
  bool is_plain_line() const;

 private:
  friend class Document;
  // An item of `first`, or of the children of `body` when there is one.
  void add_item_held(std::vector<Block> first, std::optional<Block> body);
  struct Detail;
  const Detail& detail() const;
  Detail& detail();
  std::unique_ptr<Detail> detail_;
};

// The paragraph a table cell is read as.
Block cell_paragraph(std::string_view text);
// The children of a block followed by its cells read as paragraphs.
std::vector<Block> children_and_cells(const Block& block);

// Every block of the tree in document order, each before the blocks inside
// it: children, list items, definitions, field bodies, option descriptions
// and table cells.
void walk(const std::vector<Block>& blocks, const std::function<void(const Block&)>& visit);

// The symbol of the n-th auto-symbol footnote (from 0): "*", "†", "‡", "§",
// "¶", "#", "♠", "♥", "♦", "♣", then each doubled, tripled and so on.
std::string footnote_symbol(std::size_t n);

// The plain text of inline elements: their texts concatenated.
std::string inline_text(const std::vector<Inline>& nodes);
// The astext of each block, joined by "\n\n".
std::string blocks_text(std::span<const Block> blocks);
// The parts joined by "\n\n"; empty parts take part in the join.
std::string join(const std::vector<std::string>& parts);
// A reference name normalised: split at runs of Unicode white space, joined
// with single blanks, fully lower-cased.
std::string normalize_name(std::string_view name);

// Every named hyperlink target of the document by its normalised name: the
// URIs of external targets, of embedded URIs ("text <uri>"_) and of the
// targets an indirect one ("name_") or an internal one standing right before
// another leads to. The first definition of a name holds.
std::unordered_map<std::string, std::string> link_targets(const std::vector<Block>& blocks);

// The blocks of a whole document, held in pieces rather than in one run: a
// document may hold a block for every few bytes of its source. Consecutive
// small blocks are kept packed in one string, each made into its block again only while it is visited; a run
// holding a block the passes over the document change is packed again as
// they visit it.
class Document {
 public:
  void push_back(Block block);
  bool empty() const { return blocks_.empty(); }
  // The first block `test` holds for, or none when that is a packed block;
  // and that block taken out.
  template <typename P>
  Block* find_if(const P& test) {
    std::size_t run = 0;
    Block packed;
    for (std::size_t k = 0; k < blocks_.size(); ++k) {
      if (run < runs_.size() && runs_[run].at == k) {
        ++run;
        const std::string_view records = blocks_[k].text;
        for (std::size_t at = 0; at < records.size();) {
          unpack(records, at, packed);
          if (test(std::as_const(packed))) return nullptr;
        }
      } else if (test(std::as_const(blocks_[k]))) {
        return &blocks_[k];
      }
    }
    return nullptr;
  }
  void erase(const Block* block);
  // Each block in document order; a packed block is a block made for the
  // call. What `visit` changes in it is kept only in a run that holds a
  // block the passes change.
  template <typename F>
  void for_each(const F& visit) const {
    each(*this, visit);
  }
  template <typename F>
  void for_each(const F& visit) {
    std::size_t run = 0;
    Block packed;
    for (std::size_t k = 0; k < blocks_.size(); ++k) {
      Block& block = blocks_[k];
      if (run == runs_.size() || runs_[run].at != k) {
        visit(block);
        continue;
      }
      if (runs_[run].touched > 0) {
        repack(block.text, runs_[run++].changed, [&](Block& b) { visit(b); });
        continue;
      }
      ++run;
      const std::string_view records = block.text;
      for (std::size_t at = 0; at < records.size();) {
        unpack(records, at, packed);
        visit(packed);
      }
    }
  }
  // The same, `visit` told whether the block was made for the call.
  template <typename F>
  void for_each_marked(const F& visit) const {
    each_marked(*this, visit);
  }

  // Whether a block may be packed, and whether the passes over the
  // document change it; the block packed at the end of `out`; the packed
  // block at `at` of `records` read into `into`, `at` moved past it.
  enum class Packing { NO, KEPT, CHANGED };
  static Packing packable(const Block& block);
  static void pack(const Block& block, std::string& out);
  static void unpack(std::string_view records, std::size_t& at, Block& into);

 private:
  template <typename D, typename F>
  static void each(D& document, const F& visit) {
    each_marked(document, [&](auto& block, bool) { visit(block); });
  }
  template <typename D, typename F>
  static void each_marked(D& document, const F& visit) {
    std::size_t run = 0;
    Block packed;
    for (std::size_t k = 0; k < document.blocks_.size(); ++k) {
      auto& block = document.blocks_[k];
      if (run == document.runs_.size() || document.runs_[run].at != k) {
        visit(block, false);
        continue;
      }
      ++run;
      const std::string_view records = block.text;
      for (std::size_t at = 0; at < records.size();) {
        unpack(records, at, packed);
        visit(packed, true);
      }
    }
  }
  // Each record of `records` visited, and those marked in `changed` packed
  // again.
  static void repack(std::string& records, const std::vector<bool>& changed, const std::function<void(Block&)>& visit);
  std::deque<Block> blocks_;
  // The blocks standing for runs of packed blocks, their records in their
  // text, in increasing order, with how many of them the passes change.
  struct Run {
    std::size_t at;
    std::size_t touched;
    // Whether the passes change each record, once one does.
    std::vector<bool> changed;
    std::size_t records;
  };
  std::vector<Run> runs_;
  std::string scratch_;
  // Whether a block other than a target or a substitution definition was
  // added.
  bool settled_ = false;
};
std::unordered_map<std::string, std::string> link_targets(const Document& blocks);
// The same, `also` called on every block of the tree in document order (as
// walk does) while the targets are looked for.
std::unordered_map<std::string, std::string> link_targets(const Document& blocks,
                                                          const std::function<void(const Block&)>& also);
void walk(const Document& blocks, const std::function<void(const Block&)>& visit);

// The entry point: the source (line feeds or CR LF, trailing white space
// ignored, tabs at stops of 8) to its blocks. Malformed UTF-8 reads as U+FFFD.
// Resets this thread's nesting guard.
std::vector<Block> parse(std::string_view source);
// The same blocks as a Document.
Document parse_document(std::string_view source);

// A run of lines as the readers read them (no terminators, no trailing white
// space, no tabs): the strings of a vector, or the lines of a document held
// as one text, each line followed by a line feed, with where each starts.
// A view: what it reads from outlives it.
class Lines {
 public:
  Lines() = default;
  Lines(const std::vector<std::string>& lines)  // NOLINT(google-explicit-constructor)
      : strings_(lines.data()), size_(lines.size()) {}
  // `starts` holds the start of each line and, last, the end of the text.
  Lines(std::string_view text, std::span<const std::uint32_t> starts)
      : text_(text), narrow_(starts.data()), size_(starts.empty() ? 0 : starts.size() - 1) {}
  Lines(std::string_view text, std::span<const std::size_t> starts)
      : text_(text), wide_(starts.data()), size_(starts.empty() ? 0 : starts.size() - 1) {}

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::string_view operator[](std::size_t i) const {
    std::string_view line;
    if (strings_ != nullptr) line = strings_[i];
    else if (narrow_ != nullptr) line = text_.substr(narrow_[i], narrow_[i + 1] - narrow_[i] - 1);
    else line = text_.substr(wide_[i], wide_[i + 1] - wide_[i] - 1);
    if (indent_ == 0) return line;
    std::size_t n = 0;
    while (n < indent_ && n < line.size() && line[n] == ' ') ++n;
    return line.substr(n);
  }
  // Lines [from, to) as strings.
  std::vector<std::string> strings(std::size_t from, std::size_t to) const;
  // Lines [from, to), each without up to `indent` more leading blanks: a
  // view of the same lines.
  Lines part(std::size_t from, std::size_t to, std::size_t indent) const {
    Lines out = *this;
    if (strings_ != nullptr) out.strings_ += from;
    else if (narrow_ != nullptr) out.narrow_ += from;
    else if (wide_ != nullptr) out.wide_ += from;
    out.size_ = to - from;
    out.indent_ += indent;
    return out;
  }

 private:
  const std::string* strings_ = nullptr;
  std::string_view text_;
  const std::uint32_t* narrow_ = nullptr;
  const std::size_t* wide_ = nullptr;
  std::size_t size_ = 0;
  std::size_t indent_ = 0;
};

// The dispatcher over a run of lines, used for every nested body. Goes
// through the nesting guard.
std::vector<Block> parse_blocks(const Lines& lines);

// ---- Line operations ----

// A line without tabs unchanged; else each tab to the next multiple of 8
// characters of the output.
std::string expand_tabs(std::string_view line);
// Each line loses up to `n` leading blanks; trailing blank lines are removed.
std::vector<std::string> dedent(std::vector<std::string> lines, std::size_t n);
// The dedented body starting at `start` (blank or indented lines) and the index
// after it.
std::pair<std::vector<std::string>, std::size_t> indented_block(const Lines& lines, std::size_t start);
// The same body as a view of `lines`.
std::pair<Lines, std::size_t> indented_part(const Lines& lines, std::size_t start);
// The body of a list item, field or option: `first` followed by
// indented_block(lines, start + 1), trailing blank lines removed.
std::pair<std::vector<std::string>, std::size_t> item_block(const Lines& lines, std::size_t start,
                                                            std::string_view first);
// The same lines held as one text, each followed by a line feed, with where
// each starts and, last, the end of the text (in 32 bits while the text
// fits them): a body may be as long as the document, and a string for each
// of its lines would be several times it.
struct LineText {
  std::string text;
  std::vector<std::uint32_t> narrow;
  std::vector<std::size_t> wide;
  Lines lines() const {
    if (!wide.empty()) return Lines(text, std::span<const std::size_t>(wide));
    return Lines(text, std::span<const std::uint32_t>(narrow));
  }
};
std::pair<LineText, std::size_t> item_text(const Lines& lines, std::size_t start, std::string_view first);
// The adornment character of a line (a run of one ASCII punctuation
// character), or none.
std::optional<char> adornment(std::string_view line);

// The list kind key ("bullet-", "enumnumber.", "enum(lower)", ...) and the text
// after the marker, or none.
std::optional<std::pair<std::string, std::string>> list_marker(std::string_view line);

// True for a grid-table border line: "+-...-+" of "+" and "-" only, 5 or more.
bool is_grid_border(std::string_view line);
// One string per terminal cell of the line (wide characters followed by empty
// strings, zero-width characters joined to the cell before).
std::vector<std::string> grid_cells(std::string_view line);

// One explicit-markup construct (a line ".." or starting ".. ") read from
// lines[start]: at most one block, and the index after the construct.
std::pair<std::vector<Block>, std::size_t> explicit_markup(const Lines& lines, std::size_t start);

}  // namespace vorn_ext::rst::parse
