// Terminal input decoding: any bytes decode without a crash; every byte is
// decoded, dropped as an unused sequence, or held (and once the escape
// time-out passes, only an unterminated paste stays held); bytes fed in pieces
// decode exactly as when fed whole; and a bracketed paste gives its text back
// unchanged (malformed UTF-8 as U+FFFD).
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "vorn/utf8_text.h"
#include "vorn_interact/term_input.h"

namespace {

using vorn_interact::term_input::Decoder;
using vorn_interact::term_input::Input;
using vorn_interact::term_input::PasteInput;

std::vector<Input> drain(Decoder& d) {
  std::vector<Input> out;
  while (auto input = d.next()) out.push_back(std::move(*input));
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vorn::fuzz::Input in(data, size);
  const std::size_t step = 1 + in.byte() % 16;
  const bool report = in.byte() & 1;
  const std::string_view bytes = in.rest();

  Decoder whole;
  whole.expect_cursor_report(report);
  whole.feed(bytes);
  FUZZ_CHECK(whole.held() <= bytes.size());
  const std::vector<Input> first = drain(whole);

  Decoder pieces;
  pieces.expect_cursor_report(report);
  for (std::size_t i = 0; i < bytes.size(); i += step) pieces.feed(bytes.substr(i, step));
  FUZZ_CHECK(pieces.held() == whole.held());
  FUZZ_CHECK(drain(pieces) == first);

  // After the time-out only an unterminated paste is still held.
  const Decoder::Clock::time_point later = Decoder::Clock::time_point{} + std::chrono::seconds(1);
  whole.expire(later);
  if (whole.held() != 0) FUZZ_CHECK(!whole.time_left(later).has_value());

  // The same bytes as the text of a bracketed paste come back whole.
  std::string text(bytes);
  for (std::size_t at; (at = text.find("\x1b[201~")) != std::string::npos;) text.erase(at, 1);
  Decoder paste;
  paste.feed("\x1b[200~" + text + "\x1b[201~");
  FUZZ_CHECK(paste.held() == 0);
  const std::vector<Input> pasted = drain(paste);
  FUZZ_CHECK(pasted.size() == 1);
  FUZZ_CHECK(std::get<PasteInput>(pasted[0]).text == vorn::utf8::lossy(text));
  return 0;
}
