/*
 * Turns the printed stack trace of a runtime into a chain of StackTrace objects and manages such
 * chains. Text enters through parse or parse_uncoloured, is repaired to valid UTF-8 and, in parse
 * alone, stripped of terminal escapes; then the first registered parser whose detect accepts it
 * decides the result. link_causes, kind_and_message and number are stateless helpers for turning
 * trace text into that model. Copying, comparing and releasing follow the cause links in loops, so
 * stack depth does not grow with the number of causes.
 */
#include "vorn_ext/diagnostic/stacktrace.h"

#include <algorithm>
#include <limits>

#include "vorn/utf8.h"
#include "vorn/utf8_text.h"
#include "vorn_ext/diagnostic/trace_parsers.h"

namespace vorn_ext::diagnostic {

std::string_view Language::name() const {
  switch (kind_) {
    case Kind::Rust: return "rust";
    case Kind::Python: return "python";
    case Kind::Java: return "java";
    case Kind::JavaScript: return "javascript";
    case Kind::Other: break;
  }
  // This view points into name_, so it is valid only while this Language lives unchanged; the four
  // named kinds return literals instead.
  return name_;
}

std::string_view cause_kind_name(CauseKind kind) {
  switch (kind) {
    case CauseKind::DuringHandling: return "during_handling";
    case CauseKind::Separate: return "separate";
    case CauseKind::CausedBy: break;
  }
  return "caused_by";
}

namespace {

// Every field of `from` but its cause.
void copy_trace_fields(StackTrace& to, const StackTrace& from) {
  // A field added to StackTrace has to be added here and in same_trace_fields, or copies lose it
  // and comparisons ignore it. The cause is left to the caller, since copying it here would
  // recurse down the chain.
  to.language = from.language;
  to.kind = from.kind;
  to.message = from.message;
  to.frames = from.frames;
  to.cause_kind = from.cause_kind;
  to.location = from.location;
  to.omitted_causes = from.omitted_causes;
  to.thread = from.thread;
  to.members = from.members;
  to.suppressed = from.suppressed;
}

// Appends copies of `from` and the traces below it under `to`, in a loop.
void copy_chain_below(StackTrace& to, const StackTrace* from) {
  // `tail` is the last trace built so far, and each round hangs one new trace under it, which
  // keeps the order of the source chain.
  StackTrace* tail = &to;
  for (; from; from = from->cause.get()) {
    tail->cause = std::make_unique<StackTrace>();
    tail = tail->cause.get();
    copy_trace_fields(*tail, *from);
  }
}

// Compares one link only; operator== walks the causes. Members and suppressed traces are whole
// chains, so their vectors compare through operator== again.
bool same_trace_fields(const StackTrace& a, const StackTrace& b) {
  return a.language == b.language && a.kind == b.kind && a.message == b.message && a.frames == b.frames &&
         a.cause_kind == b.cause_kind && a.location == b.location && a.omitted_causes == b.omitted_causes &&
         a.thread == b.thread && a.members == b.members && a.suppressed == b.suppressed;
}

}  // namespace

StackTrace::StackTrace(const StackTrace& other) {
  copy_trace_fields(*this, other);
  copy_chain_below(*this, other.cause.get());
}

StackTrace& StackTrace::operator=(const StackTrace& other) {
  if (this != &other) {
    // The copy is complete before the old chain is released, so assigning a trace from its own
    // cause works, and a failed allocation leaves this trace unchanged.
    StackTrace copy(other);
    *this = std::move(copy);
  }
  return *this;
}

StackTrace::~StackTrace() {
  // Each cause is detached before it is released, so releasing never nests.
  std::unique_ptr<StackTrace> next = std::move(cause);
  while (next) {
    // With its cause taken away, the trace destroyed by the reset below finds an empty chain in
    // its own destructor and returns at once.
    std::unique_ptr<StackTrace> after = std::move(next->cause);
    next.reset();
    next = std::move(after);
  }
}

StackTrace StackTrace::without_cause() const {
  StackTrace t;
  copy_trace_fields(t, *this);
  return t;
}

void StackTrace::set_cause(std::unique_ptr<StackTrace> next) { cause = std::move(next); }

std::size_t StackTrace::chain_length() const {
  std::size_t n = 0;
  for (const StackTrace* t = this; t; t = t->cause.get()) ++n;
  return n;
}

// Frames run from outermost to most recent, so the scan goes backwards: for main, load (both
// application) and a library frame last, it gives load. The pointer refers into `frames` and dies
// with any change that reallocates them.
const Frame* StackTrace::origin() const {
  for (auto it = frames.rbegin(); it != frames.rend(); ++it)
    if (!it->library) return &*it;
  return nullptr;
}

bool operator==(const StackTrace& a, const StackTrace& b) {
  const StackTrace* x = &a;
  const StackTrace* y = &b;
  for (; x && y; x = x->cause.get(), y = y->cause.get())
    if (!same_trace_fields(*x, *y)) return false;
  // Both chains must end together; if one is a prefix of the other, a pointer is left over and
  // they differ.
  return !x && !y;
}

// ---- the registry

Parsers::Parsers() {
  parsers_.push_back(std::make_shared<PythonParser>());
  parsers_.push_back(std::make_shared<JavaParser>());
  parsers_.push_back(std::make_shared<RustParser>());
  parsers_.push_back(std::make_shared<JavaScriptParser>());
}

Parsers::~Parsers() = default;

// Each new parser goes to the front, so the one added last is asked first and can take over a text
// that a built-in parser would also detect. A null pointer is ignored, because parse_valid
// dereferences each entry.
Parsers Parsers::with_parser(std::shared_ptr<const TraceParser> parser) && {
  if (parser) parsers_.insert(parsers_.begin(), std::move(parser));
  return std::move(*this);
}

namespace {

// `text` without the escape sequences a runtime writes for a terminal: the
// colours of a Python 3.13 traceback, the grey library frames of a Node error
// printed on a terminal. A control sequence (ESC "[", parameters,
// intermediates, final byte), a string (ESC "]", "P", "X", "^" or "_" up to
// BEL, ESC "\" or the end of its line) and the two- and three-byte escapes
// are dropped; a lone ESC at the end goes too. One pass over the text.
std::string without_escapes(std::string_view text) {
  // False past the end of the text, so the scans below stop there and a truncated sequence is
  // simply dropped.
  const auto in = [&text](std::size_t i, unsigned char lo, unsigned char hi) {
    return i < text.size() && static_cast<unsigned char>(text[i]) >= lo && static_cast<unsigned char>(text[i]) <= hi;
  };
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t esc = text.find('\x1b', i);
    out.append(text.substr(i, esc == std::string_view::npos ? std::string_view::npos : esc - i));
    if (esc == std::string_view::npos) break;
    i = esc + 1;
    if (i >= text.size()) break;
    const char c = text[i];
    if (c == '[') {
      ++i;
      while (in(i, 0x30, 0x3F)) ++i;
      while (in(i, 0x20, 0x2F)) ++i;
      // A byte that cannot end the sequence is kept as text: in ESC "[31" followed by a line
      // break, the break survives.
      if (in(i, 0x40, 0x7E)) ++i;
    } else if (c == ']' || c == 'P' || c == 'X' || c == '^' || c == '_') {
      ++i;
      while (i < text.size() && text[i] != '\x07' && text[i] != '\n' &&
             !(text[i] == '\x1b' && i + 1 < text.size() && text[i + 1] == '\\'))
        ++i;
      // BEL is one byte and ESC "\" two. A line break is not consumed, so an unterminated string
      // removes at most the rest of its line.
      if (i < text.size() && text[i] != '\n') i += text[i] == '\x07' ? 1 : 2;
    } else if (in(i, 0x20, 0x2F)) {
      // A character-set selection and the like: intermediates, then a final.
      while (in(i, 0x20, 0x2F)) ++i;
      if (in(i, 0x30, 0x7E)) ++i;
    } else if (in(i, 0x30, 0x7E)) {
      ++i;
    }
  }
  return out;
}

}  // namespace

std::optional<StackTrace> Parsers::parse(std::string_view text) const {
  std::string repaired;
  // Repair comes first because parsers are handed valid UTF-8 only. `repaired` lives at function
  // scope since `text` goes on viewing it.
  if (!vorn::utf8::is_valid(text)) {
    repaired = vorn::utf8::lossy(text);
    text = repaired;
  }
  if (text.find('\x1b') == std::string_view::npos) return parse_valid(text);
  return parse_valid(without_escapes(text));
}

std::optional<StackTrace> Parsers::parse_uncoloured(std::string_view text) const {
  if (vorn::utf8::is_valid(text)) return parse_valid(text);
  return parse_valid(vorn::utf8::lossy(text));
}

std::optional<StackTrace> Parsers::parse_valid(std::string_view text) const {
  for (const std::shared_ptr<const TraceParser>& p : parsers_)
    if (p->detect(text)) return p->parse(text);
  return std::nullopt;
}

namespace {
const Parsers& builtin_parsers() {
  // Built on first use and then shared; the language makes this initialisation happen once even
  // when threads race for it.
  static const Parsers builtin;
  return builtin;
}
}  // namespace

std::optional<StackTrace> parse(std::string_view text) { return builtin_parsers().parse(text); }

std::optional<StackTrace> parse_uncoloured(std::string_view text) { return builtin_parsers().parse_uncoloured(text); }

// ---- shared routines

std::optional<StackTrace> link_causes(std::vector<StackTrace> traces) {
  if (traces.empty()) return std::nullopt;
  constexpr std::size_t KEEP = MAX_TRACE_CAUSES + 1;
  if (traces.size() > KEEP) {
    const std::uint64_t dropped = traces.size() - KEEP;
    // With 70 traces, 65 stay and 5 are dropped, and the count goes to the last one kept. It is
    // added to what that trace already reports, stopping at the 64-bit maximum instead of
    // wrapping.
    traces.resize(KEEP);
    std::uint64_t& omitted = traces.back().omitted_causes;
    omitted = omitted > std::numeric_limits<std::uint64_t>::max() - dropped
                  ? std::numeric_limits<std::uint64_t>::max()
                  : omitted + dropped;
  }
  std::unique_ptr<StackTrace> below;
  // Works from the tail up, so each trace already holds its finished chain when it is moved into
  // the one above. Index 0 is left out because the head is returned by value.
  for (std::size_t i = traces.size(); i-- > 1;) {
    traces[i].cause = std::move(below);
    below = std::make_unique<StackTrace>(std::move(traces[i]));
  }
  traces[0].cause = std::move(below);
  return std::move(traces[0]);
}

KindAndMessage kind_and_message(std::string_view text) {
  const std::string_view t = vorn::utf8::trim_unicode_space(text);
  KindAndMessage out;
  const std::size_t colon = t.find(": ");
  // Only the first ": " is tested: "KeyError: a: b" gives the message "a: b", while "could not
  // open: x" has a space before the colon and becomes a message as a whole.
  if (colon != std::string_view::npos && t.substr(0, colon).find(' ') == std::string_view::npos) {
    out.kind = std::string(t.substr(0, colon));
    out.message = std::string(t.substr(colon + 2));
  } else if (t.empty()) {
    // neither
  } else if (t.find(' ') == std::string_view::npos) {
    out.kind = std::string(t);
  } else {
    out.message = std::string(t);
  }
  return out;
}

std::optional<std::uint64_t> number(std::optional<std::string_view> capture) {
  if (!capture) return std::nullopt;
  std::string_view s = *capture;
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t value = 0;
  constexpr std::uint64_t MAX = std::numeric_limits<std::uint64_t>::max();
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, so `value` cannot wrap: after 1844674407370955161 a digit 5 still
    // fits exactly, and a 6 is rejected.
    if (value > (MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace vorn_ext::diagnostic
