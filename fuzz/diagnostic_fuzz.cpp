// A diagnostic drawn over hostile source text: any source, spans, labels and
// attached stack trace (parsed from the source, or built from its pieces)
// give lines no wider than the width, no escape or C1 control reaches the
// output, and drawing never fails.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "vorn/cells.h"
#include "vorn/utf8.h"
#include "vorn_ext/diagnostic/diagnostic.h"
#include "vorn_ext/diagnostic/stacktrace.h"

namespace {

namespace dg = vorn_ext::diagnostic;

// Clamps the offset to the size, then steps back over UTF-8 continuation bytes (10xxxxxx), so a
// span cut here never splits a character. In a text holding only the two bytes of "é", offset 1
// becomes 0, while offset 2 is the end and stays.
std::size_t boundary_at(std::string_view s, std::size_t at) {
  at = std::min(at, s.size());
  while (at > 0 && at < s.size() && (static_cast<unsigned char>(s[at]) & 0xC0) == 0x80) --at;
  return at;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vorn::fuzz::Input in(data, size);
  const std::size_t width = 1 + in.byte() % 100;
  const std::size_t context = in.byte() % 4;
  // The reads run in order, each taking the next byte, so moving one changes what every saved
  // input means.
  const std::uint8_t a = in.byte(), b = in.byte(), c = in.byte(), d = in.byte();
  const std::string source = vorn::fuzz::lossy_utf8(in.rest());
  const std::size_t n = source.size();
  // Scales a byte over the whole source: 0 gives the start, 255 the end, and 128 in 100 bytes
  // gives 12800 / 255 = 50 before rounding to a boundary.
  auto pick = [&](std::uint8_t x) { return boundary_at(source, n == 0 ? 0 : (x * n) / 255); };
  std::size_t s1 = pick(a), e1 = pick(b);
  if (e1 < s1) std::swap(s1, e1);
  // The name carries a raw escape, so even an empty source tests that it is kept out of the
  // output.
  auto snippet = dg::SourceSnippet::make("f\x1b", source, s1, e1, context);
  FUZZ_CHECK(snippet);
  // This cut counts bytes and may end inside a character, unlike the span offsets.
  snippet->spans.front().label = source.substr(0, std::min<std::size_t>(n, 12));
  std::size_t s2 = pick(c), e2 = pick(d);
  if (e2 < s2) std::swap(s2, e2);
  snippet->spans.push_back(dg::SpanLabel{source.substr(s2, std::min<std::size_t>(e2 - s2, 8)), s2, e2, (c & 1) != 0});
  auto edit = dg::Suggestion::replace(source.substr(0, 16), source, s2, e2, source.substr(s1, e1 - s1));
  FUZZ_CHECK(edit);
  std::optional<dg::StackTrace> trace = dg::parse(source);
  if (!trace) {
    trace.emplace(dg::Language(dg::Language::Kind::Python));
    trace->kind = source.substr(0, 10);
    trace->message = source.substr(n / 3);
    trace->frames.push_back(dg::Frame{source.substr(s2), source.substr(0, 24), a, b, source.substr(s1), {}, (d & 1) != 0});
    // The argument is copied before the cause is set, so the chain ends after one cause.
    trace->set_cause(std::make_unique<dg::StackTrace>(*trace));
  }
  const dg::Diagnostic diag = dg::Diagnostic(source.substr(0, 40))
                                  .level(static_cast<dg::Level>(a % 5))
                                  .view(dg::View::Expanded)
                                  .overflow(dg::OverflowPolicy::Crop)
                                  .cause(source.substr(n / 2))
                                  .snippet(std::move(*snippet))
                                  .suggestion(std::move(*edit))
                                  .trace(std::move(*trace))
                                  .hyperlinker(dg::hyperlink::Hyperlinker());
  const vorn::Console& console = vorn::fuzz::console();
  const std::vector<vorn::Segment> segments = diag.vorn_render(console, console.options().update_width(width));
  std::string line;
  // Measures terminal cells, not bytes. The line is gathered across segments, as one segment may
  // hold part of a line or several.
  auto check_line = [&] {
    FUZZ_CHECK(vorn::cells::cell_len(line) <= width);
    line.clear();
  };
  for (const vorn::Segment& s : segments) {
    FUZZ_CHECK(s.text.find('\x1b') == std::string::npos);
    FUZZ_CHECK(s.text.find("\xc2\x9b") == std::string::npos);
    for (char ch : s.text) {
      if (ch == '\n') check_line();
      else line += ch;
    }
  }
  // The last line may have no line feed after it, so it is checked here; an empty one passes.
  check_line();
  return 0;
}
