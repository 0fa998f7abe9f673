// Fuzzes the XML reader of the data documents (checks: data_fuzz_check.h).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "data_fuzz_check.h"
#include "vorn_ext/data/xml.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  data_fuzz::check(vorn_ext::data::xml::parse(text));
  return 0;
}
