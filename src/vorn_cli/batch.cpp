/*
 * Takes a batch export from its inputs to its exit status. run_batch installs the Ctrl+C route,
 * and run_planned expands the inputs, captures the output roots, plans each destination, and then
 * either reports the plan or prepares directories and hands it to execute. The planner collects
 * failures instead of stopping, so a dry run can show them together, while a real run ends on them
 * before a worker starts. Inputs and plan share one index: entry i of the plan belongs to input i.
 * The interruption flag is polled between steps, and finding it set ends the batch with status
 * 130.
 */
#include "vorn_cli/batch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fmt/format.h>
#include <map>
#include <set>

#include "vorn/json.h"
#include "vorn_cli/args.h"
#include "vorn_cli/batch_inputs.h"
#include "vorn_cli/batch_output.h"
#include "vorn_cli/batch_paths.h"
#include "vorn_cli/batch_support.h"
#include "vorn_cli/controls.h"
#include "vorn_cli/interrupt.h"
#include "vorn_cli/options.h"
#include "vorn_cli/output.h"
#include "vorn_cli/resource.h"

namespace vorn_cli::batch {

namespace fs = std::filesystem;

// Progress goes to standard error, where the JSON report is written too, so it is held back for
// JSON; it also needs a terminal on descriptor 2.
bool progress_shown(const Cli& cli) {
  return cli.progress && !cli.dry_run && cli.report != ReportFormat::Json && ::isatty(2);
}

void write_progress(std::size_t completed, std::size_t failed, std::size_t total) {
  write_stderr(fmt::format("Batch: {} completed, {} failed, {} total\n", completed, failed, total));
}

std::string temp_dir() {
  const char* t = std::getenv("TMPDIR");
  if (t && *t) {
    // Trailing slashes go, but a lone "/" stays: "/var/tmp//" becomes "/var/tmp". An empty TMPDIR
    // counts as unset.
    std::string dir(t);
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return dir;
  }
  return "/tmp";
}

// Credentials are masked in the decoded text first and control characters handled after, so the
// masking sees the word before its characters are rewritten.
std::string shown(std::string_view text) { return controls::shown(mask_url_credentials(text_arg(text))); }
// A path or resource word as a message or the plan shows it: on one line.
std::string shown_name(std::string_view text) { return controls::name(mask_url_credentials(text_arg(text))); }

// Device and inode identify an existing file whatever name leads to it. stat follows symbolic
// links, so a link and its target compare equal. A path that cannot be examined has no identity.
std::optional<std::pair<dev_t, ino_t>> file_id(std::string_view text) {
  const std::string path = fs_path(text);
  struct stat st {};
  // c_str() would end at an embedded NUL and stat would examine a different, shorter path.
  if (path.find('\0') != std::string::npos || ::stat(path.c_str(), &st) != 0) return std::nullopt;
  return std::pair{st.st_dev, st.st_ino};
}

// Both sets are needed: keys also cover inputs that stat cannot reach, and file identities cover a
// second name, such as a hard link, whose key differs.
InputGuard::InputGuard(std::span<const std::string> inputs) {
  for (const std::string& input : inputs) {
    keys_.insert(batch_paths::destination_key(input));
    if (auto id = file_id(input)) files_.insert(*id);
  }
}

bool InputGuard::is_input_file(std::string_view destination) const {
  const auto id = file_id(destination);
  return id && files_.count(*id) != 0;
}

bool InputGuard::overwrites_input(std::string_view destination) const {
  return is_input_key(batch_paths::destination_key(destination)) || is_input_file(destination);
}

// Compares exit statuses, not enum order. The comparison is strict, so the earliest of several
// equally high failures decides the class.
ExitClass failure_class(std::span<const Failure> failures) {
  ExitClass worst = ExitClass::Success;
  for (const Failure& f : failures)
    if (exit_status(f.cls) > exit_status(worst)) worst = f.cls;
  return worst;
}

namespace {

constexpr std::uint8_t INTERRUPTED_STATUS = 130;

// Subtraction that stops at zero: less(5, 3) is 2 and less(3, 5) is 0, where plain size_t
// arithmetic would wrap to a huge count.
std::size_t less(std::size_t a, std::size_t b) { return a > b ? a - b : 0; }

bool is_interrupted() { return interrupted().load(std::memory_order_relaxed); }

std::string json_text(std::string_view text) { return vorn::json::quote_py(shown(text), false); }

std::string optional_json(const std::optional<std::string>& text) { return text ? json_text(*text) : "null"; }

std::string failure_json(const Failure& f) {
  return fmt::format(R"({{"resource":{},"code":"{}","exit_code":{},"message":{}}})", json_text(f.resource),
                     code_name(f.cls), exit_status(f.cls), json_text(f.message));
}

std::string failures_json(std::span<const Failure> failures) {
  std::string out = "[";
  for (std::size_t i = 0; i < failures.size(); ++i) {
    if (i) out += ",";
    out += failure_json(failures[i]);
  }
  return out + "]";
}

// Gives members without the enclosing braces, so each caller must wrap them in its own object. The
// code and status come from the highest failure, while "ok" depends on there being none.
std::string head_json(std::span<const Failure> failures) {
  const ExitClass cls = failure_class(failures);
  return fmt::format(R"("ok":{},"code":"{}","exit_code":{})", failures.empty() ? "true" : "false", code_name(cls),
                     exit_status(cls));
}

// Ties an export option to the Outputs field that receives its destination, so HTML and SVG run
// through the same planning code. path points into the Cli, which must outlive it.
struct Kind {
  const char* name;
  const std::optional<std::string>* path;
  std::optional<std::string> Outputs::*slot;
};

// The planning of one batch (the steps after expansion).
class Planner {
 public:
  Planner(const Cli& cli, std::span<const std::string> inputs) : cli_(cli), inputs_(inputs), guard_(inputs) {}

  // False when interrupted.
  bool plan() {
    const Kind kinds[] = {{"html", &cli_.export_html, &Outputs::html}, {"svg", &cli_.export_svg, &Outputs::svg}};
    // A name template or preserved directories sends planning through plan_destination; otherwise
    // batch_export_path derives the name from the export path.
    const bool named = cli_.batch_paths.batch_name_template || cli_.batch_paths.batch_preserve_dirs;
    for (std::size_t i = 0; i < inputs_.size(); ++i) {
      if (is_interrupted()) return false;
      Outputs outputs;
      for (const Kind& kind : kinds) {
        if (is_interrupted()) return false;
        if (!*kind.path) continue;
        std::optional<std::string> destination = plan_kind(kind, i, named);
        if (!destination) {
          // An empty result means either a recorded failure or an interruption, which records
          // nothing. Rereading the flag tells them apart: a failure goes on to the next kind, an
          // interruption ends the plan.
          if (is_interrupted()) return false;
          continue;
        }
        outputs.*kind.slot = std::move(destination);
      }
      // Pushed even when no destination was accepted, since the reports read plan[i] for input i.
      plan_.push_back(std::move(outputs));
    }
    return true;
  }

  std::vector<Outputs>& outputs() { return plan_; }
  std::vector<Failure>& failures() { return failures_; }
  const std::set<fs::path>& directories() const { return directories_; }

 private:
  void record(std::size_t i, ExitClass cls, std::string message) {
    failures_.push_back(Failure{inputs_[i], cls, std::move(message)});
  }

  std::optional<std::string> plan_kind(const Kind& kind, std::size_t i, bool named) {
    const std::string& input = inputs_[i];
    std::string candidate;
    if (!named) {
      candidate = *batch_export_path(*kind.path, input, i, inputs_.size());
    } else {
      // Numbering starts at 1 here, so the first input passes 1, while batch_export_path above
      // takes the zero-based index.
      auto planned = batch_paths::plan_destination(fs_path(input), fs_path(**kind.path), kind.name, i + 1,
                                                   cli_.batch_paths);
      if (!planned) {
        record(i, ExitClass::Usage, planned.error().report());
        return std::nullopt;
      }
      // Recording the planned bytes lets fs_path return them later when the path is not valid
      // UTF-8.
      candidate = path_arg(planned->path);
      if (cli_.batch_paths.batch_preserve_dirs)
        for (const std::string& d : planned->directories) directories_.insert(fs::path(d));
    }
    // The same text set and suffix counters are passed for every destination, so both kinds and
    // all inputs are resolved against one shared state.
    auto accepted = resolve_destination(cli_, candidate, planned_texts_, &suffix_counters_);
    if (!accepted) {
      record(i, accepted.error().cls, accepted.error().message);
      return std::nullopt;
    }
    const std::string destination = std::move(accepted).value();
    // The key is taken from the resolved destination, since resolving may give a name other than
    // the candidate.
    const std::string key = batch_paths::destination_key(destination);
    if (is_interrupted()) return std::nullopt;
    if (guard_.is_input_key(key) || guard_.is_input_file(destination))
      record(i, ExitClass::Usage, fmt::format("batch output would overwrite a batch input: {}", shown_name(destination)));
    // Two inputs never write one file, whatever the policy: with several
    // jobs they would race, and with one the earlier export would be lost.
    const std::optional<std::pair<dev_t, ino_t>> id = file_id(destination);
    if (is_interrupted()) return std::nullopt;
    // Catches two names for one existing file, such as a path and a symbolic link to it, whose
    // keys differ. Files that do not exist yet have no identity and are compared by key alone.
    const bool same_file = id && planned_files_.count(*id) != 0;
    const bool repeated = planned_keys_.count(key) != 0 || same_file;
    // Inserted only after the tests above; done earlier, each destination would match itself.
    if (id) planned_files_.insert(*id);
    planned_keys_.insert(key);
    if (repeated) {
      const bool one_job_repeat = cli_.collision != Collision::Error && cli_.jobs == 1;
      record(i, ExitClass::Usage,
             one_job_repeat ? fmt::format("batch output collision: {}", shown_name(destination))
                         : fmt::format("batch output collision: {}; use --collision suffix (repeated overwrite "
                                       "destinations require --jobs 1)",
                                       shown_name(destination)));
    }
    if (cli_.dry_run) dry_checks(i, destination);
    // Returned even when failures were recorded for it, so a dry run lists the destination beside
    // its errors. One destination can add several failures.
    return destination;
  }

  void dry_checks(std::size_t i, const std::string& destination) {
    // Looks at the file system without changing it, standing in for the directory preparation that
    // a real run does later.
    const fs::path path(fs_path(destination));
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
      record(i, ExitClass::Input, fmt::format("output is a directory: {}", shown_name(destination)));
    // An empty parent means the current directory and needs no check. With preserved directories a
    // missing parent is no error, because the report lists the directories to create.
    const fs::path parent = path.parent_path();
    if (!parent.empty() && !cli_.batch_paths.batch_preserve_dirs &&
        !(::stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode)))
      record(i, ExitClass::Input, fmt::format("output parent is not an existing directory: {}",
                                              shown_name(path_arg(parent.native()))));
  }

  const Cli& cli_;
  // A view, not a copy: the vector of expanded inputs must outlive the planner.
  std::span<const std::string> inputs_;
  InputGuard guard_;
  std::set<std::string> planned_texts_;
  SuffixCounters suffix_counters_;
  std::set<std::string> planned_keys_;
  std::set<std::pair<dev_t, ino_t>> planned_files_;
  // A set, so a directory shared by many inputs is reported once, in path order.
  std::set<fs::path> directories_;
  std::vector<Outputs> plan_;
  std::vector<Failure> failures_;
};

// Needs one plan entry for each input, because plan[i] is read without a bounds check.
std::string dry_run_report(const Cli& cli, std::span<const std::string> inputs, std::span<const Outputs> plan,
                           std::span<const Failure> failures, const std::set<fs::path>& directories) {
  if (cli.report == ReportFormat::Json) {
    std::string resources = "[";
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      if (i) resources += ",";
      resources += fmt::format(R"({{"resource":{},"html":{},"svg":{}}})", json_text(inputs[i]),
                               optional_json(plan[i].html), optional_json(plan[i].svg));
    }
    resources += "]";
    std::string dirs;
    // The "directories" member appears exactly when directories are preserved, as an empty array
    // if none were planned.
    if (cli.batch_paths.batch_preserve_dirs) {
      dirs = R"(,"directories":[)";
      bool first = true;
      for (const fs::path& d : directories) {
        if (!first) dirs += ",";
        first = false;
        dirs += json_text(path_arg(d.native()));
      }
      dirs += "]";
    }
    return fmt::format(R"({{{},"result":{{"dry_run":true,"planned":{},"attempted":0,"resources":{},"errors":{}{}}}}})"
                       "\n",
                       head_json(failures), inputs.size(), resources, failures_json(failures), dirs);
  }
  std::string out;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    out += shown_name(inputs[i]) + "\n";
    if (plan[i].html) out += fmt::format("  HTML: {}\n", shown_name(*plan[i].html));
    if (plan[i].svg) out += fmt::format("  SVG: {}\n", shown_name(*plan[i].svg));
  }
  // Needs no option check: the planner fills this set only when directories are preserved.
  for (const fs::path& d : directories) out += fmt::format("  Create directory: {}\n", shown_name(path_arg(d.native())));
  for (const Failure& f : failures) out += fmt::format("  Error ({}): {}\n", shown_name(f.resource), shown_name(f.message));
  out += fmt::format("Dry run: {} file(s), {} error(s); no files written.\n", inputs.size(), failures.size());
  return out;
}

// The defaults describe a batch stopped before its workers: with 10 planned inputs, the JSON
// report shows 0 attempted and 10 skipped.
std::uint8_t interrupted_exit(const Cli& cli, std::size_t planned, std::size_t attempted = 0,
                              std::size_t finished = 0, std::span<const Failure> failures = {}) {
  write_stderr(interrupted_report(cli.report == ReportFormat::Json, planned, attempted, finished, failures));
  return INTERRUPTED_STATUS;
}

// The root directory of one export kind.
std::string root_of(const Cli& cli, const std::string& path, std::size_t inputs) {
  const std::string bytes = fs_path(path);
  // With a template or preserved directories, destinations are built below the export path, so the
  // path itself is the root.
  if (cli.batch_paths.batch_name_template || cli.batch_paths.batch_preserve_dirs) return bytes;
  struct stat st {};
  // Several inputs and an existing directory also make the path itself the root. Otherwise it is
  // the parent: "out/page.html" gives "out" and "page.html" gives ".".
  if (inputs > 1 && ::stat(bytes.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return bytes;
  // The directory that holds the path's last component, as the destinations
  // beside it are named: a trailing "/" ends no component ("out/" lies in ".").
  std::string trimmed = bytes;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  const fs::path parent = fs::path(trimmed).parent_path();
  return parent.empty() ? std::string(".") : parent.native();
}

std::uint8_t run_planned(const Cli& cli, const interrupt::Route& route) {
  // 1. Interrupted before anything started.
  if (is_interrupted()) return interrupted_exit(cli, cli.resources.size());
  // 2. Inputs.
  auto expanded = expand_batch_resources(cli.resources);
  if (!expanded) {
    // The flag is tested before the error is reported, so an expansion that fails during an
    // interruption ends with 130 and not as an input error.
    if (is_interrupted()) return interrupted_exit(cli, cli.resources.size());
    return fail(cli, ExitClass::Input, shown(expanded.error()));
  }
  const std::vector<std::string> inputs = std::move(expanded).value();
  // 3. Output roots.
  batch_output::OutputRoots roots;
  // Only requested kinds get a root. The expanded count is passed, since one resource word may
  // stand for many inputs and root_of treats one and several differently.
  for (auto [path, root] : {std::pair{&cli.export_html, &roots.html}, std::pair{&cli.export_svg, &roots.svg}}) {
    if (!*path) continue;
    auto captured = batch_output::OutputRoot::capture(root_of(cli, **path, inputs.size()));
    if (!captured) return fail(cli, ExitClass::Input, fmt::format("cannot acquire export directory: {}", captured.error()));
    *root = std::move(captured).value();
  }
  // 4-5. The plan.
  Planner planner(cli, inputs);
  // plan can finish just as Ctrl+C arrives, so the flag is read once more before the plan is used.
  if (!planner.plan() || is_interrupted()) return interrupted_exit(cli, inputs.size());
  std::vector<Outputs>& plan = planner.outputs();
  std::vector<Failure>& failures = planner.failures();
  // 6. Dry run.
  if (cli.dry_run) {
    const std::string report = dry_run_report(cli, inputs, plan, failures, planner.directories());
    // The JSON report goes to standard error, as in a real run, and the readable plan to standard
    // output.
    if (cli.report == ReportFormat::Json) write_stderr(report);
    else (void)write_stdout(report);
    return exit_status(failure_class(failures));
  }
  // 7. A plan with failures writes nothing.
  if (!failures.empty()) return fail(cli, failures.front().cls, shown(failures.front().message));
  // 8. Directories.
  for (const Outputs& outputs : plan) {
    // All entries are prepared before the first worker starts, so a directory that cannot be
    // prepared ends the batch with no input attempted.
    auto prepared = roots.prepare(outputs.html, outputs.svg, cli.batch_paths.batch_preserve_dirs);
    if (!prepared)
      return fail(cli, ExitClass::Input, fmt::format("cannot prepare export directory: {}", prepared.error()));
  }
  // 9-10. The workers.
  if (progress_shown(cli)) write_progress(0, 0, inputs.size());
  const Executed executed = execute(cli, inputs, plan, roots, route);
  // 11-12. Reports.
  if (is_interrupted())
    return interrupted_exit(cli, inputs.size(), executed.attempted, executed.finished, executed.failures);
  // Without JSON and without failures this text is empty, so a successful batch adds no closing
  // line.
  write_stderr(final_report(cli.report == ReportFormat::Json, inputs.size(), executed));
  return exit_status(failure_class(executed.failures));
}

}  // namespace

// The four outcome counts share out the planned inputs. With 10 planned, 6 attempted, 4 finished
// and 1 failure, the report gives 3 completed, 1 failed, 2 interrupted and 4 skipped.
std::string interrupted_report(bool json, std::size_t planned, std::size_t attempted, std::size_t finished,
                               std::span<const Failure> failures) {
  if (!json) return "vorn: batch interrupted\n";
  return fmt::format(R"({{"ok":false,"code":"interrupted","exit_code":130,"result":{{"planned":{},"attempted":{},)"
                     R"("completed":{},"failed":{},"interrupted":{},"skipped":{},"failures":{}}}}})"
                     "\n",
                     planned, attempted, less(finished, failures.size()), failures.size(), less(attempted, finished),
                     less(planned, attempted), failures_json(failures));
}

// Completed is counted from the attempted inputs, there being no interrupted group here: 10
// planned, 8 attempted and 2 failures give 6 completed, 2 failed and 2 skipped.
std::string final_report(bool json, std::size_t planned, const Executed& executed) {
  const std::span<const Failure> failures = executed.failures;
  if (json)
    return fmt::format(R"({{{},"result":{{"planned":{},"attempted":{},"completed":{},"failed":{},"skipped":{},)"
                       R"("failures":{}}}}})"
                       "\n",
                       head_json(failures), planned, executed.attempted, less(executed.attempted, failures.size()),
                       failures.size(), less(planned, executed.attempted), failures_json(failures));
  // One line per failure: a worker's message can carry the input's name,
  // line breaks included.
  std::string out;
  for (const Failure& f : failures) out += fmt::format("vorn: {}: {}\n", shown_name(f.resource), shown_name(f.message));
  return out;
}

std::uint8_t run_batch(const Cli& cli) {
  // This batch's own interruption flag, set by its own route.
  interrupted().store(false);
  // The flag is cleared before the route exists; the other order could erase a Ctrl+C arriving in
  // between. The route must stay alive through run_planned, which borrows it.
  interrupt::Route route(&interrupted());
  if (!route.ok())
    return fail(cli, ExitClass::Input, fmt::format("cannot install batch interruption handler: {}", route.error()));
  return run_planned(cli, route);
}

}  // namespace vorn_cli::batch
