/*
 * Puts a code highlighter through a fixed series of probes and gathers what goes wrong as a list
 * of failures. check_with drives the run: it reads the theme names, picks the themes to test,
 * sends each code case through ask, and hands successful answers to check_spans. It then renders
 * the cases through a console and scans the output with stray_control, and may compare timings.
 * Exceptions from the highlighter are caught at each call and a failed check does not end the run,
 * so one bad answer leaves the later checks to report their own findings.
 */
#include "vorn_ext/qa/conformance.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <exception>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "vorn/color.h"
#include "vorn/console.h"
#include "vorn/json.h"
#include "vorn/protocol/highlight.h"
#include "vorn/syntax.h"
#include "vorn/utf8.h"
#include "vorn_ext/qa/common_text.h"
#include "vorn_ext/qa/probe.h"

namespace vorn_ext::qa::conformance {
namespace {

using vorn::CodeHighlighter;
using vorn::HighlightedCode;
using vorn::HighlightError;
using Highlighted = vorn::Result<HighlightedCode, HighlightError>;

struct CodeCase {
  std::string_view name;
  std::string_view code;
};

// The cases aim at places where line splitting and byte offsets go wrong: no text at all, a
// missing or present final newline, CRLF, characters of two to four bytes, and a string that runs
// over a line end.
constexpr std::array<CodeCase, 9> CASES = {{
    {"empty", ""},
    {"a lone newline", "\n"},
    {"no final newline", "fn main() {\n    let x = 1;\n}"},
    {"a final newline", "def f(x):\n    return x + 1  # one\n"},
    {"CRLF line endings", "fn a() {}\r\nfn b() {}\r\n"},
    {"tabs", "if x {\n\treturn \"a\\tb\";\n}\n"},
    {"multi-byte text", "let s = \"é 日本 🦀\"; // ünïcode\nprint(\"ok\")\n"},
    {"blank lines", "\n\n\nx = 1\n\n"},
    {"an unterminated string", "let s = \"never closed\nnext line\n"},
}};

// Tried for every case; the empty name is no language.
constexpr std::array<std::string_view, 4> LANGUAGES = {"rust", "python", "rs", ""};

// This name and the unknown language below must stay names that no highlighter offers, or the
// refusal and fallback checks would test the wrong thing.
constexpr std::string_view UNKNOWN_THEME = "no-such-theme-for-conformance";
constexpr std::string_view UNKNOWN_LANGUAGE = "no-such-language-for-conformance";
// Five lines long, so 200 copies make the 1,000 lines and 2,000 copies the 10,000 lines that the
// scaling message names. Changing the line count here makes that message wrong.
constexpr std::string_view SNIPPET =
    "fn f(x: u32) -> u32 {\n    // add one\n    let s = \"text\";\n    x + 1\n}\n";
// Largest accepted time ratio for ten times the input. Linear work gives a ratio near 10 and
// quadratic work one near 100, so the limit leaves room for noise yet still catches quadratic
// growth.
constexpr double BUDGET = 40.0;

std::string quote_value(std::string_view text) { return vorn::detail::quote_literal(text); }

// The highlighter's answer, with a thrown fault as its failure text.
struct Answer {
  // Set on success only. After a returned error, error and failure are both set; after a throw,
  // failure alone is, so code that reads error must test it first.
  std::optional<HighlightedCode> code;
  std::optional<HighlightError> error;
  std::string failure;  // the error's text, or the fault's

  bool ok() const { return code.has_value(); }
};

Answer ask(const CodeHighlighter& h, std::string_view code, std::string_view language,
           std::string_view theme) {
  Answer out;
  try {
    Highlighted r = h.highlight(code, language, theme);
    if (r.ok()) {
      out.code = std::move(r).value();
    } else {
      // The text is taken before the error is moved out of r on the next line.
      out.failure = r.error().message();
      out.error = std::move(r).error();
    }
  } catch (...) {
    out.failure = "panicked: " + panic_message(std::current_exception());
  }
  return out;
}

// Runs f and gives back fallback if it throws. The fallback has the type f returns, so both return
// statements agree on the deduced type.
template <typename F>
auto guarded(F&& f, decltype(f()) fallback) {
  try {
    return f();
  } catch (...) {
    return fallback;
  }
}

// Yields one piece more than there are newlines: "" gives one empty piece, and "a\n" gives "a" and
// "". A carriage return stays at the end of its piece. The pieces are views, so code must outlive
// them.
std::vector<std::string_view> split_pieces(std::string_view code) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (true) {
    const std::size_t nl = code.find('\n', start);
    if (nl == std::string_view::npos) {
      out.push_back(code.substr(start));
      return out;
    }
    out.push_back(code.substr(start, nl - start));
    start = nl + 1;
  }
}

// UTF-8 continuation bytes have the form 10xxxxxx, which the mask picks out. For "é", bytes C3 A9,
// offset 0 is a boundary and offset 1 is not. An offset at or past the end counts as a boundary.
bool inside_char(std::string_view piece, std::size_t offset) {
  return offset < piece.size() && (static_cast<unsigned char>(piece[offset]) & 0xC0) == 0x80;
}

void check_spans(const HighlightedCode& code, std::string_view source, const std::string& label,
                 std::vector<Failure>& failures) {
  const std::vector<std::string_view> pieces = split_pieces(source);
  if (code.lines.size() != pieces.size()) {
    failures.push_back({"line count", fmt::format("{}: {} lines for {} elements of split('\\n')",
                                                  label, code.lines.size(), pieces.size())});
  }
  // After a wrong line count, the lines that both sides have are still checked.
  const std::size_t n = std::min(code.lines.size(), pieces.size());
  for (std::size_t i = 0; i < n; ++i) {
    const std::string_view piece = pieces[i];
    std::size_t largest_end = 0;
    for (const vorn::HighlightSpan& span : code.lines[i].spans) {
      const char* problem = nullptr;
      // The first matching problem is the one reported, so a span yields at most one failure.
      // Spans may touch: 0..3 followed by 3..5 passes, since 3 is not below the largest end so
      // far.
      if (span.start >= span.end) {
        problem = "is empty or reversed";
      } else if (span.start < largest_end) {
        problem = "overlaps or precedes the previous span";
      } else if (span.end > piece.size()) {
        problem = "runs past the end of the line";
      } else if ((span.start != 0 && inside_char(piece, span.start)) ||
                 (span.end < piece.size() && inside_char(piece, span.end))) {
        problem = "splits a character";
      }
      // Updated for faulty spans as well, so the next span is measured against the furthest end
      // seen and not merely the previous one.
      largest_end = std::max(largest_end, span.end);
      if (problem) {
        failures.push_back({"spans", fmt::format("{}: line {}, span {}..{} {}", label, i,
                                                 span.start, span.end, problem)});
      }
    }
  }
}

}  // namespace

// Walks the text character by character and steps over complete colour and style sequences as a
// unit. In "\x1b[1;31mA" the scan jumps from the ESC to the A; "\x1b[2J" returns J, and "\x1b[1"
// at the end of the text returns the ESC.
std::optional<char32_t> stray_control(std::string_view out) {
  std::size_t i = 0;
  while (i < out.size()) {
    char32_t c = 0;
    const std::size_t n = vorn::utf8::decode(out, i, c);
    if (c == 0x1b) {
      std::size_t j = i + 1;
      if (j >= out.size() || out[j] != '[') return c;
      ++j;
      while (j < out.size() && ((out[j] >= '0' && out[j] <= '9') || out[j] == ';')) ++j;
      if (j >= out.size()) return c;
      if (out[j] != 'm') {
        char32_t inner = 0;
        // Parameters are ASCII, so j stands at the start of a character and the offending one can
        // be decoded whole, even if it is multi-byte.
        vorn::utf8::decode(out, j, inner);
        return inner;
      }
      i = j + 1;
      continue;
    }
    if (c == '\n') {
      i += n;
      continue;
    }
    if (c < 0x20 || (c >= 0x7f && c <= 0x9f)) return c;
    i += n;
  }
  return std::nullopt;
}

namespace {

// The shortest of three highlights of `input`, in nanoseconds.
std::uint64_t measure(const CodeHighlighter& h, std::string_view input, std::string_view theme) {
  // Starts at the largest value so the first run replaces it. Taking the minimum drops runs that
  // were slowed by other work on the machine. ask swallows errors and throws, so a failing
  // highlighter is timed like a working one.
  std::uint64_t best = UINT64_MAX;
  for (int k = 0; k < 3; ++k) {
    const auto start = std::chrono::steady_clock::now();
    (void)ask(h, input, "rust", theme);
    const auto took = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now() - start);
    best = std::min(best, static_cast<std::uint64_t>(took.count()));
  }
  return best;
}

std::string repeated(std::string_view text, std::size_t times) {
  std::string out;
  out.reserve(text.size() * times);
  for (std::size_t i = 0; i < times; ++i) out.append(text);
  return out;
}

}  // namespace

std::string char_literal(char32_t c) {
  switch (c) {
    case '\t': return "'\\t'";
    case '\r': return "'\\r'";
    case 0: return "'\\0'";
    default: break;
  }
  return fmt::format("'\\u{{{:x}}}'", static_cast<std::uint32_t>(c));
}

std::string ConformanceError::message() const {
  std::string out =
      fmt::format("the adapter failed {} conformance check(s):\n", failures.size());
  for (const Failure& f : failures) out += fmt::format("- {}: {}\n", f.check, f.message);
  return out;
}

vorn::json::Node ConformanceError::to_json() const {
  using vorn::json::Node;
  Node::Array list;
  for (const Failure& f : failures) {
    Node::Object o;
    o.emplace_back("check", Node::string(f.check));
    o.emplace_back("message", Node::string(f.message));
    list.push_back(Node::object(std::move(o)));
  }
  Node::Object m;
  m.emplace_back("failures", Node::array(std::move(list)));
  return Node::object(std::move(m));
}

vorn::Result<vorn::Unit, ConformanceError> check_with(
    const std::shared_ptr<const CodeHighlighter>& highlighter, bool all_themes, bool scaling) {
  std::vector<Failure> failures;
  // The pointer is dereferenced right below, so a null one ends the run here with a single
  // failure.
  if (!highlighter) {
    failures.push_back({"highlights", "no code highlighter was given"});
    return vorn::err(ConformanceError{std::move(failures)});
  }
  const CodeHighlighter& h = *highlighter;
  // If default_theme() throws, the name becomes empty; if themes() throws, the list becomes empty.
  // An empty list offers nothing, so the first check then records a failure.
  const std::string default_theme =
      guarded([&] { return h.default_theme(); }, std::string());
  const std::vector<std::string> themes =
      guarded([&] { return h.themes(); }, std::vector<std::string>());
  const auto offered = [&](std::string_view name) {
    return std::find(themes.begin(), themes.end(), name) != themes.end();
  };

  // 1. The default theme is one of the themes.
  if (!offered(default_theme)) {
    failures.push_back(
        {"themes", fmt::format("the default theme {} is not in themes()", quote_value(default_theme))});
  }

  // 2. The themes to test.
  std::vector<std::string> to_test;
  if (all_themes) {
    to_test = themes;
  } else {
    to_test.push_back(default_theme);
    if (offered("ansi_dark")) to_test.emplace_back("ansi_dark");
  }
  // unique merges neighbours only. That is enough for the short list, where a default theme of
  // "ansi_dark" appears twice in a row.
  to_test.erase(std::unique(to_test.begin(), to_test.end()), to_test.end());

  // 3. An unknown theme is refused.
  {
    const Answer a = ask(h, "x = 1", "python", UNKNOWN_THEME);
    if (a.ok()) {
      failures.push_back({"unknown theme", fmt::format("{} highlighted instead of returning UnknownTheme",
                                                       quote_value(UNKNOWN_THEME))});
    } else if (a.error && a.error->kind() == HighlightError::Kind::UnknownTheme) {
      // The right kind of error must also carry the refused name as its detail.
      if (a.error->detail() != UNKNOWN_THEME) {
        failures.push_back({"unknown theme", fmt::format("UnknownTheme names {}, not {}",
                                                         quote_value(a.error->detail()),
                                                         quote_value(UNKNOWN_THEME))});
      }
    } else {
      // Reached for another kind of error and for a throw, where a.error is empty; a.failure has
      // text to show in both cases.
      failures.push_back(
          {"unknown theme", fmt::format("expected UnknownTheme, got the error {}", a.failure)});
    }
  }

  // 4. Every case in every language, then an unknown language, per theme.
  for (const std::string& theme : to_test) {
    const std::string theme_q = quote_value(theme);
    for (const CodeCase& c : CASES) {
      for (const std::string_view language : LANGUAGES) {
        const std::string label = fmt::format(
            "{}, language {}, theme {}", c.name,
            language.empty() ? std::string("None") : fmt::format("Some({})", quote_value(language)),
            theme_q);
        const Answer a = ask(h, c.code, language, theme);
        if (!a.ok()) {
          failures.push_back({"highlights", fmt::format("{}: {}", label, a.failure)});
          // Without code there is nothing for check_spans to read.
          continue;
        }
        check_spans(*a.code, c.code, label, failures);
      }
      const Answer unknown = ask(h, c.code, UNKNOWN_LANGUAGE, theme);
      if (!unknown.ok()) {
        failures.push_back({"unknown language",
                            fmt::format("{}, theme {}: an unknown language failed: {}", c.name,
                                        theme_q, unknown.failure)});
        continue;
      }
      // Compared only when the call without a language succeeds; the loop above has already tried
      // that call and reports its failures.
      const Answer none = ask(h, c.code, "", theme);
      if (none.ok() && !(*none.code == *unknown.code)) {
        failures.push_back({"unknown language",
                            fmt::format("{}, theme {}: an unknown language differs from no language",
                                        c.name, theme_q)});
      }
    }
  }

  // 5. No stray control characters in a rendered Syntax.
  {
    vorn::ConsoleBuilder builder;
    builder.width = 40;
    // A terminal with full colour is set up so that the renderer writes escape sequences, which
    // are what the scan has to tell apart from stray characters.
    builder.is_terminal = true;
    builder.color_system = std::optional<vorn::ColorSystem>(vorn::ColorSystem::Truecolor);
    const vorn::Console console = builder.build();
    for (const CodeCase& c : CASES) {
      std::string out;
      try {
        const vorn::syntax::Syntax syntax = vorn::syntax::Syntax(std::string(c.code), "rust")
                                        .with_theme(default_theme)
                                        .with_highlighter(highlighter);
        out = console.render_to_string(syntax);
      } catch (...) {
        failures.push_back({"no control characters",
                            fmt::format("{}: panicked: {}", c.name,
                                        panic_message(std::current_exception()))});
        continue;
      }
      if (const std::optional<char32_t> stray = stray_control(out)) {
        failures.push_back({"no control characters",
                            fmt::format("{}: the rendered output contains {}", c.name,
                                        char_literal(*stray))});
      }
    }
  }

  // 6. Ten times the code takes at most forty times as long.
  if (scaling) {
    // The first measurement is thrown away, so one-time work such as loading grammars does not
    // count against the small input.
    const std::string small_input = repeated(SNIPPET, 200);
    const std::string large_input = repeated(SNIPPET, 2000);
    (void)measure(h, small_input, default_theme);
    const std::uint64_t small =
        std::max<std::uint64_t>(measure(h, small_input, default_theme), 2'000'000);
    // The small time was raised to at least 2 ms, which rules out division by zero and keeps tiny
    // timings from inflating the ratio. If the small input takes 0.5 ms, it counts as 2 ms and the
    // large one may take up to 80 ms. A ratio of exactly 40 passes.
    const std::uint64_t large = measure(h, large_input, default_theme);
    const double ratio = static_cast<double>(large) / static_cast<double>(small);
    if (ratio > BUDGET) {
      failures.push_back(
          {"scaling", fmt::format("10,000 lines took {:.1f}× as long as 1,000 ({} against {}); "
                                  "the budget is {}×",
                                  ratio, duration_text_nanos(large), duration_text_nanos(small),
                                  static_cast<int>(BUDGET))});
    }
  }

  if (failures.empty()) return vorn::Unit{};
  return vorn::err(ConformanceError{std::move(failures)});
}

}  // namespace vorn_ext::qa::conformance
