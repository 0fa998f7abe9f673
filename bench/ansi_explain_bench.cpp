// The escape-sequence explainer on untrusted output: lexing (with meanings) and
// the table and inline views, at 1x, 10x and 100x the same input. Time per byte
// should stay flat across the three sizes; the adversarial inputs are the
// shapes that could make a naive lexer rescan (long unterminated strings,
// doubled ESC runs, sequences that keep interrupting each other).
#include <benchmark/benchmark.h>

#include <string>

#include "vorn/console.h"
#include "vorn_ext/ansi_explain.h"

namespace {

namespace ae = vorn_ext::ansi_explain;

// About 1 KiB of typical coloured output with links, titles and modes.
std::string typical(std::size_t times) {
  std::string unit;
  for (int i = 0; i < 8; ++i) {
    unit += "\x1b[1;38;5;196mERROR\x1b[0m step " + std::to_string(i) + " failed: ";
    unit += "\x1b]8;;https://example.com/build/" + std::to_string(i) + "\x1b\\log\x1b]8;;\x1b\\\r\n";
    unit += "\x1b[?25l\x1b[2K\x1b]0;title\x07\x1b[38:2::10:20:30mtext\x1b[m\t.\n";
  }
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += unit;
  return out;
}

// Strings that never end, doubled ESCs inside a DCS, and OSCs cut by ESC.
std::string adversarial(std::size_t times) {
  std::string unit = "\x1bPtmux;";
  for (int i = 0; i < 100; ++i) unit += "\x1b\x1b[1m";
  unit += "\x1b]0;";
  unit += std::string(300, 'a');
  unit += "\x1b[\x1b]\x1b[1$2p\x9b\x9d\x90";
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += unit;
  return out + "\x1bP" + std::string(200 * times, 'x');  // unterminated to the end
}

void run_explain(benchmark::State& state, const std::string& input) {
  for (auto _ : state) {
    ae::Explanation e = ae::explain_bytes(input);
    benchmark::DoNotOptimize(e);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

void BM_ExplainTypical(benchmark::State& state) {
  run_explain(state, typical(static_cast<std::size_t>(state.range(0))));
}
BENCHMARK(BM_ExplainTypical)->Arg(1)->Arg(10)->Arg(100);

void BM_ExplainAdversarial(benchmark::State& state) {
  run_explain(state, adversarial(static_cast<std::size_t>(state.range(0))));
}
BENCHMARK(BM_ExplainAdversarial)->Arg(1)->Arg(10)->Arg(100);

void BM_ExplainView(benchmark::State& state) {
  vorn::ConsoleBuilder b;
  b.width = 120;
  b.height = 25;
  b.color_system = std::optional<vorn::ColorSystem>();
  b.is_terminal = false;
  const vorn::Console console = b.build();
  const std::string input = typical(static_cast<std::size_t>(state.range(0)));
  const ae::Explanation e = ae::explain(input);
  ae::ExplanationView view(e);
  if (state.range(1) != 0) view.mode(ae::ExplanationView::Mode::Inline);
  for (auto _ : state) {
    auto out = view.vorn_render(console, console.options());
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}
BENCHMARK(BM_ExplainView)->Args({1, 0})->Args({10, 0})->Args({100, 0})->Args({1, 1})->Args({10, 1})->Args({100, 1});

}  // namespace
