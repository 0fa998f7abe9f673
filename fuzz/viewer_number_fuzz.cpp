// The numeric values of the viewer options: a word is accepted exactly when,
// without its underscores, it is "+"-prefixed or plain decimal, or "0x"
// hexadecimal, within 64 bits; the value is the one the digits spell; a
// refused word gets the one message that quotes it as written.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "vorn_cli/family.h"
#include "vorn_cli/viewers.h"

namespace {

// The value by a second reading: digits accumulated in 128 bits.
std::optional<std::uint64_t> reference(std::string_view word) {
  std::string s;
  for (char c : word)
    if (c != '_') s += c;
  std::string_view t = s;
  unsigned base = 10;
  if (t.size() >= 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
    base = 16;
    t.remove_prefix(2);
  }
  if (!t.empty() && t[0] == '+') t.remove_prefix(1);
  if (t.empty()) return std::nullopt;
  unsigned __int128 v = 0;
  for (char c : t) {
    int d = -1;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    if (d < 0) return std::nullopt;
    v = v * base + static_cast<unsigned>(d);
    if (v > UINT64_MAX) return std::nullopt;
  }
  return static_cast<std::uint64_t>(v);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string word(reinterpret_cast<const char*>(data), size);
  const auto n = vorn_cli::viewers::number("--offset", &word);
  const std::optional<std::uint64_t> want = reference(word);
  FUZZ_CHECK(static_cast<bool>(n) == want.has_value());
  if (n) FUZZ_CHECK(*n == *want);
  else FUZZ_CHECK(n.error() == "--offset requires a number, got " + vorn_cli::quoted(word));
  // The option's own checks stay within their ranges.
  vorn_cli::viewers::ViewerOptions options;
  const auto outcome = options.parse_option("--bytes-per-line", &word);
  if (outcome.kind == vorn_cli::OptionOutcome::Kind::Taken)
    FUZZ_CHECK(options.bytes_per_line && *options.bytes_per_line >= 1 && *options.bytes_per_line <= 4096);
  return 0;
}
