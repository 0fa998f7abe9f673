// The ASCII form of patterns: which patterns may take it, and that lines of
// ASCII come out the same with it as with the UTF-8 form.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "samples.h"
#include "vorn/textmate/bundle.h"
#include "vorn/textmate/grammar.h"
#include "vorn/textmate/json.h"
#include "vorn/textmate/pcre_form.h"
#include "vorn/textmate/tokenizer.h"

namespace vorn::textmate {
namespace {

TEST(TextmateAsciiForm, PatternsThatMayTakeIt) {
  struct Case {
    const char* pattern;
    bool text;  // ascii_pattern_text
    bool fits;  // ascii_form_fits
  };
  const Case cases[] = {
      // Classes, POSIX brackets, \w \s \d \b, folding of ASCII letters: the
      // same on a line of ASCII.
      {"[_$[:alpha:]][_$[:alnum:]]*", true, true},
      {"(?i:\\b(?:add_library|set|if)\\b)", true, true},
      {"(?<![-\\w])[^\\s\\d\\W]+(?=\\s*\\()", true, true},
      {"(?i)(?<=ss)k", true, true},
      {"^\\s*(#)\\s*\\b(include)\\b", true, true},
      {"\\x41\\x7f\\t", true, true},
      {"(a)(b)\\2\\1", true, true},
      {"(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)\\10", true, true},  // a number of two digits: a group's,
      {"(a)\\10", true, true},                            // or an octal escape of ASCII
      {"(?<q>['\"]).*?\\k<q>", true, true},
      // Bytes and code points outside ASCII, and escapes whose meaning is
      // the encoding's.
      {"caf\xc3\xa9", false, false},
      {"[\xc2\xa0 ]", false, false},
      {"\\x80", false, false},
      {"\\xff", false, false},
      {"\\x{41}", false, false},
      {"\\u00e9", false, false},
      {"\\o{101}", false, false},
      {"\\0101", false, false},
      {"\\101", false, false},
      // Properties are written as POSIX brackets for ASCII where that reads
      // the same; others, and those UTF-8 does not fold as a bracket is
      // folded, refuse.
      {"\\p{Alpha}+", true, true},
      {"\\P{Space}", true, true},
      {"[$_\\p{upper}][\\p{^word}\\d]", true, true},
      {"(?i:[-:\\_\\p{L}\\d])+\\b", true, true},
      {"\\p{upper}(?i)x", false, false},
      {"\\p{Lu}(?-i)", false, false},
      {"\\p{Punct}", false, false},
      {"\\p{Greek}", false, false},
      {"\\p{Lt}", false, false},
      {"\\P{^word}", false, false},
      {"\\pL", false, false},
      {"\\p{alpha", false, false},
      {"\\p{alpha}\\p{Punct}", false, false},
      // UTF-8's punctuation leaves out ASCII's symbols ("+", "$"...).
      {"[[:punct:]]+", false, false},
      {"[^[:^punct:]\\s]", false, false},
      // A "[:" that opens no bracket is read as its characters only while no
      // ":]" follows it, and a range cannot end in a class.
      {"[$_[:alpha:]\\p{upper}]", true, true},
      {"([$_\\d[:u(?:\\|\\p{L}\\d])", false, false},
      {"[+-\\p{L}]", false, false},
      {"\\X", false, false},
      {"\\R", false, false},
      {"\\N", false, false},
      {"\\y", false, false},
      {"\\Y", false, false},
      {"(?y{g})\\X", false, false},
      {"\\M-a", false, false},
      {"\\C-a\\ca", false, false},
      // An escaped backslash is no escape of what follows.
      {"\\\\p\\\\x{\\\\u", true, true},
      // Does not compile under UTF-8: keeps refusing under ASCII.
      {"(?<=a", true, false},
      {"(?i)(?<!(s)s)k", true, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ascii_pattern_text(c.pattern), c.text) << c.pattern;
    EXPECT_EQ(ascii_form_fits(c.pattern), c.fits) << c.pattern;
  }
}

TEST(TextmateAsciiForm, BuiltFlagsAreTheCheckMadeNow) {
  std::unordered_set<std::string_view> patterns;
  for (const BundleGrammar& g : embedded_bundle().grammars) {
    auto form = json::Compact::read(g.payload);
    ASSERT_TRUE(form.ok()) << g.name;
    testing_samples::pattern_texts(form.value().root(), patterns);
  }
  std::size_t allowed = 0;
  std::size_t refused = 0;
  for (std::string_view text : patterns) {
    const std::string source(text);
    bool same = false;
    bool ascii = false;
    std::string form;
    ASSERT_TRUE(built_form(source, same, form, &ascii)) << source;
    EXPECT_EQ(ascii, ascii_form_fits(source)) << source;
    EXPECT_EQ(Regex(source).ascii_form(), ascii) << source;
    (ascii ? allowed : refused) += 1;
  }
  EXPECT_GT(allowed, refused);
  EXPECT_GT(refused, 0u);
  // A pattern of no embedded grammar keeps its UTF-8 form alone.
  EXPECT_FALSE(Regex("[_$[:alpha:]][_$[:alnum:]]* of no grammar").ascii_form());
}

TEST(TextmateAsciiForm, PropertiesWrittenForAsciiTakeTheSameBytes) {
  // Each property ascii_text writes, in each form a pattern holds it: the
  // text written for ASCII takes every byte of ASCII the pattern takes (both
  // under UTF-8, where a POSIX bracket takes the bytes of ASCII it takes
  // under ASCII; the sample test checks that on real patterns), and compiles
  // under ASCII with the same groups. The forms the writing refuses must be
  // refused.
  const std::string_view names[] = {"alnum", "Alpha", "alphabetic", "blank", "cntrl", "digit", "graph",
                                    "print", "Space", "word", "xdigit", "L", "N", "Nd",
                                    "upper", "lower", "Lu", "Ll", "punct", "ascii", "Lt", "Greek"};
  const std::string_view refused[] = {"punct", "ascii", "Lt", "Greek"};
  const std::string_view unfolded[] = {"upper", "lower", "Lu", "Ll"};  // refused under (?i)
  const std::string_view forms[] = {"\\p{N}", "\\P{N}", "\\p{^N}", "[x\\p{N}]", "[^\\p{N}]", "[\\P{N}]",
                                    "[^\\P{N}_]", "[\\p{N}&&[a-m]]", "[a-c&&[^\\p{N}]]", "[\\p{N}K]",
                                    "(\\p{N})\\P{N}?"};
  std::size_t written = 0;
  for (std::string_view name : names) {
    const bool never = std::find(std::begin(refused), std::end(refused), name) != std::end(refused);
    const bool folding = std::find(std::begin(unfolded), std::end(unfolded), name) != std::end(unfolded);
    for (std::string_view form : forms)
      for (std::string_view fold : {"", "(?i)"}) {
        std::string pattern(fold);
        for (char c : form) pattern += c == 'N' ? std::string(name) : std::string(1, c);
        const std::optional<std::string> text = ascii_text(pattern);
        const bool expected = !never && !(folding && !fold.empty());
        EXPECT_EQ(text.has_value(), expected) << pattern;
        EXPECT_EQ(ascii_form_fits(pattern), expected) << pattern;
        if (!text) continue;
        EXPECT_EQ(text->find("\\p"), std::string::npos) << *text;
        EXPECT_EQ(text->find("\\P"), std::string::npos) << *text;
        const Regex as_written(pattern, true), for_ascii(*text, true);
        ASSERT_NE(as_written.get(), nullptr) << pattern;
        ASSERT_NE(for_ascii.get(), nullptr) << *text;
        for (int c = 0; c < 0x80; ++c) {
          const std::string line(1, static_cast<char>(c));
          EXPECT_EQ(for_ascii.groups_at(line, 0, false), as_written.groups_at(line, 0, false))
              << pattern << " as " << *text << " at byte " << c;
        }
        ++written;
      }
  }
  EXPECT_GT(written, 0u);
  // An escaped backslash before "p", and a text with no property: nothing
  // to write.
  EXPECT_FALSE(ascii_text("\\\\p{L}").has_value());
  EXPECT_FALSE(ascii_text("[[:alpha:]]+").has_value());
}

TEST(TextmateAsciiForm, EscapesWrittenAsBracketsTakeTheSameBytes) {
  // Each escape of a class the ASCII encoding builds byte by byte, where a
  // pattern holds it: written as a bracket, the pattern compiles under ASCII
  // with the same groups and finds the same matches in every one-byte line
  // (all 256) and in lines of several, from each place. The texts the
  // writing leaves alone must be left alone.
  struct Case {
    const char* pattern;
    bool written;
  };
  const Case cases[] = {
      {"\\s", true},           {"\\S+", true},           {"\\d", true},
      {"\\D*+", true},         {"\\h{2}", true},         {"\\H", true},
      {"\\W", true},           {"(?i)\\h\\H", true},     {"(?i:\\W)", true},
      {"[\\s,]", true},        {"[^\\s\\d]", true},      {"[\\h_]+", true},
      {"[]\\s]", true},        {"[^]\\d]", true},        {"[[:alpha:]\\s]", true},
      {"[\\d&&[:xdigit:]]", true},                     {"(?<=\\s)\\W(?!\\h)", true},
      {"(?<!\\W(?:do|if))(\\d+)\\s*+", true},          {"(\\s)(\\S)\\2\\1", true},
      // After an escape that reads digits, the range is not read as its own.
      {"[\\00\\d]", true},      {"[^\\1\\h]", true},      {"[\\x4\\d_]", true},
      {"[\\x{41}\\d]", true},   {"\\p{Alpha}\\s", true},
      // ... and an argument holding the escape is left alone.
      {"[]\\o{\\d]", false},    {"[\\x{\\h}]", false},
      // Left as they are: \w (its bracket costs more), a negation or an
      // escape by a "-" in a class, an escaped backslash, the extended form,
      // a quoted stretch, a class in a class, a class that does not close.
      {"\\w\\b", false},        {"[\\W_]", false},          {"[\\s-x]", false},
      {"[+-\\d]", false},       {"\\\\s", false},          {"(?x) \\s # \\d", false},
      {"(?ix:\\s)", false},     {"\\Q\\s\\E", false},        {"[a[\\s]]", false},
      {"[\\s", false},
      // A comment, and a control escape of "[" (ESC), which look like a
      // class opening before \s.
      {"(?#[)\\s]", false},   {"\\c[\\s]", false},     {"\\C-[\\d]", false},
  };
  const std::string_view lines[] = {"a b", "if 9", "x\tF_0", "do  z\r\n", "\x0b\x0c-+"};
  for (const Case& c : cases) {
    const std::string text = ascii_escapes_as_brackets(c.pattern);
    EXPECT_EQ(text != c.pattern, c.written) << c.pattern << " as " << text;
    if (text == c.pattern) continue;
    re_pattern_buffer* as_written = compile_ascii_pattern(c.pattern);
    re_pattern_buffer* bracketed = compile_ascii_pattern(text);
    ASSERT_NE(as_written, nullptr) << c.pattern;
    ASSERT_NE(bracketed, nullptr) << text;
    EXPECT_EQ(ascii_pattern_groups(bracketed), ascii_pattern_groups(as_written)) << text;
    std::vector<std::string> subjects;
    for (int b = 0; b < 0x100; ++b) subjects.emplace_back(1, static_cast<char>(b));
    subjects.insert(subjects.end(), std::begin(lines), std::end(lines));
    for (const std::string& line : subjects)
      for (int at = 0; at < static_cast<int>(line.size()); ++at)
        EXPECT_EQ(onig_answer(bracketed, line, at, false, true, true), onig_answer(as_written, line, at, false, true, true))
            << c.pattern << " as " << text << " in " << ::testing::PrintToString(line) << " from " << at;
    free_ascii_pattern(as_written);
    free_ascii_pattern(bracketed);
  }
}

bool all_ascii(std::string_view line) {
  return std::all_of(line.begin(), line.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Lines of ASCII that case folding, word bounds and line ends read.
constexpr std::string_view ASCII_TAIL = "KELVIN kelvin SS ss St sT ffi\nx_1 = $y-z; // k\r\n\tA\\B \"q\" 'c'\n";

TEST(TextmateAsciiForm, BundledPatternsMatchTheSameInEitherForm) {
  // Each language's patterns over the ASCII lines of its own sample: at
  // every place, either \G state, the two forms give the same match with
  // the same groups.
  std::size_t matches = 0;
  for (const auto& path : testing_samples::sample_files()) {
    const auto [info, found] = testing_samples::sample_grammar(path);
    ASSERT_NE(found, nullptr);
    const Grammar& g = *found;
    g.compile_all();
    const std::string code = testing::read_file(path.string()) + std::string(ASCII_TAIL);
    std::vector<std::string_view> lines = testing_samples::lines_of(code);
    lines.erase(std::remove_if(lines.begin(), lines.end(), [](std::string_view l) { return !all_ascii(l); }),
                lines.end());
    for (int id : testing_samples::rule_patterns(g)) {
      const Regex& shared = g.regex(id);
      if (!shared.ascii_form()) continue;
      // The registry's patterns are shared by every test of the run: one an
      // earlier test compiled for UTF-8 keeps that form for ASCII lines too,
      // so the comparison takes a copy of its own, compiled for ASCII first.
      const Regex own(shared.source(), false, shared.groups());
      const Regex& rx = shared.compiled() && !shared.compiled_ascii() ? own : shared;
      ASSERT_NE(rx.get(true), nullptr) << rx.source();
      ASSERT_NE(rx.get(true), rx.get()) << rx.source();
      for (std::string_view line : lines)
        for (std::size_t s = 0; s <= line.size(); ++s)
          for (bool anchored : {true, false}) {
            const auto utf8 = rx.groups_at(line, s, anchored, false);
            EXPECT_EQ(rx.groups_at(line, s, anchored, true), utf8)
                << info->name << ": " << rx.source() << " at " << s << " of " << line;
            matches += utf8.has_value();
          }
    }
  }
  EXPECT_GT(matches, 0u);
}

std::string tokens_with_forms(const Grammar& grammar, std::string_view code, bool ascii_forms, bool quick) {
  Tokenizer tk(grammar);
  tk.set_ascii_forms(ascii_forms);
  tk.set_quick_search(quick);
  return testing_samples::tokens_text(tk, code);
}

TEST(TextmateAsciiForm, TokensAreTheSameWithItOnAndOff) {
  // Each sample with lines of other scripts between its own (a pattern then
  // meets lines of both kinds, in every state), tokenized with the ASCII
  // forms on and off.
  constexpr std::string_view OTHER = "\xc3\xa9t\xc3\xa9 = \"\xe2\x82\xac\" # K\xe2\x84\xaa \xc5\xbf \xc3\x9f\n";
  for (const auto& path : testing_samples::sample_files()) {
    const auto [info, grammar] = testing_samples::sample_grammar(path);
    ASSERT_NE(grammar, nullptr);
    const std::string sample = testing::read_file(path.string());
    std::string mixed;
    std::size_t n = 0;
    for (std::string_view line : testing_samples::lines_of(sample)) {
      mixed += line;
      if (++n % 5 == 0) mixed += OTHER;
    }
    mixed += std::string(ASCII_TAIL) + std::string(OTHER) + sample;
    // The quick search tries patterns place by place; without it each list
    // is searched as a set (on a line of ASCII, its members' ASCII forms as
    // one set and the members without one as another).
    for (bool quick : {true, false})
      EXPECT_EQ(tokens_with_forms(*grammar, mixed, true, quick), tokens_with_forms(*grammar, mixed, false, quick))
          << path << (quick ? "" : " (sets)");
  }
}

// How many of a grammar's patterns that have an ASCII form have each form compiled.
std::pair<std::size_t, std::size_t> compiled_of_both(const Grammar& g) {
  std::size_t ascii_forms = 0, utf8_forms = 0;
  for (std::size_t r = 0; r < g.rule_count(); ++r) {
    const Rule& rule = g.rule(static_cast<int>(r));
    for (int id : {rule.regex, rule.end_regex}) {
      if (id < 0 || !g.regex(id).ascii_form()) continue;
      // (By the engine, or by PCRE2 that matches it there first.)
      const PcreForm* pcre = g.regex(id).pcre_form();
      ascii_forms += g.regex(id).compiled_ascii() || (pcre && pcre->compiled());
      utf8_forms += g.regex(id).compiled();
    }
  }
  return {ascii_forms, utf8_forms};
}

TEST(TextmateAsciiForm, EachFormIsCompiledWhenALineNeedsIt) {
  // A grammar of its own, so that no other test compiled its patterns.
  const Registry& registry = Registry::builtin();
  const GrammarInfo* info = registry.find_by_token("cmake");
  ASSERT_NE(info, nullptr);
  auto grammar = registry.compile(*info);
  ASSERT_TRUE(grammar.ok());
  const Grammar& g = *grammar.value();
  Tokenizer tk(g);
  for (std::string_view line : {"cmake_minimum_required(VERSION 3.16)\n", "set(SOURCES a.c b.c) # files\n",
                                "if(WIN32 AND NOT MSVC)\n", "  message(STATUS \"${X}\")\n", "endif()\n"})
    tk.tokenize_line(line);
  const auto [ascii_only, none] = compiled_of_both(g);
  EXPECT_GT(ascii_only, 0u);
  EXPECT_EQ(none, 0u);
  // A line outside ASCII that is not written wide (a line separator) needs
  // the UTF-8 forms.
  tk.tokenize_line("set(NAME \"caf\xe2\x80\xa8\") # \xe2\x82\xac\n");
  EXPECT_GT(compiled_of_both(g).second, 0u);
}

}  // namespace
}  // namespace vorn::textmate
