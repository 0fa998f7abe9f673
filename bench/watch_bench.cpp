// The watch's text paths at 1x, 10x and 100x: a file's rendering (full of
// control characters) composed into its region block and cut to the region's
// share of the screen, a whole captured render of a Markdown file, and one
// read of file events decoded.
#include <benchmark/benchmark.h>
#include <sys/inotify.h>

#include <fstream>
#include <string>
#include <vector>

#include "vorn_cli/options.h"
#include "vorn_cli/parser.h"
#include "vorn_cli/watch_capture.h"
#include "vorn_cli/watch_events.h"
#include "vorn_cli/watch_present.h"

namespace {

using namespace vorn_cli;

// Reports success and drops what it is given, so the timings hold no terminal output and no write
// error can end a run early.
class NullWriter final : public vorn_ext::live::Writer {
 public:
  vorn::Result<vorn::Unit, std::string> write_all(std::string_view) override { return vorn::Unit{}; }
  vorn::Result<vorn::Unit, std::string> flush() override { return vorn::Unit{}; }
};

vorn_ext::target::RenderTarget terminal() {
  vorn_ext::target::RenderTarget t;
  t.kind = vorn_ext::target::TargetKind::Terminal;
  t.width = 100;
  // Far more rows than the largest input of 10000 lines, so the screen height stays out of the way
  // as the input grows.
  t.height = 1000000;
  t.interactive = true;
  return t;
}

std::unique_ptr<watch::Regions> regions(const Cli& cli) {
  return std::make_unique<watch::Regions>(cli, terminal(), std::make_unique<NullWriter>(),
                                          [] { return watch::TerminalSize{{100, 1000000}}; });
}

const std::string LINE = "a line with \x1b[31mescapes\x1b[0m, a bell \x07, a C1 \xc2\x9b and a tab\there\n";

void BM_ComposeBlock(benchmark::State& state) {
  Cli cli;
  // The name passed to block below is one of these resources.
  cli.resources = {"a.md", "b.md"};
  auto presenter = regions(cli);
  watch::Frame frame;
  for (int64_t i = 0; i < state.range(0); ++i) frame.segments.emplace_back(LINE);
  for (auto _ : state) benchmark::DoNotOptimize(presenter->block("a.md", presenter->compose(frame)));
  // One segment per line, so the bytes are lines times the 63 bytes of LINE: 6300 per iteration at
  // Arg(100).
  state.SetBytesProcessed(state.iterations() * state.range(0) * static_cast<int64_t>(LINE.size()));
}
BENCHMARK(BM_ComposeBlock)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_CapturedRender(benchmark::State& state) {
  // The size is part of the name, so the three runs use separate files.
  const std::string path = "/tmp/vorn_watch_bench_" + std::to_string(state.range(0)) + ".md";
  {
    std::ofstream file(path, std::ios::binary);
    for (int64_t i = 0; i < state.range(0); ++i) file << "## Title \x1b]8;;x\x07\n\nSome *text* with `code`.\n\n";
  }
  const std::vector<std::string> words = {"--watch", path, path};
  ParseOutcome parsed = parse_inner(words);
  auto presenter = regions(parsed.cli);
  for (auto _ : state) benchmark::DoNotOptimize(presenter->render(parsed.cli, 0));
  state.SetItemsProcessed(state.iterations() * state.range(0));
  // Removed only after the loop, because the parsed options carry the path and not the text.
  std::remove(path.c_str());
}
BENCHMARK(BM_CapturedRender)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_DecodeEvents(benchmark::State& state) {
  std::string bytes;
  for (int64_t i = 0; i < state.range(0); ++i) {
    inotify_event header{};
    header.wd = 1;
    header.mask = IN_MODIFY;
    // The length counts the name with its NUL padding. The longest name, "file999.md", has 10
    // bytes, so 16 always holds it with a terminator, and every record is 32 bytes with the next
    // header right behind it.
    header.len = 16;
    bytes.append(reinterpret_cast<const char*>(&header), sizeof header);
    // Names repeat after 1000 events, so the largest run carries each name ten times.
    std::string name = "file" + std::to_string(i % 1000) + ".md";
    name.resize(16, '\0');
    bytes += name;
  }
  // Answers for any watch descriptor, so the lookup never comes back empty and each event has a
  // directory.
  const auto directory = [](int) -> std::optional<std::string> { return std::string("/some/watched/directory"); };
  for (auto _ : state) benchmark::DoNotOptimize(watch::decode_events(bytes, directory));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_DecodeEvents)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace
