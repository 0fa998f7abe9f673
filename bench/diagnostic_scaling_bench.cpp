// Scaling of the diagnostics' untrusted-text paths: Hyperlinker::find over
// log texts and hostile shapes, an expanded diagnostic drawn over a large
// source, one drawn with a large attached Python trace (parsed from its
// text, locations linked), a structured event with a large markup message and
// many fields (drawn, and laid out as a log row's message column), and a
// dashboard of many diagnostics, each at 10 KB, 100 KB and 1 MB, with the growth per 10x (near 10x
// is linear; near 100x would be quadratic).
//
//   cmake -B build -G Ninja -DVORN_BUILD_BENCH=ON && ninja -C build diagnostic_scaling_bench
//   build/diagnostic_scaling_bench [shape...]
//
// Own main, no Google Benchmark loop: the best of five runs per size (three at
// 1 MB), in process CPU time, with the wall time of the best run beside it.
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "bench_timing.h"
#include "test_support.h"
#include "vorn/console.h"
#include "vorn_ext/diagnostic/dashboard.h"
#include "vorn_ext/diagnostic/diagnostic.h"
#include "vorn_ext/diagnostic/hyperlink.h"
#include "vorn_ext/diagnostic/log_row.h"
#include "vorn_ext/diagnostic/stacktrace.h"
#include "vorn_ext/diagnostic/structured_event.h"

namespace {

namespace dg = vorn_ext::diagnostic;
namespace hl = vorn_ext::diagnostic::hyperlink;

std::string repeat(std::string_view unit, std::size_t bytes) {
  std::string out;
  out.reserve(bytes + unit.size());
  while (out.size() < bytes) out += unit;
  return out;
}

// Log lines with URLs, paths, references and plain words; then shapes that
// make a backtracking matcher retry: runs of path and reference characters
// that never complete a match.
std::string shape_text(std::string_view name, std::size_t bytes) {
  if (name == "log")
    return repeat("2026-01-02 12:00:01 ERROR worker: failed at src/jobs/run.py:120:7 see "
                  "https://ci.example/build/42 (#311, org/lib#7)\n",
                  bytes);
  if (name == "dot-run") return repeat(".a", bytes) + "#1";
  if (name == "plus-run") return repeat("+a", bytes) + ".rs:1";
  if (name == "slash-run") return repeat("a/", bytes);
  if (name == "url-run") return "https://" + repeat("a.", bytes);
  if (name == "digits") return repeat("#1", bytes);
  return repeat("plain words of a log line ", bytes);
}

const std::vector<std::string_view> SHAPES = {"log", "dot-run", "plus-run", "slash-run", "url-run", "digits", "plain"};

using vorn_bench::best_of;
using vorn_bench::Timing;

void report(const std::string& label, const std::function<std::size_t(std::size_t)>& run) {
  const std::size_t sizes[3] = {10000, 100000, 1000000};
  Timing t[3];
  for (int k = 0; k < 3; ++k) t[k] = best_of(sizes[k] < 1000000 ? 5 : 3, [&] { return run(sizes[k]); });
  std::printf("%-26s %8.4fs/%.4fs %8.4fs/%.4fs %8.4fs/%.4fs %7.1fx %7.1fx\n", label.c_str(), t[0].cpu, t[0].wall,
              t[1].cpu, t[1].wall, t[2].cpu, t[2].wall, t[1].cpu / t[0].cpu, t[2].cpu / t[1].cpu);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> wanted(argv + 1, argv + argc);
  const hl::Hyperlinker h =
      hl::Hyperlinker(true, true, true, std::string("/base"), std::nullopt).with_repository("https://git.example/o/r");
  (void)h.find("warm up https://x.example src/a.py:1 #2");
  std::printf("%-26s %17s %17s %17s %8s %8s\n", "shape (cpu/wall)", "10 KB", "100 KB", "1 MB", "100K/10K", "1M/100K");
  for (std::string_view shape : SHAPES) {
    if (!wanted.empty() && std::find(wanted.begin(), wanted.end(), shape) == wanted.end()) continue;
    std::vector<std::string> texts;
    report(std::string(shape) + " find", [&](std::size_t bytes) {
      const std::string text = shape_text(shape, bytes);
      return h.find(text).size();
    });
  }
  if (wanted.empty() || std::find(wanted.begin(), wanted.end(), "render") != wanted.end()) {
    const vorn::Console console = vorn::testing::detached_console(100);
    report("expanded render", [&](std::size_t bytes) {
      const std::string source = repeat("\tlet value = compute(\"\xe4\xb8\xad\", 42);\x1b[0m\n", bytes);
      auto snip = dg::SourceSnippet::make("src/big.rs", source, source.size() / 2, source.size() / 2 + 30, 2);
      snip->spans.push_back(dg::SpanLabel{std::string("start"), 0, 5, false});
      snip->spans.push_back(dg::SpanLabel{std::string("whole"), 0, source.size(), true});
      const dg::Diagnostic d =
          dg::Diagnostic("big").level(dg::Level::Error).view(dg::View::Expanded).snippet(std::move(*snip));
      return d.vorn_render(console, console.options()).size();
    });
  }
  if (wanted.empty() || std::find(wanted.begin(), wanted.end(), "trace") != wanted.end()) {
    const vorn::Console console = vorn::testing::detached_console(100);
    report("trace render", [&](std::size_t bytes) {
      const std::string text = "Traceback (most recent call last):\n" +
                               repeat("  File \"/srv/app/jobs/run.py\", line 120, in step\n    step(\x1b[2J)\n"
                                      "  File \"/venv/lib/python3.11/site-packages/lib.py\", line 9, in call\n"
                                      "    call()\n",
                                      bytes) +
                               "ValueError: bad value\n";
      std::optional<dg::StackTrace> trace = dg::parse(text);
      if (!trace) return std::size_t{0};
      const dg::Diagnostic d = dg::Diagnostic("failed")
                                   .level(dg::Level::Error)
                                   .view(dg::View::Expanded)
                                   .trace(std::move(*trace))
                                   .hyperlinker(hl::Hyperlinker());
      return d.vorn_render(console, console.options()).size();
    });
  }
  namespace ev = vorn_ext::event;
  auto big_event = [](std::size_t bytes) {
    const std::string message = repeat("[bold]GET[/bold] /api/v1 took 42ms \x1b[31m\x07 ", bytes / 2);
    ev::StructuredEvent e(message, true);
    for (std::size_t i = 0; i < bytes / 200; ++i)
      e.set_field("field" + std::to_string(i), ev::Value(std::string("value with\ttab")));
    return e;
  };
  if (wanted.empty() || std::find(wanted.begin(), wanted.end(), "event") != wanted.end()) {
    const vorn::Console console = vorn::testing::detached_console(100);
    report("event render", [&](std::size_t bytes) {
      const ev::StructuredEvent e = big_event(bytes);
      return e.vorn_render(console, console.options()).size();
    });
    const vorn_ext::log_handler::LogRowLayout layout(vorn::testing::detached_console(100));
    report("log row message", [&](std::size_t bytes) {
      const ev::StructuredEvent e = big_event(bytes);
      return layout.message_text(e, false).spans().size();
    });
  }
  if (wanted.empty() || std::find(wanted.begin(), wanted.end(), "dashboard") != wanted.end()) {
    const vorn::Console console = vorn::testing::detached_console(100);
    report("dashboard render", [&](std::size_t bytes) {
      vorn_ext::dashboard::DiagnosticsDashboard board;
      for (std::size_t i = 0; i < bytes / 100; ++i)
        board.diagnostics.push_back(dg::Diagnostic("mismatched types in call")
                                        .level(static_cast<dg::Level>(i % 5))
                                        .code("E" + std::to_string(i % 37))
                                        .location(dg::Location{"src/f" + std::to_string(i % 50) + ".rs", i, i % 7}));
      return board.vorn_render(console, console.options()).size();
    });
  }
  return 0;
}
