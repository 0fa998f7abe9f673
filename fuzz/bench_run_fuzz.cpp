// The benchmark-run reader on any bytes: a run, or an error that names its
// line and column (or the schema it refuses), never a crash. A run read
// writes back as JSON that reads again as the same run, and its comparison
// with itself has one row per measurement and draws no control character
// whatever its names hold.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "vorn/json.h"
#include "vorn_ext/qa/bench/compare.h"
#include "vorn_ext/qa/bench/run.h"
#include "vorn_ext/qa/common_text.h"

namespace bench_run_fuzz {

bool ends_with_position(const std::string& message) {
  const std::size_t at = message.rfind(" at line ");
  if (at == std::string::npos || at == 0) return false;
  const std::size_t column = message.find(" column ", at);
  return column != std::string::npos && column + 8 < message.size();
}

bool inert(const std::string& plain) {
  for (unsigned char c : plain)
    if ((c < 0x20 && c != '\n') || c == 0x7f) return false;
  return plain.find("\xC2\x9B") == std::string::npos && plain.find("\xC2\x9D") == std::string::npos;
}

}  // namespace bench_run_fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace bench = vorn_ext::qa::bench;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto run = bench::BenchRun::from_json(text);
  if (!run) {
    const std::string& message = run.error().message;
    FUZZ_CHECK(bench_run_fuzz::ends_with_position(message) || message.rfind("bench run schema ", 0) == 0);
    return 0;
  }
  FUZZ_CHECK(run->schema_version <= bench::SCHEMA_VERSION);
  auto again = bench::BenchRun::from_json(vorn_ext::qa::compact_json(run->to_json()));
  FUZZ_CHECK(again.ok());
  FUZZ_CHECK(*again == *run);
  if (size < 4096) {
    const bench::Comparison comparison = bench::compare(*run, *run, {});
    // Every name of a run is in the run: one row per measurement, none New.
    FUZZ_CHECK(comparison.rows.size() == run->measurements.size());
    const vorn::Console& console = vorn::fuzz::console();
    FUZZ_CHECK(bench_run_fuzz::inert(vorn::Console::segments_to_plain(
        bench::ComparisonView(comparison).vorn_render(console, console.options().update_width(60)))));
  }
  return 0;
}
