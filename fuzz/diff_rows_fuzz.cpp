// Diff rows of any text, spans and changed words, streamed (rows handed over
// as styled runs where they can be) and drawn through the text layout: both
// encode to the same bytes, unified, at the width and colours the first bytes
// choose.
//
// Input: a byte of flags (colours, kind mix), a byte of width, then rows
// separated by "\n"; in each row, bytes after a 0x01 give its spans (triples
// of start, end, style) and after a 0x02 its changed words (pairs of start,
// end), offsets taken modulo the row's length.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "vorn/console.h"
#include "vorn_ext/diff/view.h"

namespace {

class Encoded final : public vorn::SegmentSink {
 public:
  explicit Encoded(const vorn::Console& console) : encoder_(console) {}
  void write(std::span<vorn::Segment> segments) override { encoder_.append(text, segments); }
  void write_runs(bool newline, std::string_view line, std::span<const vorn::StyledRun> runs,
                  std::size_t) override {
    encoder_.append_runs(text, newline, line, runs);
  }
  std::string text;

 private:
  vorn::OutputEncoder encoder_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vorn_ext::diff;
  if (size > 8192) return 0;
  vorn::fuzz::Input in(data, size);
  const std::uint8_t flags = in.byte();
  const std::size_t width = 4 + in.byte() % 120;
  const vorn::Style styles[] = {vorn::Style::parse_or_null("red"), vorn::Style::parse_or_null("bold blue"),
                                vorn::Style::parse_or_null("italic"), vorn::Style::parse_or_null("green on black")};
  const std::string_view rest = in.rest();
  Block block;
  block.header = "@@ -1 +1 @@";
  std::size_t n = 0, at = 0;
  while (at <= rest.size() && block.rows.size() < 64) {
    std::size_t end = rest.find('\n', at);
    if (end == std::string_view::npos) end = rest.size();
    const std::string_view line = rest.substr(at, end - at);
    at = end + 1;
    const std::size_t spans_at = line.find('\x01');
    const std::string_view body = line.substr(0, spans_at);
    const std::string plain = vorn::fuzz::lossy_utf8(body);
    Row row;
    ++n;
    row.kind = static_cast<RowKind>((n + flags / 4) % 3);
    if (row.kind != RowKind::Added) row.old_number = n;
    if (row.kind != RowKind::Removed) row.new_number = n;
    row.text = vorn::Text(plain);
    if (spans_at != std::string_view::npos && !plain.empty()) {
      std::string_view marks = line.substr(spans_at + 1);
      const std::size_t words_at = marks.find('\x02');
      std::string_view words = words_at == std::string_view::npos ? std::string_view() : marks.substr(words_at + 1);
      marks = marks.substr(0, words_at);
      const std::size_t m = plain.size() + 1;
      for (std::size_t k = 0; k + 2 < marks.size(); k += 3) {
        const auto a = static_cast<unsigned char>(marks[k]) % m, b = static_cast<unsigned char>(marks[k + 1]) % m;
        row.text.stylize(styles[static_cast<unsigned char>(marks[k + 2]) % 4], a, b);
      }
      for (std::size_t k = 0; k + 1 < words.size(); k += 2) {
        const auto a = static_cast<unsigned char>(words[k]) % m, b = static_cast<unsigned char>(words[k + 1]) % m;
        if (a < b) row.emphasis.emplace_back(a, b);
      }
    }
    block.rows.push_back(std::move(row));
    if (end == rest.size()) break;
  }
  const std::vector<Block> blocks{block};
  const vorn::Console console = vorn::testing::detached_console(
      width, flags & 1 ? std::optional(vorn::ColorSystem::Truecolor) : std::optional<vorn::ColorSystem>());
  RenderOptions options;
  options.wrap = (flags & 2) == 0;
  std::string want;
  vorn::OutputEncoder(console).append(want, draw_blocks(console, console.options(), blocks, options));
  Encoded streamed(console);
  stream_blocks(console, console.options(), blocks, options, streamed);
  FUZZ_CHECK(streamed.text == want);
  return 0;
}
