// The QA fuzzer's own machinery, from a seed and a case index taken from the
// input: the generated case is the same when generated twice, checking it
// twice gives the same verdict, every shrink candidate differs from the node
// it came from, and the reproduction code and any invariant message hold no
// control character (rendered text reaches them only as escaped literals).
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "vorn_ext/qa/fuzz/code.h"
#include "vorn_ext/qa/fuzz/fuzz.h"
#include "vorn_ext/qa/fuzz/shrink.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace qf = vorn_ext::qa::fuzz;
  vorn::fuzz::Input in(data, size);
  std::uint64_t seed = 0;
  for (int i = 0; i < 8; ++i) seed = (seed << 8) | in.byte();
  const std::size_t index = static_cast<std::size_t>(in.byte()) << 8 | in.byte();

  const qf::FuzzOptions options;
  const qf::FuzzCase generated = qf::gen_case(seed, index, options);
  FUZZ_CHECK(generated == qf::gen_case(seed, index, options));
  FUZZ_CHECK(generated.width >= 1 && generated.width <= 100);

  const qf::Invariants invariants;
  const std::optional<qf::Broken> first = invariants.check(generated.node, generated.width);
  const std::optional<qf::Broken> second = invariants.check(generated.node, generated.width);
  FUZZ_CHECK(first == second);
  if (first) FUZZ_CHECK(vorn::fuzz::controls_free(first->description, ""));

  const std::string code = qf::reproduction(generated);
  FUZZ_CHECK(vorn::fuzz::controls_free(code, "\n"));
  FUZZ_CHECK(code.rfind("# seed ", 0) == 0);
  FUZZ_CHECK(code.find("\nrenderable = ") == code.rfind('\n'));
  for (const qf::Node& candidate : qf::shrink(generated.node)) {
    FUZZ_CHECK(!(candidate == generated.node));
  }
  return 0;
}
