// Cell measuring: cell_len runs on every segment of every render.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "vorn/cells.h"
#include "vorn/emoji.h"
#include "vorn/utf8.h"

namespace {

std::string repeat(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// Shared loop of the fixed-text cases. The text is built by the caller, so only the measuring is
// timed.
void run_cell_len(benchmark::State& state, const std::string& text) {
  for (auto _ : state) benchmark::DoNotOptimize(vorn::cells::cell_len(text));
  // Throughput counts UTF-8 bytes, not characters or cells: one CJK piece is 10 bytes but 4
  // characters, so rates of different scripts do not compare per character.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void BM_CellLenAsciiWord(benchmark::State& state) { run_cell_len(state, "lorem "); }
void BM_CellLenAsciiLine(benchmark::State& state) { run_cell_len(state, repeat("lorem ipsum ", 8)); }
void BM_CellLenLatin(benchmark::State& state) { run_cell_len(state, repeat("caf\u00e9 na\u00efve ", 8)); }
void BM_CellLenCjk(benchmark::State& state) { run_cell_len(state, repeat("\u4e2d\u6587\u5b57 ", 16)); }
void BM_CellLenEmoji(benchmark::State& state) {
  // A variation selector follows the heart and zero-width joiners tie three people into one glyph,
  // so there are more code points than visible symbols.
  run_cell_len(state, repeat("\u2764\ufe0f \U0001F468\u200d\U0001F469\u200d\U0001F467 ok ", 8));
}

// Strings of 93 characters drawn at random from mixed alphabets (ASCII, CJK,
// accented letters, combining marks, emoji), as from Python in
// bench/cells_compare.py: the byte length of the next character is not
// predictable.
std::vector<std::u32string> mixed_texts() {
  const std::u32string alphabet =
      U"abq z\u65e5\u672c\u306e\u5b57\u00e9\u00fc\u00df\u0301\u0308\U0001F600\U0001F680\U0001F44D";
  std::vector<std::u32string> texts;
  // The fixed seed gives both mixed benchmarks the same 256 texts on every run, which keeps their
  // item rates comparable.
  unsigned seed = 7;
  for (int k = 0; k < 256; ++k) {
    std::u32string t;
    for (int c = 0; c < 93; ++c) {
      seed = seed * 1103515245u + 12345u;
      // The high bits pick the character because the low bits of a power-of-two generator repeat
      // quickly. The first draw has 52332 in its upper half, and 52332 % 17 = 6 picks U+672C.
      t += alphabet[(seed >> 16) % alphabet.size()];
    }
    texts.push_back(std::move(t));
  }
  return texts;
}

void BM_CellLenMixed(benchmark::State& state) {
  std::vector<std::string> texts;
  std::size_t bytes = 0;
  for (const std::u32string& t : mixed_texts()) {
    std::string text;
    // Encoding happens before the timed loop, so its cost stays out of the figure.
    for (char32_t c : t) vorn::utf8::append(text, c);
    bytes += text.size();
    texts.push_back(std::move(text));
  }
  for (auto _ : state)
    for (const std::string& t : texts) benchmark::DoNotOptimize(vorn::cells::cell_len(t));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
  // One iteration measures the whole set, so an item is one text.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(texts.size()));
}

// The same texts as code points, as a Segment made from a short Python str
// measures them.
void BM_CellLenCodePointsMixed(benchmark::State& state) {
  const std::vector<std::u32string> texts = mixed_texts();
  // The view selects the code point overload without copying the text.
  for (auto _ : state)
    for (const std::u32string& t : texts) benchmark::DoNotOptimize(vorn::cells::cell_len(std::u32string_view(t)));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(texts.size()));
}

void BM_CharCellWidth(benchmark::State& state) {
  char32_t c = 0x300;
  for (auto _ : state) {
    benchmark::DoNotOptimize(vorn::cells::char_cell_width(c));
    c = c == 0x1FFFF ? 0x300 : c + 97;
  }
}

void BM_SetCellSizeCjk(benchmark::State& state) {
  // Each piece is 7 cells wide, 112 in all, so 41 crops: five pieces take 35 and three wide
  // characters the other 6, and no character is split.
  const std::string text = repeat("\u4e2d\u6587\u5b57 ", 16);
  for (auto _ : state) benchmark::DoNotOptimize(vorn::cells::set_cell_size(text, 41));
}

void BM_EmojiReplace(benchmark::State& state) {
  // Mixes known names, an unknown one and the colon of a time, which starts no emoji name.
  const std::string text = repeat("status :thumbs_up: at 12:30, :fire: :nosuch: ", 4);
  for (auto _ : state) benchmark::DoNotOptimize(vorn::emoji::replace(text));
}

BENCHMARK(BM_CellLenAsciiWord);
BENCHMARK(BM_CellLenAsciiLine);
BENCHMARK(BM_CellLenLatin);
BENCHMARK(BM_CellLenCjk);
BENCHMARK(BM_CellLenEmoji);
BENCHMARK(BM_CellLenMixed);
BENCHMARK(BM_CellLenCodePointsMixed);
BENCHMARK(BM_CharCellWidth);
BENCHMARK(BM_SetCellSizeCjk);
BENCHMARK(BM_EmojiReplace);

}  // namespace
