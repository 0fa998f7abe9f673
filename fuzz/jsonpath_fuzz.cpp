// Fuzzes the JSONPath parser and evaluator: a parse error carries a column
// within the expression (plus one); a parsed expression selects from a small
// fixed document without failing (unless it goes over the selection budget),
// and every hit's path leads to its node.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "vorn/utf8.h"
#include "vorn_ext/data/json.h"
#include "vorn_ext/data/select/jsonpath.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = vorn_ext::data::select::jsonpath::JsonPathSelector::parse(text);
  if (!parsed) {
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++chars) {
      char32_t c;
      i += vorn::utf8::decode(text, i, c);
    }
    const auto& column = parsed.error().column;
    if (!column || *column < 1 || *column > chars + 1) std::abort();
    return 0;
  }
  static const vorn_ext::data::Node doc =
      vorn_ext::data::json::parse(R"({"a": [1, 2.5, "x", null, true, {"b": [{"c": 1}, []]}], "d": {"a": {"a": 3}}})")
          .value();
  auto hits = parsed->select(doc);
  if (!hits) {
    // Unions may repeat nodes, so even a tiny document can exceed the budget;
    // that is the one failure a selection may report.
    static const std::string over_budget =
        "the selection matches more than " + std::to_string(vorn_ext::data::select::jsonpath::SELECTION_BUDGET) +
        " nodes";
    if (hits.error().message != over_budget || hits.error().column) std::abort();
    return 0;
  }
  for (const auto& [path, node] : hits.value()) {
    if (doc.at(path) != node) std::abort();
  }
  return 0;
}
