// Format specifications: any template expands with any values, and any spec
// either formats each kind of value or is refused; a width it accepts is within
// the limit, so no field allocates without bound.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "vorn/pyformat.h"

namespace {

using vorn::pyformat::FormatValue;

FormatValue value_named(std::string_view name) {
  if (name == "i") return FormatValue::from_int(-1234567);
  if (name == "big") return FormatValue::from_int(std::numeric_limits<std::int64_t>::min());
  if (name == "f") return FormatValue::from_float(-0.0);
  if (name == "g") return FormatValue::from_float(1e300);
  if (name == "n") return FormatValue::from_float(std::numeric_limits<double>::quiet_NaN());
  if (name == "b") return FormatValue::from_bool(true);
  return FormatValue::from_str(std::string(name));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  namespace pf = vorn::pyformat;
  (void)pf::format(input, [](std::string_view name) -> std::optional<FormatValue> {
    if (name == "none") return std::nullopt;
    return value_named(name);
  });
  for (const char* name : {"i", "big", "f", "g", "n", "b", "s"}) {
    auto out = pf::format_value(value_named(name), input);
    if (out) FUZZ_CHECK(out->size() <= pf::MAX_WIDTH * 4 + 4096);
  }
  auto spec = pf::parse_spec(input, std::nullopt, '<');
  if (spec && spec->width) FUZZ_CHECK(*spec->width <= pf::MAX_WIDTH);
  return 0;
}
