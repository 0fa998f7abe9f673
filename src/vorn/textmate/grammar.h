// vorn::textmate::grammar: TextMate grammars, compiled for the tokenizer, and the
// registry that finds them by name, extension and scope.
//
// A grammar is compiled once, on first use, from its document into a table of
// rules: match rules, begin/end and begin/while rules, include-only rules (pattern
// lists, repository entries, other grammars) and capture rules. Includes of
// "$self", "$base" and "#name" are resolved at compile time into rule numbers.
// Load compiles the top-level patterns and the rules they include; the patterns
// inside a begin/end (or begin/while) rule or a capture, and repository entries
// nothing has included yet, are compiled when first needed (a short document
// needs few of them), and so are a rule's captures and end pattern, when it
// first matches, from the document kept with the grammar: an embedded
// grammar's compact form where it lies, or that form made from a grammar given
// as JSON text (json::Compact). An include of another grammar by scope
// ("source.css", "source.css#rule") is linked when it is first scanned, so an
// embedded language is compiled only when a document uses it (inside it,
// "$base" means that grammar's own top level). A
// reference that names nothing known is dropped, and so is a pattern that does
// not compile. Regular expressions (Oniguruma syntax, UTF-8) are compiled lazily,
// each once, and shared by every tokenizer. Injections declared by the grammar
// being tokenized are honoured; injections other grammars declare into it are not.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/result.h"
#include "vorn/textmate/lead.h"
#include "vorn/textmate/selector.h"

struct re_pattern_buffer;

namespace vorn::textmate {

namespace json {
class Compact;
}  // namespace json

class PcreForm;

// One pattern, compiled on first use. Thread-safe.
class Regex {
 public:
  // `as_written`: the engine compiles the source itself, not its
  // engine_source form. `groups`: the groups a match is read for (its
  // first ones; -1 for all): the engine is given the pattern with the plain
  // groups after them left uncaptured (see engine_groups), which it tries
  // in fewer steps.
  explicit Regex(std::string source, bool as_written = false, int groups = -1);
  ~Regex();
  Regex(const Regex&) = delete;
  Regex& operator=(const Regex&) = delete;

  // The compiled pattern, or nullptr when it does not compile.
  re_pattern_buffer* get() const;
  // The compiled pattern for a line whose bytes are all ASCII when
  // `ascii_line`: the pattern compiled for the ASCII encoding when its text
  // may be (ascii_form), which compiles in less time and matches such a line
  // at the same places with the same groups, unless the UTF-8 form is there
  // already (compiled for a line of another kind before); get() otherwise.
  // Each form is compiled on first need.
  re_pattern_buffer* get(bool ascii_line) const { return takes_ascii_form(ascii_line) ? get_ascii() : get(); }
  // Whether get(ascii_line) gives the ASCII form: on a line of ASCII, for a
  // pattern that may take it, unless the UTF-8 form was compiled first
  // (before the ASCII form or the PCRE2 form was needed).
  bool takes_ascii_form(bool ascii_line) const {
    return ascii_line && ascii_form() &&
           (compiled_ascii() || pcre_.load(std::memory_order_acquire) != nullptr || !compiled());
  }
  // Whether the pattern may be compiled for the ASCII encoding: a text of
  // the embedded grammars that the build found fit (ascii_form_fits).
  bool ascii_form() const;
  // Whether the pattern was compiled already (by get()).
  bool compiled() const { return compiled_.load(std::memory_order_acquire) != nullptr; }
  // Whether its ASCII form was compiled already (by get(true)).
  bool compiled_ascii() const { return compiled_ascii_.load(std::memory_order_acquire) != nullptr; }
  // Whether `compiled` (as get gave it) is its ASCII form.
  bool is_ascii_form(const re_pattern_buffer* compiled) const {
    return compiled && compiled == compiled_ascii_.load(std::memory_order_acquire);
  }
  // The PCRE2 form of its ASCII form (see PcreForm), made on first call
  // without compiling the ASCII form (which compiles the same text, and
  // makes it too); null for a pattern without an ASCII form. The text is
  // the one the ASCII form is compiled from, worked out without the engine:
  // a test sees to it that the engine takes it, with as many groups, for
  // every embedded pattern.
  const PcreForm* pcre_form() const;
  // Whether its PCRE2 form also matches lines holding characters outside
  // ASCII, written wide (see wide_line and reads_wide_lines in pcre_form.h),
  // of the WideFacts `line_facts`.
  bool wide_form(unsigned line_facts = 0) const;
  const std::string& source() const { return source_; }
  // The groups a match is read for: -1 for all, and for a pattern whose
  // engine_groups text leaves none of its groups uncaptured.
  int groups() const;
  // Whether the pattern uses \G (its result then depends on the anchor).
  bool uses_anchor_g() const { return uses_g_; }
  // For a pattern that is a plain text (printable ASCII, punctuation that
  // means something else escaped by a backslash, no group), the bytes each
  // of its matches is; null otherwise. Such a pattern matches where those
  // bytes stand, whatever the anchors and the encoding.
  const std::string* plain_text() const { return plain_.empty() ? nullptr : &plain_; }
  // The compile error of a pattern that does not compile (empty otherwise).
  std::string error() const;
  // The bytes a match can start at (read on first use; thread-safe).
  const LeadBytes& lead() const;
  // For a pattern whose lead says nothing (it allows every place and holds
  // no byte or text every match holds: the reading does not follow some
  // piece of it), the lead of an opening of it that the reading follows
  // (see opening_lead); the lead itself otherwise. Every match of the
  // pattern starts with a match of that opening, so the places and bytes it
  // rules out are ruled out for the pattern as well.
  const LeadBytes& start_lead() const;
  // Whether a match starts at byte `at` of `text` (\G holding there when
  // `anchored`); false for a pattern that does not compile or that backtracks
  // past a bound there. `ascii_line`: as get(ascii_line) compiles it.
  bool matches_at(std::string_view text, std::size_t at, bool anchored, bool ascii_line = false) const;
  // The groups (start and end of each, -1 for one that took no part) of the
  // match that starts there, or nothing when none does.
  std::optional<std::vector<std::pair<int, int>>> groups_at(std::string_view text, std::size_t at, bool anchored,
                                                            bool ascii_line = false) const;

 private:
  std::string source_;
  std::string plain_;  // plain_text(), empty for none
  bool as_written_ = false;
  bool uses_g_ = false;
  int groups_ = -1;
  mutable std::atomic<bool> lead_ready_{false};
  mutable LeadBytes lead_;
  // start_lead(), once read: &lead_, or one of its own.
  mutable std::atomic<const LeadBytes*> start_lead_{nullptr};
  mutable std::atomic<re_pattern_buffer*> compiled_{nullptr};
  mutable std::atomic<bool> failed_{false};
  // ascii_form(), once read: -1 not yet, 0 no, 1 yes.
  mutable std::atomic<signed char> ascii_{-1};
  // wide_form(), once read: 0 never, else 1 + the WideFacts of the lines it
  // does not read, shifted left by one.
  mutable std::atomic<signed char> wide_{-1};
  mutable std::atomic<re_pattern_buffer*> compiled_ascii_{nullptr};
  mutable std::atomic<PcreForm*> pcre_{nullptr};
  // `made` kept as the PCRE2 form unless another thread was first: the one kept.
  const PcreForm* keep_pcre(std::unique_ptr<PcreForm> made) const;

  re_pattern_buffer* get_ascii() const;
};

// The longest pattern read for a plain text (see Regex::plain_text).
inline constexpr std::size_t PLAIN_TEXT_MOST = 32;
// The bytes a pattern's matches all are when it is a plain text (see
// Regex::plain_text), or none.
std::optional<std::string> plain_text_of(std::string_view source);

// Whether nothing in a pattern's text reaches outside ASCII or means another
// thing under another encoding: no byte outside ASCII, and no escape that
// names a code point by number (\x{...}, \xHH of 0x80 or more, \uHHHH,
// octal forms, \o{...}), a property (\p, \P) other than those ascii_text
// writes as POSIX brackets, a control or meta character (\c, \C-, \M-), or a
// text unit, line break or word boundary of the Unicode rules (\X, \R, \N,
// \y, \Y, (?y{...})). Such a pattern matches a text of ASCII the same under
// UTF-8 and ASCII: its classes, \w, \s, \b and POSIX brackets differ only
// outside ASCII, and the characters case folding adds under UTF-8 (the
// Kelvin sign for "k", long s for "s", "ß" for "ss") are not ASCII.
bool ascii_pattern_text(std::string_view source);

// A pattern's text as the ASCII encoding is given it, which takes no
// property (\p{...}): each \p{name}, \p{^name} and \P{name} whose characters
// of ASCII are those of a POSIX bracket written as that bracket in a class of
// its own ([[:name:]], [[:^name:]]); under case folding only the properties
// that UTF-8 folds as the bracket is folded. None when the text holds no
// property, or one not written so, or one ending a range, or a "[:" that
// opens no bracket (a ":]" written after it would make it one), or a quoted
// stretch (\Q).
std::optional<std::string> ascii_text(std::string_view text);

// A text for the ASCII encoding with the escapes of classes it builds by
// asking the encoding about every byte (\s, \d, \h and their negations,
// and \W) written as brackets of their ranges, which cost it several times
// less to read: the same characters, byte by byte, under the ASCII
// encoding, with or without case folding. In a class only \s, \d and \h
// are written out, and none next to a "-". `text` itself for a text in the
// extended form (an "x" option anywhere), with a quoted stretch (\Q), a
// comment, a control or meta escape (\c, \C-, \M-), a class that does not
// close or one holding another class.
std::string ascii_escapes_as_brackets(std::string_view text);

// Whether a pattern may take its ASCII form: its text and its engine form
// pass ascii_pattern_text, and both compile under both encodings with the
// same groups (a look-behind that folding makes of several lengths under
// UTF-8 may compile under ASCII alone: such a pattern keeps refusing).
// Costs several compiles: the build decides it for the embedded patterns.
bool ascii_form_fits(const std::string& source);

// The text the regular-expression engine compiles for a pattern: the pattern
// itself, or one with the same matches (the same groups at every place) that
// the engine tries in fewer steps: an opening of alternatives that match
// nothing, repeated in many grammars, tried as one, look-behinds split by
// length (split_look_behinds) and long lists of words factored
// (factor_word_lists).
std::string engine_source(const std::string& source);

// `source` with each look-behind whose alternatives take different numbers of
// characters (such as "(?<!(?:\W|^)(?:if|else|while|do))", whose groups cross
// into eight alternatives of 2 to 6) written as one look-behind per length:
// "(?<!A|B)" as "(?<!A)(?<!B)", "(?<=A|B)" as an atomic "(?>(?<=A)|(?<=B))".
// The engine looks back over a body of several lengths by trying the whole body
// at each length; a body of one length it tries once, where each alternative
// fails at its first character mostly; the alternatives of one length are
// written with those of one first unit under it. Only bodies of eight
// alternatives or more are split (a shorter one costs little to look back over:
// less than compiling the pattern as written too, which a pattern with a split
// look-behind is, since the engine refuses some look-behinds in place that it
// takes split), and only bodies of characters, classes, "^" and plain groups of
// them (no repeats, captures, look-arounds or other escapes), no look-behind
// that is itself repeated, and none in a pattern that sets options or is not
// valid UTF-8 (read by the engine in ways of its own); `source` itself
// otherwise.
std::string split_look_behinds(std::string_view source);

// `source` with each group (plain, capturing or a look-ahead) that is a list
// of eight words or more ("(?!(?:if|int|else|...)\\b)") written with the
// words of one first letter under it ("i(?:f|nt)|else|..."), down to their
// last shared letter: the engine tries a list word by word, where the
// factored one tries a word's first letters once. The same words match in
// the same order; `source` itself for a pattern that sets options or is not
// valid UTF-8.
std::string factor_word_lists(std::string_view source);

// `source` with its plain groups after the first `groups` made non-capturing
// (the first `groups` are numbered as before, and so are the matches), with
// `captured` set to the groups the result captures; `source` itself when it
// has no more groups than that, and empty when the pattern is of a form read
// otherwise (the extended form, named groups, group calls, conditionals,
// comments, callouts, quoting). A group that a back-reference in the pattern
// names keeps capturing.
std::string engine_groups(std::string_view source, int groups, int& captured);

// The lead of the longest opening of `source` up to 128 bytes long (or else
// of its shortest) when it is read as allowing fewer places than every one;
// nothing otherwise. An opening is the text up to a group that closes at the
// outermost level and is not repeated, in a pattern with no alternatives at
// that level ("A|B" may match by B alone) that does not use the extended
// form, comments or quoting (read otherwise than by their brackets). A match
// of the pattern is then a match of the opening followed by one of the rest,
// at the same place: what the opening's lead says of the place, its bytes
// and the texts its matches hold (at or after the start) holds for the
// pattern's matches too.
std::optional<LeadBytes> opening_lead(std::string_view source);

// Whether `source` holds an unescaped back-reference \1 .. \9.
bool has_back_references(std::string_view source);
// `source` with each back-reference \N replaced by the escaped text of group N.
std::string resolve_back_references(std::string_view source, std::string_view line,
                                    const int* starts, const int* ends, int groups);

enum class RuleKind : unsigned char { Match, BeginEnd, BeginWhile, IncludeOnly, Capture };

// A function every registry calls before it compiles a grammar, from any
// thread (null: none). Highlighting takes many small blocks of memory from
// then on: the vorn program asks then for its heap in huge pages (see its
// main), which a run that highlights nothing would pay for in vain.
void set_before_grammar_compile(void (*hook)());

class Grammar;
class GrammarCompiler;
class Registry;

struct ScanEntry {
  const Grammar* grammar;  // grammar the rule belongs to
  int rule;                // rule to apply, or END_RULE for the frame's end pattern
  const Regex* regex;      // nullptr for an end pattern with back-references
};
inline constexpr int END_RULE = -1;

struct Rule {
  RuleKind kind = RuleKind::IncludeOnly;
  // Whether `patterns` is compiled (read it through Grammar::patterns).
  mutable std::atomic<bool> patterns_ready{true};
  // Whether what the rule needs once it matches is compiled: `captures`,
  // `end_captures` and `end_regex` (read them from Grammar::matched).
  mutable std::atomic<bool> match_ready{true};
  std::string name;          // may hold "$1" or "${1:/downcase}" references
  std::string content_name;  // likewise
  bool name_has_refs = false;
  bool content_has_refs = false;
  int regex = -1;            // match or begin pattern (index into the grammar's regexes)
  int end_regex = -1;        // end or while pattern without back-references, once match_ready
  std::string end_source;    // end or while pattern text
  bool end_has_back_refs = false;
  bool apply_end_last = false;
  std::vector<int> captures;      // per group: capture rule number, or -1; once match_ready
  std::vector<int> end_captures;  // end or while captures, likewise
  std::vector<int> patterns;      // rule numbers, once patterns_ready
  // For an include of another grammar ("source.css" or "source.css#name"):
  // resolved when first scanned, so a grammar is compiled only when it is used.
  std::string external;

  // Built on first use by Grammar::scan_list.
  mutable std::atomic<const std::vector<ScanEntry>*> scan{nullptr};
};

struct Injection {
  Selector selector;
  int rule;  // an include-only rule with the injected patterns
};

class Grammar {
 public:
  Grammar() = default;
  ~Grammar();
  Grammar(const Grammar&) = delete;
  Grammar& operator=(const Grammar&) = delete;

  const std::string& scope_name() const { return scope_name_; }
  int root_rule() const { return root_; }
  const Rule& rule(int id) const { return *rules_[static_cast<std::size_t>(id)]; }
  // The rules compiled so far (rules are compiled as they are first needed).
  std::size_t rule_count() const { return rule_count_.load(std::memory_order_acquire); }
  // A rule's patterns, compiled on first call (thread-safe).
  const std::vector<int>& patterns(int rule_id) const;
  // A rule with what it needs once it matches compiled, on first call
  // (thread-safe): its captures, end captures and end or while pattern
  // (only a rule that matches needs them).
  const Rule& matched(int rule_id) const {
    const Rule& r = rule(rule_id);
    if (!r.match_ready.load(std::memory_order_acquire)) compile_matched(r, rule_id);
    return r;
  }
  // Compiles every rule the grammar holds (the lazy parts too).
  void compile_all() const;
  const Regex& regex(int id) const { return *regexes_[static_cast<std::size_t>(id)]; }
  const std::vector<Injection>& injections() const { return injections_; }

  // The patterns a frame of this rule scans for, include-only rules flattened
  // (across grammars), in priority order; for a begin/end rule the end pattern
  // comes first (last with applyEndPatternLast). Built once, thread-safe.
  const std::vector<ScanEntry>& scan_list(int rule_id) const;

  // The rule of a top-level repository entry, or -1.
  int repository_rule(std::string_view key) const;

 private:
  void compile_matched(const Rule& r, int rule_id) const;

  friend class GrammarCompiler;
  friend class Registry;  // hands the compiler its grammar
  std::string scope_name_;
  int root_ = -1;
  // Reserved at load for every rule and pattern the JSON can give, so that
  // rules compiled later never move the tables other threads read.
  std::vector<Rule*> rules_;
  // The rules, made RULE_BLOCK at a time.
  static constexpr std::size_t RULE_BLOCK = 64;
  std::vector<std::unique_ptr<Rule[]>> rule_blocks_;
  std::vector<std::unique_ptr<Regex>> regexes_;
  std::atomic<std::size_t> rule_count_{0};
  // The grammar's JSON and the compiler's state, for the rules compiled later.
  std::unique_ptr<GrammarCompiler> compiler_;
  std::vector<Injection> injections_;
  const Registry* registry_ = nullptr;
  mutable std::mutex scan_mutex_;
};

struct GrammarInfo {
  std::string name;     // e.g. "python"
  std::string scope;    // e.g. "source.python"
  std::string display;  // e.g. "Python"
  std::vector<std::string> aliases;
  std::vector<std::string> extensions;
  // The grammar: JSON text, or its compact form (json::Compact) when `compact`.
  std::string_view payload;
  bool compact = false;
};

class Registry {
 public:
  // The registry of the embedded bundle plus the plain-text grammar; built once.
  static const Registry& builtin();

  // A registry of the given grammars plus the plain-text grammar. The payloads
  // must outlive the registry.
  explicit Registry(std::vector<GrammarInfo> grammars);
  ~Registry();
  Registry(const Registry&) = delete;
  Registry& operator=(const Registry&) = delete;

  const std::vector<GrammarInfo>& grammars() const { return infos_; }
  const GrammarInfo& plain_text() const { return infos_.back(); }

  // By language name, alias or extension, ignoring ASCII case.
  const GrammarInfo* find_by_token(std::string_view token) const;
  // By file extension (without the dot) or whole file name listed by a grammar;
  // an exact match first, then one ignoring ASCII case.
  const GrammarInfo* find_by_extension(std::string_view extension) const;
  const GrammarInfo* find_by_scope(std::string_view scope) const;

  // The compiled grammar, compiled on first call (thread-safe).
  Result<const Grammar*, std::string> grammar(const GrammarInfo& info) const;

  // Compiles a grammar from JSON text; includes of other scopes use this registry.
  Result<std::unique_ptr<Grammar>, std::string> compile(std::string_view json) const;
  // Compiles a grammar from its payload, whichever form it is in.
  Result<std::unique_ptr<Grammar>, std::string> compile(const GrammarInfo& info) const;

 private:
  // `owned`: the compact form of a grammar given as JSON text, which the
  // grammar keeps; empty for `form`, one whose bytes outlive the grammar.
  Result<std::unique_ptr<Grammar>, std::string> compile_form(std::string owned, const json::Compact& form) const;
  struct Slot;
  std::vector<GrammarInfo> infos_;
  std::vector<std::unique_ptr<Slot>> slots_;
};

}  // namespace vorn::textmate
