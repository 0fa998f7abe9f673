// Rendering a generated 10,000-line Python module through the code renderable
// (the same text as bench/gen_python_sample.py writes): the fast path, the
// general path with a numbered gutter, and wrapped lines with indent guides.
#include <benchmark/benchmark.h>

#include <string>

#include "vorn/console.h"
#include "vorn/syntax.h"

#include "python_sample.h"

namespace {

// Times drawing and highlighting of one Python text, which both benchmarks fetch here by
// reference. Each builds its Syntax and makes one untimed call before its loop, so the loop
// measures repeated work on the same object.
const std::string& sample() { return vorn::bench::python_sample(); }

vorn::Console make_console() {
  vorn::ConsoleBuilder b;
  b.width = 100;
  b.height = 25;
  b.color_system = std::optional<vorn::ColorSystem>(vorn::ColorSystem::Truecolor);
  b.is_terminal = false;
  vorn::BuildEnvironment env;
  // Each variable reads as unset and, below, there is no terminal and no window size, so the
  // machine's surroundings do not reach the build through these hooks.
  env.getenv = [](const char*) -> std::optional<std::string> { return std::nullopt; };
  env.stdout_is_terminal = [] { return false; };
  env.window_size = []() -> std::optional<vorn::ConsoleSize> { return std::nullopt; };
  return b.build_with(env);
}

enum class Mode { Fast, Numbered, Wrapped, WrappedGuides };

void BM_RenderPython10k(benchmark::State& state, const char* theme, Mode mode) {
  const vorn::Console console = make_console();
  vorn::syntax::Syntax syntax = vorn::syntax::Syntax(sample(), "python").with_theme(theme);
  // Numbered turns on the gutter alone, Wrapped the wrapping alone, WrappedGuides all three flags,
  // and Fast leaves all three false.
  syntax.line_numbers = mode == Mode::Numbered || mode == Mode::WrappedGuides;
  syntax.word_wrap = mode == Mode::Wrapped || mode == Mode::WrappedGuides;
  syntax.indent_guides = mode == Mode::WrappedGuides;
  syntax.highlight_lines = {10, 500, 9000};
  // The render is given 60 columns, not the console's 100, so long lines have less room in the
  // wrapped modes.
  const vorn::ConsoleOptions options = console.options().update_width(60);
  (void)syntax.vorn_render(console, options);  // load grammar and theme
  std::size_t segments = 0;
  for (auto _ : state) {
    auto out = syntax.vorn_render(console, options);
    // Overwritten, not summed, so the counter shows the size of one render whatever the iteration
    // count.
    segments = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.counters["segments"] = static_cast<double>(segments);
  // The line count is a literal, while the bytes below follow the text, so a sample of another
  // length needs this changed too; 3 iterations report 30,000 items.
  state.SetItemsProcessed(state.iterations() * 10000);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(sample().size()));
}
BENCHMARK_CAPTURE(BM_RenderPython10k, ocean_fast, "base16-ocean.dark", Mode::Fast)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RenderPython10k, ocean_numbered, "base16-ocean.dark", Mode::Numbered)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RenderPython10k, ansi_numbered, "ansi_dark", Mode::Numbered)
    ->Unit(benchmark::kMillisecond);
// Wrapped, no gutter: what the command line shows by default.
BENCHMARK_CAPTURE(BM_RenderPython10k, ocean_wrapped, "base16-ocean.dark", Mode::Wrapped)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RenderPython10k, ansi_wrapped, "ansi_dark", Mode::Wrapped)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RenderPython10k, ocean_wrapped_guides, "base16-ocean.dark", Mode::WrappedGuides)
    ->Unit(benchmark::kMillisecond);

void BM_HighlightText10k(benchmark::State& state) {
  const vorn::syntax::Syntax syntax = vorn::syntax::Syntax(sample(), "python");
  (void)syntax.highlight();
  // Calls highlight() directly, with no console or options, so the time leaves out vorn_render.
  for (auto _ : state) benchmark::DoNotOptimize(syntax.highlight());
  state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_HighlightText10k)->Unit(benchmark::kMillisecond);

}  // namespace
