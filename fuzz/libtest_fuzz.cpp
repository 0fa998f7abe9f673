// The test-runner JSON reader on any bytes: a run or a "libtest" error, never
// a crash. A run it gives writes as JUnit XML that reads back to the same
// counts, and left_right never fails on any text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_support.h"
#include "vorn_ext/diff/test_report/junit.h"
#include "vorn_ext/diff/test_report/libtest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace tr = vorn_ext::diff::test_report;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)tr::libtest::left_right(text);
  auto run = tr::libtest::parse(text);
  if (!run) {
    FUZZ_CHECK(run.error().format == "libtest");
    const std::string& m = run.error().message;
    FUZZ_CHECK(m == "no libtest JSON events" || m.starts_with("line "));
    return 0;
  }
  FUZZ_CHECK(run->duration == std::nullopt);
  auto back = tr::junit::parse(tr::junit::write(*run));
  FUZZ_CHECK(back.ok());
  FUZZ_CHECK(back->totals() == run->totals());
  FUZZ_CHECK(back->suites.size() == run->suites.size());
  return 0;
}
