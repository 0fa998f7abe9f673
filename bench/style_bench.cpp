// Style definition parsing and SGR rendering, the per-segment hot paths.
#include <benchmark/benchmark.h>

#include <string>

#include "vorn/style.h"

namespace {

// Times three costs apart: turning a definition into a style, rendering text with a style, and
// combining or copying styles. Parse results are kept without calling value(), so a definition
// that failed to parse would be timed as a failure and not reported.
void BM_StyleParse(benchmark::State& state, const char* definition) {
  for (auto _ : state) {
    auto s = vorn::Style::parse(definition);
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK_CAPTURE(BM_StyleParse, short_attr, "b");
BENCHMARK_CAPTURE(BM_StyleParse, attrs_and_colors, "bold italic red on white");
BENCHMARK_CAPTURE(BM_StyleParse, long_name, "not dim medium_spring_green on grey93");
BENCHMARK_CAPTURE(BM_StyleParse, truecolor, "underline #ff8800 on rgb(10,20,30)");
BENCHMARK_CAPTURE(BM_StyleParse, link, "bold link https://example.com/docs/page");

// Parsing and the text are set up before the loop, so the figure covers render() and the string it
// returns.
void BM_StyleRender(benchmark::State& state, const char* definition, vorn::ColorSystem system) {
  const vorn::Style style = vorn::Style::parse(definition).value();
  const std::string text = "Hello, world";
  for (auto _ : state) {
    std::string out = style.render(text, system);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK_CAPTURE(BM_StyleRender, null, "none", vorn::ColorSystem::Truecolor);
BENCHMARK_CAPTURE(BM_StyleRender, bold_red, "bold red", vorn::ColorSystem::Truecolor);
// Same definition as the next capture, so the two differ only in the palette that #ff8800 and
// #102030 are rendered for.
BENCHMARK_CAPTURE(BM_StyleRender, truecolor_to_256, "italic #ff8800 on #102030",
                  vorn::ColorSystem::EightBit);
BENCHMARK_CAPTURE(BM_StyleRender, truecolor_to_16, "italic #ff8800 on #102030",
                  vorn::ColorSystem::Standard);
BENCHMARK_CAPTURE(BM_StyleRender, link, "bold link https://example.com/docs/page",
                  vorn::ColorSystem::Truecolor);

// The operands clash on bold and foreground, while the background is set only in lower and italic
// only in upper.
void BM_StyleCombine(benchmark::State& state) {
  const vorn::Style lower = vorn::Style::parse("bold red on white").value();
  const vorn::Style upper = vorn::Style::parse("not bold italic blue").value();
  for (auto _ : state) {
    vorn::Style s = vorn::Style::combine(lower, upper);
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_StyleCombine);

// Copy and comparison are timed as one figure, and the operands are equal, so no differing field
// can end the comparison early.
void BM_StyleCopyAndCompare(benchmark::State& state) {
  const vorn::Style a = vorn::Style::parse("bold medium_spring_green on grey93 link x").value();
  for (auto _ : state) {
    vorn::Style b = a;
    benchmark::DoNotOptimize(b == a);
  }
}
BENCHMARK(BM_StyleCopyAndCompare);

}  // namespace
