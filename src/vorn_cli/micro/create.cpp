// Placeholder definitions, replaced by create and add.
#include "vorn_cli/micro/micro.h"

namespace vorn_cli::micro {

Outcome create(const Context&, const Request&) { return vorn::Unit{}; }
Outcome add(const Context&, const Request&) { return vorn::Unit{}; }

}  // namespace vorn_cli::micro
