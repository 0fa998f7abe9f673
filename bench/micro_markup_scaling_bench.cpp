// Scaling of micro-asset token preparation: console markup and Markdown of 1x,
// 10x and 100x tokens (resolvable tokens in prose, unknown and malformed
// ones, tokens inside markup tags and code spans, and hostile shapes: prefix
// runs, long names, backslash runs, unclosed tags). Each row prints CPU time
// beside wall time and the CPU growth per 10x (near 10x is linear).
//
//   cmake -B build -G Ninja -DVORN_BUILD_BENCH=ON && ninja -C build micro_markup_scaling_bench
//   build/micro_markup_scaling_bench
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "bench_timing.h"
#include "test_support.h"
#include "vorn/markdown.h"
#include "vorn_micro/markup.h"
#include "vorn_micro/registry.h"

namespace {

namespace mk = vorn_micro::markup;
using vorn_micro::render::Preference;

using vorn_bench::best_of;
using vorn_bench::clock_of;
using vorn_bench::Timing;

std::string repeat(const std::string& unit, std::size_t times) {
  std::string out;
  out.reserve(unit.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += unit;
  return out;
}

void series(const char* name, std::size_t base, const std::string& unit,
            const std::function<void(const std::string&)>& work) {
  std::printf("%-30s", name);
  double previous = 0;
  for (std::size_t scale : {1, 10, 100}) {
    const std::string input = repeat(unit, base * scale);
    const Timing t = best_of(scale == 100 ? 2 : 4, [&] { work(input); });
    std::printf("  %8zu B %8.2f ms cpu %8.2f ms wall", input.size(), t.cpu * 1e3, t.wall * 1e3);
    if (previous > 0) std::printf(" (x%.1f)", t.cpu / previous);
    previous = t.cpu;
  }
  std::printf("\n");
}

}  // namespace

int main() {
  const auto registry = vorn_micro::registry::MicroRegistry::builtin();
  const vorn::Console console = vorn::testing::detached_console(80, vorn::ColorSystem::Truecolor);
  auto markup = [&](const std::string& text) {
    auto [out, diagnostics] = mk::render_markup(console, text, registry, Preference::Emoji);
    (void)out;
  };
  auto prepare_markup = [&](const std::string& text) {
    (void)mk::PreparedMarkup::make(text, registry, Preference::Emoji);
  };
  auto markdown = [&](const std::string& text) {
    const auto prepared = mk::PreparedMarkdown::make(text, registry, Preference::Emoji);
    const auto view = prepared.view(std::make_shared<vorn::markdown::Markdown>(prepared.source));
    (void)view.vorn_render(console, console.options());
  };
  auto prepare_markdown = [&](const std::string& text) {
    (void)mk::PreparedMarkdown::make(text, registry, Preference::Emoji);
  };

  std::printf("console markup (prepare, render, finish), 1x / 10x / 100x tokens\n");
  series("tokens in prose", 200, "see :micro:dev/bug: and :micro:fun/cat: here ", markup);
  series("unknown and malformed", 200, ":micro:nope/x: :micro: :micro:dev//bug: ", markup);
  series("tokens in tags", 200, "[link=https://x/:micro:dev/bug:]t[/link] ", markup);
  std::printf("markup preparation alone (hostile shapes)\n");
  series("prefix runs", 500, ":micro:", prepare_markup);
  series("long names", 100, ":micro:" + std::string(200, 'a') + " ", prepare_markup);
  series("backslash runs", 500, "\\\\\\\\[b", prepare_markup);
  series("unclosed tags", 500, "[a :micro:dev/bug: ", prepare_markup);
  std::printf("Markdown (prepare, render, cells), 1x / 10x / 100x tokens\n");
  series("tokens in prose", 100, "see :micro:dev/bug: here\n\n", markdown);
  series("tokens in code and links", 100, "`:micro:dev/bug:` [a](u/:micro:fun/cat:) ", markdown);
  std::printf("Markdown preparation alone\n");
  series("tokens in paragraphs", 200, "a :micro:fun/star: b :micro:nope/x:\n", prepare_markdown);
  return 0;
}
