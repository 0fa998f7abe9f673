// Stress rendering of a markup text taken from the input: it never fails,
// makes one render per width and height, reports issues only at the widths
// asked for, and every issue detail is free of control characters (lines and
// lost characters appear only as escaped literals), as is the drawn report.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "vorn/markup.h"
#include "vorn/text.h"
#include "vorn/text_render.h"
#include "vorn_ext/qa/stress.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace qs = vorn_ext::qa::stress;
  vorn::fuzz::Input in(data, size);
  const std::uint8_t flags = in.byte();
  const std::string text = vorn::fuzz::lossy_utf8(in.rest().substr(0, 4096));
  vorn::VornResult<vorn::Text> parsed = vorn::markup::render(text);
  const vorn::TextRenderable renderable(parsed ? std::move(parsed).value() : vorn::Text(text));

  qs::StressOptions options;
  options.widths = {static_cast<std::size_t>(flags % 7), 1, 5, 20};
  options.heights = {std::nullopt, 3};
  options.unicode = (flags & 0x10) == 0;
  options.strict_minimum = (flags & 0x20) != 0;
  options.line_tolerance = (flags >> 6) & 1;
  const qs::StressReport report = qs::stress(renderable, options);

  const std::size_t distinct = (flags % 7 == 1 || flags % 7 == 5) ? 3 : 4;
  FUZZ_CHECK(report.renders == distinct * 2);
  for (const qs::Issue& issue : report.issues) {
    FUZZ_CHECK(issue.width == flags % 7 || issue.width == 1 || issue.width == 5 ||
               issue.width == 20);
    FUZZ_CHECK(vorn::fuzz::controls_free(issue.detail, ""));
  }
  const vorn::Console& console = vorn::fuzz::console();
  std::string drawn;
  for (const vorn::Segment& s : report.vorn_render(console, console.options())) drawn += s.text;
  FUZZ_CHECK(vorn::fuzz::controls_free(drawn, "\n"));
  return 0;
}
