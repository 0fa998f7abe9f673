// Console markup parsing: short lines as printed every day, long documents full
// of tags, and escaping of user text.
#include <benchmark/benchmark.h>

#include <string>

#include "vorn/markup.h"

namespace {

// Two closing forms are mixed here: the bare [/] ends the style tag and [/link] ends its tag by
// name.
void BM_RenderShortLine(benchmark::State& state) {
  const std::string markup = "[bold red]Warning:[/] see [link=https://example.com]the docs[/link] now";
  for (auto _ : state) {
    auto text = vorn::markup::render(markup);
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_RenderShortLine);

// Each repeat opens two tags, so document(64) holds 128. The C++ literal "\\[" puts a single
// backslash before the bracket, which keeps "[not a tag]" as plain text.
std::string document(std::size_t tags) {
  std::string markup;
  for (std::size_t i = 0; i < tags; ++i) {
    markup += "[bold]item[/bold] [italic cyan]";
    markup += std::to_string(i);
    markup += "[/] plain text \\[not a tag] ";
  }
  return markup;
}

void BM_RenderDocument(benchmark::State& state) {
  const std::string markup = document(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto text = vorn::markup::render(markup);
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * markup.size()));
}
// With the library's default multiplier of 8 this runs 8, 64, 512, 4096 and 8192 repeats.
BENCHMARK(BM_RenderDocument)->Range(8, 8 << 10);

// Tags left open and closed outermost first.
void BM_RenderDeepStack(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  std::string markup;
  // For n = 2 the two loops give "[t0]x[t1]x[/t0][/t1]", so each closing tag names the oldest tag
  // still open, not the newest.
  for (std::size_t i = 0; i < n; ++i) markup += "[t" + std::to_string(i) + "]x";
  for (std::size_t i = 0; i < n; ++i) markup += "[/t" + std::to_string(i) + "]";
  for (auto _ : state) {
    auto text = vorn::markup::render(markup);
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_RenderDeepStack)->Range(8, 4 << 10);

// The emoji codes stand only at the end, after 64 repeats of ordinary markup.
void BM_RenderEmoji(benchmark::State& state) {
  const std::string markup = document(64) + " :smile: :thumbs_up: :rocket:";
  for (auto _ : state) {
    auto text = vorn::markup::render_emoji(markup);
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_RenderEmoji);

void BM_Escape(benchmark::State& state) {
  // The input holds tags as well as brackets that already have a backslash.
  const std::string text = document(256);
  for (auto _ : state) {
    auto escaped = vorn::markup::escape(text);
    benchmark::DoNotOptimize(escaped);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Escape);

}  // namespace
