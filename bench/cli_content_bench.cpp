// The vorn command line's content modes at 1x, 10x and 100x: the CSV dialect
// sniffer over samples of growing size (the CSV view passes 1,024
// characters), the CSV table build, the decoding of a file read in pieces,
// and whole streamed runs of CSV (a file streamed from disk), JSON Lines and
// log records. Standard output and error go to /dev/null while timed.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "vorn_cli/csv.h"
#include "vorn_cli/run.h"
#include "vorn_cli/text_source.h"
#include "silenced.h"

namespace {

using bench::Silenced;

std::string repeat(const std::string& unit, int64_t copies) {
  std::string out;
  out.reserve(unit.size() * static_cast<std::size_t>(copies));
  for (int64_t i = 0; i < copies; ++i) out += unit;
  return out;
}

// Quoted fields make every quote pattern scan the sample.
const std::string QUOTED_LINE = "\"a, b\";\"c\";12;\"d \"\"e\"\"\"\n";
const std::string PLAIN_LINE = "alpha|beta|12.5|gamma\n";

void BM_SniffQuoted(benchmark::State& state) {
  const std::string sample = repeat(QUOTED_LINE, state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(vorn_cli::sniff(sample, std::nullopt));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(sample.size()));
}
BENCHMARK(BM_SniffQuoted)->Arg(4)->Arg(40)->Arg(400);

void BM_SniffPlain(benchmark::State& state) {
  const std::string sample = repeat(PLAIN_LINE, state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(vorn_cli::sniff(sample, std::nullopt));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(sample.size()));
}
BENCHMARK(BM_SniffPlain)->Arg(4)->Arg(40)->Arg(400);

void BM_BuildCsvTable(benchmark::State& state) {
  const std::string text = "name,note,n\n" + repeat("row,\"some words, quoted\",42\n", state.range(0));
  for (auto _ : state)
    benchmark::DoNotOptimize(vorn_cli::build_csv_table(text, std::nullopt, std::nullopt, std::nullopt, {}));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_BuildCsvTable)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// A streamed file's bytes turned into text in 64 KiB pieces: UTF-8 repair,
// line ends and sanitising, with each of them at work on every line.
void BM_FileTextDecoder(benchmark::State& state) {
  const std::string bytes = repeat("7,n\xC3\xA9me,\xE2\x82\r\n3.5,\"a \x1b[2J city\"\r", state.range(0));
  constexpr std::size_t PIECE = 65536;
  std::string text;
  for (auto _ : state) {
    vorn_cli::FileTextDecoder decoder(true);
    for (std::size_t at = 0; at < bytes.size(); at += PIECE) {
      text.clear();
      decoder.feed(std::string_view(bytes).substr(at, PIECE), text);
    }
    decoder.finish(text);
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_FileTextDecoder)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void run_file(benchmark::State& state, const char* name, const std::string& unit, const char* mode) {
  const std::string path = std::string("/tmp/vorn_content_bench_") + name + std::to_string(state.range(0));
  std::ofstream(path, std::ios::binary) << repeat(unit, state.range(0));
  const std::vector<std::string> argv = {mode, path};
  const std::vector<std::string> program = {"vorn"};
  ::setenv("COLUMNS", "80", 1);
  Silenced quiet;
  for (auto _ : state) benchmark::DoNotOptimize(vorn_cli::run_embedded(program, argv));
  state.SetBytesProcessed(state.iterations() * state.range(0) * static_cast<int64_t>(unit.size()));
  ::unlink(path.c_str());
}

void BM_RunCsv(benchmark::State& state) { run_file(state, "csv", "7,name7,3.5,\"a \x1b[2J city\"\n", "--csv"); }
BENCHMARK(BM_RunCsv)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

const std::string RECORD = "{\"time\":\"12:00\",\"level\":\"info\",\"msg\":\"hello \\u001b[31m\",\"n\":[1,2,{\"k\":null}]}\n";

void BM_RunJsonLines(benchmark::State& state) { run_file(state, "jsonl", RECORD, "--jsonl"); }
BENCHMARK(BM_RunJsonLines)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_RunLogRecords(benchmark::State& state) { run_file(state, "log", RECORD, "--log"); }
BENCHMARK(BM_RunLogRecords)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
