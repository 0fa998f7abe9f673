// Untrusted text with its colours kept (controls::keep_colors) and names made
// one line (controls::name): the only escapes left open SGR sequences, no
// other control survives, both are idempotent, and the decoded text holds
// nothing a terminal would obey. The first byte chooses whether carriage
// returns are kept. With every decoder escape kept (controls::keep_escapes,
// the pager's input) the decoded text is as safe, and links stay links; so it
// is with a manual page's overstrikes made styles first, which a second pass
// leaves as they are.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "vorn/ansi.h"
#include "vorn/utf8.h"
#include "vorn_cli/controls.h"

namespace {

// Whether every ESC opens a complete SGR sequence and every other control is
// a tab, a line feed or (when kept) a carriage return.
bool only_colors(std::string_view text, bool carriage_returns) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == 0x1b) {
      std::size_t j = i + 1;
      if (j >= text.size() || text[j] != '[') return false;
      for (++j; j < text.size() && text[j] != 'm'; ++j)
        if (!((text[j] >= '0' && text[j] <= '9') || text[j] == ';' || text[j] == ':')) return false;
      if (j >= text.size()) return false;
      i = j;
    } else if (c == '\r') {
      if (!carriage_returns) return false;
    } else if ((c < 0x20 && c != '\t' && c != '\n') || c == 0x7f) {
      return false;
    }
  }
  return vorn::utf8::is_valid(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool carriage_returns = (data[0] & 1) != 0;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);

  const std::string kept = vorn_cli::controls::keep_colors(input, carriage_returns);
  FUZZ_CHECK(only_colors(kept, carriage_returns));
  FUZZ_CHECK(vorn_cli::controls::keep_colors(kept, carriage_returns) == kept);
  const vorn::Text decoded = vorn::from_ansi(kept);
  FUZZ_CHECK(vorn::utf8::terminal_safe_prefix(decoded.plain()) == decoded.plain().size());
  for (const vorn::Span& span : decoded.spans()) FUZZ_CHECK(span.start <= span.end && span.end <= decoded.plain().size());

  const std::string escapes = vorn_cli::controls::keep_escapes(input);
  FUZZ_CHECK(vorn::utf8::is_valid(escapes));
  FUZZ_CHECK(vorn_cli::controls::keep_escapes(escapes) == escapes);
  const vorn::Text read = vorn::from_ansi(escapes);
  FUZZ_CHECK(vorn::utf8::terminal_safe_prefix(read.plain()) == read.plain().size());

  // A manual page's overstrikes as styles, before the pager keeps the
  // escapes: once is enough, and what the decoder makes of it is as safe.
  const std::string text = vorn::fuzz::lossy_utf8(input);
  const std::string struck = vorn_cli::controls::overstrikes_as_styles(text);
  FUZZ_CHECK(vorn::utf8::is_valid(struck));
  FUZZ_CHECK(vorn_cli::controls::overstrikes_as_styles(struck) == struck);
  if (text.find('\b') == std::string::npos) FUZZ_CHECK(struck == text);
  const vorn::Text paged = vorn::from_ansi(vorn_cli::controls::keep_escapes(struck));
  FUZZ_CHECK(vorn::utf8::terminal_safe_prefix(paged.plain()) == paged.plain().size());

  const std::string name = vorn_cli::controls::name(input);
  FUZZ_CHECK(name.find_first_of(std::string_view("\n\t\r\x1b\0", 5)) == std::string::npos);
  FUZZ_CHECK(vorn::utf8::terminal_safe_prefix(name) == name.size());
  FUZZ_CHECK(vorn_cli::controls::name(name) == name);
  return 0;
}
