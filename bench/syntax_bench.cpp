// Rendering a generated 10,000-line Python module through the code renderable
// (the same text as bench/gen_python_sample.py writes): the fast path, the
// general path with a numbered gutter, and wrapped lines with indent guides.
#include <benchmark/benchmark.h>

#include <string>

#include "vorn/console.h"
#include "vorn/syntax.h"

namespace {

std::string python_module(int lines) {
  std::string out = "import re\nimport sys\nfrom dataclasses import dataclass, field\n\n";
  int count = 4;
  for (int n = 0; count < lines; ++n) {
    std::string hex = "0000";
    const char* digits = "0123456789ABCDEF";
    for (int i = 0, v = n; i < 4; ++i, v >>= 4) hex[3 - i] = digits[v & 15];
    std::string block =
        "@dataclass(frozen=True)\n"
        "class Record" + std::to_string(n) + "(Base):\n"
        "    \"\"\"A record with a docstring\n"
        "    that spans two lines.\"\"\"\n"
        "\n"
        "    name: str = \"record-" + std::to_string(n) + "\"\n"
        "    values: list[int] = field(default_factory=list)\n"
        "\n"
        "    def total(self, scale: float = 1.5, *args, **kwargs) -> float:\n"
        "        # Sum the values, scaled.\n"
        "        result = sum(v * scale for v in self.values if v % 2 == 0)\n"
        "        text = f\"{self.name}: {result:>10.2f} ({len(self.values)} items)\"\n"
        "        pattern = re.compile(r\"^(?P<key>[a-z_]+)\\s*=\\s*(?P<value>.+)$\")\n"
        "        if result > 0x" + hex + " and not kwargs.get(\"quiet\", False):\n"
        "            print(text, file=sys.stderr)\n"
        "        return result / max(1, len(args)) + " + std::to_string(n) + ".25e-3\n"
        "\n";
    std::size_t at = 0;
    while (count < lines && at < block.size()) {
      std::size_t nl = block.find('\n', at);
      out.append(block, at, nl + 1 - at);
      at = nl + 1;
      ++count;
    }
  }
  return out;
}

const std::string& sample() {
  static const std::string text = python_module(10000);
  return text;
}

vorn::Console make_console() {
  vorn::ConsoleBuilder b;
  b.width = 100;
  b.height = 25;
  b.color_system = std::optional<vorn::ColorSystem>(vorn::ColorSystem::Truecolor);
  b.is_terminal = false;
  vorn::BuildEnvironment env;
  env.getenv = [](const char*) -> std::optional<std::string> { return std::nullopt; };
  env.stdout_is_terminal = [] { return false; };
  env.window_size = []() -> std::optional<vorn::ConsoleSize> { return std::nullopt; };
  return b.build_with(env);
}

enum class Mode { Fast, Numbered, WrappedGuides };

void BM_RenderPython10k(benchmark::State& state, const char* theme, Mode mode) {
  const vorn::Console console = make_console();
  vorn::syntax::Syntax syntax = vorn::syntax::Syntax(sample(), "python").with_theme(theme);
  syntax.line_numbers = mode != Mode::Fast;
  syntax.word_wrap = mode == Mode::WrappedGuides;
  syntax.indent_guides = mode == Mode::WrappedGuides;
  syntax.highlight_lines = {10, 500, 9000};
  const vorn::ConsoleOptions options = console.options().update_width(60);
  (void)syntax.vorn_render(console, options);  // load grammar and theme
  std::size_t segments = 0;
  for (auto _ : state) {
    auto out = syntax.vorn_render(console, options);
    segments = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.counters["segments"] = static_cast<double>(segments);
  state.SetItemsProcessed(state.iterations() * 10000);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(sample().size()));
}
BENCHMARK_CAPTURE(BM_RenderPython10k, ocean_fast, "base16-ocean.dark", Mode::Fast)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RenderPython10k, ocean_numbered, "base16-ocean.dark", Mode::Numbered)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RenderPython10k, ansi_numbered, "ansi_dark", Mode::Numbered)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RenderPython10k, ocean_wrapped_guides, "base16-ocean.dark", Mode::WrappedGuides)
    ->Unit(benchmark::kMillisecond);

void BM_HighlightText10k(benchmark::State& state) {
  const vorn::syntax::Syntax syntax = vorn::syntax::Syntax(sample(), "python");
  (void)syntax.highlight();
  for (auto _ : state) benchmark::DoNotOptimize(syntax.highlight());
  state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_HighlightText10k)->Unit(benchmark::kMillisecond);

}  // namespace
