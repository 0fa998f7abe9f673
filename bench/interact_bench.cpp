// The interactive runtime's text paths at 1x, 10x and 100x: the terminal input
// decoder over typical key, mouse and paste traffic and over adversarial
// bytes (long unterminated sequences, ESC runs, a paste fed a few bytes at a
// time), and the painter over frames whose changed cells grow tenfold. Time
// per byte and per changed cell should stay flat across the three sizes; an
// unchanged frame should cost its diff and write nothing. Ranking path-like
// lines with the fuzzy matcher should cost the same per line at 1,000, 10,000
// and 100,000 lines. BM_RankFile is the timed side of bench/fuzzy_compare.sh.
// The selection list over 1,000, 10,000 and 100,000 path-like items: a query
// change re-ranks every item once (time per item flat), drawing touches only
// the window (time per drawing flat), and a line answer of 10, 100 and 1,000
// names costs the same per name; a drawing of rows of long labels costs
// the same whatever their length. A keymap of 100, 1,000 and 10,000
// bindings costs the same per binding to look up, list and merge; adding
// bindings is timed apart.
// The file picker over directories of 500, 5,000 and 50,000 entries (time per
// entry flat: one read, one sort), and the first drawing of a preview (one
// wait at most, whatever the directory holds). The pager over 1,000, 10,000
// and 100,000 lines: laying out and searching cost the same per line, a
// drawing touches only the screen's rows, and one long line matching at
// every character costs the same per byte; over a source (BM_PagerSourceOpen)
// opening costs a small flat amount per line.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <thread>

#include "vorn/console.h"
#include "vorn/segment.h"
#include "vorn/text.h"
#include "vorn/text_render.h"
#include "vorn_interact/components/file_picker.h"
#include "vorn_interact/components/pager.h"
#include "vorn_interact/components/select.h"
#include "vorn_interact/event_loop.h"
#include "vorn_interact/fuzzy.h"
#include "vorn_interact/keymap.h"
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

// Path-like lines: a few directory levels, a name with separators and humps,
// an extension, from a fixed pseudo-random sequence.
std::vector<std::string> paths(std::size_t count) {
  static const char* const dirs[] = {"src", "tests", "vorn", "interact", "bench", "docs", "lib", "core",
                                     "json", "markdown", "python", "fixtures", "util", "cli", "ext"};
  static const char* const names[] = {"main", "fuzzyMatch", "event_loop", "parser", "readme", "layout",
                                      "textBuffer", "scroll", "table", "segment", "mainTest", "config"};
  static const char* const exts[] = {".cpp", ".h", ".py", ".md", ".json", ".txt"};
  std::vector<std::string> out;
  out.reserve(count);
  std::uint64_t x = 88172645463325252ull;
  auto next = [&](std::size_t n) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return static_cast<std::size_t>(x % n);
  };
  for (std::size_t i = 0; i < count; ++i) {
    std::string line;
    const std::size_t depth = 1 + next(4);
    for (std::size_t d = 0; d < depth; ++d) (line += dirs[next(15)]) += '/';
    line += names[next(12)];
    line += std::to_string(next(1000));
    line += exts[next(6)];
    out.push_back(std::move(line));
  }
  return out;
}

void BM_Rank(benchmark::State& state, const char* pattern) {
  const std::vector<std::string> lines = paths(1000 * static_cast<std::size_t>(state.range(0)));
  std::size_t kept = 0;
  for (auto _ : state) {
    const auto ranked = vorn_interact::fuzzy::rank(pattern, lines);
    kept = ranked.size();
    benchmark::DoNotOptimize(ranked.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * lines.size()));
  state.counters["matched"] = static_cast<double>(kept);
}
BENCHMARK_CAPTURE(BM_Rank, word, "main")->Arg(1)->Arg(10)->Arg(100);
BENCHMARK_CAPTURE(BM_Rank, scattered, "srcfzm")->Arg(1)->Arg(10)->Arg(100);
BENCHMARK_CAPTURE(BM_Rank, terms, "tests json")->Arg(1)->Arg(10)->Arg(100);

// The lines of $VORN_RANK_FILE ranked against $VORN_RANK_PATTERN and written
// to /dev/null best first, reading the file included: what `fzf --filter`
// does with the same file.
void BM_RankFile(benchmark::State& state) {
  const char* file = std::getenv("VORN_RANK_FILE");
  const char* pattern = std::getenv("VORN_RANK_PATTERN");
  if (file == nullptr || pattern == nullptr) {
    state.SkipWithError("VORN_RANK_FILE and VORN_RANK_PATTERN are not set");
    return;
  }
  std::size_t kept = 0;
  for (auto _ : state) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string text = buffer.str();
    std::vector<std::string_view> lines;
    for (std::size_t at = 0; at < text.size();) {
      std::size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      lines.emplace_back(text.data() + at, end - at);
      at = end + 1;
    }
    const auto ranked = vorn_interact::fuzzy::rank(pattern, std::span<const std::string_view>(lines));
    std::FILE* out = std::fopen("/dev/null", "w");
    for (const auto& [index, match] : ranked) {
      std::fwrite(lines[index].data(), 1, lines[index].size(), out);
      std::fputc('\n', out);
    }
    std::fclose(out);
    kept = ranked.size();
  }
  state.counters["matched"] = static_cast<double>(kept);
}
BENCHMARK(BM_RankFile)->Iterations(1)->Unit(benchmark::kMillisecond);

using PathList = vorn_interact::components::select::Select<std::string>;

PathList path_list(std::size_t count) {
  const std::vector<std::string> lines = paths(count);
  PathList::Items items;
  items.reserve(lines.size());
  for (const std::string& line : lines) {
    vorn_interact::item::Item<std::string> item;
    item.value = line;
    item.label = line;
    items.push_back(std::move(item));
  }
  return PathList("Open", std::move(items));
}

// Typing one more letter and deleting it: two refilters per iteration.
void BM_SelectRefilter(benchmark::State& state) {
  PathList list = path_list(1000 * static_cast<std::size_t>(state.range(0)));
  const auto letter = vorn_interact::event::Key::chr(U'm');
  const auto back = *vorn_interact::event::Key::parse("backspace");
  list.query("src");
  for (auto _ : state) {
    list.event(letter, 100, 30);
    list.event(back, 100, 30);
    benchmark::DoNotOptimize(list.filter.entries.size());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * 2 * list.items.size()));
  state.counters["matched"] = static_cast<double>(list.filter.entries.size());
}
BENCHMARK(BM_SelectRefilter)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);

void BM_SelectRender(benchmark::State& state) {
  PathList list = path_list(1000 * static_cast<std::size_t>(state.range(0)));
  list.height = 20;
  list.query("main");
  list.event(*vorn_interact::event::Key::parse("pagedown"), 100, 30);
  const vorn_interact::component::Context context{nullptr, 100, 30};
  for (auto _ : state) {
    const auto view = list.render_view(context);
    benchmark::DoNotOptimize(view.lines.data());
  }
}
BENCHMARK(BM_SelectRender)->Arg(1)->Arg(10)->Arg(100);

// Ten rows of labels of 10 KB, 100 KB and 1 MB: a drawing shows the window's
// columns of each, so its time stays flat as the labels grow.
void BM_SelectRenderLongLabels(benchmark::State& state) {
  std::vector<std::string> labels;
  for (int i = 0; i < 10; ++i)
    labels.push_back("row " + std::to_string(i) + std::string(10'000 * static_cast<std::size_t>(state.range(0)), 'a'));
  const std::vector<std::string_view> views(labels.begin(), labels.end());
  PathList list("Q", PathList::labels(views));
  const vorn_interact::component::Context context{nullptr, 80, 24};
  for (auto _ : state) {
    const auto view = list.render_view(context);
    benchmark::DoNotOptimize(view.lines.data());
  }
}
BENCHMARK(BM_SelectRenderLongLabels)->Arg(1)->Arg(10)->Arg(100);

// A comma list of 10 x n names answered over 100 items.
void BM_SelectAnswer(benchmark::State& state) {
  const std::vector<std::string> names = paths(100);
  std::string line;
  for (std::size_t i = 0; i < 10 * static_cast<std::size_t>(state.range(0)); ++i) {
    if (i != 0) line += ", ";
    line += i % 3 == 0 ? std::to_string(1 + i % 100) : names[i % 100];
  }
  for (auto _ : state) {
    const auto answer = vorn_interact::components::select::parse_answer(line, true, names, {});
    benchmark::DoNotOptimize(answer.ok());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * line.size()));
}
BENCHMARK(BM_SelectAnswer)->Arg(1)->Arg(10)->Arg(100);

// ---- Keymap ----

// A keymap of 100, 1,000 and 10,000 bindings on one key, one rebound:
// looking keys up, listing the bindings and merging another keymap of as
// many cost the same per binding (BM_KeymapLookUpListMerge); adding the
// bindings one at a time is timed apart (BM_KeymapAdd).
std::pair<vorn_interact::keymap::Keymap, vorn_interact::keymap::Keymap> large_keymaps(std::size_t n) {
  using vorn_interact::keymap::Binding;
  const auto x = *vorn_interact::event::Key::parse("ctrl+x"), y = *vorn_interact::event::Key::parse("ctrl+y");
  vorn_interact::keymap::Keymap map("big"), more("more");
  for (std::size_t i = 0; i < n; ++i) {
    map.add(Binding("big", "a" + std::to_string(i), {x}, ""));
    more.add(Binding("more", "b" + std::to_string(i), {y}, ""));
  }
  map.rebind("a" + std::to_string(n - 1), {*vorn_interact::event::Key::parse("ctrl+z")});
  return {std::move(map), std::move(more)};
}

void BM_KeymapLookUpListMerge(benchmark::State& state) {
  const std::size_t n = 100 * static_cast<std::size_t>(state.range(0));
  const auto x = *vorn_interact::event::Key::parse("ctrl+x"), z = *vorn_interact::event::Key::parse("ctrl+z");
  for (auto _ : state) {
    state.PauseTiming();
    auto [map, more] = large_keymaps(n);
    state.ResumeTiming();
    benchmark::DoNotOptimize(map.action(z));
    benchmark::DoNotOptimize(map.action(x));
    benchmark::DoNotOptimize(map.bindings().size());
    map.extend(std::move(more));
    benchmark::DoNotOptimize(map.declared().size());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
}
BENCHMARK(BM_KeymapLookUpListMerge)->Arg(1)->Arg(10)->Arg(100)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_KeymapAdd(benchmark::State& state) {
  const std::size_t n = 100 * static_cast<std::size_t>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(large_keymaps(n).first.declared().size());
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
}
BENCHMARK(BM_KeymapAdd)->Arg(1)->Arg(10)->Arg(100)->Iterations(3)->Unit(benchmark::kMillisecond);

// ---- File picker ----

// A directory of `count` files under /tmp, made once per size and kept for
// the run.
const std::string& listing_dir(std::size_t count) {
  static std::vector<std::pair<std::size_t, std::string>> made;
  for (const auto& [n, path] : made) {
    if (n == count) return path;
  }
  std::string pattern = "/tmp/vorn-bench-files-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  for (std::size_t i = 0; i < count; ++i) {
    const std::string name = pattern + "/" + (i % 7 == 0 ? "Dir" : "file") + std::to_string(i * 7919 % count) + ".txt";
    if (i % 7 == 0) {
      ::mkdir(name.c_str(), 0755);
    } else if (const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644); fd >= 0) {
      ::close(fd);
    }
  }
  made.emplace_back(count, pattern);
  return made.back().second;
}

void BM_FileListing(benchmark::State& state) {
  const std::size_t count = 500 * static_cast<std::size_t>(state.range(0));
  vorn_interact::components::file::FilePicker picker(listing_dir(count), "Pick");
  for (auto _ : state) {
    picker.load();
    benchmark::DoNotOptimize(picker.select.items.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * count));
}
BENCHMARK(BM_FileListing)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);

// The first drawing of a fresh preview of the listed directory itself: the
// worker reads up to 50,000 names while the drawing waits at most once.
void BM_FilePreviewFirstDrawing(benchmark::State& state) {
  const std::size_t count = 500 * static_cast<std::size_t>(state.range(0));
  const std::string& dir = listing_dir(count);
  const auto console = vorn_interact::event_loop::EventLoop::console(60, 20, std::nullopt, true);
  auto wake = std::make_shared<vorn_interact::components::file::PreviewWake>();
  for (auto _ : state) {
    vorn_interact::components::file::FilePreview preview(dir, nullptr, &vorn_interact::components::file::read, wake);
    benchmark::DoNotOptimize(preview.vorn_render(*console, console->options()).data());
  }
  while (wake->pending.load() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}
BENCHMARK(BM_FilePreviewFirstDrawing)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);

// ---- Pager ----

vorn::Lines pager_lines(std::size_t count) {
  const std::vector<std::string> names = paths(count);
  vorn::Lines out;
  out.reserve(names.size());
  for (const std::string& name : names) out.push_back(vorn::Line{vorn::Segment(name)});
  return out;
}

// `set` sanitises every line and searches them once (the copy of the lines
// handed over is not timed).
void BM_PagerSet(benchmark::State& state) {
  const vorn::Lines lines = pager_lines(1000 * static_cast<std::size_t>(state.range(0)));
  auto pager = vorn_interact::components::pager::Pager::lines({});
  pager.with_query("Main");
  for (auto _ : state) {
    state.PauseTiming();
    vorn::Lines copy = lines;
    state.ResumeTiming();
    pager.set(std::move(copy));
    benchmark::DoNotOptimize(pager.hits.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * lines.size()));
  state.counters["hits"] = static_cast<double>(pager.hits.size());
}
BENCHMARK(BM_PagerSet)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);

// Laying a text out at a width: once per width, then drawings of the screen.
void BM_PagerLayoutAndDraw(benchmark::State& state) {
  const std::vector<std::string> names = paths(1000 * static_cast<std::size_t>(state.range(0)));
  std::string text;
  for (const std::string& name : names) text += name + "\n";
  const auto content = std::make_shared<vorn::TextRenderable>(vorn::Text(text));
  const auto console = vorn_interact::event_loop::EventLoop::console(100, 30, std::nullopt, true);
  const vorn_interact::component::Context context{console.get(), 100, 30};
  for (auto _ : state) {
    vorn_interact::components::pager::Pager pager(content);
    pager.start(context);
    benchmark::DoNotOptimize(pager.render(context).lines.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * names.size()));
}
BENCHMARK(BM_PagerLayoutAndDraw)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);

// The same text as a source laid out as it is shown (what `vorn pager`
// opens): the line index and the first drawing, plain and with a colour
// escape on every tenth line; per line the cost stays flat and small, since
// only the screen's rows are laid out.
void BM_PagerSourceOpen(benchmark::State& state, bool colored) {
  const std::vector<std::string> names = paths(1000 * static_cast<std::size_t>(state.range(0)));
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i)
    text += (colored && i % 10 == 0 ? "\x1b[3" + std::to_string(i % 8) + "m" : std::string()) + names[i] + "\n";
  const auto console = vorn_interact::event_loop::EventLoop::console(100, 30, std::nullopt, true);
  const vorn_interact::component::Context context{console.get(), 100, 30};
  for (auto _ : state) {
    vorn_interact::components::pager::Pager pager(std::make_shared<vorn_interact::components::pager::AnsiLines>(text));
    pager.start(context);
    benchmark::DoNotOptimize(pager.render(context).lines.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * names.size()));
}
BENCHMARK_CAPTURE(BM_PagerSourceOpen, plain, false)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PagerSourceOpen, colored, true)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);

void BM_PagerDraw(benchmark::State& state) {
  auto pager = vorn_interact::components::pager::Pager::lines(pager_lines(1000 * static_cast<std::size_t>(state.range(0))));
  pager.with_query("src");
  const vorn_interact::component::Context context{nullptr, 100, 30};
  pager.jump(static_cast<long long>(pager.hits.size() / 2), 29);
  for (auto _ : state) benchmark::DoNotOptimize(pager.render(context).lines.data());
}
BENCHMARK(BM_PagerDraw)->Arg(1)->Arg(10)->Arg(100);

// One line of 10,000 x n letters "a" against the query "a": a hit at every
// character, the columns counted once along the line.
void BM_PagerFindEveryCharacter(benchmark::State& state) {
  const std::string line(10000 * static_cast<std::size_t>(state.range(0)), 'a');
  auto pager = vorn_interact::components::pager::Pager::lines({vorn::Line{vorn::Segment(line)}});
  pager.query = "a";
  for (auto _ : state) {
    pager.find();
    benchmark::DoNotOptimize(pager.hits.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * line.size()));
}
BENCHMARK(BM_PagerFindEveryCharacter)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);

// The same over "日" (three bytes, two cells): the general path, with full
// lower-case mappings and cell columns counted by clusters.
void BM_PagerFindEveryWideCharacter(benchmark::State& state) {
  std::string line;
  for (std::size_t i = 0; i < 10000 * static_cast<std::size_t>(state.range(0)); ++i) line += "\xE6\x97\xA5";
  auto pager = vorn_interact::components::pager::Pager::lines({vorn::Line{vorn::Segment(line)}});
  pager.query = "\xE6\x97\xA5";
  for (auto _ : state) {
    pager.find();
    benchmark::DoNotOptimize(pager.hits.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * line.size()));
}
BENCHMARK(BM_PagerFindEveryWideCharacter)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);

}  // namespace
