#pragma once
// vorn_ext::diagnostic, the built-in stack-trace parsers: Python tracebacks
// with their chained exceptions, JVM traces with "Caused by: " sections,
// native panic messages with numbered backtraces and JavaScript stacks with
// "[cause]: " sections.
//
// Each reads the text line by line (split at line feeds, a final carriage
// return dropped from each line) with a few fixed patterns compiled once per
// process on RE2, so parsing costs time linear in the text whatever it holds.
// The patterns' \s, \d and \w follow Unicode: a line number in other digits
// matches but gives no number. Parsing never fails: lines that fit no rule are
// ignored and text with nothing usable gives none. Frames come back outermost
// first; chains are linked and capped by link_causes.

#include <optional>
#include <string_view>

#include "vorn_ext/diagnostic/stacktrace.h"

namespace vorn_ext::diagnostic {

// Detects "Traceback (most recent call last):"; gives a chain whose head is
// the exception printed last, each cause kind taken from the sentence printed
// between two tracebacks. An exception's message is its first line after the
// traceback with every line after it (a message of several lines, its
// notes). An exception group is read from its boxes: the group, then its
// members' chains from the last member to the first (so that a view drawing
// the deepest trace first shows them in printed order), then what was printed
// before the group; a group that was never raised itself (what an except*
// clause leaves over) is printed as a box without a head and read the same.
// A traceback whose head follows a finished one without a separator
// sentence (two exceptions logged one after the other) is a separate trace:
// the later one is the head, the earlier one its cause with the cause kind
// "separate".
class PythonParser final : public TraceParser {
 public:
  bool detect(std::string_view text) const override;
  std::optional<StackTrace> parse(std::string_view text) const override;
};

// Detects an indented "at pkg.Class.method(...)" line; the exception printed
// first is the head and each "Caused by: " or "Suppressed: " section, in the
// order printed, the cause of the one before it. Lines between a header and
// its first frame continue the header's message. Another header naming a
// throwable type, as far out as the first, after a finished exception begins
// a separate trace, which becomes the head (the earlier chain follows it,
// related as "separate"); JavaScript errors printed one after the other are
// read the same way.
class JavaParser final : public TraceParser {
 public:
  bool detect(std::string_view text) const override;
  std::optional<StackTrace> parse(std::string_view text) const override;
};

// Detects "panicked at" or a numbered backtrace line; gives one trace per
// panic (kind "panic", the panic's place as its location), the panic printed
// last the head and each earlier one its cause. Function names are read as a
// short backtrace prints them, whether the backtrace was short or full.
class RustParser final : public TraceParser {
 public:
  bool detect(std::string_view text) const override;
  std::optional<StackTrace> parse(std::string_view text) const override;
};

// Detects an indented "at ... file:line:column" line; the first error is the
// head and each "[cause]: " section its cause. Frames of built-ins without a
// position ("(<anonymous>)", "(native)", "(node:internal...)") are kept as
// library frames without a path.
class JavaScriptParser final : public TraceParser {
 public:
  bool detect(std::string_view text) const override;
  std::optional<StackTrace> parse(std::string_view text) const override;
};

}  // namespace vorn_ext::diagnostic
