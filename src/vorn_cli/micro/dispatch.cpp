// Placeholder definitions, replaced by the command's words and dispatch.
#include "vorn_cli/micro/micro.h"

#include "vorn_ext/cli_doc/spec.h"

namespace vorn_cli::micro {

vorn_ext::cli_doc::CommandSpec command() { return {}; }
std::uint8_t dispatch(std::span<const std::string>) { return 2; }
Outcome list(const Context&, const Request&) { return vorn::Unit{}; }
Outcome packs(const Context&, const Request&) { return vorn::Unit{}; }
Outcome show(const Context&, const Request&) { return vorn::Unit{}; }

}  // namespace vorn_cli::micro
