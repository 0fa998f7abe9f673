// Scaling of the data document readers: each reader on a generated document of
// n records (1x, 10x, 100x); time per byte should stay flat as n grows. The
// "_line" variants put the whole document on one line, which is where position
// bookkeeping would turn quadratic.
#include <benchmark/benchmark.h>

#include <string>

#include <fmt/format.h>

#include "vorn_ext/data/dotenv.h"
#include "vorn_ext/data/ini.h"
#include "vorn_ext/data/json.h"
#include "vorn_ext/data/parse.h"
#include "vorn_ext/data/select/jsonpath.h"
#include "vorn_ext/data/toml_doc.h"
#include "vorn_ext/data/xml.h"
#include "vorn_ext/data/yaml.h"

namespace {

using vorn_ext::data::DataResult;
using vorn_ext::data::Node;

// Multiplied by the benchmark argument: 1, 10 and 100 give 200, 2,000 and 20,000 records.
constexpr std::size_t BASE_RECORDS = 200;

std::string json_doc(std::size_t n) {
  std::string s = "[";
  for (std::size_t i = 0; i < n; ++i) {
    s += fmt::format("{}{{\"id\": {}, \"name\": \"r\\u00e9cord {}\", \"tags\": [\"a\", \"b\"], \"x\": {}.5, \"ok\": true}}",
                     i ? ",\n " : "", i, i, i);
  }
  return s + "]";
}

// The anchor b must stand before the items, because each record refers back to it with an alias.
std::string yaml_doc(std::size_t n) {
  std::string s = "base: &b {k: v, list: [1, 2]}\nitems:\n";
  for (std::size_t i = 0; i < n; ++i) {
    s += fmt::format("  - id: {}\n    name: \"record {}\"\n    tags: [a, b]\n    x: {}.5\n    ref: *b\n", i, i, i);
  }
  return s;
}

// The title has to come first: a key written after an [[item]] header would belong to that item.
// The value of when is unquoted, so it is read as a date-time and not as a string.
std::string toml_doc(std::size_t n) {
  std::string s = "title = \"bench\"\n";
  for (std::size_t i = 0; i < n; ++i) {
    s += fmt::format("[[item]]\nid = {}\nname = \"record {}\"\ntags = [\"a\", \"b\"]\nwhen = 1979-05-27T07:32:00Z\n",
                     i, i);
  }
  return s;
}

// One inline table holds all n keys, k0 to k199 at the smallest size, with no line break anywhere.
std::string toml_line(std::size_t n) {
  std::string s = "t = {";
  for (std::size_t i = 0; i < n; ++i) s += fmt::format("{}k{} = [{}, \"v\"]", i ? ", " : "", i, i);
  return s + "}";
}

// No line breaks are written, hence the _line name of its benchmark. Each record has an entity to
// decode in an attribute and two sibling elements of the same name.
std::string xml_doc(std::size_t n) {
  std::string s = "<?xml version=\"1.0\"?><items>";
  for (std::size_t i = 0; i < n; ++i) {
    s += fmt::format("<item id=\"{}\" kind=\"a&amp;b\"><name>record {}</name><tag>a</tag><tag>b</tag></item>", i, i);
  }
  return s + "</items>";
}

// Each section mixes both separators, = and :, and ends with an indented line that continues the
// path value.
std::string ini_doc(std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    s += fmt::format("# section {}\n[s{}]\nname = record {}\npath: /tmp/{}\n  continued\n\n", i, i, i, i);
  }
  return s;
}

// Each record writes two variables, so 200 records give 400: one exported and quoted, with a
// backslash escape and a trailing comment, and one bare.
std::string dotenv_doc(std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    s += fmt::format("# var {}\nexport VAR_{}=\"value {}\\n\" # note\nPLAIN_{}=x{}\n", i, i, i, i, i);
  }
  return s;
}

// The text is made once, outside the timing, and outlives every result read from it. The result is
// local to the loop body, so destroying it counts towards the measured time.
template <typename Make, typename Read>
void run(benchmark::State& state, Make make, Read read) {
  const std::string text = make(BASE_RECORDS * static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto r = read(text);
    // A reader that gave up early would look fast, so a failed read marks the benchmark as an
    // error.
    if (!r.ok()) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_json(benchmark::State& s) { run(s, json_doc, vorn_ext::data::json::parse); }
// The read that keeps only what a selection reaches (every record's name).
void BM_json_pruned(benchmark::State& s) {
  // Both objects are static, so they are built once per process and outside the timed loop. The
  // lambda below can use keep without capturing it only because of that.
  static const auto selector = vorn_ext::data::select::jsonpath::JsonPathSelector::parse("$[*].name").value();
  static const auto keep = vorn_ext::data::select::jsonpath::SelectionKeep::of(selector).value();
  run(s, json_doc, [](std::string_view t) { return vorn_ext::data::json::parse_pruned(t, keep); });
}
void BM_yaml(benchmark::State& s) { run(s, yaml_doc, vorn_ext::data::yaml::parse); }
void BM_toml(benchmark::State& s) { run(s, toml_doc, vorn_ext::data::toml_doc::parse); }
void BM_toml_line(benchmark::State& s) { run(s, toml_line, vorn_ext::data::toml_doc::parse); }
void BM_xml_line(benchmark::State& s) { run(s, xml_doc, vorn_ext::data::xml::parse); }
void BM_ini(benchmark::State& s) { run(s, ini_doc, vorn_ext::data::ini::parse); }
void BM_dotenv(benchmark::State& s) {
  // The lambda fixes the second argument, since run calls its reader with the text alone.
  run(s, dotenv_doc, [](std::string_view t) { return vorn_ext::data::dotenv::parse_with(t, false); });
}
// Uses the same text as BM_yaml at each size, so the cost of detection can be set against that of
// a full parse. The detected format is not checked.
void BM_detect_yaml(benchmark::State& s) {
  const std::string text = yaml_doc(BASE_RECORDS * static_cast<std::size_t>(s.range(0)));
  for (auto _ : s) benchmark::DoNotOptimize(vorn_ext::data::Format::detect(text));
  s.SetBytesProcessed(static_cast<std::int64_t>(s.iterations() * text.size()));
}

}  // namespace

BENCHMARK(BM_json)->Arg(1)->Arg(10)->Arg(100);
BENCHMARK(BM_json_pruned)->Arg(1)->Arg(10)->Arg(100);
BENCHMARK(BM_yaml)->Arg(1)->Arg(10)->Arg(100);
BENCHMARK(BM_toml)->Arg(1)->Arg(10)->Arg(100);
BENCHMARK(BM_toml_line)->Arg(1)->Arg(10)->Arg(100);
BENCHMARK(BM_xml_line)->Arg(1)->Arg(10)->Arg(100);
BENCHMARK(BM_ini)->Arg(1)->Arg(10)->Arg(100);
BENCHMARK(BM_dotenv)->Arg(1)->Arg(10)->Arg(100);
BENCHMARK(BM_detect_yaml)->Arg(1)->Arg(10)->Arg(100);
