// Shared fixtures of the documentation toolkit tests: a sample command tree
// that uses every feature, a spec full of quoting hazards, and golden files
// under tests/fixtures/cli_doc.
#pragma once

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>
#include <string>

#include "test_support.h"
#include "vorn/console.h"
#include "vorn_ext/cli_doc/spec.h"

namespace vorn_ext::cli_doc::testing {

// mytool [OPTIONS] [INPUT] [COMMAND], with subcommands render (alias r),
// config (subcommand show) and a hidden debug command.
inline CommandSpec sample() {
  ArgSpec verbose = ArgSpec::flag("verbose").help_text("Say more");
  verbose.short_ = U'v';
  ArgSpec quiet = ArgSpec::flag("quiet").help_text("Say less");
  quiet.short_ = U'q';
  quiet.global = true;
  ArgSpec color = ArgSpec::option("color")
                      .alias("colour")
                      .short_alias(U'C')
                      .value(ValueHint::of_choices({"auto", "always", "never"}))
                      .default_value("auto")
                      .env("MYTOOL_COLOR")
                      .config_key("color")
                      .help_text("When to use colour");
  color.short_ = U'c';
  ArgSpec out = ArgSpec::option("out").value_name("PATH").value(ValueHint::file()).heading("Output").help_text(
      "Write the result to a file");
  out.short_ = U'o';
  ArgSpec mode = ArgSpec::option("mode")
                     .value(ValueHint::of_choices({{"fast", "Quick pass"}, {"slow", "Careful pass, it's slower"}}))
                     .heading("Output")
                     .config_key("output.mode")
                     .help_text("How hard to work");
  ArgSpec secret = ArgSpec::flag("secret").help_text("Not shown");
  secret.hidden = true;
  ArgSpec input = ArgSpec::positional("input").value(ValueHint::file()).help_text("The input file");

  ArgSpec width = ArgSpec::option("width").value_name("N").help_text("Width in cells").config_key("width");
  ArgSpec file = ArgSpec::positional("file").value(ValueHint::file()).help_text("File to render");
  file.required = true;
  CommandSpec render = CommandSpec::new_("render").about("Render a file").arg(width).arg(file);
  render.aliases = {"r"};

  ArgSpec key = ArgSpec::positional("key")
                    .value(ValueHint::of_choices({"width", "color"}))
                    .help_text("The key to show");
  CommandSpec show = CommandSpec::new_("show").about("Show the configuration.").arg(key);
  CommandSpec config = CommandSpec::new_("config").about("Manage configuration").subcommand(show);

  CommandSpec debug = CommandSpec::new_("debug").about("Internal").subcommand(CommandSpec::new_("deep"));
  debug.hidden = true;

  CommandSpec root = CommandSpec::new_("mytool")
                         .about("A sample tool.\n\nIt shows every feature of the toolkit.")
                         .version("1.2.0")
                         .args({verbose, quiet, color, out, mode, secret, input})
                         .subcommand(render)
                         .subcommand(config)
                         .subcommand(debug)
                         .example("mytool render README.md", "Render a file")
                         .example("mytool --help", "")
                         .section("Exit status", "0 on success.\n\n2 on a usage error.")
                         .section("", "Report bugs to the tracker.")
                         .heading_note("Output", "Where results go.");
  return root;
}

// Names, help texts and choices holding every character that could break out
// of a quoted word, plus the shapes that used to give scripts that do not
// parse: a value-taking argument without any switch spelling and an empty
// choice list.
inline CommandSpec hostile() {
  ArgSpec quote = ArgSpec::option("it's").help_text("Don't\nstop \"now\" $HOME `id` [x]: \\ end");
  quote.short_ = U'\'';
  ArgSpec dollar = ArgSpec::option("cost$").value(ValueHint::of_choices(
      {{"a b", "with space"}, {"c'd", "it's \"quoted\""}, {"$(x)", "`y` \\ z"}, {"e:f", "[g]"}}));
  ArgSpec bare = ArgSpec("bare").value(ValueHint::file()).help_text("No switch at all");
  ArgSpec empty = ArgSpec::option("empty").value(ValueHint::of_choices({}));
  ArgSpec empty_positional = ArgSpec::positional("nothing").value(ValueHint::of_choices({}));
  ArgSpec dir = ArgSpec::positional("where").value(ValueHint::dir());
  CommandSpec sub = CommandSpec::new_("s'ub").about("Sub \"command\" $x `y`");
  sub.aliases = {"a:b", "c\\d"};
  CommandSpec root = CommandSpec::new_("my tool").args({quote, dollar, bare, empty, empty_positional, dir}).subcommand(sub);
  root.subcommand_heading = "Things 'n' stuff";
  return root;
}

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Runs `command FILE` on a temporary file holding `content`; returns the exit
// status (-1 when the command did not exit) and its output in `output`.
inline int run_on_file(const std::string& command, const std::string& content, std::string& output) {
  const std::string path = ::testing::TempDir() + "cli_doc_" + std::to_string(getpid()) + "_input";
  const std::string log = path + ".log";
  std::ofstream(path, std::ios::binary) << content;
  const int status = std::system((command + " " + path + " >" + log + " 2>&1").c_str());
  output = read_file(log);
  std::remove(path.c_str());
  std::remove(log.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Compares against tests/fixtures/cli_doc/<name> exactly. With
// VORN_UPDATE_GOLDEN set the file is (re)written instead.
inline void expect_golden(const std::string& name, const std::string& actual) {
  const std::string path = std::string(VORN_FIXTURES) + "/cli_doc/" + name;
  if (std::getenv("VORN_UPDATE_GOLDEN") != nullptr) {
    std::ofstream(path, std::ios::binary) << actual;
    return;
  }
  const std::string want = read_file(path);
  if (want != actual) ADD_FAILURE() << "golden " << name << " differs; actual:\n" << actual;
}

// The plain text of a documentation renderable on a detached console `width`
// cells wide (ASCII-only with `ascii`), the options' height set to `height`.
template <typename R>
std::string render_text(const R& r, std::size_t width, std::optional<std::size_t> height = std::nullopt,
                        bool ascii = false) {
  vorn::Console console = vorn::testing::make_console(width, 25, ascii);
  vorn::ConsoleOptions options = vorn::testing::options_at(console, width);
  options.height = height;
  return vorn::testing::plain(r.vorn_render(console, options));
}

// The text of body column `index` of a rendered table, its lines joined.
inline std::string column_text(const std::string& table, std::size_t index) {
  const std::string bar = "│";
  std::string out;
  std::istringstream lines(table);
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::size_t> bars;
    for (std::size_t at = line.find(bar); at != std::string::npos; at = line.find(bar, at + bar.size())) bars.push_back(at);
    if (bars.size() < index + 2) continue;
    std::string cell = line.substr(bars[index] + bar.size(), bars[index + 1] - bars[index] - bar.size());
    const std::size_t first = cell.find_first_not_of(' ');
    if (first == std::string::npos) continue;
    out += cell.substr(first, cell.find_last_not_of(' ') + 1 - first);
  }
  return out;
}

}  // namespace vorn_ext::cli_doc::testing
