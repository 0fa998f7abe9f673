// Text transform pipelines and plug-in answers on untrusted text, at 1x, 10x
// and 100x the same input. Time per byte should stay flat across the sizes:
// every stage makes one pass over its input (the patterns run under the
// engine's backtracking limit), and the plug-in answer readers are linear.
#include <benchmark/benchmark.h>

#include <string>

#include "vorn/style.h"
#include "vorn/text.h"
#include "vorn_ext/plugin_loading.h"
#include "vorn_ext/sanitize.h"
#include "vorn_ext/transform.h"

namespace {

namespace tf = vorn_ext::transform;

// About 1 KiB of log-like lines.
std::string lines(std::size_t times) {
  std::string unit;
  // Indexes 0, 3, 6, 9, 12 and 15 give ERROR, so 6 of the 16 lines match the filters below. Both
  // prefixes are six characters long, which makes every line the same 46 bytes.
  for (int i = 0; i < 16; ++i)
    unit += (i % 3 ? "INFO  " : "ERROR ") + std::to_string(1000 + i) + " request /api/v1/items took 12ms ok\n";
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += unit;
  return out;
}

// One very long line with no break, matched everywhere.
std::string one_line(std::size_t times) { return std::string(1024 * times, 'a'); }

void keep_lines(benchmark::State& state) {
  const std::string text = lines(static_cast<std::size_t>(state.range(0)));
  auto keep = tf::KeepLines::make("ERROR").value();
  // The Text is built inside the loop, so its construction is part of the measured time; the
  // filter is made once, outside it.
  for (auto _ : state) benchmark::DoNotOptimize(keep.transform(vorn::Text(text)));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void highlight_matches(benchmark::State& state) {
  const std::string text = lines(static_cast<std::size_t>(state.range(0)));
  // Each line holds three runs of digits (for the first: 1000, the 1 of v1, and 12), so one unit
  // gives 48 matches.
  auto hl = tf::HighlightMatches::make("\\d+", vorn::Style::parse("bold").value()).value();
  for (auto _ : state) benchmark::DoNotOptimize(hl.transform(vorn::Text(text)));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void highlight_every_character(benchmark::State& state) {
  const std::string text = one_line(static_cast<std::size_t>(state.range(0)));
  // Each character is a match of its own: 1024 at Arg(1), 102400 at Arg(100). A cost per match
  // that grew with the matches already made would show here as falling throughput.
  auto hl = tf::HighlightMatches::make("a", vorn::Style::parse("bold").value()).value();
  for (auto _ : state) benchmark::DoNotOptimize(hl.transform(vorn::Text(text)));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void pipeline(benchmark::State& state) {
  const std::string text = lines(static_cast<std::size_t>(state.range(0)));
  tf::TextPipeline p;
  p.push("errors", std::make_unique<tf::KeepLines>(tf::KeepLines::make("ERROR").value()));
  p.push("numbers", std::make_unique<tf::HighlightMatches>(
                        tf::HighlightMatches::make("\\d+", vorn::Style::parse("cyan").value()).value()));
  for (auto _ : state) benchmark::DoNotOptimize(p.apply(vorn::Text(text)));
  // Counts the bytes that enter the pipeline, not what the line filter leaves of them.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void highlight_answer(benchmark::State& state) {
  const std::size_t times = static_cast<std::size_t>(state.range(0));
  const std::string text(1024 * times, 'x');
  std::string answer;
  // One answer line per four characters: "0 2 bold red", "4 6 bold red" and so on to "1020 1022
  // bold red", 256 lines at Arg(1). The bound keeps every range inside the text, and no two ranges
  // overlap.
  for (std::size_t i = 0; i + 4 <= text.size(); i += 4)
    answer += std::to_string(i) + " " + std::to_string(i + 2) + " bold red\n";
  for (auto _ : state) {
    // The answer is applied to the object itself, so each pass needs a fresh Text; a shared one
    // would carry marks over from earlier passes.
    vorn::Text t(text);
    vorn_ext::plugin_loading::apply_highlight_answer(t, answer);
    benchmark::DoNotOptimize(t);
  }
  // The rate is per byte of the answer, which is longer than the text it marks.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * answer.size()));
}

void sanitize_for_decoder(benchmark::State& state) {
  // Mixes colour sequences, a hyperlink ended by BEL, a charset selection, a C0 control, DEL and a
  // C1 control in its two-byte UTF-8 form.
  std::string unit = "\x1b[1;31mred\x1b[0m \x1b]8;;http://x\x07link\x1b]8;;\x07 \x1b(B\x01\x7f\xc2\x9b text\n";
  std::string text;
  for (int64_t i = 0; i < 16 * state.range(0); ++i) text += unit;
  text += "\x1b]" + std::string(1024 * static_cast<std::size_t>(state.range(0)), 'o');  // never terminated
  for (auto _ : state) benchmark::DoNotOptimize(vorn_ext::sanitize::sanitize_ansi_for_decoder(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

}  // namespace

BENCHMARK(keep_lines)->Arg(1)->Arg(10)->Arg(100);
BENCHMARK(highlight_matches)->Arg(1)->Arg(10)->Arg(100);
BENCHMARK(highlight_every_character)->Arg(1)->Arg(10)->Arg(100);
BENCHMARK(pipeline)->Arg(1)->Arg(10)->Arg(100);
BENCHMARK(highlight_answer)->Arg(1)->Arg(10)->Arg(100);
BENCHMARK(sanitize_for_decoder)->Arg(1)->Arg(10)->Arg(100);
