// Shared pieces of the fuzz harnesses (fuzz/<name>_fuzz.cpp): a property check
// that stops the run with a message, the detached console the renderers draw
// on, and a reader of the input's leading bytes as parameters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/console.h"
#include "test_support.h"
#include "vorn/segment.h"
#include "vorn/utf8.h"

// A broken property is a finding: report it and stop, so that the fuzzer keeps
// the input.
#define FUZZ_CHECK(condition)                                                         \
  do {                                                                                \
    if (!(condition)) {                                                               \
      std::fprintf(stderr, "property failed at %s:%d: %s\n", __FILE__, __LINE__, #condition); \
      __builtin_trap();                                                               \
    }                                                                                 \
  } while (0)

namespace vorn::fuzz {

// A console that reads nothing from the environment and writes nowhere.
inline const Console& console() {
  static const Console c = testing::detached_console(80, ColorSystem::Truecolor);
  return c;
}

// BYTES as valid UTF-8, each malformed byte replaced by U+FFFD.
inline std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  char32_t c;
  for (std::size_t i = 0; i < bytes.size();) {
    i += vorn::utf8::decode(bytes, i, c);
    vorn::utf8::append(out, c);
  }
  return out;
}

// The bytes with their top bit cleared: ASCII, as patterns and texts of
// the ASCII matchers take it.
inline std::string ascii_of(std::string_view bytes) {
  std::string out(bytes);
  for (char& c : out) c = static_cast<char>(static_cast<unsigned char>(c) & 0x7F);
  return out;
}

// The input with its first bytes taken off as small parameters.
class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size)
      : rest_(reinterpret_cast<const char*>(data), size) {}

  // The next byte (0 when there is none).
  std::uint8_t byte() {
    if (rest_.empty()) return 0;
    const auto b = static_cast<std::uint8_t>(rest_.front());
    rest_.remove_prefix(1);
    return b;
  }

  // The next `most` bytes, or those left when fewer are (a pattern, then
  // the text it is matched on).
  std::string_view take(std::size_t most) {
    const std::string_view taken = rest_.substr(0, most);
    rest_.remove_prefix(taken.size());
    return taken;
  }

  std::string_view rest() const { return rest_; }

 private:
  std::string_view rest_;
};

// `text` holds no C0 control, DEL or C1 control other than those in `allowed`.
inline bool controls_free(std::string_view text, std::string_view allowed) {
  char32_t c = 0;
  for (std::size_t i = 0; i < text.size();) {
    i += utf8::decode(text, i, c);
    const bool control = c < 0x20 || (c >= 0x7F && c <= 0x9F);
    if (control && (c > 0x7F || allowed.find(static_cast<char>(c)) == std::string_view::npos)) return false;
  }
  return true;
}

// Every line of `segments` is at most `width` cells wide.
inline bool lines_fit(const std::vector<Segment>& segments, std::size_t width) {
  for (const Line& line : Segment::split_lines(segments)) {
    if (line_cell_length(line) > width) return false;
  }
  return true;
}

// Whether every control of `out` is a line feed or starts an SGR sequence
// (ESC [ digits and semicolons m); no C1 control, no DEL.
inline bool only_sgr_controls(std::string_view out) {
  for (std::size_t i = 0; i < out.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(out[i]);
    if (c == 0xC2 && i + 1 < out.size() && static_cast<unsigned char>(out[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(out[i + 1]) <= 0x9F)
      return false;
    if (c == 0x7F) return false;
    if (c >= 0x20 || c == '\n') continue;
    if (c != 0x1B || i + 1 >= out.size() || out[i + 1] != '[') return false;
    std::size_t j = i + 2;
    while (j < out.size() && ((out[j] >= '0' && out[j] <= '9') || out[j] == ';')) ++j;
    if (j >= out.size() || out[j] != 'm') return false;
    i = j;
  }
  return true;
}

// The NUL-separated pieces of `rest` (one piece when it holds no NUL).
inline std::vector<std::string> nul_pieces(std::string_view rest) {
  std::vector<std::string> out;
  while (true) {
    const std::size_t nul = rest.find('\0');
    out.emplace_back(rest.substr(0, nul));
    if (nul == std::string_view::npos) break;
    rest.remove_prefix(nul + 1);
  }
  return out;
}

}  // namespace vorn::fuzz
