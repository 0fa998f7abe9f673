// Reading, writing and printing a generated JSON document of about 5 MB.
//
// With VORN_JSON_BENCH_OUT=path the document is also written to that file, so
// that other tools can be timed on the same input (bench/json_compare.sh).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "silenced.h"
#include "vorn/console.h"
#include "vorn/json.h"
#include "vorn/json_render.h"

namespace {

// Deterministic records with strings (ASCII, escapes, non-ASCII), integers,
// floats, booleans, nulls and nested containers.
std::string make_document(std::size_t target_bytes) {
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  static const char* const words[] = {"alpha", "beta", "gamma", "delta", "\xC3\xA9t\xC3\xA9",
                                      "\xE6\x97\xA5\xE6\x9C\xAC", "tab\\there", "quote\\\"d",
                                      "line\\nbreak", "\xF0\x9F\x98\x80"};
  std::string doc = "[";
  std::size_t id = 0;
  while (doc.size() < target_bytes) {
    if (id != 0) doc += ", ";
    doc += "{\"id\": " + std::to_string(id++);
    doc += ", \"name\": \"";
    for (int w = 0; w < 3; ++w) {
      if (w) doc += ' ';
      doc += words[next() % 10];
    }
    doc += "\", \"score\": " + std::to_string(static_cast<double>(next() % 1000000) / 997.0);
    doc += ", \"ratio\": " + std::to_string(static_cast<double>(next() % 1000) * 1e-7);
    doc += ", \"active\": ";
    doc += next() % 2 ? "true" : "false";
    doc += ", \"parent\": null, \"tags\": [";
    const int tags = static_cast<int>(next() % 5);
    for (int t = 0; t < tags; ++t) {
      if (t) doc += ", ";
      doc += "\"t" + std::to_string(next() % 100) + "\"";
    }
    doc += "], \"pos\": {\"x\": " + std::to_string(next() % 4096) +
           ", \"y\": " + std::to_string(static_cast<std::int64_t>(next() % 4096) - 2048) +
           ", \"deep\": [[1, 2], {\"k\": [3.5, -0.25]}]}}";
  }
  doc += "]";
  return doc;
}

const std::string& document() {
  static const std::string doc = [] {
    std::string d = make_document(5u << 20);
    if (const char* out = std::getenv("VORN_JSON_BENCH_OUT")) {
      if (std::FILE* f = std::fopen(out, "wb")) {
        std::fwrite(d.data(), 1, d.size(), f);
        std::fclose(f);
      }
    }
    return d;
  }();
  return doc;
}

void BM_JsonParse(benchmark::State& state) {
  const std::string& doc = document();
  for (auto _ : state) {
    auto node = vorn::json::Parser::parse(doc);
    benchmark::DoNotOptimize(node.ok());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_JsonParse)->Unit(benchmark::kMillisecond);

void BM_JsonDumps(benchmark::State& state) {
  const std::string& doc = document();
  auto node = vorn::json::Parser::parse(doc);
  if (!node.ok()) {
    state.SkipWithError("document does not parse");
    return;
  }
  vorn::json::JsonOptions options;
  options.ensure_ascii = state.range(0) != 0;
  for (auto _ : state) {
    vorn::json::Dumped d = vorn::json::dumps(node.value(), options);
    benchmark::DoNotOptimize(d.text.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_JsonDumps)->Arg(0)->Arg(1)->ArgName("ensure_ascii")->Unit(benchmark::kMillisecond);

void BM_JsonParseAndDump(benchmark::State& state) {
  const std::string& doc = document();
  const vorn::json::JsonOptions options;  // indent of two spaces
  for (auto _ : state) {
    auto node = vorn::json::Parser::parse(doc);
    vorn::json::Dumped d = vorn::json::dumps(node.value(), options);
    benchmark::DoNotOptimize(d.text.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_JsonParseAndDump)->Unit(benchmark::kMillisecond);

vorn::Console truecolor_console(std::size_t width) {
  vorn::ConsoleBuilder builder;
  builder.width = width;
  builder.is_terminal = true;
  builder.color_system = std::optional<vorn::ColorSystem>(vorn::ColorSystem::Truecolor);
  return builder.build();
}

// What `vorn file.json` does on a truecolor terminal 100 columns wide: parse,
// write, highlight, render and encode the output (written to /dev/null).
void BM_JsonPrint(benchmark::State& state) {
  const std::string& doc = document();
  const vorn::Console console = truecolor_console(100);
  bench::Silenced quiet;
  for (auto _ : state) {
    auto json = vorn::json::Json::create(doc);
    console.print(json.value());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_JsonPrint)->Unit(benchmark::kMillisecond);

// A second print of an already written document: render and encode only.
void BM_JsonReprint(benchmark::State& state) {
  const std::string& doc = document();
  const vorn::Console console = truecolor_console(100);
  auto json = vorn::json::Json::create(doc);
  bench::Silenced quiet;
  console.print(json.value());
  for (auto _ : state) console.print(json.value());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_JsonReprint)->Unit(benchmark::kMillisecond);

// Printing at 1x, 10x and 100x the size: the time grows with the document and
// the memory held stays that of the output text, not of its segments.
void BM_JsonPrintScaling(benchmark::State& state) {
  const std::string doc = make_document(static_cast<std::size_t>(state.range(0)));
  const vorn::Console console = truecolor_console(100);
  auto json = vorn::json::Json::create(doc);
  bench::Silenced quiet;
  for (auto _ : state) console.print(json.value());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_JsonPrintScaling)->Arg(50 << 10)->Arg(500 << 10)->Arg(5 << 20)->Unit(benchmark::kMillisecond);

}  // namespace
