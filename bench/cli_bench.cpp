// The vorn command line on untrusted input at 1x, 10x and 100x: the option
// parser over many words and over one huge word, and whole render-once runs
// (read, sanitise, render, emit) of plain text and Markdown full of control
// characters. Standard output and error go to /dev/null while a run is timed.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "vorn_cli/parser.h"
#include "vorn_cli/run.h"
#include "silenced.h"

namespace {

using bench::Silenced;

void BM_ParseManyWords(benchmark::State& state) {
  std::vector<std::string> words;
  for (int64_t i = 0; i < state.range(0); ++i) {
    words.push_back("--title");
    words.push_back("a \x1b[31m title " + std::to_string(i));
    words.push_back("--width");
    words.push_back("80");
  }
  words.push_back("file.md");
  for (auto _ : state) benchmark::DoNotOptimize(vorn_cli::parse_inner(words));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(words.size()));
}
BENCHMARK(BM_ParseManyWords)->Arg(100)->Arg(1000)->Arg(10000);

void BM_RunWithOneHugeWord(benchmark::State& state) {
  // A resource word that names no file: the message cleans the whole word.
  const std::vector<std::string> argv = {std::string(static_cast<std::size_t>(state.range(0)), '\x1b') + ".md"};
  const std::vector<std::string> program = {"vorn"};
  Silenced quiet;
  for (auto _ : state) benchmark::DoNotOptimize(vorn_cli::run_embedded(program, argv));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RunWithOneHugeWord)->Arg(1000)->Arg(10000)->Arg(100000);

std::string write_input(const char* name, const std::string& unit, int64_t copies) {
  const std::string path = std::string("/tmp/vorn_cli_bench_") + name + std::to_string(copies);
  std::ofstream file(path, std::ios::binary);
  for (int64_t i = 0; i < copies; ++i) file << unit;
  return path;
}

void run_file(benchmark::State& state, const char* name, const std::string& unit, const char* mode) {
  const std::string path = write_input(name, unit, state.range(0));
  std::vector<std::string> argv = {path};
  if (mode) argv.insert(argv.begin(), mode);
  const std::vector<std::string> program = {"vorn"};
  ::setenv("COLUMNS", "80", 1);
  Silenced quiet;
  for (auto _ : state) benchmark::DoNotOptimize(vorn_cli::run_embedded(program, argv));
  state.SetBytesProcessed(state.iterations() * state.range(0) * static_cast<int64_t>(unit.size()));
  ::unlink(path.c_str());
}

const std::string TEXT_LINE = "a line of text with \x1b[31mescapes\x1b[0m, a bell \x07 and a tab\there\n";

void BM_RunPlainText(benchmark::State& state) { run_file(state, "plain", TEXT_LINE, nullptr); }
BENCHMARK(BM_RunPlainText)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_RunSourceView(benchmark::State& state) { run_file(state, "source", TEXT_LINE, "--syntax"); }
BENCHMARK(BM_RunSourceView)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_RunMarkdown(benchmark::State& state) {
  run_file(state, "markdown", "## Title \x1b]8;;x\x07\n\nSome *text* with `code` and \x1b[2J.\n\n- item\n", "--markdown");
}
BENCHMARK(BM_RunMarkdown)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
