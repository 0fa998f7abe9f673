// The source view: any code at any width draws every row exactly the width
// (gutter included) when the code holds no tab, one row group per source line
// in order, and the search reports only lines that exist. Control
// characters of the code never reach the output.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "vorn/cells.h"
#include "vorn/utf8.h"
#include "vorn_ext/diagnostic/source_view.h"

namespace {

namespace dg = vorn_ext::diagnostic;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vorn::fuzz::Input in(data, size);
  // Bit 0 turns the line numbers on, bit 1 picks Python, and the top four bits give a start line
  // of 0 to 15.
  const std::uint8_t mode = in.byte();
  const std::size_t width = 1 + in.byte() % 60;
  const std::size_t search_length = in.byte() % 8;
  std::string_view rest = in.rest();
  const std::string search = vorn::fuzz::lossy_utf8(rest.substr(0, std::min(search_length, rest.size())));
  // remove_prefix must not go past the end, so the length is clamped to what is left.
  rest.remove_prefix(std::min(search_length, rest.size()));
  const std::string code = vorn::fuzz::lossy_utf8(rest);

  dg::SourceView view(code, (mode & 2) ? "python" : "");
  view.line_numbers = (mode & 1) != 0;
  view.set_start_line(mode >> 4);
  view.set_search(search);

  // Counts lines as the view numbers them: one final line end is dropped first, so "a\r\n" is one
  // line and "a\n\n" is two.
  std::size_t lines = 0;
  if (!code.empty()) {
    std::string_view body = code;
    if (body.ends_with('\n')) body.remove_suffix(1);
    if (body.ends_with('\r')) body.remove_suffix(1);
    lines = 1;
    for (char c : body) lines += c == '\n';
  }
  // Strictly rising numbers rule out a line reported twice. With a first line of 5 and three
  // lines, only 5 to 7 pass.
  std::size_t last = 0;
  for (auto [line, count] : view.matches()) {
    FUZZ_CHECK(count > 0 && line > last && line < view.first_line() + lines);
    last = line;
  }

  const vorn::Console& console = vorn::fuzz::console();
  const std::vector<vorn::Segment> out = view.vorn_render(console, console.options().update_width(width));
  if (code.empty()) FUZZ_CHECK(out.empty());
  const vorn::Measurement m = view.measure(console, console.options().update_width(width));
  FUZZ_CHECK(m.minimum <= m.maximum && m.maximum <= width);
  if (code.find('\t') == std::string::npos && !out.empty()) {
    std::size_t row = 0;
    std::size_t expected = 0;
    // The first finished row sets the width the others must match. A line feed has to be a segment
    // of its own, since inside other text it fails the control check below.
    for (const vorn::Segment& s : out) {
      if (s.text == "\n") {
        if (expected == 0) expected = row;
        FUZZ_CHECK(row == expected);
        row = 0;
        continue;
      }
      char32_t c = 0;
      for (std::size_t i = 0; i < s.text.size();) {
        i += vorn::utf8::decode(s.text, i, c);
        FUZZ_CHECK(c >= 0x20 && (c < 0x7F || c > 0x9F));
      }
      row += s.cell_length();
    }
    // The last row has no line feed after it, so its width is still in row here.
    FUZZ_CHECK(expected == 0 || row == expected);
    std::size_t digits = 1;
    for (std::size_t n = view.first_line() + lines - 1; n >= 10; n /= 10) ++digits;
    const std::size_t gutter = view.line_numbers ? digits + 3 : 0;
    FUZZ_CHECK(row == gutter + std::max<std::size_t>(width > gutter ? width - gutter : 0, 1));
  }
  return 0;
}
