/*
 * Tests the conformance checks for highlighter adapters by running them on a fake that can be
 * broken in one chosen way at a time. A test sets switches on a Fake, passes it to check_with, and
 * compares the returned failures, including their order and wording. The fake also records the
 * known themes it was asked for, which shows what the checks covered. The remaining tests cover
 * the search for stray control characters, the growth of run time with input size, and the error's
 * text and JSON forms.
 */
#include "vorn_ext/qa/conformance.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include "vorn/json.h"
#include "vorn/protocol/highlight.h"
#include "vorn/style.h"
#include "vorn/syntax/grammar_adapter.h"
#include "vorn_ext/qa/common_text.h"
#include "vorn_ext/qa/snapshot.h"

namespace vorn_ext::qa::conformance {
namespace conformance_test {

using vorn::HighlightedCode;
using vorn::HighlightError;

// Must equal the name the checks use for their unknown language, or the two language switches of
// Fake would never take effect.
constexpr std::string_view UNKNOWN_LANGUAGE = "no-such-language-for-conformance";

// A highlighter with a switch for each way of breaking the checks. Untouched,
// it conforms: one span over each non-empty line.
struct Fake final : vorn::CodeHighlighter {
  // The reaction to a theme that is neither the default nor in names: refuse it properly,
  // highlight anyway, refuse it under another name, or return an unrelated error.
  enum class UnknownTheme { Refuse, Ignore, WrongName, Fail };
  // Sleeps stand in for work. Linear takes about 3 ms for 1,000 lines and 30 ms for 10,000, a
  // ratio of 10; Quadratic takes about 10 ms and 1 s, a ratio of 100. The budget of 40 lies
  // between.
  enum class Scale { Instant, Linear, Quadratic };

  std::string default_name = "plain";
  std::vector<std::string> names = {"plain"};
  UnknownTheme unknown = UnknownTheme::Refuse;
  bool drop_last_line = false;
  bool empty_span = false;
  bool split_char = false;
  bool past_end = false;
  bool overlap = false;
  bool fail_unknown_language = false;
  bool differ_unknown_language = false;
  bool throws = false;
  Scale scale = Scale::Instant;

  // highlight is const, so its record has to be mutable, and the lock keeps it intact when calls
  // come from several threads. seen_order holds first uses only: it tells which themes were used
  // and in what order, not how often.
  mutable std::mutex mutex;
  mutable std::set<std::string> seen_themes;
  mutable std::vector<std::string> seen_order;

  vorn::Result<HighlightedCode, HighlightError> highlight(std::string_view code,
                                                          std::string_view language,
                                                          std::string_view theme) const override {
    if (throws) throw std::runtime_error("highlighter blew up");
    const bool known = theme == default_name ||
                       std::find(names.begin(), names.end(), theme) != names.end();
    if (!known) {
      switch (unknown) {
        case UnknownTheme::Refuse: return vorn::err(HighlightError::unknown_theme(std::string(theme)));
        case UnknownTheme::WrongName: return vorn::err(HighlightError::unknown_theme("other"));
        case UnknownTheme::Fail: return vorn::err(HighlightError::failed("boom"));
        // Falls through to normal highlighting, and the theme is not added to the record.
        case UnknownTheme::Ignore: break;
      }
    } else {
      std::lock_guard lock(mutex);
      if (seen_themes.insert(std::string(theme)).second) seen_order.emplace_back(theme);
    }
    if (language == UNKNOWN_LANGUAGE && fail_unknown_language) {
      return vorn::err(HighlightError::failed("no grammar"));
    }
    HighlightedCode out;
    std::size_t start = 0;
    std::size_t lines = 0;
    while (true) {
      // Splits so that n newlines give n + 1 lines: empty code gives one empty line, and a final
      // newline adds an empty line after it.
      const std::size_t nl = code.find('\n', start);
      const std::string_view piece = code.substr(start, nl == std::string_view::npos ? nl : nl - start);
      vorn::HighlightedLine line;
      if (!piece.empty()) {
        line.spans.push_back({0, piece.size(), vorn::Style::parse_or_null("bold")});
      }
      if (empty_span) line.spans.insert(line.spans.begin(), vorn::HighlightSpan{0, 0, {}});
      if (split_char) {
        // The letter takes two bytes in UTF-8, so ending one byte after its start cuts it in half.
        const std::size_t e = piece.find("é");
        if (e != std::string_view::npos) line.spans = {{0, e + 1, {}}};
      }
      if (past_end && !piece.empty()) line.spans = {{0, piece.size() + 1, {}}};
      if (overlap && piece.size() > 2) line.spans = {{0, 2, {}}, {1, 2, {}}};
      // A line without spans is valid in itself, so only the comparison with no language can
      // notice this.
      if (differ_unknown_language && language == UNKNOWN_LANGUAGE) line.spans.clear();
      out.lines.push_back(std::move(line));
      ++lines;
      if (nl == std::string_view::npos) break;
      start = nl + 1;
    }
    // The loop adds at least one line, so there is one to remove even for empty code.
    if (drop_last_line) out.lines.pop_back();
    if (scale == Scale::Linear) {
      std::this_thread::sleep_for(std::chrono::microseconds(3 * lines));
    } else if (scale == Scale::Quadratic) {
      std::this_thread::sleep_for(std::chrono::nanoseconds(10 * lines * lines));
    }
    return out;
  }
  std::string default_theme() const override { return default_name; }
  std::vector<std::string> themes() const override { return names; }
  std::vector<std::string> languages() const override { return {"rust"}; }
  std::optional<std::string> language_for_path(std::string_view) const override {
    return std::nullopt;
  }
  std::optional<vorn::Style> token_style(std::string_view, std::string_view) const override {
    return std::nullopt;
  }
};

// An empty result means that the checks passed. An error that carries no failures would look the
// same to the caller, so it is reported here.
std::vector<Failure> failures_of(const std::shared_ptr<const Fake>& h, bool all_themes = false,
                                 bool scaling = false) {
  auto r = check_with(h, all_themes, scaling);
  if (r.ok()) return {};
  EXPECT_FALSE(r.error().failures.empty());
  return r.error().failures;
}

std::vector<std::string> checks(const std::vector<Failure>& failures) {
  std::vector<std::string> out;
  for (const Failure& f : failures) out.push_back(f.check);
  return out;
}

TEST(QaConformance, ConformingHighlighterPasses) {
  auto h = std::make_shared<Fake>();
  EXPECT_TRUE(check_with(h, false, false).ok());
  EXPECT_EQ(h->seen_order, std::vector<std::string>{"plain"});
  EXPECT_TRUE(check_with(vorn::syntax::GrammarHighlighter::shared(), false, false).ok());
}

TEST(QaConformance, ThemesTested) {
  struct Case {
    std::string default_name;
    std::vector<std::string> names;
    bool all;
    std::vector<std::string> tested;
  };
  // Without the all flag the default theme is tested first, then ansi_dark if themes() lists it;
  // "other" is left out. With the flag the order is that of themes(), even when the default comes
  // last.
  const std::vector<Case> cases = {
      {"plain", {"plain", "other"}, false, {"plain"}},
      {"plain", {"other", "ansi_dark", "plain"}, false, {"plain", "ansi_dark"}},
      {"ansi_dark", {"ansi_dark", "plain"}, false, {"ansi_dark"}},
      {"plain", {"b", "a", "plain"}, true, {"b", "a", "plain"}},
  };
  for (const Case& c : cases) {
    auto h = std::make_shared<Fake>();
    h->default_name = c.default_name;
    h->names = c.names;
    EXPECT_TRUE(check_with(h, c.all, false).ok());
    EXPECT_EQ(h->seen_order, c.tested) << c.default_name;
  }
  // A default theme missing from themes() fails that check alone, and the
  // other checks run with it.
  auto missing = std::make_shared<Fake>();
  missing->default_name = "gone";
  missing->names = {"plain"};
  const std::vector<Failure> f = failures_of(missing);
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0], (Failure{"themes", "the default theme \"gone\" is not in themes()"}));
  EXPECT_EQ(missing->seen_order, std::vector<std::string>{"gone"});
}

TEST(QaConformance, UnknownTheme) {
  // The single expected failure also shows that a wrong answer to the unknown theme does not
  // disturb the other checks.
  const std::vector<std::pair<Fake::UnknownTheme, std::string>> cases = {
      {Fake::UnknownTheme::Ignore,
       "\"no-such-theme-for-conformance\" highlighted instead of returning UnknownTheme"},
      {Fake::UnknownTheme::WrongName,
       "UnknownTheme names \"other\", not \"no-such-theme-for-conformance\""},
      {Fake::UnknownTheme::Fail,
       "expected UnknownTheme, got the error syntax highlighting failed: boom"},
  };
  for (const auto& [mode, message] : cases) {
    auto h = std::make_shared<Fake>();
    h->unknown = mode;
    EXPECT_EQ(failures_of(h), (std::vector<Failure>{{"unknown theme", message}}));
  }
}

TEST(QaConformance, LinesAndSpans) {
  auto short_lines = std::make_shared<Fake>();
  short_lines->drop_last_line = true;
  const std::vector<Failure> lines = failures_of(short_lines);
  // Failures are grouped by case, with no language as the last of the four: index 3 is the first
  // case without a language, 7 the second and 31 the eighth. The exact count shows that a short
  // result is not reported a second time by another check.
  ASSERT_EQ(lines.size(), 36u);  // nine cases in four languages
  EXPECT_EQ(lines[0], (Failure{"line count",
                               "empty, language Some(\"rust\"), theme \"plain\": 0 lines for 1 "
                               "elements of split('\\n')"}));
  EXPECT_EQ(lines[3].message,
            "empty, language None, theme \"plain\": 0 lines for 1 elements of split('\\n')");
  EXPECT_EQ(lines[7].message,
            "a lone newline, language None, theme \"plain\": 1 lines for 2 elements of split('\\n')");
  EXPECT_EQ(lines[31].message,
            "blank lines, language None, theme \"plain\": 5 lines for 6 elements of split('\\n')");

  struct Case {
    std::function<void(Fake&)> set;
    std::string first;
  };
  // The spans tell the byte lengths: 0..12 runs one past a line of 11 bytes, and 0..10 ends inside
  // a letter that starts at byte 9. Empty spans are added to empty lines too, so that failure
  // appears in the very first case.
  const std::vector<Case> cases = {
      {[](Fake& f) { f.empty_span = true; },
       "empty, language Some(\"rust\"), theme \"plain\": line 0, span 0..0 is empty or reversed"},
      {[](Fake& f) { f.split_char = true; },
       "multi-byte text, language Some(\"rust\"), theme \"plain\": line 0, span 0..10 splits a "
       "character"},
      {[](Fake& f) { f.past_end = true; },
       "no final newline, language Some(\"rust\"), theme \"plain\": line 0, span 0..12 runs past "
       "the end of the line"},
      {[](Fake& f) { f.overlap = true; },
       "no final newline, language Some(\"rust\"), theme \"plain\": line 0, span 1..2 overlaps or "
       "precedes the previous span"},
  };
  for (const Case& c : cases) {
    auto h = std::make_shared<Fake>();
    c.set(*h);
    const std::vector<Failure> f = failures_of(h);
    ASSERT_FALSE(f.empty());
    EXPECT_EQ(f[0].check, "spans");
    EXPECT_EQ(f[0].message, c.first);
    // The same damage is done for each language, so the unknown-language comparison finds no
    // difference and adds nothing.
    for (const Failure& x : f) EXPECT_EQ(x.check, "spans") << x.message;
  }
}

TEST(QaConformance, UnknownLanguage) {
  auto fails = std::make_shared<Fake>();
  fails->fail_unknown_language = true;
  // Listing ansi_dark brings in a second theme without the all flag, so nine cases give 18
  // failures.
  fails->names = {"plain", "ansi_dark"};
  const std::vector<Failure> f = failures_of(fails);
  ASSERT_EQ(f.size(), 18u);  // once per theme and case
  EXPECT_EQ(f[0], (Failure{"unknown language",
                           "empty, theme \"plain\": an unknown language failed: syntax "
                           "highlighting failed: no grammar"}));
  EXPECT_EQ(f[17].message,
            "an unterminated string, theme \"ansi_dark\": an unknown language failed: syntax "
            "highlighting failed: no grammar");

  auto differs = std::make_shared<Fake>();
  differs->differ_unknown_language = true;
  const std::vector<Failure> d = failures_of(differs);
  ASSERT_EQ(d.size(), 7u);  // the cases of empty lines only have no span to lose
  EXPECT_EQ(d[0], (Failure{"unknown language",
                           "no final newline, theme \"plain\": an unknown language differs from "
                           "no language"}));
}

TEST(QaConformance, ThrowingHighlighter) {
  auto h = std::make_shared<Fake>();
  h->throws = true;
  const std::vector<Failure> f = failures_of(h);
  ASSERT_FALSE(f.empty());
  // An exception is caught and turned into an error text starting with "panicked: ", and checking
  // goes on: the theme probe fails first, then the highlights.
  EXPECT_EQ(f[0], (Failure{"unknown theme",
                           "expected UnknownTheme, got the error panicked: highlighter blew up"}));
  EXPECT_EQ(f[1], (Failure{"highlights",
                           "empty, language Some(\"rust\"), theme \"plain\": panicked: "
                           "highlighter blew up"}));
}

TEST(QaConformance, StrayControls) {
  // Newlines and colour sequences of the form ESC [ digits and semicolons m are allowed. Otherwise
  // the first offending character is returned: ESC for another kind of sequence or one that is cut
  // off, but the K or the colon when that is what spoils a bracket sequence. The string with a NUL
  // needs its length given, or it would end there.
  const std::vector<std::pair<std::string, std::optional<char32_t>>> cases = {
      {"plain\n\x1b[1;38;2;1;2;3mx\x1b[0m\n", std::nullopt},
      {"a\tb", U'\t'},
      {"a\rb", U'\r'},
      {std::string("a\0b", 3), U'\0'},
      {"\x1b]8;;x\x1b\\", U'\x1b'},
      {"\x1b", U'\x1b'},
      {"\x1b[1", U'\x1b'},
      {"\x1b[1K", U'K'},
      {"\x1b[1:2m", U':'},
      {"x\u0085", U'\u0085'},
      {"\x7f", U'\x7f'},
      {"é 日本 🦀", std::nullopt},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(stray_control(text), want) << text;
  // Tab, return and NUL have short escapes; the others are written as lowercase hexadecimal
  // without padding.
  const std::vector<std::pair<char32_t, std::string>> literals = {
      {U'\t', "'\\t'"}, {U'\r', "'\\r'"}, {U'\0', "'\\0'"},
      {U'\x1b', "'\\u{1b}'"}, {U'\x7f', "'\\u{7f}'"}, {U'\u009b', "'\\u{9b}'"},
  };
  for (const auto& [c, want] : literals) EXPECT_EQ(char_literal(c), want);
}

TEST(QaConformance, Scaling) {
  auto linear = std::make_shared<Fake>();
  linear->scale = Fake::Scale::Linear;
  EXPECT_TRUE(check_with(linear, false, true).ok());

  auto quadratic = std::make_shared<Fake>();
  quadratic->scale = Fake::Scale::Quadratic;
  const std::vector<Failure> f = failures_of(quadratic, false, true);
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].check, "scaling");
  const std::string& m = f[0].message;
  EXPECT_EQ(m.rfind("10,000 lines took ", 0), 0u) << m;
  EXPECT_NE(m.find("× as long as 1,000 ("), std::string::npos) << m;
  EXPECT_NE(m.find("); the budget is 40×"), std::string::npos) << m;
  // "10,000 lines took " is 18 characters long, so the number starts at that offset, and stod
  // stops at the sign after it.
  const double ratio = std::stod(m.substr(18));
  EXPECT_GT(ratio, 40.0) << m;
}

TEST(QaConformance, ErrorText) {
  const ConformanceError e{{{"themes", "a"}, {"scaling", "b"}}};
  EXPECT_EQ(e.message(), "the adapter failed 2 conformance check(s):\n- themes: a\n- scaling: b\n");
  EXPECT_EQ(compact_json(e.to_json()),
            R"({"failures":[{"check":"themes","message":"a"},{"check":"scaling","message":"b"}]})");
  auto h = std::make_shared<Fake>();
  h->default_name = "gone";
  // Two independent faults in one highlighter must both be reported, the missing default theme
  // before the ignored unknown one.
  h->unknown = Fake::UnknownTheme::Ignore;
  auto r = check_with(h, false, false);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message().rfind("the adapter failed 2 conformance check(s):\n- themes: ", 0),
            0u);
  EXPECT_EQ(checks(r.error().failures), (std::vector<std::string>{"themes", "unknown theme"}));
}

}  // namespace conformance_test
}  // namespace vorn_ext::qa::conformance
