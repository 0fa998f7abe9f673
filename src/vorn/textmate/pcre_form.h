// vorn::textmate::pcre_form: a pattern of the grammars (Oniguruma syntax) in
// PCRE2's syntax, for the patterns whose meaning the two engines share on a
// line of ASCII, so that PCRE2's JIT can match them.
//
// Only a plain subset is taken; everything else is refused (nullopt) and stays
// with Oniguruma. The text given is the one Oniguruma compiles for the ASCII
// encoding (a text ascii_form_fits passed): its bytes are all ASCII and it
// names no code point outside ASCII. The result is for PCRE2 without UTF,
// with PCRE2_MULTILINE ("^" and "$" are line anchors in Oniguruma) and "\n" as
// the newline, matched on lines whose bytes are all ASCII.
//
// What the two engines write otherwise is rewritten: "\h" (a hex digit),
// "\H", "\v" (the vertical tab), "(?m)" (a dot that takes "\n": "(?s)"),
// "{,n}", an option group in the middle of a group (Oniguruma applies it to
// the rest of the group, every alternative after it included), "(?x)"
// (spacing and comments are dropped here, so PCRE2's own reading of them does
// not matter), a repeat of a repeat ("\s+{0,1}", "a{2}?", "a{1,2}+": PCRE2
// refuses the first and reads the others as lazy or possessive; they are put
// in a group first). Refused: nested classes and "&&" in classes, calls other
// than "\g<number>" and "\g<name>", "\k" other than by a plain name, names given twice, conditionals,
// absent operators, "\Q", "\K", {n,m} with n > m, a repeat after a lazy or
// possessive one or after an anchor or look-around, escapes other than the
// common ones. What PCRE2 then does not compile (a look-behind of no fixed
// length) is refused by its compile.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct pcre2_real_code_8;
struct pcre2_real_match_data_8;
struct pcre2_real_match_context_8;
struct pcre2_real_jit_stack_8;
struct re_registers;
struct re_pattern_buffer;

namespace vorn::textmate {

// `text` in PCRE2's syntax, or nullopt when it is not in the subset.
// `anchor_holds`: whether "\G" may hold (false: each "\G" is a branch that
// never matches, for a search or try where the anchor is elsewhere);
// `start_holds` the same for "\A" (false where the text searched is not the
// start of the document). `uses_anchor`, `uses_start`: set when the text
// holds "\G", "\A". `uses_calls`: set when it calls a group ("\g<3>").
// `groups`: set to the groups it has, as Oniguruma numbers them (every
// plain and named group: the grammars' patterns are compiled with
// ONIG_OPTION_CAPTURE_GROUP), when it is in the subset.
//
// A call is the one thing the two engines read alike but match otherwise:
// the groups a call sets stay set in Oniguruma after it, and go back to what
// they were before it in PCRE2. Whether a match is found, where, and the
// groups set outside calls are the same. So each call is followed by callout
// 1, and a match during which a call matched is not PCRE2's to give: the
// matcher asks Oniguruma for it instead.
std::optional<std::string> pcre_text(std::string_view text, bool anchor_holds, bool start_holds,
                                     bool* uses_anchor = nullptr, bool* uses_start = nullptr,
                                     bool* uses_calls = nullptr, int* groups = nullptr);

// `text` as pcre_text gives it where "\A" does not hold, with only the
// groups a call or a reference names (the others made "(?:...)", the calls
// and references numbered anew): it finds the same matches as that text,
// and `kept` is set to the groups it has.
std::optional<std::string> bare_text(std::string_view text, bool anchor_holds, int* kept = nullptr);

// `text` (one pcre_text gave) compiled by PCRE2 as every form is, or null
// when PCRE2 does not compile it. Free it with pcre2_code_free.
pcre2_real_code_8* compile_pcre(std::string_view text);
// `text` (of PCRE2's syntax, as pcre_text gives it) with each greedy repeat
// of one word character or of an escape that opens with another character,
// such as a name's "(?:[0-9A-Z_a-z]|\\(?:u[0-9A-Fa-f]{4}|U[0-9A-Fa-f]{8}))*",
// that is followed by what fails between two word characters ("(?!\w)",
// "\b", "\s+"), made to take whole runs of the word characters
// ("[0-9A-Z_a-z]++"): it matches the same and gives back to fewer places.
// Every form is compiled so.
std::string possessive_word_runs(std::string_view text);
// `text` (of PCRE2's syntax) with each look-behind of several lengths made
// of plain items, non-capturing groups and "?" spread into alternatives of
// one length each (at most a few dozen), or nullopt where none is spread.
std::optional<std::string> spread_look_behinds(std::string_view text);

// What a line written wide may hold that some patterns cannot read it with:
// a character case folding takes to letters of ASCII ("\u00DF" to "ss",
// "\u212A" to "k"), or a part of words that is neither a letter nor a digit
// (a combining mark, "\u203F"), which PCRE2's [[:alpha:]] and [[:alnum:]]
// take.
enum WideFacts : unsigned { WIDE_FOLDS = 1, WIDE_MARKS = 2 };

// A line of valid UTF-8 holding characters outside ASCII, written so that
// the PCRE2 forms match it as Oniguruma's UTF-8 forms match the line: each
// such character as one byte from 0x80 on, which stands for its kind by
// what Oniguruma says of it (a letter, small, capital or of no case; a
// digit; a space; punctuation; another printing character; a control; an
// unassigned one; a part of words of neither kind). The forms are compiled
// with character tables that say the same of those bytes, and a character
// stays one, so that repeats and look-behinds count as in Oniguruma. `to`
// (one longer than the line) gives each byte offset of the line its offset
// in `out` (-1 inside a character), `from` each offset of `out` its offset
// in the line; `facts`, the WideFacts of the line. False when the line holds
// a character PCRE2's tables cannot read as Oniguruma does: a space that is
// no blank (U+0085, U+2028, U+2029).
bool wide_line(std::string_view line, std::string& out, std::vector<int>& to, std::vector<int>& from,
               unsigned* facts = nullptr);
// Whether a pattern's PCRE2 form (see PcreForm) matches a wide line as its
// UTF-8 form matches the line, by its source: not when it names a property
// or class outside what the tables say ("\p{...}", "\X", "[[:ascii:]]",
// "[[:punct:]]"), a character past ASCII, or an ASCII-range option; one that
// folds case ("(?i)") and refers back to a group or names [[:upper:]] or
// [[:lower:]] neither. `refused`: the WideFacts of the lines it does not
// read so (WIDE_FOLDS for one that folds case, WIDE_MARKS for one naming
// [[:alpha:]] or [[:alnum:]]).
bool reads_wide_lines(std::string_view source, unsigned* refused = nullptr);

// What one matcher (a tokenizer) needs to run PCRE2 forms: match data, a
// match context with its JIT stack. Not shared between threads.
class PcreScratch {
 public:
  PcreScratch();
  ~PcreScratch();
  PcreScratch(const PcreScratch&) = delete;
  PcreScratch& operator=(const PcreScratch&) = delete;

  // How much text the matcher is to read, in bytes, as far as its caller
  // knows (0: not known). From PcreForm::LARGE_TEXT on, a form is compiled by
  // the JIT after fewer uses: in a text that long its uses mostly go on into
  // the hundreds, and until its JIT it is matched by the interpreter or by
  // Oniguruma, which first compiles it (a short text, a code block of a few
  // lines, uses most forms a few times only: there the JIT waits). From
  // PcreForm::MID_TEXT on, a long form of many groups waits less than in a
  // shorter text (PcreForm::uses_before_jit_mid_).
  void expect_text(std::size_t bytes);

 private:
  friend class PcreForm;
  bool large_text_ = false;  // expect_text: from PcreForm::LARGE_TEXT on
  bool mid_text_ = false;    // from PcreForm::MID_TEXT on
  pcre2_real_match_context_8* context_ = nullptr;
  pcre2_real_jit_stack_8* stack_ = nullptr;
  pcre2_real_match_data_8* data_ = nullptr;
  int pairs_ = 0;
  bool called_ = false;  // callout 1 was met during the match
  // Match data for at least `pairs` groups (the whole match counted), or null.
  pcre2_real_match_data_8* data(int pairs);
};

// Which of PCRE2's matchers a form uses: as PcreForm says (BY_USES), or one
// of them from the first use, whatever its groups (tests, which compare each
// with Oniguruma).
enum class PcreEngine : unsigned char { BY_USES, INTERPRETER, JIT };

// A pattern's PCRE2 form: the pattern as Oniguruma compiles it for the ASCII
// encoding, matched by PCRE2 on lines whose bytes are all ASCII with the same
// results (the match, its start and every group). A form ("\G" holding or
// not) used USES_BEFORE_JIT times, by searches and matches at one place
// together (USES_BEFORE_JIT_LARGE in a large text:
// PcreScratch::expect_text), is compiled by PCRE2's JIT and matched by it
// from then on: one JIT code serves both, a match at one place being a
// search that may start there only. Before, a pattern
// of few groups is matched by PCRE2's interpreter (compiled on first use,
// in about a third of Oniguruma's time, or read from the code the build
// compiled: a pattern used a few times then needs no compile by Oniguruma),
// one of more groups by Oniguruma unless its code is read (the interpreter
// copies a frame of every group at each step it may come back to, which
// makes it dearer than Oniguruma there). Each compiled form is made once
// and shared (thread-safe).
class PcreForm {
 public:
  // The result of a match that is Oniguruma's to give: one through a call,
  // from the start of the document of a pattern with a "\A" that may decide
  // (one right after an alternative "^" does not), or from a later place of
  // its first line when "\A" may be read in a look-behind, one over the
  // match or memory limit, or one whose form did not compile.
  static constexpr int UNDECIDED = -1000000;
  // Uses of a form before it is compiled by the JIT: one used only a few
  // times costs more to compile than it saves (coloured Markdown, whose code
  // blocks are short, pays for fewer forms; large files lose little), and
  // past a few dozen uses its interpreted tries cost more than the compile. A
  // longer pattern waits USES_BEFORE_JIT more uses for every
  // JIT_USES_TEXT_BYTES of its text: its JIT compile costs about that much
  // more, and short texts seldom use it enough to repay it (a 5 KB
  // look-ahead tried a few hundred times in a document's code blocks, never
  // matching).
  static constexpr int USES_BEFORE_JIT = 64;
  static constexpr std::size_t JIT_USES_TEXT_BYTES = 512;
  // In a text of MID_TEXT bytes or more, a form of more than GROUPS_PER_STEP
  // groups (counted by their "(" when they are not given) waits less: its
  // more uses for every JIT_USES_TEXT_BYTES are USES_BEFORE_JIT times
  // GROUPS_PER_STEP over its groups and one. The interpreter copies a frame
  // of every group at each step it may come back to, and a pattern of many
  // groups has many such steps: a try costs it tens of thousands of cycles
  // for the C++ grammar's declarations (50-60 groups, 3-8 KB), while the
  // JIT compile costs about in proportion to the text. A few hundred lines
  // of C++ try such a pattern a few hundred times, which costs more
  // interpreted than compiled. (A shorter text, a header or a code block,
  // keeps the longer wait: few of its tries are left after it.)
  static constexpr std::size_t MID_TEXT = 16 << 10;
  static constexpr std::size_t GROUPS_PER_STEP = 4;
  // A text of this many bytes or more (PcreScratch::expect_text) has its
  // forms compiled by the JIT after USES_BEFORE_JIT_LARGE uses.
  static constexpr std::size_t LARGE_TEXT = 256 << 10;
  static constexpr int USES_BEFORE_JIT_LARGE = 16;
  // The most groups of a pattern matched by the interpreter before its JIT
  // form (counted by its "(" when they are not given), unless its code is
  // read from the table of built codes. Up to about this many, PCRE2's
  // compile and the frames the interpreter copies over a form's uses before
  // the JIT cost less than the compile by Oniguruma they save; a pattern of
  // more (or of more "(", which mostly make it long and dear to try) is
  // matched by Oniguruma. A form whose code is read costs no compile, and
  // its frames less than Oniguruma's compile whatever its groups (as
  // measured on the bundled grammars' documents and patches).
  static constexpr int MOST_INTERPRETED_GROUPS = 20;
  // A form of this many groups or more is matched by the interpreter
  // without its groups first (its bare form, of bare_text, in the table of
  // built codes beside its own), then with them at the place that matched:
  // the interpreter copies a frame of every group at each step it may come
  // back to, and most tries of such forms fail (a form of fewer groups
  // copies too little to repay the second match).
  static constexpr int BARE_FIRST_GROUPS = 16;
  // The most memory PCRE2's interpreter may take for one match, in KiB.
  static constexpr unsigned HEAP_LIMIT_KIB = 2048;

  // The form of `text` (the engine text Oniguruma compiles for ASCII), with
  // `captures` groups (-1: as many as the text reads, by Oniguruma's
  // reading). A text outside the subset pcre_text takes, or one PCRE2 does
  // not compile with that many groups, has forms that never compile: its
  // matches are all Oniguruma's. Its interpreted forms are read from the
  // embedded table of the codes the build compiled (built_pcre_table in
  // bundle.h), or from `table` read against `bundle` (tests), where it
  // holds them; they are compiled otherwise.
  static std::unique_ptr<PcreForm> make(const std::string& text, int captures);
  static std::unique_ptr<PcreForm> make(const std::string& text, int captures, std::string_view table,
                                        std::string_view bundle);
  ~PcreForm();
  PcreForm(const PcreForm&) = delete;
  PcreForm& operator=(const PcreForm&) = delete;

  // As onig_match (`anchored`: a match at `at`) or onig_search (from `at`
  // to the subject's end) on `subject` (all ASCII): the match's start with
  // `region` filled, ONIG_MISMATCH (-1), or UNDECIDED. `anchor_holds`:
  // whether "\G" holds at `at`; `text_start`: whether the subject's start is
  // the document's start. `limit`: PCRE2's match limit (0: its default).
  // `engine_compiled`: whether Oniguruma's form is compiled already (a set
  // search needed it, say): before the JIT the match is then Oniguruma's,
  // which costs no compile.
  int match(std::string_view subject, int at, bool anchored, bool anchor_holds, bool text_start,
            unsigned long limit, PcreScratch& scratch, re_registers* region,
            PcreEngine engine = PcreEngine::BY_USES, bool engine_compiled = false) const;

  // The text it was made of, and its groups as given (-1: as it reads them).
  const std::string& text() const { return text_; }
  int captures() const { return captures_; }
  // From now on every match is left to Oniguruma (whose form of the pattern
  // turned out to be of another text).
  void retire() const { retired_.store(true, std::memory_order_release); }
  bool retired() const { return retired_.load(std::memory_order_acquire); }
  // The groups PCRE2 compiled it with (compiling it if not yet tried), or
  // -1 when it does not compile.
  int groups() const { return interpreted(0) ? groups_.load(std::memory_order_relaxed) : -1; }
  // Whether any of its forms was compiled by the JIT.
  bool jit_compiled() const {
    for (const auto& c : jitted_)
      if (c.load(std::memory_order_acquire)) return true;
    return false;
  }
  // Whether any of its forms was compiled (by a match that needed it).
  bool compiled() const {
    for (const auto& c : interpreted_)
      if (c.load(std::memory_order_acquire)) return true;
    for (const auto& c : jitted_)
      if (c.load(std::memory_order_acquire)) return true;
    return false;
  }
  // Oniguruma's groups of the text, once known: a form PCRE2 compiles (or
  // compiled) with another number is retired.
  void expect_groups(int groups) const;
  // Whether it holds "\G" (and so has two forms, "\G" holding or not).
  bool uses_anchor() const { return uses_anchor_; }
  // Whether an interpreted form was read from the table of built codes.
  bool built_code() const { return built_code_.load(std::memory_order_relaxed); }
  // The interpreted form for "\G" holding (0) or not (1), or its bare form
  // (see bare), compiled now and serialized by PCRE2, for that table (empty
  // when it does not compile).
  std::string encoded(int anchor, bool bare = false) const;

 private:
  PcreForm(std::string text, int captures, bool uses_anchor, bool uses_start);
  // The interpreted form for "\G" holding (0) or not (1), compiled on
  // first need; null when it does not compile.
  pcre2_real_code_8* interpreted(int anchor) const;
  // That form read from the table of built codes, or null when the table
  // holds none PCRE2 reads back with the groups expected.
  pcre2_real_code_8* decoded(int anchor) const;
  // The JIT form for "\G" holding (0) or not (1), for searches and matches
  // at one place alike, compiled now when not yet tried; null when it does
  // not compile.
  pcre2_real_code_8* jitted(int anchor) const;
  pcre2_real_code_8* compile(int anchor) const;
  // The form for "\G" holding (0) or not (1) of its bare text (bare_text),
  // to find where a match is before the interpreter matches it with its
  // groups (see BARE_FIRST_GROUPS): read from the table of built codes, or
  // compiled, on first need.
  pcre2_real_code_8* bare(int anchor) const;
  pcre2_real_code_8* compile_bare(int anchor) const;
  // That form where the interpreter is to match with it first (a form of
  // BARE_FIRST_GROUPS groups or more), or null; asked once its interpreted
  // form is made.
  pcre2_real_code_8* interpreted_bare(int anchor) const;
  // The groups of a code just compiled or read: a form whose groups are
  // not Oniguruma's (once known) is retired.
  void take_groups(int groups) const;
  // `last_start`: the last place a search may find a match at (-1: any).
  int run(pcre2_real_code_8* code, bool jit, bool anchored, std::string_view subject, int at, unsigned long limit,
          PcreScratch& scratch, re_registers* region, int last_start = -1) const;
  // An interpreted match by `first` (the bare form), then by `code` at the
  // place it found.
  int run_bare_first(pcre2_real_code_8* first, pcre2_real_code_8* code, bool anchored, std::string_view subject,
                     int at, unsigned long limit, PcreScratch& scratch, re_registers* region) const;

  std::string text_;
  std::string_view table_;  // of built codes (pcre_table in bundle.h)
  std::string_view bundle_;  // its texts are read against
  int captures_ = 0;
  bool uses_anchor_ = false;
  bool uses_start_ = false;
  bool start_behind_ = false;  // "\A" may be read in a look-behind (or unsure)
  bool interpret_ = true;  // before the JIT: at most MOST_INTERPRETED_GROUPS groups
  int uses_before_jit_ = USES_BEFORE_JIT;      // in a text that is not large
  int uses_before_jit_mid_ = USES_BEFORE_JIT;  // in one of MID_TEXT bytes or more
  mutable std::atomic<int> groups_{-1};  // as compiled
  mutable std::atomic<int> expected_{-1};  // Oniguruma's, once known
  mutable std::atomic<bool> retired_{false};
  mutable std::atomic<bool> refused_{false};  // not in the subset, or not compiled by PCRE2
  mutable std::atomic<bool> built_code_{false};
  mutable std::atomic<pcre2_real_code_8*> interpreted_[2] = {};
  mutable std::atomic<bool> interpreted_failed_[2] = {};
  mutable std::atomic<pcre2_real_code_8*> bare_[2] = {};
  mutable std::atomic<bool> bare_failed_[2] = {};
  mutable std::atomic<pcre2_real_code_8*> jitted_[2] = {};
  mutable std::atomic<bool> jit_failed_[2] = {};
  mutable std::atomic<int> uses_[2] = {};
  mutable std::atomic<int> tries_{0}, found_{0};  // searches and matches at one place
};

// For tests, which compare the two engines: the groups (start and end of
// each, -1 for one that took no part) of a match, or nullopt for none.
using AskedGroups = std::optional<std::vector<std::pair<int, int>>>;
// `text` compiled by Oniguruma for the ASCII encoding as the grammars'
// patterns are (null when it does not compile; free with free_ascii_pattern),
// and its number of groups.
re_pattern_buffer* compile_ascii_pattern(const std::string& text);
void free_ascii_pattern(re_pattern_buffer* compiled);
int ascii_pattern_groups(re_pattern_buffer* compiled);
// Oniguruma's answer with `compiled`, asked as PcreForm::match is (one that
// backtracks without end, past a bound, is taken as not matching).
AskedGroups onig_answer(re_pattern_buffer* compiled, std::string_view subject, int at, bool anchored, bool anchor_holds,
                        bool text_start);
// The form's answer by `engine`, `decided` false when it leaves it to
// Oniguruma; with `scratch` (one of the thread's own otherwise).
AskedGroups pcre_answer(const PcreForm& form, std::string_view subject, int at, bool anchored, bool anchor_holds,
                        bool text_start, bool& decided, unsigned long limit = 0,
                        PcreEngine engine = PcreEngine::JIT, PcreScratch* scratch = nullptr);

}  // namespace vorn::textmate
