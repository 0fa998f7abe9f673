// Fuzzes the JSON reader of the data documents (checks: data_fuzz_check.h),
// and its pruned read: for a few selections, a read keeping only what the
// selection reaches fails exactly when the whole read fails, with the same
// error, and gives the selection the same hits.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "data_fuzz_check.h"
#include "vorn_ext/data/json.h"
#include "vorn_ext/data/select/jsonpath.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace jp = vorn_ext::data::select::jsonpath;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto whole = vorn_ext::data::json::parse(text);
  data_fuzz::check(whole);
  static const std::string_view expressions[] = {"$.a", "$.a[*].b", "$[0][-1]", "$.*[1:].c", "$..b",
                                                 "$.a[?(@.b > 1)].c", "$['a','b'][0,0]"};
  for (const std::string_view expression : expressions) {
    const jp::JsonPathSelector selector = jp::JsonPathSelector::parse(expression).value();
    const jp::SelectionKeep keep = jp::SelectionKeep::of(selector).value();
    auto pruned = vorn_ext::data::json::parse_pruned(text, keep);
    if (pruned.ok() != whole.ok()) std::abort();
    if (!whole) {
      if (!(pruned.error() == whole.error())) std::abort();
      continue;
    }
    auto a = selector.select(whole.value());
    auto b = selector.select(pruned.value());
    if (a.ok() != b.ok()) std::abort();
    if (!a) continue;
    if (a->size() != b->size()) std::abort();
    for (std::size_t i = 0; i < a->size(); ++i) {
      if (!((*a)[i].first == (*b)[i].first) || !vorn_ext::data::value_eq(*(*a)[i].second, *(*b)[i].second))
        std::abort();
    }
  }
  return 0;
}
