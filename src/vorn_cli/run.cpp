#include "vorn_cli/run.h"

#include <unistd.h>

#include <atomic>
#include <mutex>
#include <new>
#include <optional>

#include "vorn/interrupt.h"
#include "vorn/once.h"

#include "vorn_cli/args.h"
#include "vorn_cli/authoring.h"
#include "vorn_cli/config.h"
#include "vorn_cli/config_commands.h"
#include "vorn_cli/demo_tour.h"
#include "vorn_cli/doctor.h"
#include "vorn_cli/interactive.h"
#include "vorn_cli/interrupt.h"
#include "vorn_cli/micro/drawing.h"
#include "vorn_cli/micro/micro.h"
#include "vorn_cli/mode.h"
#include "vorn_cli/output.h"
#include "vorn_cli/parser.h"
#include "vorn_cli/pipeline.h"
#include "vorn_cli/plugins.h"
#include "vorn_cli/report.h"
#include "vorn_cli/resource.h"
#include "vorn_cli/run_theme.h"
#include "vorn_cli/tools.h"
#include "vorn_cli/watch.h"
#include "vorn_cli/words.h"

namespace vorn_cli {

namespace {

std::mutex& embedded_run() {
  static std::mutex mutex;
  return mutex;
}

struct SelfProgram {
  std::mutex mutex;
  std::vector<std::string> words;
};

SelfProgram& self_program_slot() {
  static SelfProgram slot;
  return slot;
}

std::atomic<bool> WATCHING{false};

// parse: the record, finished, or a usage error. The documentation commands,
// bench and config are offered the words first, in that order.
ParseOutcome parse(const CommandWords& line, bool json, std::uint8_t& status) {
  ParseOutcome out;
  authoring::Outcome authored = authoring::dispatch(line, json);
  switch (authored.kind) {
    case authoring::Outcome::Kind::Declined: break;
    case authoring::Outcome::Kind::Done:
      out.kind = ParseOutcome::Kind::Finished;
      return out;
    case authoring::Outcome::Kind::Failed:
      out.kind = ParseOutcome::Kind::Finished;
      status = authored.status;
      return out;
    case authoring::Outcome::Kind::Usage:
      out.message = std::move(authored.message);
      return out;
  }
  const tools::BenchOutcome bench = tools::bench_dispatch(line.words());
  switch (bench.kind) {
    case tools::BenchOutcome::Kind::NotMine: break;
    case tools::BenchOutcome::Kind::Done:
    case tools::BenchOutcome::Kind::Ended:
      out.kind = ParseOutcome::Kind::Finished;
      status = bench.status;
      return out;
    case tools::BenchOutcome::Kind::Usage:
      out.message = bench.message;
      return out;
  }
  const config::ConfigRoots roots = config::ConfigRoots::from_env();
  config::InspectOutcome inspected = config::inspect(line, roots);
  if (inspected.kind == config::InspectOutcome::Kind::Error) {
    out.message = std::move(inspected.text);
    return out;
  }
  if (inspected.kind == config::InspectOutcome::Kind::Text) {
    out.kind = ParseOutcome::Kind::Finished;
    if (std::optional<std::string> e = authoring::write_output(inspected.text + "\n"))
      status = emit_error(json, ExitClass::Input, *e);
    return out;
  }
  vorn::Result<CommandWords, std::string> combined = config::config_args(line, roots);
  if (!combined) {
    out.message = std::move(combined).error();
    return out;
  }
  out = parse_inner(*combined, stdin_holds_input());
  if (out.kind == ParseOutcome::Kind::Finished && !out.message.empty())
    status = emit_error(json, ExitClass::Input, out.message);
  return out;
}

// The engine's stop check over the run's Ctrl+C route.
bool route_interrupted(void* route) { return static_cast<const interrupt::Route*>(route)->interrupted(); }

interrupt::Route*& run_route() {
  static interrupt::Route* route = nullptr;
  return route;
}

}  // namespace

std::string interrupted_report(bool json) {
  if (!json) return "vorn: interrupted\n";
  return R"({"ok":false,"code":"interrupted","exit_code":130,"message":"interrupted","error":{"message":"interrupted"}})"
         "\n";
}

std::vector<std::string> self_program() {
  SelfProgram& slot = self_program_slot();
  std::lock_guard<std::mutex> lock(slot.mutex);
  return slot.words;
}

std::vector<std::string> resolve_program(std::span<const std::string> program, std::string_view interpreter) {
  if (!program.empty()) return {program.begin(), program.end()};
  return {std::string(interpreter), "-m", "pyvorn"};
}

bool watching() { return WATCHING.load(); }

std::uint8_t run_embedded(std::span<const std::string> program, std::span<const std::string> argv) {
  std::lock_guard<std::mutex> run_lock(embedded_run());
  {
    SelfProgram& slot = self_program_slot();
    std::lock_guard<std::mutex> lock(slot.mutex);
    slot.words.assign(program.begin(), program.end());
  }
  const bool json = wants_json_report(argv);
  try {
    // Ctrl+C belongs to the run while it lasts (the host's own handler is back
    // once the route closes): renders and writes stop at their next safe point.
    interrupt::Route route;
    run_route() = route.ok() ? &route : nullptr;
    struct Forget {
      ~Forget() { run_route() = nullptr; }
    } forget;
    return run(argv);
  } catch (const vorn::interrupt::Interrupted&) {
    write_stderr(interrupted_report(json));
    return 130;
  } catch (const std::bad_alloc&) {
    return emit_error(json, ExitClass::Input, "out of memory");
  }
}

std::uint8_t run(std::span<const std::string> raw_argv) {
  // 1. Text words; the raw bytes are remembered for this run only. The words
  // are classified once here and every step below reads that record.
  const std::vector<std::string> words = remember_raw_args(raw_argv);
  const CommandWords line(words);
  // 2. The runtime plug-ins of an earlier run are dropped, and so is a micro
  // drawing left pending by a run that ended before its output.
  plugins::install({});
  micro::take_drawing();
  const bool json = line.json_report();
  // 3. The demo tour.
  if (demo::requested(words)) return demo::dispatch(words);
  // 4-7. First-word commands that parse their own words.
  if (const std::string* first = line.subcommand()) {
    if (*first == "doctor") return doctor::dispatch(words);
    if (*first == "plugins") return plugins::dispatch(words);
    if (*first == "micro") {
      // Ctrl+C stops a copy into a layer before its move into place, and a
      // listing at its next line.
      std::optional<vorn::interrupt::Scope> stop;
      if (run_route() != nullptr) stop.emplace(&route_interrupted, run_route());
      return micro::dispatch(words);
    }
  }
  if (std::optional<std::string> prompt = interactive::requested(words)) {
    // A SIGINT from outside (kill -INT) ends a prompt as its Ctrl+C key does.
    std::optional<vorn::interrupt::Scope> stop;
    if (run_route() != nullptr) stop.emplace(&route_interrupted, run_route());
    return interactive::dispatch(*prompt, words);
  }
  // 8. Parsing.
  std::uint8_t finished_status = 0;
  ParseOutcome parsed = parse(line, json, finished_status);
  if (parsed.kind == ParseOutcome::Kind::Finished) return finished_status;
  if (parsed.kind == ParseOutcome::Kind::Error)
    return emit_error(json, ExitClass::Usage, parsed.message + " (try --help)");
  Cli& cli = parsed.cli;
  // 9. The linked plug-ins must register cleanly.
  if (auto linked = plugins::check_linked(); !linked) return fail(cli, ExitClass::Usage, linked.error());
  // 10. Runtime plug-ins, checked before anything renders.
  if (!cli.plugins.empty()) {
    auto loaded = plugins::load(cli.plugins);
    if (!loaded) return fail(cli, loaded.error().cls, loaded.error().message);
    plugins::install(std::move(loaded).value());
  }
  // 11. Transform names against the run's registry.
  if (!cli.data.transforms.empty())
    if (std::optional<std::string> unknown =
            cli.data.unknown_transform(plugin_registry(cli.mermaid_backend.value_or(MermaidBackend::Text))))
      return fail(cli, ExitClass::Usage, *unknown);
  // 12-13. A batch opens its own Ctrl+C route (batch.h), and a watch its own;
  // any other run stops its render at Ctrl+C.
  if (cli.batch || cli.watch || run_route() == nullptr) return run_cli(std::move(cli));
  const vorn::interrupt::Scope stop(&route_interrupted, run_route());
  return run_cli(std::move(cli));
}

vorn::Result<std::uint8_t, std::string> parse_and_run(std::span<const std::string> words) {
  const CommandWords line(words);
  std::uint8_t finished_status = 0;
  ParseOutcome parsed = parse(line, line.json_report(), finished_status);
  if (parsed.kind == ParseOutcome::Kind::Finished) return finished_status;
  if (parsed.kind == ParseOutcome::Kind::Error) return vorn::err(std::move(parsed.message));
  return run_cli(std::move(parsed.cli));
}

std::uint8_t run_cli(Cli cli) {
  // The whole run measures as the terminal asked for draws.
  const vorn::cells::ProfileScope widths(cli.cell_widths);
  if (!cli.watch) return run_once_with_fetch(std::move(cli), std::nullopt);
  if (cli.resources.empty()) return fail(cli, ExitClass::Usage, "--watch requires a file path or URL");
  for (const std::string& r : cli.resources) {
    if (r == "-" || (!is_url(r) && cli.mode == RenderMode::Print))
      return fail(cli, ExitClass::Usage, "--watch requires a local file or URL, not stdin or literal markup");
    if (cli.resources.size() > 1 && is_url(r))
      return fail(cli, ExitClass::Usage, "--watch with several resources requires local files; watch a URL on its own");
    const RenderMode effective = cli.mode ? *cli.mode : detect_mode(r);
    for (RenderMode m : {RenderMode::Gif, RenderMode::Diff, RenderMode::Image, RenderMode::Rule, RenderMode::Jsonl,
                         RenderMode::Log})
      if (effective == m) return fail(cli, ExitClass::Usage, "--watch requires a resource-backed render mode");
  }
  if (cli.resources.size() > 1 && (cli.export_html || cli.export_svg))
    return fail(cli, ExitClass::Usage, "--export-html/--export-svg cannot be combined with watching several files");
  if (!::isatty(1)) {
    std::uint8_t first_failure = 0;
    const std::vector<std::string> resources = cli.resources;
    for (const std::string& r : resources) {
      Cli once = cli;
      once.watch = false;
      once.resources = {r};
      once.resource = r;
      const std::uint8_t status = run_once_with_fetch(std::move(once), std::nullopt);
      if (first_failure == 0) first_failure = status;
    }
    return first_failure;
  }
  WATCHING = true;
  if (is_url(cli.resources.front())) return watch::watch_url(cli);
  return watch::watch_files(cli);
}

namespace {

std::atomic<void (*)()> locale_setup{nullptr};
vorn::OnceFlag locale_ready;

}  // namespace

void set_locale_setup(void (*setup)()) { locale_setup.store(setup, std::memory_order_release); }

void ready_locale() {
  void (*const setup)() = locale_setup.load(std::memory_order_acquire);
  if (setup != nullptr) vorn::call_once(locale_ready, setup);
}

}  // namespace vorn_cli
