// Sanitising and strict decoding: after the sanitisers no C0 control but tab
// and line feed, no C1 control and no bidirectional control is left (none at
// all on a single line); the decoder's text keeps only complete CSI sequences;
// strict decoding gives valid UTF-8 or an error.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "vorn/utf8.h"
#include "vorn_ext/encoding.h"
#include "vorn_ext/sanitize.h"

namespace {

namespace sz = vorn_ext::sanitize;

// Whether `text` holds no control character but those `allowed` lets through.
template <class Allowed>
bool inert(std::string_view text, bool bidi_too, Allowed allowed) {
  char32_t c;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = vorn::utf8::scan(text, i, c);
    if (n == 0) return false;
    const bool control = c < 0x20 || (c >= 0x7F && c <= 0x9F);
    if (control && !allowed(c)) return false;
    if (bidi_too && sz::is_bidi_control(c)) return false;
    i += n;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto tab_lf = [](char32_t c) { return c == '\t' || c == '\n'; };
  FUZZ_CHECK(inert(sz::sanitize_terminal_controls(text), false, tab_lf));
  FUZZ_CHECK(inert(sz::sanitize_terminal_and_bidi_controls(text), true, tab_lf));
  FUZZ_CHECK(inert(sz::sanitize_single_line(text), true, [](char32_t) { return false; }));

  // Every ESC left starts a complete CSI sequence.
  const std::string decoded = sz::sanitize_ansi_for_decoder(text);
  FUZZ_CHECK(inert(decoded, false, [](char32_t c) { return c == '\t' || c == '\n' || c == '\r' || c == 0x1B; }));
  for (std::size_t i = decoded.find('\x1b'); i != std::string::npos; i = decoded.find('\x1b', i + 1)) {
    FUZZ_CHECK(i + 1 < decoded.size() && decoded[i + 1] == '[');
    std::size_t j = i + 2;
    while (j < decoded.size() && decoded[j] >= 0x30 && decoded[j] <= 0x3F) ++j;
    while (j < decoded.size() && decoded[j] >= 0x20 && decoded[j] <= 0x2F) ++j;
    FUZZ_CHECK(j < decoded.size() && decoded[j] >= 0x40 && decoded[j] <= 0x7E);
  }

  namespace en = vorn_ext::encoding;
  for (en::Encoding e : {en::Encoding::Utf8, en::Encoding::Utf16, en::Encoding::Utf16Le, en::Encoding::Utf16Be}) {
    auto r = en::decode(e, text);
    if (r) FUZZ_CHECK(vorn::utf8::is_valid(*r));
    else FUZZ_CHECK(!r.error().empty());
  }
  (void)en::from_str(text);
  return 0;
}
