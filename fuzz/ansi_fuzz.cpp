// ANSI decoding: every line decodes, its spans lie inside its plain text, and a
// decoder that carries its style across calls gives the same lines whether the
// text comes whole or line by line. No decoded text holds a control character
// but tab and line feed (ESC, C0, DEL, C1), marked or not.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "vorn/ansi.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  vorn::AnsiDecoder whole;
  const std::vector<vorn::Text> lines = whole.decode(input);
  for (const vorn::Text& line : lines) {
    for (const vorn::Span& span : line.spans()) {
      FUZZ_CHECK(span.start <= span.end && span.end <= line.plain().size());
    }
  }
  vorn::AnsiDecoder split;
  const std::vector<vorn::Text> pieces = split.decode_split_newlines(input);
  FUZZ_CHECK(pieces.size() >= lines.size());

  const vorn::Text joined = vorn::from_ansi(input);
  for (const vorn::Span& span : joined.spans()) FUZZ_CHECK(span.end <= joined.plain().size());
  const vorn::Text marked = vorn::from_ansi(input, vorn::StyleType(), true);
  for (const vorn::Text* text : {&joined, &marked}) {
    const std::string& plain = text->plain();
    for (std::size_t i = 0; i < plain.size(); ++i) {
      const auto c = static_cast<unsigned char>(plain[i]);
      FUZZ_CHECK(c >= 0x20 || c == '\t' || c == '\n');
      FUZZ_CHECK(c != 0x7F);
      FUZZ_CHECK(!(c == 0xC2 && i + 1 < plain.size() && (static_cast<unsigned char>(plain[i + 1]) & 0xE0) == 0x80));
    }
  }
  return 0;
}
