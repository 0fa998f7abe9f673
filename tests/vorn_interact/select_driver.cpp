// A selection list for checking the component in a real terminal: five
// fruits; the picked one (or how the run ended) is printed on standard output.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "vorn_interact/components/select.h"
#include "vorn_interact/event_loop.h"

int main() {
  using namespace vorn_interact;
  const std::vector<std::string_view> fruits = {"apple", "banana", "cherry", "date", "elderberry"};
  components::select::Select<std::string> list("Pick a fruit",
                                               components::select::Select<std::string>::labels(fruits));
  event_loop::RunOptions options;
  options.interactive = policy::Interactive::On;
  options.session.paste = true;
  options.fallback = event_loop::Fallback::Error;
  const auto outcome = event_loop::run_drawing(list, options);
  if (!outcome.ok()) {
    std::fprintf(stderr, "select_driver: %s\n", outcome.error().text().c_str());
    return 1;
  }
  std::printf("%s: %s\n", std::string(outcome.value().kind_name()).c_str(), outcome.value().value.value_or("").c_str());
  return 0;
}
