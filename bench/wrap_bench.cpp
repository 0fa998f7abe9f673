// Wrapping a long paragraph of styled text into justified lines: the work every
// printed Text does. Time should grow linearly with the paragraph's length.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "vorn/text.h"
#include "vorn/wrap.h"

namespace {

const std::vector<std::string> WORDS = {"lorem", "ipsum", "dolor", "sit", "amet",
                                        "consectetur", "adipiscing", "elit", "sed", "do",
                                        "eiusmod", "tempor", "incididunt", "labore"};

// A paragraph of `words` words with a style name on every fifth word; with
// `wide`, every third word is made of double-width characters.
vorn::Text make_paragraph(std::size_t words, bool wide) {
  vorn::Text text;
  for (std::size_t i = 0; i < words; ++i) {
    if (i > 0) text.append(" ");
    const std::string word = wide && i % 3 == 0 ? "\u4e2d\u6587\u5b57" : WORDS[i % WORDS.size()];
    if (i % 5 == 0) {
      text.append(word, "bold");
    } else {
      text.append(word);
    }
  }
  return text;
}

vorn::Style resolve(const vorn::StyleType& st) {
  if (const vorn::Style* s = st.as_style()) return *s;
  static const vorn::Style bold = vorn::Style::parse("bold").value();
  return bold;
}

void BM_DivideLine(benchmark::State& state) {
  const vorn::Text text = make_paragraph(static_cast<std::size_t>(state.range(0)), false);
  for (auto _ : state) {
    auto breaks = vorn::wrap::divide_line(text.plain(), 80, true);
    benchmark::DoNotOptimize(breaks);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.plain().size()));
}
BENCHMARK(BM_DivideLine)->Arg(100)->Arg(1000)->Arg(10000);

void BM_RenderParagraph(benchmark::State& state) {
  const vorn::Text text =
      make_paragraph(static_cast<std::size_t>(state.range(0)), state.range(1) != 0);
  const vorn::StyleResolver resolver = resolve;
  const auto justify = static_cast<vorn::Justify>(state.range(2));
  for (auto _ : state) {
    vorn::Lines lines = text.render_lines_wrapped_tabs(resolver, vorn::Style(), 80, justify,
                                                       vorn::Overflow::Fold, false, 8);
    benchmark::DoNotOptimize(lines);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.plain().size()));
}
BENCHMARK(BM_RenderParagraph)
    ->ArgsProduct({{100, 1000, 10000},
                   {0, 1},
                   {static_cast<int>(vorn::Justify::Default), static_cast<int>(vorn::Justify::Full)}});

}  // namespace
