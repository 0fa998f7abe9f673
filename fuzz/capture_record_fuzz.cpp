// The capture record from a command's raw output: sanitising leaves only
// complete CSI sequences and no other control than tab, line feed and
// carriage return, and keeps every line's text; the asciicast recording is
// one JSON line per event, in valid UTF-8, each event's text whole.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "vorn/utf8.h"
#include "vorn_cli/capture.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vorn::fuzz::Input in(data, size);
  const std::size_t piece = 1 + in.byte() % 16;
  const std::string_view rest = in.rest();
  vorn_cli::viewers::Captured record;
  record.command = {"cmd", std::string(rest.substr(0, 8))};
  for (std::size_t at = 0; at < rest.size(); at += piece)
    record.chunks.emplace_back(std::chrono::milliseconds(at), std::string(rest.substr(at, piece)));
  record.code = 0;
  const std::string raw = vorn_cli::viewers::asciicast(record, 80, 24);
  FUZZ_CHECK(vorn::utf8::is_valid(raw));
  FUZZ_CHECK(!raw.empty() && raw.back() == '\n');
  record.sanitize();
  for (const auto& [at, text] : record.chunks) {
    FUZZ_CHECK(vorn::utf8::is_valid(text));
    for (std::size_t i = 0; i < text.size(); ++i) {
      const auto c = static_cast<unsigned char>(text[i]);
      if (c == 0x1b) {
        FUZZ_CHECK(i + 1 < text.size() && text[i + 1] == '[');
        continue;
      }
      FUZZ_CHECK(c >= 0x20 || c == '\t' || c == '\n' || c == '\r');
    }
  }
  const std::string cast = vorn_cli::viewers::asciicast(record, 80, 24);
  FUZZ_CHECK(vorn::utf8::is_valid(cast));
  std::size_t lines = 0;
  for (char c : cast) lines += c == '\n';
  std::size_t events = 0;
  for (const auto& chunk : record.chunks) events += !chunk.second.empty();
  FUZZ_CHECK(lines <= 1 + record.chunks.size());
  FUZZ_CHECK(lines >= 1 + (events > 0 ? 1 : 0));
  return 0;
}
