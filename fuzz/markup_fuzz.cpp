// Console markup: the parse never fails other than with a markup error, its
// spans lie inside the plain text on character boundaries, and any text escaped
// with markup::escape reads back exactly between two tags, and alone.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "vorn/markup.h"
#include "vorn/utf8.h"

namespace {

bool on_boundary(std::string_view s, std::size_t at) {
  return at == s.size() || (static_cast<unsigned char>(s[at]) & 0xC0) != 0x80;
}

void check_spans(const vorn::Text& text) {
  const std::string& plain = text.plain();
  for (const vorn::Span& span : text.spans()) {
    FUZZ_CHECK(span.start <= span.end && span.end <= plain.size());
    // (A stray byte of malformed text is a character of its own.)
    if (vorn::utf8::is_valid(plain)) FUZZ_CHECK(on_boundary(plain, span.start) && on_boundary(plain, span.end));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  for (const bool emoji : {false, true}) {
    vorn::VornResult<vorn::Text> parsed = vorn::markup::render_inner(input, emoji);
    if (parsed) {
      check_spans(*parsed);
    } else {
      FUZZ_CHECK(parsed.error().kind() == vorn::VornError::Kind::Markup);
    }
  }

  std::string expected;
  vorn::markup::push_plain(expected, input);

  // Alone, escaped text reads back too, unless it ends in a backslash: escape
  // doubles that run for the tag that may follow, and with none following the
  // run stays as written.
  if (!input.empty() && input.back() != '\\') {
    vorn::VornResult<vorn::Text> alone = vorn::markup::render(vorn::markup::escape(input));
    FUZZ_CHECK(alone.ok() && alone->plain() == expected && alone->spans().empty());
  }

  vorn::VornResult<vorn::Text> back = vorn::markup::render("[b]" + vorn::markup::escape(input) + "[/b]");
  FUZZ_CHECK(back.ok());
  FUZZ_CHECK(back->plain() == expected);
  FUZZ_CHECK(back->spans().size() == 1);
  FUZZ_CHECK(back->spans()[0].start == 0 && back->spans()[0].end == expected.size());
  return 0;
}
