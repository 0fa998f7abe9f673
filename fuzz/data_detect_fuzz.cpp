// Fuzzes format detection and dispatch of the data documents: detection
// never fails, and a detected format's reader handles the same text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "vorn_ext/data/parse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto format = vorn_ext::data::Format::detect(text)) (void)vorn_ext::data::parse(*format, text);
  return 0;
}
