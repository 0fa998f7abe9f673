// Scaling of the documentation toolkit on large command specs: did-you-mean
// suggestions among N switch names, and the help screen, completion script,
// Markdown reference and man pages of a command with N arguments and N/10
// subcommands, at 1x, 10x and 100x. Time per item should stay flat.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "vorn/console.h"
#include "vorn_ext/cli_doc/completion.h"
#include "vorn_ext/cli_doc/docs.h"
#include "vorn_ext/cli_doc/error.h"
#include "vorn_ext/cli_doc/help.h"

namespace {

using namespace vorn_ext::cli_doc;

// The options are spread over seven headings by i % 7, so help output has groups of about equal
// size. The count of subcommands is an integer division: 100 arguments give 10 subcommands, fewer
// than 10 give none.
CommandSpec make_spec(std::size_t args) {
  CommandSpec spec = CommandSpec::new_("tool").about("A large command.");
  for (std::size_t i = 0; i < args; ++i) {
    ArgSpec a = ArgSpec::option("option-" + std::to_string(i))
                    .help_text("Help text of option number " + std::to_string(i) + " which wraps a little")
                    .heading("Group " + std::to_string(i % 7))
                    .default_value(std::to_string(i));
    // Options 0, 3, 6 and so on also carry a closed list of choices, 34 of them when args is 100.
    if (i % 3 == 0) a = std::move(a).value(ValueHint::of_choices({"alpha", "beta", "gamma"}));
    // The spec is moved through the builder call and assigned back, so it holds a usable value
    // again before the next turn.
    spec = std::move(spec).arg(std::move(a));
  }
  for (std::size_t i = 0; i < args / 10; ++i) {
    spec = std::move(spec).subcommand(
        CommandSpec::new_("sub" + std::to_string(i)).about("Subcommand " + std::to_string(i)).arg(ArgSpec::flag("x")));
  }
  return spec;
}

// Width and height are fixed so that wrapping, and with it the work measured, does not depend on
// the terminal the bench runs in.
vorn::Console make_console() {
  vorn::ConsoleBuilder b;
  b.width = 100;
  b.height = 40;
  b.color_system = std::optional<vorn::ColorSystem>();
  return b.build();
}

void BM_Suggest(benchmark::State& state) {
  // The names are collected once, before the timed loop. The misspelt word swaps two letters of
  // option-17, which exists at every size, since the smallest spec already holds option-0 to
  // option-99.
  const std::vector<std::string> names = make_spec(static_cast<std::size_t>(state.range(0))).switch_names();
  for (auto _ : state) benchmark::DoNotOptimize(error::suggest("--optoin-17", names));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_HelpRender(benchmark::State& state) {
  const vorn::Console console = make_console();
  // The view is built outside the loop, so only rendering is timed.
  const help::HelpView view(make_spec(static_cast<std::size_t>(state.range(0))));
  const vorn::ConsoleOptions options = console.options();
  for (auto _ : state) benchmark::DoNotOptimize(view.vorn_render(console, options));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_Completion(benchmark::State& state) {
  const CommandSpec spec = make_spec(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    // One iteration generates the scripts of all four shells, so the time per item is their sum,
    // not the cost of one script.
    for (completion::Shell s : {completion::Shell::Bash, completion::Shell::Zsh, completion::Shell::Fish,
                                completion::Shell::Powershell}) {
      benchmark::DoNotOptimize(completion::generate(spec, s));
    }
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_References(benchmark::State& state) {
  const CommandSpec spec = make_spec(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(docs::to_markdown(spec));
    // The date is a fixed string, so the input stays the same from one run to the next.
    benchmark::DoNotOptimize(docs::to_man_pages(spec, "1", std::string("2024-01-01")));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

}  // namespace

BENCHMARK(BM_Suggest)->Arg(100)->Arg(1000)->Arg(10000);
BENCHMARK(BM_HelpRender)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Completion)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_References)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
