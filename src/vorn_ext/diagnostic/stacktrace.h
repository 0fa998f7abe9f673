#pragma once
// vorn_ext::diagnostic, stack traces: one runtime-neutral model of a stack
// trace with its chain of causes, the interface of trace parsers and the
// ordered registry that picks one for a text.
//
// Two rules hold for every trace, whatever runtime printed it:
// - frames are outermost call first, most recent call last;
// - the head of a chain is the error raised last; its `cause` is the error
//   that led to it (or during whose handling it happened), and so on.
//
// A trace owns its whole chain. Copying, moving and releasing a chain walk it
// in a loop, so a chain of any length never recurses once per trace.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorn_ext::diagnostic {

// The most causes kept below the head of a linked chain (65 traces in all),
// and the most the view draws.
inline constexpr std::size_t MAX_TRACE_CAUSES = 64;

// The runtime a trace comes from: one of the four with built-in parsers, or
// any other kept by its given name.
class Language {
 public:
  enum class Kind : std::uint8_t { Rust, Python, Java, JavaScript, Other };

  Language() = default;
  // One of the four named languages (Other gives an empty name).
  explicit Language(Kind kind) : kind_(kind) {}
  // A language known only by its name (kept exactly, even when it spells one of
  // the four).
  static Language other(std::string name) {
    Language l;
    l.kind_ = Kind::Other;
    l.name_ = std::move(name);
    return l;
  }

  Kind kind() const { return kind_; }
  // "rust", "python", "java", "javascript", or the kept name.
  std::string_view name() const;
  bool operator==(const Language&) const = default;

 private:
  Kind kind_ = Kind::Python;
  std::string name_;
};

// How a trace relates to its cause.
enum class CauseKind : std::uint8_t {
  CausedBy,        // the cause directly led to this error
  DuringHandling,  // this error happened while the cause was being handled
  // The two are unrelated traces of one stream (panics of two threads, say):
  // the runtime printed them one after the other and nothing more.
  Separate,
};
// "caused_by", "during_handling" or "separate".
std::string_view cause_kind_name(CauseKind kind);

// One call frame (not the cell grid of vorn_ext::frame).
struct Frame {
  std::optional<std::string> function;
  std::optional<std::string> path;  // file path or URL as printed
  std::optional<std::uint64_t> line;
  std::optional<std::uint64_t> column;
  std::optional<std::string> source;  // the source line printed under the frame
  // Extra facts. The built-in parsers write "elided" (the runtime's own line
  // standing for frames it left out, such as "... 2 more"; such a frame has
  // nothing else and is a library frame, except a repeat of an application
  // frame, "[Previous line repeated 996 more times]") and ("native", "true").
  std::vector<std::pair<std::string, std::string>> metadata;
  // Belongs to the runtime, its standard library or installed packages.
  bool library = false;

  bool operator==(const Frame&) const = default;
};

struct StackTrace {
  Language language;
  std::optional<std::string> kind;     // the error's type name
  std::optional<std::string> message;  // the error's message
  std::vector<Frame> frames;           // outermost first
  std::unique_ptr<StackTrace> cause;   // the next trace down the chain
  CauseKind cause_kind = CauseKind::CausedBy;
  // Where the error was raised, when the text names it apart from the frames.
  std::optional<Frame> location;
  // Causes dropped below this trace because the chain was too long.
  std::uint64_t omitted_causes = 0;
  // The thread the runtime named as the one that failed.
  std::optional<std::string> thread;
  // The exceptions this one holds as a group (a Python exception group, a
  // JavaScript AggregateError), each a chain of its own, in the order the
  // runtime numbers them (member 1 first).
  std::vector<StackTrace> members;
  // The exceptions suppressed by this one (a JVM try-with-resources), each a
  // chain of its own, in the order printed.
  std::vector<StackTrace> suppressed;

  StackTrace() = default;
  explicit StackTrace(Language lang) : language(std::move(lang)) {}
  StackTrace(const StackTrace& other);
  StackTrace(StackTrace&& other) noexcept = default;
  StackTrace& operator=(const StackTrace& other);
  StackTrace& operator=(StackTrace&& other) noexcept = default;
  ~StackTrace();

  // This trace alone: the same fields without its cause.
  StackTrace without_cause() const;
  // Replaces the cause, releasing the old chain.
  void set_cause(std::unique_ptr<StackTrace> next);
  // The number of traces in the chain, this one included.
  std::size_t chain_length() const;

  // The most recent application (non-library) frame: where to look first.
  // None when there are no frames or all are library frames.
  const Frame* origin() const;
};

// Equality of whole chains (compared in a loop).
bool operator==(const StackTrace& a, const StackTrace& b);

// A parser of one runtime's trace text. Parsers hold no state of their own
// that parsing changes, so one may serve any number of threads.
class TraceParser {
 public:
  virtual ~TraceParser() = default;
  // A quick test: does the text look like this parser's runtime?
  virtual bool detect(std::string_view text) const = 0;
  // The parsed trace (the head of its chain), or none.
  virtual std::optional<StackTrace> parse(std::string_view text) const = 0;
};

// The ordered registry of parsers.
class Parsers {
 public:
  // The four built-in parsers: Python, Java, the native-panic parser,
  // JavaScript.
  Parsers();
  Parsers(Parsers&&) noexcept = default;
  Parsers& operator=(Parsers&&) noexcept = default;
  ~Parsers();

  // `parser` in front of every parser already held.
  Parsers with_parser(std::shared_ptr<const TraceParser> parser) &&;

  // The result of the first parser whose `detect` is true, even when that
  // result is none; none when no parser detects the text. Malformed UTF-8 is
  // read with each bad byte as U+FFFD, and every parser is handed the text
  // without its terminal escape sequences (a traceback printed in colour
  // reads as the same traceback printed plain).
  std::optional<StackTrace> parse(std::string_view text) const;
  // The same without removing escape sequences, for text that no terminal
  // coloured (an interpreter's own formatting of an exception), whose
  // messages keep every character they hold.
  std::optional<StackTrace> parse_uncoloured(std::string_view text) const;

 private:
  std::optional<StackTrace> parse_valid(std::string_view text) const;

  std::vector<std::shared_ptr<const TraceParser>> parsers_;  // in asking order
};

// The built-in registry's parse of `text`.
std::optional<StackTrace> parse(std::string_view text);
// The built-in registry's parse_uncoloured of `text`.
std::optional<StackTrace> parse_uncoloured(std::string_view text);

// Links `traces` (head first, each the cause of the one before it) into one
// chain of at most MAX_TRACE_CAUSES + 1 traces: the rest are released and
// counted in the last kept trace's `omitted_causes`. None for an empty list.
// Cause kinds stay as the parsers gave them.
std::optional<StackTrace> link_causes(std::vector<StackTrace> traces);

// An error header line split into kind and message: "ValueError: bad" gives
// both; "ValueError" a kind alone; "two words" a message alone; blank gives
// neither. The part before the first ": " is a kind only when it holds no
// U+0020.
struct KindAndMessage {
  std::optional<std::string> kind;
  std::optional<std::string> message;
};
KindAndMessage kind_and_message(std::string_view text);

// An unsigned 64-bit decimal with an optional single leading "+"; none for
// an absent capture, any other character or a value beyond 64 bits.
std::optional<std::uint64_t> number(std::optional<std::string_view> capture);

}  // namespace vorn_ext::diagnostic
