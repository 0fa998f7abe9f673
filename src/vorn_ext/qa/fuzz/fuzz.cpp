#include "vorn_ext/qa/fuzz/fuzz.h"

#include "vorn/interrupt.h"
#include "vorn_ext/qa/fuzz/code.h"
#include "vorn_ext/qa/fuzz/shrink.h"
#include "vorn_ext/qa/probe.h"

namespace vorn_ext::qa::fuzz {

FuzzReport fuzz(std::uint64_t seed, std::size_t cases, const Invariants& invariants) {
  return fuzz_with(seed, cases, FuzzOptions{}, invariants);
}

FuzzReport fuzz_with(std::uint64_t seed, std::size_t cases, const FuzzOptions& options,
                     const Invariants& invariants) {
  FuzzReport report;
  report.seed = seed;
  report.cases = cases;
  for (std::size_t i = 0; i < cases; ++i) {
    vorn::interrupt::poll();
    FuzzCase generated = gen_case(seed, i, options);
    std::optional<Broken> broken;
    try {
      broken = invariants.check(generated.node, generated.width);
    } catch (const vorn::interrupt::Interrupted&) {
      throw;
    } catch (...) {
      broken = Broken{"no_panic", "panicked: " + panic_message(std::current_exception())};
    }
    if (!broken) continue;
    Failure failure;
    failure.invariant = std::move(broken->invariant);
    failure.description = std::move(broken->description);
    failure.seed = generated.seed;
    failure.case_index = generated.index;
    failure.width = generated.width;
    try {
      FuzzCase shrunk = minimize(generated, failure.invariant, invariants, options.shrink_budget);
      if (!(shrunk == generated)) {
        failure.minimized = reproduction(shrunk);
        failure.minimized_case = std::move(shrunk);
      }
    } catch (const vorn::interrupt::Interrupted&) {
      throw;
    } catch (...) {
      // Shrinking only simplifies: when it cannot go on, the generated case
      // stands as it is.
    }
    failure.fuzz_case = std::move(generated);
    report.failures.push_back(std::move(failure));
  }
  return report;
}

}  // namespace vorn_ext::qa::fuzz
