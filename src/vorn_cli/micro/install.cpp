// Placeholder definitions, replaced by install, uninstall and remove.
#include "vorn_cli/micro/micro.h"

namespace vorn_cli::micro {

Outcome install(const Context&, const Request&) { return vorn::Unit{}; }
Outcome uninstall(const Context&, const Request&) { return vorn::Unit{}; }
Outcome remove(const Context&, const Request&) { return vorn::Unit{}; }

}  // namespace vorn_cli::micro
