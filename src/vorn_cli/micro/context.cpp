// Placeholder definitions, replaced by the real context and dispatch.
#include "vorn_cli/micro/micro.h"

#include "vorn/json.h"
#include "vorn_ext/cli_doc/spec.h"
#include "vorn_micro/error.h"
#include "vorn_micro/registry.h"

namespace vorn_cli::micro {

bool Request::has_flag(std::string_view flag) const {
  for (const std::string& f : flags)
    if (f == flag) return true;
  return false;
}
const std::string* Request::option(std::string_view name) const {
  auto it = options.find(std::string(name));
  return it == options.end() ? nullptr : &it->second;
}
std::pair<std::shared_ptr<const vorn_micro::registry::MicroRegistry>, vorn_micro::registry::LoadReport>
Context::registry() const {
  return {std::make_shared<const vorn_micro::registry::MicroRegistry>(vorn_micro::registry::MicroRegistry::builtin()),
          {}};
}
vorn::Result<std::pair<vorn_micro::Layer, std::string>, Failure> Context::layer_dir(bool) const {
  return vorn::err(Failure{ExitClass::Input, "no layer"});
}
void Context::out_json(const vorn::json::Node&) const {}
void Context::print(std::shared_ptr<const vorn_micro::registry::MicroRegistry>, std::unique_ptr<vorn::Renderable>) const {}
vorn_ext::cli_doc::CommandSpec command() { return {}; }
std::uint8_t dispatch(std::span<const std::string>) { return 2; }
Failure data(const vorn_micro::MicroError& error) { return {ExitClass::Data, error.message()}; }
Failure requires_word(std::string_view, std::string_view) { return {}; }
Failure extra_words(std::string_view, std::string_view) { return {}; }
void done(bool, const vorn::json::Node&, std::string_view) {}
void note(std::string_view) {}
void warn(const vorn_micro::registry::LoadReport&) {}
std::shared_ptr<const vorn_micro::registry::MicroRegistry> registry(bool) { return {}; }
vorn::json::Node asset_json(const vorn_micro::MicroAsset&, const vorn_micro::registry::MicroRegistry&) {
  return vorn::json::Node::null();
}
Outcome list(const Context&, const Request&) { return vorn::Unit{}; }
Outcome packs(const Context&, const Request&) { return vorn::Unit{}; }
Outcome show(const Context&, const Request&) { return vorn::Unit{}; }

}  // namespace vorn_cli::micro
