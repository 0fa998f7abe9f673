// FIGfonts: reading any text fails only with one of the three errors (one
// line of message), or gives a font of height >= 1 with at least one glyph
// whose rows hold no more characters than the text (no allocation beyond the
// input's size, whatever height or comment count the header claims). Laying a
// text out gives rows below the width (or as wide as the one glyph of a banner
// line that does not fit), at most height rows per banner line,
// and the banner renderable puts no control character on the terminal.
//
// Input: width byte, justification byte, flags byte, then the rest: with flag
// bit 0 the banner text, drawn in the standard font; otherwise the banner text,
// a NUL, and the font text (the whole rest is the font when it has no NUL).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "vorn_art/figlet/banner.h"
#include "vorn_art/figlet/font.h"
#include "vorn_art/figlet/layout.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace fg = vorn_art::figlet;
  vorn::fuzz::Input in(data, size);
  const std::size_t width = in.byte() % 130;
  const auto justification = static_cast<fg::Justification>(in.byte() % 3);
  const bool standard = in.byte() & 1;
  const std::string_view rest = in.rest();

  std::string_view text = rest;
  std::string_view source;
  if (!standard) {
    const std::size_t nul = rest.find('\0');
    text = nul == std::string_view::npos ? std::string_view("Hi there\nx") : rest.substr(0, nul);
    source = nul == std::string_view::npos ? rest : rest.substr(nul + 1);
  }
  fg::FigletFont font = fg::FigletFont::standard();
  if (!standard) {
    auto parsed = fg::FigletFont::parse(source);
    if (!parsed) {
      FUZZ_CHECK(parsed.error().message().find('\n') == std::string::npos);
      return 0;
    }
    font = std::move(parsed).value();
    FUZZ_CHECK(font.height() >= 1);
    FUZZ_CHECK(font.glyph_count() >= 1);
    FUZZ_CHECK(font.stored_size() <= source.size());
    FUZZ_CHECK(static_cast<std::uint64_t>(font.height()) <= source.size());
  }

  const std::string banner = fg::render(text, font, width, justification);
  std::size_t rows = 0, codes = 0;
  char32_t c = 0;
  // A glyph wider than the line takes a banner line of its own.
  std::size_t widest = 0;
  for (std::size_t i = 0; i < text.size(); ++codes) {
    i += vorn::utf8::decode(text, i, c);
    if (const fg::Glyph* glyph = font.glyph(static_cast<std::uint32_t>(c))) widest = std::max(widest, glyph->width);
  }
  for (std::size_t start = 0; start < banner.size(); ++rows) {
    const std::size_t end = banner.find('\n', start);
    FUZZ_CHECK(end != std::string::npos);  // every row ends in a line feed
    const std::string_view row(banner.data() + start, end - start);
    FUZZ_CHECK(vorn::utf8::char_count(row) <= std::max(width == 0 ? 0 : width - 1, widest));
    start = end + 1;
  }
  // Every banner line is started by a character or a line feed of the text.
  FUZZ_CHECK(rows % static_cast<std::size_t>(font.height()) == 0);
  FUZZ_CHECK(rows / static_cast<std::size_t>(font.height()) <= 2 * codes + 1);

  fg::Figlet printed{std::string(text)};
  printed.font(std::move(font)).justification(justification).width(width);
  const vorn::Console& console = vorn::fuzz::console();
  for (const vorn::Segment& segment : printed.vorn_render(console, console.options())) {
    if (segment.text != "\n") FUZZ_CHECK(vorn::fuzz::controls_free(segment.text, ""));
  }
  return 0;
}
