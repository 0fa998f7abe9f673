// The run's context of `vorn micro` and the output routines every subcommand
// shares: the layered registry, the layer a writing subcommand targets, JSON
// documents, tables with their assets drawn, notes and load warnings.
#include <fmt/format.h>

#include <memory>
#include <utility>

#include "vorn/console.h"
#include "vorn/json.h"
#include "vorn/protocol/renderable.h"
#include "vorn_cli/authoring.h"
#include "vorn_cli/cli_spec.h"
#include "vorn_cli/config.h"
#include "vorn_cli/controls.h"
#include "vorn_cli/decorate.h"
#include "vorn_cli/micro/micro.h"
#include "vorn_cli/output.h"
#include "vorn_micro/error.h"
#include "vorn_micro/graphics.h"
#include "vorn_micro/package.h"
#include "vorn_micro/registry.h"

namespace vorn_cli::micro {

namespace {

using vorn_micro::registry::LoadReport;
using vorn_micro::registry::MicroRegistry;
using vorn_micro::registry::MicroRoots;

// Written through out, which hands back no result here; a caller that must report a failed write
// uses Context::out_json instead.
void write_json(const vorn::json::Node& value) {
  vorn::json::JsonOptions options;
  options.highlight = false;
  out(vorn::json::dumps(value, options).text + "\n");
}

// The noun after "one": its article dropped ("a NAME" -> "NAME").
std::string_view without_article(std::string_view noun) {
  // The space is part of each article, so a noun that merely begins with the letter a is kept
  // whole: "an ID" fails "a ", matches "an " and gives "ID", while "archive" matches neither.
  for (std::string_view article : {"a ", "an "})
    if (noun.starts_with(article)) return noun.substr(article.size());
  return noun;
}

}  // namespace

bool Request::has_flag(std::string_view flag) const {
  for (const std::string& f : flags)
    if (f == flag) return true;
  return false;
}

// Null means the option was not given, which keeps it apart from one given an empty value. The
// pointer is into the request's own map, so it must not outlive the request or that entry.
const std::string* Request::option(std::string_view name) const {
  auto it = options.find(std::string(name));
  return it == options.end() ? nullptr : &it->second;
}

// Every call loads the layers again, so a caller that needs the registry more than once should
// keep the shared pointer.
std::pair<std::shared_ptr<const MicroRegistry>, LoadReport> Context::registry() const {
  MicroRoots roots;
  roots.builtin = true;
  // Without a home directory the user root stays unset and the load goes on with the other roots,
  // whereas layer_dir fails when asked for that layer.
  if (home) roots.user = MicroRoots::user_dir(*home);
  roots.project = MicroRoots::project_dir(cwd);
  roots.trust_project = trust_project;
  auto [loaded, report] = MicroRegistry::load(roots, vorn_micro::package::PackageLimits{});
  // In JSON mode nothing is printed here, but the report is still returned for the caller to use.
  // This has to come before the return below, which moves the report out.
  if (!json) warn(report);
  return {std::make_shared<const MicroRegistry>(std::move(loaded)), std::move(report)};
}

// The project layer is decided first, so it works with no home directory. Only the path is worked
// out; nothing is created on disk.
vorn::Result<std::pair<vorn_micro::Layer, std::string>, Failure> Context::layer_dir(bool project) const {
  if (project) return std::pair{vorn_micro::Layer::Project, MicroRoots::project_dir(cwd)};
  if (!home) return vorn::err(Failure{ExitClass::Input, "no home directory (HOME is not set) for the user layer"});
  return std::pair{vorn_micro::Layer::User, MicroRoots::user_dir(*home)};
}

Outcome Context::out_json(const vorn::json::Node& value) const {
  vorn::json::JsonOptions options;
  options.highlight = false;
  if (std::optional<std::string> failed = authoring::write_output(vorn::json::dumps(value, options).text + "\n"))
    return vorn::err(Failure{ExitClass::Input, std::move(*failed)});
  return vorn::Unit{};
}

// Only output that is not a terminal is checked for write errors; on a terminal the result is
// always success.
std::optional<Failure> print_checked(const vorn::Console& console, const vorn::Renderable& shown) {
  if (console.is_terminal()) {
    console.print(shown);
    return std::nullopt;
  }
  std::optional<WriteError> failure = write_rendered_stdout(console, shown);
  // A reader that closes the pipe early, as head does, counts as success.
  if (!failure || failure->broken_pipe()) return std::nullopt;
  return Failure{ExitClass::Input, fmt::format("could not write output: {}", failure->text)};
}

std::optional<Failure> Context::print(std::shared_ptr<const MicroRegistry> registry,
                                      std::unique_ptr<vorn::Renderable> table) const {
  const vorn::Console console = cli_spec::console(no_color);
  // Assets are drawn only on a terminal and with a registry; otherwise the table goes out as it
  // is. It is dereferenced here, so it must not be null.
  if (!console.is_terminal() || !registry) return print_checked(console, *table);
  const vorn_micro::graphics::MicroGraphics drawer = vorn_micro::graphics::MicroGraphics::detect(registry);
  const vorn_micro::render::MicroView view = drawer.view(std::shared_ptr<const vorn::Renderable>(std::move(table)));
  console.print(view);
  return std::nullopt;
}

Failure data(const vorn_micro::MicroError& error) { return {ExitClass::Data, error.message()}; }

Failure requires_word(std::string_view command, std::string_view noun) {
  return {ExitClass::Usage, fmt::format("micro {} requires {}", command, noun)};
}

// For example, command "show" and noun "a NAME" give "micro show takes one NAME"; requires_word
// keeps the article.
Failure extra_words(std::string_view command, std::string_view noun) {
  return {ExitClass::Usage, fmt::format("micro {} takes one {}", command, without_article(noun))};
}

// With json set the message is dropped; otherwise the value is dropped and the message goes to
// stderr, leaving stdout empty.
void done(bool json, const vorn::json::Node& value, std::string_view message) {
  if (json) write_json(value);
  else note(message);
}

// The newline is added after controls::shown has run, so it is not part of the text that call
// handles.
void note(std::string_view text) { write_stderr(controls::shown(text) + "\n"); }

void warn(const LoadReport& report) {
  for (const vorn_micro::registry::Rejected& r : report.rejected)
    note(fmt::format("vorn: warning: micro asset {}{} not loaded: {}", vorn_micro::shown(r.path),
                     r.member.empty() ? std::string() : fmt::format(" ({})", vorn_micro::shown(r.member)),
                     r.error.message()));
  for (const vorn_micro::registry::Collision& c : report.collisions)
    note(fmt::format("vorn: warning: micro asset {} in the {} layer: kept {}, ignored {}", c.name,
                     vorn_micro::layer_display(c.layer), c.kept, c.dropped));
}

// Builds a context from the environment for callers that have none. The load report is discarded,
// so they cannot tell from the result which assets were rejected.
std::shared_ptr<const MicroRegistry> registry(bool trust_project) {
  const config::ConfigRoots roots = config::ConfigRoots::from_env();
  Context context;
  context.cwd = roots.working_dir;
  context.home = roots.home;
  context.trust_project = trust_project;
  return context.registry().first;
}

}  // namespace vorn_cli::micro
