#include "vorn/textmate/tokenizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "samples.h"
#include "vorn/textmate/grammar.h"

namespace vorn::textmate {
namespace {

// Every line's tokens as (text, scope stack) pairs.
struct Tokenized {
  std::vector<std::string> lines;
  std::vector<std::vector<Token>> tokens;
  std::vector<std::vector<std::string>> scopes;  // per token

  // The scope stack of the token holding byte `col` of line `line`.
  std::string scope_at(std::size_t line, std::size_t col) const {
    for (std::size_t i = 0; i < tokens[line].size(); ++i)
      if (tokens[line][i].start <= col && col < tokens[line][i].end) return scopes[line][i];
    return "<none>";
  }

  std::string dump() const {
    std::string out;
    for (std::size_t l = 0; l < lines.size(); ++l)
      for (std::size_t i = 0; i < tokens[l].size(); ++i)
        out += std::to_string(l) + " [" + lines[l].substr(tokens[l][i].start, tokens[l][i].end - tokens[l][i].start) +
               "] " + scopes[l][i] + "\n";
    return out;
  }
};

Tokenized tokenize(const Grammar& grammar, std::string_view code) {
  Tokenizer tk(grammar);
  Tokenized out;
  std::size_t start = 0;
  while (start < code.size()) {
    std::size_t nl = code.find('\n', start);
    std::size_t end = nl == std::string_view::npos ? code.size() : nl + 1;
    out.lines.emplace_back(code.substr(start, end - start));
    const auto& toks = tk.tokenize_line(out.lines.back());
    out.tokens.push_back(toks);
    std::vector<std::string> sc;
    for (const Token& t : toks) sc.push_back(tk.scope_text(t.scopes));
    out.scopes.push_back(std::move(sc));
    start = end;
  }
  return out;
}

const Grammar& builtin(std::string_view language) {
  const Registry& reg = Registry::builtin();
  const GrammarInfo* info = reg.find_by_token(language);
  EXPECT_NE(info, nullptr) << language;
  auto g = reg.grammar(info ? *info : reg.plain_text());
  EXPECT_TRUE(g.ok()) << (g.ok() ? "" : g.error());
  return *g.value();
}

bool has_scope(const std::string& stack, std::string_view scope) {
  std::size_t pos = 0;
  while ((pos = stack.find(scope, pos)) != std::string::npos) {
    bool starts = pos == 0 || stack[pos - 1] == ' ';
    std::size_t after = pos + scope.size();
    bool ends = after == stack.size() || stack[after] == ' ' || stack[after] == '.';
    if (starts && ends) return true;
    ++pos;
  }
  return false;
}

// Tokens cover each line exactly, in order, without gaps.
void expect_cover(const Tokenized& t) {
  for (std::size_t l = 0; l < t.lines.size(); ++l) {
    std::uint32_t at = 0;
    for (const Token& tok : t.tokens[l]) {
      ASSERT_EQ(tok.start, at) << "line " << l;
      ASSERT_LT(tok.start, tok.end) << "line " << l;
      at = tok.end;
    }
    ASSERT_EQ(at, t.lines[l].size()) << "line " << l;
  }
}

struct Case {
  const char* language;
  const char* code;
  std::size_t line;
  const char* needle;  // first occurrence on that line
  const char* scope;   // must be on the needle's scope stack (by dotted prefix)
};

const Case CASES[] = {
    {"python", "def area(r):\n    return 3.14 * r\n", 0, "area", "entity.name.function"},
    {"python", "def area(r):\n    return 3.14 * r\n", 1, "3.14", "constant.numeric"},
    {"python", "x = f\"a{b}c\"  # done\n", 0, "b", "meta.fstring"},
    {"python", "x = f\"a{b}c\"  # done\n", 0, "done", "comment.line"},
    {"python", "@cache\nclass A(B):\n    pass\n", 1, "A", "entity.name.type.class"},
    {"c", "#include <stdio.h>\nint main(void) { return 0; }\n", 0, "stdio", "string.quoted.other.lt-gt.include"},
    {"c", "#include <stdio.h>\nint main(void) { return 0; }\n", 1, "int", "storage.type"},
    {"c", "#include <stdio.h>\nint main(void) { return 0; }\n", 1, "main", "entity.name.function"},
    {"cpp", "namespace ns { template <typename T> class Box {}; }\n", 0, "typename", "storage.type.template.argument"},
    {"cpp", "namespace ns { template <typename T> class Box {}; }\n", 0, "Box", "entity.name.type.class"},
    {"cpp", "auto s = R\"(raw\\n)\";\n", 0, "raw", "string.quoted.double.raw"},
    {"rust", "fn main() {\n    let s: &str = \"hi\";\n}\n", 0, "main", "entity.name.function"},
    {"rust", "fn main() {\n    let s: &str = \"hi\";\n}\n", 1, "let", "storage.type"},
    {"rust", "fn main() {\n    let s: &str = \"hi\";\n}\n", 1, "hi", "string.quoted.double"},
    {"go", "package main\n\nfunc add(a int) int { return a }\n", 2, "func", "keyword.function"},
    {"go", "package main\n\nfunc add(a int) int { return a }\n", 2, "add", "entity.name.function"},
    {"javascript", "const t = `a${b}c`;\n", 0, "a", "string.template"},
    {"javascript", "const t = `a${b}c`;\n", 0, "b", "meta.template.expression"},
    {"javascript", "const t = `a${b}c`;\n", 0, "const", "storage.type"},
    {"typescript", "interface P { x: number }\n", 0, "P", "entity.name.type.interface"},
    {"typescript", "interface P { x: number }\n", 0, "number", "support.type.primitive"},
    {"json", "{\"a\": [1, true, null]}\n", 0, "a", "support.type.property-name"},
    {"json", "{\"a\": [1, true, null]}\n", 0, "1", "constant.numeric"},
    {"json", "{\"a\": [1, true, null]}\n", 0, "true", "constant.language"},
    {"yaml", "key: value # note\nlist:\n  - 3\n", 0, "key", "entity.name.tag"},
    {"yaml", "key: value # note\nlist:\n  - 3\n", 0, "note", "comment.line"},
    {"toml", "[server]\nport = 8080\n", 0, "server", "entity.name.section"},
    {"toml", "[server]\nport = 8080\n", 1, "8080", "constant.numeric"},
    {"markdown", "# Title\n\n```python\nimport os\n```\n", 0, "Title", "markup.heading"},
    {"markdown", "# Title\n\n```python\nimport os\n```\n", 3, "import", "keyword.control.import"},
    {"markdown", "# Title\n\n```python\nimport os\n```\n", 3, "import", "meta.embedded.block.python"},
    {"markdown", "Some **bold** text\n", 0, "bold", "markup.bold"},
    {"markdown", "<div>html</div>\n", 0, "div", "entity.name.tag.html"},
    {"html", "<a href=\"x\">t</a>\n", 0, "href", "entity.other.attribute-name"},
    {"html", "<a href=\"x\">t</a>\n", 0, "a", "entity.name.tag"},
    {"html", "<script>let v = 1;</script>\n", 0, "let", "source.js"},
    {"html", "a < b <i>x</i>\n", 0, "<", "invalid.illegal.bad-angle-bracket"},  // injection
    {"markdown", "~~~rust\nfn x() {}\n~~~\n", 1, "fn", "keyword.other.fn"},
    {"html", "<style>p { color: red }</style>\n", 0, "color", "support.type.property-name"},
    {"css", "a:hover { color: #fff; }\n", 0, "hover", "entity.other.attribute-name.pseudo-class"},
    {"css", "a:hover { color: #fff; }\n", 0, "#fff", "constant.other.color"},
    {"shell", "echo \"$HOME\" # hi\n", 0, "echo", "support.function.builtin"},
    {"shell", "echo \"$HOME\" # hi\n", 0, "HOME", "variable.other.normal"},
    {"shell", "cat <<END\nEND2 $x\nEND\necho\n", 1, "x", "string.unquoted.heredoc"},
    {"shell", "cat <<END\nEND2 $x\nEND\necho\n", 3, "echo", "support.function.builtin"},
    {"sql", "SELECT name FROM users WHERE id = 1;\n", 0, "SELECT", "keyword.other.DML"},
    {"sql", "SELECT name FROM users WHERE id = 1;\n", 0, "1", "constant.numeric"},
    {"diff", "@@ -1 +1 @@\n-old\n+new\n", 1, "old", "markup.deleted"},
    {"diff", "@@ -1 +1 @@\n-old\n+new\n", 2, "new", "markup.inserted"},
    {"diff", "@@ -1 +1 @@\n-old\n+new\n", 0, "-1", "meta.diff.range"},
    {"java", "public class A { int f() { return 1; } }\n", 0, "public", "storage.modifier"},
    {"java", "public class A { int f() { return 1; } }\n", 0, "A", "entity.name.type.class"},
    {"ruby", "def greet(n)\n  puts \"hi #{n}\"\nend\n", 0, "greet", "entity.name.function"},
    {"ruby", "def greet(n)\n  puts \"hi #{n}\"\nend\n", 1, "#{", "meta.embedded.line"},
    {"ruby", "x = <<~EOS\n  EOS2 text\n  EOS\ny = 1\n", 1, "text", "string.unquoted.heredoc"},
    {"ruby", "x = <<~EOS\n  EOS2 text\n  EOS\ny = 1\n", 3, "1", "constant.numeric"},
};

TEST(TextmateTokenizer, LanguagesTokenizeFixtures) {
  for (const Case& c : CASES) {
    const Grammar& g = builtin(c.language);
    Tokenized t = tokenize(g, c.code);
    expect_cover(t);
    ASSERT_LT(c.line, t.lines.size()) << c.language;
    std::size_t col = t.lines[c.line].find(c.needle);
    ASSERT_NE(col, std::string::npos) << c.language << " " << c.needle;
    std::string stack = t.scope_at(c.line, col);
    EXPECT_TRUE(has_scope(stack, c.scope))
        << c.language << ": \"" << c.needle << "\" has [" << stack << "], expected " << c.scope << "\n"
        << t.dump();
  }
}

TEST(TextmateTokenizer, StateCarriesAcrossLines) {
  // A Python triple-quoted string and a C block comment span lines; the text
  // after them is code again.
  {
    Tokenized t = tokenize(builtin("python"), "s = '''one\ntwo = 2\nthree''' + x\ny = 1\n");
    EXPECT_TRUE(has_scope(t.scope_at(1, 0), "string.quoted.multi")) << t.dump();
    EXPECT_FALSE(has_scope(t.scope_at(1, 6), "constant.numeric")) << t.dump();
    EXPECT_TRUE(has_scope(t.scope_at(2, 0), "string.quoted.multi")) << t.dump();
    EXPECT_FALSE(has_scope(t.scope_at(2, 11), "string")) << t.dump();  // "+"
    EXPECT_TRUE(has_scope(t.scope_at(3, 4), "constant.numeric")) << t.dump();
  }
  {
    Tokenized t = tokenize(builtin("c"), "int a; /* begin\n int b;\n end */ int c;\n");
    EXPECT_TRUE(has_scope(t.scope_at(1, 1), "comment.block")) << t.dump();
    EXPECT_FALSE(has_scope(t.scope_at(1, 1), "storage.type")) << t.dump();
    EXPECT_TRUE(has_scope(t.scope_at(2, 1), "comment.block")) << t.dump();
    EXPECT_TRUE(has_scope(t.scope_at(2, 8), "storage.type")) << t.dump();
    EXPECT_FALSE(has_scope(t.scope_at(2, 8), "comment")) << t.dump();
  }
}

TEST(TextmateTokenizer, LastLineWithoutNewlineAndEmptyLines) {
  Tokenized t = tokenize(builtin("python"), "x = 1\n\n# end");
  expect_cover(t);
  ASSERT_EQ(t.lines.size(), 3u);
  EXPECT_TRUE(has_scope(t.scope_at(2, 2), "comment.line")) << t.dump();
}

TEST(TextmateTokenizer, InvalidUtf8IsReadAsPlaceholders) {
  // Stray bytes inside a string and a truncated sequence at the end: offsets stay
  // the line's and the string still ends where it should.
  std::string code = "s = \"a\xff\xfe\" + x  # \xe2\x82\n";
  Tokenized t = tokenize(builtin("python"), code);
  expect_cover(t);
  EXPECT_TRUE(has_scope(t.scope_at(0, 6), "string.quoted")) << t.dump();
  EXPECT_FALSE(has_scope(t.scope_at(0, 10), "string")) << t.dump();
  EXPECT_TRUE(has_scope(t.scope_at(0, 17), "comment.line")) << t.dump();
}

TEST(TextmateTokenizer, OverlongLinesKeepTheirScopes) {
  // A line past the length bound is one token in the scopes open at its start;
  // the lines after it are tokenized normally.
  std::string code = "s = '''open\n" + std::string(MAX_LINE_LENGTH + 1, 'x') + "\nclose''' + 1\n";
  Tokenized t = tokenize(builtin("python"), code);
  expect_cover(t);
  ASSERT_EQ(t.tokens[1].size(), 1u);
  EXPECT_TRUE(has_scope(t.scopes[1][0], "string.quoted.multi")) << t.scopes[1][0];
  EXPECT_TRUE(has_scope(t.scope_at(2, 11), "constant.numeric")) << t.dump();
}

TEST(TextmateTokenizer, RunsOfQuotesAreScannedToTheEnd) {
  // Each quote opens or closes a string whose end pattern refers back to its
  // begin; that pattern's search result is kept along the line, so a long run
  // of quotes is tokenized in full instead of hitting the line's budget.
  for (const std::string& run : {std::string(8000, '"'), std::string(8000, '\''), [] {
         std::string mixed;
         for (int i = 0; i < 4000; ++i) mixed += "\"'";
         return mixed;
       }()}) {
    std::string code = "a = 1\n" + run + "\nb = 2\n";
    Tokenizer tk(builtin("python"));
    std::vector<std::size_t> counts;
    std::size_t start = 0;
    while (start < code.size()) {
      std::size_t end = code.find('\n', start) + 1;
      counts.push_back(tk.tokenize_line(std::string_view(code).substr(start, end - start)).size());
      EXPECT_FALSE(tk.last_line_truncated()) << counts.size();
      start = end;
    }
    EXPECT_GT(counts[1], run.size() / 4);
    Tokenized t = tokenize(builtin("python"), code);
    expect_cover(t);
    EXPECT_TRUE(has_scope(t.scope_at(0, 4), "constant.numeric")) << t.dump();
  }
}

// Small grammars of our own for the engine's mechanics.
std::unique_ptr<Grammar> compile(std::string_view json);

TEST(TextmateTokenizer, LinesThatExhaustTheSearchesEndAsOneToken) {
  // Each "a" opens a region at whose start a \G pattern is searched to the end
  // of the line (a result that depends on the anchor is never kept): the
  // line's scan stops within its budget, the rest of it is one token, and the
  // next lines are tokenized normally.
  auto g = compile(R"J({"scopeName":"source.budget","patterns":[
      {"begin":"a","end":"(?=.)","applyEndPatternLast":1,"name":"region.a",
       "patterns":[{"match":"\\G(?!)|q(?=x$)","name":"never"}]},
      {"match":"b","name":"letter.b"},
      {"match":"[0-9]+","name":"constant.numeric"}]})J");
  ASSERT_TRUE(g);
  std::string run;
  for (int i = 0; i < 4000; ++i) run += "ab";
  std::string code = "1 a\n" + run + "\n2\n";
  Tokenized t = tokenize(*g, code);
  expect_cover(t);
  EXPECT_GT(t.tokens[1].size(), 1u);  // scanned up to the budget
  EXPECT_GT(t.tokens[1].back().end - t.tokens[1].back().start, 2u);  // then the rest is one token
  EXPECT_TRUE(has_scope(t.scope_at(0, 0), "constant.numeric")) << t.dump();
  EXPECT_TRUE(has_scope(t.scope_at(2, 0), "constant.numeric")) << t.dump();
  Tokenizer tk(*g);
  tk.tokenize_line("1 a\n");
  EXPECT_FALSE(tk.last_line_truncated());
  tk.tokenize_line(t.lines[1]);
  EXPECT_TRUE(tk.last_line_truncated());
  tk.tokenize_line("2\n");
  EXPECT_FALSE(tk.last_line_truncated());
}

TEST(TextmateTokenizer, APatternThatCannotWinIsNotSearchedIntoItsLimit) {
  // "(?:a|aa)+(?=[^\na])" runs into the search limits on a run of "a" at the
  // end of a line. A comment opens before the run, so it cannot win and is
  // not searched there: the line is the comment, not one token cut short.
  // Where nothing opens before the run, the search still stops at its limit.
  auto g = compile(R"J({"scopeName":"source.cut","patterns":[
      {"begin":"#","end":"$","name":"comment"},
      {"match":"(?:a|aa)+(?=[^\\na])","name":"bad"}]})J");
  ASSERT_TRUE(g);
  const std::string run(40, 'a');
  Tokenizer tk(*g);
  const std::vector<Token> tokens = tk.tokenize_line(" #" + run + "\n");
  EXPECT_FALSE(tk.last_line_truncated());
  ASSERT_EQ(tokens.size(), 3u);
  EXPECT_EQ(tk.scope_text(tokens[1].scopes), "source.cut comment");
  tk.tokenize_line(" " + run + "\n");
  EXPECT_TRUE(tk.last_line_truncated());
}

TEST(TextmateTokenizer, APatternFoundNowhereOnALineIsNotSearchedAgain) {
  // On a long line of "ab ", "b" is found first, again and again, and
  // "a(?=[^ b])" is searched only up to it: it has no match to the end of
  // the line, which its first search finds. Searched again up to each "b"
  // (each search reading to the end), the line's searches would read its
  // square and go past the line's budget.
  auto g = compile(R"J({"scopeName":"source.again","patterns":[
      {"match":"b","name":"b"},
      {"match":"a(?=[^ b])","name":"a"}]})J");
  ASSERT_TRUE(g);
  std::string line;
  for (int i = 0; i < 3000; ++i) line += "ab ";
  line += "\n";
  Tokenizer tk(*g);
  const std::vector<Token>& tokens = tk.tokenize_line(line);
  EXPECT_FALSE(tk.last_line_truncated());
  EXPECT_EQ(tokens.size(), 2u * 3000 + 1);
}

// Small grammars of our own for the engine's mechanics.
std::unique_ptr<Grammar> compile(std::string_view json) {
  auto g = Registry::builtin().compile(json);
  EXPECT_TRUE(g.ok()) << (g.ok() ? "" : g.error());
  return g.ok() ? std::move(g.value()) : nullptr;
}

// Tokenizes `lines` in turn with a grammar of `json` searched quickly and
// with one searched plainly (set_quick_search(false)): each line gets the
// same tokens from both. The first line's tokens go to `first` when it is
// not null, each as its start and its scopes' text.
void expect_quick_search_as_plain(const char* json, const std::vector<std::string>& lines,
                                  std::vector<std::pair<int, std::string>>* first = nullptr) {
  auto g = compile(json);
  auto plain = compile(json);
  ASSERT_TRUE(g && plain);
  Tokenizer quick(*g);
  Tokenizer whole(*plain);
  whole.set_quick_search(false);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::vector<Token> tokens;
    testing_samples::expect_same_tokens(quick, whole, lines[i], &tokens);
    if (::testing::Test::HasFatalFailure()) return;
    if (i == 0 && first)
      for (const Token& t : tokens) first->emplace_back(t.start, quick.scope_text(t.scopes));
  }
}

TEST(TextmateTokenizer, ZeroWidthMatchesDoNotLoop) {
  // Rules that match the empty string: a match rule, a begin/end pair that enters
  // and leaves without consuming anything, and a region that re-enters itself.
  // Every line still finishes, is covered, and keeps the real tokens.
  auto g = compile(R"J({"scopeName":"source.loop","patterns":[
      {"match":"q+","name":"keyword.q"},
      {"match":"(?=x)|","name":"empty.match"},
      {"begin":"(?=y)","end":"","name":"empty.region"},
      {"begin":"(?=z)","end":"(?=w)","name":"nested.region","patterns":[{"include":"$self"}]}]})J");
  ASSERT_TRUE(g);
  Tokenizer tk(*g);
  std::string long_line(5000, 'z');
  long_line += " qq\n";
  for (std::string_view line : {std::string_view("abc qq\n"), std::string_view("yyy qq\n"),
                                std::string_view("zzz qq\n"), std::string_view(long_line),
                                std::string_view("w qq\n"), std::string_view("\n")}) {
    const auto& toks = tk.tokenize_line(line);
    ASSERT_FALSE(toks.empty());
    EXPECT_EQ(toks.back().end, line.size());
    bool found_q = false;
    for (const Token& t : toks)
      if (line.substr(t.start, t.end - t.start) == "qq") found_q = has_scope(tk.scope_text(t.scopes), "keyword.q");
    if (line.find('q') != std::string_view::npos) {
      EXPECT_TRUE(found_q) << line.substr(0, 10);
    }
    EXPECT_LE(tk.stack_depth(), MAX_STACK_DEPTH);
  }

  // An empty match listed first wins everywhere; the line still ends.
  auto g2 = compile(R"J({"scopeName":"source.loop2","patterns":[
      {"match":"","name":"empty"},{"match":"a","name":"letter"}]})J");
  ASSERT_TRUE(g2);
  Tokenized t = tokenize(*g2, "aaa\nbb\n");
  expect_cover(t);
}

TEST(TextmateTokenizer, PatternsThatCannotStartOnALineAreNotCompiled) {
  // Patterns anchored at a line's start (one of them through an opening, its
  // lead as a whole saying nothing), and a list of words: on lines where
  // none can start, none is compiled; where one can, it is, and matches. The
  // tokens are those of a search that tries every pattern (a grammar of its
  // own, as patterns are compiled per grammar).
  const char* json = R"J({"scopeName":"source.gate","patterns":[
      {"match":"^\\s*(```)","name":"fence.plain"},
      {"match":"(^|\\G)(\\s*)(~{3,})\\s*(?i:(css)((\\s+|[,:?{])[^~]*)?$)","name":"fence.css"},
      {"match":"\\b(?:alpha|beta)\\b","name":"word.greek"},
      {"match":"\\d+","name":"number"}]})J";
  auto g = compile(json);
  auto plain = compile(json);
  ASSERT_TRUE(g && plain);
  const std::string sources[] = {"^\\s*(```)", "(^|\\G)(\\s*)(~{3,})\\s*(?i:(css)((\\s+|[,:?{])[^~]*)?$)",
                                 "\\b(?:alpha|beta)\\b", "\\d+"};
  std::vector<const Regex*> patterns(4, nullptr);
  for (std::size_t r = 0; r < g->rule_count(); ++r) {
    const int id = g->rule(static_cast<int>(r)).regex;
    for (std::size_t p = 0; id >= 0 && p < 4; ++p)
      if (g->regex(id).source() == sources[p]) patterns[p] = &g->regex(id);
  }
  for (const Regex* p : patterns) ASSERT_NE(p, nullptr);
  Tokenizer quick(*g);
  Tokenizer whole(*plain);
  whole.set_quick_search(false);
  struct Step {
    const char* line;
    std::vector<bool> compiled;  // per pattern, after the line
  };
  const Step steps[] = {
      {"text ``` ~~~css 12 alphabet\n", {false, false, false, true}},
      {"more ``` and ~~~ css, gamma\n", {false, false, false, true}},
      {"~~~CSS {x}\n", {false, true, false, true}},
      {"  ```\n", {true, true, false, true}},
      {"an alpha\n", {true, true, true, true}},
  };
  for (const Step& step : steps) {
    testing_samples::expect_same_tokens(quick, whole, step.line);
    if (HasFatalFailure()) return;
    // (By the engine, or by PCRE2 for a pattern that has a PCRE2 form.)
    for (std::size_t p = 0; p < patterns.size(); ++p)
      EXPECT_EQ(patterns[p]->compiled() || patterns[p]->compiled_ascii() ||
                    (patterns[p]->pcre_form() && patterns[p]->pcre_form()->compiled()),
                step.compiled[p])
          << step.line << " pattern " << p;
  }
  Tokenized t = tokenize(*g, "~~~css\n  ```\nbeta\n");
  EXPECT_EQ(t.scope_at(0, 0), "source.gate fence.css");
  EXPECT_EQ(t.scope_at(1, 2), "source.gate fence.plain");
  EXPECT_EQ(t.scope_at(2, 0), "source.gate word.greek");
}

TEST(TextmateTokenizer, LongPatternsTriedWhereTheRunAtAPlaceAllowsMatchAsSearched) {
  // A long pattern that needs "=" after the name it starts at (and blanks)
  // is tried at the names so followed only: names followed by something
  // else are passed over, names so followed whose look-ahead fails are
  // tried in vain before the one that matches, a line of more such names
  // than the tries allow goes on with a search of the rest, and names that
  // reach the end of the text or hold characters past ASCII end where the
  // engine says. The tokens are those of a search of the whole line.
  const char* json = R"J({"scopeName":"source.assign","patterns":[
      {"match":"([A-Za-z_$][\\w$]*)(?=[ \\t]*=[ \\t]*(?:function\\b|async\\b|\\([^()]*\\)[ \\t]*=>|[A-Za-z_]\\w*[ \\t]*=>|(?:abstract|boolean|byte|char|double|final|float|goto|implements|int|interface|long|native|package|private|protected|public|short|static|synchronized|throws|transient|volatile)\\b))",
       "name":"name.function"},
      {"match":"\\d+","name":"number"}]})J";
  std::string many, dense;
  for (int i = 0; i < 300; ++i) many += "v" + std::to_string(i) + " = 1; ";
  for (int i = 0; i < 300; ++i) dense += "a=";  // a name to try every two bytes
  const std::vector<std::string> lines = {
      "x = 1; y = function () {}\n",
      "call(a) b[0] c.d e\t=\tasync f => 1\n",
      "p = q; r = (s) => s; t = u => u\n",
      "w1 = 2, w2 = static, w3 = staticx\n",
      many + "last = function\n",
      many + "none = 3\n",
      dense + "z=function\n",
      dense + "1\n",
      "tail = function",
      "q = 1; z=async",
      "k=int\n",
      "tail2 =",
      "\xc3\xa9t\xc3\xa9 = function \xc3\xa9 = async x\xc3\xa9 = g => 1\n",
      "a$b = function $c = async _d=>1\n",
  };
  std::vector<std::pair<int, std::string>> t;
  expect_quick_search_as_plain(json, lines, &t);
  if (HasFatalFailure()) return;
  // The names that match are found on their lines: "x = 1; y = function () {}".
  ASSERT_GE(t.size(), 3u);
  EXPECT_EQ(t[1].second, "source.assign number");
  bool named = false;
  for (const auto& [start, scopes] : t) named |= start == 7 && scopes == "source.assign name.function";
  EXPECT_TRUE(named);
}

TEST(TextmateTokenizer, BranchesOpeningAtALineStartAreTriedAtLineStartsOnly) {
  // An end pattern whose branches that open with "^" would allow every
  // byte is tried inside a line only where its other branches allow: at
  // ";", "}", "o" and "i", and at the blanks that reach the end of a line
  // and at that end, each tried in vain before the place that matches, or
  // at the start of a line the declaration goes on to (at its blanks too),
  // where an "^" branch matches. Names that
  // open with one character and go on with a run that holds it are tried
  // at the run's start alone. The tokens are those of a search of the
  // whole line.
  const char* json = R"J({"scopeName":"source.decl","patterns":[
      {"begin":"\\b(let)\\b","end":"(?!\\blet\\b)((?=[;}]|(?<![$\\w])(?:of|in)\\s+)|;|^[ \\t]*\\n|^\\s*(?:if|let|return)\\b|(?<=[0-9])(?=[ \\t]*$))",
       "name":"decl","patterns":[
         {"match":"([$_a-z][$_0-9a-z]*)(?=\\s*=\\s*(?:function\\b|[$_a-z]\\w*\\s*=>))","name":"name.function"},
         {"match":"\\d+","name":"number"}]}]})J";
  const std::vector<std::string> lines = {
      "let a = 1; let bb = 2 }\n",
      "let c = d in e\n",
      "let forin = 3 of x\n",
      "let\tf = 4   \n",
      "let g =\n",
      "  5 + 6\n",
      "let h = 7\n",
      "  if (x) {}\n",
      "let w =\n",
      "  return w\n",
      "let\n",
      "\n",
      "let\n",
      "let i9j = function; let $k = x => 1; let m1n2 = q\n",
      "let 9pq = function\n",
      "let xy1y = 2 + function\n",
      "let \xc3\xa9t\xc3\xa9 = 1\n",
      "let tail = 8",
      "let\n",
      "return 9\n",
  };
  expect_quick_search_as_plain(json, lines);
}

TEST(TextmateTokenizer, BacktrackingWithoutEndStopsTheLine) {
  // A pattern that backtracks exponentially on the line: its search gives up at
  // the limit and the rest of the line is one token. (The letter outside ASCII
  // keeps the search from being ruled out by the byte after the run of words.)
  auto g = compile(R"J({"scopeName":"source.slow","patterns":[
      {"match":"^(\\w+\\s?)*$","name":"slow.words"},
      {"match":"q","name":"keyword.q"}]})J");
  ASSERT_TRUE(g);
  Tokenizer tk(*g);
  const std::string line = std::string(40, 'a') + "\xC3\xA9!\n";
  const auto& toks = tk.tokenize_line(line);
  ASSERT_FALSE(toks.empty());
  EXPECT_EQ(toks.back().end, line.size());
  EXPECT_TRUE(tk.last_line_truncated());
  const auto& next = tk.tokenize_line("q!\n");
  ASSERT_FALSE(next.empty());
  EXPECT_TRUE(has_scope(tk.scope_text(next[0].scopes), "keyword.q"));
  // Where the byte after the run of words rules the pattern out ("!" can
  // neither go on a word nor end the line), it is not tried and the line is
  // tokenized whole.
  Tokenizer ruled_out(*g);
  ruled_out.tokenize_line(std::string(40, 'a') + "!\n");
  EXPECT_FALSE(ruled_out.last_line_truncated());
}

TEST(TextmateTokenizer, BeginWhileCapturesAndBackReferences) {
  auto g = compile(R"J({"scopeName":"source.t","patterns":[
      {"begin":"^>","while":"^>","name":"markup.quote","patterns":[{"match":"\\w+","name":"word"}]},
      {"begin":"<<(\\w+)","end":"^\\1$","name":"string.heredoc",
       "beginCaptures":{"1":{"name":"entity.tag"}}},
      {"match":"(a(b)(c))","captures":{"1":{"name":"outer"},"2":{"name":"inner.b"},
                                        "3":{"patterns":[{"match":"c","name":"nested.c"}]}}},
      {"match":"(?<=\\G)k","name":"anchored.k"},
      {"begin":"\\[","end":"\\]","contentName":"inside","name":"brackets",
       "patterns":[{"match":"\\Gk","name":"first.k"}]}]})J");
  ASSERT_TRUE(g);
  Tokenized t = tokenize(*g, "> one\n> two\nthree\n<<EOT\nEOT2\nEOT\nabc\n[kk]\n");
  expect_cover(t);
  EXPECT_TRUE(has_scope(t.scope_at(1, 2), "word")) << t.dump();
  EXPECT_TRUE(has_scope(t.scope_at(1, 2), "markup.quote")) << t.dump();
  EXPECT_FALSE(has_scope(t.scope_at(2, 0), "markup.quote")) << t.dump();
  EXPECT_TRUE(has_scope(t.scope_at(3, 2), "entity.tag")) << t.dump();
  EXPECT_TRUE(has_scope(t.scope_at(4, 0), "string.heredoc")) << t.dump();  // "EOT2" does not end it
  EXPECT_TRUE(has_scope(t.scope_at(5, 0), "string.heredoc")) << t.dump();
  EXPECT_FALSE(has_scope(t.scope_at(6, 0), "string.heredoc")) << t.dump();
  EXPECT_EQ(t.scope_at(6, 0), "source.t outer") << t.dump();
  EXPECT_EQ(t.scope_at(6, 1), "source.t outer inner.b") << t.dump();
  EXPECT_EQ(t.scope_at(6, 2), "source.t outer nested.c") << t.dump();
  // \G holds right after "[" only.
  EXPECT_EQ(t.scope_at(7, 1), "source.t brackets inside first.k") << t.dump();
  EXPECT_EQ(t.scope_at(7, 2), "source.t brackets inside") << t.dump();
  EXPECT_EQ(t.scope_at(7, 0), "source.t brackets") << t.dump();
}

TEST(TextmateTokenizer, NamesWithCaptureReferences) {
  auto g = compile(R"J({"scopeName":"source.r","patterns":[
      {"match":"(\\w+)=","name":"key.${1:/downcase}.$1"}]})J");
  ASSERT_TRUE(g);
  Tokenized t = tokenize(*g, "Ab=\n");
  EXPECT_EQ(t.scope_at(0, 0), "source.r key.ab.Ab") << t.dump();
}

TEST(TextmateTokenizer, ResolvedNamesGiveOneStackPerTextAndParent) {
  // The same rule resolves to different texts; the same text comes back as
  // the same stack, under the same parent only.
  auto g = compile(R"J({"scopeName":"source.r","patterns":[
      {"begin":"\\(","end":"\\)","name":"group","patterns":[{"include":"#key"}]},
      {"include":"#key"}],
      "repository":{"key":{"match":"(\\w+)=","name":"key.$1 tail"}}})J");
  ASSERT_TRUE(g);
  Tokenizer tk(*g);
  tk.set_line_memo(false);
  const std::string line = "a= b= a= (a= b= a=) b= a=\n";
  std::vector<Token> first = tk.tokenize_line(line);
  std::vector<ScopeId> at;  // the stack of each key, in order
  for (const Token& t : first)
    if (line[t.start] != ' ' && line[t.start] != '(' && line[t.start] != ')' && line[t.start] != '\n')
      at.push_back(t.scopes);
  ASSERT_EQ(at.size(), 8u) << line;
  const char* const texts[] = {"source.r key.a tail", "source.r key.b tail", "source.r key.a tail",
                               "source.r group key.a tail", "source.r group key.b tail",
                               "source.r group key.a tail", "source.r key.b tail", "source.r key.a tail"};
  for (std::size_t i = 0; i < at.size(); ++i) EXPECT_EQ(tk.scope_text(at[i]), texts[i]) << i;
  EXPECT_EQ(at[0], at[2]);
  EXPECT_EQ(at[0], at[7]);
  EXPECT_EQ(at[1], at[6]);
  EXPECT_EQ(at[3], at[5]);
  EXPECT_NE(at[0], at[1]);
  EXPECT_NE(at[0], at[3]);
  EXPECT_NE(at[1], at[4]);
  // A second document of the same text makes no new stacks and the same
  // tokens.
  const std::size_t stacks = tk.scope_count();
  tk.restart();
  const std::vector<Token>& again = tk.tokenize_line(line);
  ASSERT_EQ(again.size(), first.size());
  for (std::size_t i = 0; i < again.size(); ++i) {
    EXPECT_EQ(again[i].start, first[i].start);
    EXPECT_EQ(again[i].scopes, first[i].scopes);
  }
  EXPECT_EQ(tk.scope_count(), stacks);
}

TEST(TextmateTokenizer, DollarsThatBeginNoReferenceStayAsWritten) {
  // (name, scope it gives on "Ab="): a "$" before no digits, unclosed
  // braces and a "$" at the end are kept; references beside them applied.
  const std::pair<const char*, const char*> cases[] = {
      {"k.$", "k.$"},           {"k.$x", "k.$x"},     {"k.${x}", "k.${x}"},
      {"k.${1", "k.${1"},       {"k.$$1", "k.$Ab"},   {"k.$1$1.$", "k.AbAb.$"},
      {"k.${1:/upcase}z", "k.ABz"}, {"k.${1:/other}", "k.Ab"},
  };
  for (const auto& [name, scope] : cases) {
    auto g = compile(std::string(R"J({"scopeName":"source.r","patterns":[{"match":"(\\w+)=","name":")J") +
                     name + "\"}]}");
    ASSERT_TRUE(g) << name;
    Tokenized t = tokenize(*g, "Ab=\n");
    EXPECT_EQ(t.scope_at(0, 0), std::string("source.r ") + scope) << name << "\n" << t.dump();
  }
}

TEST(TextmateTokenizer, ReferencesToMissingGroupsAreEmpty) {
  // However large its number, a group the match does not have adds nothing.
  for (const char* name : {"key.$7.x", "key.$99999999999999999999.x", "key.${4294967296:/upcase}.x"}) {
    auto g = compile(std::string(R"J({"scopeName":"source.r","patterns":[{"match":"(\\w+)=","name":")J") +
                     name + "\"}]}");
    ASSERT_TRUE(g) << name;
    Tokenized t = tokenize(*g, "Ab=\n");
    EXPECT_EQ(t.scope_at(0, 0), "source.r key..x") << name << "\n" << t.dump();
  }
}

TEST(TextmateTokenizer, GroupsNothingReadsAreLeftUncaptured) {
  // (pattern, groups read, pattern the engine is given, groups it captures);
  // an empty result: a form the scan leaves as it is.
  struct Case {
    const char* source;
    int groups;
    const char* engine;
    int captured;
  };
  const Case cases[] = {
      {"(a)(b)(c)", 1, "(a)(?:b)(?:c)", 1},
      {"(a)(b)", 5, "(a)(b)", 2},
      {"(a)(b)", 0, "(?:a)(?:b)", 0},
      {"(a)\\2(b)(c)", 0, "(a)\\2(b)(?:c)", 2},  // a back-reference keeps its group
      {"\\((a)", 0, "\\((?:a)", 0},
      {"[(](a)", 0, "[(](?:a)", 0},
      {"[]()](a)", 0, "[]()](?:a)", 0},
      {"[^]()](a)", 0, "[^]()](?:a)", 0},
      {"[[:alpha:](](a)", 0, "[[:alpha:](](?:a)", 0},
      {"[a\\]()](a)", 0, "[a\\]()](?:a)", 0},
      {"(?:a)(?=(b))(?<=c)(?<!(e))(?>f)(?i:g)(d)", 1, "(?:a)(?=(b))(?<=c)(?<!(?:e))(?>f)(?i:g)(?:d)", 1},
      {"((a)(b))", 1, "((?:a)(?:b))", 1},
      {"(?<n>a)(b)", 0, "", 0},
      {"(?'n'a)(b)", 0, "", 0},
      {"(?x) ( a ) # (b)", 0, "", 0},
      {"(?i-x:a)(b)", 0, "", 0},
      {"(a)\\k<1>", 0, "", 0},
      {"(a)\\g<1>", 0, "", 0},
      {"(?#c)(a)", 0, "", 0},
      {"(a)(?(1)b|c)", 0, "", 0},
      {"(*FAIL)|(a)", 0, "", 0},
      {"\\Q(a)\\E", 0, "", 0},
      {"[(a)", 0, "", 0},
  };
  for (const Case& c : cases) {
    int captured = -1;
    EXPECT_EQ(engine_groups(c.source, c.groups, captured), c.engine) << c.source;
    if (*c.engine) {
      EXPECT_EQ(captured, c.captured) << c.source;
    }
  }
}

TEST(TextmateTokenizer, GroupsReadByCapturesNamesAndEndPatternsStay) {
  // Each rule reads only some of many groups: by its captures, by a name's
  // "$n", by its end pattern's back-reference, by a capture's name.
  auto g = compile(R"J({"scopeName":"source.g","patterns":[
      {"match":"(x)(y)(z)(w)","captures":{"2":{"name":"second"}}},
      {"match":"(k)(l)(m)(n)","name":"named.$3"},
      {"begin":"(p)(q)(r)(s)","end":"\\3","name":"block"},
      {"match":"(u)(v)(o)(t)","captures":{"1":{"name":"cap.$4"}}}]})J");
  ASSERT_TRUE(g);
  Tokenized t = tokenize(*g, "xyzw klmn pqrs ab r c uvot\n");
  EXPECT_EQ(t.scope_at(0, 1), "source.g second") << t.dump();
  EXPECT_EQ(t.scope_at(0, 0), "source.g") << t.dump();
  EXPECT_EQ(t.scope_at(0, 5), "source.g named.m") << t.dump();
  EXPECT_EQ(t.scope_at(0, 15), "source.g block") << t.dump();  // "ab"
  EXPECT_EQ(t.scope_at(0, 18), "source.g block") << t.dump();  // the "r" that ends it
  EXPECT_EQ(t.scope_at(0, 20), "source.g") << t.dump();        // "c", after it
  EXPECT_EQ(t.scope_at(0, 22), "source.g cap.t") << t.dump();
}

TEST(TextmateTokenizer, BadPatternsAndIncludesAreSkipped) {
  // A pattern that does not compile and includes of unknown rules or grammars are
  // dropped; the other rules still work.
  auto g = compile(R"J({"scopeName":"source.bad","patterns":[
      {"match":"(unclosed","name":"never"},
      {"include":"#missing"},{"include":"source.nothing-here"},
      {"match":"ok","name":"fine"}]})J");
  ASSERT_TRUE(g);
  Tokenized t = tokenize(*g, "ok (unclosed\n");
  EXPECT_EQ(t.scope_at(0, 0), "source.bad fine");
  EXPECT_EQ(t.scope_at(0, 4), "source.bad");
  EXPECT_FALSE(Registry::builtin().compile("{\"patterns\": [").ok());
}

TEST(TextmateTokenizer, EveryBundledPatternCompiles) {
  const Registry& reg = Registry::builtin();
  EXPECT_GE(reg.grammars().size(), 19u);
  for (const GrammarInfo& info : reg.grammars()) {
    auto g = reg.grammar(info);
    ASSERT_TRUE(g.ok()) << info.name << ": " << g.error();
    g.value()->compile_all();
    for (std::size_t r = 0; r < g.value()->rule_count(); ++r) {
      const Rule& rule = g.value()->rule(static_cast<int>(r));
      for (int id : {rule.regex, rule.end_regex}) {
        if (id < 0) continue;
        const Regex& rx = g.value()->regex(id);
        EXPECT_NE(rx.get(), nullptr) << info.name << ": " << rx.source() << ": " << rx.error();
      }
    }
  }
}

TEST(TextmateTokenizer, RegistryLookups) {
  const Registry& reg = Registry::builtin();
  for (const char* name : {"python", "c", "cpp", "rust", "go", "javascript", "typescript", "json", "yaml",
                           "toml", "markdown", "html", "css", "shellscript", "sql", "diff", "java", "ruby",
                           "plaintext"}) {
    const GrammarInfo* info = reg.find_by_token(name);
    ASSERT_NE(info, nullptr) << name;
    EXPECT_TRUE(reg.grammar(*info).ok()) << name;
  }
  EXPECT_EQ(reg.find_by_token("Python")->name, "python");
  EXPECT_EQ(reg.find_by_token("bash")->name, "shellscript");
  EXPECT_EQ(reg.find_by_token("rs")->name, "rust");
  EXPECT_EQ(reg.find_by_extension("hpp")->name, "cpp");
  EXPECT_EQ(reg.find_by_extension("Gemfile")->name, "ruby");
  EXPECT_EQ(reg.find_by_scope("source.css")->name, "css");
  EXPECT_EQ(reg.find_by_token("no-such-language"), nullptr);
  EXPECT_EQ(reg.plain_text().scope, "text.plain");
}

TEST(TextmateTokenizer, RulesCompiledOnFirstUseMatchThoseCompiledAtLoad) {
  // The inside of a region, a capture's patterns and repository entries only
  // they include are compiled when a line first needs them; names resolve in
  // the repositories around the rule as written (an inner "#word" shadows the
  // outer one), a bad pattern inside is skipped as at the top level, and the
  // tokens are those of the same grammar compiled in full beforehand.
  constexpr std::string_view json = R"J({"scopeName":"source.lazy","patterns":[
      {"begin":"\\(","end":"\\)","name":"paren","patterns":[{"include":"#word"},{"include":"#inner"}],
       "repository":{"word":{"match":"[a-z]+","name":"inner.word"}}},
      {"match":"(<)(\\w+)(>)","captures":{"2":{"name":"tag","patterns":[{"include":"#digit"},{"match":"(bad","name":"never"}]}}},
      {"include":"#word"}],
    "repository":{
      "word":{"match":"[a-z]+","name":"outer.word"},
      "inner":{"patterns":[{"match":"(unclosed","name":"never"},{"match":"[0-9]+","name":"inner.number"}]},
      "digit":{"match":"[0-9]","name":"digit"},
      "unused":{"begin":"@","end":"@","patterns":[{"include":"#word"}]}}})J";
  const std::string code = "ab (cd 12) <x1y> ef\n(\ngh 3\n)\n";
  auto lazy = compile(json);
  auto eager = compile(json);
  ASSERT_TRUE(lazy && eager);
  const std::size_t at_load = lazy->rule_count();
  eager->compile_all();
  EXPECT_LT(at_load, eager->rule_count());
  const Tokenized t = tokenize(*lazy, code);
  EXPECT_EQ(t.dump(), tokenize(*eager, code).dump());
  EXPECT_EQ(t.scope_at(0, 0), "source.lazy outer.word") << t.dump();
  EXPECT_EQ(t.scope_at(0, 4), "source.lazy paren inner.word") << t.dump();
  EXPECT_EQ(t.scope_at(0, 7), "source.lazy paren inner.number") << t.dump();
  EXPECT_EQ(t.scope_at(0, 13), "source.lazy tag digit") << t.dump();
  EXPECT_EQ(t.scope_at(0, 14), "source.lazy tag") << t.dump();
  EXPECT_EQ(t.scope_at(2, 0), "source.lazy paren inner.word") << t.dump();
  // Entries nothing included are found by name all the same.
  EXPECT_GE(lazy->repository_rule("unused"), 0);
  EXPECT_EQ(lazy->repository_rule("nothing"), -1);
}

TEST(TextmateTokenizer, WhatARuleNeedsOnceItMatchesIsCompiledWhenItFirstDoes) {
  // Captures (with patterns of their own and a repository that shadows the
  // grammar's), begin, end and while captures and the end and while patterns
  // are compiled when their rule first matches: the tokens are those of the
  // grammar compiled in full, and a rule that never matches leaves its
  // captures uncompiled.
  constexpr std::string_view json = R"J({"scopeName":"source.late","patterns":[
      {"match":"(\\w+)(=)(\\d+)","captures":{"1":{"name":"key.$1"},"2":{"name":"op"},
        "3":{"patterns":[{"include":"#digit"}],"repository":{"digit":{"match":"[0-4]","name":"low"}}}}},
      {"begin":"(<)(\\w+)","end":"(/)(>)","beginCaptures":{"2":{"name":"tag"}},"endCaptures":{"1":{"name":"slash"}},
       "name":"element","patterns":[{"include":"#digit"}]},
      {"begin":"^(>)","while":"^(>)","whileCaptures":{"1":{"name":"mark"}},"name":"quote"},
      {"match":"(never)(here)","captures":{"1":{"name":"unused"},"2":{"name":"unused"}}}],
    "repository":{"digit":{"match":"[0-9]","name":"digit"}}})J";
  const std::string code = "a=192 <b 7/> x\n> q\n> r\nend\n";
  auto lazy = compile(json);
  auto eager = compile(json);
  ASSERT_TRUE(lazy && eager);
  eager->compile_all();
  const Tokenized t = tokenize(*lazy, code);
  EXPECT_EQ(t.dump(), tokenize(*eager, code).dump());
  EXPECT_LT(lazy->rule_count(), eager->rule_count());
  EXPECT_EQ(t.scope_at(0, 0), "source.late key.a") << t.dump();
  EXPECT_EQ(t.scope_at(0, 1), "source.late op") << t.dump();
  EXPECT_EQ(t.scope_at(0, 2), "source.late low") << t.dump();
  EXPECT_EQ(t.scope_at(0, 3), "source.late") << t.dump();  // "9": the capture's own "digit" takes 0-4
  EXPECT_EQ(t.scope_at(0, 7), "source.late element tag") << t.dump();
  EXPECT_EQ(t.scope_at(0, 9), "source.late element digit") << t.dump();
  EXPECT_EQ(t.scope_at(0, 10), "source.late element slash") << t.dump();
  EXPECT_EQ(t.scope_at(0, 13), "source.late") << t.dump();
  EXPECT_EQ(t.scope_at(1, 0), "source.late quote") << t.dump();
  EXPECT_EQ(t.scope_at(2, 0), "source.late quote mark") << t.dump();
  EXPECT_EQ(t.scope_at(3, 0), "source.late") << t.dump();
}

TEST(TextmateTokenizer, OnePatternTextReadForDifferentGroupsInEachRule) {
  // One text in three rules: read for none of its groups at the top level,
  // for its first as a region's end pattern, for its third inside another
  // region: each rule matches with the groups it reads.
  auto g = compile(R"J({"scopeName":"source.same","patterns":[
      {"match":"(a)(b)(c)","name":"plain"},
      {"begin":"\\[","end":"(a)(b)(c)","endCaptures":{"1":{"name":"first"}},"name":"box"},
      {"begin":"\\{","end":"\\}","name":"brace","patterns":[{"match":"(a)(b)(c)","captures":{"3":{"name":"third"}}}]}]})J");
  ASSERT_TRUE(g);
  const Tokenized t = tokenize(*g, "abc [abc {abc}\n");
  EXPECT_EQ(t.scope_at(0, 0), "source.same plain") << t.dump();
  EXPECT_EQ(t.scope_at(0, 5), "source.same box first") << t.dump();
  EXPECT_EQ(t.scope_at(0, 6), "source.same box") << t.dump();
  EXPECT_EQ(t.scope_at(0, 11), "source.same brace") << t.dump();
  EXPECT_EQ(t.scope_at(0, 12), "source.same brace third") << t.dump();
}

TEST(TextmateTokenizer, IncludesFindEntriesOfLargeRepositories) {
  // A repository of many entries, one key held twice (the first counts), an
  // entry named through the grammar's own scope, one that is not there, and
  // a region whose own repository shadows one entry.
  std::string json = R"J({"scopeName":"source.many","patterns":[{"include":"#e3"},{"include":"#e17"},
      {"include":"#dup"},{"include":"source.many#e12"},{"include":"#missing"},
      {"begin":"\\(","end":"\\)","name":"paren","patterns":[{"include":"#e5"},{"include":"#e6"}],
       "repository":{"e5":{"match":"k5","name":"inner.5"}}}],
    "repository":{"dup":{"match":"dup","name":"dup.first"})J";
  for (int i = 0; i < 20; ++i)
    json += ",\"e" + std::to_string(i) + "\":{\"match\":\"k" + std::to_string(i) + "\\\\b\",\"name\":\"kw." +
            std::to_string(i) + "\"}";
  json += R"J(,"dup":{"match":"dup","name":"dup.second"}}})J";
  auto g = compile(json);
  ASSERT_TRUE(g);
  const Tokenized t = tokenize(*g, "k3 k17 dup k12 k5 (k5 k6)\n");
  EXPECT_EQ(t.scope_at(0, 0), "source.many kw.3") << t.dump();
  EXPECT_EQ(t.scope_at(0, 3), "source.many kw.17") << t.dump();
  EXPECT_EQ(t.scope_at(0, 7), "source.many dup.first") << t.dump();
  EXPECT_EQ(t.scope_at(0, 11), "source.many kw.12") << t.dump();
  EXPECT_EQ(t.scope_at(0, 15), "source.many") << t.dump();
  EXPECT_EQ(t.scope_at(0, 19), "source.many paren inner.5") << t.dump();
  EXPECT_EQ(t.scope_at(0, 22), "source.many paren kw.6") << t.dump();
  EXPECT_GE(g->repository_rule("e19"), 0);
  EXPECT_EQ(g->repository_rule("nothing"), -1);
}

TEST(TextmateTokenizer, RulesCompiledOnFirstUseOnManyThreadsAtOnce) {
  // Threads that start on a grammar nothing has used yet compile its rules as
  // they meet them, each rule once: every thread gets what one thread alone
  // gets from the same grammar.
  const Registry& reg = Registry::builtin();
  for (const auto& path : testing_samples::sample_files()) {
    const std::string ext = path.extension().string();
    if (ext != ".cpp" && ext != ".md" && ext != ".html") continue;
    const GrammarInfo* info = reg.find_by_extension(ext.substr(1));
    ASSERT_NE(info, nullptr) << path;
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const std::string code = text.str();
    auto alone = reg.compile(*info);
    ASSERT_TRUE(alone.ok());
    const std::string expected = tokenize(*alone.value(), code).dump();
    auto shared = reg.compile(*info);
    ASSERT_TRUE(shared.ok());
    std::vector<std::string> got(8);
    std::vector<std::thread> threads;
    for (std::string& out : got) threads.emplace_back([&] { out = tokenize(*shared.value(), code).dump(); });
    for (std::thread& th : threads) th.join();
    for (const std::string& out : got) EXPECT_EQ(out, expected) << path;
  }
}


// One line as the memo tests compare it: its tokens with their scope texts,
// whether it was cut short and the depth of the stack after it.
std::string line_result(Tokenizer& tk, std::string_view line) {
  std::string out;
  for (const Token& t : tk.tokenize_line(line))
    out += std::to_string(t.start) + "-" + std::to_string(t.end) + " " + tk.scope_text(t.scopes) + "\n";
  out += tk.last_line_truncated() ? "cut" : "whole";
  out += " depth " + std::to_string(tk.stack_depth()) + "\n";
  return out;
}

// Feeds the same lines (a "\f" line restarts the document) to a tokenizer
// with the memo and one without, expecting the same result line by line;
// returns how many lines the memo answered.
std::size_t expect_memo_agrees(const Grammar& g, const std::vector<std::string>& lines, const std::string& what,
                               std::size_t bound = LINE_MEMO_BYTES) {
  Tokenizer memo(g), plain(g);
  memo.set_line_memo(true, bound);
  plain.set_line_memo(false);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] == "\f") {
      memo.restart();
      plain.restart();
      continue;
    }
    const std::string want = line_result(plain, lines[i]);
    const std::string got = line_result(memo, lines[i]);
    if (got != want) {
      ADD_FAILURE() << what << " line " << i << " [" << lines[i] << "]\nwith the memo:\n" << got << "scanned:\n" << want;
      return memo.memo_hits();
    }
    EXPECT_LE(memo.memo_bytes(), bound + (64u << 10)) << what;  // one line's worth over at most
  }
  EXPECT_EQ(plain.memo_hits(), 0u);
  return memo.memo_hits();
}

std::vector<std::string> split_lines(std::string_view code) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < code.size()) {
    std::size_t nl = code.find('\n', start);
    std::size_t end = nl == std::string_view::npos ? code.size() : nl + 1;
    out.emplace_back(code.substr(start, end - start));
    start = end;
  }
  return out;
}

TEST(TextmateLineMemo, AgreesWithScanningOnEverySample) {
  // Each sample as a document, then again (every line met before, in the same
  // states), then its lines from the middle on as a new document and the
  // lines in reverse order (the same lines met in other states), with a
  // memo large enough to keep everything and one so small that it is
  // forgotten again and again.
  const Registry& reg = Registry::builtin();
  for (const auto& path : testing_samples::sample_files()) {
    const GrammarInfo* info = reg.find_by_extension(path.extension().string().substr(1));
    ASSERT_NE(info, nullptr) << path;
    auto g = reg.grammar(*info);
    ASSERT_TRUE(g.ok());
    const std::vector<std::string> doc = split_lines(testing::read_file(path.string()));
    std::vector<std::string> lines = doc;
    lines.push_back("\f");
    lines.insert(lines.end(), doc.begin(), doc.end());
    lines.push_back("\f");
    lines.insert(lines.end(), doc.begin() + static_cast<std::ptrdiff_t>(doc.size() / 2), doc.end());
    lines.push_back("\f");
    lines.insert(lines.end(), doc.rbegin(), doc.rend());
    const std::size_t hits = expect_memo_agrees(**g, lines, path.filename().string());
    EXPECT_GE(hits, doc.size()) << path;  // the second pass at least
    expect_memo_agrees(**g, lines, path.filename().string() + " (small memo)", 2048);
  }
}

TEST(TextmateLineMemo, TheSameLineInAnotherStateIsTokenizedAgain) {
  // Each case's lines hold one line twice, in states that differ in one
  // thing the scan reads: the line must come out as the second state makes
  // it, not as it was remembered.
  auto g = compile(R"J({"scopeName":"source.t","patterns":[
      {"match":"\\A#!.*","name":"shebang"},
      {"begin":"<<(\\w+)","end":"^\\1$","name":"string.heredoc"},
      {"begin":"\\[\\n?","end":"\\]","contentName":"inside","name":"brackets",
       "patterns":[{"match":"\\Gk","name":"first.k"}]},
      {"begin":"\\{","end":"\\}","name":"braces","patterns":[{"include":"$self"}]},
      {"match":"k","name":"letter.k"}]})J");
  ASSERT_TRUE(g);
  struct MemoCase {
    const char* what;
    std::vector<std::string> lines;
    std::size_t line;       // the second time the line is met
    std::size_t col;
    const char* scope;      // its scope stack there
  };
  const MemoCase cases[] = {
      // The end pattern made from each heredoc's own name.
      {"heredoc names", {"<<EOT\n", "EOF\n", "EOT\n", "<<EOF\n", "EOF\n", "k\n"}, 4, 0, "source.t string.heredoc"},
      {"heredoc names", {"<<EOT\n", "EOF\n", "EOT\n", "<<EOF\n", "EOF\n", "k\n"}, 5, 0, "source.t letter.k"},
      // \G holds at the start of the line after a region whose begin took
      // in the end of its own.
      {"begin at the end of a line", {"[\n", "k]\n", "[ \n", "k]\n"}, 3, 0, "source.t brackets inside"},
      {"begin at the end of a line", {"[ \n", "k]\n", "[\n", "k]\n"}, 3, 0, "source.t brackets inside first.k"},
      // ... which a line that stays inside the region clears.
      {"begin at the end of a line", {"[\n", "x\n", "k]\n", "[\n", "k]\n"}, 4, 0, "source.t brackets inside first.k"},
      // \A holds on a document's first line only.
      {"first line", {"#!x\n", "#!x\n"}, 1, 0, "source.t"},
      {"first line", {"#!x\n", "\f", "#!x\n"}, 2, 0, "source.t shebang"},
      // The same frames under other scopes.
      {"depth", {"k\n", "{\n", "k\n"}, 2, 0, "source.t braces letter.k"},
      {"depth", {"{\n", "k\n", "}\n", "k\n"}, 3, 0, "source.t letter.k"},
  };
  for (const MemoCase& c : cases) {
    Tokenizer tk(*g);
    std::vector<Token> last;
    for (std::size_t i = 0; i <= c.line; ++i) {
      if (c.lines[i] == "\f") {
        tk.restart();
        continue;
      }
      last = tk.tokenize_line(c.lines[i]);
    }
    std::string scope = "<none>";
    for (const Token& t : last)
      if (t.start <= c.col && c.col < t.end) scope = tk.scope_text(t.scopes);
    EXPECT_EQ(scope, c.scope) << c.what << " line " << c.line;
    expect_memo_agrees(*g, c.lines, c.what);
  }
}

TEST(TextmateLineMemo, RepeatedLinesAreAnsweredWithTheirStateAfter) {
  // A comment opened and a line that exhausts its searches, each met again:
  // the memo answers with the comment still open after the line, and with
  // the line cut short as its scan cut it.
  auto g = compile(R"J({"scopeName":"source.budget","patterns":[
      {"begin":"a","end":"(?=.)","applyEndPatternLast":1,"name":"region.a",
       "patterns":[{"match":"\\G(?!)|q(?=x$)","name":"never"}]},
      {"begin":"/\\*","end":"\\*/","name":"comment"},
      {"match":"[0-9]+","name":"constant.numeric"}]})J");
  ASSERT_TRUE(g);
  std::string run;
  for (int i = 0; i < 4000; ++i) run += "ab";
  const std::vector<std::string> lines = {"0\n", "1 /* x\n", "2\n", "*/\n", "1 /* x\n", "2\n", "*/\n",
                                          run + "\n", "1\n", run + "\n", "1\n"};
  Tokenizer tk(*g);
  std::vector<std::string> got;
  std::vector<bool> cut;
  for (const std::string& line : lines) {
    got.push_back(line_result(tk, line));
    cut.push_back(tk.last_line_truncated());
  }
  EXPECT_EQ(tk.memo_hits(), 5u);  // the second of each
  EXPECT_EQ(got[5], got[2]);
  EXPECT_NE(got[5].find("comment"), std::string::npos) << got[5];
  EXPECT_TRUE(cut[7]);
  EXPECT_TRUE(cut[9]);
  EXPECT_EQ(got[9], got[7]);
  EXPECT_NE(got[10].find("constant.numeric"), std::string::npos) << got[10];
  expect_memo_agrees(*g, lines, "budget");
}

TEST(TextmateLineMemo, StaysWithinItsBound) {
  // Lines that never repeat, each met twice in a row, fill the memo; once over
  // its bound it starts again, keeping to it, and still answers the lines
  // met since.
  const Grammar& g = builtin("cpp");
  std::vector<std::string> lines;
  for (int i = 0; i < 3000; ++i) {
    lines.push_back("int value_" + std::to_string(i) + " = f(" + std::to_string(i) + ");\n");
    lines.push_back(lines.back());
  }
  Tokenizer tk(g);
  tk.set_line_memo(true, 16 << 10);
  std::size_t most = 0;
  for (const std::string& line : lines) {
    tk.tokenize_line(line);
    most = std::max(most, tk.memo_bytes());
  }
  EXPECT_LE(most, (16u << 10) + 4096);
  EXPECT_GT(most, 8u << 10);
  EXPECT_GE(tk.memo_hits(), 2900u);  // all but the few forgotten just before their repeat
  expect_memo_agrees(g, lines, "unique lines", 16 << 10);
}

TEST(TextmateLineMemo, TokenizersStartWithTheBoundSetBeforeThem) {
  // The process's bound goes to the tokenizers made after it is set, and to
  // none made before.
  const Grammar& g = builtin("cpp");
  std::vector<std::string> lines;
  for (int i = 0; i < 1000; ++i) lines.push_back("int value_" + std::to_string(i) + " = f(" + std::to_string(i) + ");\n");
  struct Restore {
    std::size_t bytes = line_memo_bytes();
    ~Restore() { set_line_memo_bytes(bytes); }
  } restore;
  EXPECT_EQ(restore.bytes, LINE_MEMO_BYTES);
  Tokenizer before(g);
  set_line_memo_bytes(16 << 10);
  Tokenizer after(g);
  std::size_t most_before = 0, most_after = 0;
  for (const std::string& line : lines) {
    before.tokenize_line(line);
    after.tokenize_line(line);
    most_before = std::max(most_before, before.memo_bytes());
    most_after = std::max(most_after, after.memo_bytes());
  }
  EXPECT_LE(most_after, (16u << 10) + 4096);
  EXPECT_GT(most_before, 64u << 10);
}

}  // namespace
}  // namespace vorn::textmate
