// Tokenizing C++ and Go at 1x, 10x and 100x of the test samples, with the
// patterns' PCRE2 forms on and off (pcre:1 / pcre:0): the engine's share of
// highlighting, and that it grows linearly. The line memo is off, so every
// copy of a line is scanned again; the forms are compiled by the first
// iteration and shared after it, as a long run shares them.
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/textmate/grammar.h"
#include "vorn/textmate/tokenizer.h"

namespace {

std::string read_sample(const char* name) {
  std::ifstream in(std::string(VORN_FIXTURES) + "/textmate/" + name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void tokenize(benchmark::State& state, const char* sample, const char* language) {
  namespace tm = vorn::textmate;
  const tm::Registry& registry = tm::Registry::builtin();
  const tm::GrammarInfo* info = registry.find_by_token(language);
  if (!info) {
    state.SkipWithError("no grammar");
    return;
  }
  auto grammar = registry.grammar(*info);
  if (!grammar) {
    state.SkipWithError("grammar does not load");
    return;
  }
  std::string text;
  const std::string one = read_sample(sample);
  for (int i = 0; i < state.range(1); ++i) text += one;
  std::vector<std::string_view> lines;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t nl = text.find('\n', at);
    const std::size_t end = nl == std::string::npos ? text.size() : nl + 1;
    lines.push_back(std::string_view(text).substr(at, end - at));
    at = end;
  }
  for (auto _ : state) {
    tm::Tokenizer tokenizer(**grammar);
    tokenizer.set_line_memo(false);
    tokenizer.set_pcre_forms(state.range(0) != 0);
    std::size_t tokens = 0;
    for (std::string_view line : lines) tokens += tokenizer.tokenize_line(line).size();
    benchmark::DoNotOptimize(tokens);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

void BM_TokenizeCpp(benchmark::State& state) { tokenize(state, "sample.cpp", "cpp"); }
void BM_TokenizeGo(benchmark::State& state) { tokenize(state, "sample.go", "go"); }

BENCHMARK(BM_TokenizeCpp)
    ->ArgsProduct({{0, 1}, {1, 10, 100}})
    ->ArgNames({"pcre", "scale"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TokenizeGo)
    ->ArgsProduct({{0, 1}, {1, 10, 100}})
    ->ArgNames({"pcre", "scale"})
    ->Unit(benchmark::kMillisecond);

}  // namespace
