// Tokenizing C++ and Go at 1x, 10x and 100x of the test samples, with the
// patterns' PCRE2 forms off (pcre:0), on as the program has them (pcre:1),
// matched by PCRE2's interpreter alone (pcre:2) or by its JIT from the first
// use (pcre:3): the engine's share of highlighting, and that it grows
// linearly. The line memo is off, so every copy of a line is scanned again.
// Each benchmark compiles a grammar of its own (no other one compiled its
// patterns); with fresh:1 each iteration compiles it anew, and so its
// patterns (as one run of the program does); with fresh:0 they are compiled
// by the first iteration and shared after it, as a long run shares them.
// Also the spread of look-behinds of several lengths (a PCRE2 form's text
// before PCRE2 compiles it) at 1x, 10x and 100x of a pattern that holds
// them, and of one of nested groups that holds none to spread.
#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/textmate/grammar.h"
#include "vorn/textmate/pcre_form.h"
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
  auto shared = registry.compile(*info);
  if (!shared) {
    state.SkipWithError("grammar does not compile");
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
  const tm::PcreEngine engines[] = {tm::PcreEngine::BY_USES, tm::PcreEngine::BY_USES, tm::PcreEngine::INTERPRETER,
                                    tm::PcreEngine::JIT};
  const auto way = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    std::unique_ptr<tm::Grammar> own;
    if (state.range(2) != 0) {
      auto fresh = registry.compile(*info);
      if (!fresh) {
        state.SkipWithError("grammar does not compile");
        return;
      }
      own = std::move(*fresh);
    }
    tm::Tokenizer tokenizer(own ? *own : **shared);
    tokenizer.set_line_memo(false);
    tokenizer.set_pcre_forms(way != 0, engines[way]);
    std::size_t tokens = 0;
    for (std::string_view line : lines) tokens += tokenizer.tokenize_line(line).size();
    benchmark::DoNotOptimize(tokens);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

void BM_TokenizeCpp(benchmark::State& state) { tokenize(state, "sample.cpp", "cpp"); }
void BM_TokenizeGo(benchmark::State& state) { tokenize(state, "sample.go", "go"); }

BENCHMARK(BM_TokenizeCpp)
    ->ArgsProduct({{0, 1, 2, 3}, {1, 10, 100}, {0, 1}})
    ->ArgNames({"pcre", "scale", "fresh"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TokenizeGo)
    ->ArgsProduct({{0, 1, 2, 3}, {1, 10, 100}, {0, 1}})
    ->ArgNames({"pcre", "scale", "fresh"})
    ->Unit(benchmark::kMillisecond);

void BM_SpreadLookBehinds(benchmark::State& state) {
  const bool nested = state.range(0) != 0;
  const auto scale = static_cast<std::size_t>(state.range(1));
  std::string text;
  for (std::size_t i = 0; i < 100 * scale; ++i)
    text += nested ? "(?:(?:(?:(?:a|b)c)?d)|(?<=x|yz)e)" : "(?<=(?:\\W|^)for ?\\()x|(?<!(?:^|[^\\\\])\\n)y|";
  for (auto _ : state) benchmark::DoNotOptimize(vorn::textmate::spread_look_behinds(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

BENCHMARK(BM_SpreadLookBehinds)
    ->ArgsProduct({{0, 1}, {1, 10, 100}})
    ->ArgNames({"nested", "scale"})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
