// The text entry paths at 1x, 10x and 100x: a text area given a text of 10 KB
// x n (cleaning, line split and one drawing), pasted 10 KB x n with a limit of
// half of it (the limited insert stays a few splices), pasted 1,000 x n lines
// at the start of as many lines (one insertion, not one per line; the
// time includes setting the first copy), and one
// keystroke with its drawing on a text of 1,000 x n lines (rows are rebuilt
// for every event, so this grows with the text, flat per line); a one-line
// input given a paste of 10 KB x n, and one typed character ranked against
// 1,000 x n fixed suggestions. Time per byte, line or suggestion should stay
// flat across the three sizes.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "vorn/console.h"
#include "vorn_interact/components/input.h"
#include "vorn_interact/components/text_area.h"
#include "vorn_interact/event_loop.h"

namespace {

using vorn_interact::component::Context;
using vorn_interact::components::input::Input;
using vorn_interact::components::input::Suggestion;
using vorn_interact::components::input::Suggestions;
using vorn_interact::components::textarea::TextArea;
namespace event = vorn_interact::event;

struct Screen {
  Screen() : console(vorn_interact::event_loop::EventLoop::console(80, 24, std::nullopt, true)), context{console.get(), 80, 24} {}
  std::unique_ptr<vorn::Console> console;
  Context context;
};

// Lines of prose with a tab, a wide character and a combining mark, about
// 10 KB x n in all.
std::string prose(std::size_t n) {
  const std::string line = "The quick\tbrown fox \xe6\x97\xa5 jumps over the lazy dog e\xcc\x81 and runs on\r\n";
  std::string out;
  while (out.size() < 10000 * n) out += line;
  return out;
}

std::string numbered_lines(std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += "line " + std::to_string(i) + "\n";
  return out;
}

void BM_TextAreaValue(benchmark::State& state) {
  const std::string text = prose(static_cast<std::size_t>(state.range(0)));
  Screen screen;
  for (auto _ : state) {
    TextArea area("Notes");
    area.value(text);
    benchmark::DoNotOptimize(area.render(screen.context));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_TextAreaValue)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);

void BM_TextAreaPasteLimited(benchmark::State& state) {
  const std::string text = prose(static_cast<std::size_t>(state.range(0)));
  Screen screen;
  for (auto _ : state) {
    TextArea area("Notes");
    area.with_char_limit(text.size() / 2);
    benchmark::DoNotOptimize(area.handle(event::Paste{text}, screen.context));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_TextAreaPasteLimited)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);

void BM_TextAreaPasteLinesAtStart(benchmark::State& state) {
  const std::size_t count = 1000 * static_cast<std::size_t>(state.range(0));
  const std::string text = numbered_lines(count);
  Screen screen;
  for (auto _ : state) {
    TextArea area("Notes");
    area.value(text);
    area.caret_row = 0;
    area.caret_column = 0;
    area.splice(text);
    benchmark::DoNotOptimize(area.lines.size());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * count));
}
BENCHMARK(BM_TextAreaPasteLinesAtStart)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);

void BM_TextAreaKeystroke(benchmark::State& state) {
  const std::size_t count = 1000 * static_cast<std::size_t>(state.range(0));
  TextArea area("Notes");
  area.value(numbered_lines(count));
  Screen screen;
  bool type = true;
  for (auto _ : state) {
    const event::Event e = type ? event::Event(event::Key::chr(U'x')) : event::Event(*event::Key::parse("backspace"));
    benchmark::DoNotOptimize(area.handle(e, screen.context));
    benchmark::DoNotOptimize(area.render(screen.context));
    type = !type;
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * count));
}
BENCHMARK(BM_TextAreaKeystroke)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);

void BM_InputPaste(benchmark::State& state) {
  const std::string text = prose(static_cast<std::size_t>(state.range(0)));
  Screen screen;
  for (auto _ : state) {
    Input in("Name");
    in.handle(event::Paste{text}, screen.context);
    benchmark::DoNotOptimize(in.render(screen.context));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_InputPaste)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);

void BM_InputSuggestions(benchmark::State& state) {
  const std::size_t count = 1000 * static_cast<std::size_t>(state.range(0));
  Suggestions list;
  for (std::size_t i = 0; i < count; ++i) list.push_back(Suggestion{"src/module_" + std::to_string(i) + "/main.cpp", {}});
  Input in("File");
  in.with_suggestions(std::move(list));
  Screen screen;
  in.value("mod");
  bool type = true;
  for (auto _ : state) {
    const event::Event e = type ? event::Event(event::Key::chr(U'9')) : event::Event(*event::Key::parse("backspace"));
    benchmark::DoNotOptimize(in.handle(e, screen.context));
    benchmark::DoNotOptimize(in.render(screen.context));
    type = !type;
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * count));
}
BENCHMARK(BM_InputSuggestions)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);

}  // namespace
