// The JUnit reader on any bytes: a run or a "junit" error, never a crash. A
// run written back by the writer always reads again, and from there writing
// and reading reach a fixed point; the failure report of the run draws no
// control character.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_support.h"
#include "vorn_ext/diff/test_report/junit.h"
#include "vorn_ext/diff/test_report/report.h"

namespace {

// Only line feeds and printable text reach the terminal.
bool inert(const std::string& plain) {
  for (unsigned char c : plain)
    if ((c < 0x20 && c != '\n') || c == 0x7f) return false;
  return plain.find("\xC2\x9B") == std::string::npos && plain.find("\xC2\x9D") == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace tr = vorn_ext::diff::test_report;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto first = tr::junit::parse(text);
  if (!first) {
    FUZZ_CHECK(first.error().format == "junit" && !first.error().message.empty());
    return 0;
  }
  const std::string written = tr::junit::write(*first);
  auto second = tr::junit::parse(written);
  FUZZ_CHECK(second.ok());
  const std::string again = tr::junit::write(*second);
  auto third = tr::junit::parse(again);
  FUZZ_CHECK(third.ok());
  FUZZ_CHECK(*third == *second);
  FUZZ_CHECK(tr::junit::write(*third) == again);
  if (size < 4096) {
    const vorn::Console& console = vorn::fuzz::console();
    tr::TestReport report(std::move(*first));
    report.show_passed = true;
    FUZZ_CHECK(inert(vorn::Console::segments_to_plain(report.vorn_render(console, console.options().update_width(40)))));
  }
  return 0;
}
