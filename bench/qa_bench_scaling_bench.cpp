// Scaling of the benchmark-run paths that take outside input: the run-file
// reader (BenchRun::from_json) over runs of 1,000, 10,000 and 100,000
// measurements (about 0.15, 1.5 and 15 MB), hostile run files at 1x, 10x and
// 100x (one name of escapes, an ignored value nested at the depth cap, a long
// ignored array), the comparison of two such runs, its view drawn, and the
// harness-directory reader over 10, 100 and 1,000 benchmark folders, and
// the explanation of a text of 100, 1,000 and 10,000 long coloured lines on
// a narrow ASCII target without colour or links (every step of it). Each
// case prints its CPU and wall time (best of three) and the growth per 10x
// (near 10x is linear).
//
//   cmake -B build -G Ninja -DVORN_BUILD_BENCH=ON && ninja -C build qa_bench_scaling_bench
//   build/qa_bench_scaling_bench
//
// Own main, no Google Benchmark loop.
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench_timing.h"
#include "test_support.h"
#include "vorn/console.h"
#include "vorn_ext/qa/bench/compare.h"
#include "vorn_ext/qa/bench/run.h"
#include "vorn_ext/qa/explain.h"
#include "vorn_ext/target.h"
#include "vorn/text.h"
#include "vorn/text_render.h"

namespace {

namespace bench = vorn_ext::qa::bench;

using vorn_bench::best_of;
using vorn_bench::clock_of;
using vorn_bench::Timing;

std::string run_file(std::size_t measurements, double scale) {
  std::string out = R"({"schema_version":1,"created":"2026-12-16T10:00:00Z","host":"ci","measurements":[)";
  for (std::size_t i = 0; i < measurements; ++i) {
    if (i > 0) out += ',';
    const double mean = 1000.0 + double(i % 977) * scale;
    out += fmt::format(
        R"({{"name":"group_{}/case_{}","samples":100,"mean":{},"median":{},"stddev":12.5,"p95":{},"min":{},"max":{},"unit":"ns","extra":[1,2]}})",
        i / 100, i, mean, mean - 3, mean + 40, mean - 90, mean + 200);
  }
  return out + "]}";
}

std::string escaped_name(std::size_t bytes) {
  std::string name;
  while (name.size() < bytes) name += "\\u00e9\\n\\\"";
  return R"({"schema_version":1,"created":"t","measurements":[{"name":")" + name +
         R"(","samples":1,"mean":1,"median":1,"stddev":0,"p95":1,"min":1,"max":1,"unit":"ns"}]})";
}

// `copies` ignored members, each an array nested 120 deep.
std::string deep_ignored(std::size_t copies) {
  std::string out = R"({"schema_version":1,"created":"t","measurements":[])";
  for (std::size_t i = 0; i < copies; ++i) {
    out += ",\"x" + std::to_string(i) + "\":" + std::string(120, '[') + std::string(120, ']');
  }
  return out + "}";
}

std::string long_ignored(std::size_t elements) {
  std::string out = R"({"schema_version":1,"created":"t","measurements":[],"notes":[)";
  for (std::size_t i = 0; i < elements; ++i) out += i ? ",{\"a\":[true,null,-1.5e3]}" : "{\"a\":[]}";
  return out + "]}";
}

void harness_tree(const std::filesystem::path& root, std::size_t benchmarks) {
  std::filesystem::remove_all(root);
  for (std::size_t i = 0; i < benchmarks; ++i) {
    const auto folder = root / fmt::format("group_{}", i / 10) / fmt::format("case_{}", i) / "new";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "estimates.json")
        << R"({"mean":{"point_estimate":1200.5},"median":{"point_estimate":1190},"std_dev":{"point_estimate":8}})";
    std::ofstream(folder / "sample.json") << R"({"iters":[1,2,3,4,5,6,7,8],"times":[1200,2400,3600,4800,6000,7200,8400,9600]})";
  }
}

void series(const char* label, const std::vector<std::size_t>& sizes,
            const std::function<std::function<void()>(std::size_t)>& prepare) {
  std::printf("%s\n", label);
  double previous_cpu = 0;
  for (const std::size_t n : sizes) {
    const std::function<void()> work = prepare(n);
    const Timing t = best_of(3, work);
    std::printf("  %9zu  cpu %9.4f s  wall %9.4f s", n, t.cpu, t.wall);
    if (previous_cpu > 0) std::printf("  x%.1f cpu", t.cpu / previous_cpu);
    std::printf("\n");
    previous_cpu = t.cpu;
  }
}

}  // namespace

int main() {
  series("from_json, measurements", {1000, 10000, 100000}, [](std::size_t n) {
    auto text = std::make_shared<std::string>(run_file(n, 1.0));
    return [text] {
      auto run = bench::BenchRun::from_json(*text);
      if (!run || run->measurements.empty()) std::abort();
    };
  });
  series("from_json, one name of escapes (bytes)", {100'000, 1'000'000, 10'000'000}, [](std::size_t n) {
    auto text = std::make_shared<std::string>(escaped_name(n));
    return [text] {
      if (!bench::BenchRun::from_json(*text)) std::abort();
    };
  });
  series("from_json, ignored values nested 120 deep", {100, 1000, 10000}, [](std::size_t n) {
    auto text = std::make_shared<std::string>(deep_ignored(n));
    return [text] {
      if (!bench::BenchRun::from_json(*text)) std::abort();
    };
  });
  series("from_json, one long ignored array", {10000, 100000, 1000000}, [](std::size_t n) {
    auto text = std::make_shared<std::string>(long_ignored(n));
    return [text] {
      if (!bench::BenchRun::from_json(*text)) std::abort();
    };
  });
  series("compare, measurements per run", {1000, 10000, 100000}, [](std::size_t n) {
    auto base = std::make_shared<bench::BenchRun>(bench::BenchRun::from_json(run_file(n, 1.0)).value());
    auto cand = std::make_shared<bench::BenchRun>(bench::BenchRun::from_json(run_file(n, 1.3)).value());
    return [base, cand] {
      if (bench::compare(*base, *cand, {}).rows.empty()) std::abort();
    };
  });
  series("ComparisonView, rows", {100, 1000, 10000}, [](std::size_t n) {
    auto base = bench::BenchRun::from_json(run_file(n, 1.0)).value();
    auto cand = bench::BenchRun::from_json(run_file(n, 1.3)).value();
    auto cmp = std::make_shared<bench::Comparison>(bench::compare(base, cand, {}));
    return [cmp] {
      const vorn::Console console = vorn::testing::make_console(120);
      if (bench::ComparisonView(*cmp).vorn_render(console, console.options()).empty()) std::abort();
    };
  });
  const auto root = std::filesystem::temp_directory_path() / fmt::format("qa_bench_harness_{}", ::getpid());
  series("from_harness_dir, benchmark folders", {10, 100, 1000}, [root](std::size_t n) {
    harness_tree(root, n);
    return [root, n] {
      auto run = bench::BenchRun::from_harness_dir(root.string());
      if (!run || run->measurements.size() != n) std::abort();
    };
  });
  std::filesystem::remove_all(root);
  series("explain, lines of 120 cells on an ASCII 40-cell target", {100, 1000, 10000}, [](std::size_t n) {
    vorn::Text text;
    for (std::size_t i = 0; i < n; ++i) {
      text.append(fmt::format("line {} of café ünïcode words ", i), vorn::Style::parse(i % 2 ? "#ff8700" : "blue").value());
      text.append(std::string(80, 'x'), vorn::Style().with_link(fmt::format("https://example.com/{}", i % 7)));
      text.append("\n");
    }
    auto renderable = std::make_shared<vorn::TextRenderable>(std::move(text));
    return [renderable] {
      vorn_ext::target::RenderTarget t;
      t.width = 40;
      t.color_system = std::nullopt;
      t.unicode = false;
      t.hyperlinks = false;
      if (vorn_ext::qa::explain::explain(*renderable, t).events.empty()) std::abort();
    };
  });
  return 0;
}
