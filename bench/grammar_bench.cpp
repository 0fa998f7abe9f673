// Highlighting throughput of the built-in grammar highlighter on a generated
// 10,000-line Python module (see bench/gen_python_sample.py for the same text),
// and on the file named by VORN_HIGHLIGHT_FILE (language from its extension),
// which bench/highlight_compare.sh sets (VORN_HIGHLIGHT_LANG names another
// language).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "vorn/syntax/grammar_adapter.h"
#include "vorn/textmate/grammar.h"
#include "vorn/textmate/json.h"
#include "vorn/textmate/lead.h"
#include "vorn/textmate/tokenizer.h"

#include "python_sample.h"

namespace {

const std::string& sample() { return vorn::bench::python_sample(); }

void BM_HighlightPython10k(benchmark::State& state, const char* theme) {
  const auto highlighter = vorn::syntax::GrammarHighlighter::shared();
  (void)highlighter->highlight("x = 1\n", "python", theme);  // load grammar and theme
  for (auto _ : state) {
    auto r = highlighter->highlight(sample(), "python", theme);
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations() * 10000);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(sample().size()));
}
BENCHMARK_CAPTURE(BM_HighlightPython10k, ocean, "base16-ocean.dark")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_HighlightPython10k, ansi, "ansi_dark")->Unit(benchmark::kMillisecond);

// The file named by VORN_HIGHLIGHT_FILE, in the "monokai" theme.
void BM_HighlightFile(benchmark::State& state) {
  const char* path = std::getenv("VORN_HIGHLIGHT_FILE");
  if (path == nullptr) {
    state.SkipWithError("VORN_HIGHLIGHT_FILE is not set");
    return;
  }
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string text = ss.str();
  std::string_view name(path);
  const std::size_t dot = name.rfind('.');
  const char* lang = std::getenv("VORN_HIGHLIGHT_LANG");
  const std::string language(lang ? std::string_view(lang)
                             : dot == std::string_view::npos ? std::string_view()
                                                             : name.substr(dot + 1));
  const auto highlighter = vorn::syntax::GrammarHighlighter::shared();
  (void)highlighter->highlight(text, language, "monokai");  // load grammar and theme
  for (auto _ : state) {
    auto r = highlighter->highlight(text, language, "monokai");
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_HighlightFile)->Unit(benchmark::kMillisecond);

void BM_TokenizePython10k(benchmark::State& state) {
  const auto& reg = vorn::textmate::Registry::builtin();
  const vorn::textmate::Grammar& grammar = *reg.grammar(*reg.find_by_token("python")).value();
  for (auto _ : state) {
    vorn::textmate::Tokenizer tk(grammar);
    std::string_view text = sample();
    std::size_t tokens = 0;
    while (!text.empty()) {
      std::size_t nl = text.find('\n');
      std::size_t len = nl == std::string_view::npos ? text.size() : nl + 1;
      tokens += tk.tokenize_line(text.substr(0, len)).size();
      text.remove_prefix(len);
    }
    benchmark::DoNotOptimize(tokens);
  }
  state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_TokenizePython10k)->Unit(benchmark::kMillisecond);

// 4,000 lines of C++ statements tokenized with the memo of lines (1) and
// without (0): all different (the memo's cost where it never answers), or
// 100 lines again and again (where it answers nearly all).
void BM_TokenizeCppLines(benchmark::State& state) {
  const auto& reg = vorn::textmate::Registry::builtin();
  const vorn::textmate::Grammar& grammar = *reg.grammar(*reg.find_by_token("cpp")).value();
  const bool repeated = state.range(0) != 0;
  std::vector<std::string> lines;
  for (int i = 0; i < 4000; ++i) {
    const int n = repeated ? i % 100 : i;
    lines.push_back("  auto value_" + std::to_string(n) + " = table.lookup(\"key " + std::to_string(n) +
                    "\", " + std::to_string(n) + " * 2);  // entry\n");
  }
  for (auto _ : state) {
    vorn::textmate::Tokenizer tk(grammar);
    tk.set_line_memo(state.range(1) != 0);
    std::size_t tokens = 0;
    for (const std::string& line : lines) tokens += tk.tokenize_line(line).size();
    benchmark::DoNotOptimize(tokens);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(lines.size()));
}
BENCHMARK(BM_TokenizeCppLines)
    ->ArgNames({"repeated", "memo"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond);

void BM_FirstUse(benchmark::State& state) {
  // Compiling a grammar and its patterns from the bundle (a fresh registry each time).
  const auto& builtin = vorn::textmate::Registry::builtin();
  for (auto _ : state) {
    const auto& all = builtin.grammars();  // the last entry is plain text, which a registry adds itself
    vorn::textmate::Registry reg(std::vector<vorn::textmate::GrammarInfo>(all.begin(), all.end() - 1));
    const vorn::textmate::Grammar& g = *reg.grammar(*reg.find_by_token("python")).value();
    vorn::textmate::Tokenizer tk(g);
    benchmark::DoNotOptimize(tk.tokenize_line("def f(x): return x  # c\n"));
  }
}
BENCHMARK(BM_FirstUse)->Unit(benchmark::kMillisecond);

// A compact document written back as JSON text.
void write_json(const vorn::textmate::json::Node& n, std::string& out) {
  auto text = [&](std::string_view s) {
    out += '"';
    for (char c : s) {
      if (c == '"' || c == '\\') out += '\\';
      if (static_cast<unsigned char>(c) < 0x20) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\u%04x", c);
        out += hex;
      } else {
        out += c;
      }
    }
    out += '"';
  };
  if (n.is_string()) {
    text(n.as_string());
  } else if (n.is_number()) {
    out += std::to_string(n.as_number());
  } else if (n.is_bool()) {
    out += n.as_bool() ? "true" : "false";
  } else if (n.is_array() || n.is_object()) {
    out += n.is_array() ? '[' : '{';
    for (std::size_t i = 0; i < n.size(); ++i) {
      if (i) out += ',';
      if (n.is_object()) {
        text(n.key(i));
        out += ':';
      }
      write_json(n.is_array() ? n.item(i) : n.value(i), out);
    }
    out += n.is_array() ? ']' : '}';
  } else {
    out += "null";
  }
}

// Loading a grammar, every rule of it (not its patterns, compiled as a document
// needs them): from the embedded compact form (0) or from the same grammar as
// JSON text (1), which is parsed and put in the compact form first.
void BM_LoadGrammar(benchmark::State& state, const char* language) {
  namespace tm = vorn::textmate;
  const tm::Registry& reg = tm::Registry::builtin();
  const tm::GrammarInfo& info = *reg.find_by_token(language);
  std::string json;
  write_json(tm::json::Compact::read(info.payload).value().root(), json);
  for (auto _ : state) {
    auto g = state.range(0) == 0 ? reg.compile(info) : reg.compile(json);
    g.value()->compile_all();
    benchmark::DoNotOptimize(g);
  }
  state.counters["bytes"] = static_cast<double>(state.range(0) == 0 ? info.payload.size() : json.size());
}
BENCHMARK_CAPTURE(BM_LoadGrammar, cpp, "cpp")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoadGrammar, markdown, "markdown")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoadGrammar, typescript, "typescript")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Reading the bytes a pattern's matches can start at, over patterns 1x, 10x and
// 100x as long (alternatives of a grammar-like pattern): the time grows with
// the length alone.
void BM_LeadBytes(benchmark::State& state) {
  const std::string one =
      "(?x) \\b(?<!\\.)(async|await|def)\\s+(?=[[:alpha:]_]\\w*\\s*\\()|(?:^|\\G)\\s*+[\\w.]+(?i:end)\\b";
  std::string pattern = one;
  for (std::int64_t i = 1; i < state.range(0); ++i) pattern += "|" + one;
  for (auto _ : state) benchmark::DoNotOptimize(vorn::textmate::lead_bytes(pattern));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(pattern.size()));
}
BENCHMARK(BM_LeadBytes)->Arg(1)->Arg(10)->Arg(100);

// One line of a minified stylesheet, 1x, 10x and 100x as long (about 80,
// 800 and 8,000 bytes): rules of custom properties, keyword values and
// functions as a documentation generator's stylesheet holds them. The time per
// byte stays the same.
void BM_HighlightLongCssLine(benchmark::State& state) {
  const std::string rule = ".item-table>li{--row-gap:8px;display:flex;margin:0 auto;color:var(--main-color)}";
  std::string line;
  for (std::int64_t i = 0; i < state.range(0); ++i) line += rule;
  line += "\n";
  const auto highlighter = vorn::syntax::GrammarHighlighter::shared();
  (void)highlighter->highlight(line, "css", "monokai");  // load grammar and theme
  for (auto _ : state) {
    auto r = highlighter->highlight(line, "css", "monokai");
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(line.size()));
}
BENCHMARK(BM_HighlightLongCssLine)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);

// C++ whose lines hold characters outside ASCII in their comments and
// strings (read by the PCRE2 forms on the lines written wide), 100, 1,000 and
// 10,000 lines: the time per byte stays the same. (Each line its own, and
// each run's lines others: a line met again is not scanned again.)
std::string lines_outside_ascii(std::int64_t count, std::int64_t run) {
  std::string code;
  const std::string r = std::to_string(run);
  for (std::int64_t i = 0; i < count / 4; ++i) {
    const std::string n = r + "_" + std::to_string(i);
    code += "int twice" + n + "(int x) { return x * 2; }  // \xe8\xbf\x94\xe5\x9b\x9e\xe4\xb8\xa4\xe5\x80\x8d \xe2\x80\x94 caf\xc3\xa9\n";
    code += "const char* name" + n + " = \"Gr\xc3\xbc\xc3\x9f Gott \xe2\x82\xac" + n + "\";\n";
    code += "for (int i = 0; i < n; ++i) total += twice" + n + "(i);  /* \xce\xa3 */\n";
    code += "return total + " + n + ";\n";
  }
  return code;
}

void BM_HighlightLinesOutsideAscii(benchmark::State& state) {
  const auto highlighter = vorn::syntax::GrammarHighlighter::shared();
  (void)highlighter->highlight(lines_outside_ascii(100, -1), "cpp", "monokai");  // load grammar and theme
  std::int64_t run = 0, bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string code = lines_outside_ascii(100 * state.range(0), run++);
    bytes += static_cast<std::int64_t>(code.size());
    state.ResumeTiming();
    auto r = highlighter->highlight(code, "cpp", "monokai");
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_HighlightLinesOutsideAscii)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// A short code block, as Markdown documents hold many of: per-call set-up costs.
void BM_HighlightSnippet(benchmark::State& state, const char* theme) {
  const auto highlighter = vorn::syntax::GrammarHighlighter::shared();
  const std::string code = "def f(x):\n    \"\"\"Doc.\"\"\"\n    return [i * 2 for i in x]  # twice\n";
  (void)highlighter->highlight(code, "python", theme);
  for (auto _ : state) benchmark::DoNotOptimize(highlighter->highlight(code, "python", theme));
}
BENCHMARK_CAPTURE(BM_HighlightSnippet, ocean, "base16-ocean.dark")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_HighlightSnippet, github_dark, "github-dark")->Unit(benchmark::kMicrosecond);

}  // namespace
