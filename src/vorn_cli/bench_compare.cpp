// vorn bench compare: two benchmark runs compared, their table printed, and
// the gate's failure when a benchmark regressed.
#include <fmt/format.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "vorn/console.h"
#include "vorn_cli/args.h"
#include "vorn_cli/chart.h"
#include "vorn_cli/cli_spec.h"
#include "vorn_cli/family.h"
#include "vorn_cli/mode.h"
#include "vorn_cli/authoring.h"
#include "vorn_cli/output.h"
#include "vorn_cli/report.h"
#include "vorn_cli/resource.h"
#include "vorn_cli/tools.h"
#include "vorn_ext/qa/bench/compare.h"
#include "vorn_ext/qa/bench/run.h"
#include "vorn_ext/sanitize.h"

namespace vorn_cli::tools {

namespace bench = vorn_ext::qa::bench;

// Compares two benchmark runs and turns a regression into a failing exit status. bench_dispatch
// takes the raw words, answers help first, then reads the settings and both runs, compares them
// and prints the table. flag_changes_from_zero then has its place between comparison and printing:
// it settles rows whose baseline mean is not above zero, where a percentage has no meaning.
// Results travel as a BenchOutcome, which tells the caller whether the words were not for this
// command, wrongly used, or ended with a status.
void flag_changes_from_zero(std::vector<bench::Row>& rows) {
  for (bench::Row& row : rows) {
    // A benchmark present in one run alone has nothing to be compared with.
    if (!row.baseline || !row.candidate) continue;
    const double b = row.baseline->mean, c = row.candidate->mean;
    if (b > 0 || b == c) continue;
    // Growth from zero has no finite percentage, so the change is shown as infinite, with the sign
    // giving the direction.
    row.change = b < c ? INFINITY : -INFINITY;
    // A mean that is not a number stays as the comparison judged it: no
    // distance can be read from it.
    if (std::isnan(b) || std::isnan(c)) continue;
    const double sb = row.baseline->stddev, sc = row.candidate->stddev;
    // The means must differ by more than the combined spread. From 0 to 3 with deviations 0 and 1,
    // 3 exceeds 1 and the row is a regression; from 0 to 0.5, 0.5 does not and the earlier verdict
    // stays. The negated form also lets a deviation that is not a number count as exceeded. A
    // higher mean is the worse one, and the percentage threshold plays no part.
    if (!(std::fabs(c - b) <= std::sqrt(sb * sb + sc * sc)))
      row.verdict = b < c ? bench::Verdict::Regression : bench::Verdict::Improvement;
  }
}

namespace {

constexpr std::string_view USAGE = "usage: vorn bench compare BASELINE CANDIDATE [--threshold PCT]";

BenchOutcome usage(std::string message) {
  BenchOutcome out;
  out.kind = BenchOutcome::Kind::Usage;
  out.message = std::move(message);
  return out;
}

// Takes the status that emit_error returns, so a reported error becomes an outcome in one step; 0
// is the normal end.
BenchOutcome ended(std::uint8_t status) {
  BenchOutcome out;
  out.kind = status == 0 ? BenchOutcome::Kind::Done : BenchOutcome::Kind::Ended;
  out.status = status;
  return out;
}

// --help anywhere before "--": the help of bench, or of bench compare when
// that is the first word after the command word not starting with "-".
std::optional<BenchOutcome> help(std::span<const std::string> words) {
  std::size_t end = 0;
  bool asked = false;
  // Scans up to "--", because words after it are operands and a "--help" there asks for nothing.
  for (; end < words.size() && words[end] != "--"; ++end) asked = asked || words[end] == "--help";
  if (!asked) return std::nullopt;
  std::vector<std::string> path{"bench"};
  std::size_t i = 0;
  while (i < words.size() && words[i] != "bench") ++i;
  // Starts after the command word and lets the first word without a dash decide, so "bench --help
  // compare" still gives the help of compare.
  for (++i; i < words.size(); ++i) {
    if (words[i].empty()) break;
    if (words[i].front() == '-') continue;
    if (words[i] == "compare") path.push_back("compare");
    break;
  }
  if (std::optional<std::string> text = cli_spec::subcommand_help(path, cli_spec::no_color_requested(words)))
    if (std::optional<std::string> e = authoring::write_output(*text + "\n"))
      return ended(emit_error(wants_json_report(words), ExitClass::Input, *e));
  return ended(0);
}

struct Settings {
  double threshold = 5.0;
  std::optional<std::size_t> width;
  bool no_color = false;
  std::vector<std::string> positionals;
};

vorn::Result<Settings, std::string> read_words(std::span<const std::string> words) {
  Settings s;
  const char* env = std::getenv("NO_COLOR");
  // An empty NO_COLOR counts as not set. A later --color or --no-color overrides the variable, and
  // the last of them wins.
  s.no_color = env && *env;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    const std::string* next = i + 1 < words.size() ? &words[i + 1] : nullptr;
    if (w == "--threshold") {
      const std::optional<double> t = next ? parse_double(*next) : std::nullopt;
      // A missing, unreadable, infinite or negative value ends in the same message; 0 is allowed.
      if (!t || !std::isfinite(*t) || *t < 0) return vorn::err(std::string("--threshold requires a percentage"));
      s.threshold = *t == 0 ? 0.0 : *t;  // -0 is 0
      ++i;
    } else if (w == "--width" || w == "-w") {
      const std::optional<std::uint64_t> n = next ? parse_unsigned(*next) : std::nullopt;
      if (!n || *n == 0) return vorn::err(fmt::format("{} requires a positive number of columns", w));
      s.width = static_cast<std::size_t>(*n);
      ++i;
    } else if (w == "--color" || w == "--no-color") {
      s.no_color = w == "--no-color";
    } else if (w == "--report") {
      // Skips the option's value, which would otherwise be taken for a positional. If the option
      // is the last word, the loop simply ends.
      ++i;  // the report form comes from the raw words
    } else if (w == "--machine-json" || w == "--no-config") {
    } else if (w.size() > 1 && w.front() == '-') {
      return vorn::err(fmt::format(
          "unknown option {} for vorn bench compare; it takes --threshold PCT and --width N", chart::quote(w)));
    } else {
      s.positionals.push_back(w);
    }
  }
  // Four words are "bench", "compare" and the two runs. The count is tested first, so "bench foo"
  // gets the usage line rather than the unknown command message.
  if (s.positionals.size() != 4) return vorn::err(std::string(USAGE));
  if (s.positionals[1] != "compare")
    return vorn::err(fmt::format("unknown bench command {}; use compare", chart::quote(s.positionals[1])));
  return s;
}

// A run from a harness's result directory, or from a run file.
vorn::Result<bench::BenchRun, std::string> read_run(const std::string& word) {
  const std::string path = fs_path(word);
  std::error_code ec;
  // A starting value to be replaced, since both branches below assign the run.
  vorn::Result<bench::BenchRun, bench::BenchError> run = vorn::err(bench::BenchError{});
  // With ec given, a missing path yields false instead of an exception, so the file read below
  // reports the reason.
  if (std::filesystem::is_directory(path, ec)) {
    run = bench::BenchRun::from_harness_dir(path);
  } else {
    vorn::Result<std::string, std::string> text = read_file_bytes(path);
    if (!text) return vorn::err(fmt::format("cannot read benchmark run {}: {}", word, text.error()));
    run = bench::BenchRun::from_json(*text);
  }
  if (!run) return vorn::err(fmt::format("cannot read benchmark run {}: {}", word, run.error().message));
  return std::move(run).value();
}

// Names come from the run files and end up on the terminal, where control sequences in them could
// act on it. It runs before the comparison, so the rows are built from the treated names.
void make_names_inert(bench::BenchRun& run) {
  for (bench::Measurement& m : run.measurements) m.name = vorn_ext::sanitize::sanitize_terminal_controls(m.name);
}

}  // namespace

// Returns a default outcome when the command is not bench. Help is answered before the words are
// checked, so "bench --help" works without the two runs.
BenchOutcome bench_dispatch(std::span<const std::string> words) {
  const std::optional<std::string> command = subcommand_word(words);
  if (!command || *command != "bench") return BenchOutcome{};
  if (std::optional<BenchOutcome> helped = help(words)) return *helped;
  vorn::Result<Settings, std::string> settings = read_words(words);
  if (!settings) return usage(std::move(settings).error());
  const bool json = wants_json_report(words);
  // Both runs are read before either failure is looked at.
  vorn::Result<bench::BenchRun, std::string> baseline = read_run(settings->positionals[2]);
  vorn::Result<bench::BenchRun, std::string> candidate = read_run(settings->positionals[3]);
  if (!baseline) return ended(emit_error(json, ExitClass::Input, baseline.error()));
  if (!candidate) return ended(emit_error(json, ExitClass::Input, candidate.error()));
  make_names_inert(*baseline);
  make_names_inert(*candidate);
  bench::CompareOptions options;
  options.threshold = settings->threshold;
  bench::Comparison comparison = bench::compare(*baseline, *candidate, options);
  // Must come before the view and the regression test below, so that the table and the exit status
  // agree on the changed verdicts.
  flag_changes_from_zero(comparison.rows);
  vorn::ConsoleBuilder builder;
  builder.width = settings->width;
  builder.no_color = settings->no_color;
  const vorn::Console console = builder.build();
  const bench::ComparisonView view(comparison);
  // A reader that closed the pipe early, such as a pager, is no failure; the regression test still
  // decides the status.
  if (std::optional<WriteError> e = write_stdout_checked(console.render_to_string(view)); e && !e->broken_pipe())
    return ended(emit_error(json, ExitClass::Input, fmt::format("cannot write to standard output: {}", e->text)));
  // The table is already out at this point, so a failing gate still shows which rows caused it.
  if (comparison.has_regressions()) return ended(emit_error(json, ExitClass::Gate, "benchmark regression"));
  emit_success_report(json);
  return ended(0);
}

}  // namespace vorn_cli::tools
