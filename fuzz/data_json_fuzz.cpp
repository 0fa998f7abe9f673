// Fuzzes the JSON reader of the data documents: any input reads or fails
// with a DataError whose text holds no raw control character; a document it
// reads copies, compares equal to its copy and writes as JSON.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "vorn_ext/data/json.h"
#include "vorn_ext/data/display.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto r = vorn_ext::data::json::parse(text);
  if (!r.ok()) {
    for (char c : r.error().fmt()) {
      if (static_cast<unsigned char>(c) < 0x20) std::abort();
    }
    return 0;
  }
  const vorn_ext::data::Node copy = r.value();
  if (!vorn_ext::data::value_eq(copy, r.value())) std::abort();
  (void)vorn_ext::data::compact_json(copy);
  return 0;
}
