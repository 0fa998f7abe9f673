// vorn::textmate::tokenizer: line-by-line tokenizing with a TextMate grammar.
//
// A `Tokenizer` is fed the lines of one document in order, each with its line
// ending; the rule stack is carried from one line to the next. Each line comes
// back as consecutive tokens covering it, each with a scope stack. Scope stacks
// are numbered per tokenizer (equal stacks share a number), so that styles can be
// looked up once per distinct stack.
//
// Safety: a zero-width match that would repeat forever is stepped over one
// character at a time; the rule stack is at most MAX_STACK_DEPTH deep (a region
// that would go deeper is not entered); a line takes a bounded number of scanning
// steps, past which the rest of the line is one token in the current scopes.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "vorn/textmate/flat_table.h"
#include "vorn/textmate/grammar.h"
#include "vorn/textmate/pcre_form.h"
#include "vorn/textmate/theme.h"

struct re_registers;
struct OnigMatchParamStruct;

namespace vorn::textmate {

using ScopeId = int;

struct Token {
  std::uint32_t start = 0;
  std::uint32_t end = 0;  // exclusive; byte offsets into the line
  ScopeId scopes = 0;
};

inline constexpr std::size_t MAX_STACK_DEPTH = 512;
// Longer lines are not scanned (some grammar patterns take time quadratic in the
// line length): such a line is one token in the scopes open at its start.
inline constexpr std::size_t MAX_LINE_LENGTH = 20000;
// Bounds on the pattern searches of one line; a line that reaches one is scanned
// no further: the rest of it is one token in the scopes open at that point, and
// the next line goes on from there. Each search may backtrack this many steps
// (plus so many per byte it may read): a pattern that backtracks without end on
// the line stops there.
inline constexpr unsigned long SEARCH_RETRY_BASE = 100000;
inline constexpr unsigned long SEARCH_RETRY_PER_BYTE = 64;
// The searches of a line may read this many bytes in all (each from its start to
// its match, or to the end when it fails), per byte of the line, plus a base: a
// line where search after search reads on to its end (a run of quotes or
// backslashes) costs linear time, not quadratic.
inline constexpr std::size_t SCAN_BUDGET_PER_BYTE = 256;
inline constexpr std::size_t SCAN_BUDGET_BASE = 1 << 20;
// What a tokenizer's memo of lines may hold (their bytes, tokens and states).
inline constexpr std::size_t LINE_MEMO_BYTES = 2 << 20;
// The bound a tokenizer's memo starts with: LINE_MEMO_BYTES, or what a
// process that runs one command and ends (the vorn program) set before its
// first tokenizer was made. A memo that reaches its bound forgets everything
// and starts again, and the lines it held are scanned anew.
std::size_t line_memo_bytes();
void set_line_memo_bytes(std::size_t bytes);
// How many lines the tokenizers of the calling thread have scanned so far:
// the lines their memos answered are not counted.
std::size_t lines_scanned_on_thread();

class Tokenizer {
 public:
  // The grammar must outlive the tokenizer; a tokenizer serves one thread.
  // `expected_text`: see expect_text.
  explicit Tokenizer(const Grammar& grammar, std::size_t expected_text = 0);
  ~Tokenizer();
  Tokenizer(const Tokenizer&) = delete;
  Tokenizer& operator=(const Tokenizer&) = delete;

  // Tokenizes the next line. Bytes that are not valid UTF-8 are read as "?" (the
  // offsets stay those of `line`). The result stays valid until the next call.
  const std::vector<Token>& tokenize_line(std::string_view line);

  // The names of a scope stack, outermost first.
  void scope_names(ScopeId id, std::vector<std::string_view>& out) const;
  // The scope stack as one text, names separated by spaces.
  std::string scope_text(ScopeId id) const;
  // Depth of the rule stack carried to the next line (1 = only the grammar).
  std::size_t stack_depth() const;
  // Whether the last line hit a safety bound (its length, the search limit, the
  // stack depth or the scan's step count).
  bool last_line_truncated() const { return truncated_; }
  // Whether the rule stack carried to the next line is the grammar's alone, the
  // state a tokenizer starts in.
  bool at_top_level() const { return stack_depth() == 1; }
  // Reads the next line as one that follows others (where "\A" cannot match):
  // a tokenizer that starts in the middle of a document, at a line whose
  // preceding state is the top level.
  void start_mid_document() { first_line_ = false; }
  // Starts a new document: the state of the first line's start, as a new
  // tokenizer has it, with what was learnt of the grammar (its scope stacks,
  // pattern sets and searches) kept, so the next document costs less.
  void restart();
  // How many bytes the tokenizer is to read in all, as far as its caller
  // knows (0: not known), for its matchers to choose when compiling a
  // pattern further pays; it changes no result.
  void expect_text(std::size_t bytes);
  // How many scope stacks the tokenizer holds (they only grow until destroyed).
  std::size_t scope_count() const { return nodes_.size(); }
  // A scope stack's innermost name and the stack under it (for the empty
  // stack, 0, nothing and 0).
  std::string_view scope_last(ScopeId id) const { return id > 0 ? nodes_[static_cast<std::size_t>(id)].name : ""; }
  ScopeId scope_parent(ScopeId id) const { return id > 0 ? nodes_[static_cast<std::size_t>(id)].parent : 0; }

  // Pattern sets are searched place by place, trying at each place only the
  // patterns whose matches can start there (a long pattern is searched once a
  // line instead, its result kept for every list that holds it). Off, each set
  // is searched as one (the slower way the quick one must agree with).
  void set_quick_search(bool on) { quick_search_ = on; }
  // How many set searches the quick way has answered so far.
  std::size_t quick_searches() const { return quick_searches_; }

  // A line whose bytes are all ASCII is searched with the patterns' ASCII
  // forms where they have one (Regex::get), which compile in less time and
  // find the same matches there. Off, every line is searched with the UTF-8
  // forms (the way the ASCII ones must agree with).
  void set_ascii_forms(bool on) { ascii_forms_ = on; }
  // On such a line, a pattern that may take its ASCII form and has a PCRE2
  // form (see PcreForm) is matched by PCRE2, with the same results: by its
  // JIT once the form has been used often enough, by its interpreter before
  // when it has few groups. Oniguruma compiles and matches the pattern only
  // where PCRE2 leaves a match to it. A pattern that is a plain text
  // (Regex::plain_text) is matched by its bytes on any line, by no engine.
  // Off, Oniguruma matches them all (the way the others must agree with).
  // `engine`: one of PCRE2's matchers from the first use (tests).
  void set_pcre_forms(bool on, PcreEngine engine = PcreEngine::BY_USES) {
    pcre_forms_ = on;
    pcre_engine_ = engine;
  }

  // Lines are remembered with the rule stack they start in: a line met again
  // in the same state (a brace, a blank line, a patch's context lines on its
  // old and new side) comes back with the tokens and the state after it that
  // it had, without a search. What is remembered is bounded by `bytes` (one
  // line's worth more at most), past which it is forgotten and gathered anew.
  // Off, every line is scanned (the way the memo must agree with).
  void set_line_memo(bool on, std::size_t bytes = LINE_MEMO_BYTES);
  // How many lines the memo has answered so far, and the bytes it holds now.
  std::size_t memo_hits() const { return memo_hits_; }
  std::size_t memo_bytes() const;

 private:
  struct Frame;
  struct ScanCache;
  struct Found;
  struct SearchMemo;
  struct LineMemo;
  struct PatternFacts;
  struct LeadTexts;

  const std::vector<Token>& scan_line(std::string_view line);
  // The number of the rule stack carried to the next line in the memo.
  int memo_state();
  // The scan of a line (`depth` 0) or of a capture in it, from `pos` to
  // `limit`; the results of its searches are kept in its caches for the scan
  // on.
  void scan(std::string_view line, int limit, int pos, int anchor, std::vector<Frame>& stack, int depth);
  bool find_each(const std::vector<ScanEntry>& list, ScanCache& cache, const Frame& top,
                 std::string_view line, int limit, int pos, int anchor, Found& best, ::re_registers* keep);
  // The cache of a rule's list for the scans at `depth` (0: the line's; a
  // capture's scan one deeper than the scan of its match), so that a
  // capture's scan leaves the results of the match it is of as they are.
  ScanCache& scan_cache(const std::vector<ScanEntry>& list, const Grammar* owner, int rule_id, int depth);
  int memo_slot(const Regex* regex);
  // The place of a pattern's facts in pattern_facts_, made when first asked.
  int pattern_slot(const Regex& regex);
  // The number of a text some pattern's matches all hold (LeadBytes::literal),
  // and whether the current line lacks it from `at` on.
  int literal_id(const std::string& text);
  bool lacks_literal(int id, std::string_view line, int at);
  // Where the text last starts in the current line, or -1.
  int literal_last(int id, std::string_view line);
  // The bytes the current line holds (a set of 256 bits).
  const std::array<std::uint64_t, 4>& line_bytes() {
    if (line_bytes_generation_ != generation_) find_line_bytes();
    return line_bytes_;
  }
  void find_line_bytes();
  // The number of a set of texts one of which some pattern's matches all hold
  // (LeadBytes::literals), and whether the current line lacks them all from
  // `at` on.
  int literal_set_id(const std::vector<std::string>& texts);
  bool lacks_literals(int id, std::string_view line, int at);
  // The last place in the current line one of those texts starts at, or -1.
  int literals_last(int id, std::string_view line);
  // One pattern's search from `pos`, counted against the line's limits: the
  // match's start, ONIG_MISMATCH, or an error once the line's scan must stop.
  // `texts`: where its lead and the numbers of its texts are kept, or null.
  // `last_start`: the last place it is asked for (a match found past it
  // stands all the same); ONIG_MISMATCH then means none up to it only,
  // unless `to_end` (when given) is set: none to the end of the text.
  int search_one(const Regex& rx, std::string_view line, int limit, int pos, unsigned opts, ::re_registers* region,
                 LeadTexts* texts, int last_start, bool* to_end);
  // search_one past its quick answer for a line that lacks a key.
  int search_led(const Regex& rx, std::string_view line, int limit, int pos, unsigned opts, ::re_registers* region,
                 LeadTexts* texts, int last_start, bool* to_end);
  void build_sets(ScanCache& cache, const std::vector<ScanEntry>& list);
  // The match that wins among those of the list `cache` is of (see
  // scan_cache), from `pos`.
  bool find(ScanCache& cache, const Frame& top, std::string_view line, int limit, int pos, int anchor, Found& best,
            ::re_registers* keep);
  // The kept region of that index (kept_), made when first asked.
  ::re_registers* region_at(int index) {
    const auto i = static_cast<std::size_t>(index);
    return i < kept_.size() ? kept_[i] : add_regions(i);
  }
  ::re_registers* add_regions(std::size_t index);
  // Sets the backtracking limit for a search that may read `span` bytes.
  void limit_search(int span);
  // `param`, with the limit set last when it is match_param_, for a search
  // by the engine.
  ::OnigMatchParamStruct* engine_param(::OnigMatchParamStruct* param);
  // Counts what a search from `from` read against the line's budget (every
  // start position up to `to`: the end of its match, or the last place it
  // tried); false, the line's scan to stop, over the budget or for a search
  // that failed (`rc` an error).
  bool count_read(int rc, int from, int to);
  // Whether `rx` may match on the current line: false for a pattern that
  // does not compile. `re` is set to its compiled form (as rx.get gives it),
  // or to null for a pattern matched by its PCRE2 form first, whose form
  // the engine takes (the build compiled it) and compiles when a match is
  // left to it.
  bool engine_form(const Regex& rx, ::re_pattern_buffer*& re);
  // onig_match (the match's length) and onig_search (its start) of `re`, the
  // compiled form of `rx` that engine_form gave (null: compiled when
  // needed), with the match parameters `param` (or none): by its PCRE2 form
  // where it has one and that decides.
  int engine_match(const Regex& rx, ::re_pattern_buffer* re, const unsigned char* str, const unsigned char* end,
                   const unsigned char* at, ::re_registers* region, unsigned opts, ::OnigMatchParamStruct* param);
  int engine_search(const Regex& rx, ::re_pattern_buffer* re, const unsigned char* str, const unsigned char* end,
                    const unsigned char* start, ::re_registers* region, unsigned opts, ::OnigMatchParamStruct* param);
  // The PCRE2 answer for a match (`anchored`) or search, or PcreForm::UNDECIDED.
  int pcre_match(const Regex& rx, ::re_pattern_buffer* re, const unsigned char* str, const unsigned char* end,
                 const unsigned char* at, bool anchored, ::re_registers* region, unsigned opts);
  // The same on a line that is not all ASCII, by its wide form.
  int wide_match(const Regex& rx, const unsigned char* str, const unsigned char* end, const unsigned char* at,
                 bool anchored, ::re_registers* region, unsigned opts);
  // The answer of the pattern's PCRE2 form on `subject` from `at`, the
  // options read from Oniguruma's `opts`; `engine_compiled` as PcreForm::match.
  int ask_form(const Regex& rx, std::string_view subject, int at, bool anchored, ::re_registers* region, unsigned opts,
               bool engine_compiled);
  void captures(const Grammar* owner, const std::vector<int>& caps, ScopeId base, std::string_view line, int limit,
                const ::re_registers* region, int match_end, int depth);
  void check_while(std::string_view line, int& pos, int& anchor);

  ScopeId push_scope(ScopeId parent, std::string_view name);
  // The stack of `names` (space-separated, references resolved from
  // `region` when `has_refs`) on top of `parent`. (Most rules and captures
  // name nothing: told here, the rest by push_named.)
  ScopeId push_names(ScopeId parent, const std::string& names, bool has_refs, std::string_view line,
                     const ::re_registers* region) {
    return names.empty() ? parent : push_named(parent, names, has_refs, line, region);
  }
  ScopeId push_named(ScopeId parent, const std::string& names, bool has_refs, std::string_view line,
                     const ::re_registers* region);
  void produce(ScopeId scopes, int end);
  // The injections whose selectors match a scope stack: rule id, then
  // priority, pairs.
  std::span<const int> injections_for(ScopeId scopes);

  const Grammar& grammar_;
  std::vector<Frame> stack_;
  // Per depth of captures scanned inside captures, the stack of such a
  // capture's scan (made once: a scan holds on to the one of its depth).
  std::vector<std::vector<Frame>> capture_stacks_;
  std::vector<Token> tokens_;
  int last_end_ = 0;
  bool first_line_ = true;
  bool truncated_ = false;
  std::uint64_t generation_ = 0;
  // What the kept results of searches are of: the line's generation for its
  // scan, and a number of its own for each capture's scan (whose text ends
  // elsewhere), from `capture_scans_` with the top bit set.
  std::uint64_t cache_generation_ = 0;
  std::uint64_t capture_scans_ = 0;
  std::string sanitized_;  // the current line when it held invalid UTF-8

  struct Node {
    ScopeId parent;
    std::string_view name;
  };
  std::vector<Node> nodes_;
  // Hashes of a parent stack with a name (the scope trie's) and of a parent
  // stack with a names string (the memo's).
  static std::uint32_t node_hash(ScopeId parent, std::string_view name);
  static std::uint32_t pair_hash(std::uint64_t a, std::uint64_t b) {
    return static_cast<std::uint32_t>(((a * 0xC2B2AE3D27D4EB4Full) ^ (b * 0x9E3779B97F4A7C15ull)) >> 32);
  }
  // The scope trie: per parent stack and name, the stack with that name on
  // top (its hash kept, so that other stacks are passed over without reading
  // `nodes_`).
  struct NodeSlot {
    std::uint32_t hash = 0;
    ScopeId id = 0;  // 0: an empty slot (the empty stack is no one's child)
  };
  struct NodeSlots {
    static bool empty(const NodeSlot& slot) { return slot.id == 0; }
    static std::uint32_t hash(const NodeSlot& slot) { return slot.hash; }
  };
  FlatTable<NodeSlot, NodeSlots> node_index_;
  // The scope stack a names string gives on top of a parent stack, keyed by
  // the parent and the string's address (compared in full): a rule's fixed
  // names in the grammar, or names with references once resolved and kept in
  // `owned_names_`.
  struct NameSlot {
    const std::string* names = nullptr;  // null: an empty slot
    ScopeId parent = 0;
    ScopeId id = 0;
  };
  struct NameSlots {
    static bool empty(const NameSlot& slot) { return slot.names == nullptr; }
    static std::uint32_t hash(const NameSlot& slot) {
      return pair_hash(static_cast<std::uint64_t>(slot.parent), reinterpret_cast<std::uintptr_t>(slot.names));
    }
  };
  FlatTable<NameSlot, NameSlots> name_memo_;
  // Resolved names, each kept once for as long as the tokenizer (scope names
  // point into them), found by their text.
  std::deque<std::string> owned_names_;
  struct OwnedSlot {
    const std::string* text = nullptr;  // null: an empty slot
    std::uint32_t hash = 0;
  };
  struct OwnedSlots {
    static bool empty(const OwnedSlot& slot) { return slot.text == nullptr; }
    static std::uint32_t hash(const OwnedSlot& slot) { return slot.hash; }
  };
  FlatTable<OwnedSlot, OwnedSlots> owned_index_;
  std::string resolved_;  // the names of a rule, references applied
  // The scan caches, by grammar and rule.
  struct CacheSlot {
    const Grammar* owner = nullptr;
    int rule = 0;
    int depth = 0;
    ScanCache* cache = nullptr;  // null: an empty slot
  };
  static std::uint32_t cache_hash(const Grammar* owner, int rule, int depth) {
    return pair_hash(reinterpret_cast<std::uintptr_t>(owner) + static_cast<std::uint64_t>(depth),
                     static_cast<std::uint64_t>(rule));
  }
  struct CacheSlots {
    static bool empty(const CacheSlot& slot) { return slot.cache == nullptr; }
    static std::uint32_t hash(const CacheSlot& slot) { return cache_hash(slot.owner, slot.rule, slot.depth); }
  };
  FlatTable<CacheSlot, CacheSlots> cache_index_;
  std::vector<std::unique_ptr<ScanCache>> caches_;
  // Per scope stack: one more than where its injections' list starts in
  // `injection_lists_` (their count, then rule id and priority pairs), or 0
  // while not looked up.
  std::vector<std::uint32_t> injection_at_;
  std::vector<int> injection_lists_;
  std::unordered_map<std::string, std::shared_ptr<Regex>> dynamic_;
  ::OnigMatchParamStruct* match_param_ = nullptr;  // the search limits
  unsigned long retry_limit_ = 0;                   // the limits of the search to come (PCRE2 is given them too), 0 before they are set
  unsigned long engine_limit_ = 0;                  // the limits match_param_ holds, 0 before they are set
  bool limit_hit_ = false;                          // by a search of this line
  std::size_t scanned_ = 0;                         // bytes the line's searches read
  std::size_t scan_budget_ = 0;
  std::vector<::re_registers*> kept_;  // per capture depth: the chosen match's groups
  std::array<int, 256> last_at_{};  // per byte, its last place in the current line, or -1
  // Per pattern without \G, shared by every scan list that holds it: its last
  // search of the current line.
  std::vector<SearchMemo> memos_;
  std::unordered_map<const Regex*, int> memo_index_;
  // Per pattern of a list searched as a set, what the set search reads of it
  // (shared by every set that holds it), and where, by pattern.
  std::vector<PatternFacts> pattern_facts_;
  std::unordered_map<const Regex*, int> pattern_index_;
  // Per text: where it last starts in the line of `generation`, or -1; the
  // bytes it holds; up to four of its bytes with the place of each in it (the
  // last place of each, the latest first), the unused ones repeating the
  // first (see literal_last). One cache line each: most lines are told by
  // these alone; the texts themselves lie apart (`literal_texts_`).
  struct alignas(64) Literal {
    std::uint64_t generation = 0;
    int last = -1;
    std::array<unsigned char, 4> near_byte{};
    std::array<std::uint64_t, 4> bytes{};
    std::array<int, 4> near_at{};
  };
  std::vector<Literal> literals_;
  std::vector<std::string> literal_texts_;
  // The bytes the current line holds, for the line of `line_bytes_generation_`.
  std::array<std::uint64_t, 4> line_bytes_{};
  std::uint64_t line_bytes_generation_ = 0;
  std::unordered_map<std::string, int> literal_index_;
  // Per set of texts (by the pattern's own list): per text, its number and
  // the ASCII bytes it holds (as in Literal, side by side: the texts a line
  // lacks such a byte of are passed over without reading their own
  // entries); and the last place one of them starts in the line of
  // `generation`.
  struct SetText {
    std::array<std::uint64_t, 2> ascii_bytes{};
    int id = -1;
  };
  struct LiteralSet {
    std::vector<SetText> texts;
    std::uint64_t generation = 0;
    int last = -1;
  };
  std::vector<LiteralSet> literal_sets_;
  std::unordered_map<const std::vector<std::string>*, int> literal_set_index_;
  bool quick_search_ = true;
  std::size_t quick_searches_ = 0;
  bool ascii_forms_ = true;
  bool pcre_forms_ = true;
  PcreEngine pcre_engine_ = PcreEngine::BY_USES;
  std::unique_ptr<PcreScratch> pcre_scratch_;  // made on first need
  // Whether the current line is searched with the ASCII forms: its bytes are
  // all ASCII, and they are on.
  bool ascii_line_ = false;
  // Whether it holds characters outside ASCII and is written wide for the
  // PCRE2 forms (wide_line): wide_, and the offsets between the two.
  bool wide_line_ = false;
  unsigned wide_facts_ = 0;  // its WideFacts
  const char* line_start_ = nullptr;  // the line's bytes
  std::string wide_;
  std::vector<int> to_wide_, from_wide_;
  std::unique_ptr<LineMemo> line_memo_;  // null when off
  // The memo's number of the state carried to the next line, or -1 when not
  // yet looked up.
  int state_ = -1;
  std::size_t memo_hits_ = 0;
  std::size_t memo_bound_ = line_memo_bytes();
  // The fewest frames the current line's scan left on the rule stack: those
  // under it are the ones the line began with.
  std::size_t kept_below_ = 0;
};

// Highlights lines with a grammar and a theme: each line comes back as consecutive
// pieces covering it, each with its resolved style. The grammar and the theme
// must outlive the highlighter; one highlighter serves one document (one thread).
class LineHighlighter {
 public:
  struct Piece {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    TokenStyle style;
    // Equal styles have equal ids (per highlighter), so callers can convert each
    // distinct style once.
    std::uint32_t style_id = 0;
  };

  // `expected_text`: see Tokenizer::expect_text.
  LineHighlighter(const Grammar& grammar, const Theme& theme, std::size_t expected_text = 0);

  // The pieces of the next line (adjacent pieces of equal style merged). The
  // result stays valid until the next call.
  const std::vector<Piece>& highlight_line(std::string_view line);

  const Tokenizer& tokenizer() const { return tokenizer_; }
  void set_line_memo(bool on, std::size_t bytes = LINE_MEMO_BYTES) { tokenizer_.set_line_memo(on, bytes); }
  void start_mid_document() { tokenizer_.start_mid_document(); }
  // Starts a new document, keeping the styles resolved so far.
  void restart() { tokenizer_.restart(); }
  void expect_text(std::size_t bytes) { tokenizer_.expect_text(bytes); }

 private:
  // The index into styles_ of a scope stack's style.
  int style_index(ScopeId id);
  // Fills known_ for the stack and those under it.
  void know(ScopeId id);
  // Whether two known stacks have the same named names.
  bool same_named(ScopeId a, ScopeId b) const;

  Tokenizer tokenizer_;
  const Theme& theme_;
  std::vector<int> style_of_;  // per scope id: index into styles_, or -1
  // Per scope name met, whether the theme names it (see Theme::names): a
  // stack whose innermost name it does not has the style of the stack under
  // it; and the hash of its text. Found by where its text lies (the scope
  // stacks' names point into a few texts kept for as long as the tokenizer:
  // a name's text is seldom kept in more than one place, and one that is
  // has a slot per place), in one probe of a flat table.
  struct NameFact {
    const char* data = nullptr;  // null: an empty slot (a name met is never empty)
    std::uint32_t size = 0;
    bool named = false;
    std::uint64_t text_hash = 0;
  };
  static std::uint32_t name_place_hash(const char* data, std::size_t size);
  struct NameFacts {
    static bool empty(const NameFact& fact) { return fact.data == nullptr; }
    static std::uint32_t hash(const NameFact& fact) { return name_place_hash(fact.data, fact.size); }
  };
  FlatTable<NameFact, NameFacts> named_;
  // Per scope id: whether its innermost name is named, its depth, and a hash
  // of its named names.
  struct Known {
    std::uint32_t key = 0;
    std::uint16_t depth = 0;  // held at its bound past it
    bool known = false;
    bool named = false;
  };
  std::vector<Known> known_;
  std::vector<ScopeId> chain_, walk_;
  // Stacks whose styles were looked up, by the hash of their named names
  // (one slot per stack: stacks whose hashes are alike have a slot each).
  struct NamedSlot {
    std::uint32_t key = 0;
    ScopeId stack = 0;  // 0: an empty slot
  };
  struct NamedSlots {
    static bool empty(const NamedSlot& slot) { return slot.stack == 0; }
    static std::uint32_t hash(const NamedSlot& slot) { return slot.key; }
  };
  FlatTable<NamedSlot, NamedSlots> by_named_;
  std::vector<TokenStyle> styles_;
  std::vector<Piece> pieces_;
  std::vector<std::string_view> names_;
};

// The line with every byte that is not part of valid UTF-8 replaced by '?', so
// that the regular-expression engine only sees valid text and offsets stay the
// same. Returns false (and leaves `out` alone) when the line is valid.
bool sanitize_utf8(std::string_view line, std::string& out);

}  // namespace vorn::textmate
