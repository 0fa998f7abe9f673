#pragma once
// vorn_ext::qa::fuzz reports: the failures of a fuzz run, drawn as a table of
// failures and a summary line, and written as JSON for the Python layer.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vorn/protocol/renderable.h"
#include "vorn_ext/qa/fuzz/generate.h"

namespace vorn::json {
class Node;
}  // namespace vorn::json

namespace vorn_ext::qa::fuzz {

struct Failure {
  // The broken invariant's name and its message.
  std::string invariant;
  std::string description;
  // The reproduction code of the shrunk case; absent when shrinking changed
  // nothing.
  std::optional<std::string> minimized;
  // The generated case, and the case after shrinking (absent when shrinking
  // changed nothing).
  FuzzCase fuzz_case;
  std::optional<FuzzCase> minimized_case;
  // Of the generated case.
  std::uint64_t seed = 0;
  std::size_t case_index = 0;
  std::size_t width = 0;
};

class FuzzReport final : public vorn::Renderable {
 public:
  std::vector<Failure> failures;  // in case order
  std::uint64_t seed = 0;
  std::size_t cases = 0;  // the number of cases asked for

  bool ok() const { return failures.empty(); }

  // A table of the failures (Case, Width, Invariant, Description; the width
  // as "{} (min {})" when the failure was shrunk), when there are any, then
  // "seed {}: {} case(s), {} failure(s)".
  std::vector<vorn::Segment> vorn_render(const vorn::Console& console,
                                         const vorn::ConsoleOptions& options) const override;

  // {"seed", "cases", "failures": [{"seed", "case_index", "width", "invariant",
  // "description", "minimized" (the reproduction code or null)}]}.
  vorn::json::Node to_json() const;
};

}  // namespace vorn_ext::qa::fuzz
