// The interactive runtime's text paths at 1x, 10x and 100x: the terminal input
// decoder over typical key, mouse and paste traffic and over adversarial
// bytes (long unterminated sequences, ESC runs, a paste fed a few bytes at a
// time), and the painter over frames whose changed cells grow tenfold. Time
// per byte and per changed cell should stay flat across the three sizes; an
// unchanged frame should cost its diff and write nothing.
#include <benchmark/benchmark.h>

#include <string>

#include "vorn/segment.h"
#include "vorn_interact/paint.h"
#include "vorn_interact/term_input.h"

namespace {

using vorn_interact::term_input::Decoder;

// About 1 KiB of keys, modified arrows, SGR mouse reports, a paste and UTF-8.
std::string typical(std::size_t times) {
  std::string unit;
  for (int i = 0; i < 6; ++i) {
    unit += "hello w\xc3\xb6rld \xe2\x82\xac\r\t\x7f";
    unit += "\x1b[1;5A\x1b[1;2D\x1b[3~\x1b[15;3~\x1bOP\x1bx\x1b[Z";
    unit += "\x1b[<0;10;5M\x1b[<32;11;5M\x1b[<0;11;5m\x1b[<65;3;3M";
    unit += "\x1b[200~pasted text with \x1b[A inside\r\n\x1b[201~";
  }
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += unit;
  return out;
}

// Overlong parameter runs, doubled ESCs and malformed UTF-8.
std::string adversarial(std::size_t times) {
  std::string unit = "\x1b[" + std::string(300, '1') + "\x1b\x1b\x1b\x1b[<" + std::string(200, ';') + "M";
  unit += "\xff\xfe\xe2\x82\x1b[M" + std::string(40, '\xf0');
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += unit;
  return out;
}

void run_decoder(benchmark::State& state, const std::string& input, std::size_t piece) {
  for (auto _ : state) {
    // Taken after every read, as the terminal session does.
    Decoder d;
    std::size_t n = 0;
    for (std::size_t i = 0; i < input.size(); i += piece) {
      d.feed(std::string_view(input).substr(i, piece));
      while (d.next()) ++n;
    }
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

void BM_DecodeTypical(benchmark::State& state) {
  run_decoder(state, typical(static_cast<std::size_t>(state.range(0))), 4096);
}
BENCHMARK(BM_DecodeTypical)->Arg(1)->Arg(10)->Arg(100);

void BM_DecodeAdversarial(benchmark::State& state) {
  run_decoder(state, adversarial(static_cast<std::size_t>(state.range(0))), 4096);
}
BENCHMARK(BM_DecodeAdversarial)->Arg(1)->Arg(10)->Arg(100);

// One paste of 10 KB x n, fed seven bytes at a time: the end marker search
// must not rescan what it has seen.
void BM_DecodePasteInPieces(benchmark::State& state) {
  const std::string input =
      "\x1b[200~" + std::string(10000 * static_cast<std::size_t>(state.range(0)), 'p') + "\x1b[201~";
  run_decoder(state, input, 7);
}
BENCHMARK(BM_DecodePasteInPieces)->Arg(1)->Arg(10)->Arg(100);

// A frame of `rows` lines of 80 cells; `changed` rows differ in every cell.
vorn::Lines frame(std::size_t rows, std::size_t changed, char fill) {
  vorn::Lines lines;
  const vorn::Style style = *vorn::Style::parse("bold red");
  for (std::size_t r = 0; r < rows; ++r) {
    const char c = r < changed ? fill : '.';
    lines.push_back({vorn::Segment(std::string(40, c), style), vorn::Segment(std::string(40, c))});
  }
  return lines;
}

// 8 x n changed rows of 80 cells in a frame of 8 x n rows.
void BM_PaintChanged(benchmark::State& state) {
  const std::size_t rows = 8 * static_cast<std::size_t>(state.range(0));
  const vorn::Lines a = frame(rows, rows, 'a');
  const vorn::Lines b = frame(rows, rows, 'b');
  vorn_interact::paint::Painter painter(vorn::ColorSystem::Truecolor, false);
  (void)painter.paint(std::nullopt, a, rows);
  bool flip = false;
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string out = painter.paint(std::nullopt, flip ? a : b, rows);
    bytes += out.size();
    flip = !flip;
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * rows * 80));
  state.counters["out_bytes_per_frame"] = static_cast<double>(bytes) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_PaintChanged)->Arg(1)->Arg(10)->Arg(100);

// The same frame painted again: no output.
void BM_PaintUnchanged(benchmark::State& state) {
  const std::size_t rows = 8 * static_cast<std::size_t>(state.range(0));
  const vorn::Lines a = frame(rows, rows, 'a');
  vorn_interact::paint::Painter painter(vorn::ColorSystem::Truecolor, false);
  (void)painter.paint(std::nullopt, a, rows);
  std::size_t bytes = 0;
  for (auto _ : state) bytes += painter.paint(std::nullopt, a, rows).size();
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * rows * 80));
  state.counters["out_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_PaintUnchanged)->Arg(1)->Arg(10)->Arg(100);

}  // namespace
